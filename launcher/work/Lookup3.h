#pragma once
// Bob Jenkins' lookup3 hashlittle(), the checksum the game's data archives carry.

#include <cstddef>
#include <cstdint>

uint32_t hashlittle(const void* key, size_t length, uint32_t initval);

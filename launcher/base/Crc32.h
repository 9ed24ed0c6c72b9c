#pragma once
// CRC-32 (the zlib polynomial), continued piece by piece: start with 0 and pass each result back in.

#include <cstddef>
#include <cstdint>

uint32_t Crc32(uint32_t crc, const void* data, size_t size);

/*
 * Wraps zlib's crc32_z, which takes a size_t length, so a large buffer can be passed in one call.
 */
#include "launcher/base/Crc32.h"

#include <zlib.h>

uint32_t Crc32(uint32_t crc, const void* data, size_t size)
{
    return static_cast<uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), size));
}

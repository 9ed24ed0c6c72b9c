// lookup3 hashlittle() after Bob Jenkins' public-domain description (2006). Words are loaded as
// little-endian values with memcpy, so the result is the same on any alignment and byte order, and the
// tail is read byte by byte: nothing past the end of the key is ever touched.

#include "launcher/work/Lookup3.h"

#include <cstring>

namespace {

inline uint32_t rot(uint32_t x, int k)
{
    return (x << k) | (x >> (32 - k));
}

// clang-format off
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

inline void final(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}
// clang-format on

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The last 1..12 bytes, as little-endian partial words.
inline uint32_t tailWord(const uint8_t* p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

} // namespace

uint32_t hashlittle(const void* key, size_t length, uint32_t initval)
{
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + static_cast<uint32_t>(length) + initval;
    const auto* k = static_cast<const uint8_t*>(key);

    while (length > 12) {
        a += load32(k);
        b += load32(k + 4);
        c += load32(k + 8);
        mix(a, b, c);
        length -= 12;
        k += 12;
    }
    if (length == 0)
        return c;
    a += tailWord(k, length < 4 ? length : 4);
    if (length > 4)
        b += tailWord(k + 4, length < 8 ? length - 4 : 4);
    if (length > 8)
        c += tailWord(k + 8, length - 8);
    final(a, b, c);
    return c;
}

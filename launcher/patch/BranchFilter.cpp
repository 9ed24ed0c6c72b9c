#include "launcher/patch/BranchFilter.h"

#include <cstring>

namespace patchfmt {
namespace {

uint32_t loadU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void storeU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The first position from `at` below `end` that holds E8 or E9, or `end`. Eight bytes are looked at in one
// step: most of a program's bytes are neither.
size_t nextOpcode(const unsigned char* b, size_t at, size_t end)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    for (; at + 8 <= end; at += 8) {
        uint64_t word;
        std::memcpy(&word, b + at, 8);
        // Zero in the bytes that are E8 or E9; the lowest marked byte of `zero` is the first such one.
        const uint64_t other = (word & (0xFE * kOnes)) ^ (0xE8 * kOnes);
        const uint64_t zero = (other - kOnes) & ~other & (0x80 * kOnes);
        if (zero != 0)
            return at + static_cast<size_t>(__builtin_ctzll(zero)) / 8;
    }
    while (at < end && b[at] != 0xE8 && b[at] != 0xE9)
        ++at;
    return at;
}

// Only displacements within 16 MiB either way are rewritten (top byte 0x00 or 0xFF), and the result is
// kept within the same range, so that the decoder meets exactly the candidates the encoder met. A
// candidate left alone protects the bytes it was judged by: no later conversion may change them, or the
// decoder would judge it otherwise.
template <bool Encode> void convert(char* data, size_t length, uint64_t fileOffset)
{
    auto* b = reinterpret_cast<unsigned char*>(data);
    size_t protectedEnd = 0;
    for (size_t i = 0; i + 5 <= length;) {
        if (b[i] != 0xE8 && b[i] != 0xE9) {
            i = nextOpcode(b, i + 1, length - 4);
            continue;
        }
        const unsigned char top = b[i + 4];
        if ((top == 0x00 || top == 0xFF) && i + 1 >= protectedEnd) {
            const auto next = static_cast<uint32_t>(fileOffset + i + 5);
            const uint32_t value = loadU32(b + i + 1);
            uint32_t converted = (Encode ? value + next : value - next) & 0x01FFFFFFu;
            if ((converted & 0x01000000u) != 0)
                converted |= 0xFE000000u;
            storeU32(b + i + 1, converted);
            i += 5;
        } else {
            protectedEnd = i + 5;
            ++i;
        }
    }
}

uint16_t u16At(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

} // namespace

void EncodeX86Branches(char* data, size_t length, uint64_t fileOffset)
{
    convert<true>(data, length, fileOffset);
}

void DecodeX86Branches(char* data, size_t length, uint64_t fileOffset)
{
    convert<false>(data, length, fileOffset);
}

bool IsX86Program(const QByteArray& head)
{
    constexpr uint16_t kElf386 = 3, kElfX8664 = 62, kPe386 = 0x14C, kPeAmd64 = 0x8664;
    if (head.startsWith("\x7F"
                        "ELF") &&
        head.size() >= 20 && head[5] == 1) { // little-endian
        const uint16_t machine = u16At(head, 18);
        return machine == kElf386 || machine == kElfX8664;
    }
    if (head.startsWith("MZ") && head.size() >= 0x40) {
        const qsizetype pe =
            static_cast<qsizetype>(u16At(head, 0x3C)) | static_cast<qsizetype>(u16At(head, 0x3E)) << 16;
        if (pe < 0x40 || pe > head.size() - 6 || head.mid(pe, 4) != QByteArray("PE\0\0", 4))
            return false;
        const uint16_t machine = u16At(head, pe + 4);
        return machine == kPe386 || machine == kPeAmd64;
    }
    return false;
}

} // namespace patchfmt

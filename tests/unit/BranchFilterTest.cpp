#include "launcher/patch/BranchFilter.h"
#include "tests/support/TreeHelpers.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace patchfmt;

namespace {

QByteArray encoded(QByteArray bytes, uint64_t fileOffset)
{
    EncodeX86Branches(bytes.data(), static_cast<size_t>(bytes.size()), fileOffset);
    return bytes;
}

QByteArray decoded(QByteArray bytes, uint64_t fileOffset)
{
    DecodeX86Branches(bytes.data(), static_cast<size_t>(bytes.size()), fileOffset);
    return bytes;
}

QByteArray le32(int32_t value)
{
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return out;
}

// A call at `at` to `target`, inside 16 bytes of filler.
QByteArray callAt(qsizetype at, qsizetype target, char opcode = '\xE8')
{
    QByteArray code(at, '\x90');
    code += opcode + le32(static_cast<int32_t>(target - (at + 5)));
    return code + QByteArray(16, '\x90');
}

} // namespace

// Bytes rich in the values the filter looks at (opcodes E8/E9, displacement bytes 00/FF) in every order,
// where a later candidate can overlap one before it: decoding must give back every byte, at any offset in
// the file.
TEST(BranchFilterTest, DecodingGivesBackWhatWasEncoded)
{
    const char alphabet[] = {'\xE8', '\xE9', '\x00', '\xFF', '\x01', '\x7F'};
    QRandomGenerator random(11);
    const uint64_t offsets[] = {0, 3, 0xFFFFFFF0ull, 5ull << 30};
    for (const qsizetype length : {0, 4, 5, 9, 4096, 1 << 16}) {
        QByteArray dense(length, Qt::Uninitialized);
        for (char& c : dense)
            c = alphabet[random.bounded(6)];
        const QByteArray inputs[] = {dense, RandomBytes(length, 12)};
        for (const QByteArray& input : inputs) {
            for (const uint64_t offset : offsets)
                EXPECT_EQ(decoded(encoded(input, offset), offset), input)
                    << "length " << length << " offset " << offset;
        }
    }
    // A candidate left alone (its top byte A1) whose last byte a later call changes.
    const QByteArray overlap = QByteArray::fromHex("39e8741fe8a12ce8ff4c");
    EXPECT_EQ(decoded(encoded(overlap, 17023824), 17023824), overlap);
}

// The point of the filter: a call keeps its bytes when the code around it moved but its target did not.
TEST(BranchFilterTest, ACallThatMovedKeepsItsBytes)
{
    struct Case {
        const char* name;
        qsizetype oldAt, newAt, target;
        char opcode;
        bool same;
    };
    const Case cases[] = {
        {"call forward", 100, 700, 5000, '\xE8', true},
        {"call backward", 9000, 9300, 64, '\xE8', true},
        {"jump", 300, 340, 2000, '\xE9', true},
        {"farther than 16 MiB: left as it is", 10, 20, 40 << 20, '\xE8', false},
    };
    for (const Case& c : cases) {
        const QByteArray before = encoded(callAt(c.oldAt, c.target, c.opcode), 0).mid(c.oldAt, 5);
        const QByteArray after = encoded(callAt(c.newAt, c.target, c.opcode), 0).mid(c.newAt, 5);
        EXPECT_EQ(before == after, c.same) << c.name;
    }
    // Far displacements are not touched at all.
    const QByteArray far = callAt(10, 40 << 20);
    EXPECT_EQ(encoded(far, 0), far);
}

TEST(BranchFilterTest, RecognisesX86Programs)
{
    const auto elf = [](char endian, uint16_t machine) {
        QByteArray head("\x7F"
                        "ELF",
                        4);
        head += '\x02';
        head += endian;
        head += QByteArray(58, '\0');
        head[18] = static_cast<char>(machine & 0xFF);
        head[19] = static_cast<char>(machine >> 8);
        return head;
    };
    const auto pe = [](uint32_t peOffset, uint16_t machine) {
        QByteArray head("MZ");
        head += QByteArray(0x100, '\0');
        head.replace(0x3C, 4, le32(static_cast<int32_t>(peOffset)));
        if (peOffset + 6 <= static_cast<uint32_t>(head.size())) {
            head.replace(peOffset, 4, QByteArray("PE\0\0", 4));
            head[peOffset + 4] = static_cast<char>(machine & 0xFF);
            head[peOffset + 5] = static_cast<char>(machine >> 8);
        }
        return head;
    };
    struct Case {
        const char* name;
        QByteArray head;
        bool x86;
    };
    const Case cases[] = {
        {"ELF x86-64", elf(1, 62), true},
        {"ELF i386", elf(1, 3), true},
        {"ELF AArch64", elf(1, 183), false},
        {"big-endian ELF", elf(2, 62), false},
        {"ELF header cut short", elf(1, 62).left(12), false},
        {"PE x86-64", pe(0x80, 0x8664), true},
        {"PE i386", pe(0x80, 0x14C), true},
        {"PE ARM64", pe(0x80, 0xAA64), false},
        {"PE header beyond the bytes read", pe(0x4000, 0x8664), false},
        {"text", "MZ is how this line starts", false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsX86Program(c.head), c.x86) << c.name;
}

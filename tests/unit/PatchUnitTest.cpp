/*
 * Tests for the patch helpers: the text shown for a download size, the free disk space check and
 * its messages, reading a version number from text, and the check on relative paths inside a
 * patch. Most tests run a table of inputs through one helper in a loop. Each failure message
 * carries the input, so a failing row can be told apart from the others.
 */
#include "launcher/base/PlayerLanguage.h"
#include "launcher/patch/PatchFormat.h"
#include "launcher/work/Patch.h"

#include <gtest/gtest.h>

namespace {

// The largest unit whose value is at least 1 is chosen, and the quotient is cut off rather than
// rounded. 1572864 bytes is 1.5 MiB and shows as "1 MByte". 2^30 − 1 stays at "1,023 MByte". GByte
// is the top unit, so 1234567890123 bytes (about 1149.8 GiB) shows as "1,149 GByte".
TEST(PatchSizeText, GroupsThousandsWithTheLargestUnitBelowTheNext)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {1572864ull, "1 MByte"},
        {1023ull, "1,023 Byte"},
        {1234567890123ull, "1,149 GByte"},
        {1024ull, "1 KByte"},
        {0ull, "0 Byte"},
        {1073741823ull, "1,023 MByte"},
        {12945195008000ull, "12,056 GByte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPatch::SizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(PatchDiskCheck, NeedsMoreThanTwiceTheDownload)
{
    EXPECT_EQ(CPatch::RequiredDiskBytes(1000), 2000u);
    // The second argument is the need and the third is the free space. Equal values already count
    // as a shortage, so free space must be strictly larger than the need.
    EXPECT_TRUE(ShortageOf("/g", 2000, 2000)) << "exactly equal fails";
    EXPECT_FALSE(ShortageOf("/g", 2000, 2001));
    // When the free space cannot be read, the check lets the download go ahead.
    EXPECT_FALSE(ShortageOf("/g", 2000, std::nullopt)) << "an unknown free space passes";
    const std::optional<DiskShortage> shortage = ShortageOf("/games/Vessaria", 4509715661ull, 1181116006ull);
    ASSERT_TRUE(shortage);
    // 4509715661 bytes is 4.2 GiB and 1181116006 bytes is 1.1 GiB, each shown with one decimal.
    EXPECT_EQ(ShortageCause(*shortage), "needs 4.2 GiB in /games/Vessaria, 1.1 GiB free");
    // The detail text is a message that can be rendered per language. Here it is French, with the
    // same numbers.
    EXPECT_EQ(ShortageDetail(*shortage).In(LANG_FRENCH), "4.2 GiB dans /games/Vessaria (1.1 GiB libres)");
    EXPECT_EQ(BinarySizeText(700ull << 20), "700.0 MiB") << "below 1 GiB in MiB";
    // Sizes round up to whole 4096-byte blocks: 1 byte takes 4096, while 8192 is already two whole
    // blocks.
    EXPECT_EQ(DiskBytesOf(1), 4096u);
    EXPECT_EQ(DiskBytesOf(8192), 8192u);
}

// Leading blanks are skipped and one sign is allowed. Digits are then read until the first
// non-digit, and anything after them is ignored. Values beyond int32 clamp to its limits. Text
// with no digit right after the blanks and sign gives no version, as with "-" and " x1".
TEST(PatchVersionText, ReadsTheNumberAtTheStart)
{
    struct Case {
        const char* text;
        std::optional<int32_t> version;
    };
    const Case cases[] = {{"12", 12},
                          {"12\n", 12},
                          {"12\nxyz", 12},
                          {"  7 ", 7},
                          {"-3", -3},
                          {"+5x", 5},
                          {"2147483647", 2147483647},
                          {"99999999999", 2147483647},
                          {"-99999999999999999999", INT32_MIN},
                          {"abc", std::nullopt},
                          {"", std::nullopt},
                          {"-", std::nullopt},
                          {" x1", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(CPatch::ParseVersion(c.text), c.version) << c.text;
}

// Dots inside a name ("a..b") are allowed. Empty paths are refused, and so are absolute paths,
// drive letters and backslashes. Any "." or ".." component is refused, as is any empty component
// from "//" or a trailing slash.
TEST(PatchPaths, OnlyRelativePathsBelowTheTargetAreSafe)
{
    for (const char* path : {"a.txt", "Jrc/JRD00001.JRC", "bin64/Game.exe", "a..b/c"})
        EXPECT_TRUE(patchfmt::IsSafeRelativePath(QString::fromUtf8(path))) << path;
    for (const char* path : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "C:/x", "a\\b", "a/"})
        EXPECT_FALSE(patchfmt::IsSafeRelativePath(QString::fromUtf8(path))) << path;
    // A NUL character inside the name is also refused.
    EXPECT_FALSE(patchfmt::IsSafeRelativePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

} // namespace

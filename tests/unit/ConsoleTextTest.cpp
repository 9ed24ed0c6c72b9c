// What the console tools print about progress: lines that fit the terminal and honest binary units.

#include "ProgressBar.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLineTest, NeverWiderThanTheTerminalLessOneColumn)
{
    const QString longText = QStringLiteral("download  56.66 MiB of 58.17 MiB  4.10 MiB/s  12.0 s left  ") +
                             QString(200, QLatin1Char('x'));
    for (const int columns : {12, 20, 40, 80, 120, 200, 400}) {
        const QString line = ProgressBar::FitLine(42, longText, columns);
        // At every width the line leaves the last column free, even when the text is longer than
        // 200 characters.
        EXPECT_LE(line.size(), columns - 1) << columns;
        if (columns >= 40) {
            // From 40 columns on, the percentage and the start of the text survive cutting.
            EXPECT_TRUE(line.contains(QLatin1String(" 42%  download"))) << line.toStdString();
        }
    }
    // Room to spare: the whole text is shown.
    const QString shortText = QStringLiteral("patch  up to date");
    EXPECT_TRUE(ProgressBar::FitLine(100, shortText, 120).endsWith(shortText));
    // 250 is shown as 100%, and below, -3 is shown as 0% padded to the same width.
    EXPECT_TRUE(ProgressBar::FitLine(250, shortText, 120).contains(QLatin1String("100%")));
    EXPECT_TRUE(ProgressBar::FitLine(-3, shortText, 120).contains(QLatin1String("  0%")));
}

TEST(ProgressLineTest, SizesAndTimesInTheirOwnUnits)
{
    // Binary units: below 1024 bytes are shown whole, KiB with one decimal, MiB and GiB with two,
    // so 1,048,000 bytes (1023.4375 KiB) still shows as KiB.
    const std::vector<std::pair<uint64_t, const char*>> sizes = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1048000, "1023.4 KiB"},
        {1048576, "1.00 MiB"},
        {61000000, "58.17 MiB"}, // 61,000,000 bytes are 58.17 MiB, not 61 MB
        {uint64_t{5} << 30, "5.00 GiB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(FormatBytes(bytes).toStdString(), text) << bytes;
    // Milliseconds: below a minute as seconds with one decimal (59,949 gives 59.9), then minutes
    // with two-digit seconds, and from an hour on hours with two-digit minutes, so 3,725,000 ms
    // drops its 5 seconds.
    const std::vector<std::pair<uint64_t, const char*>> times = {
        {0, "0.0 s"},          {450, "0.5 s"},         {59949, "59.9 s"},
        {60000, "1 min 00 s"}, {125000, "2 min 05 s"}, {3725000, "1 h 02 min"},
    };
    for (const auto& [ms, text] : times)
        EXPECT_EQ(FormatDuration(ms).toStdString(), text) << ms;
}

} // namespace

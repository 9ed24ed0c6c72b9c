// The main window's texts by language, the play button's strips and the page address rules.

#include "launcher/ui/WindowTexts.h"
#include "launcher/base/PlayerLanguage.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTexts, PlayStripByModeAndLanguage)
{
    struct Case {
        int mode;
        int english, french, german;
    };
    const Case cases[] = {{3, 145, 164, 184}, {4, 146, 165, 185}, {5, 147, 166, 186},
                          {6, 152, 171, 191}, {7, 148, 167, 187}, {8, 151, 170, 190}};
    for (const Case& c : cases) {
        EXPECT_EQ(WindowTexts::PlayStripId(c.mode, LANG_ENGLISH), c.english) << c.mode;
        EXPECT_EQ(WindowTexts::PlayStripId(c.mode, LANG_FRENCH), c.french) << c.mode;
        EXPECT_EQ(WindowTexts::PlayStripId(c.mode, LANG_GERMAN), c.german) << c.mode;
    }
    for (const int mode : {0, 1, 2, 9})
        EXPECT_EQ(WindowTexts::PlayStripId(mode, LANG_ENGLISH), 0) << mode;
}

TEST(WindowTexts, RegionNameByConfigValueAndLanguage)
{
    struct Case {
        const char* region;
        int language;
        const char* shown;
    };
    const Case cases[] = {
        {"North America", LANG_ENGLISH, "NORTH AMERICA"},
        {"north AMERICA", LANG_FRENCH, "AMERIQUE DU NORD"},
        {"North America", LANG_GERMAN, "NORDAMERIKA"},
        {"Europe", LANG_GERMAN, "EUROPA"},
        {"", LANG_ENGLISH, "EUROPE"},
        {"North America ", LANG_ENGLISH, "EUROPE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTexts::RegionName(QString::fromUtf8(c.region), c.language),
                  QString::fromUtf8(c.shown))
            << c.region << " " << c.language;
}

TEST(StartAddress, LanguageQueryRules)
{
    const QString page = QStringLiteral("http://example.test/launcher/");
    // The first address takes the query as it is, even when one is there already.
    EXPECT_EQ(StartAddress::Initial(QString(), page, LANG_FRENCH), page + "?lang=FR");
    EXPECT_EQ(StartAddress::Initial(page + "?lang=EN", page, LANG_GERMAN), page + "?lang=EN?lang=DE");
    // Before the first show: the default page for an empty address, a query only where none is.
    EXPECT_EQ(StartAddress::Normalized(QString(), page, LANG_GERMAN), page + "?lang=DE");
    EXPECT_EQ(StartAddress::Normalized(page + "?lang=FR", page, LANG_GERMAN), page + "?lang=FR");
    // A language change replaces every known query.
    EXPECT_EQ(StartAddress::WithLanguage(page + "?lang=FR", LANG_GERMAN), page + "?lang=DE");
    EXPECT_EQ(StartAddress::WithLanguage(page + "?lang=EN?lang=FR", LANG_ENGLISH), page + "?lang=EN");
    EXPECT_EQ(StartAddress::WithLanguage(page, LANG_FRENCH), page + "?lang=FR");
}

TEST(WindowTexts, JobFiguresAsTheLabelsShowThem)
{
    EXPECT_EQ(WindowTexts::RemainingText(26 * 3600 + 5 * 60), QStringLiteral("02:05:00"))
        << "whole days dropped";
    EXPECT_EQ(WindowTexts::RemainingText(59), QStringLiteral("00:00:59"));
    EXPECT_EQ(WindowTexts::SizeText(1073741824ull), QStringLiteral("1024.00MB"));
    EXPECT_EQ(WindowTexts::SizeText(1073741825ull), QStringLiteral("1.00GB"));
    EXPECT_EQ(WindowTexts::SpeedText(1572864), QStringLiteral("(1.50MB / s)"));
}

// The status line: the speed belongs to the sizes; a held job says so in place of a speed that would only
// fall; the cap stands apart, in the player's language.
TEST(WindowTexts, JobStatusWithItsSpeedOrPauseAndTheCap)
{
    constexpr uint64_t kMiB = 1024 * 1024;
    struct Case {
        uint64_t done, total;
        std::optional<uint64_t> speed;
        bool paused;
        uint64_t cap;
        int language;
        const char* line;
    };
    const Case cases[] = {
        {10 * kMiB, 100 * kMiB, {}, false, 0, LANG_ENGLISH, "10.00MB / 100.00MB"},
        {10 * kMiB, 100 * kMiB, 2 * kMiB, false, 0, LANG_ENGLISH, "10.00MB / 100.00MB (2.00MB / s)"},
        {10 * kMiB, 100 * kMiB, 2 * kMiB, true, 0, LANG_FRENCH, "10.00MB / 100.00MB \u00b7 En pause"},
        {10 * kMiB, 100 * kMiB, 2 * kMiB, false, 500 * 1024, LANG_GERMAN,
         "10.00MB / 100.00MB (2.00MB / s) \u00b7 max 500 KiB/s"},
        {10 * kMiB,
         100 * kMiB,
         {},
         true,
         8 * kMiB,
         LANG_GERMAN,
         "10.00MB / 100.00MB \u00b7 Angehalten \u00b7 max 8 MiB/s"},
        {0, 0, 3 * kMiB, false, 0, LANG_ENGLISH, "(3.00MB / s)"},
        {0, 0, {}, true, 8 * kMiB, LANG_ENGLISH, "Paused \u00b7 max 8 MiB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTexts::JobStatus(c.done, c.total, c.speed, c.paused, c.cap, c.language),
                  QString::fromUtf8(c.line));
}

TEST(WindowTexts, PauseLookAndNameByLanguage)
{
    const int languages[] = {LANG_ENGLISH, LANG_FRENCH, LANG_GERMAN};
    const int pause[] = {153, 172, 192};
    const int resume[] = {154, 173, 193};
    const char* const resumeNames[] = {"Resume", "Reprendre", "Fortsetzen"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WindowTexts::PauseStripId(false, languages[i]), pause[i]);
        EXPECT_EQ(WindowTexts::PauseStripId(true, languages[i]), resume[i]);
        EXPECT_EQ(WindowTexts::PauseButtonName(false, languages[i]), QStringLiteral("Pause"));
        EXPECT_EQ(WindowTexts::PauseButtonName(true, languages[i]), QString::fromLatin1(resumeNames[i]));
    }
}

} // namespace

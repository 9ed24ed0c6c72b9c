// The main window's texts by language, the play button's strips and the page address rules.

#include "launcher/ui/WindowTexts.h"
#include "launcher/base/ProcessValues.h"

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

} // namespace

/*
 * Drives CGameOptions against a fake display system and temporary documents and launcher folders.
 * It checks how the resolution and graphic card lists are built, how defaults are picked, and how
 * the game's option file and the launcher's settings are read and rewritten. Each test gets a
 * fresh object through started(), which calls Start before anything else. SaveOptionFile goes
 * through a GameOption.tx_ temporary file and also writes launcher.config and Resource.ini.
 */
#include "launcher/play/GameOptions.h"
#include "TreeHelpers.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/PlayerLanguage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using platform::DisplayMode;
using Modes = std::vector<DisplayMode>;

// Display adapters and modes as a test describes them.
class FakeDisplay : public platform::IDisplaySystem {
public:
    QStringList adapterDescriptions() override { return cards; }
    // Records every adapter index asked for; out-of-range indexes, negative ones included, give no
    // modes instead of reading past cardModes.
    Modes adapterModes(int adapter) override
    {
        asked.push_back(adapter);
        return adapter >= 0 && adapter < static_cast<int>(cardModes.size()) ? cardModes[adapter] : Modes{};
    }
    Modes primaryDisplayModes() override { return primary; }

    // Card 0 offers 1280x720, 1600x900 and 1920x1080, and card 1 offers 1280x1024 and 2560x1440;
    // later expected values trace back to these lists.
    QStringList cards{"Card A", "Card B"};
    std::vector<Modes> cardModes{{{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}},
                                 {{1280, 1024, 75}, {2560, 1440, 144}}};
    Modes primary;
    std::vector<int> asked;
};

class GameOptionsTest : public ::testing::Test {
protected:
    QString optionFile() const { return documents.filePath("Vessaria/GameOption.txt"); }
    CGameOptions started()
    {
        // The lambda reads screens when it is called, so the value a case assigns before started()
        // is what the options see.
        CGameOptions options(display, optionFile(), launcher.path(), [this] { return screens; });
        options.Start();
        return options;
    }
    // Every combo's selection, in GameOptionCombo order: resolution, display mode, graphic quality,
    // texture quality, graphic card, language, region.
    static std::vector<int> selections(const CGameOptions& options)
    {
        std::vector<int> all;
        for (int combo = 0; combo < OPTION_COMBO_COUNT; ++combo)
            all.push_back(options.Selection(static_cast<GameOptionCombo>(combo)));
        return all;
    }
    QString launcherValue(const char* key) const
    {
        return CINIConfig(launcher.filePath("launcher.config")).GetString("LAUNCHER.CONFIG", key);
    }

    QTemporaryDir documents;
    QTemporaryDir launcher;
    FakeDisplay display;
    Modes screens;
};

TEST_F(GameOptionsTest, ResolutionListKeepsLargeEnoughModesOncePerSizeInEnumerationOrder)
{
    struct Case {
        const char* name;
        Modes card;
        Modes primary;
        Modes screens;
        QStringList expected;
    };
    // A card's modes must be at least 1280x720 at 60 Hz. The primary display is used only when the
    // card offers nothing that passes, and its refresh rate is ignored: 1366x768 at 30 Hz and
    // 1920x1200 at 0 Hz stay, while 1024x768 is too narrow. Screens come only when both give
    // nothing, so 3840x2160 is absent in the fallback case.
    const std::vector<Case> cases{
        {"1280x720 at 60 Hz is offered", {{1280, 720, 60}}, {}, {}, {"1280 X 720"}},
        {"59 Hz is not", {{1280, 720, 59}, {1920, 1080, 60}}, {}, {}, {"1920 X 1080"}},
        {"1279 wide is not", {{1279, 720, 60}, {1280, 719, 60}, {1280, 720, 60}}, {}, {}, {"1280 X 720"}},
        {"two refresh rates of one size once",
         {{1920, 1080, 60}, {1280, 720, 60}, {1920, 1080, 144}},
         {},
         {},
         {"1920 X 1080", "1280 X 720"}},
        {"a card without such modes falls back to the primary display, refresh rate not asked",
         {{1280, 720, 50}},
         {{1366, 768, 30}, {1024, 768, 60}, {1920, 1200, 0}},
         {{3840, 2160, 0}},
         {"1366 X 768", "1920 X 1200"}},
        {"the window system's screens come last", {}, {{800, 600, 60}}, {{2560, 1440, 0}}, {"2560 X 1440"}},
        {"nothing at all", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        display.cardModes = {c.card};
        display.primary = c.primary;
        screens = c.screens;
        CGameOptions options = started();
        EXPECT_EQ(options.Resolutions(), c.expected) << c.name;
    }
}

// The loop leaves card 0 with no modes, so the closing check expects no resolution, display mode
// 2, graphic quality 3, texture quality 1, and index 0 for card, language and region.
TEST_F(GameOptionsTest, DefaultsPrefer1600x900ElseTheLastEntryNotLarger)
{
    struct Case {
        Modes card;
        const char* expected; // nullptr: no selection
    };
    // The fallback takes the last listed entry within 1600x900. In the second case 1440x900 fits
    // too, but 1366x768 comes later. In the third, 1280x960 and 1600x1200 are too tall, which
    // leaves 1280x800.
    const std::vector<Case> cases{
        {{{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}}, "1600 X 900"},
        {{{1280, 720, 60}, {1440, 900, 60}, {1920, 1080, 60}, {1366, 768, 60}, {2560, 1440, 60}},
         "1366 X 768"},
        {{{1280, 960, 60}, {1440, 900, 60}, {1280, 800, 60}, {1600, 1200, 60}}, "1280 X 800"},
        // Nothing fits: the last entry, selected by the list itself, stays.
        {{{1920, 1080, 60}, {2560, 1440, 60}}, "2560 X 1440"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        display.cardModes = {c.card};
        CGameOptions options = started();
        const int selected = options.Selection(OPTION_RESOLUTION);
        if (c.expected == nullptr) {
            EXPECT_EQ(selected, -1);
            continue;
        }
        ASSERT_GE(selected, 0) << c.expected;
        EXPECT_EQ(options.Resolutions()[selected], QString::fromLatin1(c.expected));
    }
    // The other combos' defaults (the card still lists no mode).
    EXPECT_EQ(selections(started()), (std::vector<int>{-1, 2, 3, 1, 0, 0, 0}));
}

TEST_F(GameOptionsTest, CardsWithEqualNamesAreListedOnce)
{
    // The third name differs from the first only in letter case, so names compare without regard
    // to case and the first spelling is kept.
    display.cards = {"NVIDIA Corporation GA106 [GeForce RTX 3060]", "Red Hat, Inc. Virtio 1.0 GPU",
                     "nvidia corporation GA106 [GeForce RTX 3060]"};
    CGameOptions options = started();
    EXPECT_EQ(options.GraphicCards(),
              QStringList({"NVIDIA Corporation GA106 [GeForce RTX 3060]", "Red Hat, Inc. Virtio 1.0 GPU"}));
}

TEST_F(GameOptionsTest, NewFileHoldsTheSixLinesWithCardZero)
{
    CGameOptions options = started();
    options.Select(OPTION_GRAPHIC_CARD, 1);
    // Neither 1280x1024 nor 2560x1440 fits within 1600x900, so the last entry, 2560x1440, is
    // selected. The adaptor line still reads 0, and graphicOption keeps its default of 3.
    options.FillResolutionList(1);
    options.Select(OPTION_DISPLAY_MODE, 0);
    options.Select(OPTION_TEXTURE_QUALITY, 2);
    ASSERT_TRUE(options.SaveOptionFile());
    EXPECT_EQ(ReadBytes(optionFile()),
              QByteArray("adaptor = 0\r\nwindowed = 0\r\nwidth = 2560\r\nheight = 1440\r\n"
                         "graphicOption = 3\r\ntextureQuality = 2\r\n"));
    // A successful save leaves no temporary .tx_ file behind.
    EXPECT_FALSE(QFile::exists(documents.filePath("Vessaria/GameOption.tx_")));
}

TEST_F(GameOptionsTest, LoadReadsKeysWithoutRegardToCase)
{
    WriteBytes(optionFile(), "ADAPTOR = 1\r\nWindowed = 0\r\nwidth = 1280\r\nHEIGHT = 1024\r\n"
                             "graphicoption = 6\r\nTextureQuality = 2\r\n");
    WriteBytes(launcher.filePath("launcher.config"),
               "[LAUNCHER.CONFIG]\r\nLanguage=deutsch\r\nRegion=EUROPE\r\n");
    CGameOptions options = started();
    ASSERT_TRUE(options.LoadOptionFile());
    EXPECT_EQ(options.Resolutions(), QStringList({"1280 X 1024", "2560 X 1440"})) << "card 1's modes";
    // ADAPTOR = 1 selects card 1 and lists its modes, so 1280x1024 is index 0. "deutsch" and
    // "EUROPE" from launcher.config also match regardless of case, giving language 2 and region 1.
    EXPECT_EQ(selections(options), (std::vector<int>{0, 0, 6, 2, 1, 2, 1}));
}

TEST_F(GameOptionsTest, SaveReplacesTheSixKeysInPlaceAndKeepsEveryOtherLineByteForByte)
{
    const QByteArray before = "; written by the game\r\n"
                              "ADAPTOR = 0\r\n"
                              "soundVolume = 80\n"
                              "width = 1600\r\n"
                              "height = 900\r\n"
                              "\r\n"
                              "Windowed = 1\r\n"
                              "graphicOption = 5\r\n"
                              "caf\xe9 = 1\r\n"
                              "textureQuality = 0\r\n"
                              "lastServer = eu-2";
    WriteBytes(optionFile(), before);
    CGameOptions options = started();
    ASSERT_TRUE(options.LoadOptionFile());
    options.Select(OPTION_GRAPHIC_CARD, 1);
    options.FillResolutionList(1);
    options.Select(OPTION_GRAPHIC_QUALITY, 1);
    ASSERT_TRUE(options.SaveOptionFile());
    // The keys are rewritten where they stood in one spelling, so ADAPTOR becomes adaptor. The
    // LF-only line, the blank line, the non-UTF-8 line and the final line without a line end are
    // copied unchanged. Width and height become 2560x1440 because card 1's list falls back to its
    // last entry.
    EXPECT_EQ(ReadBytes(optionFile()), QByteArray("; written by the game\r\n"
                                                  "adaptor = 1\r\n"
                                                  "soundVolume = 80\n"
                                                  "width = 2560\r\n"
                                                  "height = 1440\r\n"
                                                  "\r\n"
                                                  "windowed = 1\r\n"
                                                  "graphicOption = 1\r\n"
                                                  "caf\xe9 = 1\r\n"
                                                  "textureQuality = 0\r\n"
                                                  "lastServer = eu-2"));
}

TEST_F(GameOptionsTest, ResolutionTheListDoesNotOfferIsKeptAndTheOtherChoicesAreSaved)
{
    WriteBytes(optionFile(), "adaptor = 0\r\nwindowed = 1\r\nwidth = 1024\r\nheight = 768\r\n"
                             "graphicOption = 3\r\ntextureQuality = 1\r\n");
    CGameOptions options = started();
    ASSERT_TRUE(options.LoadOptionFile());
    // 1024x768 is below the 1280x720 floor, so no entry is selected and the loaded size is kept
    // aside and saved unchanged.
    EXPECT_EQ(options.Selection(OPTION_RESOLUTION), -1);
    ASSERT_TRUE(options.KeptResolution().has_value());
    options.Select(OPTION_TEXTURE_QUALITY, 2);
    ASSERT_TRUE(options.SaveOptionFile());
    EXPECT_EQ(ReadBytes(optionFile()),
              QByteArray("adaptor = 0\r\nwindowed = 1\r\nwidth = 1024\r\nheight = 768\r\n"
                         "graphicOption = 3\r\ntextureQuality = 2\r\n"));
    // Once the player picks a resolution, the picked one is saved.
    options.Select(OPTION_RESOLUTION, 2);
    // Index 2 of card 0's list is 1920x1080, which now replaces the kept size.
    ASSERT_TRUE(options.SaveOptionFile());
    EXPECT_TRUE(ReadBytes(optionFile()).contains("width = 1920\r\nheight = 1080\r\n"));
}

TEST_F(GameOptionsTest, BadInputLoadsWhatItCanAndSavesWithoutLosingLines)
{
    // CR and LF are replaced so the random bytes stay on a single line between the settings.
    const QByteArray junk = RandomBytes(300, 7).replace('\n', 'n').replace('\r', 'r');
    const QByteArray longLine = "comment = " + QByteArray(2000, 'x');
    struct Case {
        const char* name;
        QByteArray file;
        int displayMode;    // after loading
        int textureQuality; // after loading
    };
    // Out-of-range values leave the defaults in place: windowed 7 keeps display mode 2,
    // textureQuality -1 keeps 1, and adaptor 9 keeps card 0.
    const std::vector<Case> cases{
        {"binary junk between the settings", "windowed = 0\r\n" + junk + "\r\ntextureQuality = 2\r\n", 0, 2},
        {"an overlong line", longLine + "\r\nwindowed = 1\r\n" + longLine + "\r\n", 1, 1},
        {"no line end at all", "windowed = 0", 0, 1},
        {"values out of range keep the defaults",
         "windowed = 7\r\ntextureQuality = -1\r\nadaptor = 9\r\ngraphicOption = 99999999999999\r\n", 2, 1},
        {"a lone CR ends a line", "windowed = 0\rtextureQuality = 0\r", 0, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(optionFile(), c.file);
        CGameOptions options = started();
        ASSERT_TRUE(options.LoadOptionFile()) << c.name;
        EXPECT_EQ(options.Selection(OPTION_DISPLAY_MODE), c.displayMode) << c.name;
        EXPECT_EQ(options.Selection(OPTION_TEXTURE_QUALITY), c.textureQuality) << c.name;
        EXPECT_EQ(options.Selection(OPTION_GRAPHIC_CARD), 0) << c.name;
        ASSERT_TRUE(options.SaveOptionFile()) << c.name;
        const QByteArray after = ReadBytes(optionFile());
        for (const QByteArray& kept : {junk, longLine}) {
            // Junk and overlong lines must survive the save as many times as they appeared in the
            // loaded file.
            if (c.file.contains(kept)) {
                EXPECT_EQ(after.count(kept), c.file.count(kept)) << c.name;
            }
        }
        // Each of the six keys must start exactly one line after saving, so a save neither
        // duplicates nor drops them.
        for (const char* key :
             {"adaptor = ", "windowed = ", "width = ", "height = ", "graphicOption = ", "textureQuality = "})
            EXPECT_EQ(after.count(QByteArray("\n") + key) + (after.startsWith(key) ? 1 : 0), 1)
                << c.name << key;
    }
}

TEST_F(GameOptionsTest, FailedWriteLeavesTheOldFile)
{
    const QByteArray before = "adaptor = 0\r\nwindowed = 1\r\nwidth = 1600\r\nheight = 900\r\n"
                              "graphicOption = 3\r\ntextureQuality = 1\r\n" +
                              QByteArray(16 * 1024, '#') + "\r\n";
    WriteBytes(optionFile(), before);
    CGameOptions options = started();
    ASSERT_TRUE(options.LoadOptionFile());
    options.Select(OPTION_DISPLAY_MODE, 0);

    // The temporary file cannot even be created.
    const QString temporary = documents.filePath("Vessaria/GameOption.tx_");
    // A folder at the temporary file's path makes its creation fail, and the save must then report
    // false and leave GameOption.txt untouched.
    ASSERT_TRUE(QDir().mkpath(temporary));
    EXPECT_FALSE(options.SaveOptionFile());
    EXPECT_EQ(ReadBytes(optionFile()), before);
    ASSERT_TRUE(QDir(temporary).removeRecursively());

    // The disk fills up half-way through the new file.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, going past the file size limit makes the write fail with an error
    // instead of ending the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4096 bytes is less than the 16 KiB of "#" the save must write, so the new file cannot be
    // completed.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = options.SaveOptionFile();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(optionFile()), before);
    EXPECT_FALSE(QFile::exists(temporary));
    // The launcher's own settings do not depend on the game's file.
    EXPECT_EQ(launcherValue("Language"), QStringLiteral("English"));
}

TEST_F(GameOptionsTest, SaveWritesLanguageRegionAndTheGamesLanguageTag)
{
    struct Case {
        int language;
        int region;
        const char* languageName;
        const char* regionName;
        const char* tag;
        int index;
    };
    // Each case pairs language and region combo indexes with the names stored in launcher.config,
    // the tag written under SERVICE/RES in Resource.ini, and the LANG_ value ChosenLanguage
    // returns.
    for (const Case& c : {Case{2, 1, "Deutsch", "Europe", "_DE_", LANG_GERMAN},
                          Case{1, 0, "Francais", "North America", "_FR_", LANG_FRENCH},
                          Case{0, 1, "English", "Europe", "_EN_", LANG_ENGLISH}}) {
        CGameOptions options = started();
        options.Select(OPTION_LANGUAGE, c.language);
        options.Select(OPTION_REGION, c.region);
        ASSERT_TRUE(options.SaveOptionFile());
        EXPECT_EQ(launcherValue("Language"), QLatin1String(c.languageName));
        EXPECT_EQ(launcherValue("Region"), QLatin1String(c.regionName));
        EXPECT_EQ(CINIConfig(launcher.filePath("Resource.ini")).GetString("SERVICE", "RES"),
                  QLatin1String(c.tag));
        EXPECT_EQ(options.ChosenLanguage(), c.index);
    }
}

TEST_F(GameOptionsTest, SilentRunWritesDefaultsOnlyWhenTheFileIsMissing)
{
    WriteBytes(launcher.filePath("launcher.config"),
               "[LAUNCHER.CONFIG]\r\nLanguage=Deutsch\r\nRegion=Europe\r\n");
    CGameOptions first = started();
    // With no option file, the defaults are written: 1600x900 from card 0, windowed 2,
    // graphicOption 3 and textureQuality 1. The language and region already in launcher.config are
    // kept.
    ASSERT_TRUE(first.EnsureOptionFile());
    EXPECT_EQ(ReadBytes(optionFile()),
              QByteArray("adaptor = 0\r\nwindowed = 2\r\nwidth = 1600\r\nheight = 900\r\n"
                         "graphicOption = 3\r\ntextureQuality = 1\r\n"));
    // The player's language and region survive the first start of the game.
    EXPECT_EQ(launcherValue("Language"), QStringLiteral("Deutsch"));
    EXPECT_EQ(launcherValue("Region"), QStringLiteral("Europe"));
    EXPECT_EQ(CINIConfig(launcher.filePath("Resource.ini")).GetString("SERVICE", "RES"),
              QStringLiteral("_DE_"));
    EXPECT_EQ(first.ChosenLanguage(), LANG_GERMAN);
    const QByteArray players = "adaptor = 1\nwindowed = 0\nwidth = 1280\nheight = 1024\n";
    WriteBytes(optionFile(), players);
    CGameOptions second = started();
    // An existing file is left byte for byte, even though it lacks two keys and uses LF line ends.
    ASSERT_TRUE(second.EnsureOptionFile());
    EXPECT_EQ(ReadBytes(optionFile()), players);
}

} // namespace

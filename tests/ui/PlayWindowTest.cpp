/*
 * Tests the options dialog and the game's PLAY flow. FakeDisplay gives the dialog two graphic
 * cards with fixed mode lists; GameOptionDlgTest builds a dialog over a temporary documents folder
 * (GameOption.txt) and launcher folder (launcher.config, Resource.ini) and drives it through
 * runWith, checking texts, combos, bitmaps and the files a SAVE writes or leaves alone.
 * PlayFixture serves a game folder from a local nginx, writes its maintenance State.ini and places
 * the demo game in both client folders; the GamePlay tests send play tokens to a ready run and
 * spin the event loop with WaitFor until the flow ends. ShowCounter proves that a silent run and
 * the PLAY check show no window.
 */
#include "FakeActionHost.h"
#include "LocalServers.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/RequiredData.h"
#include "launcher/ui/GameOptionDlg.h"
#include "launcher/ui/GamePlay.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinPicture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

using platform::DisplayMode;

// Card 0 lists 1920x1080 at two rates, yet the resolution combo offers "1920 X 1080" once, so the
// dialog offers each size once.
class FakeDisplay : public platform::IDisplaySystem {
public:
    QStringList adapterDescriptions() override
    {
        return {"NVIDIA Corporation GA106 [GeForce RTX 3060]",
                "Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]"};
    }
    std::vector<DisplayMode> adapterModes(int adapter) override
    {
        // Every adapter index other than 0 gets the second card's list.
        if (adapter == 0)
            return {{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}, {1920, 1080, 144}, {2560, 1440, 144}};
        return {{1280, 800, 60}, {1920, 1200, 60}};
    }
    std::vector<DisplayMode> primaryDisplayModes() override { return {}; }
};

// Counts every window that is shown or exposed anywhere in the application.
class ShowCounter : public QObject {
public:
    // The filter is on the whole application from construction to destruction, so only events
    // during the counter's lifetime are counted.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Show and Expose events are counted, not windows, so one window can add more than one;
        // the tests only compare the count with zero.
        if ((event->type() == QEvent::Show || event->type() == QEvent::Expose) && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow())
            ++shown;
        // Returning false lets every event go on to its object.
        return false;
    }
};

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

bool SamePicture(const QPixmap& a, const QPixmap& b)
{
    // A null first picture never matches, so two missing bitmaps do not count as the same; both
    // images are converted to ARGB32 so only their pixels are compared, not their stored formats.
    return !a.isNull() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                              b.toImage().convertToFormat(QImage::Format_ARGB32);
}

class GameOptionDlgTest : public ::testing::Test {
protected:
    // The dialog's game options file under the documents folder; it may not exist, and then the
    // dialog shows its defaults.
    QString optionFile() const { return documents.filePath("Vessaria/GameOption.txt"); }
    // Runs the dialog modally and hands it to the test once it is on the screen.
    int runWith(CGameOptionDlg& dialog, const std::function<void()>& whileOpen)
    {
        // Fires inside the dialog's exec() loop; if whileOpen leaves the dialog open it is
        // rejected, so exec() returns and the test goes on instead of hanging. exec() gives
        // Accepted after a SAVE.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(dialog.isVisible());
            whileOpen();
            if (dialog.isVisible())
                dialog.reject();
        });
        return dialog.exec();
    }
    QString config(const char* file, const char* section, const char* key) const
    {
        return CINIConfig(launcher.filePath(QString::fromLatin1(file))).GetString(section, key);
    }

    QTemporaryDir documents;
    QTemporaryDir launcher;
    FakeDisplay display;
    CPlayerLanguage language; // the run's, which the dialog shows and sets
};

TEST_F(GameOptionDlgTest, DrawnInEachLanguage)
{
    struct Case {
        int language;
        const char* title;
        const char* firstLabel;
        const char* lastEntryOfGraphicQuality;
        const char* secondRegion;
        int save;
        int cancel;
    };
    // When VS_SCREENSHOT_DIR is set, each language's dialog is saved as options-<language
    // index>.png for a look by eye.
    const QString shots = qEnvironmentVariable("VS_SCREENSHOT_DIR");
    // save and cancel are skin bitmap ids, a different pair for each language.
    for (const Case& c : {Case{LANG_ENGLISH, "OPTIONS", "Resolution", "VeryLow", "EUROPE", 144, 143},
                          Case{LANG_FRENCH, "OPTIONS", "Résolution", "Très bas", "EUROPE", 163, 162},
                          Case{LANG_GERMAN, "OPTIONEN", "Auflösung", "Sehr niedrig", "EUROPA", 183, 182}}) {
        // Set before the dialog is built, so it is drawn in that language from the start.
        language.Set(c.language);
        CGameOptionDlg dialog(display, optionFile(), launcher.path(), language);
        runWith(dialog, [&] {
            EXPECT_EQ(dialog.size(), QSize(480, 562));
            const auto labels = dialog.findChildren<QLabel*>();
            const auto hasLabel = [&](const char* text) {
                return std::any_of(labels.begin(), labels.end(),
                                   [&](const QLabel* l) { return l->text() == QString::fromUtf8(text); });
            };
            EXPECT_TRUE(hasLabel(c.title)) << c.title;
            EXPECT_TRUE(hasLabel(c.firstLabel)) << c.firstLabel;
            EXPECT_EQ(Items(dialog.Combo(OPTION_GRAPHIC_QUALITY)).last(),
                      QString::fromUtf8(c.lastEntryOfGraphicQuality));
            EXPECT_EQ(Items(dialog.Combo(OPTION_REGION)).last(), QString::fromUtf8(c.secondRegion));
            EXPECT_TRUE(SamePicture(dialog.SaveButton()->Bitmap(), LoadSkinBitmap(c.save))) << c.save;
            EXPECT_TRUE(SamePicture(dialog.CancelButton()->Bitmap(), LoadSkinBitmap(c.cancel))) << c.cancel;
            // Every label's text fits its place in this language.
            for (const QLabel* label : labels)
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                    << label->text().toStdString();
            if (!shots.isEmpty())
                dialog.grab().save(QStringLiteral("%1/options-%2.png").arg(shots).arg(c.language));
        });
    }
}

// With no GameOption.txt the dialog shows the same defaults the silent run writes: 1600 X 900,
// windowed = 2 as "Windowed", graphicOption = 3 as "Medium 1", textureQuality = 1 as "Medium".
TEST_F(GameOptionDlgTest, ShowsTheDefaultsAndTheCardsResolutions)
{
    CGameOptionDlg dialog(display, optionFile(), launcher.path(), language);
    runWith(dialog, [&] {
        EXPECT_EQ(Items(dialog.Combo(OPTION_RESOLUTION)),
                  QStringList({"1280 X 720", "1600 X 900", "1920 X 1080", "2560 X 1440"}));
        EXPECT_EQ(dialog.Combo(OPTION_RESOLUTION)->currentText(), QStringLiteral("1600 X 900"));
        EXPECT_EQ(dialog.Combo(OPTION_DISPLAY_MODE)->currentText(), QStringLiteral("Windowed"));
        EXPECT_EQ(dialog.Combo(OPTION_GRAPHIC_QUALITY)->currentText(), QStringLiteral("Medium 1"));
        EXPECT_EQ(dialog.Combo(OPTION_TEXTURE_QUALITY)->currentText(), QStringLiteral("Medium"));
        // Choosing the second card offers its resolutions, the last one selected.
        QComboBox* cards = dialog.Combo(OPTION_GRAPHIC_CARD);
        cards->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // signal is emitted by hand to run the dialog's reaction to a chosen card.
        emit cards->activated(1);
        EXPECT_EQ(Items(dialog.Combo(OPTION_RESOLUTION)), QStringList({"1280 X 800", "1920 X 1200"}));
        // Index 1 is the last of the second card's two resolutions.
        EXPECT_EQ(dialog.Combo(OPTION_RESOLUTION)->currentIndex(), 1);
    });
}

// From the cases: company forms such as "Corporation", "Inc.", "Ltd." and "Co., Ltd." are dropped,
// a bracketed maker like "[AMD/ATI]" leads, a chip code before the bracketed product goes, a
// bracket that is not last is kept, "Co-processor" is not taken for a company form, and a name
// already short stays as it is.
TEST(GraphicCardShownName, TheMakerAndTheProductWithoutCompanyFormOrChipCode)
{
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"NVIDIA Corporation GA106 [GeForce RTX 3060]", "NVIDIA GeForce RTX 3060"},
        {"Advanced Micro Devices, Inc. [AMD/ATI] Navi 23 [Radeon RX 6600/6600 XT/6600M]",
         "AMD/ATI Radeon RX 6600/6600 XT/6600M"},
        {"Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]", "Intel Iris Xe Graphics"},
        {"Intel Corporation UHD Graphics 620", "Intel UHD Graphics 620"},
        {"Matrox Electronics Systems Ltd. MGA G200e [Pilot] ServerEngines (SEP1)",
         "Matrox Electronics Systems MGA G200e [Pilot] ServerEngines (SEP1)"},
        {"Silicon Motion, Inc. SM750", "Silicon Motion SM750"},
        {"Shenzhen Example Co., Ltd. Co-processor X1", "Shenzhen Example Co-processor X1"},
        {"NVIDIA GeForce RTX 3060", "NVIDIA GeForce RTX 3060"},
        {"simple-framebuffer", "simple-framebuffer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GraphicCardShownName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown)) << c.name;
}

// A graphic card's long name stays readable in its combo: the maker and the model lead, what does not fit
// is cut at the end, and the tooltip holds the whole name.
TEST_F(GameOptionDlgTest, LongGraphicCardNamesKeepTheModelInView)
{
    // Only the names change; card 2 falls through to the second mode list.
    class LongNames : public FakeDisplay {
    public:
        QStringList adapterDescriptions() override
        {
            return {"NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]",
                    "Advanced Micro Devices, Inc. [AMD/ATI] Navi 23 [Radeon RX 6600/6600 XT/6600M]",
                    "Intel Corporation UHD Graphics 620"};
        }
    } longNames;
    CGameOptionDlg dialog(longNames, optionFile(), launcher.path(), language);
    runWith(dialog, [&] {
        QComboBox* cards = dialog.Combo(OPTION_GRAPHIC_CARD);
        QStyleOptionComboBox option;
        option.initFrom(cards);
        // Width the style leaves for the text, without frame and arrow; every shown name must fit
        // inside it.
        const int field =
            cards->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, cards)
                .width();
        const QStringList names = longNames.adapterDescriptions();
        ASSERT_EQ(cards->count(), names.size());
        for (int i = 0; i < cards->count(); ++i) {
            const QString shown = cards->itemText(i);
            EXPECT_LE(cards->fontMetrics().horizontalAdvance(shown), field) << shown.toStdString();
            // The tooltip role of each item holds the card's full, uncut name.
            EXPECT_EQ(cards->itemData(i, Qt::ToolTipRole).toString(), names[i]);
        }
        // The trailing space shows the cut keeps the whole model number and some of what follows.
        EXPECT_TRUE(cards->itemText(0).startsWith(QStringLiteral("NVIDIA GeForce RTX 3060 ")))
            << cards->itemText(0).toStdString();
        EXPECT_TRUE(cards->itemText(1).startsWith(QStringLiteral("AMD/ATI Radeon RX 6600")))
            << cards->itemText(1).toStdString();
        EXPECT_EQ(cards->itemText(2), QStringLiteral("Intel UHD Graphics 620"));
        // The combo's own tooltip follows the current card.
        EXPECT_EQ(cards->toolTip(), names[0]);
        cards->setCurrentIndex(1);
        EXPECT_EQ(cards->toolTip(), names[1]);
    });
}

TEST_F(GameOptionDlgTest, SaveWritesTheChoicesAndTheLanguage)
{
    // The file names a 1024 x 768 resolution neither card offers; its lines end in CR LF.
    WriteBytes(optionFile(), "adaptor = 0\r\nmusic = 40\r\nwindowed = 2\r\nwidth = 1024\r\nheight = 768\r\n"
                             "graphicOption = 3\r\ntextureQuality = 1\r\n");
    CGameOptionDlg dialog(display, optionFile(), launcher.path(), language);
    const int result = runWith(dialog, [&] {
        // The file's resolution is not offered: it is shown and kept.
        EXPECT_EQ(dialog.Combo(OPTION_RESOLUTION)->currentIndex(), -1);
        EXPECT_EQ(dialog.Combo(OPTION_RESOLUTION)->placeholderText(), QStringLiteral("1024 X 768"));
        dialog.Combo(OPTION_LANGUAGE)->setCurrentIndex(2);
        dialog.Combo(OPTION_REGION)->setCurrentIndex(1);
        dialog.Combo(OPTION_DISPLAY_MODE)->setCurrentIndex(0);
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.Saved(), 1);
    // Only windowed changes, 2 to 0; the other lines keep their order, spacing and CR LF, and the
    // unoffered 1024 x 768 stays.
    EXPECT_EQ(ReadBytes(optionFile()),
              QByteArray("adaptor = 0\r\nmusic = 40\r\nwindowed = 0\r\nwidth = 1024\r\n"
                         "height = 768\r\ngraphicOption = 3\r\ntextureQuality = 1\r\n"));
    EXPECT_EQ(config("launcher.config", "LAUNCHER.CONFIG", "Language"), QStringLiteral("Deutsch"));
    EXPECT_EQ(config("launcher.config", "LAUNCHER.CONFIG", "Region"), QStringLiteral("Europe"));
    EXPECT_EQ(config("Resource.ini", "SERVICE", "RES"), QStringLiteral("_DE_"));
    EXPECT_EQ(language.Index(), LANG_GERMAN) << "the run's language is the player's choice";
}

// The transfer fields show what launcher.config holds; SAVE writes what was typed when the launcher can use
// it. A value it cannot use is framed as wrong with the form it takes under the fields, the focus goes
// to it and nothing at all is written, until it is mended.
TEST_F(GameOptionDlgTest, TransferFieldsSaveUsableValuesAndRefuseOthersUntilMended)
{
    struct Case {
        const char* rate;
        const char* proxy;
        bool rateUsable, proxyUsable;
    };
    // From the cases: a rate is usable empty, as "0", or as a number with K or M; a proxy is
    // usable empty, as host:port, or with http or socks5h and a port; an ftp scheme, a missing
    // port or a scheme alone are not.
    const Case cases[] = {
        {"500K", "", true, true},
        {"0", "socks5h://127.0.0.1:1080", true, true},
        {"", "http://proxy.example:3128", true, true},
        {"1.5M", "proxy.example:3128", true, true},
        {"8X", "", false, true},
        {"-1", "", false, true},
        {"8M", "ftp://proxy.example:21", true, false},
        {"8M", "socks5h://proxy.example", true, false},
        {"fast", "http://", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.proxy);
        // Both files are reset each case, so every dialog opens on LimitRate=2M and the old proxy
        // with no option file, which lets a refused SAVE be seen by the option file still missing.
        QFile::remove(launcher.filePath("launcher.config"));
        QFile::remove(optionFile());
        WriteBytes(launcher.filePath("launcher.config"),
                   "[LAUNCHER.CONFIG]\r\nLimitRate=2M\r\nPROXY=http://old.example:8080\r\n");
        CGameOptionDlg dialog(display, optionFile(), launcher.path(), language);
        const int result = runWith(dialog, [&] {
            EXPECT_EQ(dialog.LimitRateField()->text(), QStringLiteral("2M"));
            EXPECT_EQ(dialog.ProxyField()->text(), QStringLiteral("http://old.example:8080"));
            EXPECT_TRUE(dialog.HintLine()->text().isEmpty());
            dialog.LimitRateField()->setFocus();
            // Ctrl+A selects the whole field so the typed rate replaces it; an empty rate types
            // nothing, so Delete clears the selection instead, while End only moves the cursor.
            QTest::keyClick(dialog.LimitRateField(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog.LimitRateField(), QString::fromLatin1(c.rate));
            QTest::keyClick(dialog.LimitRateField(), c.rate[0] == 0 ? Qt::Key_Delete : Qt::Key_End);
            dialog.ProxyField()->setFocus();
            QTest::keyClick(dialog.ProxyField(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(dialog.ProxyField(), Qt::Key_Delete);
            QTest::keyClicks(dialog.ProxyField(), QString::fromLatin1(c.proxy));
            // The invalid property is set as the text is typed, before any SAVE.
            EXPECT_EQ(dialog.LimitRateField()->property("invalid").toBool(), !c.rateUsable);
            EXPECT_EQ(dialog.ProxyField()->property("invalid").toBool(), !c.proxyUsable);
            QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
            // A usable pair closes the dialog on SAVE, so runWith finds it hidden and does not
            // reject.
            if (c.rateUsable && c.proxyUsable)
                return;
            EXPECT_TRUE(dialog.isVisible()) << "SAVE with a value the launcher cannot use";
            QLineEdit* wrong = c.rateUsable ? dialog.ProxyField() : dialog.LimitRateField();
            EXPECT_EQ(dialog.focusWidget(), wrong);
            // The hint line under the fields shows the wrong field's accessible description, the
            // form its value takes.
            EXPECT_EQ(dialog.HintLine()->text(), wrong->accessibleDescription());
            EXPECT_FALSE(QFile::exists(optionFile()));
            EXPECT_EQ(config("launcher.config", "LAUNCHER.CONFIG", "LimitRate"), QStringLiteral("2M"));
            // Mended (emptied: no cap, no proxy of its own), the SAVE goes through.
            for (QLineEdit* field : {dialog.LimitRateField(), dialog.ProxyField()}) {
                if (!field->property("invalid").toBool())
                    continue;
                field->setFocus();
                field->selectAll();
                QTest::keyClick(field, Qt::Key_Delete);
                EXPECT_FALSE(field->property("invalid").toBool());
            }
            QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog.Saved(), 1);
        EXPECT_TRUE(QFile::exists(optionFile()));
        EXPECT_EQ(config("launcher.config", "LAUNCHER.CONFIG", "LimitRate"),
                  c.rateUsable ? QString::fromLatin1(c.rate) : QString());
        EXPECT_EQ(config("launcher.config", "LAUNCHER.CONFIG", "PROXY"),
                  c.proxyUsable ? QString::fromLatin1(c.proxy) : QString());
    }
}

TEST_F(GameOptionDlgTest, CancelCloseEnterAndEscapeSaveNothing)
{
    const QByteArray before = "adaptor = 1\r\nwindowed = 1\r\nwidth = 1920\r\nheight = 1200\r\n";
    WriteBytes(optionFile(), before);
    // way 0 clicks CANCEL, way 1 clicks the point (460, 20) near the top right of the 480-wide
    // dialog, and way 2 does neither, leaving runWith to reject the still open dialog.
    for (int way = 0; way < 3; ++way) {
        CGameOptionDlg dialog(display, optionFile(), launcher.path(), language);
        runWith(dialog, [&] {
            dialog.Combo(OPTION_LANGUAGE)->setCurrentIndex(1);
            // Return and Escape are sent first, to show that neither one ends the dialog.
            QTest::keyClick(&dialog, Qt::Key_Return);
            QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_TRUE(dialog.isVisible()) << "Enter and Escape do not end the dialog";
            if (way == 0)
                QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
            else if (way == 1)
                QTest::mouseClick(dialog.childAt(460, 20), Qt::LeftButton);
            EXPECT_EQ(dialog.isVisible(), way == 2);
        });
        EXPECT_EQ(dialog.Saved(), 0);
    }
    // The language was changed in every way, yet the option file is unchanged and launcher.config
    // is never made.
    EXPECT_EQ(ReadBytes(optionFile()), before);
    EXPECT_FALSE(QFile::exists(launcher.filePath("launcher.config")));
}

TEST_F(GameOptionDlgTest, SilentRunWritesTheDefaultsAndNeverShowsAWindow)
{
    ShowCounter counter;
    // The second run finds the file written by the first and still shows nothing and writes the
    // same content.
    for (int run = 0; run < 2; ++run) {
        CGameOptionDlg dialog(display, optionFile(), launcher.path(), language);
        // Silent, show() and exec() return 0 at once with Saved() still 0, yet the defaults are
        // written.
        dialog.SetSilent(1);
        dialog.show();
        EXPECT_EQ(dialog.exec(), 0);
        EXPECT_EQ(dialog.Saved(), 0);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.windowHandle(), nullptr) << "no native window was ever made";
    }
    EXPECT_EQ(counter.shown, 0);
    // The defaults take card 0's 1600 x 900.
    EXPECT_EQ(ReadBytes(optionFile()),
              QByteArray("adaptor = 0\r\nwindowed = 2\r\nwidth = 1600\r\nheight = 900\r\n"
                         "graphicOption = 3\r\ntextureQuality = 1\r\n"));
}

// Runs the event loop (where the service check's result comes back) until done() or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    // Each pass handles events for up to 10 ms; done() is asked once more at the end, so a
    // condition met at the deadline still counts. With a condition that never holds it just runs
    // the loop for ms.
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A page in the demo publisher's game folder, with its game in both client folders and the server's
// State.ini for Europe.
struct PlayFixture {
    // HOME points at a temporary folder for the fixture's lifetime, and both client folders run
    // the same demo game name.
    PlayFixture()
    {
        previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        config.run32Bit = QStringLiteral("vs-demo-game");
        config.run64Bit = QStringLiteral("vs-demo-game");
        // The served service file for Europe; a started game leaves an identical service.ini in
        // the install folder.
        WriteBytes(served.filePath("game/config/service_eu.ini"), "[SERVICE]\r\nREGION=EU\r\n");
        // The language the start-up settled on, as launcher.config holds it.
        WriteBytes(install.filePath("launcher.config"), "[LAUNCHER.CONFIG]\r\nLanguage=Francais\r\n");
    }
    ~PlayFixture() { qputenv("HOME", previousHome); }
    // enable is written as text, "true" or "false"; MESSAGE holds a literal backslash and n, which
    // the box shows as a line break.
    void SetMaintenance(const char* enable)
    {
        WriteBytes(served.filePath("game/config/State.ini"),
                   QByteArray("[LAUNCHER_MAINTENANCE_MSG_EU]\r\nENABLE=") + enable +
                       "\r\nMESSAGE=Closed\\nfor a while\r\n");
        // The demo game VS_DEMO_GAME goes into bin and bin64; once run it writes bin64/launch.txt.
        for (const char* folder : {"bin", "bin64"})
            WriteBytes(install.filePath(QStringLiteral("%1/vs-demo-game").arg(folder)),
                       ReadBytes(VS_DEMO_GAME));
    }
    std::unique_ptr<CLauncherRun> MakeRun() const
    {
        RunOptions options;
        options.installFolder = install.path();
        options.language = LANG_FRENCH;
        options.service = ReadDefaultService(install.path());
        // The service's launcher domain points at the local nginx, so the check reads State.ini
        // from served.
        options.service.launcherDomain = nginx.hostSetting();
        auto run = std::make_unique<CLauncherRun>(std::move(options));
        // A ready state and a preset config let Play go straight to the service check with no
        // update step.
        run->Manager().SetState(ACT_READY);
        run->Manager().SetConfig(config);
        return run;
    }

    QTemporaryDir served;
    QTemporaryDir install;
    QTemporaryDir home;
    // Declared after served, so the folder exists when the server is built over its path.
    NginxServer nginx{served.path()};
    RequiredData config; // the server's Config.ini as the run read it
    QByteArray previousHome;
};

TEST(GamePlay, PlayRunsTheServiceCheckThenStartsTheGameWithoutAWindow)
{
    PlayFixture fixture;
    ASSERT_TRUE(fixture.nginx.isRunning()) << fixture.nginx.errorText().toStdString();
    struct Case {
        const char* name;
        const char* enable;
        bool starts;
    };
    for (const Case& c : {Case{"maintenance on: the text, no game", "true", false},
                          Case{"maintenance off: the game starts", "false", true}}) {
        fixture.SetMaintenance(c.enable);
        // A fresh run per case, so one case's state does not carry into the next.
        const auto run = fixture.MakeRun();
        FakeActionHost host; // as the run's view
        run->Attach(host);
        CGamePlay play(*run, QString(), QString());
        ShowCounter watch;
        run->Manager().Play(QStringLiteral("PLAY TOKEN"));

        const QString record = fixture.install.filePath("bin64/launch.txt");
        // The game, once started, writes its record on its own time.
        EXPECT_TRUE(WaitFor([&] { return host.ended > 0 && (!c.starts || QFile::exists(record)); }, 10000))
            << c.name;
        // Another 50 ms of events lets a late box or window show itself before the counts below.
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(QFile::exists(record), c.starts) << c.name;
        if (c.starts) {
            // The token "PLAY TOKEN" reaches the game's record as two bracketed words.
            EXPECT_TRUE(ReadBytes(record).contains("] [PLAY] [TOKEN]\n")) << ReadBytes(record).toStdString();
            EXPECT_TRUE(host.boxes.empty()) << c.name;
            EXPECT_EQ(ReadBytes(fixture.install.filePath("service.ini")),
                      QByteArray("[SERVICE]\r\nREGION=EU\r\n"));
            // The resource tag follows launcher.config's "Francais": _FR_.
            EXPECT_EQ(ReadBytes(fixture.install.filePath("Resource.ini")).contains("RES=_FR_"), true);
        } else {
            ASSERT_EQ(host.boxes.size(), 1u) << c.name;
            EXPECT_EQ(host.boxes[0].text, QStringLiteral("Closed\nfor a while"));
        }
        EXPECT_EQ(host.ended, 1) << c.name;
        EXPECT_EQ(watch.shown, 0) << c.name << ": the options check showed a window";
        // Detached before the scope ends, because host is declared after run and is destroyed
        // first.
        run->Detach();
    }
}

// A view whose boxes run the event loop until answered, as the launcher's own do: a page's second token
// can arrive while one is up.
class BoxLoopView : public FakeActionHost {
public:
    int ShowMessageBox(int kind, const Message& message, bool applicationWindow) override
    {
        // The base records the box and gives the answer; whileUp fires at most once, since
        // std::exchange empties it before the call, so a nested box does not fire it again.
        const int answer = FakeActionHost::ShowMessageBox(kind, message, applicationWindow);
        if (whileUp)
            std::exchange(whileUp, {})();
        // A 500 ms nested loop keeps the box up while queued events run, like a second token.
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        return answer;
    }
    std::function<void()> whileUp;
};

// One PLAY flow at a time: a second token, sent while the first flow's check runs or while its
// maintenance box is up, starts no second check, box or game.
TEST(GamePlay, ASecondTokenWhileTheFirstFlowRunsIsDropped)
{
    // The test log is opened so TestLogText can count the message that a dropped token writes.
    OpenTestLog();
    PlayFixture fixture;
    ASSERT_TRUE(fixture.nginx.isRunning()) << fixture.nginx.errorText().toStdString();
    struct Case {
        const char* name;
        const char* enable;
    };
    for (const Case& c : {Case{"the second token comes while the maintenance box is up", "true"},
                          Case{"the second token comes while the check runs", "false"}}) {
        fixture.SetMaintenance(c.enable);
        const QString record = fixture.install.filePath("bin64/launch.txt");
        QFile::remove(record);
        const auto run = fixture.MakeRun();
        BoxLoopView host;
        run->Attach(host);
        CGamePlay play(*run, QString(), QString());
        // Queued on the application, the second token runs from the event loop, never inside the
        // call that sends it.
        const auto second = [&run] {
            QMetaObject::invokeMethod(
                qApp, [&run] { run->Manager().Play(QStringLiteral("SECOND")); }, Qt::QueuedConnection);
        };
        // The log grows across cases, so only the messages this case adds are counted.
        const qsizetype droppedBefore =
            TestLogText().count(QStringLiteral("the game is already being started"));
        // In the maintenance case the second token goes out from inside the box; with maintenance
        // off no box comes up, and it goes out right after FIRST, while the check runs.
        host.whileUp = second;
        run->Manager().Play(QStringLiteral("FIRST"));
        if (qstrcmp(c.enable, "false") == 0)
            second();
        ASSERT_TRUE(WaitFor([&] { return host.ended > 0; }, 10000)) << c.name;
        // Time for a second flow to show itself, had one started.
        WaitFor([] { return false; }, 1500);
        EXPECT_EQ(host.ended, 1) << c.name;
        // One box, the maintenance text, in the first case and none in the second.
        EXPECT_EQ(host.boxes.size(), qstrcmp(c.enable, "true") == 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(TestLogText().count(QStringLiteral("the game is already being started")) - droppedBefore, 1)
            << c.name;
        if (qstrcmp(c.enable, "false") == 0) {
            ASSERT_TRUE(WaitFor([&] { return QFile::exists(record); }, 10000)) << c.name;
            // The record shows only FIRST; a SECOND flow would have started the game again.
            EXPECT_TRUE(ReadBytes(record).contains("] [FIRST]\n")) << ReadBytes(record).toStdString();
        } else
            EXPECT_FALSE(QFile::exists(record)) << c.name;
        run->Detach();
    }
}

} // namespace

// The windows without a mouse: every skinned control reached with Tab, pressed with Enter (or Space), marked
// while it has the focus, and named for screen readers in the player's language.

#include "launcher/action/ActionManager.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/ui/GameOptionDlg.h"
#include "launcher/ui/PageClient.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"
#include "launcher/ui/QZMessageBox.h"
#include "launcher/ui/SkinLabel.h"
#include "launcher/ui/WindowTexts.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Named {
    QString name;
    QAccessible::Role role;
    bool operator==(const Named& other) const { return name == other.name && role == other.role; }
};

std::ostream& operator<<(std::ostream& out, const Named& named)
{
    return out << named.name.toStdString() << " (role " << named.role << ")";
}

// What a screen reader calls the control. A list is named by its label (on Linux Qt gives the list's
// choice as its name and the label as a relation, which AT-SPI readers speak first).
Named accessibleOf(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    if (face == nullptr)
        return {QStringLiteral("<none>"), QAccessible::NoRole};
    if (face->role() == QAccessible::ComboBox) {
        const auto labels = face->relations(QAccessible::Label);
        return {labels.isEmpty() ? QStringLiteral("<no label>")
                                 : labels.first().first->text(QAccessible::Name),
                face->role()};
    }
    return {face->text(QAccessible::Name), face->role()};
}

Named focused()
{
    QWidget* widget = QApplication::focusWidget();
    return widget != nullptr ? accessibleOf(widget)
                             : Named{QStringLiteral("<no focus>"), QAccessible::NoRole};
}

void press(int key)
{
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr)
        target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

// The focused control after each Tab, starting from where the focus is.
std::vector<Named> tabThrough(int count)
{
    std::vector<Named> seen;
    for (int i = 0; i < count; ++i) {
        press(Qt::Key_Tab);
        seen.push_back(focused());
    }
    return seen;
}

void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

const auto kButton = QAccessible::Button;

// Where a grab with the focus differs from one without: the focus mark.
QRect markedArea(QWidget& widget)
{
    widget.clearFocus();
    const QImage without = widget.grab().toImage();
    widget.setFocus(Qt::TabFocusReason);
    const QImage with = widget.grab().toImage();
    QRect changed;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

class RecordingPage : public IPageClient {
public:
    void RunLauncherLog(const QString&, const QString&) override {}
    void RunPlayScript() override { ++playCalls; }
    void LoadAddress(const QString&) override {}
    int playCalls = 0;
};

} // namespace

class KeyboardMainWindowTest : public ::testing::Test {
protected:
    // A window on a run of its own (the run outlives it: runs stay until the test ends).
    std::unique_ptr<CQZGlobalLauncherDlg> makeWindow(int language = LANG_ENGLISH)
    {
        RunOptions options;
        options.installFolder = folder.path();
        options.language = language;
        options.service = ReadDefaultService(folder.path());
        options.stepIntervalMs = 3600 * 1000; // no step of the engine runs
        runs.push_back(std::make_unique<CLauncherRun>(std::move(options)));
        LauncherWindowSetup setup;
        setup.messageBox = [this](QWidget*, int, const QString& text, bool) {
            boxes.append(text);
            return static_cast<int>(MSGBOX_NO);
        };
        setup.optionsDialog = [this](QWidget*) {
            ++optionRuns;
            return false;
        };
        auto window = std::make_unique<CQZGlobalLauncherDlg>(*runs.back(), std::move(setup));
        window->SetPageClient(&page);
        // The page's place in the focus chain: a field the player types into.
        pageField = new QLineEdit(window->PageArea());
        pageField->setAccessibleName(QStringLiteral("page"));
        return window;
    }

    // Shown as after a patch, ready to play with a player logged in.
    void makeReady(CQZGlobalLauncherDlg& window)
    {
        window.SetDisplayMode(DISPLAY_PATCH);
        runs.back()->Manager().SetState(ACT_READY);
        window.SetLoginFlag(1);
        window.SetDisplayMode(DISPLAY_READY);
        showActive(window);
    }

    QTemporaryDir folder;
    std::vector<std::unique_ptr<CLauncherRun>> runs;
    RecordingPage page;
    QLineEdit* pageField = nullptr;
    QStringList boxes;
    int optionRuns = 0;
};

TEST_F(KeyboardMainWindowTest, TabWalksPlayAndTheIconsInThePlayersLanguageAndBackToThePage)
{
    struct Case {
        int language;
        std::vector<QString> names;
    };
    const Case cases[] = {
        {LANG_ENGLISH, {"Play", "Options", "Minimize", "Close"}},
        {LANG_FRENCH, {"Jouer", "Options", "Réduire", "Fermer"}},
        {LANG_GERMAN, {"Spielen", "Optionen", "Minimieren", "Schließen"}},
    };
    for (const Case& c : cases) {
        auto window = makeWindow(c.language);
        makeReady(*window);
        EXPECT_EQ(QApplication::focusWidget(), pageField) << "the player starts in the page";
        std::vector<Named> expected;
        for (const QString& name : c.names)
            expected.push_back({name, kButton});
        expected.push_back({QStringLiteral("page"), QAccessible::EditableText});
        EXPECT_EQ(tabThrough(5), expected) << c.language;
        press(Qt::Key_Backtab);
        EXPECT_EQ(focused(), (Named{c.names.back(), kButton}));
        window->done(0);
    }
}

TEST_F(KeyboardMainWindowTest, EnterAndSpacePressTheFocusedControlAndEscapeStillDoesNothing)
{
    auto window = makeWindow();
    makeReady(*window);
    for (int key : {Qt::Key_Return, Qt::Key_Space}) {
        page.playCalls = 0;
        optionRuns = 0;
        boxes.clear();
        pageField->setFocus();
        press(Qt::Key_Tab); // PLAY
        press(key);
        EXPECT_EQ(page.playCalls, 1) << key;
        press(Qt::Key_Tab); // options
        press(key);
        EXPECT_EQ(optionRuns, 1) << key;
        press(Qt::Key_Tab); // minimise
        press(Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
        press(Qt::Key_Tab); // close: asks, and the answer NO keeps the window
        press(key);
        EXPECT_EQ(boxes, QStringList{"Are you sure you want to close the Vessaria Online launcher?"}) << key;
        EXPECT_TRUE(window->isVisible());
        window->showNormal();
        showActive(*window);
    }
    pageField->setFocus();
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab); // minimise
    ASSERT_EQ(focused(), (Named{"Minimize", kButton}));
    press(Qt::Key_Return);
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMinimized));
}

// While the game is busy with a job that cannot be held PLAY is disabled: Tab passes it by, and screen
// readers read the job's name.
TEST_F(KeyboardMainWindowTest, ADisabledPlayIsSkippedAndNamedByTheJob)
{
    auto window = makeWindow(LANG_FRENCH);
    window->SetDisplayMode(DISPLAY_UNINSTALL);
    showActive(*window);
    auto* play = window->findChild<CGameButton*>(QStringLiteral("1010"));
    EXPECT_EQ(accessibleOf(play), (Named{QString::fromUtf8("Désinstallation"), kButton}));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(play)->state().disabled);
    EXPECT_EQ(tabThrough(2),
              (std::vector<Named>{{"Options", kButton}, {QString::fromUtf8("Réduire"), kButton}}));
    // The labels read as texts: what the progress shows.
    auto* percent = window->findChild<QWidget*>(QStringLiteral("1011"));
    EXPECT_EQ(accessibleOf(percent), (Named{"0%", QAccessible::StaticText}));
    window->done(0);
}

// A download or a patch can be held: the button is PAUSE, reached with Tab like PLAY; Space or Enter holds
// the job and the button becomes RESUME, the status line says so and no remaining time is given; the
// next press lets the job go on. Each in the player's language, the job's own name read after the
// button's.
TEST_F(KeyboardMainWindowTest, PauseAndResumeFollowTheKeysAndTheirNamesTheLook)
{
    struct Case {
        int language;
        int mode;
        int state;
        const char* pause;
        const char* resume;
        const char* job;
        const char* paused;
    };
    const Case cases[] = {
        {LANG_ENGLISH, DISPLAY_DOWNLOAD, ACT_DOWNLOAD, "Pause", "Resume", "Downloading", "Paused"},
        {LANG_FRENCH, DISPLAY_PATCH, ACT_PATCH, "Pause", "Reprendre", "Mise à jour", "En pause"},
        {LANG_GERMAN, DISPLAY_REPAIR, ACT_DOWNLOAD, "Pause", "Fortsetzen", "Dateiprüfung", "Angehalten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        auto window = makeWindow(c.language);
        CLauncherRun& run = *runs.back();
        run.Manager().SetState(c.state);
        window->SetDisplayMode(c.mode);
        JobEvent event;
        event.type = JOB_STARTED;
        event.kind = c.state == ACT_PATCH ? WORK_PATCH : WORK_DOWNLOAD;
        event.total = 100 << 20;
        run.HandleJobEvent(event);
        event.type = JOB_PROGRESS;
        event.done = 10 << 20;
        run.HandleJobEvent(event);
        showActive(*window);
        auto* play = window->findChild<CGameButton*>(QStringLiteral("1010"));
        auto* status = window->findChild<CSkinLabel*>(QStringLiteral("1012"));
        auto* remaining = window->findChild<CSkinLabel*>(QStringLiteral("1014"));
        const QImage pauseLook = play->grab().toImage();
        pageField->setFocus();
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), play);
        EXPECT_EQ(focused(), (Named{QString::fromUtf8(c.pause), kButton}));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(play)->text(QAccessible::Description),
                  QString::fromUtf8(c.job));
        for (int key : {Qt::Key_Space, Qt::Key_Return}) {
            press(key);
            EXPECT_TRUE(run.IsPaused()) << key;
            EXPECT_EQ(focused(), (Named{QString::fromUtf8(c.resume), kButton})) << key;
            EXPECT_NE(play->grab().toImage(), pauseLook) << key;
            EXPECT_TRUE(status->Text().endsWith(QString::fromUtf8(c.paused))) << status->Text().toStdString();
            EXPECT_EQ(remaining->Text(), QStringLiteral("--:--:--"));
            press(key);
            EXPECT_FALSE(run.IsPaused()) << key;
            EXPECT_EQ(focused(), (Named{QString::fromUtf8(c.pause), kButton})) << key;
            EXPECT_FALSE(status->Text().contains(QString::fromUtf8(c.paused)));
        }
        // A pause left when the job ends is let go with it: nothing else is held.
        press(Qt::Key_Space);
        run.Manager().SetState(ACT_READY);
        window->SetDisplayMode(DISPLAY_READY);
        EXPECT_FALSE(run.IsPaused());
        EXPECT_EQ(accessibleOf(play).name, WindowTexts::PlayButtonName(DISPLAY_READY, c.language));
        window->done(0);
    }
}

// The focus mark is drawn at the button's edge, and only while it has the focus.
TEST_F(KeyboardMainWindowTest, TheFocusedControlIsMarkedAtItsEdge)
{
    auto window = makeWindow();
    makeReady(*window);
    for (const char* id : {"1010", "1038", "1060"}) {
        auto* control = window->findChild<QWidget*>(QString::fromLatin1(id));
        const QRect marked = markedArea(*control);
        EXPECT_FALSE(marked.isEmpty()) << id;
        // A ring: it reaches all four sides and leaves the middle as it was.
        EXPECT_LE(marked.left(), 2) << id;
        EXPECT_LE(marked.top(), 2) << id;
        EXPECT_GE(marked.right(), control->width() - 3) << id;
        EXPECT_GE(marked.bottom(), control->height() - 3) << id;
        const QImage with = control->grab().toImage();
        control->clearFocus();
        const QImage without = control->grab().toImage();
        const QPoint middle = control->rect().center();
        EXPECT_EQ(with.pixel(middle), without.pixel(middle)) << id;
    }
    window->done(0);
}

TEST(KeyboardMessageBox, TabReachesTheAnswersAndCloseAndEnterOrSpaceAnswers)
{
    struct Case {
        int language;
        int kind;
        std::vector<QString> names; // in Tab order
        int presses;                // the answer's place in the Tab order, from 1
        int key;
        int answer;
    };
    const Case cases[] = {
        {LANG_ENGLISH, MSGBOX_ASK, {"Yes", "No", "Close"}, 1, Qt::Key_Return, MSGBOX_YES},
        {LANG_ENGLISH, MSGBOX_ASK, {"Yes", "No", "Close"}, 2, Qt::Key_Enter, MSGBOX_NO},
        {LANG_FRENCH, MSGBOX_ASK, {"Oui", "Non", "Fermer"}, 3, Qt::Key_Space, MSGBOX_NO},
        {LANG_GERMAN,
         MSGBOX_ASK,
         {"Ja", "Nein", QString::fromUtf8("Schließen")},
         1,
         Qt::Key_Space,
         MSGBOX_YES},
        {LANG_GERMAN, MSGBOX_INFO, {"OK", QString::fromUtf8("Schließen")}, 1, Qt::Key_Return, MSGBOX_YES},
        {LANG_ENGLISH, MSGBOX_INFO, {"OK", "Close"}, 2, Qt::Key_Return, MSGBOX_YES},
    };
    for (const Case& c : cases) {
        CQZMessageBox box;
        box.SetLanguage(c.language);
        box.SetKind(c.kind);
        box.SetText(QStringLiteral("Are you sure?\nReally?"));
        showActive(box);
        EXPECT_EQ(accessibleOf(&box).name, "Vessaria Online Launcher");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Description),
                  "Are you sure? Really?");
        // Nothing is pressed by keys before the player tabs to a button.
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space})
            press(key);
        ASSERT_TRUE(box.isVisible()) << c.language << " kind " << c.kind;
        std::vector<Named> expected;
        for (const QString& name : c.names)
            expected.push_back({name, kButton});
        const size_t n = expected.size();
        expected.push_back(expected.front()); // round again
        EXPECT_EQ(tabThrough(static_cast<int>(n + 1)), expected) << c.language << " kind " << c.kind;
        for (int i = 1; i < c.presses; ++i) // from the first button to the one that answers
            press(Qt::Key_Tab);
        press(Qt::Key_Escape);
        ASSERT_TRUE(box.isVisible());
        press(c.key);
        EXPECT_FALSE(box.isVisible()) << c.language << " kind " << c.kind;
        EXPECT_EQ(box.Answer(), c.answer) << c.language << " kind " << c.kind;
    }
}

namespace {

class OneCardDisplay : public platform::IDisplaySystem {
public:
    QStringList adapterDescriptions() override { return {"Example Card"}; }
    std::vector<platform::DisplayMode> adapterModes(int) override
    {
        return {{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}};
    }
    std::vector<platform::DisplayMode> primaryDisplayModes() override { return {}; }
};

} // namespace

TEST(KeyboardOptionsDialog, TabWalksTheFieldsByTheirLabelsThenTheButtonsAndEnterUsesThem)
{
    struct Case {
        int language;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {LANG_ENGLISH,
         {"Resolution", "Display Mode", "Graphic Quality", "Texture Quality", "Graphic Card",
          "Choose Language", "Choose Region", "Download Limit", "Proxy", "Save", "Cancel", "Close"}},
        {LANG_GERMAN,
         {"Auflösung", "Darstellungsmodus", "Grafikqualität", "Texturenqualität", "Grafikkarte",
          "Wähle Sprache", "Wähle Region", "Download-Limit", "Proxy", "Speichern", "Abbrechen", "Schließen"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        OneCardDisplay display;
        CPlayerLanguage language(c.language);
        CGameOptionDlg dialog(display, folder.filePath("Vessaria/GameOption.txt"), folder.path(), language);
        dialog.Prepare();
        showActive(dialog);
        std::vector<Named> expected;
        for (size_t i = 0; i < c.names.size(); ++i)
            expected.push_back({QString::fromUtf8(c.names[i]), i < 7   ? QAccessible::ComboBox
                                                               : i < 9 ? QAccessible::EditableText
                                                                       : kButton});
        std::vector<Named> seen{focused()}; // the first field has the focus from the start
        for (const Named& named : tabThrough(static_cast<int>(c.names.size())))
            seen.push_back(named);
        expected.push_back(expected.front());
        EXPECT_EQ(seen, expected) << c.language;

        // Enter opens the focused field's list; a choice there is the field's value.
        ASSERT_EQ(QApplication::focusWidget(), dialog.Combo(OPTION_RESOLUTION));
        QComboBox* resolution = dialog.Combo(OPTION_RESOLUTION);
        const int before = resolution->currentIndex();
        press(Qt::Key_Return);
        ASSERT_TRUE(resolution->view()->isVisible());
        QTest::keyClick(resolution->view(), Qt::Key_Up);
        QTest::keyClick(resolution->view(), Qt::Key_Return);
        EXPECT_FALSE(resolution->view()->isVisible());
        EXPECT_EQ(resolution->currentIndex(), before - 1);
        EXPECT_TRUE(dialog.isVisible()) << "Enter in a field does not end the dialog";
        dialog.done(0);
    }
}

TEST(KeyboardOptionsDialog, EnterOnSaveSavesAndOnCancelOrCloseLeavesWithoutSaving)
{
    struct Case {
        int tabsFromFirstField;
        int saved;
        int result;
    };
    for (const Case& c :
         {Case{9, 1, QDialog::Accepted}, Case{10, 0, QDialog::Rejected}, Case{11, 0, QDialog::Rejected}}) {
        QTemporaryDir folder;
        OneCardDisplay display;
        CPlayerLanguage language;
        CGameOptionDlg dialog(display, folder.filePath("Vessaria/GameOption.txt"), folder.path(), language);
        dialog.Prepare();
        showActive(dialog);
        for (int i = 0; i < c.tabsFromFirstField; ++i)
            press(Qt::Key_Tab);
        press(Qt::Key_Escape);
        ASSERT_TRUE(dialog.isVisible());
        press(Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible()) << c.tabsFromFirstField;
        EXPECT_EQ(dialog.Saved(), c.saved) << c.tabsFromFirstField;
        EXPECT_EQ(dialog.result(), c.result) << c.tabsFromFirstField;
        EXPECT_EQ(QFile::exists(folder.filePath("Vessaria/GameOption.txt")), c.saved == 1);
    }
}

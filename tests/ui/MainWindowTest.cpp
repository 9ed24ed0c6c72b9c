// The main window on a test double of the engine: job events are handed to it as the worker would,
// with a clock the test moves, message boxes answered by a script and a page client that records.

#include "RecordingItem.h"
#include "TestLog.h"
#include "launcher/action/ActionManager.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/ui/PageClient.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Binary units: kGiB / 2 is 536870912 bytes, which the window shows as "512.00MB", so its MB is
// 1024 * 1024 bytes.
constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint64_t kGiB = 1024ull * kMiB;
// Given to every run made by makeWindow; the page events the tests expect end with it, after "="
// or "_".
const QString kSessionId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// Stands in for the page and forwards nothing: each log call is kept as "name=value", each address
// loaded is kept in order, and play-script runs are counted.
class RecordingPage : public IPageClient {
public:
    void RunLauncherLog(const QString& name, const QString& value) override
    {
        // Joined with "=", so a start event reads e.g. "launcherstart_download=" followed by
        // kSessionId.
        events.append(name + "=" + value);
    }
    void RunPlayScript() override { ++playCalls; }
    void LoadAddress(const QString& address) override { loaded.append(address); }
    QStringList events;
    QStringList loaded;
    int playCalls = 0;
};

// One message box the window asked for, in the order asked; the scripted answer it got is not kept
// here.
struct Box {
    int kind;
    QString text;
};

// State shared by the lambdas handed to each run and window: tick is the run's clock, boxes and
// answers script the message boxes, and languageAfterOptions scripts the options dialog.
class MainWindowTest : public ::testing::Test {
protected:
    // A window on a run of its own (the run outlives it: runs stay until the test ends); adjust changes the
    // run's options.
    std::unique_ptr<CQZGlobalLauncherDlg> makeWindow(const QString& startAddress = QString(),
                                                     const std::function<void(RunOptions&)>& adjust = {})
    {
        RunOptions options;
        options.installFolder = folder.path();
        options.sessionId = kSessionId;
        options.service = ReadDefaultService(folder.path());
        // The clock reads tick when asked, so time moves only when a test adds to tick; two events
        // sent without that see no time pass between them.
        options.clock = [this] { return tick; };
        // An hour between steps keeps the run's own timer from firing during a test.
        options.stepIntervalMs = 3600 * 1000; // the test drives the steps itself
        // The time check is on for every run, so TimeCheckStopped has something to report in the
        // close tests.
        options.timeCheck = true;
        // Applied last, so it can override any option set above, e.g. the language or startedAt.
        if (adjust)
            adjust(options);
        // The run is stored before the window is built on it; run() then names this newest run, so
        // helpers called after a second makeWindow act on the second run.
        runs.push_back(std::make_unique<CLauncherRun>(std::move(options)));
        LauncherWindowSetup setup;
        setup.startAddress = startAddress;
        // Each box is recorded, then answered from the front of answers; once answers is empty
        // every box gets MSGBOX_NO, so an unscripted close question keeps the window open.
        setup.messageBox = [this](QWidget*, int kind, const QString& text, bool) {
            boxes.push_back({kind, text});
            if (answers.empty())
                return static_cast<int>(MSGBOX_NO);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        // As the options dialog does: the player's choice goes to the run's language.
        setup.optionsDialog = [this, &language = runs.back()->Language()](QWidget*) {
            // Zero stands for a cancelled dialog: the language is left as it was and false is
            // returned. Any other value is set on the run and true is returned, which the language
            // test needs for the page to reload.
            if (languageAfterOptions != 0)
                language.Set(languageAfterOptions);
            return languageAfterOptions != 0;
        };
        auto window = std::make_unique<CQZGlobalLauncherDlg>(*runs.back(), std::move(setup));
        // All windows in a test share one page, so tests that loop over cases clear page.events
        // first.
        window->SetPageClient(&page);
        return window;
    }
    CLauncherRun& run() { return *runs.back(); }
    QString label(CQZGlobalLauncherDlg& window, int id)
    {
        // The window's parts are found by object name, the decimal id. A missing part, or one that
        // is not a CSkinLabel, gives a text naming the id, so a failing check shows which id it
        // was instead of crashing.
        auto* skinLabel = dynamic_cast<CSkinLabel*>(window.findChild<QWidget*>(QString::number(id)));
        return skinLabel != nullptr ? skinLabel->Text() : QStringLiteral("<no label %1>").arg(id);
    }
    int barPosition(CQZGlobalLauncherDlg& window)
    {
        auto* bar = dynamic_cast<CSkinProgress*>(window.findChild<QWidget*>(QStringLiteral("progressBar")));
        // -1 when the bar is missing, a value no percent can have.
        return bar != nullptr ? bar->GetPos() : -1;
    }
    CGameButton* play(CQZGlobalLauncherDlg& window)
    {
        // May be null; callers dereference it at once.
        return dynamic_cast<CGameButton*>(window.findChild<QWidget*>(QStringLiteral("1010")));
    }

    // Runs the window modally, does the steps inside the run, and gives the run's result.
    int runModal(CQZGlobalLauncherDlg& window, const std::function<void()>& steps)
    {
        // Queued with a zero delay, so the steps run only once exec below has started the modal
        // loop, after Start.
        QTimer::singleShot(0, &window, steps);
        // A run the steps do not end is ended here, so that a failing test does not hang.
        QTimer::singleShot(5000, &window, [&window] { window.done(-1); });
        // Start comes before exec and acts on the newest run.
        run().Start();
        return window.exec();
    }
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // The centre in widget coordinates; mapToGlobal gives the same point on the screen for the
        // events.
        const QPointF centre = QRectF(widget->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // Sent directly and handled before sendEvent returns, so a click works whether or not the
        // window is shown or active.
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
    void key(QWidget* widget, int keyCode)
    {
        // Only a key press is sent, no release, and it is handled before sendEvent returns.
        QKeyEvent press(QEvent::KeyPress, keyCode, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    }
    static JobEvent event(JobEventType type, int kind, uint64_t done = 0, uint64_t total = 0,
                          int pageEvent = PAGE_EVENT_NONE)
    {
        JobEvent e;
        e.type = type;
        e.kind = kind;
        e.done = done;
        e.total = total;
        // networkBytes follows done, so a speed the window shows comes from the done values the
        // test sends.
        e.networkBytes = done;
        e.pageEvent = pageEvent;
        return e;
    }
    // An event of the job, as the worker hands it to the run.
    void send(JobEventType type, int kind, uint64_t done = 0, uint64_t total = 0,
              int pageEvent = PAGE_EVENT_NONE)
    {
        // Handed over on the test thread through HandleJobEvent; only
        // WorkerWaitsWhileTheErrorBoxIsUp goes through SendJobEvent from another thread.
        run().HandleJobEvent(event(type, kind, done, total, pageEvent));
    }

    // A fresh, empty install folder for each test; tests write version.dat, launcher.config or
    // DefaultService.ini into it before making a window.
    QTemporaryDir folder;
    RecordingPage page;
    // Moved forward only by the tests, in milliseconds.
    uint64_t tick = 100000;
    std::vector<std::unique_ptr<CLauncherRun>> runs;
    std::vector<Box> boxes;
    std::deque<int> answers;
    int languageAfterOptions = 0;
};

// The start's steps keep a cadence counted from the program's start, one interval apart: a run that begins
// after their time has passed (the program's own start-up took that long) takes them at once, up to the
// step that shows the window and hands over the job, instead of waiting an interval after each.
TEST_F(MainWindowTest, StartStepsAreDueFromTheProgramsStart)
{
    // The folder holds a version.dat before the run starts; the test then expects the run to reach
    // ACT_PATCH and make the patch job.
    QFile installed(folder.filePath("version.dat"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write("3\n");
    installed.close();
    int loads = 0;
    // Atomic because the job item is given its address, while the watch reads it on the GUI
    // thread.
    std::atomic<int> jobs{0};
    auto window = makeWindow(QString(), [&](RunOptions& options) {
        // The steps are an hour apart; the program started two hours and a minute ago.
        options.startedAt = std::chrono::steady_clock::now() - std::chrono::minutes(121);
        // Counted, so the test can check that the data is asked for once.
        options.requiredData = [&loads] {
            ++loads;
            return std::optional<RequiredData>(RequiredData());
        };
        options.jobs.patch = [&jobs](CWorkProgress* progress, const RequiredData&) -> CWorkImp* {
            return new RecordingItem(progress, &jobs);
        };
    });
    QTimer watch;
    const int result = runModal(*window, [&] {
        // Polls every 10 ms and ends the run with 1 once the window is visible and one job exists.
        // Otherwise the five-second guard ends it with -1: each step is an hour, and the start was
        // 121 minutes ago, so without catching up the first step would still be most of an hour
        // away.
        QObject::connect(&watch, &QTimer::timeout, window.get(), [&] {
            if (window->isVisible() && jobs == 1)
                window->done(1);
        });
        watch.start(10);
    });
    EXPECT_EQ(result, 1) << "the window and the job waited for a step interval";
    EXPECT_EQ(run().Manager().State(), ACT_PATCH);
    EXPECT_EQ(loads, 1);
}

TEST_F(MainWindowTest, DownloadProgressAsShown)
{
    struct Case {
        uint64_t total;
        uint64_t done;
        const char* sizes;
        const char* percent;
    };
    // kGiB is 1024 MB and still shown in MB; one byte more switches to GB with two decimals. Done
    // above the total shows the real sizes but caps the percent at 100.
    const Case cases[] = {
        {kGiB, kGiB / 2, "512.00MB / 1024.00MB (", "50%"},
        {kGiB + 1, kGiB + 1, "1.00GB / 1.00GB (", "100%"},
        {100 * kMiB, 150 * kMiB, "150.00MB / 100.00MB (", "100%"}, // done above the total
    };
    for (const Case& c : cases) {
        auto window = makeWindow();
        send(JOB_STARTED, WORK_DOWNLOAD, 0, c.total);
        // Before any progress the status shows zeros in its own format.
        EXPECT_EQ(label(*window, 1012), "0 MB / 0 MB (0 KB/sec)");
        // Just over a second, so the status gets a speed and ends with its bracket.
        tick += 1001;
        send(JOB_PROGRESS, WORK_DOWNLOAD, c.done, c.total);
        EXPECT_TRUE(label(*window, 1012).startsWith(c.sizes)) << label(*window, 1012).toStdString();
        EXPECT_EQ(label(*window, 1011), c.percent) << c.total;
        // The bar's position is the percent's number: "50%" gives 50.
        EXPECT_EQ(barPosition(*window), QString(c.percent).chopped(1).toInt()) << c.total;
    }
}

TEST_F(MainWindowTest, PercentFollowsEveryEventWhileSpeedChangesAtMostOncePerSecond)
{
    auto window = makeWindow();
    send(JOB_STARTED, WORK_DOWNLOAD, 0, 100 * kMiB);
    struct Step {
        uint64_t afterMs;
        uint64_t doneMiB;
        const char* percent; // what the window shows after the event
        const char* status;
    };
    // Traced: at 999 ms there is no speed yet; at 1000 ms, 20 MiB in one second gives 20.00MB / s;
    // at 1999 ms less than a second has passed since the last update, so the speed stays; at 2000
    // ms it is (40 - 20) MiB over one second, again 20.
    const Step steps[] = {{999, 10, "10%", "10.00MB / 100.00MB"},
                          {1, 20, "20%", "20.00MB / 100.00MB (20.00MB / s)"},
                          {999, 30, "30%", "30.00MB / 100.00MB (20.00MB / s)"},
                          {1, 40, "40%", "40.00MB / 100.00MB (20.00MB / s)"}};
    for (const Step& step : steps) {
        tick += step.afterMs;
        send(JOB_PROGRESS, WORK_DOWNLOAD, step.doneMiB * kMiB, 100 * kMiB);
        EXPECT_EQ(label(*window, 1011), step.percent) << step.doneMiB;
        EXPECT_EQ(barPosition(*window), QString(step.percent).chopped(1).toInt()) << step.doneMiB;
        EXPECT_EQ(label(*window, 1012), step.status) << step.doneMiB;
    }
}

TEST_F(MainWindowTest, RemainingTimeDropsWholeDaysAndTheEndShowsAHundredPercent)
{
    auto window = makeWindow();
    // 93900 s, 26 hours and 5 minutes. Total is 93,901,000 bytes, so after 1000 bytes at 1000 B/s,
    // 93,900,000 bytes are left: 93900 s. The day is dropped, giving 02:05:00, and 1000 bytes is
    // under 1%, so the percent reads "0%".
    const uint64_t remainingSeconds = 26 * 3600 + 5 * 60;
    const uint64_t total = 1000 + remainingSeconds * 1000;
    send(JOB_STARTED, WORK_PATCH, 0, total);
    tick += 1000;
    send(JOB_PROGRESS, WORK_PATCH, 1000, total); // 1000 bytes a second
    EXPECT_EQ(label(*window, 1014), "02:05:00");
    EXPECT_EQ(label(*window, 1011), "0%");
    // Finishing sets the percent to 100, the time left to zero, the bar to 100 and the state to
    // ready.
    send(JOB_FINISHED, WORK_PATCH, total, total);
    EXPECT_EQ(label(*window, 1011), "100%");
    EXPECT_EQ(label(*window, 1014), "00:00:00");
    EXPECT_EQ(barPosition(*window), 100);
    EXPECT_EQ(run().Manager().State(), ACT_READY);
}

TEST_F(MainWindowTest, StartEventOncePerRunAndOnlyForKnownValues)
{
    struct Case {
        int kind;
        int pageEvent;
        const char* expected; // empty: no event
    };
    const Case cases[] = {
        {WORK_DOWNLOAD, PAGE_EVENT_FRESH_DOWNLOAD, "launcherstart_download"},
        {WORK_DOWNLOAD, PAGE_EVENT_CONTINUED_DOWNLOAD, "launcherstart_inheritdownload"},
        {WORK_DOWNLOAD, 4, ""},
        {WORK_PATCH, PAGE_EVENT_INSTALLED, "launcherstart_installed"},
        {WORK_PATCH, 4, ""},
    };
    for (const Case& c : cases) {
        page.events.clear();
        auto window = makeWindow();
        send(JOB_STARTED, c.kind, 0, 100);
        // Three progress events, each more than a second after the last, all carrying the page
        // event, yet at most one start event is expected.
        for (int i = 0; i < 3; ++i) {
            tick += 1001;
            send(JOB_PROGRESS, c.kind, 10 * (i + 1), 100, c.pageEvent);
        }
        const QStringList expected = c.expected[0] == 0
                                         ? QStringList()
                                         : QStringList{QString::fromLatin1(c.expected) + "=" + kSessionId};
        EXPECT_EQ(page.events, expected) << c.kind << " " << c.pageEvent;
    }
}

TEST_F(MainWindowTest, JobErrorWithAOneCharacterDetailShowsTheCodesOwnText)
{
    auto window = makeWindow();
    // A one-character detail is not put into the text: the box shows the code's own text with its
    // %s as it stands, and the page gets "error_403=", that text, "_" and the session id.
    JobEvent failed = event(JOB_FAILED, WORK_DOWNLOAD);
    failed.errorCode = 403;
    failed.errorDetail = Message::Verbatim(QStringLiteral("x"));
    run().HandleJobEvent(failed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MSGBOX_INFO);
    EXPECT_EQ(boxes[0].text, "An error occurred while downloading file. (filename : %s)");
    ASSERT_EQ(page.events.size(), 1);
    EXPECT_EQ(page.events[0],
              "error_403=An error occurred while downloading file. (filename : %s)_" + kSessionId);
}

// The engine hands the window an error's code and detail; the window shows them, and the page hears them, in
// the language the player chose.
TEST_F(MainWindowTest, JobErrorIsShownInThePlayersLanguage)
{
    struct Case {
        int language;
        const char* shown;
    };
    const Case cases[] = {
        {LANG_ENGLISH, "An error occurred while downloading the file. (filename : 2.JRP)\nIf the problem"},
        {LANG_FRENCH,
         "Une erreur s'est produite lors du téléchargement du fichier. (nom du fichier : 2.JRP)\nSi"},
        {LANG_GERMAN, "Beim Herunterladen der Datei ist ein Fehler aufgetreten. (filename : 2.JRP)\nSollte"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        page.events.clear();
        auto window = makeWindow();
        // The player chose it after the window was made: the box and the report follow the run's language.
        run().Language().Set(c.language);
        JobEvent failed = event(JOB_FAILED, WORK_PATCH);
        failed.errorCode = 605;
        failed.errorDetail = Message::Verbatim(QStringLiteral("2.JRP"));
        run().HandleJobEvent(failed);
        const QString shown = QString::fromUtf8(c.shown);
        ASSERT_EQ(boxes.size(), 1u) << c.language;
        EXPECT_TRUE(boxes[0].text.startsWith(shown)) << boxes[0].text.toStdString();
        ASSERT_EQ(page.events.size(), 1) << c.language;
        // The page's report is the shown text without its line breaks, after "error_605=".
        EXPECT_TRUE(page.events[0].startsWith("error_605=" + QString(shown).remove('\n')))
            << page.events[0].toStdString();
    }
}

TEST_F(MainWindowTest, WorkerWaitsWhileTheErrorBoxIsUp)
{
    std::atomic<bool> workerReturned{false};
    bool workerWaitedForTheBox = false;
    // A run of the test's own, with default options, kept outside runs.
    CLauncherRun run(RunOptions{});
    LauncherWindowSetup setup;
    // Pumps events for 100 ms, as a real box would, then notes whether the worker is still inside
    // SendJobEvent.
    setup.messageBox = [&](QWidget*, int, const QString&, bool) {
        // A box takes its time; the worker must still be inside its hand-over.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        workerWaitedForTheBox = !workerReturned;
        return static_cast<int>(MSGBOX_YES);
    };
    CQZGlobalLauncherDlg blocking(run, std::move(setup));
    JobEvent failed = event(JOB_FAILED, WORK_PATCH);
    failed.errorCode = 900;
    // SendJobEvent is called from a thread other than the window's; the test passes only if it
    // does not return before the box is answered.
    std::thread worker([&] {
        run.SendJobEvent(failed);
        workerReturned = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The GUI thread pumps events for up to five seconds so the handed-over event reaches the
    // window and its box runs here.
    while (!workerReturned && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(workerReturned);
    EXPECT_TRUE(workerWaitedForTheBox);
}

TEST_F(MainWindowTest, CloseIconAsksUnlessUninstallingWhileTheSystemCloseAlwaysAsks)
{
    struct Case {
        bool uninstalling;
        bool systemClose;
        int answer;
        int boxesExpected;
        int result; // -1: still running when the test ended it
    };
    // Traced: the close icon asks unless uninstalling and its YES accepts; the system close asks
    // even while uninstalling and its YES rejects; a NO, or no question, leaves the window for the
    // 50 ms timer to end with -1.
    const Case cases[] = {
        {false, false, MSGBOX_YES, 1, QDialog::Accepted},
        {false, false, MSGBOX_NO, 1, -1},
        {true, false, MSGBOX_YES, 0, -1},
        {true, true, MSGBOX_YES, 1, QDialog::Rejected},
        {false, true, MSGBOX_NO, 1, -1},
    };
    for (const Case& c : cases) {
        boxes.clear();
        answers = {c.answer};
        auto window = makeWindow();
        if (c.uninstalling) {
            send(JOB_STARTED, WORK_UNINSTALL);
        }
        window->SetDisplayMode(c.uninstalling ? DISPLAY_UNINSTALL : DISPLAY_PATCH);
        const int result = runModal(*window, [&] {
            if (c.systemClose)
                window->close();
            else
                click(window->findChild<QWidget*>("1060"));
            // Ends a window that stayed open with -1 after 50 ms, well before the five-second
            // guard.
            QTimer::singleShot(50, window.get(), [&] { window->done(-1); });
        });
        EXPECT_EQ(static_cast<int>(boxes.size()), c.boxesExpected) << c.uninstalling << c.systemClose;
        if (c.boxesExpected == 1) {
            EXPECT_EQ(boxes[0].text, "Are you sure you want to close the Vessaria Online launcher?");
        }
        EXPECT_EQ(result, c.result) << c.uninstalling << c.systemClose << c.answer;
        // The time check is stopped only when the question was asked and answered YES.
        EXPECT_EQ(run().TimeCheckStopped(), c.answer == MSGBOX_YES && c.boxesExpected == 1);
    }
}

TEST_F(MainWindowTest, EscapeIsSwallowedAndEnterEndsWithoutTheQuestion)
{
    for (const bool onPlayButton : {false, true}) {
        boxes.clear();
        auto window = makeWindow();
        // Shown as ready first, then switched to an uninstall, whose PLAY is disabled.
        window->SetDisplayMode(DISPLAY_READY);
        // A job that cannot be paused: its button is disabled, and Enter reaches the window.
        window->SetDisplayMode(DISPLAY_UNINSTALL);
        QWidget* target = onPlayButton ? static_cast<QWidget*>(play(*window)) : window.get();
        bool stillRunningAfterEscape = false;
        const int result = runModal(*window, [&] {
            key(target, Qt::Key_Escape);
            // Lets anything Escape queued run before the flag is set, so a close it caused would
            // end the run first.
            QCoreApplication::processEvents();
            stillRunningAfterEscape = true;
            // Return ends the run as accepted, with no question asked and the time check left
            // running.
            key(target, Qt::Key_Return);
        });
        EXPECT_TRUE(stillRunningAfterEscape);
        EXPECT_EQ(result, QDialog::Accepted) << onPlayButton;
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(run().TimeCheckStopped());
    }
}

TEST_F(MainWindowTest, WindowStaysHiddenUntilABusyModeShowsIt)
{
    struct Case {
        std::vector<int> modes;
        bool shown;
    };
    // Only DISPLAY_DOWNLOAD, DISPLAY_PATCH, DISPLAY_REPAIR and DISPLAY_UNINSTALL show the window;
    // a shown mode later in the list still shows it, as in {4, DISPLAY_PATCH}.
    const Case cases[] = {
        {{DISPLAY_READY}, false},    {{4}, false},
        {{4, DISPLAY_READY}, false}, {{1, 2}, false},
        {{DISPLAY_DOWNLOAD}, true},  {{DISPLAY_PATCH}, true},
        {{DISPLAY_REPAIR}, true},    {{DISPLAY_UNINSTALL}, true},
        {{4, DISPLAY_PATCH}, true},
    };
    for (const Case& c : cases) {
        auto window = makeWindow();
        bool visibleInRun = true;
        runModal(*window, [&] {
            for (const int mode : c.modes)
                window->SetDisplayMode(mode);
            // Lets a pending show take effect before visibility is read.
            QCoreApplication::processEvents();
            visibleInRun = window->isVisible();
            window->done(0);
        });
        EXPECT_EQ(visibleInRun, c.shown) << c.modes.front();
    }
}

TEST_F(MainWindowTest, ReadyModeWaitsForTheLogin)
{
    auto window = makeWindow();
    run().Manager().SetState(ACT_READY);
    window->SetDisplayMode(DISPLAY_READY);
    EXPECT_EQ(label(*window, 1012), "Click 'PLAY' button to launch the game.");
    EXPECT_FALSE(play(*window)->isEnabled());
    EXPECT_TRUE(play(*window)->DisabledLook());
    window->SetLoginFlag(1);
    // The test refreshes the button itself after setting the flag.
    window->RefreshPlayButton();
    EXPECT_TRUE(play(*window)->isEnabled());
    EXPECT_FALSE(play(*window)->DisabledLook());
}

TEST_F(MainWindowTest, PlayWaitsForALoginReportThatArrivesThroughTheEventLoop)
{
    auto window = makeWindow();
    run().Manager().SetState(ACT_READY);
    // The flag arrives only through the event loop, 100 ms later; PLAY runs once with no box only
    // if OnPlayClicked keeps events flowing until then.
    QTimer::singleShot(100, window.get(), [&] { window->SetLoginFlag(1); });
    window->OnPlayClicked();
    EXPECT_EQ(page.playCalls, 1);
    EXPECT_TRUE(boxes.empty());
}

// The page's play token starts the game only while PLAY is enabled: during a client download or a patch
// the game's files are half written, and without a login nobody could press PLAY.
TEST_F(MainWindowTest, APlayTokenStartsTheGameOnlyWhilePlayIsEnabled)
{
    // Opened so that TestLogText holds what the launcher logs.
    OpenTestLog();
    auto window = makeWindow();
    QStringList tokens;
    run().Manager().SetPlayFlow([&tokens](const QString& token) { tokens << token; });
    const struct {
        int state;
        int loggedIn;
        bool starts;
    } cases[] = {
        {ACT_WAIT, 1, false},      {ACT_DOWNLOAD, 1, false}, {ACT_PATCH, 1, false},
        {ACT_UNINSTALL, 1, false}, {ACT_READY, 0, false},    {ACT_READY, 1, true},
    };
    // Counted before the loop, so earlier lines in the log do not count.
    const qsizetype ignoredBefore = TestLogText().count(QStringLiteral("The page's play token is ignored"));
    for (const auto& c : cases) {
        tokens.clear();
        run().Manager().SetState(c.state);
        window->SetLoginFlag(c.loggedIn);
        // A token per case, "T-" and the state, so a token passed on for the wrong case would
        // show.
        window->OnPlayToken(QStringLiteral("T-%1").arg(c.state));
        // The flow is given the page's token itself.
        EXPECT_EQ(tokens, c.starts ? QStringList{QStringLiteral("T-%1").arg(c.state)} : QStringList())
            << c.state << " " << c.loggedIn;
    }
    // Five of the six cases ignore the token, each logging the line once.
    EXPECT_EQ(TestLogText().count(QStringLiteral("The page's play token is ignored")) - ignoredBefore, 5);
}

// The region box names the region the game will be started for, Europe on a first run (no
// launcher.config), in the middle of its plaque.
TEST_F(MainWindowTest, TheRegionBoxNamesTheRegionInUseInTheMiddleOfItsPlaque)
{
    const struct {
        int language;
        const char* region;
    } cases[] = {{LANG_ENGLISH, "EUROPE"}, {LANG_FRENCH, "EUROPE"}, {LANG_GERMAN, "EUROPA"}};
    for (const auto& c : cases) {
        // No launcher.config in the folder, so the run uses its default region; only the language
        // changes per case.
        auto window = makeWindow(QString(), [&](RunOptions& options) { options.language = c.language; });
        auto* region = dynamic_cast<CSkinLabel*>(window->findChild<QWidget*>(QStringLiteral("1045")));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->Text(), QString::fromUtf8(c.region));
        EXPECT_FALSE(region->isHidden());
        // Where the text draws: what differs from the same label without it.
        const QImage withText = region->grab().toImage();
        const QString text = region->Text();
        region->SetText(QString());
        const QImage without = region->grab().toImage();
        region->SetText(text);
        QRect ink;
        for (int y = 0; y < withText.height(); ++y) {
            for (int x = 0; x < withText.width(); ++x) {
                if (withText.pixel(x, y) != without.pixel(x, y))
                    ink |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(ink.isEmpty());
        // The ink's centre must lie within one pixel of the label's centre on both axes.
        const QPointF off = QRectF(ink).center() - QRectF(region->rect()).center();
        EXPECT_LE(std::abs(off.x()), 1.0) << c.region << " left " << ink.left() << " right " << ink.right();
        EXPECT_LE(std::abs(off.y()), 1.0) << c.region << " top " << ink.top() << " bottom " << ink.bottom();
    }
}

TEST_F(MainWindowTest, LanguageChangeReloadsThePageAndRelabelsInTheNewLanguage)
{
    QFile config(folder.filePath("launcher.config"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // A German config with a region of North America, while the start address asks for FR: the
    // label shows the config's region.
    config.write("[LAUNCHER.CONFIG]\nLanguage=Deutsch\nRegion=North America\n");
    config.close();
    auto window = makeWindow(QStringLiteral("http://launcher.test/launcher/?lang=FR"));
    EXPECT_EQ(label(*window, 1045), "NORTH AMERICA");
    run().Manager().SetState(ACT_READY);
    window->SetDisplayMode(DISPLAY_READY);
    languageAfterOptions = LANG_GERMAN;
    click(window->findChild<QWidget*>("1038"));
    // The page is reloaded at the start address with its lang value replaced by the new language.
    EXPECT_EQ(page.loaded, QStringList{"http://launcher.test/launcher/?lang=DE"});
    EXPECT_EQ(label(*window, 1015), "Verbleibende Zeit : ");
    EXPECT_EQ(label(*window, 1045), "NORDAMERIKA");
    EXPECT_EQ(label(*window, 1012), "Klicke 'SPIELEN' um das Spiel zu starten.");
    // Not logged in: the button is enabled but keeps its grey look; a click explains after the wait.
    EXPECT_TRUE(play(*window)->isEnabled());
    EXPECT_TRUE(play(*window)->DisabledLook());
    // A click on the grey button gives a German box explaining the missing login, and the game is
    // not started.
    click(play(*window));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Du bist nicht im Launcher angemeldet.\nBitte melde dich an, bevor du das Spiel startest.");
    EXPECT_EQ(page.playCalls, 0);
}

TEST_F(MainWindowTest, OptionsIconDoesNothingDuringAnUninstall)
{
    auto window = makeWindow(QStringLiteral("http://launcher.test/launcher/"));
    send(JOB_STARTED, WORK_UNINSTALL);
    languageAfterOptions = LANG_FRENCH;
    click(window->findChild<QWidget*>("1038"));
    // Still English: the options dialog, which would set French, was not run.
    EXPECT_EQ(run().Language().Index(), LANG_ENGLISH);
    EXPECT_TRUE(page.loaded.isEmpty());
}

// A time-check server that takes connections and probes but never answers them.
class SilentTimeCheckServer {
public:
    SilentTimeCheckServer()
    {
        // Port 0 lets the system choose a free port; a failed listen leaves port() at 0, which the
        // test checks.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Sockets are kept but never read, so each probe stays in the buffer for FirstProbes
            // to peek.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_connections.append(socket);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // The first probe of every connection that has sent one whole.
    std::vector<timecheck::Probe> FirstProbes() const
    {
        std::vector<timecheck::Probe> probes;
        for (QTcpSocket* socket : m_connections) {
            if (socket->bytesAvailable() >= static_cast<qint64>(timecheck::kProbeSize)) {
                // peek leaves the bytes in place, so every call sees the same first probe.
                const QByteArray bytes = socket->peek(timecheck::kProbeSize);
                probes.push_back(timecheck::DecodeProbe(reinterpret_cast<const std::uint8_t*>(bytes.data())));
            }
        }
        return probes;
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_connections; // owned by the server
};

// The launcher's time-check threads alive in this process, found by their names.
int TimeCheckThreadsAlive()
{
    // Counts this process's threads through Linux's /proc/self/task; each comm file holds a
    // thread's name followed by a line break, so the name is matched as a prefix.
    int alive = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(CTimeCheck::kThreadName))
            ++alive;
    }
    return alive;
}

// The modal run starts both time-check threads on the servers of DefaultService.ini. However the run
// ends, the threads are woken and joined at once, even while they wait for a server that does not answer
// (its 5 s and 3 s socket time-outs would otherwise hold the close or outlive the window).
TEST_F(MainWindowTest, RunStartsTheTimeCheckAndEveryCloseJoinsItsThreadsAtOnce)
{
    OpenTestLog();
    struct Case {
        const char* name;
        std::function<void(CQZGlobalLauncherDlg&)> close;
    };
    // Three ways to end the run; the third calls CloseLauncher from another thread and waits for
    // it.
    const Case cases[] = {
        {"close icon", [this](CQZGlobalLauncherDlg& w) { click(w.findChild<QWidget*>("1060")); }},
        {"system close", [](CQZGlobalLauncherDlg& w) { w.close(); }},
        {"the worker closes the launcher",
         [this](CQZGlobalLauncherDlg&) { std::thread([this] { run().Manager().CloseLauncher(); }).join(); }},
    };
    for (const Case& c : cases) {
        SilentTimeCheckServer server;
        ASSERT_NE(server.port(), 0);
        QFile ini(folder.filePath(QStringLiteral("DefaultService.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Points both time-check servers at the silent local server.
        ini.write(QStringLiteral("[TIMECHECK]\nHOST_LIVE=localhost\nIP_LIVE=127.0.0.1\nPORT=%1\n")
                      .arg(server.port())
                      .toUtf8());
        ini.close();
        // YES to the close icon's question; the other two closes ask no question in this test.
        answers = {MSGBOX_YES};
        // The log's size before this case, so the key is looked for only in what this case logs.
        const qsizetype logBefore = TestLogText().size();

        auto window = makeWindow();
        window->SetDisplayMode(DISPLAY_PATCH);
        std::vector<timecheck::Probe> probes;
        int aliveWhileRunning = 0;
        QElapsedTimer closing;
        const int result = runModal(*window, [&] {
            QElapsedTimer waiting;
            waiting.start();
            // Waits up to three seconds for a whole first probe on two connections, one per
            // thread.
            while (server.FirstProbes().size() < 2 && waiting.elapsed() < 3000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            probes = server.FirstProbes();
            aliveWhileRunning = TimeCheckThreadsAlive();
            closing.start();
            c.close(*window);
        });
        // Measured after exec returns, from just before the close, so it covers the joining of the
        // threads.
        const qint64 closeMs = closing.elapsed();

        EXPECT_NE(result, -1) << c.name << ": the run did not end";
        EXPECT_EQ(aliveWhileRunning, 2) << c.name;
        EXPECT_EQ(TimeCheckThreadsAlive(), 0) << c.name;
        EXPECT_LT(closeMs, 1000) << c.name;
        EXPECT_TRUE(run().TimeCheckStopped()) << c.name;
        // The session key the run logs must be the one both probes carry.
        const QRegularExpressionMatch key =
            QRegularExpression(QStringLiteral("s key : (\\d+)")).match(TestLogText().mid(logBefore));
        ASSERT_TRUE(key.hasMatch()) << c.name;
        ASSERT_EQ(probes.size(), 2u) << c.name;
        for (const timecheck::Probe& probe : probes) {
            EXPECT_EQ(probe.sessionKey, key.captured(1).toUInt()) << c.name;
            // The first probe of a connection reports no earlier round trip.
            EXPECT_EQ(probe.previousRoundTrip, 0u) << c.name;
            EXPECT_TRUE(timecheck::IsLauncherProbe(probe)) << c.name;
        }
    }
}

} // namespace

// The browser on a real engine page: the "app" object, the launcher's scripts and the handler's rules.

#include "browser/BrowserHost.h"
#include "browser/ClientApp.h"
#include "browser/ClientHandler.h"
#include "browser/ClientPage.h"
#include "browser/ClientView.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/HttpClient.h"
#include "tests/support/EventWaits.h"
#include "tests/support/HttpsSite.h"
#include "tests/support/LocalServers.h"
#include "tests/support/RecordingPageWindow.h"
#include "tests/support/TestLog.h"
#include "tests/support/TreeHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

using browser::ClientHandler;
using browser::ClientPage;
using browser::ClientView;
using browser::PageList;
using browser::PageValue;

namespace {

QUrl FixturePage(const char* name)
{
    return QUrl::fromLocalFile(QStringLiteral(VS_TEST_PAGES "/") + QLatin1String(name));
}

// One page message as messageReceived delivers it: the name the page passed, plus its arguments
// after conversion to PageValues.
struct Message {
    QString name;
    PageList arguments;
};

// A main browser on a fixture page, with every page message and focus report recorded.
class BrowserFixture : public ::testing::Test {
protected:
    // The order matters. The profile and options must exist before the handler, and the handler
    // creates the main view. The opener records each URL the handler hands over and reports
    // success. askSavePath records each proposed path and answers with saveAnswer, which a test
    // sets before it starts a download. Only the main view is recorded, so messages from pop-ups
    // never reach the messages vector.
    void SetUp() override
    {
        profile = new QWebEngineProfile(); // off the record: nothing of one test stays for the next
        ClientHandler::Options options;
        options.opener = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        options.downloadFolder = downloads.path();
        options.askSavePath = [this](const QString& proposed) {
            proposedSavePaths << proposed;
            return saveAnswer;
        };
        // window is a member, declared before handler, so it exists for the handler's whole life.
        // The handler is deleted in TearDown, before any member is destroyed.
        handler = new ClientHandler(profile, &window, options);
        view = handler->CreateMainView(nullptr);
        view->resize(900, 428);
        view->show();
        record(view);
    }

    // Pop-ups go first, then the main view, then the handler, and the profile last. This way no
    // view outlives the profile its pages were made from.
    void TearDown() override
    {
        for (ClientView* popup : handler->Popups())
            delete popup;
        delete view;
        delete handler;
        delete profile;
    }

    // Connects the view's app object to the two recording vectors. The app object itself is the
    // context of each connection, so the lambdas stop running once that object is destroyed.
    void record(ClientView* v)
    {
        // The static_cast relies on each view the handler makes carrying a ClientPage.
        auto* page = static_cast<ClientPage*>(v->page());
        QObject::connect(page->app(), &browser::ClientAppExtensionHandler::messageReceived, page->app(),
                         [this](const QString& name, const PageList& arguments) {
                             messages.push_back({name, arguments});
                         });
        QObject::connect(page->app(), &browser::ClientAppExtensionHandler::focusedNodeChanged, page->app(),
                         [this](bool editable) { focusReports.push_back(editable); });
    }

    // Loads the page and waits until its channel carried the first messages.
    void Load(const char* name = "app.html")
    {
        // Clearing first means the three messages counted below come from this load, not from the
        // page that was there before it.
        messages.clear();
        handler->LoadAddress(FixturePage(name).toString());
        // A failed ASSERT here returns only from Load. The calling test goes on, and its own
        // checks then fail on missing messages.
        ASSERT_TRUE(WaitUntil([this] { return messages.size() >= 3; })) << "the page's early messages";
    }

    // Runs the script in the main view's page and hands back the value of its last expression.
    QVariant Script(const QString& script) { return RunScript(view->page(), script); }

    // Runs script in the page, then waits for the message it sends (and for "sync", sent right after).
    std::vector<Message> SendAndCollect(const QString& script)
    {
        // "sync" is a marker. The channel keeps order, so once it arrives, every message the
        // script sent before it has arrived too.
        messages.clear();
        Script(script + QStringLiteral(";app.sendMessage('sync');"));
        WaitUntil([this] { return !messages.empty() && messages.back().name == QLatin1String("sync"); });
        std::vector<Message> sent(messages.begin(), messages.end());
        // Drops the marker, so the result holds only what the script itself sent. An empty script
        // therefore yields an empty vector, which tests use as a barrier.
        if (!sent.empty())
            sent.pop_back();
        return sent;
    }

    // Temporary folder given to the handler as its download folder. Save paths are proposed inside
    // it.
    QTemporaryDir downloads;
    QStringList proposedSavePaths;
    QString saveAnswer; // where the player saves a download; empty: cancelled
    QWebEngineProfile* profile = nullptr;
    RecordingPageWindow window;
    ClientHandler* handler = nullptr;
    ClientView* view = nullptr;
    // URLs the handler passed to the opener, in the order it passed them.
    QList<QUrl> opened;
    // Every message from the main view's page since the last clear, in order of arrival.
    std::vector<Message> messages;
    // Every editable flag of focusedNodeChanged. It is never cleared within a test, so checks
    // compare the whole history.
    std::vector<bool> focusReports;
};

// The fixture page sends "early" three times before its channel is ready. They must come out
// queued, numbered 1, 2 and 3 in that order, each with one int argument.
TEST_F(BrowserFixture, MessagesSentBeforeTheChannelIsReadyArriveInOrder)
{
    Load();
    ASSERT_GE(messages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].name, QStringLiteral("early"));
        EXPECT_EQ(messages[i].arguments, PageList{PageValue(i + 1)});
    }
}

// Rules fixed by the table: a second argument that is not a real array gives an empty list.
// Undefined, null, plain objects, functions, dates and wrapper objects become null values. Whole
// numbers in the 32-bit signed range become ints, while those beyond it, -0 and Infinity stay
// doubles. Text passes through unchanged, surrogate pairs and line separators included. Arguments
// after the array are dropped.
TEST_F(BrowserFixture, SendMessageConvertsArgumentsByType)
{
    Load();
    // Five default-constructed values, one for each value in the row that cannot be converted.
    const PageList nulls(5);
    const struct {
        const char* call;
        PageList arguments;
    } cases[] = {
        {"app.sendMessage('playToken', ['abc'])", {PageValue("abc")}},
        {"app.sendMessage('n')", {}},
        {"app.sendMessage('n', [])", {}},
        {"app.sendMessage('n', 'not an array')", {}},
        {"app.sendMessage('n', {0: 1, length: 1})", {}},
        {"app.sendMessage('n', [1, 2.5, true, 'x', [3]])",
         {PageValue(1), PageValue(2.5), PageValue(true), PageValue("x"), PageValue(PageList{PageValue(3)})}},
        {"app.sendMessage('n', [undefined, null, {}, function() {}, new Date()])", nulls},
        {"app.sendMessage('n', [1.0, -0, 2147483647, 2147483648, -2147483648, -2147483649])",
         {PageValue(1), PageValue(-0.0), PageValue(2147483647), PageValue(2147483648.0),
          PageValue(-2147483647 - 1), PageValue(-2147483649.0)}},
        {"app.sendMessage('n', [Infinity, new String('s'), new Boolean(true)])",
         {PageValue(std::numeric_limits<double>::infinity()), PageValue(), PageValue()}},
        {"app.sendMessage('n', ['\\u00e9\\u2028', '\\ud83d\\ude00'])",
         {PageValue(QStringLiteral("\u00e9\u2028")), PageValue(QStringLiteral("\U0001F600"))}},
        {"app.sendMessage('n', [1], 'extra')", {PageValue(1)}},
    };
    for (const auto& c : cases) {
        // SendAndCollect has already removed the marker, so exactly one message must remain for
        // each case.
        const auto sent = SendAndCollect(QString::fromUtf8(c.call));
        ASSERT_EQ(sent.size(), 1u) << c.call;
        EXPECT_EQ(sent[0].arguments, c.arguments) << c.call;
    }
}

TEST_F(BrowserFixture, WrongCallsRaiseTheExceptionAndSendNothing)
{
    Load();
    // Each call has an empty, missing or non-string name, a callback that is missing or not a
    // function, or a name to remove that is missing or not a string.
    const char* calls[] = {
        "app.sendMessage('')",
        "app.sendMessage()",
        "app.sendMessage(1, [1])",
        "app.sendMessage(null)",
        "app.setMessageCallback('name')",
        "app.setMessageCallback(1, function() {})",
        "app.setMessageCallback('name', 'not a function')",
        "app.removeMessageCallback()",
        "app.removeMessageCallback(3)",
    };
    for (const char* call : calls) {
        // The try/catch turns the outcome into one string. "no exception" means nothing was
        // thrown; otherwise the string is whether the thrown value is an Error, a colon, and its
        // message.
        const QString outcome =
            Script(QStringLiteral(
                       "try { %1; 'no exception' } catch (e) { (e instanceof Error) + ':' + e.message }")
                       .arg(QString::fromUtf8(call)))
                .toString();
        EXPECT_EQ(outcome, QStringLiteral("true:Invalid method arguments")) << call;
    }
    // A barrier after all the failed calls: had any of them queued a message, it would show up
    // here.
    EXPECT_TRUE(SendAndCollect(QString()).empty());
}

// A list holding itself, one nested 100000 deep and one 200000 wide are each refused and logged by
// name. A single 10 MiB string (10 * 1024 * 1024 = 10485760 characters) is still delivered whole,
// so the size of one value alone does not trigger a refusal.
TEST_F(BrowserFixture, DeepAndSelfContainingListsAreRefusedWithoutHarm)
{
    Load();
    // The test log is opened before sending, so the "ignored" lines written for the refused
    // messages land in it.
    OpenTestLog();
    EXPECT_TRUE(SendAndCollect(QStringLiteral("var a = []; a.push(a); app.sendMessage('loop', a)")).empty());
    EXPECT_TRUE(SendAndCollect(
                    QStringLiteral(
                        "var d = []; for (var i = 0; i < 100000; ++i) d = [d]; app.sendMessage('deep', d)"))
                    .empty());
    EXPECT_TRUE(SendAndCollect(QStringLiteral("app.sendMessage('wide', new Array(200000).fill(1))")).empty());
    const auto big = SendAndCollect(QStringLiteral("app.sendMessage('big', ['x'.repeat(10 * 1024 * 1024)])"));
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].arguments[0].toString().size(), 10 * 1024 * 1024);
    const QString log = TestLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Page message \"loop\" ignored"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Page message \"deep\" ignored")));
    EXPECT_TRUE(log.contains(QStringLiteral("Page message \"wide\" ignored")));
}

// The second registration for "news" is ignored, so only "first" entries appear. The callback gets
// the name and a real array, which is empty when no arguments were sent. A null PageValue reaches
// the page as JSON null. "other" has no callback, so it adds nothing.
TEST_F(BrowserFixture, CallbacksFirstRegistrationWinsAndRemovalIsOnce)
{
    Load();
    Script(
        QStringLiteral("app.setMessageCallback('news', function(name, args) { received.push(['first', name, "
                       "Array.isArray(args), JSON.stringify(args)]); });"
                       "app.setMessageCallback('news', function() { received.push(['second']); });"));
    handler->SendPageMessage(QStringLiteral("news"), {});
    handler->SendPageMessage(QStringLiteral("news"), {PageValue(1), PageValue(2.5), PageValue("s"),
                                                      PageValue(PageList{PageValue(true)}), PageValue()});
    handler->SendPageMessage(QStringLiteral("other"), {PageValue(1)});
    // The wait stops at two entries. The exact JSON compared next would also expose a third entry
    // from "other".
    ASSERT_TRUE(WaitUntil([&] { return Script(QStringLiteral("received.length")).toInt() >= 2; }));
    EXPECT_EQ(
        Script(QStringLiteral("JSON.stringify(received)")).toString(),
        QStringLiteral(R"([["first","news",true,"[]"],["first","news",true,"[1,2.5,\"s\",[true],null]"]])"));
    // Removing returns false for a name never registered, true once for "news", and false again
    // after that.
    EXPECT_EQ(Script(QStringLiteral("[app.removeMessageCallback('never'), app.removeMessageCallback('news'), "
                                    "app.removeMessageCallback('news')].join()"))
                  .toString(),
              QStringLiteral("false,true,false"));
}

// A second load gives the page a new app object, so the callback set before the reload is gone and
// removing it returns false.
TEST_F(BrowserFixture, ReloadRemovesTheCallbacks)
{
    Load();
    Script(QStringLiteral("app.setMessageCallback('news', function() {})"));
    Load();
    EXPECT_EQ(Script(QStringLiteral("app.removeMessageCallback('news')")).toBool(), false);
}

// The pop-up loads the same fixture page and gets its own app object. SendPageMessage reached only
// the main page's callback: the pop-up's received stays empty even though it registered the same
// name.
TEST_F(BrowserFixture, PopupsAreTrackedAndKeepTheirOwnCallbacks)
{
    Load();
    Script(QStringLiteral("app.setMessageCallback('who', function() { received.push('main'); }); "
                          "window.open('%1', '_blank', 'width=400,height=300')")
               .arg(FixturePage("app.html").toString()));
    ASSERT_TRUE(WaitUntil([&] { return handler->Popups().size() == 1; }));
    ClientView* popup = handler->Popups().front();
    EXPECT_EQ(handler->MainView(), view);
    // The pop-up must both have its app object and be fully loaded before a callback is registered
    // in it.
    ASSERT_TRUE(WaitUntil([&] {
        return RunScript(popup->page(), QStringLiteral("typeof app === 'object' && document.readyState"))
                   .toString() == QLatin1String("complete");
    }));
    RunScript(popup->page(),
              QStringLiteral("app.setMessageCallback('who', function() { received.push('popup'); })"));
    handler->SendPageMessage(QStringLiteral("who"), {});
    ASSERT_TRUE(WaitUntil([&] { return Script(QStringLiteral("received.length")).toInt() == 1; }));
    EXPECT_EQ(Script(QStringLiteral("received.join()")).toString(), QStringLiteral("main"));
    EXPECT_EQ(RunScript(popup->page(), QStringLiteral("received.length")).toInt(), 0);
    // Each browser's registration stands alone: removing it in the pop-up leaves the main page's.
    EXPECT_TRUE(RunScript(popup->page(), QStringLiteral("app.removeMessageCallback('who')")).toBool());
    EXPECT_TRUE(Script(QStringLiteral("app.removeMessageCallback('who')")).toBool());
}

// Each row is a script and the whole focusReports history expected after it. A report comes only
// when editability changes: the button gives none at first, and first, second and notes are all
// editable, so only the move to first adds true. The button then adds false, the element with id
// "editable" adds true, and blur adds false.
TEST_F(BrowserFixture, FocusIsReportedOnlyWhenEditableChanges)
{
    Load();
    const struct {
        const char* script;
        std::vector<bool> reports;
    } steps[] = {
        {"document.getElementById('button').focus()", {}},
        {"document.getElementById('first').focus()", {true}},
        {"document.getElementById('second').focus()", {true}},
        {"document.getElementById('notes').focus()", {true}},
        {"document.getElementById('button').focus()", {true, false}},
        {"document.getElementById('editable').focus()", {true, false, true}},
        {"document.activeElement.blur()", {true, false, true, false}},
    };
    for (const auto& step : steps) {
        Script(QString::fromUtf8(step.script));
        // The report travels with the channel's order: a message sent after it arrives after it.
        SendAndCollect(QString());
        EXPECT_EQ(focusReports, step.reports) << step.script;
    }
}

// Each text goes out through RunLauncherLog and must come back unchanged as a "logged" message,
// after the key. The texts cover quotes, backslashes, line breaks, U+2028/U+2029, non-Latin text
// and an empty string. The script-shaped text would send "injected" if it ran as code, so the
// size-one check shows it travelled as data.
TEST_F(BrowserFixture, LauncherLogReceivesExactlyTheTexts)
{
    Load();
    const QString texts[] = {
        QStringLiteral("launcherstart_installed"),
        QStringLiteral("it's a \"quote\""),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("line\r\nbreaks\n"),
        QStringLiteral("separators\u2028and\u2029"),
        QStringLiteral("'); app.sendMessage('injected'); ('"),
        QStringLiteral("\u00e9\u00e8 \u4e2d\u6587 \U0001F600"),
        QString(),
    };
    for (const QString& value : texts) {
        messages.clear();
        handler->RunLauncherLog(QStringLiteral("error_601"), value);
        ASSERT_TRUE(WaitUntil([this] { return !messages.empty(); })) << value.toStdString();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].name, QStringLiteral("logged"));
        EXPECT_EQ(messages[0].arguments, (PageList{PageValue("error_601"), PageValue(value)}))
            << value.toStdString();
    }
    messages.clear();
    // RunPlayScript makes the page send "played".
    handler->RunPlayScript();
    ASSERT_TRUE(WaitUntil([this] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].name, QStringLiteral("played"));
}

// loginStatus [1] sets the window's flag, playToken and error_msg are recorded, and of the three
// launcher_click addresses only the https one reaches the opener. The wait is on opened, filled by
// the last message, so the earlier ones have been handled by then.
TEST_F(BrowserFixture, PageMessagesReachTheWindowThroughTheBridge)
{
    Load();
    Script(QStringLiteral("app.sendMessage('loginStatus', [1]); app.sendMessage('playToken', ['T-1']);"
                          "app.sendMessage('error_msg', ['Mot de passe erron\\u00e9']);"
                          "app.sendMessage('launcher_click', ['file:///etc/passwd']);"
                          "app.sendMessage('launcher_click', ['javascript:alert(1)']);"
                          "app.sendMessage('launcher_click', ['https://vessaria.example/news']);"));
    ASSERT_TRUE(WaitUntil([this] { return !opened.isEmpty(); }));
    EXPECT_EQ(window.loginFlag.load(), 1);
    EXPECT_EQ(window.tokens, QStringList{QStringLiteral("T-1")});
    EXPECT_EQ(window.errors, QStringList{QStringLiteral("Mot de passe erron\u00e9")});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vessaria.example/news"))});
    // A loginStatus value that is not whole leaves the flag at 0.
    Script(QStringLiteral("app.sendMessage('loginStatus', [1.5])"));
    ASSERT_TRUE(WaitUntil([this] { return window.loginFlag.load() == 0; }));
}

// PageDown must scroll, which shows that keys reach the page and that it can scroll at all. Space
// outside a text field must not scroll, but inside the field it is typed.
TEST_F(BrowserFixture, SpaceBarScrollsNothingOutsideTextFields)
{
    Load();
    // The focus proxy is the child widget that takes the view's key and mouse events, so keys are
    // sent to it.
    QWidget* input = view->focusProxy();
    ASSERT_NE(input, nullptr);
    input->setFocus();
    Script(QStringLiteral("document.body.focus(); window.scrollTo(0, 0)"));
    QTest::keyClick(input, Qt::Key_Space);
    QTest::keyClick(input, Qt::Key_PageDown);
    ASSERT_TRUE(WaitUntil([&] { return Script(QStringLiteral("window.scrollY")).toInt() > 0; }))
        << "the page scrolls with other keys";
    Script(QStringLiteral("window.scrollTo(0, 0)"));
    QTest::keyClick(input, Qt::Key_Space);
    // There is no event for "nothing happened". The fixed wait gives a scroll time to show before
    // the check.
    QTest::qWait(300);
    EXPECT_EQ(Script(QStringLiteral("window.scrollY")).toInt(), 0);

    Script(QStringLiteral("document.getElementById('first').focus()"));
    // The handler must know that focus sits in an editable field before typing; that state is what
    // lets the space bar through.
    ASSERT_TRUE(WaitUntil([this] { return handler->FocusOnEditableField(); }));
    QTest::keyClicks(input, QStringLiteral("a b"));
    ASSERT_TRUE(WaitUntil([&] {
        return Script(QStringLiteral("document.getElementById('first').value")).toString() == "a b";
    }));
}

TEST_F(BrowserFixture, LinkDragsAreRefusedAndTextDragsGoOn)
{
    Load();
    // The event starts out refused, so isAccepted afterwards reflects only the view's decision.
    auto enter = [&](QMimeData* data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                              Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://vessaria.example/"))});
    link.setText(QStringLiteral("https://vessaria.example/"));
    // The drag carries both a URL and text; the URL alone is enough for refusal.
    EXPECT_FALSE(enter(&link));
    QMimeData text;
    text.setText(QStringLiteral("selected words"));
    EXPECT_TRUE(enter(&text));
}

// The right click at (600, 300) lies inside the 900x428 view. The menu is found among visible
// top-level QMenus. It must end with a disabled DevTools entry that comes right after a separator.
TEST_F(BrowserFixture, TheContextMenuOffersDevToolsDisabledAfterASeparator)
{
    Load();
    QWidget* input = view->focusProxy();
    QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(600, 300));
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(widget); m && m->isVisible())
                menu = m;
        }
        return menu != nullptr;
    }));
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions.last()->text(), QStringLiteral("&Show DevTools"));
    EXPECT_FALSE(actions.last()->isEnabled());
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    // Closing the menu keeps it from appearing as a visible menu in a later test.
    menu->close();
}

TEST_F(BrowserFixture, AFailedLoadShowsTheErrorPageWithTextAndCode)
{
    // FreeLoopbackPort gives a port nothing listens on, so the load fails and the handler shows
    // its error page.
    const int port = FreeLoopbackPort();
    handler->LoadAddress(QStringLiteral("http://127.0.0.1:%1/launcher/").arg(port));
    QString text;
    ASSERT_TRUE(WaitUntil([&] {
        text = Script(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
        return text.contains(QLatin1String("Failed to load"));
    })) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("Failed to load the browser.Please restart the launcher. with error")));
    // The error page carries the engine's error number in parentheses.
    EXPECT_TRUE(text.contains(QStringLiteral("(-102)"))) << text.toStdString();
}

// One nginx serving its folder under two origins: 127.0.0.1 (the launcher page's) and localhost.
class TwoOriginSite {
public:
    // folder is declared before nginx, so it is built first and its path exists when the server
    // starts on it.
    TwoOriginSite() : nginx(folder.path()) {}
    bool isRunning() const { return nginx.isRunning(); }
    QString own(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(nginx.port()) + path;
    }
    QString other(const QString& path) const
    {
        return QStringLiteral("http://localhost:%1/").arg(nginx.port()) + path;
    }
    QString otherOrigin() const { return QStringLiteral("http://localhost:%1").arg(nginx.port()); }
    // Writes a page; "{own}" and "{other}" in its text become the two origins' addresses of the folder.
    void write(const QString& name, QString text) const
    {
        // own(QString()) and other(QString()) give each origin with a trailing slash, so
        // "{own}frame.html" becomes a full address on 127.0.0.1.
        text.replace(QLatin1String("{own}"), own(QString()))
            .replace(QLatin1String("{other}"), other(QString()));
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

private:
    QTemporaryDir folder;
    NginxServer nginx;
};

// A frame that signs in, hands over a token named after it, asks for an address and listens for the
// launcher's "news"; it tells its parent page what it had. On its parent's word it opens a pop-up.
constexpr const char* kSigningFrame = R"(<!DOCTYPE html><html><body><input id="field" type="text"><script>
var name = new URLSearchParams(location.search).get('name');
if (typeof app === 'object') {
  app.setMessageCallback('news', function(n, args) { parent.postMessage({report: 'news', frame: name, args: args}, '*'); });
  app.sendMessage('loginStatus', [1]);
  app.sendMessage('playToken', [name]);
  app.sendMessage('launcher_click', ['https://vessaria.example/' + name]);
}
window.addEventListener('message', function(event) {
  if (event.data && event.data.open) window.open(event.data.open);
});
parent.postMessage({report: 'ready', frame: name, app: typeof app}, '*');
</script></body></html>)";

// The parent page collects every report posted to it; ready() counts the "ready" reports. Two
// frames load frame.html, one from each origin, each named through its query string.
constexpr const char* kFramedLauncherPage = R"(<!DOCTYPE html><html><body><script>
var reports = [];
window.addEventListener('message', function(event) { if (event.data && event.data.report) reports.push(event.data); });
function ready() { return reports.filter(function(r) { return r.report === 'ready'; }).length; }
</script>
<iframe id="own" src="{own}frame.html?name=own"></iframe>
<iframe id="other" src="{other}frame.html?name=other"></iframe>
</body></html>)";

class PageTrustFixture : public BrowserFixture {
protected:
    // The base SetUp runs first so the handler and view exist. The log is opened before any load
    // so origin refusals are captured.
    void SetUp() override
    {
        BrowserFixture::SetUp();
        OpenTestLog();
        ASSERT_TRUE(site.isRunning());
        site.write(QStringLiteral("frame.html"), QString::fromUtf8(kSigningFrame));
        site.write(QStringLiteral("launcher.html"), QString::fromUtf8(kFramedLauncherPage));
    }
    // Loads the launcher page and waits until both frames have run.
    void LoadFramedPage()
    {
        // Both frames post "ready" whether or not they got the app object, so waiting for two
        // covers both origins.
        handler->LoadAddress(site.own(QStringLiteral("launcher.html")));
        ASSERT_TRUE(WaitUntil([&] { return Script(QStringLiteral("ready()")).toInt() == 2; }));
        // What the own frame sent went through the main frame before its report: the channel keeps order.
        SendAndCollect(QString());
    }
    // Talks to the launcher's channel the way a page can without the app object: with its own copy of the
    // channel's script. The focus report that follows on the same channel is taken from any page; once it
    // has arrived, so has everything sent before it.
    void SendDirectly(QWebEnginePage* page, bool focusReport)
    {
        // Qt ships the channel's client script as this resource. Running a copy gives a page
        // without the app object direct access to the launcher object.
        QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        ASSERT_TRUE(channelScript.open(QIODevice::ReadOnly));
        RunScript(page, QString::fromUtf8(channelScript.readAll()) +
                            QStringLiteral(
                                "new QWebChannel(qt.webChannelTransport, function(channel) {"
                                "  var launcher = channel.objects.launcher;"
                                "  launcher.sendMessage('loginStatus', [{i: 1}]);"
                                "  launcher.sendMessage('playToken', [{s: 'direct'}]);"
                                "  launcher.sendMessage('launcher_click', [{s: 'https://evil.example/'}]);"
                                "  launcher.focusChanged(%1);"
                                "});")
                                .arg(focusReport ? QStringLiteral("true") : QStringLiteral("false")));
        ASSERT_TRUE(WaitUntil([&] { return handler->FocusOnEditableField() == focusReport; }));
    }

    TwoOriginSite site;
};

// The launcher page of 127.0.0.1 embeds a frame of its own origin and one of another (localhost). Only the
// own frame signs the player in; neither the other frame, nor a pop-up it opens, nor the main frame once a
// link took it to the other origin gets the app object, and what they send to the channel all the same is
// refused. The refusal is logged once for the origin.
TEST_F(PageTrustFixture, OnlyTheLauncherPagesOriginTalksToTheLauncher)
{
    // After the load, the own frame reports an app object and the other frame none. Only the own
    // frame's token, login flag and click reached the window and the opener.
    LoadFramedPage();
    EXPECT_EQ(Script(QStringLiteral(
                         "JSON.stringify(reports.map(function(r) { return r.frame + ':' + r.app; }).sort())"))
                  .toString(),
              QStringLiteral(R"(["other:undefined","own:object"])"));
    EXPECT_EQ(window.tokens, QStringList{QStringLiteral("own")});
    EXPECT_EQ(window.loginFlag.load(), 1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vessaria.example/own"))});
    // Reset to 0, so a later accepted loginStatus from another origin would show as 1.
    window.loginFlag = 0;

    // The other frame is told to open a pop-up on its own origin.
    Script(QStringLiteral("document.getElementById('other').contentWindow.postMessage({open: '%1'}, '*')")
               .arg(site.other(QStringLiteral("frame.html?name=popup"))));
    ASSERT_TRUE(WaitUntil([&] { return handler->Popups().size() == 1; }));
    QWebEnginePage* popup = handler->Popups().front()->page();
    // A pop-up starts on a blank document that is complete at once; the frame's own load comes after it.
    ASSERT_TRUE(WaitUntil([&] {
        return RunScript(popup, QStringLiteral("document.readyState === 'complete' && "
                                               "location.search === '?name=popup'"))
            .toBool();
    }));
    // The pop-up, on the other origin, has no app object.
    EXPECT_EQ(RunScript(popup, QStringLiteral("typeof app")).toString(), QStringLiteral("undefined"));
    // The pop-up's focus report, true, is taken, while its three messages must be refused.
    SendDirectly(popup, true);

    // The spy exists before the navigation starts, so its loadFinished cannot be missed.
    QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
    Script(
        QStringLiteral("location.href = '%1'").arg(site.other(QStringLiteral("frame.html?name=navigated"))));
    ASSERT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(Script(QStringLiteral("typeof app")).toString(), QStringLiteral("undefined"));
    // Sending false turns the handler's focus flag back from the pop-up's true, so the wait inside
    // sees a real change.
    SendDirectly(view->page(), false);

    // Nothing from the pop-up or the navigated main frame reached the window or the opener since
    // the first check.
    EXPECT_EQ(window.tokens, QStringList{QStringLiteral("own")});
    EXPECT_EQ(window.loginFlag.load(), 0);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vessaria.example/own"))});
    const QString log = TestLogText();
    // The frame, the pop-up and the navigated main frame are all of the other origin, yet the
    // refusal is logged once.
    EXPECT_EQ(log.count(QStringLiteral("Pages of %1 get no app object").arg(site.otherOrigin())), 1)
        << log.toStdString();
}

// A frame of the launcher page's origin works as the main frame does: its messages reach the launcher (see
// above), the launcher's reach its callbacks, and a text field in it takes the space bar.
TEST_F(PageTrustFixture, FramesOfTheLauncherPagesOriginWorkLikeItsMainFrame)
{
    // Only the own frame registered a "news" callback, so after the two ready reports exactly one
    // more arrives, carrying [7].
    LoadFramedPage();
    handler->SendPageMessage(QStringLiteral("news"), {PageValue(7)});
    ASSERT_TRUE(WaitUntil([&] { return Script(QStringLiteral("reports.length")).toInt() == 3; }));
    EXPECT_EQ(Script(QStringLiteral("JSON.stringify(reports[2])")).toString(),
              QStringLiteral(R"({"report":"news","frame":"own","args":[7]})"));

    QWidget* input = view->focusProxy();
    input->setFocus();
    // The same origin lets the main page reach into the frame's document and focus its field.
    Script(QStringLiteral("document.getElementById('own').contentDocument.getElementById('field').focus()"));
    ASSERT_TRUE(WaitUntil([this] { return handler->FocusOnEditableField(); }));
    QTest::keyClicks(input, QStringLiteral("a b"));
    ASSERT_TRUE(WaitUntil([&] {
        return Script(QStringLiteral(
                          "document.getElementById('own').contentDocument.getElementById('field').value"))
                   .toString() == QLatin1String("a b");
    }));
    // Blurring the field and then focusing the body must clear the handler's editable flag.
    Script(QStringLiteral("document.getElementById('own').contentDocument.activeElement.blur(); "
                          "document.body.focus()"));
    ASSERT_TRUE(WaitUntil([this] { return !handler->FocusOnEditableField(); }));
}

TEST_F(BrowserFixture, GeolocationIsGrantedOnlyToTheLauncherPagesOwnOrigin)
{
    QTemporaryDir site;
    QFile::copy(FixturePage("geo.html").toLocalFile(), site.filePath("geo.html"));
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    const QString launcherPage = QStringLiteral("http://127.0.0.1:%1/geo.html").arg(nginx.port());
    // The same file under another name of the same machine is another origin.
    const QString otherOrigin = QStringLiteral("http://localhost:%1/geo.html").arg(nginx.port());
    // Each case gives what the handler loads, where the page goes next, and the answer the page
    // must end with. Only a page that stays on the launcher's own origin is granted.
    const struct {
        QString loadedByLauncher;
        QString pageGoesTo; // empty: stays on the launcher's page
        const char* expected;
    } cases[] = {
        {launcherPage, {}, "granted"},
        {launcherPage, otherOrigin, "denied"},
        {otherOrigin, launcherPage, "denied"},
    };
    for (const auto& c : cases) {
        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        handler->LoadAddress(c.loadedByLauncher);
        ASSERT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }));
        if (!c.pageGoesTo.isEmpty()) {
            loaded.clear();
            Script(QStringLiteral("location.href = '%1'").arg(c.pageGoesTo));
            ASSERT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }));
        }
        // The last loadFinished argument is the ok flag, so the page that was checked did load.
        ASSERT_TRUE(loaded.back().front().toBool());
        // The page keeps its answer: a page of another origin cannot send it to the launcher.
        Script(QStringLiteral("askLocation()"));
        QString answer;
        // The second argument raises the wait to 15000 ms for the location answer.
        ASSERT_TRUE(WaitUntil(
            [&] {
                answer = Script(QStringLiteral("locationAnswer")).toString();
                return !answer.isEmpty();
            },
            15000))
            << c.loadedByLauncher.toStdString();
        EXPECT_EQ(answer, QString::fromLatin1(c.expected))
            << c.loadedByLauncher.toStdString() << " -> " << c.pageGoesTo.toStdString();
    }
}

// The proposed path is the download folder plus the page's suggested name. The saved case runs
// first and sets LastDownloadPath to chosen. The cancelled case then checks that cancelling leaves
// it there and writes no file under the proposed name.
TEST_F(BrowserFixture, DownloadsAreProposedInTheDocumentsFolderAndSavedWhereThePlayerChose)
{
    QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
    handler->LoadAddress(FixturePage("geo.html").toString());
    ASSERT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }));
    // The file goes in a subfolder, so a saved file shows it followed the answer rather than the
    // proposal.
    const QString chosen = downloads.filePath("chosen/notes-saved.txt");
    QDir().mkpath(downloads.filePath("chosen"));
    const struct {
        QString answer;
        bool saved;
    } cases[] = {{chosen, true}, {QString(), false}};
    for (const auto& c : cases) {
        proposedSavePaths.clear();
        saveAnswer = c.answer;
        Script(QStringLiteral("download('notes.txt', 'hello from the page')"));
        ASSERT_TRUE(WaitUntil([this] { return !proposedSavePaths.isEmpty(); })) << "no save dialog";
        EXPECT_EQ(proposedSavePaths, QStringList{downloads.filePath("notes.txt")});
        if (c.saved) {
            ASSERT_TRUE(WaitUntil([&] { return handler->LastDownloadPath() == chosen; }));
            QFile file(chosen);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("hello from the page"));
        } else {
            // Cancelling has no event to wait for, so a fixed wait gives any late save time to
            // show.
            QTest::qWait(300);
            EXPECT_EQ(handler->LastDownloadPath(), chosen) << "a cancelled download changed the last path";
            EXPECT_FALSE(QFile::exists(downloads.filePath("notes.txt")));
        }
    }
}

// 20971520 is 20 * 1024 * 1024. The bound is inclusive: one byte more is refused.
TEST(StorageQuota, GrantedUpToExactly20MiB)
{
    EXPECT_TRUE(ClientHandler::QuotaGranted(0));
    EXPECT_TRUE(ClientHandler::QuotaGranted(20971520));
    EXPECT_FALSE(ClientHandler::QuotaGranted(20971521));
}

TEST(BrowserHostStart, WithoutTheEngineTheWindowWorksWithoutAPage)
{
    OpenTestLog();
    // The engine's helper-process variable points at a path that does not exist. The saved value
    // is restored right after the host is built, so only the start inside the constructor sees the
    // bad path.
    const QByteArray saved = qgetenv("QTWEBENGINEPROCESS_PATH");
    qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QZCefBrowser");
    QWidget window;
    RecordingPageWindow pageWindow;
    browser::BrowserHost host(&window, &pageWindow, {QStringLiteral("about:blank"), {}, {}});
    qputenv("QTWEBENGINEPROCESS_PATH", saved);
    // Without the engine, the host reports no start and no client, and it writes the failed-start
    // line to the log.
    EXPECT_FALSE(host.engineStarted());
    EXPECT_EQ(host.client(), nullptr);
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("bReturn is 0")));
}

TEST(BrowserHostStart, TheFallbackStartPageIsFetchedByTheLauncherItself)
{
    OpenTestLog();
    QTemporaryDir site;
    QDir().mkpath(site.path() + QStringLiteral("/fallback"));
    QFile page(site.path() + QStringLiteral("/fallback/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The page sends 1 only when its query has lang=EN. A flag of 1 therefore shows that the page
    // ran with the app object and with the language suffix from WithLanguage(fallback, 1).
    page.write(
        "<html><head><title>Fallback</title></head><body><script>"
        "app.sendMessage('loginStatus', [new URLSearchParams(location.search).get('lang') === 'EN' ? 1 : 0]);"
        "</script></body></html>");
    page.close();
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.isRunning());
    const QString fallback = QStringLiteral("http://%1/fallback/").arg(nginx.hostSetting());

    QTemporaryDir storage;
    QWidget window;
    window.resize(898, 428);
    RecordingPageWindow pageWindow;
    browser::BrowserHost host(&window, &pageWindow,
                              {browser::BrowserHost::WithLanguage(fallback, 1), fallback, storage.path()});
    window.show();
    ASSERT_TRUE(host.engineStarted());
    ASSERT_TRUE(WaitUntil([&] { return pageWindow.loginFlag.load() == 1; })) << "the page and its app object";
    // The main view's address has the launcher's fallback scheme, not http, so the page was served
    // by the launcher rather than loaded by the engine.
    EXPECT_EQ(host.client()->MainView()->url().scheme(),
              QString::fromLatin1(browser::ClientApp::kFallbackScheme));
    EXPECT_TRUE(WaitUntil([&] { return host.windowTitle() == QLatin1String("Fallback"); }));
    // The engine itself never asked the server: the one request is the launcher's HTTP client's.
    const QString log = nginx.accessLog();
    // Exactly one request carries the suffix, and none comes from the engine's user agent.
    EXPECT_EQ(log.count(QStringLiteral("GET /fallback/?lang=EN")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("QtWebEngine"))) << log.toStdString();
    EXPECT_TRUE(TestLogText().contains(QStringLiteral("bReturn is 1")));
}

// A PNG image of the given size; padding adds an ancillary chunk of that many bytes, which decoders skip.
QByteArray PngImage(int width, int height, qsizetype padding = 0)
{
    // The image is filled with one color; only its size matters to the tests that decode it.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 90));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QByteArray png = buffer.data();
    if (padding > 0) {
        // The chunk is its four-letter type followed by padding bytes. A lowercase first letter
        // marks an ancillary chunk in PNG, which decoders may skip.
        QByteArray chunk = QByteArray("vsPD") + QByteArray(padding, '\xff');
        // zlib's crc32 over type and data, starting from 0, is the CRC a PNG chunk ends with.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), static_cast<uInt>(chunk.size()));
        QByteArray framed;
        QDataStream out(&framed, QIODevice::WriteOnly);
        // QDataStream writes big-endian by default, as PNG lengths and CRCs need. For padding 10,
        // the chunk is 4 + 4 + 10 + 4 = 22 bytes.
        out << quint32(padding);
        out.writeRawData(chunk.constData(), static_cast<int>(chunk.size()));
        out << quint32(crc);
        // 25 is the header chunk: a 4-byte length, a 4-byte type, 13 data bytes and a 4-byte CRC.
        png.insert(33, framed); // after the signature (8) and the header chunk (25)
    }
    return png;
}

// Under the fallback start page the launcher answers pages and PNG images itself, byte for byte; the
// browser loads everything else (a style sheet), and what the launcher fails to fetch (an image above the
// size its client takes).
TEST(BrowserHostStart, WhatTheLauncherDoesNotAnswerTheBrowserLoads)
{
    OpenTestLog();
    QTemporaryDir site;
    QDir().mkpath(site.filePath("fallback"));
    WriteBytes(site.filePath("fallback/index.html"),
               "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
               "<img id=\"small\" src=\"small.png\"><img id=\"big\" src=\"big.png\"></body></html>");
    WriteBytes(site.filePath("fallback/style.css"), QByteArray("body { color: rgb(1, 2, 3); }"));
    WriteBytes(site.filePath("fallback/small.png"), PngImage(37, 5));
    // One byte of padding over kFetchTextLimit makes the launcher's fetch of big.png fail, so the
    // browser loads it.
    WriteBytes(site.filePath("fallback/big.png"), PngImage(41, 3, kFetchTextLimit + 1));
    // A style sheet from another origin (the page's is the launcher's scheme) counts only as text/css.
    NginxServer nginx(site.path(), [](int) {
        return QStringLiteral("    types { text/html html; text/css css; image/png png; }\n");
    });
    ASSERT_TRUE(nginx.isRunning());
    const QString fallback = QStringLiteral("http://%1/fallback/").arg(nginx.hostSetting());

    QTemporaryDir storage;
    QWidget window;
    window.resize(898, 428);
    RecordingPageWindow pageWindow;
    // No language suffix here, so the fetched address is the fallback itself.
    browser::BrowserHost host(&window, &pageWindow, {fallback, fallback, storage.path()});
    window.show();
    ASSERT_TRUE(host.engineStarted());
    QString state;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The page has loaded when both images are complete with their natural widths, 37 and
            // 41, and the body has the style sheet's color.
            state =
                RunScript(host.client()->MainView()->page(),
                          QStringLiteral("[small.complete && small.naturalWidth, big.complete && "
                                         "big.naturalWidth, getComputedStyle(document.body).color].join()"))
                    .toString();
            return state == QLatin1String("37,41,rgb(1, 2, 3)");
        },
        30000))
        << state.toStdString();
    EXPECT_EQ(host.client()->MainView()->url().scheme(),
              QString::fromLatin1(browser::ClientApp::kFallbackScheme));
    // Who asked: the launcher's client names itself QZSESSION_<tick>, the browser QtWebEngine.
    const QStringList requests = nginx.accessLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    auto askedBy = [&](const char* file) {
        QStringList who;
        // Each GET line for the file is classified by its user agent. The joined list shows who
        // asked, in order of the log.
        for (const QString& line : requests) {
            if (line.contains(QStringLiteral("GET /fallback/%1 ").arg(QLatin1String(file))))
                who << (line.contains(QLatin1String("QZSESSION_")) ? QStringLiteral("launcher")
                                                                   : QStringLiteral("browser"));
        }
        return who.join(QLatin1Char(','));
    };
    EXPECT_EQ(askedBy("small.png"), QStringLiteral("launcher"));
    EXPECT_EQ(askedBy("style.css"), QStringLiteral("browser"));
    // big.png is asked first by the launcher, whose fetch fails over the size limit, then by the
    // browser.
    EXPECT_EQ(askedBy("big.png"), QStringLiteral("launcher,browser"));
    EXPECT_TRUE(TestLogText().contains(
        QStringLiteral("Fallback start page %1big.png could not be fetched").arg(fallback)));
}

// The launcher closing while the fallback start page is still being fetched: the fetch ends with the
// browser and its thread with it, instead of waiting on the server (and calling back into the browser it
// outlived).
TEST(BrowserHostStart, AFetchOfTheFallbackPageEndsWithTheBrowser)
{
    // The server accepts the connection but never replies, so the fetch stays open until something
    // ends it.
    QTcpServer server; // takes the request and never answers
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString fallback = QStringLiteral("http://127.0.0.1:%1/fallback/").arg(server.serverPort());
    QTemporaryDir storage;
    QWidget window;
    RecordingPageWindow pageWindow;
    auto host = std::make_unique<browser::BrowserHost>(
        &window, &pageWindow, browser::BrowserHostOptions{fallback, fallback, storage.path()});
    window.show();
    QTcpSocket* request = nullptr;
    // The connection is taken once, then the test waits until the request's bytes arrive. This
    // makes the host reset while the fetch is mid-request.
    ASSERT_TRUE(WaitUntil([&] {
        if (request == nullptr && server.hasPendingConnections())
            request = server.nextPendingConnection();
        return request != nullptr && request->bytesAvailable() > 0;
    }));
    EXPECT_TRUE(request->readAll().startsWith("GET /fallback/ HTTP/1.1"));
    // Destroying the host must close the fetch's connection. An unconnected socket on the server
    // side shows that it did.
    host.reset();
    EXPECT_TRUE(WaitUntil([&] { return request->state() == QAbstractSocket::UnconnectedState; }, 15000))
        << "the fetch still waits for the server";
}

// The page goes through the proxy the player's setting names, http or socks5: the site answers under a
// name only the proxy resolves, so a page that bypassed the proxy would not load at all.
TEST(BrowserProxy, ThePageLoadsThroughTheProxyTheSettingNames)
{
    QTemporaryDir folder;
    WriteBytes(folder.filePath("index.html"),
               "<!DOCTYPE html><html><head><title>through</title></head></html>");
    NginxServer site(folder.path());
    ASSERT_TRUE(site.isRunning()) << site.errorText().toStdString();
    ForwardProxy proxy({{"vessaria.test", "127.0.0.1"}});
    ASSERT_TRUE(proxy.isRunning());
    const QString page = QStringLiteral("http://vessaria.test:%1/index.html").arg(site.port());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    struct Case {
        QString setting;
        QString request; // what the proxy logs of the page's request
    };
    const Case cases[] = {
        {"http://" + address, "HTTP GET " + page},
        {"socks5h://" + address, QStringLiteral("SOCKS5 vessaria.test:%1").arg(site.port())},
    };
    // The cases after this one keep the program's own proxy settings.
    const QNetworkProxy applicationProxy = QNetworkProxy::applicationProxy();
    const bool systemProxy = QNetworkProxyFactory::usesSystemConfiguration();
    for (const Case& c : cases) {
        browser::ClientApp::UseProxy(c.setting);
        QWebEngineProfile profile; // off the record, a network context of its own
        QWebEnginePage view(&profile);
        std::optional<bool> loaded;
        QObject::connect(&view, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        // Counts requests already logged, so only this case's requests are searched afterwards.
        const int before = static_cast<int>(proxy.requests().size());
        view.load(QUrl(page));
        EXPECT_TRUE(WaitUntil([&] { return loaded.has_value(); }, 20000)) << c.setting.toStdString();
        EXPECT_TRUE(loaded.value_or(false)) << c.setting.toStdString();
        EXPECT_EQ(view.title(), QStringLiteral("through")) << c.setting.toStdString();
        EXPECT_TRUE(proxy.requests().mid(before).contains(c.request))
            << c.setting.toStdString() << ": " << proxy.requests().join('\n').toStdString();
    }
    QNetworkProxy::setApplicationProxy(applicationProxy);
    QNetworkProxyFactory::setUseSystemConfiguration(systemProxy);
}

// Languages 1, 2 and 3 add the EN, FR and DE suffix; 4 adds none.
TEST(BrowserHostStart, LanguageSuffix)
{
    const struct {
        const char* address;
        int language;
        const char* expected;
    } cases[] = {
        {"http://h/launcher/", 1, "http://h/launcher/?lang=EN"},
        {"http://h/launcher/", 2, "http://h/launcher/?lang=FR"},
        {"http://h/launcher/", 3, "http://h/launcher/?lang=DE"},
        {"http://h/launcher/", 4, "http://h/launcher/"},
        {"http://h/launcher/?a=1", 1, "http://h/launcher/?a=1?lang=EN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::BrowserHost::WithLanguage(c.address, c.language), QString::fromUtf8(c.expected));
}

// The page over https: a certificate of the publisher's own authority (CA_FILE) is taken for the host it
// names, as the launcher's transfers take it; an authority nobody added or another host name keeps the page
// from loading, with the reason in the log.
TEST(BrowserHttps, PageLoadsOnlyFromATrustedSiteOfItsOwnName)
{
    OpenTestLog();
    QTemporaryDir served;
    QFile index(served.filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("<html><head><title>over https</title></head><body>page</body></html>");
    index.close();
    HttpsSite site(served.path());
    ASSERT_TRUE(site.isRunning()) << site.nginx.errorText().toStdString();
    for (const TlsCase& c : kTlsCases) {
        // The publisher's authority is added only in cases that trust it; an empty path removes
        // any extra authority.
        ASSERT_TRUE(SetHttpExtraCaFile(c.trustPublisher ? site.publisher.ca : QString())) << c.name;
        // A profile of its own for each case: the engine remembers a certificate it was told to take.
        QWebEngineProfile profile;
        ClientPage page(
            &profile, [](const QUrl&) { return true; }, nullptr);
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        const QString url = site.hostSetting(c.host) + QStringLiteral("/index.html");
        // The log size before the load lets the check below look only at lines this case wrote.
        const qsizetype logBefore = TestLogText().size();
        page.load(QUrl(url));
        ASSERT_TRUE(finished.wait(60000)) << c.name;
        // A case with no cause must load; a case with a cause must fail and log the
        // secure-connection failure for its address.
        EXPECT_EQ(finished.first().first().toBool(), c.cause == nullptr) << c.name;
        const QString logged = TestLogText().mid(logBefore);
        EXPECT_EQ(logged.contains(QStringLiteral("secure connection to %1 failed: ").arg(url)),
                  c.cause != nullptr)
            << c.name << "\n"
            << logged.toStdString();
        if (!c.cause) {
            EXPECT_EQ(page.title(), QStringLiteral("over https")) << c.name;
        }
    }
    // Removes the extra authority, so later tests run without it.
    SetHttpExtraCaFile(QString());
}

} // namespace

int main(int argc, char** argv)
{
    // Called before QApplication exists, so whatever engine setup it does comes before the
    // application object.
    browser::ClientApp::PrepareEngine({});
    // QApplication removes the Qt options it recognizes from argv, so Google Test parses only what
    // is left.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The demo publisher's launcher page in the launcher's browser, served by nginx with its login service.

#include "LauncherPage.h"
#include "browser/ClientApp.h"
#include "browser/ClientHandler.h"
#include "browser/ClientView.h"
#include "tests/support/EventWaits.h"
#include "tests/support/LocalServers.h"
#include "tests/support/RecordingPageWindow.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own site folder, login service, nginx and browser view. The members are
// declared in the order they must be built, so `site` is destroyed last and its files and socket
// outlive both servers.
class DemoPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // The launcher page is written into the site's `launcher` folder, and nginx later serves
        // it under `/launcher/`. On failure, `error` holds the reason and becomes the assertion
        // message.
        ASSERT_TRUE(WriteLauncherPage(site.path() + QStringLiteral("/launcher"), error))
            << error.toStdString();
        // The socket lives inside the temporary folder, and nginx's login locations forward to
        // this same path.
        const QString socket = site.path() + QStringLiteral("/login.sock");
        login = std::make_unique<DemoLoginService>(socket);
        ASSERT_TRUE(login->isRunning()) << "login service";
        nginx = std::make_unique<NginxServer>(site.path(),
                                              [&](int) { return LauncherPageNginxLocations(socket); });
        ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
        browser::ClientHandler::Options options;
        // No URL handed to the opener is really opened; each one is recorded in `opened`, and
        // returning true reports it as handled.
        options.opener = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        handler = std::make_unique<browser::ClientHandler>(&profile, &window, options);
        view.reset(handler->CreateMainView(nullptr));
        view->resize(898, 428);
        view->show();
    }

    // Releases everything in reverse order of creation: the view made by the handler goes first,
    // then the handler, and the servers only after the browser is gone.
    void TearDown() override
    {
        view.reset();
        handler.reset();
        nginx.reset();
        login.reset();
    }

    // The spy exists before the load starts, so its `loadFinished` cannot be missed. `lang`
    // travels in the query string, so each call reloads the page in the same view.
    void Open(const char* language)
    {
        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        handler->LoadAddress(
            QStringLiteral("http://%1/launcher/?lang=%2").arg(nginx->hostSetting(), QLatin1String(language)));
        ASSERT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }));
        // The first argument of the first `loadFinished` is its ok flag. A failed load stops the
        // test here.
        ASSERT_TRUE(loaded.front().front().toBool());
        // A defined `play` function shows that the page's own script ran, not just that the HTML
        // arrived.
        ASSERT_EQ(Script("typeof play"), QStringLiteral("function"));
    }

    // The script's result comes back as text: booleans read "true" or "false", and numbers read as
    // digits such as "2".
    QString Script(const char* script)
    {
        return RunScript(view->page(), QString::fromUtf8(script)).toString();
    }

    // The name and password go unescaped into single-quoted script strings, so callers pass plain
    // words without quotes or backslashes.
    void SignIn(const char* user, const char* password)
    {
        RunScript(view->page(), QStringLiteral("document.getElementById('user').value = '%1';"
                                               "document.getElementById('password').value = '%2';"
                                               "document.getElementById('signin').click();")
                                    .arg(user, password));
    }

    QTemporaryDir site;
    std::unique_ptr<DemoLoginService> login;
    std::unique_ptr<NginxServer> nginx;
    QWebEngineProfile profile;
    RecordingPageWindow window;
    // Filled only by the opener set up in `SetUp`.
    QList<QUrl> opened;
    std::unique_ptr<browser::ClientHandler> handler;
    std::unique_ptr<browser::ClientView> view;
};

// "XX" is not a known language, so the page falls back to the English button text, ISO date and
// unprefixed news link.
TEST_F(DemoPage, SpeaksThePlayersLanguage)
{
    const struct {
        const char* language;
        const char* signIn;
        const char* firstNewsDate;
        const char* firstNewsLink;
    } cases[] = {
        {"FR", "Se connecter", "10/12/2026", "https://www.vessaria-online.com/fr/news/winter-festival"},
        {"EN", "Sign in", "2026-12-10", "https://www.vessaria-online.com/news/winter-festival"},
        {"DE", "Anmelden", "10.12.2026", "https://www.vessaria-online.com/de/news/winter-festival"},
        {"XX", "Sign in", "2026-12-10", "https://www.vessaria-online.com/news/winter-festival"},
    };
    for (const auto& c : cases) {
        Open(c.language);
        EXPECT_EQ(Script("document.getElementById('signin').textContent"), QString::fromUtf8(c.signIn));
        EXPECT_EQ(Script("document.querySelector('#news .date').textContent"),
                  QString::fromUtf8(c.firstNewsDate));
        EXPECT_EQ(Script("document.querySelector('#news a').href"), QString::fromUtf8(c.firstNewsLink));
    }
}

TEST_F(DemoPage, LoginThenPlayHandsOverAFreshTokenEachTime)
{
    Open("EN");
    // Starting state: no refresh has been recorded and the login form is visible, so nobody is
    // signed in and the login flag is 0.
    ASSERT_TRUE(WaitUntil([&] {
        return window.refreshes == 0 && Script("document.getElementById('login').hidden") == "false";
    }));
    EXPECT_EQ(window.loginFlag.load(), 0);

    // A wrong password gives exactly one error through the window and leaves the flag at 0.
    SignIn("demo", "wrong");
    ASSERT_TRUE(WaitUntil([&] { return !window.errors.isEmpty(); }));
    EXPECT_EQ(window.errors.front(), QStringLiteral("Wrong account name or password."));
    EXPECT_EQ(window.loginFlag.load(), 0);

    SignIn("demo", "vessaria");
    ASSERT_TRUE(WaitUntil([&] { return window.loginFlag.load() == 1; }));
    // Each play run hands over one token. Two runs give two tokens, each 32 upper-case hex digits,
    // and they must differ.
    handler->RunPlayScript();
    ASSERT_TRUE(WaitUntil([&] { return window.tokens.size() == 1; }));
    handler->RunPlayScript();
    ASSERT_TRUE(WaitUntil([&] { return window.tokens.size() == 2; }));
    const QRegularExpression tokenForm(QStringLiteral("^[0-9A-F]{32}$"));
    EXPECT_TRUE(tokenForm.match(window.tokens[0]).hasMatch()) << window.tokens[0].toStdString();
    EXPECT_NE(window.tokens[0], window.tokens[1]);

    // The session outlives a reload (a language change reloads the page); signing out ends it.
    Open("DE");
    // After the German reload the welcome block shows again, so the earlier sign-in still holds.
    ASSERT_TRUE(WaitUntil([&] { return Script("document.getElementById('welcome').hidden") == "false"; }));
    RunScript(view->page(), QStringLiteral("document.getElementById('signout').click()"));
    ASSERT_TRUE(WaitUntil([&] { return window.loginFlag.load() == 0; }));
    // Once signed out, play fails: it adds the second error and no third token.
    handler->RunPlayScript();
    ASSERT_TRUE(WaitUntil([&] { return window.errors.size() == 2; }));
    EXPECT_EQ(window.tokens.size(), 2);
}

TEST_F(DemoPage, LauncherEventsAreListedAndNewsOpenOutside)
{
    Open("EN");
    // The installed event's detail is a bare 32-hex token. The error's detail is the message, an
    // underscore, then the token. The page shows the message after "Error 601:" and never shows
    // the token.
    handler->RunLauncherLog(QStringLiteral("launcherstart_installed"),
                            QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    handler->RunLauncherLog(
        QStringLiteral("error_601"),
        QStringLiteral("The patch could not be applied._0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_TRUE(
        WaitUntil([&] { return Script("document.getElementById('status').children.length") == "2"; }));
    const QString status = Script("document.getElementById('status').innerText");
    EXPECT_TRUE(status.contains(QStringLiteral("The game is installed and up to date")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("Error 601: The patch could not be applied.")))
        << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("0123456789ABCDEF")));

    // A news link goes to the opener rather than navigating, so the page's path stays
    // `/launcher/`.
    RunScript(view->page(), QStringLiteral("document.querySelector('#news a').click()"));
    ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://www.vessaria-online.com/news/winter-festival")));
    EXPECT_TRUE(Script("location.pathname") == QLatin1String("/launcher/")) << "the page stays";
}

} // namespace

#include "browser/PageBridge.h"
#include "browser/PageTrust.h"
#include "browser/PageValue.h"
#include "browser/PageWindow.h"
#include "tests/support/RecordingPageWindow.h"
#include "tests/support/TestLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using browser::PageBridge;
using browser::PageList;
using browser::PageValue;

namespace {

QJsonValue Json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

using RecordingWindow = RecordingPageWindow;

struct BridgeFixture : ::testing::Test {
    RecordingWindow window;
    QList<QUrl> opened;
    PageBridge bridge{&window, [this](const QUrl& url) {
                          opened << url;
                          return true;
                      }};
};

PageList Args(std::initializer_list<PageValue> values)
{
    return PageList(values);
}

} // namespace

TEST(PageValueDecode, TypedValuesKeepTheirTypes)
{
    const auto decoded = browser::DecodePageList(
        Json(R"([{"i":1},{"d":2.5},{"b":true},{"s":"x"},{"l":[{"i":3}]},null,{"d":1},{"l":[]}])"));
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    const PageList expected{
        PageValue(1), PageValue(2.5), PageValue(true),      PageValue("x"), PageValue(PageList{PageValue(3)}),
        PageValue(),  PageValue(1.0), PageValue(PageList{})};
    EXPECT_EQ(decoded.list, expected);
    // The integer 1, the number 1.0 and true stay three different values.
    EXPECT_NE(PageValue(1), PageValue(1.0));
    EXPECT_NE(PageValue(1), PageValue(true));
}

TEST(PageValueDecode, NonFiniteNumbersAndRoundTrip)
{
    const PageList list{PageValue(std::nan("")), PageValue(-INFINITY), PageValue(-2147483647 - 1),
                        PageValue(QStringLiteral("\u00e9\u2028")),
                        PageValue(PageList{PageValue(), PageValue(PageList{PageValue(false)})})};
    const auto decoded = browser::DecodePageList(browser::EncodePageList(list));
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    ASSERT_EQ(decoded.list.size(), list.size());
    EXPECT_TRUE(std::isnan(decoded.list[0].toDouble()));
    EXPECT_EQ(decoded.list[0].type(), PageValue::Type::Double);
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(decoded.list[i], list[i]) << i;
}

TEST(PageValueDecode, RefusesWhatThePageSideNeverSends)
{
    const struct {
        const char* wire;
        const char* why;
    } cases[] = {
        {R"({"i":1})", "not a list"},
        {R"("text")", "not a list"},
        {R"([1])", "untagged number"},
        {R"(["s"])", "untagged string"},
        {R"([{"i":1.5}])", "integer with a fraction"},
        {R"([{"i":2147483648}])", "integer beyond 32 bits"},
        {R"([{"d":"1e3"}])", "number as text"},
        {R"([{"b":1}])", "boolean payload of another type"},
        {R"([{"s":1,"i":1}])", "two tags"},
        {R"([{"f":"function"}])", "unknown tag"},
        {R"([{"l":{"i":1}}])", "nested list that is no list"},
    };
    for (const auto& c : cases) {
        const auto decoded = browser::DecodePageList(Json(c.wire));
        EXPECT_FALSE(decoded.ok) << c.why;
        EXPECT_FALSE(decoded.error.isEmpty()) << c.why;
        EXPECT_TRUE(decoded.list.empty()) << c.why;
    }
}

TEST(PageValueDecode, NestingAndSizeLimits)
{
    auto nested = [](int depth) {
        QByteArray wire = "[]";
        for (int i = 1; i < depth; ++i)
            wire = "[{\"l\":" + wire + "}]";
        return Json(wire.constData());
    };
    EXPECT_TRUE(browser::DecodePageList(nested(browser::kMaxPageNesting)).ok);
    EXPECT_FALSE(browser::DecodePageList(nested(browser::kMaxPageNesting + 1)).ok);
    EXPECT_FALSE(browser::DecodePageList(nested(1000)).ok);

    QJsonArray wide;
    for (qsizetype i = 0; i < browser::kMaxPageElements; ++i)
        wide.append(QJsonValue::Null);
    EXPECT_TRUE(browser::DecodePageList(wide).ok);
    wide.append(QJsonValue::Null);
    EXPECT_FALSE(browser::DecodePageList(wide).ok);
}

TEST_F(BridgeFixture, NamesAreFoundByContainmentInTheFixedOrder)
{
    const struct {
        const char* name;
        bool handled;
        int clicks;
        int tokens;
        int errors;
    } cases[] = {
        {"playToken", true, 0, 1, 0},
        {"my.playToken.v2", true, 0, 1, 0},
        {"playToken_launcher_click", true, 1, 0, 0},
        {"error_msg playToken", true, 0, 1, 0},
        {"loginStatus error_msg", true, 0, 0, 1},
        {"playtoken", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"launcher", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RecordingWindow local;
        QList<QUrl> opened;
        PageBridge bridge(&local, [&](const QUrl& url) {
            opened << url;
            return true;
        });
        EXPECT_EQ(bridge.OnPageMessage(c.name, Args({PageValue("https://vessaria.example/news")})), c.handled)
            << c.name;
        EXPECT_EQ(opened.size(), c.clicks) << c.name;
        EXPECT_EQ(local.tokens.size(), c.tokens) << c.name;
        EXPECT_EQ(local.errors.size(), c.errors) << c.name;
    }
}

TEST_F(BridgeFixture, LoginStatusSetsTheFlagOnlyForTheInteger1)
{
    const struct {
        PageList args;
        int flag;
        const char* what;
    } cases[] = {
        {Args({PageValue(1)}), 1, "integer 1"},
        {Args({PageValue(true)}), 0, "true"},
        {Args({PageValue("1")}), 0, "string 1"},
        {Args({PageValue(2)}), 0, "integer 2"},
        {Args({PageValue(1.0)}), 0, "double 1.0"},
        {Args({PageValue()}), 0, "null"},
        {Args({}), 0, "no argument"},
        {Args({PageValue(PageList{PageValue(1)})}), 0, "list holding 1"},
    };
    for (const auto& c : cases) {
        window.loginFlag = 1 - c.flag;
        EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("loginStatus"), c.args));
        EXPECT_EQ(window.loginFlag.load(), c.flag) << c.what;
    }
}

TEST_F(BridgeFixture, LoginStatusRefreshesPlayOnlyOnAChange)
{
    const int sequence[] = {1, 1, 0, 0, 1};
    const int refreshesAfter[] = {1, 1, 2, 2, 3};
    for (size_t i = 0; i < std::size(sequence); ++i) {
        bridge.OnPageMessage(QStringLiteral("loginStatus"), Args({PageValue(sequence[i])}));
        EXPECT_EQ(window.refreshes, refreshesAfter[i]) << "message " << i;
    }
}

TEST_F(BridgeFixture, EveryNonEmptyTokenIsPostedAndTheLastOneWins)
{
    bridge.OnPageMessage(QStringLiteral("playToken"), Args({PageValue("first")}));
    EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("playToken"), Args({PageValue("")})));
    EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("playToken"), Args({PageValue(42)})));
    EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("playToken"), Args({})));
    bridge.OnPageMessage(QStringLiteral("playToken"), Args({PageValue("second"), PageValue("ignored")}));
    EXPECT_EQ(window.tokens, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(BridgeFixture, ErrorTextsArriveWholeUpTo2599BytesAndAreCutAtACharacter)
{
    const QString accented = QStringLiteral("Mot de passe erron\u00e9 \u2014 r\u00e9essayez");
    const QString ascii2598 = QString(2598, QLatin1Char('a'));
    const struct {
        QString text;
        QString shown;
        const char* what;
    } cases[] = {
        {accented, accented, "accents"},
        {QString(2599, QLatin1Char('x')), QString(2599, QLatin1Char('x')), "exactly 2599 bytes"},
        {QString(2600, QLatin1Char('x')), QString(2599, QLatin1Char('x')), "one byte too many"},
        // 2598 + 2 bytes: the two-byte letter would end at byte 2600, so it goes.
        {ascii2598 + QStringLiteral("\u00e9"), ascii2598, "two-byte letter across the limit"},
        // 2597 + 3 bytes: the euro sign straddles the limit.
        {ascii2598.left(2597) + QStringLiteral("\u20ac"), ascii2598.left(2597), "three-byte sign"},
        // 2596 + 4 bytes: a character outside the basic plane (two UTF-16 units) straddles it.
        {ascii2598.left(2596) + QStringLiteral("\U0001F600"), ascii2598.left(2596), "four-byte character"},
        {ascii2598.left(2595) + QStringLiteral("\U0001F600"),
         ascii2598.left(2595) + QStringLiteral("\U0001F600"), "four-byte character that fits"},
        {QString(), QString(), "empty"},
    };
    for (const auto& c : cases) {
        window.errors.clear();
        EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("error_msg"), Args({PageValue(c.text)})));
        ASSERT_EQ(window.errors.size(), 1) << c.what;
        EXPECT_EQ(window.errors.front(), c.shown) << c.what;
        EXPECT_LE(window.errors.front().toUtf8().size(), browser::kMaxPageErrorBytes) << c.what;
    }
    window.errors.clear();
    bridge.OnPageMessage(QStringLiteral("error_msg"), Args({PageValue(7)}));
    EXPECT_EQ(window.errors, QStringList{QString()});
}

TEST_F(BridgeFixture, OnlyWebAddressesAreOpenedOutside)
{
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://vessaria.example/news?id=3", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://vessaria.example/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"spotify:track:1", false},
        {"steam://run/1", false},
        {"/usr/bin/xterm", false},
        {"http:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("launcher_click"), Args({PageValue(c.address)})));
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.address;
    }
    opened.clear();
    bridge.OnPageMessage(QStringLiteral("launcher_click"), Args({PageValue(1)}));
    EXPECT_TRUE(opened.empty());
}

TEST(PageBridgeWithoutWindow, MessagesAreTakenAndChangeNothing)
{
    PageBridge bridge(nullptr, [](const QUrl&) { return true; });
    EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("loginStatus"), Args({PageValue(1)})));
    EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("playToken"), Args({PageValue("t")})));
    EXPECT_TRUE(bridge.OnPageMessage(QStringLiteral("error_msg"), Args({PageValue("e")})));
}

TEST(LauncherLogScript, QuotesEveryCharacterThatWouldEndOrBreakTheString)
{
    const struct {
        QString value;
        QString quoted;
    } cases[] = {
        {QStringLiteral("0123ABCD"), QStringLiteral("0123ABCD")},
        {QStringLiteral("it's"), QStringLiteral("it\\'s")},
        {QStringLiteral("C:\\Games\\"), QStringLiteral("C:\\\\Games\\\\")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
        {QStringLiteral("x\u2028y\u2029z"), QStringLiteral("x\\u2028y\\u2029z")},
        {QStringLiteral("\"double\" \u00e9"), QStringLiteral("\"double\" \u00e9")},
        {QStringLiteral("\\'"), QStringLiteral("\\\\\\'")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::QuoteScriptString(c.value), c.quoted) << c.value.toStdString();
    EXPECT_EQ(browser::LauncherLogScript(QStringLiteral("error_601"), QStringLiteral("it's_ABC")),
              QStringLiteral("launcher_log('error_601', 'it\\'s_ABC');"));
}

namespace {

TEST(PageTrust, OriginsAreComparedAsTheEngineComparesThem)
{
    const struct {
        const char* address;
        const char* origin;
    } cases[] = {
        {"http://Launcher.Example/launcher/?lang=EN#top", "http://launcher.example:80"},
        {"http://launcher.example:80/", "http://launcher.example:80"},
        {"https://launcher.example/", "https://launcher.example:443"},
        {"https://launcher.example:8443/a", "https://launcher.example:8443"},
        {"http://user:secret@launcher.example/", "http://launcher.example:80"},
        {"http://b\u00fccher.example/", "http://xn--bcher-kva.example:80"},
        {"vs-fallback://launcher.example/launcher/test/", "vs-fallback://launcher.example:80"},
        {"file:///opt/game/page.html", "file://"},
        {"about:blank", ""},
        {"data:text/html,<p>", ""},
        {"steam://run/1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser::PageTrust::OriginOf(QUrl(QString::fromUtf8(c.address))),
                  QString::fromUtf8(c.origin))
            << c.address;
    }
}

TEST(PageTrust, OnlyTheLauncherPagesOriginAndWhereItIsServedFromAreTrusted)
{
    OpenTestLog();
    browser::PageTrust trust([](const QUrl& url) {
        QUrl served(url);
        served.setScheme(QStringLiteral("vs-fallback"));
        return served;
    });
    EXPECT_FALSE(trust.Trusts(QUrl(QStringLiteral("http://launcher.example/"))))
        << "nothing is trusted before the launcher loads its page";
    trust.SetLauncherPage(QUrl(QStringLiteral("http://launcher.example/launcher/?lang=EN")));
    for (const char* trusted : {"http://launcher.example/other/page.html", "http://launcher.example:80/x",
                                "vs-fallback://launcher.example/launcher/news.png"}) {
        EXPECT_TRUE(trust.Trusts(QUrl(QString::fromLatin1(trusted)))) << trusted;
    }
    for (const char* refused :
         {"https://launcher.example/", "http://launcher.example:8080/", "http://evil.example/",
          "http://launcher.example.evil.example/", "about:blank", "data:text/html,x", "file:///etc/passwd"}) {
        EXPECT_FALSE(trust.Trusts(QUrl(QString::fromLatin1(refused)))) << refused;
    }
    EXPECT_EQ(trust.TrustedAddresses(),
              (QStringList{"http://launcher.example", "vs-fallback://launcher.example"}));

    const qsizetype logBefore = TestLogText().size();
    trust.NoteRefused(QUrl(QStringLiteral("http://evil.example/a")));
    trust.NoteRefused(QUrl(QStringLiteral("http://evil.example:80/b?c")));
    trust.NoteRefused(QUrl(QStringLiteral("http://other.example/")));
    const QString logged = TestLogText().mid(logBefore);
    EXPECT_EQ(logged.count(QStringLiteral("get no app object")), 2) << logged.toStdString();
    EXPECT_EQ(logged.count(QStringLiteral("Pages of http://evil.example:80 ")), 1) << logged.toStdString();
}

} // namespace

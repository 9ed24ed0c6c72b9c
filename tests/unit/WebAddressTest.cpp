// The addresses the publisher's tool-kit takes on its command line (--url, --mirror, --origin), in the forms
// its outputs are written with.

#include "WebAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(WebAddress, GivesTheFormsTheSettingsAndNginxNeed)
{
    struct Case {
        const char* text;
        bool tls;
        int port;
        const char* authority;
        const char* server;
        const char* path;
    };
    const Case cases[] = {
        {"http://cdn.example.com", false, 80, "cdn.example.com", "cdn.example.com:80", ""},
        {"https://cdn.example.com/", true, 443, "cdn.example.com", "cdn.example.com:443", ""},
        {"HTTP://cdn.example.com:8080/game//", false, 8080, "cdn.example.com:8080", "cdn.example.com:8080",
         "/game"},
        {"https://cdn.example.com/v%20s", true, 443, "cdn.example.com", "cdn.example.com:443", "/v%20s"},
        // An IPv6 host keeps its brackets wherever a port can follow it: without them the launcher's
        // transfers cannot tell the address from the port.
        {"http://[::1]:8080/mirror", false, 8080, "[::1]:8080", "[::1]:8080", "/mirror"},
        {"https://[2001:db8::1]", true, 443, "[2001:db8::1]", "[2001:db8::1]:443", ""},
    };
    for (const Case& c : cases) {
        WebAddress address;
        QString error;
        ASSERT_TRUE(ParseWebAddress(c.text, "--mirror", WebPath::Allowed, address, error)) << c.text;
        EXPECT_EQ(address.tls, c.tls) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
        EXPECT_EQ(address.authority(), c.authority) << c.text;
        EXPECT_EQ(address.server(), c.server) << c.text;
        EXPECT_EQ(address.path, c.path) << c.text;
    }
}

TEST(WebAddress, RefusesWhatNoSettingCanHoldAndNamesTheOption)
{
    struct Case {
        const char* text;
        WebPath path;
    };
    const Case cases[] = {
        {"ftp://cdn.example.com", WebPath::Allowed},
        {"cdn.example.com:8080", WebPath::Allowed},
        {"http://cdn.example.com/?a=1", WebPath::Allowed},
        {"http://cdn.example.com/#top", WebPath::Allowed},
        {"http://player:secret@cdn.example.com", WebPath::Allowed},
        {"http://", WebPath::Allowed},
        {"http://cdn.example.com/game", WebPath::Refused},
    };
    for (const Case& c : cases) {
        WebAddress address;
        QString error;
        EXPECT_FALSE(ParseWebAddress(c.text, "--origin", c.path, address, error)) << c.text;
        EXPECT_TRUE(error.startsWith("--origin takes http://")) << c.text << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString("'%1'").arg(c.text))) << c.text << ": " << error.toStdString();
    }
}

} // namespace

// What a failure report says: the cause's category and the failed host taken from the cause text (which
// never leaves the machine), and the query that carries them.

#include "launcher/action/FailureReport.h"

#include <QUrlQuery>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(FailureReport, CategoryAndHostComeFromTheCauseWithoutItsText)
{
    struct Case {
        int code;
        QString cause;
        QString category;
        QString host;
    };
    // The disk-full text comes from the C library's message for ENOSPC, so the case matches
    // whatever the library prints in the current locale.
    const QString diskFull = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // Codes 604 and 611 with empty causes still get a category, so the code alone can decide it.
    // The host is the URL's host with its port, keeping IPv6 brackets, and is empty when the cause
    // names a local path.
    const Case cases[] = {
        {603, "HTTP 404 from http://cdn.example.com:8080/content/Client/patch/4.JRP", "http-404",
         "cdn.example.com:8080"},
        {605, "https://[2001:db8::1]:8443/content/4.JRP: Couldn't connect to server", "network",
         "[2001:db8::1]:8443"},
        {402, "/home/player/Games/Vessaria/Jrc/JRD00001.JRC: " + diskFull, "disk-full", ""},
        {604, "", "disk-full", ""},
        {615, "data/readme.txt: file differs from the patched version", "damaged-files", ""},
        {611, "", "damaged-files", ""},
        {601, "/home/player/Games/Vessaria/version.dat: Permission denied", "local", ""},
        {900, "", "none", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureCategory(c.code, c.cause), c.category) << c.cause.toStdString();
        EXPECT_EQ(FailedHost(c.cause), c.host) << c.cause.toStdString();
    }
}

TEST(FailureReport, QueryCarriesExactlyTheReportsFieldsEncoded)
{
    FailureReport report;
    report.code = 605;
    report.cause = "http-503";
    report.version = "3";
    report.host = "cdn.example.com:8080";
    // Five GiB is beyond 32 bits, so the query must carry the byte count without truncating it.
    report.bytes = 5368709120ull;
    report.seconds = 42;
    // The '&' must arrive encoded, or it would split the launcher field into two items.
    report.launcherVersion = "1.0.0.7 & more";
    const QString query = FailureReportQuery(report);
    ASSERT_TRUE(query.startsWith('?'));
    const QUrlQuery parsed(query.mid(1));
    QStringList keys;
    for (const auto& [key, value] : parsed.queryItems())
        keys.append(key);
    // Exactly these keys, in this order, with none repeated or added.
    EXPECT_EQ(keys, (QStringList{"code", "cause", "version", "host", "bytes", "seconds", "launcher"}));
    EXPECT_EQ(parsed.queryItemValue("bytes"), "5368709120");
    EXPECT_EQ(parsed.queryItemValue("host"), "cdn.example.com:8080");
    EXPECT_EQ(parsed.queryItemValue("launcher", QUrl::FullyDecoded), "1.0.0.7 & more");
}

} // namespace

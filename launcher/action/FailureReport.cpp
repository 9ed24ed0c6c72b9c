/*
 * Turns a failed job into a short report and sends it. FailureCategory and FailedHost reduce the
 * latest cause text to a category and a host, so the text itself is never sent. DescribeFailure
 * puts these together with the code, the installed version and the launcher's own version.
 * FailureReportQuery encodes the fields, and FailureReportSender sends them on a thread that its
 * destructor joins.
 */
#include "launcher/action/FailureReport.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/net/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <utility>

QString FailureCategory(int code, const QString& cause)
{
    static const QRegularExpression kStatus(QStringLiteral("\\bHTTP ([1-5][0-9][0-9])\\b"));
    if (const QRegularExpressionMatch status = kStatus.match(cause); status.hasMatch())
        return QStringLiteral("http-") + status.captured(1);
    if (cause.contains(QLatin1String("://")))
        return QStringLiteral("network");
    // Checked after the URL rule, so a cause that names a URL is "network" even when it also says
    // the disk is full; code 604 lands here whatever the text.
    if (cause.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) || code == 604)
        return QStringLiteral("disk-full");
    // The patch or the archive check found files that are not what they should be.
    if (code == 611 || code == 615)
        return QStringLiteral("damaged-files");
    return cause.isEmpty() ? QStringLiteral("none") : QStringLiteral("local");
}

QString FailedHost(const QString& cause)
{
    static const QRegularExpression kUrl(QStringLiteral("\\b[a-z]+://([A-Za-z0-9.:\\[\\]-]+)"));
    const QRegularExpressionMatch url = kUrl.match(cause);
    return url.hasMatch() ? url.captured(1) : QString();
}

QString FailureReportQuery(const FailureReport& report)
{
    const std::pair<const char*, QString> fields[] = {
        {"code", QString::number(report.code)},
        {"cause", report.cause},
        {"version", report.version},
        {"host", report.host},
        {"bytes", QString::number(report.bytes)},
        {"seconds", QString::number(report.seconds)},
        {"launcher", report.launcherVersion},
    };
    // Put together piece by piece: an encoded value holds "%" signs that a format would take for its own.
    QString query;
    for (const auto& [key, value] : fields) {
        query += query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        query += QLatin1String(key) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(value, ":[]"));
    }
    return query;
}

namespace {

// The number "version.dat" starts with; empty when there is none.
QString installedVersion(const QString& installFolder)
{
    QFile file(installFolder + QStringLiteral("/version.dat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 64 bytes are read. Leading blanks are skipped, then an optional minus and up
    // to ten digits are taken: " 12abc" gives "12", and a file that starts with text gives an
    // empty version.
    static const QRegularExpression kLeading(QStringLiteral("^\\s*(-?[0-9]{1,10})"));
    const QRegularExpressionMatch number = kLeading.match(QString::fromLatin1(file.read(64)));
    return number.hasMatch() ? number.captured(1) : QString();
}

} // namespace

FailureReport DescribeFailure(const QString& installFolder, int code, uint64_t networkBytes, int64_t seconds)
{
    const QString cause = LastFailureCause();
    FailureReport report;
    report.code = code;
    report.cause = FailureCategory(code, cause);
    report.version = installedVersion(installFolder);
    report.host = FailedHost(cause);
    report.bytes = networkBytes;
    report.seconds = std::max<int64_t>(0, seconds);
    report.launcherVersion = NormalizeVersionText(
        GetFileVersionString(QCoreApplication::applicationFilePath(), QStringLiteral("ProductVersion")));
    return report;
}

FailureReportSender::FailureReportSender(const QString& reportUrl, const FailureReport& report)
{
    // Without an address no thread starts, so the destructor finds nothing to join.
    if (reportUrl.isEmpty())
        return;
    const QString query = FailureReportQuery(report);
    LogWrite(QStringLiteral("failure report: %1").arg(query));
    m_thread = std::thread([reportUrl, query] {
        const long status = SendReport(reportUrl, query, kTimeout);
        // Only statuses 200 to 399 count as taken; anything else is logged once and not retried.
        if (status < 200 || status >= 400)
            LogWrite(QStringLiteral("failure report not taken (HTTP %1).").arg(status));
    });
}

FailureReportSender::~FailureReportSender()
{
    if (m_thread.joinable())
        m_thread.join();
}

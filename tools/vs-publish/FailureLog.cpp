/*
 * Turns a web server's access log into failure-report totals and prints them as a table.
 * ReadFailureReports keeps only GET lines whose query starts with code=, groups them by code,
 * cause, version and host, and averages the reported seconds in each group. FormatFailureTable
 * lays the rows out in fixed-width columns and ends with the report count.
 */
#include "FailureLog.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <map>
#include <tuple>

FailureTable ReadFailureReports(const QByteArray& accessLog)
{
    // The request line of a combined-format log: "GET /path?code=...&... HTTP/1.1".
    static const QRegularExpression kRequest(
        QStringLiteral("\"GET [^\" ?]*\\?(code=[^\" ]*) HTTP/[0-9.]+\""));
    using Key = std::tuple<int, QString, QString, QString>;
    // Keyed by (code, cause, version, host). Each value holds the number of reports and the sum of
    // their seconds.
    std::map<Key, std::pair<int, double>> counts;
    FailureTable table;
    for (const QByteArray& line : accessLog.split('\n')) {
        const QRegularExpressionMatch request = kRequest.match(QString::fromUtf8(line));
        if (!request.hasMatch())
            continue;
        std::map<QString, QString> fields;
        for (const QString& field : request.captured(1).split(QLatin1Char('&'))) {
            const qsizetype eq = field.indexOf(QLatin1Char('='));
            // Fields without '=' or with an empty name are dropped, and a repeated name keeps its
            // last value.
            if (eq > 0)
                fields[field.left(eq)] = QUrl::fromPercentEncoding(field.mid(eq + 1).toLatin1());
        }
        // A missing field reads as an empty string, so reports that lack a cause or a host are
        // grouped together under an empty value.
        const auto value = [&fields](const char* key) { return fields[QLatin1String(key)]; };
        bool number = false;
        const int code = value("code").toInt(&number);
        // A line whose code is not a number is dropped entirely and is not counted in
        // table.reports.
        if (!number)
            continue;
        auto& [count, seconds] = counts[{code, value("cause"), value("version"), value("host")}];
        ++count;
        // A missing or unparsable seconds value adds 0, which lowers that group's average.
        seconds += value("seconds").toDouble();
        ++table.reports;
    }
    for (const auto& [key, tally] : counts) {
        const auto& [code, cause, version, host] = key;
        table.rows.push_back({tally.first, code, cause, version, host, tally.second / tally.first});
    }
    // Rows leave the map ordered by key, and the stable sort keeps that order among groups with
    // equal counts.
    std::stable_sort(table.rows.begin(), table.rows.end(),
                     [](const FailureRow& a, const FailureRow& b) { return a.count > b.count; });
    return table;
}

QString FormatFailureTable(const FailureTable& table)
{
    const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    // Positive widths right-align and negative ones left-align. Example: count 12 fills seven
    // columns as five blanks followed by 12.
    QString text = QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                       .arg(QStringLiteral("count"), 7)
                       .arg(QStringLiteral("error"), 5)
                       .arg(QStringLiteral("cause"), -14)
                       .arg(QStringLiteral("version"), 7)
                       .arg(QStringLiteral("avg s"), 7)
                       .arg(QStringLiteral("host"));
    for (const FailureRow& row : table.rows) {
        // Averages print with one decimal, and an empty cause, version or host prints as '-'.
        text += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                    .arg(row.count, 7)
                    .arg(row.code, 5)
                    .arg(orDash(row.cause), -14)
                    .arg(orDash(row.version), 7)
                    .arg(row.averageSeconds, 7, 'f', 1)
                    .arg(orDash(row.host));
    }
    text += QStringLiteral("%1 failure reports\n").arg(table.reports);
    return text;
}

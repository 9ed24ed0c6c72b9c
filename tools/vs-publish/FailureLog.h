#pragma once
// The launchers' failure reports in a web server's access log ("GET <report address>?code=...&cause=...
// &version=...&host=..."): counted by error, cause, game version and host, most frequent first.

#include <QString>
#include <vector>

struct FailureRow {
    int count = 0;
    int code = 0;
    QString cause;
    QString version;
    QString host;
    double averageSeconds = 0;
};

struct FailureTable {
    std::vector<FailureRow> rows;
    int reports = 0;
};

FailureTable ReadFailureReports(const QByteArray& accessLog);
// A plain text table with a header line and a total.
QString FormatFailureTable(const FailureTable& table);

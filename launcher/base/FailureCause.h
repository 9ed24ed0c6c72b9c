#pragma once
// Why the last thing that failed failed, in words a server operator can act on: what was read, written
// or fetched (a path or a URL) and the system's or the server's answer ("No space left on device",
// "HTTP 404"). The code that meets a failure notes it here and in the log; a front end shows it under
// the error text.

#include <QString>

// Logs "cause: <text>" and keeps the text as the latest cause. Any thread.
void NoteFailureCause(const QString& cause);
// The latest cause; empty when nothing has failed since the last clear.
QString LastFailureCause();
void ClearFailureCause();

// "<path>: <the system's text for errno>".
QString FileFailure(const QString& path, int error);

// What a server file that should be short text holds instead, in words: "empty", "gzip-compressed data",
// "binary data", "an HTML page", or "text" (from its first bytes).
QString DescribeServerText(const QByteArray& firstBytes);

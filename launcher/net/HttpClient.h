#pragma once
// The launcher's blocking HTTP operations. Each call has its own session; nothing survives a call but the
// local file (and, for a download, what it told its observer).

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>

class HostPool;
class TransferObserver;

// A local file that can be neither created nor opened: the work items treat it as an unexpected error.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& path) : std::runtime_error(("cannot open " + path).toStdString()) {}
};

// Downloads host+path into localFile with up to four attempts, spaced by a growing pause (RetryBackoff;
// a cancel requested on the progress record ends the wait). Result: 0 complete; 1 wrong status (the
// file is deleted) or still incomplete after the last attempt; otherwise the transport error code of
// the last failed step. expectedSize 0 asks the server for the size first.
// resume false starts every attempt from byte 0. resume true continues from the bytes already held
// (this call's earlier attempts or an earlier run's), but only when the server confirms with If-Range
// that its file is still the one those bytes came from: a record "<localFile>.resume" beside the file
// keeps the server's ETag or Last-Modified date; without one, or when the file changed, it starts over.
// observer (may be null): told of the bytes held and received, and asked whether to stop.
int DownloadFile(const QString& host, const QString& path, const QString& localFile, bool resume,
                 uint64_t expectedSize, TransferObserver* observer, int bandwidthLimitMiB);
// The same over the hosts of a job (HostPool.h): each attempt goes to the host the pool chooses, a failed
// one (no answer, a broken or stalled transfer, a wrong status) to another host that answers, and the
// download fails only once every host has failed it, the cause then naming each host and its failure.
// The pause between attempts on one host is its back-off.
int DownloadFile(HostPool& hosts, const QString& path, const QString& localFile, bool resume,
                 uint64_t expectedSize, TransferObserver* observer, int bandwidthLimitMiB);
// Deletes a downloaded file and the resume record beside it.
void RemoveDownload(const QString& localFile);

struct FileSizeResult {
    int result = 1;
    uint64_t size = 0;
    long status = 0; // the HTTP status of the answer; 0 when none came
};
// The size of a remote file from a HEAD request's Content-Length. A server that refuses HEAD (or answers
// it without a length) is asked for the first byte instead, whose Content-Range carries the whole size
// (a server that ignores the range answers with the whole file's length, read from the headers alone).
// An error status is a failed query (result 1): the length of an error page is no file's size. 404 and
// 410 to the HEAD are final. abort, when given, is asked while a request runs (at least once a second):
// true ends the query at once, as a failed one (result 1) with no failure cause noted.
FileSizeResult QueryFileSize(const QString& host, const QString& path,
                             const std::function<bool()>& abort = {});
// The same on the hosts of a job, one after another until one knows the size: a host that has no such
// file (404, 410) is no failure of the host, and that answer is the result once every host has given it.
FileSizeResult QueryFileSize(HostPool& hosts, const QString& path, const std::function<bool()>& abort = {});

struct TextResult {
    int result = 1;
    QString text;
};
// A small text resource. Result 2 when HTML is not allowed and the text holds "<html>" (the text is
// returned all the same). Bodies above kFetchTextLimit bytes fail with HTTP_ERROR_BODY_TOO_LARGE.
// observer (may be null): told the body bytes received, once the transfer has ended.
constexpr qsizetype kFetchTextLimit = 16 * 1024 * 1024;
TextResult FetchText(const QString& host, const QString& path, bool htmlAllowed,
                     TransferObserver* observer = nullptr);

struct BytesResult {
    int result = 1;
    long status = 0; // the HTTP status of the answer; 0 when none came
    QByteArray bytes;
};
// A small resource as the server sent it, whatever its status (an error page too). Bodies above
// kFetchTextLimit bytes fail with HTTP_ERROR_BODY_TOO_LARGE. abort, when given, is asked while the transfer
// runs (at least once a second): true ends it, as a failed transfer. observer (may be null): as FetchText's.
BytesResult FetchBytes(const QString& host, const QString& path, std::function<bool()> abort = {},
                       TransferObserver* observer = nullptr);

// One GET that tells the publisher something (host setting + object with its query) and waits at most
// `timeout` for the answer, which is thrown away: no retry, no failure cause noted (the failure the
// player sees stays the one shown), and a user agent of its own that says nothing of the machine. The
// HTTP status; 0 when none came.
long SendReport(const QString& host, const QString& object, std::chrono::milliseconds timeout);

// Creates every folder of path up to its last separator; the last element is never created.
bool CreateFolderPath(const QString& path);

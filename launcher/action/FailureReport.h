#pragma once
// When a job fails, one small GET to the publisher's report address (ServiceSettings::failureReportUrl,
// off when unset), so that the publisher sees which errors hit which version on which
// host. It carries nothing that identifies the player: no session, token, id, path or the cause's text.

#include <QString>
#include <chrono>
#include <cstdint>
#include <thread>

struct FailureReport {
    int code = 0;
    QString cause;           // a category: "http-404", "network", "disk-full", "damaged-files", "local", ...
    QString version;         // the game's installed version; empty when none is recorded
    QString host;            // the server of the request that failed; empty when no request failed
    uint64_t bytes = 0;      // received over the network by the job
    int64_t seconds = 0;     // since the job began
    QString launcherVersion; // the reporting program's product version
};

// The category of a failure from its code and the cause text (which itself never leaves the machine).
QString FailureCategory(int code, const QString& cause);
// The host (and port) of the first URL in a cause text; empty without one.
QString FailedHost(const QString& cause);
// "?code=605&cause=http-404&version=3&host=cdn.example.com&bytes=1024&seconds=12&launcher=1.0.0.7"
QString FailureReportQuery(const FailureReport& report);
// The report of a failed job from what this process knows: the latest failure cause, "version.dat" of the
// install folder, its own product version.
FailureReport DescribeFailure(const QString& installFolder, int code, uint64_t networkBytes, int64_t seconds);

// Sends a report on a thread of its own while the player reads the error; the destructor waits for it
// (at most kTimeout).
class FailureReportSender {
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    FailureReportSender(const QString& reportUrl, const FailureReport& report);
    ~FailureReportSender();
    FailureReportSender(const FailureReportSender&) = delete;
    FailureReportSender& operator=(const FailureReportSender&) = delete;

private:
    std::thread m_thread;
};

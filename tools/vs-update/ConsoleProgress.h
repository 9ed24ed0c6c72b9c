#pragma once
// What the console shows of the running jobs: one progress line per job (and per step inside one, like the
// archive check inside the patch job) in binary units, from the job's events and the figures the run
// works out of them; a last line with each job's real totals, and the run's summary.

#include "ProgressBar.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

struct JobEvent;
struct JobFigures;

class ConsoleProgress {
public:
    explicit ConsoleProgress(std::FILE* out);

    // One job event with its figures, on the host's thread.
    void show(const JobEvent& event, const JobFigures& figures);
    // Ends the current job's line before other output.
    void breakLine();
    // "12.3 s: 4.51 MiB downloaded, 2 patches applied, 4 archives checked".
    QString summary() const;

    // The text after the bar for a job's state.
    struct JobView {
        int kind = 0;
        uint64_t done = 0;
        uint64_t total = 0;
        QString item;
        uint64_t elapsedMs = 0;
        uint64_t received = 0; // bytes that came over the network since the job began
        std::optional<uint64_t> bytesPerSecond;
        std::optional<uint64_t> remainingSeconds;
        bool finished = false;
        uint64_t rateLimit = 0; // the bandwidth cap, bytes per second; 0 for none
    };
    static QString Describe(const JobView& view);

private:
    void draw(int percent, bool force);

    ProgressBar m_bar;
    // The job on the line, and the jobs it runs inside (innermost last).
    JobView m_view;
    std::vector<JobView> m_outer;
    bool m_open = false;
    uint64_t m_runStartMs = 0;
    uint64_t m_received = 0; // over the network, by every job of the run
    QStringList m_patches;
    uint64_t m_archivesChecked = 0;
};

#pragma once
// What the console shows of the running jobs: one progress line per job, worked out from the shared
// progress record with binary units and a speed from the bytes that really came over the network, a
// last line with each job's real totals, and the run's summary.

#include "ProgressBar.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class CWorkProgress;

class ConsoleProgress {
public:
    explicit ConsoleProgress(std::FILE* out);

    // One work message (1225, 1227-1229) with its record, on the host's thread.
    void show(int message, const CWorkProgress& progress);
    // Ends the current job's line (with its totals when it was left unfinished) before other output.
    void breakLine();
    // "12.3 s: 4.51 MiB downloaded, 2 patches applied, 4 archives checked".
    QString summary() const;

    // The text after the bar for a job's state; elapsedMs and received (network bytes since the job
    // began) make the speed.
    struct JobView {
        int message = 0;
        uint64_t done = 0;
        uint64_t total = 0;
        QString item;
        uint64_t elapsedMs = 0;
        uint64_t received = 0;
        bool finished = false;
    };
    static QString Describe(const JobView& view);
    static int Percent(const JobView& view);

private:
    void beginJob(int message);
    void draw(bool force);

    ProgressBar m_bar;
    JobView m_view;
    bool m_open = false;
    uint64_t m_jobStartMs = 0;
    uint64_t m_receivedAtJobStart = 0;
    uint64_t m_runStartMs = 0;
    uint64_t m_receivedAtRunStart = 0;
    QStringList m_patches;
    uint64_t m_archivesChecked = 0;
    uint64_t m_staleDone = 0; // what the record held before the patch job set its own figure
    bool m_checkSeen = false; // the check's first running message carries no finished archive yet
    // The patch job while its archive check has the record.
    JobView m_outer;
    uint64_t m_outerStartMs = 0;
    uint64_t m_outerReceived = 0;
};

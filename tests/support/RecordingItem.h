#pragma once
// A job that only records that it was handed over and run, and ends at once.

#include "launcher/job/WorkThread.h"

#include <atomic>

class RecordingItem : public CWorkImp {
public:
    RecordingItem(CWorkProgress* progress, std::atomic<int>* runs) : CWorkImp(progress), m_runs(runs) {}
    int Run() override
    {
        ++*m_runs;
        SetRunState(STATE_FINISHED);
        return 1;
    }

private:
    std::atomic<int>* m_runs;
};

#pragma once
// A download inside a job: the bytes it receives count as the job's network bytes, the job's cancel
// request stops it, and what the local file holds goes to the job, which knows what it means for its own
// done figure.

#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferObserver.h"

#include <functional>

class CJobTransfer : public TransferObserver {
public:
    using HeldFunction = std::function<void(uint64_t held, uint64_t size)>;

    explicit CJobTransfer(CWorkProgress& progress, HeldFunction held = {})
        : m_progress(progress), m_held(std::move(held))
    {
    }

    void TransferProgress(uint64_t held, uint64_t size, uint64_t received) override
    {
        m_progress.AddNetworkBytes(received);
        if (m_held)
            m_held(held, size);
    }
    bool TransferCancelled() const override { return m_progress.CancelRequested(); }

private:
    CWorkProgress& m_progress;
    HeldFunction m_held;
};

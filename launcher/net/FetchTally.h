#pragma once
// The body bytes that one run's fetches received, counted as they come in: what a failure before any job
// reports as the bytes its start fetched. Handed to each of those fetches as its observer; any thread (the
// start fetches the service configuration on a thread of its own).

#include "launcher/net/TransferObserver.h"

#include <atomic>
#include <cstdint>

class CFetchTally : public TransferObserver {
public:
    void TransferProgress(uint64_t, uint64_t, uint64_t received) override
    {
        m_bytes.fetch_add(received, std::memory_order_relaxed);
    }
    uint64_t Bytes() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_bytes{0};
};

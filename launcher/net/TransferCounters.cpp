/*
 * Keeps per-kind byte counters in one process-wide instance, reached through transferCounters(),
 * which add() grows and set() overwrites.
 */
#include "launcher/net/TransferCounters.h"

#include "launcher/job/WorkProgress.h"

TransferCounters& transferCounters()
{
    static TransferCounters counters;
    return counters;
}

void TransferCounters::add(int kind, uint64_t bytes)
{
    switch (kind) {
    // A download grows both counters, but set() moves only download1. A resume at 1000 bytes
    // followed by 500 received leaves download1 at 1500, while download2 grows by just 500.
    case WORK_DOWNLOAD:
        download1.fetch_add(bytes, std::memory_order_relaxed);
        download2.fetch_add(bytes, std::memory_order_relaxed);
        break;
    case WORK_PATCH:
        patch.fetch_add(bytes, std::memory_order_relaxed);
        break;
    case WORK_FILECHECK:
        filecheck.fetch_add(bytes, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

void TransferCounters::set(int kind, uint64_t bytes)
{
    switch (kind) {
    case WORK_DOWNLOAD:
        download1.store(bytes, std::memory_order_relaxed);
        break;
    case WORK_PATCH:
        patch.store(bytes, std::memory_order_relaxed);
        break;
    case WORK_FILECHECK:
        filecheck.store(bytes, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

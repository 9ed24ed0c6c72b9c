#pragma once
// What a download tells the one who started it, on the download's own thread, and how it is stopped. A
// transfer knows nothing of jobs or displays: the caller turns these calls into its job's progress.

#include <cstdint>

class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    // The local file now holds `held` bytes of `size` (0 while the size is unknown); `received` body bytes
    // came over the network since the last call (0 when the file was opened or started over).
    virtual void TransferProgress(uint64_t held, uint64_t size, uint64_t received) = 0;
    // Asked before each piece is taken: true ends the transfer at once (the launcher is closing).
    virtual bool TransferCancelled() const { return false; }
};

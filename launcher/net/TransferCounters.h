#pragma once
// Process-wide byte counters per progress kind, read by the window for speed and remaining time.
// Written only by the thread that runs a transfer; every access takes the whole 64-bit value.

#include <atomic>
#include <cstdint>

struct TransferCounters {
    std::atomic<uint64_t> download1{0};
    std::atomic<uint64_t> download2{0};
    std::atomic<uint64_t> patch{0};
    std::atomic<uint64_t> filecheck{0};
    // Every body byte that came over the network in this process, whatever the transfer: what a speed
    // shown after a resume or a skipped file is honestly based on.
    std::atomic<uint64_t> received{0};

    // Adds received bytes to the counters of a progress kind; other kinds touch nothing.
    void add(int kind, uint64_t bytes);
    // Sets the counter of a kind to a resume offset (for downloads the first counter only).
    void set(int kind, uint64_t bytes);
};

TransferCounters& transferCounters();

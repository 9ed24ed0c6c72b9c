// A bandwidth cap over parallel range requests, two ways: the launcher's one token bucket that every
// transfer draws from (TransferGate), or curl's own limit per transfer (CURLOPT_MAX_RECV_SPEED_LARGE at
// the cap divided by the transfers). Prints, for every 10 s window from the first second on, the bytes
// that came as a share of the cap: the lowest, the highest, and the average over the whole transfer.
//
// Usage: bench_rate_cap URL SIZE_BYTES CAP_BYTES_PER_S CONNECTIONS RANGE_BYTES bucket|per-transfer

#include "launcher/net/TransferGate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<uint64_t> g_received{0};
bool g_bucket = false;

size_t onData(char*, size_t, size_t size, void*)
{
    g_received += size;
    if (g_bucket)
        TakeTransferAllowance(size);
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s URL SIZE CAP CONNECTIONS RANGE bucket|per-transfer\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const uint64_t size = std::strtoull(argv[2], nullptr, 10);
    const uint64_t cap = std::strtoull(argv[3], nullptr, 10);
    const int connections = std::atoi(argv[4]);
    const uint64_t rangeLength = std::strtoull(argv[5], nullptr, 10);
    g_bucket = std::string(argv[6]) == "bucket";
    if (g_bucket)
        SetTransferRateLimit(cap);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    for (int i = 0; i < connections; ++i) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, TransferBufferSize());
        if (!g_bucket)
            curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(cap / connections));
        handles.push_back(curl);
    }
    uint64_t next = 0;
    std::vector<std::string> ranges(connections);
    const auto startRange = [&](int i) {
        if (next >= size)
            return false;
        const uint64_t last = std::min(size, next + rangeLength) - 1;
        ranges[i] = std::to_string(next) + "-" + std::to_string(last);
        next = last + 1;
        curl_easy_setopt(handles[i], CURLOPT_RANGE, ranges[i].c_str());
        curl_multi_add_handle(multi, handles[i]);
        return true;
    };

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    struct Sample {
        double seconds;
        uint64_t bytes;
    };
    std::vector<Sample> samples;
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            samples.push_back(
                {std::chrono::duration<double>(Clock::now() - start).count(), g_received.load()});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        samples.push_back({std::chrono::duration<double>(Clock::now() - start).count(), g_received.load()});
    });
    int active = 0;
    for (int i = 0; i < connections; ++i)
        active += startRange(i) ? 1 : 0;
    while (active > 0) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            curl_multi_remove_handle(multi, message->easy_handle);
            --active;
            for (int i = 0; i < connections; ++i) {
                if (handles[i] == message->easy_handle && startRange(i))
                    ++active;
            }
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    done = true;
    sampler.join();

    const auto first =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.bytes > 0; });
    double lowest = 1e18, highest = 0;
    int windows = 0;
    for (auto from = first; from != samples.end(); ++from) {
        if (from->seconds < first->seconds + 1.0)
            continue;
        auto to = from;
        while (to != samples.end() && to->seconds < from->seconds + 10.0)
            ++to;
        if (to == samples.end() || to->bytes >= size)
            break;
        const double rate = static_cast<double>(to->bytes - from->bytes) / (to->seconds - from->seconds);
        lowest = std::min(lowest, rate);
        highest = std::max(highest, rate);
        ++windows;
    }
    const double seconds = samples.back().seconds - first->seconds;
    std::printf(
        "mode=%s connections=%d windows=%d lowest=%.2f%% highest=%.2f%% average=%.2f%% seconds=%.1f\n",
        argv[6], connections, windows, lowest / cap * 100, highest / cap * 100,
        static_cast<double>(size) / seconds / cap * 100, seconds);
    for (CURL* curl : handles)
        curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    return 0;
}

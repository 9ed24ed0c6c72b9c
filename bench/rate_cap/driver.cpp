// A bandwidth cap over parallel range requests, three ways: the launcher's one token bucket that every
// transfer draws from (TransferGate) with each socket's receive buffer fixed from the cap before it
// connects (CurlSession::shareTransferCap); the same bucket with the kernel's own tuning of the buffers
// (how the launcher capped before); or curl's own limit per transfer (CURLOPT_MAX_RECV_SPEED_LARGE at the
// cap divided by the transfers). Two
// measures: what the
// transfers took (written) and what crossed the wire (the bytes the sockets' TCP received, tcp_info's
// tcpi_bytes_received, which counts what waits in a socket's buffer too). Prints, for every 10 s window
// from the first second on, the bytes of each measure as a share of the cap (lowest, highest), the
// average, and what came in the first second after the first byte.
//
// Usage: bench_rate_cap URL SIZE_BYTES CAP_BYTES_PER_S CONNECTIONS RANGE_BYTES
// bucket|bucket-autotuned|per-transfer

#include "launcher/net/CurlSession.h"
#include "launcher/net/TransferGate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <linux/tcp.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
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

// The bytes the TCP of the transfers' sockets received: those still open asked now, those closed counted
// as they closed.
class WireCount {
public:
    void opened(curl_socket_t socket)
    {
        std::lock_guard lock(m_mutex);
        m_open.push_back(socket);
    }
    void closing(curl_socket_t socket)
    {
        std::lock_guard lock(m_mutex);
        m_closed += received(socket);
        std::erase(m_open, socket);
    }
    uint64_t total()
    {
        std::lock_guard lock(m_mutex);
        uint64_t bytes = m_closed;
        for (const curl_socket_t socket : m_open)
            bytes += received(socket);
        return bytes;
    }

private:
    static uint64_t received(curl_socket_t socket)
    {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_bytes_received
                                                                                : 0;
    }

    std::mutex m_mutex;
    std::vector<curl_socket_t> m_open;
    uint64_t m_closed = 0;
};

WireCount g_wire;

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address)
{
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket != CURL_SOCKET_BAD)
        g_wire.opened(socket);
    return socket;
}

int closeSocket(void*, curl_socket_t socket)
{
    g_wire.closing(socket);
    return ::close(socket);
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
    const std::string mode = argv[6];
    g_bucket = mode == "bucket" || mode == "bucket-autotuned";
    if (g_bucket)
        SetTransferRateLimit(cap);

    CURLM* multi = curl_multi_init();
    // Sessions for their sockets' buffers; the bench sets every other option itself.
    std::vector<std::unique_ptr<CurlSession>> sessions;
    std::vector<CURL*> handles;
    for (int i = 0; i < connections; ++i) {
        sessions.push_back(std::make_unique<CurlSession>());
        CURL* curl = sessions.back()->handle();
        curl_easy_reset(curl);
        if (mode == "bucket")
            sessions.back()->shareTransferCap(connections);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, TransferBufferSize());
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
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
        uint64_t taken;
        uint64_t wire;
    };
    std::vector<Sample> samples;
    std::atomic<bool> done{false};
    const auto sample = [&] {
        samples.push_back(
            {std::chrono::duration<double>(Clock::now() - start).count(), g_received.load(), g_wire.total()});
    };
    std::thread sampler([&] {
        while (!done) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sample();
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

    // From the first byte on the wire: every 10 s window after its first second, until the last byte.
    const auto first =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.wire > 0; });
    struct Share {
        double lowest = 1e18;
        double highest = 0;
        void add(double bytes, double seconds)
        {
            lowest = std::min(lowest, bytes / seconds);
            highest = std::max(highest, bytes / seconds);
        }
    };
    Share taken, wire;
    int windows = 0;
    for (auto from = first; from != samples.end(); ++from) {
        if (from->seconds < first->seconds + 1.0)
            continue;
        auto to = from;
        while (to != samples.end() && to->seconds < from->seconds + 10.0)
            ++to;
        if (to == samples.end() || to->taken >= size)
            break;
        taken.add(static_cast<double>(to->taken - from->taken), to->seconds - from->seconds);
        wire.add(static_cast<double>(to->wire - from->wire), to->seconds - from->seconds);
        ++windows;
    }
    const auto second = std::find_if(first, samples.end(),
                                     [&](const Sample& s) { return s.seconds >= first->seconds + 1.0; });
    const Sample& oneSecond = second == samples.end() ? samples.back() : *second;
    const double seconds = samples.back().seconds - first->seconds;
    const double mib = 1024.0 * 1024.0;
    // What the sockets held at most: on the wire already, not yet taken.
    uint64_t held = 0;
    for (const Sample& s : samples)
        held = std::max(held, s.wire > s.taken ? s.wire - s.taken : 0);
    std::printf("mode=%s connections=%d windows=%d taken: lowest=%.2f%% highest=%.2f%% wire: lowest=%.2f%% "
                "highest=%.2f%% average=%.2f%% seconds=%.1f first second: wire=%.1f MiB taken=%.1f MiB "
                "(%.0f%% of the cap on the wire) held in the sockets at most=%.1f MiB\n",
                mode.c_str(), connections, windows, taken.lowest / cap * 100, taken.highest / cap * 100,
                wire.lowest / cap * 100, wire.highest / cap * 100,
                static_cast<double>(samples.back().wire) / seconds / cap * 100, seconds,
                static_cast<double>(oneSecond.wire) / mib, static_cast<double>(oneSecond.taken) / mib,
                static_cast<double>(oneSecond.wire) / cap * 100, static_cast<double>(held) / mib);
    for (CURL* curl : handles)
        curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return 0;
}

// Starts a process the way the launcher and the test fixtures do, then hands a value from this thread
// to a worker: under a lock ("locked") or without one ("unlocked", a real race). Run under the thread
// sanitizer by tsan_process_start_tests: the first must stay clean, the second must be reported.
#include <QProcess>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "locked") != 0 && std::strcmp(argv[1], "unlocked") != 0)) {
        std::fprintf(stderr, "usage: %s locked|unlocked\n", argv[0]);
        return 2;
    }
    const bool locked = std::strcmp(argv[1], "locked") == 0;
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    if (!child.waitForFinished(10000))
        return 1;

    std::mutex mutex;
    std::condition_variable wake;
    const int* value = nullptr;
    bool stop = false;
    // Relaxed: the sanitizer takes it for no ordering, so it cannot hide the race it is to find.
    std::atomic<bool> seen{false};
    int read = 0;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return stop; })) {
            if (value != nullptr) {
                read = *value;
                seen.store(true, std::memory_order_relaxed);
            }
        }
    });
    const int* made = new int(42);
    if (locked) {
        std::lock_guard lock(mutex);
        value = made;
    } else {
        value = made;
    }
    while (!seen.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    worker.join();
    delete made;
    return read == 42 ? 0 : 1;
}

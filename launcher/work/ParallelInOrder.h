#pragma once
// Runs a piece of work for each item of a list on every core at once and hands the results back on the
// calling thread in the list's order: checks of different files keep the disk and both cores busy while
// what is reported of them (progress, problems) comes in the order of the list.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// work(i) runs on a worker thread (one item on one thread, different items at once); take(i, result)
// runs on the caller's thread for i = 0, 1, ... and stops the run by answering false (the items being
// worked on are finished, no other is started).
template <typename Result>
void ForEachInOrder(size_t count, const std::function<Result(size_t)>& work,
                    const std::function<bool(size_t, Result&)>& take)
{
    std::vector<std::optional<Result>> results(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto worker = [&] {
        for (size_t i = next++; i < count && !stopped; i = next++) {
            Result result = work(i);
            {
                const std::lock_guard lock(mutex);
                results[i] = std::move(result);
            }
            ready.notify_one();
        }
    };
    const size_t threads =
        std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(count, 1));
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return results[i].has_value(); });
        Result result = std::move(*results[i]);
        results[i].reset();
        lock.unlock();
        if (!take(i, result)) {
            stopped = true;
            break;
        }
    }
    for (std::thread& thread : pool)
        thread.join();
}

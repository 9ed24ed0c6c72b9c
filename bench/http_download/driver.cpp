// Downloads one object with DownloadFile and prints throughput and peak RSS as "key=value" lines.
// --notify blocking: every notification is handed to a second thread and waits until it was read there,
// as the window's synchronous message does; --notify none: no progress record at all.

#include "launcher/job/WorkProgress.h"
#include "launcher/net/HttpClient.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

// A window thread that reads the progress record while the worker waits.
class BlockingReader {
public:
    BlockingReader() : m_thread([this] { loop(); }) {}
    ~BlockingReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    static void notify(void* self, CWorkProgress* progress)
    {
        static_cast<BlockingReader*>(self)->handOver(progress);
    }
    uint64_t handled() const { return m_handled; }

private:
    void handOver(CWorkProgress* progress)
    {
        std::unique_lock lock(m_mutex);
        m_pending = progress;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_pending == nullptr; });
    }
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_quit || m_pending != nullptr; });
            if (m_pending == nullptr)
                return;
            m_lastSeen = m_pending->ItemDone();
            ++m_handled;
            m_pending = nullptr;
            m_cv.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    CWorkProgress* m_pending = nullptr;
    bool m_quit = false;
    uint64_t m_handled = 0;
    uint64_t m_lastSeen = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST OBJECT LOCAL_FILE [--notify blocking|none]\n", argv[0]);
        return 2;
    }
    const bool blocking = !(argc >= 6 && std::strcmp(argv[5], "none") == 0);
    BlockingReader reader;
    CWorkProgress progress;
    progress.Init(&reader, &BlockingReader::notify);
    progress.SetKind(WORK_DOWNLOAD);

    QElapsedTimer timer;
    timer.start();
    const int result =
        DownloadFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                     QString::fromLocal8Bit(argv[3]), false, 0, blocking ? &progress : nullptr, 0);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double bytes = static_cast<double>(QFileInfo(QString::fromLocal8Bit(argv[3])).size());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("result=%d\nseconds=%.3f\nmib_per_s=%.1f\npeak_rss_kib=%ld\nnotifications=%llu\n", result,
                seconds, bytes / seconds / 1048576.0, usage.ru_maxrss,
                static_cast<unsigned long long>(reader.handled()));
    return result == 0 ? 0 : 1;
}

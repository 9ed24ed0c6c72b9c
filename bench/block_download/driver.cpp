// Runs the block downloader once into a folder and prints "key=value" lines: result, seconds, peak RSS.
#include "launcher/work/BlockDownloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s HOST CONTAINER_PATH FOLDER [CONNECTIONS]\n", argv[0]);
        return 2;
    }
    uint32_t error = 0;
    uint64_t total = 0;
    BlockDownloadNotifications notify;
    notify.error = [&](uint32_t code, const QString&, const QString&) { error = code; };
    notify.begin = [&](uint32_t, uint32_t, uint64_t size) {
        total = size;
        return true;
    };
    notify.fileStart = [](const QString&, uint32_t, uint32_t) { return true; };
    notify.bytes = [](uint64_t, uint64_t) {};
    notify.finished = [] {};
    QElapsedTimer timer;
    timer.start();
    BlockDownloader downloader(QString::fromLocal8Bit(argv[1]), 80, QString::fromLocal8Bit(argv[2]),
                               QString::fromLocal8Bit(argv[3]), notify);
    if (argc == 5)
        downloader.SetConnections(std::atoi(argv[4]));
    downloader.Run();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("result=%u\nseconds=%.3f\nbytes=%llu\npeak_rss_kib=%ld\n", error, seconds,
                static_cast<unsigned long long>(total), usage.ru_maxrss);
    return error == 0 ? 0 : 1;
}

// Downloads one object with DownloadFile and prints throughput and peak RSS as "key=value" lines.
// --notify run: the download's progress goes out on the job's progress stream, handed to a second
// thread by the run's own hand-over, as the window receives it; --notify none: no observer.

#include "../common/RunThreadHandOver.h"
#include "launcher/job/JobTransfer.h"
#include "launcher/net/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST OBJECT LOCAL_FILE [--notify run|none]\n", argv[0]);
        return 2;
    }
    const bool notified = !(argc >= 6 && std::strcmp(argv[5], "none") == 0);
    RunThreadHandOver reader;
    CWorkProgress progress(reader.sink());
    progress.Started(WORK_DOWNLOAD);
    CJobTransfer transfer(progress,
                          [&progress](uint64_t held, uint64_t size) { progress.Progress(held, size); });

    QElapsedTimer timer;
    timer.start();
    const int result =
        DownloadFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                     QString::fromLocal8Bit(argv[3]), false, 0, notified ? &transfer : nullptr, 0);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double bytes = static_cast<double>(QFileInfo(QString::fromLocal8Bit(argv[3])).size());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("result=%d\nseconds=%.3f\nmib_per_s=%.1f\npeak_rss_kib=%ld\nnotifications=%llu\n", result,
                seconds, bytes / seconds / 1048576.0, usage.ru_maxrss,
                static_cast<unsigned long long>(reader.handled()));
    return result == 0 ? 0 : 1;
}

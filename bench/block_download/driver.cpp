// Runs the block downloader once into a folder and prints "key=value" lines: result, seconds, peak RSS.
// Hosts after the first, separated by commas, are its mirrors; CONNECTIONS is per host.
// --job runs the client download job instead, its progress stream handed to a second thread by the run's
// own hand-over, as the launcher's window receives it.
#include "../common/RunThreadHandOver.h"
#include "launcher/job/RequiredData.h"
#include "launcher/work/BlockDownload.h"
#include "launcher/work/BlockDownloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

// The download job with the launcher's progress stream. 0 on success.
uint32_t runJob(const QString& host, const QString& containerPath, const QString& folder, uint64_t& total,
                uint64_t& events)
{
    const QStringList hosts = host.split(QLatin1Char(','));
    RequiredData config;
    config.rootUrl = hosts.first();
    config.mirrors = hosts.mid(1);
    config.downloadFile = containerPath;
    RunThreadHandOver handOver;
    uint32_t error = 0;
    CWorkProgress progress([&](const JobEvent& event) {
        if (event.type == JOB_FAILED)
            error = static_cast<uint32_t>(event.errorCode);
        total = event.total;
        handOver.sink()(event);
    });
    CBCAD job(&progress, config, folder);
    job.Run();
    events = handOver.handled();
    return error;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s HOST[,MIRROR...] CONTAINER_PATH FOLDER [CONNECTIONS|--job]\n",
                     argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const QString containerPath = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const bool job = argc == 5 && std::strcmp(argv[4], "--job") == 0;
    uint32_t error = 0;
    uint64_t total = 0;
    uint64_t events = 0;
    QElapsedTimer timer;
    timer.start();
    if (job) {
        error = runJob(host, containerPath, folder, total, events);
    } else {
        BlockDownloadNotifications notify;
        notify.error = [&](uint32_t code, const QString&, const QString&) { error = code; };
        notify.begin = [&](uint32_t, uint32_t, uint64_t size) {
            total = size;
            return true;
        };
        notify.fileStart = [](const QString&, uint32_t, uint32_t) { return true; };
        notify.bytes = [](uint64_t, uint64_t, uint64_t) {};
        notify.finished = [] {};
        BlockDownloader downloader(host.split(QLatin1Char(',')), 80, containerPath, folder, notify);
        if (argc == 5)
            downloader.SetConnections(std::atoi(argv[4]));
        downloader.Run();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("result=%u\nseconds=%.3f\nbytes=%llu\npeak_rss_kib=%ld\nevents=%llu\n", error, seconds,
                static_cast<unsigned long long>(total), usage.ru_maxrss,
                static_cast<unsigned long long>(events));
    return error == 0 ? 0 : 1;
}

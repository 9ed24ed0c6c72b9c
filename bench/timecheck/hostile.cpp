// vs-timecheck under attack: 1,000 launchers probe as the launcher does, first alone and then beside a
// crowd of hostile clients in a second process (idle connections, a byte a second, clients that never read,
// half-open connections, random bytes, oversized probes); their answer times side by side, the server's
// memory through the attack and what the server did to each kind of attacker.
// Usage: bench_timecheck_hostile PORT SERVER_PID [--launchers N] [--idle N] [--each N] [--unloaded S]
//                                [--loaded S]

#include "Crowd.h"
#include "ProcessFigures.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;
using crowd::Group;
using crowd::GroupReport;
using crowd::Kind;

namespace {

struct Latency {
    std::uint64_t probes = 0, answered = 0, unanswered = 0, wrong = 0, closed = 0;
    std::uint32_t p50 = 0, p99 = 0, max = 0;
};

Latency Summarize(const GroupReport& report)
{
    return {report.probes,
            report.answered,
            report.unanswered,
            report.wrongEchoes,
            report.closedByServer,
            crowd::Percentile(report.latenciesUs, 50),
            crowd::Percentile(report.latenciesUs, 99),
            crowd::Percentile(report.latenciesUs, 100)};
}

void PrintLatency(const char* phase, int seconds, const Latency& l)
{
    std::printf("%-10s %3d s  probes %7llu  answered %7llu  unanswered %4llu  wrong %llu  closed %llu  "
                "p50 %6u us  p99 %6u us  max %7u us\n",
                phase, seconds, static_cast<unsigned long long>(l.probes),
                static_cast<unsigned long long>(l.answered), static_cast<unsigned long long>(l.unanswered),
                static_cast<unsigned long long>(l.wrong), static_cast<unsigned long long>(l.closed), l.p50,
                l.p99, l.max);
}

// The attacking crowd, in a child process so that its work does not sit in the launchers' answer times.
// Waits for a byte on go, attacks for the time given, then writes one line per group on report.
[[noreturn]] void Attack(const crowd::Options& options, int go, int report, milliseconds duration)
{
    crowd::Crowd attackers(options);
    char byte = 0;
    if (read(go, &byte, 1) != 1)
        _exit(1);
    attackers.Run(duration);
    std::string text;
    for (const GroupReport& group : attackers.TakeReport())
        text += std::string(crowd::KindName(group.kind)) + "|" + std::to_string(group.connected) + "|" +
                std::to_string(group.closedByServer) + "|" + std::to_string(group.openNow) + "|" +
                std::to_string(group.longestOpen.count()) + "\n";
    [[maybe_unused]] const ssize_t written = write(report, text.data(), text.size());
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s PORT SERVER_PID [--launchers N] [--idle N] [--each N] [--unloaded S] [--loaded S]\n",
            argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int serverPid = std::atoi(argv[2]);
    int launchers = 1000, idle = 20000, each = 2000, unloadedSeconds = 30, loadedSeconds = 60;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        (option == "--launchers"  ? launchers
         : option == "--idle"     ? idle
         : option == "--each"     ? each
         : option == "--unloaded" ? unloadedSeconds
                                  : loadedSeconds) = value;
    }
    // The attack runs for the idle sweep's first rounds (the ramp) before the loaded figures are taken.
    constexpr int kRampSeconds = 15;

    // Two attacking processes, the idle connections in one and every other kind in the other: a process
    // may hold no more descriptors than the system allows it.
    crowd::Options idleAttack;
    idleAttack.port = port;
    idleAttack.network = 2;
    idleAttack.reconnectPause = milliseconds(1000);
    idleAttack.groups = {{Kind::Idle, idle, std::max(1, idle / 100), milliseconds(0)}};
    crowd::Options otherAttack = idleAttack;
    otherAttack.network = 3;
    otherAttack.groups = {
        {Kind::Slowloris, each, std::max(1, each / 100), milliseconds(1000)},
        {Kind::NonReader, each, std::max(1, each / 100), milliseconds(500)},
        {Kind::HalfOpen, each, std::max(1, each / 100), milliseconds(0)},
        {Kind::Noise, each, std::max(1, each / 100), milliseconds(100)},
        {Kind::Flood, each / 10, std::max(1, each / 1000), milliseconds(0)},
    };
    int goPipe[2], reportPipe[2];
    if (pipe(goPipe) != 0 || pipe(reportPipe) != 0)
        return 1;
    std::vector<pid_t> attackers;
    for (const crowd::Options* attack : {&idleAttack, &otherAttack}) {
        const pid_t attacker = fork();
        if (attacker == 0) {
            // The attackers stand for other machines: the server and the launchers run at a raised
            // priority (bench/timecheck/run), the attackers at the ordinary one.
            setpriority(PRIO_PROCESS, 0, 0);
            close(goPipe[1]);
            close(reportPipe[0]);
            Attack(*attack, goPipe[0], reportPipe[1], seconds(kRampSeconds + loadedSeconds + 2));
        }
        attackers.push_back(attacker);
    }
    close(goPipe[0]);
    close(reportPipe[1]);

    crowd::Options good;
    good.port = port;
    good.network = 1;
    good.groups = {{Kind::Launcher, launchers, std::max(1, launchers / 10), milliseconds(2000)}};
    crowd::Crowd crowd(good);

    std::printf("timecheck hostile: %d launchers (a probe every 2 s, 10 per address) against vs-timecheck on "
                "127.0.0.1:%u\n",
                launchers, port);
    std::printf(
        "attack (two processes of their own, each client back 1 s after the server closes it): %d idle from "
        "%d "
        "addresses; %d each of one byte a second, never reading (a probe every 0.5 s), half-open, "
        "random bytes (1 KiB every 0.1 s) from %d addresses; %d oversized probes (valid probes back to "
        "back) from %d\n",
        idle, idleAttack.groups[0].addresses, each, otherAttack.groups[0].addresses, each / 10,
        otherAttack.groups[4].addresses);
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
    std::fflush(stdout);

    crowd.Run(seconds(5)); // every launcher connected and probing
    crowd.TakeReport();
    double cpu = CpuSeconds(serverPid);
    crowd.Run(seconds(unloadedSeconds));
    const double cpuUnloaded = (CpuSeconds(serverPid) - cpu) / unloadedSeconds;
    const Latency unloaded = Summarize(crowd.TakeReport()[0]);
    const long rssUnloaded = StatusKiB(serverPid, "VmRSS");
    PrintLatency("unloaded", unloadedSeconds, unloaded);

    [[maybe_unused]] const ssize_t written = write(goPipe[1], "gg", 2);
    crowd.Run(seconds(kRampSeconds));
    const Latency ramp = Summarize(crowd.TakeReport()[0]);
    PrintLatency("ramp-up", kRampSeconds, ramp);
    long rssMax = 0;
    cpu = CpuSeconds(serverPid);
    for (int s = 0; s < loadedSeconds; ++s) {
        crowd.Run(seconds(1));
        rssMax = std::max(rssMax, StatusKiB(serverPid, "VmRSS"));
    }
    const double cpuLoaded = (CpuSeconds(serverPid) - cpu) / loadedSeconds;
    const Latency loaded = Summarize(crowd.TakeReport()[0]);
    PrintLatency("loaded", loadedSeconds, loaded);

    std::string attackReport;
    char buffer[4096];
    for (ssize_t n; (n = read(reportPipe[0], buffer, sizeof buffer)) > 0;)
        attackReport.append(buffer, static_cast<std::size_t>(n));
    bool attackersEnded = true;
    for (const pid_t attacker : attackers) {
        int status = 0;
        attackersEnded = waitpid(attacker, &status, 0) == attacker && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0 && attackersEnded;
    }

    std::printf(
        "\nattackers (ramp-up and loaded)   connected  closed by the server  open at the end  longest "
        "open\n");
    for (std::size_t start = 0; start < attackReport.size();) {
        const std::size_t end = attackReport.find('\n', start);
        std::string line = attackReport.substr(start, end - start);
        start = end + 1;
        char name[64] = {};
        unsigned long long connected = 0, closed = 0, open = 0, longest = 0;
        for (char& c : line)
            if (c == '|')
                c = '\t';
        if (std::sscanf(line.c_str(), "%63[^\t]\t%llu\t%llu\t%llu\t%llu", name, &connected, &closed, &open,
                        &longest) == 5)
            std::printf("  %-30s %10llu  %20llu  %15llu  %9.1f s\n", name, connected, closed, open,
                        longest / 1000.0);
    }
    const long peak = StatusKiB(serverPid, "VmHWM");
    std::printf("\nserver RSS: %.1f MiB unloaded, at most %.1f MiB loaded, peak %.1f MiB\n",
                rssUnloaded / 1024.0, rssMax / 1024.0, peak / 1024.0);
    std::printf("server processor time: %.1f %% of a core unloaded, %.1f %% loaded\n", cpuUnloaded * 100,
                cpuLoaded * 100);
    const double p50Ratio = unloaded.p50 ? static_cast<double>(loaded.p50) / unloaded.p50 : 0;
    const double p99Ratio = unloaded.p99 ? static_cast<double>(loaded.p99) / unloaded.p99 : 0;
    std::printf("launchers' answer time loaded / unloaded: p50 x%.2f, p99 x%.2f\n", p50Ratio, p99Ratio);
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    const bool allAnswered = loaded.unanswered + loaded.wrong + loaded.closed + unloaded.unanswered +
                                 unloaded.wrong + unloaded.closed ==
                             0;
    const bool ok =
        allAnswered && p50Ratio <= 2.0 && p99Ratio <= 2.0 && peak >= 0 && peak < 64 * 1024 && attackersEnded;
    std::printf("%s\n",
                ok ? "PASS: every launcher probe answered, within 2x the unloaded answer time, server RSS "
                     "under 64 MiB"
                   : "FAIL");
    return ok ? 0 : 1;
}

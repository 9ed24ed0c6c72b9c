// vs-timecheck: the publisher's time-check server for the launcher's background time check.

#include "ServerLog.h"
#include "TimeCheckServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads its defaults from freshly built Options, so the help text follows any change to them; the
// log size is shown in KiB, e.g. the 16 MiB cap prints as 16384.
void PrintUsage(std::FILE* to)
{
    const CTimeCheckServer::Options server;
    const CServerLog::Options log;
    std::fprintf(
        to,
        "Usage: vs-timecheck [--port N] [--bind ADDRESS] [--idle SECONDS] [--probe-rate N] [--per-address "
        "N]\n"
        "                    [--log FILE] [--log-size KIB] [--log-keep N]\n"
        "Answers the launcher's time-check probes until stopped (Ctrl+C or SIGTERM).\n"
        "  --port N          TCP port to listen on (default %u; 0 picks a free one)\n"
        "  --bind ADDRESS    IPv4 address to listen on (default 0.0.0.0, every interface)\n"
        "  --idle SECONDS    drop connections that send no whole probe for this long (default %lld;\n"
        "                    a launcher sends one every 2 s)\n"
        "  --probe-rate N    drop connections that send more than N probes within a second (default %d)\n"
        "  --per-address N   connections one IPv4 address may hold; more are turned away (default %zu)\n"
        "  --log FILE        append the log to FILE instead of standard error\n"
        "  --log-size KIB    start a new log file at this size; the old one becomes FILE.1 (default %llu)\n"
        "  --log-keep N      old log files kept, FILE.1 to FILE.N (default %d; 0 keeps none)\n"
        "The port in use is printed on standard output as \"listening on ADDRESS:PORT\".\n"
        "At most as many connections as the descriptor limit allows (less 16) are served at once.\n",
        timecheck::kDefaultPort, static_cast<long long>(server.idleLimit.count()), server.probesPerSecond,
        server.perAddress, static_cast<unsigned long long>(log.sizeCap / 1024), log.keep);
}

// Accepts only a whole decimal number in [min, max]. errno is cleared so that ERANGE from strtoul
// can be seen. end != text rejects an empty string, *end rejects trailing text such as "12x", and
// the '-' check rejects "-1", which strtoul would otherwise turn into a huge value.
bool ParseNumber(const char* text, unsigned long min, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max && text[0] != '-';
}

} // namespace

int main(int argc, char** argv)
{
    CTimeCheckServer::Options options;
    CServerLog::Options logOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        // Every option takes a value, so a last argument with nothing after it is reported as a
        // missing value if it starts with "--" and as unknown otherwise.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vs-timecheck: %s\n",
                         arg.rfind("--", 0) == 0 ? ("missing value for " + arg).c_str()
                                                 : ("unknown argument " + arg).c_str());
            PrintUsage(stderr);
            return 2;
        }
        // Taking the value moves i past it, so the loop's next step looks at the next option name.
        const char* value = argv[++i];
        unsigned long number = 0;
        // A branch is taken only when the name matches and its value parses within range; a known
        // name with a bad value falls through to the final else, which prints both.
        if (arg == "--port" && ParseNumber(value, 0, 65535, number)) {
            options.port = static_cast<std::uint16_t>(number);
        } else if (arg == "--idle" && ParseNumber(value, 1, 86400, number)) {
            options.idleLimit = std::chrono::seconds(number);
        } else if (arg == "--probe-rate" && ParseNumber(value, 1, 1000000, number)) {
            options.probesPerSecond = static_cast<int>(number);
        } else if (arg == "--per-address" && ParseNumber(value, 1, 100000000, number)) {
            options.perAddress = number;
        } else if (arg == "--bind") {
            options.bindAddress = value;
        } else if (arg == "--log") {
            logOptions.path = value;
        } else if (arg == "--log-size" && ParseNumber(value, 4, 1024 * 1024 * 1024, number)) {
            // Turns KiB into bytes, e.g. --log-size 4 gives 4096. The widening to 64 bits keeps
            // the largest allowed value, 1024*1024*1024 KiB, from overflowing.
            logOptions.sizeCap = std::uint64_t{number} * 1024;
        } else if (arg == "--log-keep" && ParseNumber(value, 0, 100, number)) {
            logOptions.keep = static_cast<int>(number);
        } else {
            std::fprintf(stderr, "vs-timecheck: bad argument %s %s\n", arg.c_str(), value);
            PrintUsage(stderr);
            return 2;
        }
    }
    CServerLog log(logOptions);
    std::string error;
    // The log opens before the server so that Listen's first event has somewhere to go; setup
    // failures exit with 1, bad arguments with 2.
    if (!log.Open(error)) {
        std::fprintf(stderr, "vs-timecheck: %s\n", error.c_str());
        return 1;
    }

    // The loop takes these two through a signal descriptor; block them before anything else runs.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // signalfd only receives signals that are blocked; left unblocked, SIGINT or SIGTERM would end
    // the process by default instead of reaching Run. Blocking them here, before the server
    // exists, covers the whole process.
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    CTimeCheckServer server(options, log);
    if (!server.Listen(error)) {
        std::fprintf(stderr, "vs-timecheck: %s\n", error.c_str());
        return 1;
    }
    // port() comes from getsockname, so with --port 0 this line shows the port the system picked.
    std::printf("listening on %s:%u\n", options.bindAddress.c_str(), server.port());
    std::fflush(stdout);
    // Run's result becomes the exit status: 0 after a stop signal, 1 when the event loop failed.
    return server.Run();
}

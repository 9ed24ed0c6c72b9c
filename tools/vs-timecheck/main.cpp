// vs-timecheck: the publisher's time-check server for the launcher's background time check.

#include "TimeCheckServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: vs-timecheck [--port N] [--bind ADDRESS] [--log FILE] [--idle SECONDS]\n"
                 "Answers the launcher's time-check probes until stopped (Ctrl+C or SIGTERM).\n"
                 "  --port N          TCP port to listen on (default %u; 0 picks a free one)\n"
                 "  --bind ADDRESS    IPv4 address to listen on (default 0.0.0.0, every interface)\n"
                 "  --log FILE        append the log to FILE instead of standard error\n"
                 "  --idle SECONDS    close connections silent this long (default 30)\n"
                 "The port in use is printed on standard output as \"listening on ADDRESS:PORT\".\n",
                 timecheck::kDefaultPort);
}

bool ParseNumber(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value <= max && text[0] != '-';
}

} // namespace

int main(int argc, char** argv)
{
    CTimeCheckServer::Options options;
    const char* logPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vs-timecheck: %s\n",
                         arg.rfind("--", 0) == 0 ? ("missing value for " + arg).c_str()
                                                 : ("unknown argument " + arg).c_str());
            PrintUsage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        unsigned long number = 0;
        if (arg == "--port" && ParseNumber(value, 65535, number)) {
            options.port = static_cast<std::uint16_t>(number);
        } else if (arg == "--idle" && ParseNumber(value, 86400, number) && number > 0) {
            options.idleLimit = std::chrono::seconds(number);
        } else if (arg == "--bind") {
            options.bindAddress = value;
        } else if (arg == "--log") {
            logPath = value;
        } else {
            std::fprintf(stderr, "vs-timecheck: bad argument %s %s\n", arg.c_str(), value);
            PrintUsage(stderr);
            return 2;
        }
    }
    if (logPath) {
        options.log = std::fopen(logPath, "a");
        if (!options.log) {
            std::fprintf(stderr, "vs-timecheck: cannot open the log %s: %s\n", logPath, std::strerror(errno));
            return 1;
        }
    }

    // The loop takes these two through a signal descriptor; block them before anything else runs.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    CTimeCheckServer server(options);
    std::string error;
    if (!server.Listen(error)) {
        std::fprintf(stderr, "vs-timecheck: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", options.bindAddress.c_str(), server.port());
    std::fflush(stdout);
    return server.Run();
}

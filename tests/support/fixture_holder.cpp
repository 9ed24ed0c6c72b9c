// Starts one of the test fixtures' servers and holds it until killed, so that a test can kill this
// program the way a time-out or a crash ends a test program, and look for what is left running.
//   vs_fixture_holder nginx|fault-server|login-service|x-display|session-bus|time-check PROGRAM
// Prints "ready" once the server is up; exit code 1 when it did not come up, 2 on wrong arguments.
#include "DesktopServers.h"
#include "LocalServers.h"

#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Holder {
    virtual ~Holder() = default;
    virtual bool isRunning() const = 0;
};

template <class Server> struct Holding : Holder {
    template <class... Args> explicit Holding(Args&&... args) : server(std::forward<Args>(args)...) {}
    bool isRunning() const override { return server.isRunning(); }
    Server server;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const std::map<std::string, std::function<std::unique_ptr<Holder>()>> servers = {
        {"nginx", [&] { return std::make_unique<Holding<NginxServer>>(folder.path()); }},
        {"fault-server", [&] { return std::make_unique<Holding<FaultServer>>(folder.path()); }},
        {"login-service",
         [&] { return std::make_unique<Holding<DemoLoginService>>(folder.filePath("login.sock")); }},
        {"x-display", [] { return std::make_unique<Holding<XvfbDisplay>>(); }},
        {"session-bus", [] { return std::make_unique<Holding<PrivateSessionBus>>(); }},
        {"time-check", [&] { return std::make_unique<Holding<TimeCheckServerProcess>>(program); }},
    };
    const auto found = argc > 1 ? servers.find(argv[1]) : servers.end();
    if (found == servers.end()) {
        std::fprintf(
            stderr, "usage: %s nginx|fault-server|login-service|x-display|session-bus|time-check [PROGRAM]\n",
            argv[0]);
        return 2;
    }
    const std::unique_ptr<Holder> holder = found->second();
    if (!holder->isRunning())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// vs-demo-game: the demo publisher's game client. It records what the launcher handed it — its command
// line, its current folder and the Qt settings of its environment (which decide how a game built on Qt
// sets its windows and graphics up) — in "launch.txt" beside itself, and prints the same.

#include <cstdio>
#include <string>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    char cwd[4096] = {};
    if (n <= 0 || ::getcwd(cwd, sizeof cwd) == nullptr)
        return 1;
    std::string program(self, static_cast<size_t>(n));
    std::string report = "Vessaria Online demo client started\ncommand line:";
    for (int i = 0; i < argc; ++i)
        report += std::string(" [") + argv[i] + "]";
    report += std::string("\ncurrent folder: ") + cwd + "\n";
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string(*variable).rfind("QT", 0) == 0)
            report += std::string("environment: ") + *variable + "\n";
    std::fputs(report.c_str(), stdout);
    const std::string record = program.substr(0, program.rfind('/')) + "/launch.txt";
    std::FILE* out = std::fopen(record.c_str(), "w");
    if (out == nullptr)
        return 1;
    std::fputs(report.c_str(), out);
    std::fclose(out);
    return 0;
}

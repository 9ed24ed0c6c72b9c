#include "TestProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void EndWithTestProgram(QProcess& process, std::function<void()> alsoInChild)
{
    const pid_t testProgram = ::getpid();
    // Runs in the child between fork and exec: only system calls that are safe there.
    process.setChildProcessModifier([testProgram, alsoInChild = std::move(alsoInChild)] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The test program may have died before the line above took effect.
        if (::getppid() != testProgram)
            ::_exit(1);
        if (alsoInChild)
            alsoInChild();
    });
}

#pragma once
// Server processes that a test starts end with the test program, however it ends.

#include <QProcess>

#include <functional>

// Ties the process that `process` starts next to this program: the system sends it SIGTERM when the
// thread that starts it ends, so a test killed on a time-out or crashing leaves no server running.
// Call before start(), on a thread that lives as long as the process should (the test's main thread).
// alsoInChild runs in the child before the program starts; it may only make system calls.
void EndWithTestProgram(QProcess& process, std::function<void()> alsoInChild = {});

// A test program that is killed (a time-out, a crash) must not leave the servers of its fixtures running:
// they would hold ports, files and CPU for the rest of the run and for the next one.

#include "DesktopServers.h"
#include "ProcessTree.h"

#include <gtest/gtest.h>

TEST(FixtureProcesses, ServersEndWhenTheTestProgramIsKilled)
{
    const char* const servers[] = {"nginx",      "fault-server", "login-service",
                                   "time-check", "x-display",    "session-bus"};
    for (const char* server : servers) {
        SCOPED_TRACE(server);
        const KilledHolder holder =
            KillHolderAndLook(QStringLiteral(VS_FIXTURE_HOLDER),
                              {QString::fromLatin1(server), QStringLiteral(VS_TIMECHECK_SERVER)}, 30000);
        ASSERT_TRUE(holder.error.isEmpty()) << holder.error.toStdString();
        EXPECT_FALSE(holder.started.isEmpty()) << "the fixture started no process";
        EXPECT_TRUE(holder.left.isEmpty()) << "still running 10 s after the test program was killed: "
                                           << holder.left.join(QStringLiteral(", ")).toStdString();
    }
}

// An X server resets when its last client leaves, and drops a client that is just connecting then: a
// launcher started while the test's own xdotool call left ended in "could not connect to display" and an
// abort (under load, about one run in sixty). The tests' display never resets: what its last client left
// (the pointer's place) is still there for the next.
TEST(FixtureProcesses, TheTestDisplayDoesNotResetWhenItsLastClientLeaves)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.isRunning()) << display.errorText().toStdString();
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("120")},
            display.environment());
    const QString location =
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")},
                display.environment());
    EXPECT_EQ(location.section(QLatin1Char('\n'), 0, 1), QStringLiteral("X=100\nY=120"))
        << location.toStdString();
}

// A program under test may start processes that leave its tree: in a session of their own, or orphaned
// by a double fork. They end with the test program too.
TEST(FixtureProcesses, DetachedProcessesOfAProgramEndWhenTheTestProgramIsKilled)
{
    const KilledHolder holder = KillHolderAndLook(QStringLiteral(VS_PROGRAM_HOLDER), {"detached"}, 30000);
    ASSERT_TRUE(holder.error.isEmpty()) << holder.error.toStdString();
    // The program and the process in a session of its own at least; the orphan of the double fork is only
    // below the holder where it is caught.
    EXPECT_GE(holder.started.filter(QStringLiteral("sleep")).size(), 2)
        << holder.started.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(holder.left.isEmpty()) << "still running 10 s after the test program was killed: "
                                       << holder.left.join(QStringLiteral(", ")).toStdString();
}

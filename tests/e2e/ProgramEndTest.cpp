// A test program that is killed (a time-out, a crash) must not leave the programs it tests running: the
// launcher with its browser helper, and the console updater, each on the demo site, are held by a holder
// program that is killed as a test program would be.

#include "ProcessTree.h"

#include <gtest/gtest.h>

TEST(ProgramsUnderTest, EndWhenTheTestProgramIsKilled)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QString mustHaveRun; // a process the program started, or the program itself
    };
    const Case cases[] = {
        // The helper gates the engine's sub-process program and becomes it (exec).
        {"launcher",
         {"launcher", VS_LAUNCHER, VS_HELPER, VS_DEMO_GAME},
         QStringLiteral("QtWebEngineProcess")},
        {"console updater", {"updater", VS_UPDATE, VS_DEMO_GAME}, QStringLiteral("vs-update")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KilledHolder holder = KillHolderAndLook(QStringLiteral(VS_PROGRAM_HOLDER), c.arguments, 120000);
        ASSERT_TRUE(holder.error.isEmpty()) << holder.error.toStdString();
        EXPECT_FALSE(holder.started.filter(c.mustHaveRun).isEmpty())
            << holder.started.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(holder.left.isEmpty()) << "still running 10 s after the test program was killed: "
                                           << holder.left.join(QStringLiteral(", ")).toStdString();
    }
}

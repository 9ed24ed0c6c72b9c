// The thread sanitizer still follows locks after a process start, and still finds a race.

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// "locked" must leave the report without a data race and "unlocked" must produce one, so a
// sanitizer that stopped following locks after the process start, or stopped reporting altogether,
// fails one of the two cases.
TEST(SanitizerProcessStart, LocksAreFollowedAndRacesFoundAfterAProcessStart)
{
    struct Case {
        const char* handOver;
        bool raceReported;
    };
    for (const Case& c : {Case{"locked", false}, Case{"unlocked", true}}) {
        SCOPED_TRACE(c.handOver);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these options a reported race neither stops the probe nor changes its exit code, so
        // exit code 0 checks only the probe's own result and the race shows up on standard error
        // alone.
        environment.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("halt_on_error=0:exitcode=0"));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(VS_PROCESS_START_PROBE), {QString::fromLatin1(c.handOver)});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitCode(), 0);
        const QByteArray report = probe.readAllStandardError();
        EXPECT_EQ(report.contains("ThreadSanitizer: data race"), c.raceReported) << report.toStdString();
    }
}

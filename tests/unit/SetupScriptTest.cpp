// scripts/setup on a machine that lacks packages, with apt and dpkg replaced by stubs that talk as much as
// the real ones: the terminal gets one line, apt's output goes to the log file the script names.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The exit code stays -1 until a run sets it, and both streams are kept as text.
struct SetupRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class SetupScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(root.filePath("scripts"));
        QDir().mkpath(root.filePath("bin"));
        // The script is copied into a temporary root, so its build/apt.log lands inside that root.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(VS_SOURCE_DIR "/scripts/setup"), root.filePath("scripts/setup")));
        // dpkg-query knows the packages listed in $STUB_INSTALLED ("all": every one); apt-get prints what a
        // real installation prints (its progress and dpkg's "Reading database" lines) and fails when asked
        // to.
        stub(
            "dpkg-query",
            "for p; do :; done\n"
            "case \" $STUB_INSTALLED \" in *\" all \"* | *\" $p \"*) printf 'install ok installed';; esac\n");
        // Each call is appended to $STUB_CALLS, and 300 database lines are printed per call. With
        // $STUB_FAIL set, install fails with exit 100.
        stub("apt-get",
             "echo \"apt-get $*\" >> \"$STUB_CALLS\"\n"
             "for i in $(seq 1 300); do echo \"(Reading database ... $i files and directories\"; done\n"
             "if [ \"$1\" = install ] && [ -n \"$STUB_FAIL\" ]; then\n"
             "  echo 'E: Unable to locate package libqt6webenginecore6-bin'; exit 100; fi\n");
        // The sudo stub runs the command directly, so it finds the stubs on PATH and asks for no
        // password.
        stub("sudo", "exec \"$@\"\n");
    }
    void stub(const char* name, const QByteArray& body) const
    {
        QFile file(root.filePath(QStringLiteral("bin/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Only the owner may run the stub, which is enough for the script started by this test.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    SetupRun run(const QString& installed, bool fail) const
    {
        QProcess setup;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The stub folder comes first on PATH so the script finds the stubs before the real tools.
        env.insert("PATH", root.filePath("bin") + ":/usr/bin:/bin");
        env.insert("STUB_INSTALLED", installed);
        env.insert("STUB_CALLS", root.filePath("calls"));
        env.insert("STUB_FAIL", fail ? "1" : "");
        setup.setProcessEnvironment(env);
        setup.start(QStringLiteral("/bin/bash"), {root.filePath("scripts/setup")});
        // Waits up to 60 s, and a run that takes longer is judged on what it produced so far.
        setup.waitForFinished(60000);
        return {setup.exitCode(), QString::fromUtf8(setup.readAllStandardOutput()),
                QString::fromUtf8(setup.readAllStandardError())};
    }
    QString log() const
    {
        QFile file(root.filePath("build/apt.log"));
        // Gives an empty string when the script wrote no log.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QTemporaryDir root;
};

TEST_F(SetupScriptTest, InstallingSaysInOneLineWhatAndWhyAndKeepsAptsOutputInItsLog)
{
    // cmake and ninja-build count as installed while other packages such as xdotool are missing,
    // so the script must install and name only what is missing.
    const SetupRun ok = run(QStringLiteral("cmake ninja-build"), false);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out.count('\n'), 1) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("the build, the tests and the demo need")) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("xdotool")) << "what is installed: " << ok.out.toStdString();
    EXPECT_FALSE(ok.out.contains("ninja-build")) << "only what is missing: " << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains(root.filePath("build/apt.log"))) << ok.out.toStdString();
    EXPECT_TRUE(ok.err.isEmpty()) << ok.err.toStdString();
    // 300 lines each from the update and the install calls give 600 lines, all in the log and none
    // on the terminal.
    EXPECT_EQ(log().count("Reading database"), 600) << "update and install, both in the log";

    // Nothing installed and a failing install: stdout still gets one line. stderr carries apt's
    // error and the log path in fewer than 20 lines, instead of the 600 lines of progress.
    const SetupRun failed = run(QString(), true);
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_EQ(failed.out.count('\n'), 1) << failed.out.toStdString();
    EXPECT_TRUE(failed.err.contains("Unable to locate package")) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("apt's whole output is in " + root.filePath("build/apt.log")))
        << failed.err.toStdString();
    EXPECT_LT(failed.err.count('\n'), 20) << failed.err.toStdString();
}

TEST_F(SetupScriptTest, NothingMissingIsSilentAndCallsNoApt)
{
    const SetupRun quiet = run(QStringLiteral("all"), false);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
    // The apt-get stub creates the calls file on its first call, so its absence proves apt was
    // never run.
    EXPECT_FALSE(QFile::exists(root.filePath("calls")));
}

} // namespace

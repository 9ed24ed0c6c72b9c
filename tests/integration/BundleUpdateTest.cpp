// Whole-bundle launcher updates against a real nginx: a game folder with a bundled launcher 1.0.0.7 (a
// stand-in program that takes its trial as the real launcher does when its window shows), a publisher
// with a signed bundle archive, and the update run in a process of its own as the launcher runs it at its
// start, so that tests can end it with SIGKILL at any file change (tests/support/fs_fault_shim.cpp).
#include "launcher/app/BundleUpdate.h"
#include "BundleArchiveWriter.h"
#include "LocalServers.h"
#include "Signing.h"
#include "TestProcess.h"
#include "TreeHelpers.h"
#include "launcher/app/UpdateSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString fakeLauncher(int version)
{
    switch (version) {
    case 7:
        return QStringLiteral(VS_FAKE_BUNDLE_LAUNCHER_7);
    case 12:
        return QStringLiteral(VS_FAKE_BUNDLE_LAUNCHER_12);
    default:
        return QStringLiteral(VS_FAKE_BUNDLE_LAUNCHER_13);
    }
}

// A bundle folder as "vs-publish bundle" lays it out, with the stand-in program of the given version:
// OUT/QZGlobalLauncher -> launcher-BUNDLE/QZGlobalLauncher (BUNDLE: the program's version unless told).
void makeBundle(const QString& out, int version, const QString& bundleVersion = {})
{
    const QString markerVersion =
        bundleVersion.isEmpty() ? QStringLiteral("1.0.0.%1").arg(version) : bundleVersion;
    const QString name = "launcher-" + markerVersion;
    QDir().mkpath(out + "/" + name + "/lib");
    ASSERT_TRUE(QFile::copy(fakeLauncher(version), out + "/" + name + "/QZGlobalLauncher"));
    WriteBytes(
        out + "/" + name + "/bundle.ini",
        "[BUNDLE]\nVERSION=" +
            (markerVersion.isEmpty() ? QStringLiteral("1.0.0.%1").arg(version) : markerVersion).toUtf8() +
            "\n");
    WriteBytes(out + "/" + name + "/lib/libpart.so.1", RandomBytes(200000, static_cast<quint32>(version)));
    ASSERT_TRUE(QFile::link(name + "/QZGlobalLauncher", out + "/QZGlobalLauncher"));
}

class BundleUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GenerateUpdateKeys(keys.path()).ok);
        publicKey = QString::fromLatin1(ReadBytes(keys.filePath("update-public.key"))).trimmed();
        resetGame();
    }
    QString game() const { return work.filePath("game"); }
    QString link() const { return game() + "/QZGlobalLauncher"; }
    // The bundle folder the link players start points into.
    QString current() const { return QFileInfo(QFile::symLinkTarget(link())).dir().dirName(); }
    void resetGame()
    {
        QDir(game()).removeRecursively();
        makeBundle(game(), 7);
    }
    // Publishes a bundle of the given program version as the announced version, signed unless told not.
    void publish(int version, const QString& announced = {}, bool sign = true,
                 const QString& markerVersion = {})
    {
        const QString out = work.filePath("out");
        QDir(out).removeRecursively();
        makeBundle(out, version, markerVersion);
        const QString folder = served.filePath("svc/launcher");
        QDir().mkpath(folder);
        const QString archive = folder + "/QZGlobalLauncher-update.tar.zst";
        QFile::remove(archive + ".sig");
        const ArchiveWriteResult written = WriteBundleArchive(out, archive, 3);
        ASSERT_TRUE(written.ok) << written.error.toStdString();
        if (sign) {
            ASSERT_TRUE(SignUpdateFile(keys.filePath("update-private.key"), archive).ok);
        }
        const QString text = announced.isEmpty() ? QStringLiteral("1.0.0.%1").arg(version) : announced;
        WriteBytes(folder + "/launcher.bundle", "[BUNDLE]\r\nVERSION=" + text.toUtf8() +
                                                    "\r\nARCHIVE=QZGlobalLauncher-update.tar.zst\r\nSIZE=" +
                                                    QByteArray::number(written.bytes) + "\r\n");
    }
    // One start's self-update of the launcher players start; the exit code (0: a new launcher took over,
    // 1: this one goes on), or -1 when it was killed.
    int runUpdate(const QString& variable = {}, const QString& value = {})
    {
        return ended(RunToEnd(QStringLiteral(VS_SELF_UPDATE_RUNNER), updateArguments(),
                              {QStringLiteral(VS_FS_FAULT_SHIM), {{variable, value}}}, 60000));
    }
    // The same from a fresh start, killed just before its point-th change of `counted`.
    int runUpdateKilledBefore(qint64 point, qint64 counted)
    {
        return ended(RunKilledBeforeChange(QStringLiteral(VS_SELF_UPDATE_RUNNER), updateArguments(),
                                           QStringLiteral(VS_FS_FAULT_SHIM), point, counted, 60000,
                                           [this] { resetGame(); }));
    }
    QStringList updateArguments() const
    {
        return {link(), nginx.hostSetting() + "/svc", "/launcher", publicKey};
    }
    int ended(const ProgramEnd& end)
    {
        output = QString::fromLocal8Bit(end.errors);
        return end.exitCode;
    }
    QStringList gameEntries() const
    {
        QStringList names =
            QDir(game()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        names.removeIf([](const QString& name) { return name.startsWith("ran-"); });
        std::sort(names.begin(), names.end());
        return names;
    }
    int archiveDownloads() const
    {
        return static_cast<int>(
            nginx.accessLog().count("GET /svc/launcher/QZGlobalLauncher-update.tar.zst "));
    }

    QTemporaryDir work;
    QTemporaryDir served;
    QTemporaryDir keys;
    NginxServer nginx{served.path()};
    QString publicKey;
    QString output;
};

TEST_F(BundleUpdateTest, SignedBundleReplacesTheBundleAndTheNewLauncherRuns)
{
    publish(12);
    ASSERT_EQ(runUpdate(), 0) << output.toStdString();
    EXPECT_EQ(current(), "launcher-1.0.0.12");
    EXPECT_TRUE(QFileInfo::exists(game() + "/ran-1.0.0.12")) << "the new launcher ran";
    EXPECT_EQ(ReadBytes(game() + "/launcher-1.0.0.12/lib/libpart.so.1"), RandomBytes(200000, 12));
    EXPECT_TRUE(QFileInfo(game() + "/launcher-1.0.0.12/QZGlobalLauncher").isExecutable());
    EXPECT_TRUE(output.contains("The launcher 1.0.0.12 reached its window")) << output.toStdString();
    // The next start, from the new bundle, finds nothing newer and clears the old bundle away.
    ASSERT_EQ(runUpdate(), 1) << output.toStdString();
    EXPECT_EQ(gameEntries(), (QStringList{"QZGlobalLauncher", "launcher-1.0.0.12"}));
    EXPECT_EQ(archiveDownloads(), 1);
}

// Each refused bundle leaves the running launcher as it was and nothing of the new one behind.
TEST_F(BundleUpdateTest, RefusedBundlesLeaveTheRunningLauncher)
{
    struct Case {
        const char* name;
        int program;
        QString announced;
        bool sign;
        bool tamper;
        QString bundle; // the version the bundle folder is named after, when not the program's
        const char* logged;
    };
    const Case cases[] = {
        {"unsigned", 12, {}, false, false, {}, "The launcher 1.0.0.12 is not used: it has no signature."},
        {"wrongly signed", 12, {}, true, true, {}, "its signature does not match the publisher's key."},
        {"older than the running one", 7, "1.0.0.6", true, false, {}, nullptr},
        {"program of another version than announced", 12, "1.0.0.14", true, false, "1.0.0.14",
         "its launcher's product version \"1.0.0.12\" is not the announced \"1.0.0.14\"."},
        {"bundle folder of another version",
         12,
         "1.0.0.14",
         true,
         false,
         {},
         "it holds \"launcher-1.0.0.12\", outside launcher-1.0.0.14."},
    };
    for (const Case& c : cases) {
        resetGame();
        publish(c.program, c.announced, c.sign, c.bundle);
        if (c.tamper) {
            const QString archive = served.filePath("svc/launcher/QZGlobalLauncher-update.tar.zst");
            QByteArray bytes = ReadBytes(archive);
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
            WriteBytes(archive, bytes);
        }
        EXPECT_EQ(runUpdate(), 1) << c.name << "\n" << output.toStdString();
        EXPECT_EQ(current(), "launcher-1.0.0.7") << c.name;
        EXPECT_EQ(gameEntries(), (QStringList{"QZGlobalLauncher", "launcher-1.0.0.7"})) << c.name;
        if (c.logged) {
            EXPECT_TRUE(output.contains(QLatin1String(c.logged))) << c.name << "\n" << output.toStdString();
        }
    }
}

TEST_F(BundleUpdateTest, BundleWhoseLauncherExitsAtOnceIsRolledBackAndNotRetried)
{
    publish(13);
    ASSERT_EQ(runUpdate(), 1) << output.toStdString();
    EXPECT_EQ(current(), "launcher-1.0.0.7");
    EXPECT_TRUE(
        output.contains("The launcher 1.0.0.13 is not used and will not be tried again: it ended with "
                        "exit code 3 before its window showed."))
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(game() + "/launcher-1.0.0.13"));
    ASSERT_EQ(runUpdate(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("The launcher 1.0.0.13 is not tried again")) << output.toStdString();
    EXPECT_EQ(archiveDownloads(), 1) << "the refused version is not fetched again";
    EXPECT_EQ(gameEntries(), (QStringList{"QZGlobalLauncher", "launcher-1.0.0.7", "launcher.refused"}));
}

TEST_F(BundleUpdateTest, LauncherThatNeverReachesItsWindowTakesNoTrial)
{
    // A trial that nobody ran any more (the launcher was ended while it waited): the next start rolls it
    // back and refuses the version; a tried launcher that then reaches its window finds nothing to take.
    publish(12);
    makeBundle(work.filePath("unpacked"), 12);
    ASSERT_TRUE(QDir().rename(work.filePath("unpacked/launcher-1.0.0.12"), game() + "/launcher-1.0.0.12"));
    WriteBytes(game() + "/launcher.trial", "[TRIAL]\nVERSION=1.0.0.12\nFOLDER=launcher-1.0.0.12\n");
    ASSERT_EQ(runUpdate(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("The launcher 1.0.0.12 is not used and will not be tried again: it did not "
                                "reach its window when it was tried."))
        << output.toStdString();
    EXPECT_EQ(current(), "launcher-1.0.0.7");
    EXPECT_EQ(archiveDownloads(), 0);
    EXPECT_EQ(gameEntries(), (QStringList{"QZGlobalLauncher", "launcher-1.0.0.7", "launcher.refused"}));
}

// SIGKILL before seeded file changes of the update (download, check, unpack, trial) and before every
// change of the new launcher's switch: the link players start always names a whole bundle, and the
// following starts end with the new launcher.
TEST_F(BundleUpdateTest, KilledAtAnyStepLeavesALauncherThatStartsAndEndsWithTheNewOne)
{
    constexpr quint32 kSeed = 20261216;
    publish(12);
    const QString countFile = work.filePath("changes");
    ASSERT_EQ(runUpdate("VS_CHANGE_COUNT_FILE", countFile), 0) << output.toStdString();
    const qint64 changes = ReadBytes(countFile).trimmed().toLongLong();
    ASSERT_GT(changes, 5);
    QRandomGenerator random(kSeed);
    std::vector<qint64> points;
    for (int i = 0; i < 15; ++i)
        points.push_back(1 + static_cast<qint64>(random.bounded(static_cast<quint32>(changes))));
    for (qint64 last = std::max<qint64>(1, changes - 6); last <= changes; ++last)
        points.push_back(last);
    const auto expectWholeAndConverging = [&](const std::string& where) {
        const QString folder = current();
        EXPECT_TRUE(folder == "launcher-1.0.0.7" || folder == "launcher-1.0.0.12") << where;
        EXPECT_TRUE(QFileInfo(link()).isExecutable()) << where << ": the link names no program";
        for (int start = 0; start < 3 && current() != "launcher-1.0.0.12"; ++start)
            runUpdate();
        EXPECT_EQ(current(), "launcher-1.0.0.12") << where << "\n" << output.toStdString();
        EXPECT_EQ(runUpdate(), 1) << where << "\n" << output.toStdString();
        EXPECT_EQ(gameEntries(), (QStringList{"QZGlobalLauncher", "launcher-1.0.0.12"})) << where;
    };
    for (const qint64 point : points) {
        ASSERT_EQ(runUpdateKilledBefore(point, changes), -1) << point;
        expectWholeAndConverging("update killed before change " + std::to_string(point) + " of " +
                                 std::to_string(changes));
    }

    // The switch the tried launcher makes once its window shows.
    const auto prepareTrial = [&] {
        resetGame();
        makeBundle(work.filePath("unpacked"), 12);
        QDir().rename(work.filePath("unpacked/launcher-1.0.0.12"), game() + "/launcher-1.0.0.12");
        QDir(work.filePath("unpacked")).removeRecursively();
        WriteBytes(game() + "/launcher.trial", "[TRIAL]\nVERSION=1.0.0.12\nFOLDER=launcher-1.0.0.12\n");
    };
    const auto runTried = [&](const QString& variable, const QString& value) {
        return RunToEnd(game() + "/launcher-1.0.0.12/QZGlobalLauncher", {},
                        {QStringLiteral(VS_FS_FAULT_SHIM), {{variable, value}}}, 30000)
            .exitCode;
    };
    prepareTrial();
    ASSERT_EQ(runTried("VS_CHANGE_COUNT_FILE", countFile), 0);
    const qint64 switchChanges = ReadBytes(countFile).trimmed().toLongLong();
    ASSERT_GE(switchChanges, 3);
    for (qint64 point = 1; point <= switchChanges; ++point) {
        prepareTrial();
        ASSERT_EQ(runTried("VS_CRASH_AT", QString::number(point)), -1) << point;
        const std::string where =
            "switch killed before change " + std::to_string(point) + " of " + std::to_string(switchChanges);
        if (QFileInfo::exists(game() + "/launcher.trial")) {
            // Killed before it took the trial: the next start abandons it, as one whose window never came.
            EXPECT_EQ(current(), "launcher-1.0.0.7") << where;
            runUpdate();
            EXPECT_EQ(current(), "launcher-1.0.0.7") << where << "\n" << output.toStdString();
            EXPECT_TRUE(output.contains("did not reach its window")) << where << "\n" << output.toStdString();
            continue;
        }
        expectWholeAndConverging(where);
    }
}

} // namespace

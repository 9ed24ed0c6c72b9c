/*
 * Tests the archive check as a step inside a running patch job, using archives written and sealed
 * under a temporary install's Jrc folder. Each test builds its archives through the fixture, may
 * damage, unseal or replace bytes in them or in the index file, then runs RunArchiveCheck on a
 * RecordingStream. The stream's `then` hook runs on each event, which lets tests cancel or pause
 * at a chosen archive. The results seen are 1 when everything passes, 0 when something is damaged
 * or unreadable, and kArchiveCheckStopped when the check was stopped before any damage was found.
 */
#include "launcher/work/ArchiveCheck.h"
#include "ArchiveSealer.h"
#include "RecordingStream.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/base/LittleEndian.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/TransferGate.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

class ArchiveCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    // The check runs inside the patch job.
    void SetUp() override { progress.Started(WORK_PATCH, 1000); }
    QString jrc() const { return install.filePath("Jrc"); }
    QString archive(int n) const
    {
        // Numbers are zero-padded to five digits, so archive(7) is "<install>/Jrc/JRD00007.JRC".
        return QStringLiteral("%1/JRD%2.JRC").arg(jrc()).arg(n, 5, 10, QLatin1Char('0'));
    }
    void makeSealed(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WriteBytes(archive(i), QByteArray(4, '\0') + RandomBytes(1000 + i * 777, i + 10)));
        ASSERT_TRUE(SealArchives(jrc()).ok);
    }
    void corrupt(int n)
    {
        QByteArray bytes = ReadBytes(archive(n));
        // Flipping the lowest bit of the middle byte keeps the length but changes the content, so
        // only the sealed check can notice it.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
        WriteBytes(archive(n), bytes);
    }
    QTemporaryDir install;
    RecordingStream progress;
};

TEST_F(ArchiveCheckTest, SoundArchivesPassAsAStepOfTheJobThatRunsIt)
{
    makeSealed(3);
    // Sound archives give 1, and the check opens and ends a WORK_FILECHECK step with done and
    // total both equal to the archive count.
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 1);
    EXPECT_EQ(progress.Last(JOB_STARTED, WORK_FILECHECK).kind, WORK_FILECHECK);
    const JobEvent end = progress.Last(JOB_FINISHED);
    EXPECT_EQ(end.kind, WORK_FILECHECK);
    EXPECT_EQ(end.done, 3u);
    EXPECT_EQ(end.total, 3u);
    // After the step ends, the stream is back at the patch job started in SetUp, with its total of
    // 1000.
    EXPECT_EQ(progress.Kind(), WORK_PATCH) << "the stream is back at the patch job";
    EXPECT_EQ(progress.Total(), 1000u);
}

TEST_F(ArchiveCheckTest, DamagedArchivesAreDeletedAndLogged)
{
    makeSealed(4);
    corrupt(1);
    corrupt(3);
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0);
    EXPECT_FALSE(QFile::exists(archive(1)));
    EXPECT_FALSE(QFile::exists(archive(3)));
    EXPECT_TRUE(QFile::exists(archive(0)));
    // Each damaged archive logs one line with two signed numbers joined by "vs", so two corrupted
    // archives give exactly two matches.
    EXPECT_EQ(TestLogText().count(QRegularExpression("\\[MSG\\] -?\\d+ vs -?\\d+\r\n")), 2);
    // The second run finds archive 1 gone, and a missing archive still counts as a failure, logged
    // as an open error that names its path.
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0) << "a deleted archive keeps failing";
    EXPECT_TRUE(TestLogText().contains("target file opne error. " + archive(1)));
}

// The launcher closing stops the check before the next archive. Nothing is known to be damaged then, unless
// an archive already failed (and was removed): the outcome says which.
TEST_F(ArchiveCheckTest, CancelStopsBeforeTheNextArchiveAndKeepsWhatWasFound)
{
    makeSealed(4);
    struct Case {
        const char* name;
        int damaged; // -1: none
        int result;
    };
    // Cancelling after the first archive: damage in archive 2 has not been reached, so the result
    // is kArchiveCheckStopped; damage in archive 0 has already been found, so the result is 0.
    const Case cases[] = {{"nothing found before", 2, kArchiveCheckStopped}, {"damage found before", 0, 0}};
    for (const Case& c : cases) {
        RecordingStream stopping;
        stopping.Started(WORK_PATCH, 1000);
        stopping.then = [&stopping](const JobEvent& event) {
            if (event.kind != WORK_FILECHECK || event.type != JOB_PROGRESS)
                return;
            // Cancel is requested once the progress event for the first archive arrives; the sleep
            // that follows spaces the events past the progress interval.
            if (event.done == 1) // the first archive is checked
                stopping.RequestCancel();
            // Each step of the check then makes an event of its own, however fast the archives are read.
            QThread::msleep(CWorkProgress::kProgressIntervalMs + 10);
        };
        if (c.damaged >= 0)
            corrupt(c.damaged);
        EXPECT_EQ(RunArchiveCheck(install.path(), &stopping), c.result) << c.name;
        EXPECT_EQ(stopping.Kind(), WORK_PATCH) << c.name;
        // Archive 2 was never checked and stays in place, while the damaged archive 0 was checked
        // and deleted.
        EXPECT_EQ(QFile::exists(archive(c.damaged)), c.damaged != 0) << c.name << ": only what was checked";
        EXPECT_TRUE(TestLogText().contains("archive check stopped after 1 of 4 archives")) << c.name;
        // Resealing four fresh archives also restores the one deleted by the previous case.
        makeSealed(4);
    }
}

// The player's pause holds the check between two archives, as it holds the transfers: nothing more is read
// until it ends, and then the check goes on to its end. Closing the launcher while it is held stops it there.
TEST_F(ArchiveCheckTest, APauseHoldsTheCheckBetweenArchivesUntilItEndsOrTheJobStops)
{
    makeSealed(4);
    struct Case {
        const char* name;
        bool stopWhileHeld;
        int result;
        uint64_t lastChecked;
    };
    const Case cases[] = {{"resumed", false, 1, 4}, {"stopped while held", true, kArchiveCheckStopped, 1}};
    for (const Case& c : cases) {
        RecordingStream held;
        held.Started(WORK_PATCH, 1000);
        std::atomic<uint64_t> checked{0};
        // `checked` keeps the latest archive count the check reported; the hook runs on the
        // checking thread, which is why it is atomic.
        held.then = [&checked](const JobEvent& event) {
            if (event.kind != WORK_FILECHECK || event.type != JOB_PROGRESS)
                return;
            checked = event.done;
            if (event.done == 1)
                PauseTransfers();
            QThread::msleep(CWorkProgress::kProgressIntervalMs + 10);
        };
        // The check runs on another thread because it blocks while paused, and this thread has to
        // be free to resume or cancel it.
        std::future<int> result =
            std::async(std::launch::async, [&] { return RunArchiveCheck(install.path(), &held); });
        // Waits up to about five seconds (500 tries of 10 ms) for the hook to pause the transfers.
        for (int i = 0; i < 500 && !TransfersPaused(); ++i)
            QThread::msleep(10);
        ASSERT_TRUE(TransfersPaused()) << c.name;
        // For 700 ms of pause, the check neither finishes nor reports a second archive.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout)
            << c.name << ": the check went on during the pause";
        EXPECT_EQ(checked.load(), 1u) << c.name;
        if (c.stopWhileHeld)
            held.RequestCancel();
        else
            ResumeTransfers();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        // The pause is process-wide, and in the cancelled case it is still on, so it is lifted
        // here so the next case starts unpaused.
        ResumeTransfers();
        EXPECT_EQ(result.get(), c.result) << c.name;
        // A resumed check gets through all 4 archives; a cancelled one stops after the first.
        EXPECT_EQ(checked.load(), c.lastChecked) << c.name;
    }
}

TEST_F(ArchiveCheckTest, UncheckedEntriesAndUnsealedArchivesCountAsSound)
{
    makeSealed(3);
    // Entry 1 is switched off; archive 2 carries no checksum.
    QByteArray index = ReadBytes(jrc() + "/jrd00000.meta");
    // Zeroes the 4 bytes at offset 28, which is 8 bytes into the second 12-byte entry after an
    // 8-byte header.
    index.replace(8 + 12 + 8, 4, QByteArray(4, '\0'));
    WriteBytes(jrc() + "/jrd00000.meta", index);
    // Archive 1 can be removed because its entry is switched off, and the check still passes.
    QFile::remove(archive(1));
    QByteArray unsealed = ReadBytes(archive(2));
    // With the first 4 bytes zeroed, archive 2 has no checksum, so the changed byte at offset 100
    // goes unnoticed and the archive is kept.
    unsealed.replace(0, 4, QByteArray(4, '\0'));
    unsealed[100] = 'z';
    WriteBytes(archive(2), unsealed);
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 1);
    EXPECT_TRUE(QFile::exists(archive(2)));
}

TEST_F(ArchiveCheckTest, BrokenIndexOrTinyArchiveIsNeverReadPast)
{
    struct Case {
        const char* name;
        QByteArray index;
        bool tinyArchive;
    };
    // Five 32-bit values (20 bytes), enough for an 8-byte header and one 12-byte entry, although
    // the header claims more.
    QByteArray claimsFive;
    AppendU32(claimsFive, 1);
    AppendU32(claimsFive, 5);
    AppendU32(claimsFive, 0);
    AppendU32(claimsFive, 10);
    AppendU32(claimsFive, 1);
    // A header with a package count of zero and no table.
    QByteArray zero;
    AppendU32(zero, 1);
    AppendU32(zero, 0);
    const Case cases[] = {
        {"table shorter than its count", claimsFive, false},
        {"no packages", zero, false},
        {"index shorter than its header", QByteArray("\x01\x00", 2), false},
        {"archive of 2 bytes", claimsFive.left(8 + 12).replace(4, 4, QByteArray("\x01\x00\x00\x00", 4)),
         true},
    };
    for (const Case& c : cases) {
        makeSealed(1);
        WriteBytes(jrc() + "/jrd00000.meta", c.index);
        if (c.tinyArchive)
            WriteBytes(archive(0), "ab");
        // Each broken case fails with 0 but still ends its WORK_FILECHECK step and hands the
        // stream back to the patch job.
        EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0) << c.name;
        EXPECT_EQ(progress.Last(JOB_FINISHED).kind, WORK_FILECHECK) << c.name << ": the check ends its step";
        EXPECT_EQ(progress.Kind(), WORK_PATCH) << c.name;
        // Clearing keeps Last(JOB_FINISHED) from finding a finish event left over from an earlier
        // case.
        progress.Clear();
    }
    // With the whole Jrc folder gone, there is no index at all, and the check fails without
    // leaving the patch job.
    QDir(jrc()).removeRecursively();
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0) << "missing index";
    EXPECT_EQ(progress.Kind(), WORK_PATCH) << "missing index";
}

} // namespace

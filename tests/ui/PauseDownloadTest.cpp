// The main window over a real client download from the demo publisher's nginx, under a bandwidth cap:
// PAUSE holds it within a second and the button becomes RESUME; RESUME lets it go on to a whole install.

#include "DemoSiteFixture.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/net/TransferGate.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"
#include "launcher/ui/SkinLabel.h"
#include "launcher/work/WorkItems.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

// Publishes a version-3 client with one large random file into the demo site, caps every transfer,
// then drives the real main window from a zero-delay timer that runs inside the window's modal
// loop while the run downloads. The button is found by its object name and read through its
// accessible name and its grabbed picture, and the download is watched through the size of the
// file growing on disk. kLargeBytes is 24 << 20 = 25165824 bytes (24 MiB), so at the 4 MiB/s cap
// the transfer lasts about six seconds.
constexpr qint64 kLargeBytes = qint64{24} << 20;

class PauseDownloadTest : public DemoSiteTest {
protected:
    void SetUp() override
    {
        DemoSiteTest::SetUp();
        // The published client: version 3 and one large file, a transfer of several seconds under the cap.
        const QString folder = work.filePath("large-client");
        WriteTree(folder, version(3));
        ASSERT_TRUE(WriteBytes(folder + "/data/large.bin", RandomBytes(kLargeBytes, 7)));
        const QString container = work.filePath("site/www/content/Client/download/client.vsoc");
        // QFile::remove returns false when the fixture published no container, so the ASSERT also
        // checks that a container existed to replace.
        ASSERT_TRUE(QFile::remove(container));
        ASSERT_TRUE(BuildContainer(folder, 3, container).ok);
        // 4u << 20 = 4194304 bytes per second, which the status line shows as "max 4 MiB/s".
        SetTransferRateLimit(4u << 20);
    }
    void TearDown() override
    {
        // Transfers are resumed before the cap is cleared, so a test that ended while paused
        // leaves no held transfer behind for the next test.
        ResumeTransfers();
        SetTransferRateLimit(0);
    }
    // Size of the partly written file in the install folder; QFileInfo gives 0 while it does not
    // exist yet.
    qint64 largeBytesHeld() const { return QFileInfo(game() + "/data/large.bin").size(); }
};

TEST_F(PauseDownloadTest, PauseHoldsTheDownloadWithinASecondAndResumeEndsItWhole)
{
    RunOptions options;
    options.installFolder = game();
    options.service = ReadDefaultService(game());
    options.jobs = GameWorkItems(options.service, game());
    options.stepIntervalMs = 100;
    CLauncherRun run(std::move(options));
    LauncherWindowSetup setup;
    QStringList boxes;
    // Every box is answered NO and its text kept, so a failing wait can print what the launcher
    // said and the final check can require that no box came up.
    setup.messageBox = [&boxes](QWidget*, int, const QString& text, bool) {
        boxes << text;
        return static_cast<int>(MSGBOX_NO);
    };
    CQZGlobalLauncherDlg window(run, std::move(setup));
    auto* button = window.findChild<CGameButton*>(QStringLiteral("1010"));
    auto* status = window.findChild<CSkinLabel*>(QStringLiteral("1012"));
    const auto name = [button] {
        return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    };

    // The checks run on a zero-delay timer so they execute inside window.exec(); the scope guard
    // ends the window even when an ASSERT returns early, or exec() would never return.
    QTimer::singleShot(0, &window, [&] {
        const auto finish = qScopeGuard([&] { window.done(0); });
        // More than 1 << 20 bytes (1 MiB) on disk puts the click in the middle of the transfer,
        // well before its 24 MiB end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return largeBytesHeld() > (1 << 20); }, 60000))
            << boxes.join('\n').toStdString();
        EXPECT_EQ(name(), QStringLiteral("Pause"));
        // Taken before the click, so the picture, not just the accessible name, must change on
        // PAUSE.
        const QImage pauseLook = button->grab().toImage();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(run.IsPaused());
        EXPECT_EQ(name(), QStringLiteral("Resume"));
        EXPECT_NE(button->grab().toImage(), pauseLook);
        // Within a second nothing more arrives, and for the next seconds neither.
        QTest::qWait(1000);
        // Sampled one second after the click; the two seconds after it must add no byte.
        const qint64 held = largeBytesHeld();
        QTest::qWait(2000);
        EXPECT_EQ(largeBytesHeld(), held) << "the file still grows while the download is held";
        // Fewer than kLargeBytes held shows the pause came before the transfer was done.
        EXPECT_LT(held, kLargeBytes);
        EXPECT_TRUE(status->Text().contains(QStringLiteral("Paused"))) << status->Text().toStdString();
        EXPECT_TRUE(status->Text().contains(QStringLiteral("max 4 MiB/s"))) << status->Text().toStdString();

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(run.IsPaused());
        EXPECT_EQ(name(), QStringLiteral("Pause"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return largeBytesHeld() > held; }, 5000)) << "RESUME goes on";
        // ACT_READY marks the end of the whole update, install included, allowed up to 90 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return run.Manager().State() == ACT_READY; }, 90000))
            << boxes.join('\n').toStdString();
    });
    run.Start();
    window.exec();

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    // After exec() returns: the installed version is 3 and the game folder matches the published
    // tree file for file.
    EXPECT_EQ(ReadBytes(game() + "/version.dat").trimmed(), QByteArray("3"));
    EXPECT_EQ(gameFiles(), ReadTree(work.filePath("large-client")));
}

} // namespace

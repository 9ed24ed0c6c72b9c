/*
 * Tests the platform layer against the real process and machine the tests run on. They cover the
 * running program's path and id, fresh uuid text, memory and clocks, free disk space, the
 * hidden-file flag kept in extended attributes, XDG folder lookup, the browser URL filter,
 * detached process start and system error texts. Results are checked against POSIX calls,
 * temporary folders and files the tests write themselves.
 */
#include "platform/FileAttributes.h"
#include "platform/KnownFolders.h"
#include "platform/Shell.h"
#include "platform/SystemError.h"
#include "platform/SystemInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, ReportsTheRunningProgram)
{
    // The test binary is named platform_tests. moduleFolder is its folder without a trailing
    // slash, so joining them gives the full path.
    EXPECT_TRUE(platform::modulePath().endsWith("/platform_tests"));
    EXPECT_EQ(platform::moduleFolder() + "/platform_tests", platform::modulePath());
    EXPECT_EQ(platform::processId(), static_cast<uint32_t>(::getpid()));
    // The uuid text is lowercase hex in the 8-4-4-4-12 layout, without braces, and every call
    // makes a new one.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(platform::uuidText())
                    .hasMatch());
    EXPECT_NE(platform::uuidText(), platform::uuidText());
    // Any machine that runs the tests has more than 64 MiB of memory.
    EXPECT_GT(platform::totalPhysicalMemory(), 64ull << 20);
    EXPECT_FALSE(platform::osVersion().isEmpty());
    const uint64_t t0 = platform::tickCount();
    // The tick count never goes backwards between two calls.
    EXPECT_GE(platform::tickCount(), t0);
    // This process is older than the wait below (the system records starts in 10 ms steps), and younger
    // than the machine's time since its boot.
    QThread::msleep(60);
    const auto age = platform::processAge();
    EXPECT_GE(age, std::chrono::milliseconds(50));
    timespec boot{};
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    // CLOCK_BOOTTIME also counts time spent suspended, so a process can never be older than it.
    // The extra second covers the dropped fraction in tv_sec.
    EXPECT_LE(age, std::chrono::seconds(boot.tv_sec + 1));
}

TEST(SystemInfo, DiskSpaceOfAPathThatDoesNotExistYetAsksItsParent)
{
    QTemporaryDir dir;
    const auto existing = platform::availableDiskBytes(dir.path());
    // The path lies three levels below anything that exists, so the answer has to come from the
    // temporary folder itself.
    const auto future = platform::availableDiskBytes(dir.filePath("not/yet/here.bin"));
    ASSERT_TRUE(existing && future);
    EXPECT_GT(*existing, 0u);
    // Same volume; allow for other writers on the machine.
    EXPECT_NEAR(static_cast<double>(*future), static_cast<double>(*existing), 64.0 * 1024 * 1024);
}

TEST(FileAttributes, HiddenFileStaysReadable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("FontLicense.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    f.close();
    // Some file systems (tmpfs without user xattrs, for one) refuse the attribute, so the test is
    // skipped there rather than failed.
    if (!platform::setFileHidden(path, true))
        GTEST_SKIP() << "no user extended attributes on this file system";
    EXPECT_TRUE(platform::isFileHidden(path));
    // Marking a file hidden must not change its contents or stop it from being read.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("text"));
    EXPECT_TRUE(platform::setFileHidden(path, false));
    EXPECT_FALSE(platform::isFileHidden(path));
}

TEST(KnownFolders, FollowXdgLocations)
{
    // The variable stays set for any later test in this process.
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(platform::knownFolderPath(platform::KnownFolder::LocalAppData),
              QStringLiteral("/tmp/xdg-data"));
    // Programs is the applications folder inside the XDG data folder.
    EXPECT_EQ(platform::knownFolderPath(platform::KnownFolder::Programs),
              QStringLiteral("/tmp/xdg-data/applications"));
    EXPECT_FALSE(platform::knownFolderPath(platform::KnownFolder::Desktop).isEmpty());
}

// Each of these is refused by returning false: file and javascript schemes, ftp, http without a
// host, and text that is no URL.
TEST(Shell, BrowserOpensOnlyWebAddresses)
{
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "http://", "not a url"})
        EXPECT_FALSE(platform::openUrlInBrowser(QString::fromLatin1(url))) << url;
}

TEST(Shell, StartsADetachedProcessInItsFolderWithItsEnvironment)
{
    QTemporaryDir dir;
    // The fields are program, arguments, working folder and environment. With sh -c, the word
    // after the script becomes $0, so "arg with blanks" arrives whole as $1.
    const auto pid = platform::startDetachedProcess(
        {"/bin/sh",
         {"-c", "echo \"$VS_PROBE $(pwd) $1\" > out.txt", "sh", "arg with blanks"},
         dir.path(),
         QStringList{"VS_PROBE=seen", "PATH=/usr/bin:/bin"}});
    ASSERT_TRUE(pid.has_value());
    QFile out(dir.filePath("out.txt"));
    // A detached process gives nothing to wait on, so the test polls for up to 500 × 10 ms = 5 s
    // until the output file has content.
    for (int i = 0; i < 500 && out.size() == 0; ++i)
        QThread::msleep(10);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // $(pwd) proves the working folder was set, and $VS_PROBE proves the given environment reached
    // the child.
    EXPECT_EQ(out.readAll().trimmed(), ("seen " + dir.path() + " arg with blanks").toUtf8());
}

TEST(SystemError, TextForCodes)
{
    EXPECT_FALSE(platform::systemErrorText(0).isEmpty());
    EXPECT_FALSE(platform::systemErrorText(ENOENT).isEmpty());
    // A code the system has no text for gives an empty string, not a generic message.
    EXPECT_TRUE(platform::systemErrorText(987654).isEmpty());
}

} // namespace

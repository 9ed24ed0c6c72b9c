/*
 * Checks CLogFile, the process-wide log writer reached through instance(). The tests cover the
 * exact record text, the file it opens under the given folder, how long messages are cut, and
 * whole records under concurrent writes. The file is UTF-16LE with a BOM and CR LF line ends,
 * which readLog decodes.
 */
#include "launcher/base/LogFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Returns an empty string when the file cannot be opened and a marker text when the BOM is
// missing, so either case fails the tests' content checks.
QString readLog(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("<no BOM>");
    return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
}

TEST(LogRecord, IsByteExact)
{
    const QDateTime at(QDate(2016, 5, 7), QTime(4, 3, 9));
    // A record reads month/day/year::time in brackets, then a tab, then [MSG] and the message.
    const QString record = CLogFile::formatRecord(at, QStringLiteral("Check installed."));
    EXPECT_EQ(record, QStringLiteral("[05/07/2016::04:03:09]\t[MSG] Check installed."));
}

// One fixture for the process-wide writer: it can be opened only once per process.
class LogFileTest : public ::testing::Test {
protected:
    // Runs once for the whole suite because open works only once per process. The write before
    // open must not reach the file.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        CLogFile::instance().write(QStringLiteral("before open"));
        CLogFile::instance().open(folder->path());
    }
    // Created in setup and held by pointer, so the folder lasts for the whole suite.
    static QTemporaryDir* folder;
};
QTemporaryDir* LogFileTest::folder = nullptr;

TEST_F(LogFileTest, FileNameCarriesDateTimeAndProcessId)
{
    const QString path = CLogFile::instance().filePath();
    ASSERT_FALSE(path.isEmpty());
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^launcher_\\d{8}_\\d{6}_%1\\.log$").arg(QCoreApplication::applicationPid()))
            .match(name)
            .hasMatch())
        << name.toStdString();
    // The log goes into a Log folder under the folder passed to open.
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder->path() + "/Log");
    EXPECT_FALSE(readLog(path).contains("before open"));
}

TEST_F(LogFileTest, LongMessageIsCutToOneLine)
{
    CLogFile::instance().write(QString(3000, QLatin1Char('m')));
    const QStringList lines = readLog(CLogFile::instance().filePath()).split(QStringLiteral("\r\n"));
    const auto it =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith("mmm"); });
    ASSERT_NE(it, lines.end());
    // The message keeps exactly kMaxMessageLength characters and stays on one line.
    EXPECT_EQ(it->count(QLatin1Char('m')), CLogFile::kMaxMessageLength);
}

TEST_F(LogFileTest, ConcurrentWritersProduceWholeRecords)
{
    constexpr int kThreads = 4;
    constexpr int kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes 300 records naming itself and the record index, padded with 50 x.
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                CLogFile::instance().write(
                    QStringLiteral("thread %1 record %2 %3").arg(t).arg(i).arg(QString(50, 'x')));
        });
    }
    for (auto& th : threads)
        th.join();
    const QStringList lines =
        readLog(CLogFile::instance().filePath()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QRegularExpression whole(QStringLiteral(
        "^\\[\\d\\d/\\d\\d/\\d{4}::\\d\\d:\\d\\d:\\d\\d\\]\t\\[MSG\\] thread (\\d) record (\\d+) x{50}$"));
    int seen = 0;
    for (const QString& line : lines) {
        // Lines from earlier tests carry no "thread " text and are skipped.
        if (!line.contains(QStringLiteral("thread ")))
            continue;
        EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
        ++seen;
    }
    // 4 × 300 = 1200 whole records, none lost or run together.
    EXPECT_EQ(seen, kThreads * kRecords);
}

} // namespace

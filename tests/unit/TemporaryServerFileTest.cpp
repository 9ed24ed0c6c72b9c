#include "launcher/base/TemporaryServerFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TemporaryServerFileTest : public ::testing::Test {
protected:
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }
    QTemporaryDir folder;
};

// A game may ship files named like the launcher's fetches; only what a fetch of the launcher left goes.
TEST_F(TemporaryServerFileTest, OnlyTheFilesOfFetchesCutOffAreRemovedAtTheNextStart)
{
    write("12345678", "the game's");
    write("00042", "the game's");
    // A run that ends (killed, power lost) while its server file is on disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const TemporaryServerFile fetched(folder.path());
        QFile file(fetched.path());
        const bool written = file.open(QIODevice::WriteOnly) && file.write("[COMMON]\r\n") == 10;
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(files().size(), 4) << files().join(' ').toStdString(); // its file and the list are left

    RemoveLeftoverServerFiles(folder.path());
    EXPECT_EQ(files(), (QStringList{"00042", "12345678"}));
}

} // namespace

#include "platform/NamedMutex.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString uniqueName()
{
    return "test_mutex_" + QUuid::createUuid().toString(QUuid::Id128);
}

// A child process that takes the mutex, reports whether it already existed, then waits to be killed.
struct Holder {
    pid_t pid = -1;
    bool existed = false;

    explicit Holder(const QString& name)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            platform::NamedMutex m;
            const char answer = m.create(name) ? (m.alreadyExisted() ? 'E' : 'N') : 'F';
            (void)!::write(fds[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        char answer = 0;
        (void)!::read(fds[0], &answer, 1);
        ::close(fds[0]);
        existed = answer == 'E';
    }
    void crash()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(NamedMutex, SecondHolderSeesItExists)
{
    const QString name = uniqueName();
    platform::NamedMutex first;
    ASSERT_TRUE(first.create(name));
    EXPECT_FALSE(first.alreadyExisted());

    Holder other(name);
    EXPECT_TRUE(other.existed);
    other.crash();
}

TEST(NamedMutex, ExistsWhileAnyHolderLivesAndVanishesWhenTheLastCrashes)
{
    const QString name = uniqueName();
    EXPECT_FALSE(platform::NamedMutex::exists(name));
    Holder launcher(name);
    EXPECT_FALSE(launcher.existed);
    Holder helper(name);
    EXPECT_TRUE(helper.existed);

    launcher.crash();
    EXPECT_TRUE(platform::NamedMutex::exists(name)) << "the helper still holds it";
    helper.crash();
    EXPECT_FALSE(platform::NamedMutex::exists(name));

    platform::NamedMutex again;
    ASSERT_TRUE(again.create(name));
    EXPECT_FALSE(again.alreadyExisted());
}

TEST(NamedMutex, CloseReleasesTheName)
{
    const QString name = uniqueName();
    platform::NamedMutex m;
    ASSERT_TRUE(m.create(name));
    Holder whileHeld(name);
    EXPECT_TRUE(whileHeld.existed);
    whileHeld.crash();
    m.close();
    EXPECT_FALSE(platform::NamedMutex::exists(name));
}

// A lock that cannot be taken is not a running copy: create() fails and says why, so that the launcher can
// tell the player instead of ending silently.
TEST(NamedMutex, UnusableLockFolderGivesNoHandleAndSaysWhy)
{
    QTemporaryDir work;
    struct Case {
        const char* name;
        QString folder;
        const char* cause;
    };
    QFile file(work.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::vector<Case> cases = {
        {"a runtime folder that cannot exist", work.filePath("file/vessaria"), "Not a directory"},
    };
    if (::geteuid() == 0) {
        // Another user's folder where the lock would be (one planted in /tmp before the player's first
        // start).
        QDir().mkpath(work.filePath("others"));
        ASSERT_EQ(::chown(QFile::encodeName(work.filePath("others")).constData(), 65534, 65534), 0);
        cases.push_back(
            {"another user's folder", work.filePath("others"), "belongs to another user (uid 65534)"});
    }
    const QByteArray saved = qgetenv("VS_MUTEX_DIR");
    for (const Case& c : cases) {
        qputenv("VS_MUTEX_DIR", QFile::encodeName(c.folder));
        platform::NamedMutex m;
        EXPECT_FALSE(m.create(uniqueName())) << c.name;
        EXPECT_FALSE(m.isHeld()) << c.name;
        EXPECT_TRUE(m.failure().startsWith(c.folder) && m.failure().contains(QLatin1String(c.cause)))
            << c.name << ": " << m.failure().toStdString();
    }
    qputenv("VS_MUTEX_DIR", saved);
    if (saved.isEmpty())
        qunsetenv("VS_MUTEX_DIR");
    platform::NamedMutex usable;
    EXPECT_TRUE(usable.create(uniqueName()));
    EXPECT_TRUE(usable.failure().isEmpty());
}

} // namespace

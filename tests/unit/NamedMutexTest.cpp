#include "platform/NamedMutex.h"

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

} // namespace

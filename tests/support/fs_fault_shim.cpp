// Loaded with LD_PRELOAD into a program under test, this counts the calls that change files and, when
// asked, ends the process with SIGKILL just before one of them, or lets writes to regular files fail
// with ENOSPC once the disk is "full":
//   VS_CRASH_AT=N           SIGKILL just before the N-th change (counted from 1)
//   VS_CHANGE_COUNT_FILE=P  at exit, the number of changes made is written to P
//   VS_DISK_BYTES=B         writes to regular files fail with ENOSPC beyond B bytes in all
//   VS_SWAP_ON=NAME         just before the first file named NAME is created, the folder VS_SWAP_FOLDER is
//                           moved aside (to the same name with ".moved") and a symbolic link to
//                           VS_SWAP_TARGET takes its place: a link swapped in while the program runs
//   VS_SLOW_WRITES_TO=SUFFIX, VS_SLOW_WRITE_RATE=B
//                           writes to files whose path ends with SUFFIX go at B bytes per second: a slow
//                           disk under one kind of file, so that a test can act while it is written
// Changes are writes to regular files, creating or truncating opens (openat2 among them), renames, links,
// deletions and folder creation. The variables are removed at start, so that programs this one starts run
// untouched.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

long long g_crashAt = -1;
long long g_diskBytes = -1;
char g_countFile[4096];
char g_swapOn[256];
char g_swapFolder[4096];
char g_swapTarget[4096];
char g_slowSuffix[256];
long long g_slowRate = -1;
std::atomic<long long> g_changes{0};
std::atomic<long long> g_written{0};

long long envNumber(const char* name)
{
    const char* text = getenv(name);
    const long long value = text != nullptr && *text != 0 ? atoll(text) : -1;
    unsetenv(name);
    return value;
}

// Copies a variable's text into `to` and removes the variable.
void envText(const char* name, char* to, size_t size)
{
    const char* text = getenv(name);
    if (text != nullptr)
        snprintf(to, size, "%s", text);
    unsetenv(name);
}

void writeCount()
{
    if (g_countFile[0] == 0)
        return;
    FILE* f = fopen(g_countFile, "w");
    if (f != nullptr) {
        std::fprintf(f, "%lld\n", g_changes.load());
        fclose(f);
    }
}

__attribute__((constructor)) void start()
{
    g_crashAt = envNumber("VS_CRASH_AT");
    g_diskBytes = envNumber("VS_DISK_BYTES");
    const char* countFile = getenv("VS_CHANGE_COUNT_FILE");
    if (countFile != nullptr) {
        snprintf(g_countFile, sizeof g_countFile, "%s", countFile);
        unsetenv("VS_CHANGE_COUNT_FILE");
        atexit(writeCount);
    }
    envText("VS_SWAP_ON", g_swapOn, sizeof g_swapOn);
    envText("VS_SWAP_FOLDER", g_swapFolder, sizeof g_swapFolder);
    envText("VS_SWAP_TARGET", g_swapTarget, sizeof g_swapTarget);
    envText("VS_SLOW_WRITES_TO", g_slowSuffix, sizeof g_slowSuffix);
    g_slowRate = envNumber("VS_SLOW_WRITE_RATE");
    unsetenv("LD_PRELOAD");
}

#define REAL(name) (reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name)))

// Once: the folder is moved aside and the link put in its place, when `path` names the awaited file.
void swapIfAwaited(const char* path)
{
    static std::atomic<bool> swapped{false};
    if (path == nullptr || g_swapOn[0] == 0 || swapped.load())
        return;
    const size_t length = strlen(path);
    const size_t name = strlen(g_swapOn);
    if (length < name || strcmp(path + length - name, g_swapOn) != 0 ||
        (length > name && path[length - name - 1] != '/'))
        return;
    // Not yet when the folder is still to be made: the program tries the file first, then makes it.
    struct stat info;
    if (stat(g_swapFolder, &info) != 0 || swapped.exchange(true))
        return;
    char aside[4200];
    snprintf(aside, sizeof aside, "%s.moved", g_swapFolder);
    if (REAL(rename)(g_swapFolder, aside) != 0 || symlink(g_swapTarget, g_swapFolder) != 0)
        abort(); // the test's set-up is wrong: better no run than one that tests nothing
}

void change()
{
    const long long n = g_changes.fetch_add(1) + 1;
    if (n == g_crashAt)
        raise(SIGKILL);
}

bool isRegular(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Takes the time a write of `size` bytes takes on the slow disk, when the file is one of its kind.
void slowDown(int fd, size_t size)
{
    if (g_slowSuffix[0] == 0 || g_slowRate <= 0)
        return;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    const size_t suffix = strlen(g_slowSuffix);
    if (length < 0 || static_cast<size_t>(length) < suffix)
        return;
    path[length] = 0;
    if (strcmp(path + length - suffix, g_slowSuffix) == 0)
        usleep(static_cast<useconds_t>(static_cast<long long>(size) * 1000000 / g_slowRate));
}

// How much of a write of `size` bytes the "disk" still takes; -1 with ENOSPC when nothing.
ssize_t room(size_t size)
{
    const auto wanted = static_cast<long long>(size);
    if (g_diskBytes < 0)
        return static_cast<ssize_t>(size);
    const long long used = g_written.fetch_add(wanted);
    if (used >= g_diskBytes) {
        g_written.fetch_sub(wanted);
        errno = ENOSPC;
        return -1;
    }
    const long long left = g_diskBytes - used;
    if (wanted > left) {
        g_written.fetch_sub(wanted - left);
        return static_cast<ssize_t>(left);
    }
    return static_cast<ssize_t>(size);
}

bool opensForChange(int flags)
{
    return (flags & (O_CREAT | O_TRUNC)) != 0;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size)
{
    if (!isRegular(fd))
        return REAL(write)(fd, data, size);
    change();
    slowDown(fd, size);
    const ssize_t allowed = room(size);
    return allowed < 0 ? -1 : REAL(write)(fd, data, static_cast<size_t>(allowed));
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    if (!isRegular(fd))
        return REAL(pwrite64)(fd, data, size, offset);
    change();
    slowDown(fd, size);
    const ssize_t allowed = room(size);
    return allowed < 0 ? -1 : REAL(pwrite64)(fd, data, static_cast<size_t>(allowed), offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    return pwrite64(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    if (!isRegular(fd))
        return REAL(writev)(fd, parts, count);
    change();
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += parts[i].iov_len;
    slowDown(fd, size);
    if (room(size) != static_cast<ssize_t>(size)) {
        errno = ENOSPC; // a short vector write is not worth imitating
        return -1;
    }
    return REAL(writev)(fd, parts, count);
}

#define OPEN_LIKE(name, ...)                                                                                 \
    {                                                                                                        \
        mode_t mode = 0;                                                                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                 \
            va_list args;                                                                                    \
            va_start(args, flags);                                                                           \
            mode = static_cast<mode_t>(va_arg(args, unsigned));                                              \
            va_end(args);                                                                                    \
        }                                                                                                    \
        if (opensForChange(flags)) {                                                                         \
            swapIfAwaited(path);                                                                             \
            change();                                                                                        \
        }                                                                                                    \
        return REAL(name)(__VA_ARGS__, flags, mode);                                                         \
    }

// Macro calls without semicolons, which the formatter would join with the function after them into one line.
// clang-format off
int open(const char* path, int flags, ...) OPEN_LIKE(open, path)
int open64(const char* path, int flags, ...) OPEN_LIKE(open64, path)
int openat(int dir, const char* path, int flags, ...) OPEN_LIKE(openat, dir, path)
int openat64(int dir, const char* path, int flags, ...) OPEN_LIKE(openat64, dir, path)

// openat2 has no C library wrapper: programs reach it through syscall(), whose other uses pass through.
long syscall(long number, ...)
{
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& value : a)
        value = va_arg(args, long);
    va_end(args);
    if (number == SYS_openat2) {
        const auto* how = reinterpret_cast<const open_how*>(a[2]);
        if (how != nullptr && opensForChange(static_cast<int>(how->flags))) {
            swapIfAwaited(reinterpret_cast<const char*>(a[1]));
            change();
        }
    }
    return REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
// clang-format on

#define CHANGE(ret, name, params, args)                                                                      \
    ret name params                                                                                          \
    {                                                                                                        \
        change();                                                                                            \
        return REAL(name) args;                                                                              \
    }

// clang-format off: a list of macro calls without semicolons reads as one statement to the formatter.
CHANGE(int, rename, (const char* a, const char* b), (a, b))
CHANGE(int, renameat, (int da, const char* a, int db, const char* b), (da, a, db, b))
CHANGE(int, renameat2, (int da, const char* a, int db, const char* b, unsigned f), (da, a, db, b, f))
CHANGE(int, unlink, (const char* a), (a))
CHANGE(int, unlinkat, (int d, const char* a, int f), (d, a, f))
CHANGE(int, rmdir, (const char* a), (a))
CHANGE(int, mkdir, (const char* a, mode_t m), (a, m))
CHANGE(int, mkdirat, (int d, const char* a, mode_t m), (d, a, m))
CHANGE(int, link, (const char* a, const char* b), (a, b))
CHANGE(int, linkat, (int da, const char* a, int db, const char* b, int f), (da, a, db, b, f))
CHANGE(int, ftruncate, (int fd, off_t n), (fd, n))
CHANGE(int, ftruncate64, (int fd, off64_t n), (fd, n))
CHANGE(int, truncate, (const char* a, off_t n), (a, n))
// clang-format on

} // extern "C"

#pragma once
// Stand-ins for the Windows process and system queries the launcher uses:
// GetModuleFileName, GetTickCount, GetCurrentProcessId, UuidCreate + UuidToString,
// GetUserDefaultUILanguage, GlobalMemoryStatusEx, the OS version query and GetDiskFreeSpaceEx.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// Full path of the running program (/proc/self/exe on Linux).
QString modulePath();
// modulePath() without the file name.
QString moduleFolder();
// Milliseconds since an arbitrary fixed point, monotonic (GetTickCount64).
uint64_t tickCount();
// Low 32 bits of tickCount(), as GetTickCount returns them.
uint32_t tickCount32();
uint32_t processId();
// How long ago the system started this process (GetProcessTimes' creation time), in the system's steps of
// its record (10 ms on Linux); zero when it cannot be read. The program's own first line runs later than
// that by the time the system took to load it and its libraries.
std::chrono::milliseconds processAge();
// A fresh random UUID in its 36-character text form ("xxxxxxxx-xxxx-..."), lower case; empty on failure.
QString uuidText();
// Interface language as a BCP 47 tag ("en-US", "fr-FR", "de-DE") from the locale environment.
QString userInterfaceLanguage();
uint64_t totalPhysicalMemory();
// True when the system runs 64-bit programs, whatever this program's own build (IsWow64Process's question).
bool systemRuns64BitPrograms();
// Product name and kernel version, e.g. ("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64").
QString osName();
QString osVersion();
// Bytes available to this user on the volume holding path (the caller's quota, like GetDiskFreeSpaceEx's
// first result). The path may name a file or folder that does not exist yet: its nearest existing parent
// is asked. Empty when nothing could be asked.
std::optional<uint64_t> availableDiskBytes(const QString& path);

} // namespace platform

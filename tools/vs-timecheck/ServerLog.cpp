/*
 * Appends timestamped lines to a file, or to stderr when no path is given, and nothing is written
 * until Open has succeeded. Line is limited to linesPerSecond calls between Ticks, while Event is
 * never limited. Tick reports how many lines were dropped and starts a new count. The file is kept
 * under sizeCap by Rotate.
 */
#include "ServerLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <unistd.h>

CServerLog::CServerLog(Options options) : m_options(std::move(options)) {}

CServerLog::~CServerLog()
{
    // stderr is shared and is never closed here.
    if (m_file && m_file != stderr)
        std::fclose(m_file);
}

bool CServerLog::Open(std::string& error)
{
    if (m_options.path.empty()) {
        m_file = stderr;
        return true;
    }
    // Append mode, with close-on-exec ("e").
    m_file = std::fopen(m_options.path.c_str(), "ae");
    if (!m_file) {
        error = "cannot open the log " + m_options.path + ": " + std::strerror(errno);
        return false;
    }
    const long size = std::ftell(m_file);
    // The size count starts from the file's current position. A failing ftell (-1) counts as zero.
    m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    return true;
}

void CServerLog::Line(const char* format, ...)
{
    // A dropped line is only counted, and the count comes out at the next Tick.
    if (m_linesThisSecond >= m_options.linesPerSecond) {
        ++m_leftOut;
        return;
    }
    ++m_linesThisSecond;
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void CServerLog::Event(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void CServerLog::Tick()
{
    // Written with Event so that this summary is not limited itself.
    if (m_leftOut > 0)
        Event("%llu more lines left out in the last second", static_cast<unsigned long long>(m_leftOut));
    m_leftOut = 0;
    m_linesThisSecond = 0;
}

void CServerLog::Write(const char* format, va_list args)
{
    if (!m_file)
        return;
    char line[1024];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::size_t length = std::strftime(line, sizeof line, "[%Y-%m-%d %H:%M:%S] ", &local);
    // After the 22-character timestamp, vsnprintf gets 1001 bytes: at most 1000 characters plus
    // the NUL.
    const int text = std::vsnprintf(line + length, sizeof line - length - 1, format, args);
    // vsnprintf returns the length it wanted, so it is clamped to 1022. A 2000-character message
    // gives min(1022, 2022) = 1022, and the newline then goes where the NUL was. On a format error
    // only the timestamp is kept.
    length = text < 0 ? length : std::min(sizeof line - 2, length + static_cast<std::size_t>(text));
    line[length++] = '\n';
    // stderr has no cap.
    if (m_file != stderr && m_size + length > m_options.sizeCap) {
        Rotate();
        if (m_size + length > m_options.sizeCap)
            return; // neither rotated nor emptied: the line is lost rather than the cap
    }
    if (std::fwrite(line, 1, length, m_file) == length)
        m_size += length;
    std::fflush(m_file);
}

// path.N-1 becomes path.N ... path becomes path.1, and a new path is started. Where a rename fails (no
// right to the folder) the file is emptied instead: the cap holds either way.
void CServerLog::Rotate()
{
    const std::string& path = m_options.path;
    // With keep at 0 nothing is renamed, and the file is reopened with "we", which empties it.
    bool renamed = m_options.keep > 0;
    // With keep 3: path.2 becomes path.3, path.1 becomes path.2, path becomes path.1. ENOENT
    // counts as success, so a missing file does not stop the chain.
    for (int n = m_options.keep - 1; renamed && n >= 0; --n) {
        const std::string from = n == 0 ? path : path + "." + std::to_string(n);
        const std::string to = path + "." + std::to_string(n + 1);
        renamed = std::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT;
    }
    std::FILE* next = std::fopen(path.c_str(), renamed ? "ae" : "we");
    if (next) {
        std::fclose(m_file);
        m_file = next;
        m_size = 0;
    } else if (ftruncate(fileno(m_file), 0) == 0) {
        m_size = 0;
    }
}

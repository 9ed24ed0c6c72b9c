#pragma once
// The time-check server's log. An attacker decides how often the server has something to say, so the log
// cannot be allowed to grow with the attack: ordinary lines are limited to a number a second (the rest
// are counted in one line), and a log file is rotated when it reaches its size cap, keeping a fixed
// number of old files. Lines that say the server changed state are written whatever the rate: each state
// change can happen at most once a second.

#include <cstdint>
#include <cstdio>
#include <string>

class CServerLog {
public:
    struct Options {
        std::string path;                         // empty: standard error, neither capped nor rotated
        std::uint64_t sizeCap = 16 * 1024 * 1024; // bytes of one file; then it becomes path.1
        int keep = 3;                             // old files path.1 ... path.N; 0: the file starts afresh
        int linesPerSecond = 20;
    };

    explicit CServerLog(Options options);
    ~CServerLog();
    CServerLog(const CServerLog&) = delete;
    CServerLog& operator=(const CServerLog&) = delete;

    // Opens the file for appending; false with the cause in error.
    bool Open(std::string& error);
    // A line within the rate limit, or counted for Tick's line.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line about the server's state, written whatever the rate.
    void Event(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Once a second: writes how many lines the limit left out, and opens the next second's allowance.
    void Tick();

private:
    void Write(const char* format, va_list args);
    void Rotate();

    Options m_options;
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
    int m_linesThisSecond = 0;
    std::uint64_t m_leftOut = 0;
};

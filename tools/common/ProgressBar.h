#pragma once
// A progress line for the console tools: redrawn in place on a terminal (at most ten times a second),
// plain lines at every tenth of the way otherwise.

#include <QString>
#include <cstdio>

class ProgressBar {
public:
    explicit ProgressBar(std::FILE* out = stdout);
    bool isTerminal() const { return m_terminal; }
    // percent 0..100; text follows the bar. force draws even when a redraw is not due.
    void update(int percent, const QString& text, bool force = false);
    // Ends the redrawn line so that other output starts on a line of its own.
    void finishLine();

private:
    std::FILE* m_out;
    bool m_terminal;
    bool m_open = false;
    int m_lastTenth = -1;
    uint64_t m_lastDrawMs = 0;
};

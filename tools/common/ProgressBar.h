#pragma once
// A progress line for the console tools: redrawn in place on a terminal (at most ten times a second,
// never wider than the terminal, so it cannot wrap), plain lines at every tenth of the way otherwise.

#include <QString>
#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    explicit ProgressBar(std::FILE* out = stdout);
    bool isTerminal() const { return m_terminal; }
    // percent 0..100; text follows the bar. force draws even when a redraw is not due.
    void update(int percent, const QString& text, bool force = false);
    // Ends the redrawn line so that other output starts on a line of its own.
    void finishLine();

    // The line drawn on a terminal of the given width: bar, percentage and as much of the text as fits
    // in columns - 1 characters (the last column stays free so that no terminal wraps).
    static QString FitLine(int percent, const QString& text, int columns);

private:
    int columns() const;

    std::FILE* m_out;
    bool m_terminal;
    bool m_open = false;
    int m_lastTenth = -1;
    uint64_t m_lastDrawMs = 0;
};

// "512 B", "12.0 KiB", "58.17 MiB", "1.25 GiB": binary units, named as such.
QString FormatBytes(uint64_t bytes);
// "0.4 s", "12.3 s", "2 min 05 s", "1 h 02 min".
QString FormatDuration(uint64_t milliseconds);

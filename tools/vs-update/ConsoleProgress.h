#pragma once
// Shows a job's display state on the console: a redrawn progress bar on a terminal, plain lines
// (job start, every tenth of the way, job end) otherwise.

#include "launcher/action/JobDisplay.h"

#include <cstdio>

class ConsoleProgress {
public:
    explicit ConsoleProgress(std::FILE* out);
    void show(const JobDisplayState& state, int phase);
    // Ends a redrawn bar before other text is printed.
    void breakLine();

private:
    std::FILE* m_out;
    bool m_terminal;
    bool m_barOpen = false;
    int m_lastTenth = -1;
    uint64_t m_lastDrawMs = 0;
};

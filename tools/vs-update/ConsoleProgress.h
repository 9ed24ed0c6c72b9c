#pragma once
// Shows a job's display state with the console progress bar.

#include "ProgressBar.h"
#include "launcher/action/JobDisplay.h"

class ConsoleProgress {
public:
    explicit ConsoleProgress(std::FILE* out) : m_bar(out) {}
    void show(const JobDisplayState& state, int phase);
    void breakLine() { m_bar.finishLine(); }

private:
    ProgressBar m_bar;
};

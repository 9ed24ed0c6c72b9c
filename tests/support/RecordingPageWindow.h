#pragma once
// A main window stand-in for the page bridge: records what the bridge asks of the window.

#include "browser/PageWindow.h"

#include <QStringList>

struct RecordingPageWindow : browser::PageWindow {
    std::atomic<int> loginFlag{0};
    int refreshes = 0;
    QStringList tokens;
    QStringList errors;

    std::atomic<int>& LoginFlag() override { return loginFlag; }
    void RefreshPlayButton() override { ++refreshes; }
    void PostPlayToken(const QString& token) override { tokens << token; }
    void PostPageError(const QString& text) override { errors << text; }
};

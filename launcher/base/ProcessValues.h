#pragma once
// Values set once at start-up and read by every layer of the launcher.

#include <QString>
#include <atomic>

enum LanguageIndex { LANG_ENGLISH = 1, LANG_FRENCH = 2, LANG_GERMAN = 3 };

struct ProcessValues {
    QString sessionId;     // 32 upper-case hex characters; empty when no UUID could be made
    QString installFolder; // the game's folder, where the launcher lives
    std::atomic<int> languageIndex{LANG_ENGLISH};
    std::atomic<int> betaFlag{0};
    std::atomic<int> startupDone{0};
    std::atomic<int> quitFlag{0}; // only ever set to 1; the background checks end on it
};

ProcessValues& processValues();

// "%s\name" against the install folder, with this platform's separator.
QString installPath(const QString& name);

#pragma once
// What is still process-wide: the player's language, which every view shows its words in and the options
// dialog changes while the launcher runs. Everything else a part of the launcher needs (the game's folder,
// the run's id, the server's Config.ini) is handed to it by the run or the program's entry point.

#include <atomic>

enum LanguageIndex { LANG_ENGLISH = 1, LANG_FRENCH = 2, LANG_GERMAN = 3 };

struct ProcessValues {
    std::atomic<int> languageIndex{LANG_ENGLISH};
};

ProcessValues& processValues();

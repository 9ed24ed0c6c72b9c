#pragma once
// The language the player reads the launcher in. The start-up settles it from the player's files; the run
// owns it from then on and hands it to its views and to the PLAY flow, which read it on the run's thread
// whenever they put words together; the options dialog changes it while the window shows it.

enum LanguageIndex { LANG_ENGLISH = 1, LANG_FRENCH = 2, LANG_GERMAN = 3 };

class CPlayerLanguage {
public:
    explicit CPlayerLanguage(int index = LANG_ENGLISH) : m_index(index) {}
    // One owner: whoever shows words holds a reference and sees every change.
    CPlayerLanguage(const CPlayerLanguage&) = delete;
    CPlayerLanguage& operator=(const CPlayerLanguage&) = delete;

    int Index() const { return m_index; }
    void Set(int index) { m_index = index; }

private:
    int m_index;
};

#pragma once
// How the main window writes its figures and names its region, and the page address rules, by interface
// language (1 English, 2 French, 3 German; anything else English). Its words are in the message table.

#include <QString>
#include <cstdint>
#include <optional>

namespace WindowTexts {

// The region label for launcher.config's Region value ("North America" in any case, or anything else).
QString RegionName(const QString& region, int language);
// "?lang=EN", "?lang=FR" or "?lang=DE".
QString LanguageQuery(int language);

// The play button's picture strip for a display mode (3..8), or 0 for a mode without one.
int PlayStripId(int mode, int language);

// A running job's figures as the window's labels show them.
// "%.2fGB" above 1 GiB, else "%.2fMB".
QString SizeText(uint64_t bytes);
// "(%.2fMB / s)".
QString SpeedText(uint64_t bytesPerSecond);
// "%02d:%02d:%02d"; whole days are dropped (26 hours and 5 minutes show as 02:05:00).
QString RemainingText(uint64_t seconds);
// The status line of a download that has just begun.
QString DownloadStartStatus();
// The status line of a running job: its sizes (none while the total is unknown), then its speed, or the
// word for a held job in place of a speed that would only fall; then the bandwidth cap, when one is set.
QString JobStatus(uint64_t done, uint64_t total, std::optional<uint64_t> bytesPerSecond, bool paused,
                  uint64_t rateCap, int language);
// The remaining time of a held job: no figure, as none would count down.
QString PausedRemainingText();

// What screen readers call the skinned buttons: the word the picture shows, in sentence case (a screen
// reader spells some capitals out letter by letter).
enum SkinControl {
    CONTROL_OPTIONS,
    CONTROL_MINIMIZE,
    CONTROL_CLOSE,
    CONTROL_YES,
    CONTROL_NO,
    CONTROL_OK,
    CONTROL_SAVE,
    CONTROL_CANCEL,
};
QString ControlName(SkinControl control, int language);
// The play button's name for a display mode (3..8); empty for a mode without a look.
QString PlayButtonName(int mode, int language);
// The action button while a download or a patch can be held: PAUSE, or RESUME once it is held.
int PauseStripId(bool paused, int language);
QString PauseButtonName(bool paused, int language);

} // namespace WindowTexts

namespace StartAddress {

// The address the window starts with: the built-in test page for an empty address, then the language
// query appended as it is (an address may already carry one).
QString Initial(const QString& address, const QString& testPage, int language);
// Before the window is first shown: the default launcher page for an empty address, and the language
// query when the address has none.
QString Normalized(const QString& address, const QString& defaultPage, int language);
// After a language change: every language query removed, the new one appended.
QString WithLanguage(const QString& address, int language);

} // namespace StartAddress

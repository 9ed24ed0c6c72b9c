#pragma once
// The main window's own texts and the page address rules, by interface language (1 English, 2 French,
// 3 German; anything else English).

#include <QString>

namespace WindowTexts {

QString ReadyStatus(int language);
QString CloseQuestion(int language);
QString NotLoggedIn(int language);
QString RemainingCaption(int language);
// The region label for launcher.config's Region value ("North America" in any case, or anything else).
QString RegionName(const QString& region, int language);
// "?lang=EN", "?lang=FR" or "?lang=DE".
QString LanguageQuery(int language);

// The play button's picture strip for a display mode (3..8), or 0 for a mode without one.
int PlayStripId(int mode, int language);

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

#pragma once
// Error codes the player sees, their texts in the three interface languages, and the report that goes
// to the launcher page for every shown error.

#include <QString>

// Text of a code in a language (1 English, 2 French, 3 German; anything else English). An unknown code
// gives the system's text for the thread's last error, or a fixed fallback.
QString Lookup(int languageIndex, int code);

// The text of a job error: the code's template with the detail filled into its "%s" when the detail has
// at least two characters.
QString ErrorText(int code, const QString& detail, int languageIndex);

// One of three texts (UTF-8) by language index; anything but French or German gives the English one.
QString LocalizedText(int languageIndex, const char* english, const char* french, const char* german);

struct ErrorReport {
    QString event; // "error_<code>"
    QString value; // "<text>_<session id>" without line feeds
};
ErrorReport BuildErrorReport(int code, const QString& shownText, const QString& sessionId);

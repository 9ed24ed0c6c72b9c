#pragma once
// Every word the player reads, in the three interface languages, in one place: the error codes with their
// texts, the report that goes to the launcher page for every shown error, and the other words by key
// (TextId) for the windows, the questions the engine asks and the console.

#include <QString>
#include <QStringList>

// Text of a code in a language (1 English, 2 French, 3 German; anything else English). An unknown code
// gives the system's text for the thread's last error, or a fixed fallback.
QString Lookup(int languageIndex, int code);

// The text of a job error: the code's template with the detail filled into its "%s" when the detail has
// at least two characters.
QString ErrorText(int code, const QString& detail, int languageIndex);

// The words that are no error, by key.
enum TextId {
    TEXT_READY_STATUS,
    TEXT_CLOSE_QUESTION,
    TEXT_NOT_LOGGED_IN,
    TEXT_REMAINING_CAPTION,
    TEXT_UNINSTALL_QUESTION,
    TEXT_UNINSTALL_COMPLETE,
    TEXT_MEMORY_EXPANSION_QUESTION,
    TEXT_MEMORY_EXPANSION_DONE,
    TEXT_REGION_NORTH_AMERICA,
    TEXT_REGION_EUROPE,
    // The game options dialog: its title, its labels and the entries of its lists.
    TEXT_OPTIONS_TITLE,
    TEXT_OPTION_RESOLUTION,
    TEXT_OPTION_DISPLAY_MODE,
    TEXT_OPTION_GRAPHIC_QUALITY,
    TEXT_OPTION_TEXTURE_QUALITY,
    TEXT_OPTION_GRAPHIC_CARD,
    TEXT_OPTION_LANGUAGE,
    TEXT_OPTION_REGION,
    TEXT_DISPLAY_FULL_SCREEN,
    TEXT_DISPLAY_FULL_WINDOWED,
    TEXT_DISPLAY_WINDOWED,
    TEXT_QUALITY_HIGH_2,
    TEXT_QUALITY_HIGH_1,
    TEXT_QUALITY_MEDIUM_2,
    TEXT_QUALITY_MEDIUM_1,
    TEXT_QUALITY_LOW_2,
    TEXT_QUALITY_LOW_1,
    TEXT_QUALITY_VERY_LOW,
    TEXT_TEXTURE_HIGH,
    TEXT_TEXTURE_MEDIUM,
    TEXT_TEXTURE_LOW,
    TEXT_LANGUAGE_ENGLISH,
    TEXT_LANGUAGE_FRENCH,
    TEXT_LANGUAGE_GERMAN,
    // What screen readers call the skinned buttons, and the play button by its look.
    TEXT_CONTROL_OPTIONS,
    TEXT_CONTROL_MINIMIZE,
    TEXT_CONTROL_CLOSE,
    TEXT_CONTROL_YES,
    TEXT_CONTROL_NO,
    TEXT_CONTROL_OK,
    TEXT_CONTROL_SAVE,
    TEXT_CONTROL_CANCEL,
    TEXT_PLAY_DOWNLOADING,
    TEXT_PLAY_INSTALLING,
    TEXT_PLAY_PATCHING,
    TEXT_PLAY_CHECKING_FILES,
    TEXT_PLAY_PLAY,
    TEXT_PLAY_UNINSTALLING,
    // The action button while a download or a patch can be held, and the status line while it is.
    TEXT_PLAY_PAUSE,
    TEXT_PLAY_RESUME,
    TEXT_PAUSED_STATUS,
    // The bandwidth cap on the status line: "%1" is the rate ("500 KiB/s").
    TEXT_RATE_CAP,
    // The options dialog's transfer fields: labels, what an empty field means, and the form each takes
    // (read to screen readers, and shown when what was typed is not of that form).
    TEXT_OPTION_LIMIT_RATE,
    TEXT_OPTION_PROXY,
    TEXT_LIMIT_RATE_EMPTY,
    TEXT_PROXY_EMPTY,
    TEXT_LIMIT_RATE_FORM,
    TEXT_PROXY_FORM,
    // What a job needs on the disk against what it has: "%1 in %2 (%3 free)" (size, folder, free size).
    TEXT_DISK_SHORTAGE,
    TEXT_COUNT
};

// The word of a key in a language (1 English, 2 French, 3 German; anything else English).
QString Text(int languageIndex, TextId id);

// What the player is told, by reference: an error by its code (with the detail its text takes), a word by
// its key (with what fills its "%1", "%2", ...), or a text that came from outside (the publisher's server,
// the page) as it came. The engine hands these to its views; a view looks the words up in the language it
// shows (In) when it shows them, so a language chosen meanwhile is the one the player reads.
class Message {
public:
    static Message Error(int code, const QString& detail = {});
    // An error whose detail is itself words (a word with its arguments) or an outside text.
    static Message Error(int code, const Message& detail);
    static Message Word(TextId id, const QStringList& arguments = {});
    static Message Verbatim(const QString& text);

    QString In(int languageIndex) const;
    // The error's code; 0 for a word or an outside text.
    int Code() const { return m_code; }
    // The word's key (an error's: its detail's); TEXT_COUNT for an outside text.
    TextId Key() const { return m_word; }
    bool IsEmpty() const { return m_code == 0 && m_word == TEXT_COUNT && m_text.isEmpty(); }

private:
    QString DetailIn(int languageIndex) const;

    int m_code = 0;
    TextId m_word = TEXT_COUNT;
    QStringList m_arguments; // the word's
    QString m_text;          // the outside text
};

struct ErrorReport {
    QString event; // "error_<code>"
    QString value; // "<text>_<session id>" without line feeds
};
ErrorReport BuildErrorReport(int code, const QString& shownText, const QString& sessionId);
// The report of an error message as a player of that language read it.
ErrorReport BuildErrorReport(const Message& error, int languageIndex, const QString& sessionId);

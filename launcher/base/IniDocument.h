#pragma once
// An INI file read and written with Windows private-profile semantics:
//  - section and key names match without regard to case; blanks (space, tab) around names and values
//    are trimmed; a value in one matching pair of quotes loses them; only the first "=" splits;
//  - ";" as the first non-blank character makes a comment; lines that are neither "[section]" nor
//    "key=value" are kept and ignored; keys before any section belong to the section "";
//  - the first matching section, and in it the first matching key, wins.
// A write touches only its own line (or adds the key after its section's last line, or the section at
// the end) and keeps every other byte of the file. Saving replaces the file atomically, in the
// encoding it was read in. Without a byte-order mark a file is UTF-8 when its bytes are valid UTF-8 with
// at least one non-ASCII character, otherwise Windows-1252, the code page Windows reads it in; a new file
// is Windows-1252 too.

#include <QList>
#include <QString>
#include <optional>

class IniDocument {
public:
    enum class Encoding { Windows1252, Utf8, Utf8Bom, Utf16LE, Utf16BE };

    // A missing or unreadable file gives an empty document.
    static IniDocument load(const QString& path);
    static IniDocument parse(const QByteArray& bytes);

    std::optional<QString> value(const QString& section, const QString& key) const;

    // Each returns whether the document changed.
    bool setValue(const QString& section, const QString& key, const QString& value);
    bool removeKey(const QString& section, const QString& key);
    bool removeSection(const QString& section);

    Encoding encoding() const { return m_encoding; }
    QByteArray serialize() const;
    bool save(const QString& path) const;

private:
    struct Line {
        QString text;
        QString ending; // "\r\n", "\n", "\r" or "" for a last line without one
        // The file's own bytes of the text for as long as the line is unchanged: they are written back as
        // they were, whatever a decoder made of them.
        std::optional<QByteArray> bytes;
    };
    struct SectionRange {
        int header = -1; // -1 for the implicit section "" at the top
        int begin = 0;   // first line after the header
        int end = 0;     // one past the section's last line
    };

    std::optional<SectionRange> findSection(const QString& section) const;
    int findKey(const SectionRange& range, const QString& key) const;
    QString defaultEnding() const;
    void setLineText(int line, const QString& text);
    void endLastLine();
    // After an edit made this line the one before an empty line: a lone CR ending followed by that line's
    // LF would be read back as one CR LF, the empty line gone, so the line ends in CR LF instead.
    void keepApart(int line);
    QString decode(QByteArrayView bytes) const;
    QByteArray encode(const QString& text) const;

    QList<Line> m_lines;
    Encoding m_encoding = Encoding::Windows1252;
};

namespace ini {
// Blanks as the profile functions see them: space and tab.
bool isBlank(QChar c);
QString trimBlanks(const QString& text);
} // namespace ini

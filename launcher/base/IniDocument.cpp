/*
 * Parses a settings file into lines, keeping each line's original bytes and its own line ending.
 * The encoding is taken from a leading byte-order mark; without one, valid UTF-8 containing
 * non-ASCII bytes is read as UTF-8 and everything else as Windows-1252. Sections and keys are
 * found by case-insensitive name, and only the first match counts. An edit replaces just the lines
 * it touches and drops their stored bytes, so serialize writes every other line back byte for byte
 * in the file's own encoding. save writes through a ConfinedFolder.
 */
#include "launcher/base/IniDocument.h"

#include "launcher/base/Windows1252.h"
#include "platform/ConfinedFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace ini {

bool isBlank(QChar c)
{
    // Only spaces and tabs count as blanks; other whitespace stays part of names and values.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

QString unquote(const QString& value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        // One pair of matching quotes is removed: "'a'" becomes "a", while "\"a'" is left
        // unchanged.
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

bool isComment(const QString& line)
{
    const QString trimmed = trimBlanks(line);
    // Only a leading ';' marks a comment.
    return trimmed.startsWith(QLatin1Char(';'));
}

std::optional<QString> headerName(const QString& line)
{
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // The last ']' closes the name, so "[a]b]" names "a]b" and text after the final bracket is
    // ignored. A line with no ']' at all is not a header.
    const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
    if (close < 1)
        return std::nullopt;
    return trimBlanks(trimmed.mid(1, close - 1));
}

struct KeyLine {
    QString key;
    QString value;
};

std::optional<KeyLine> keyLine(const QString& line)
{
    if (isComment(line))
        return std::nullopt;
    // The line splits at its first '=': "a=b=c" gives key "a" and value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return KeyLine{trimBlanks(line.left(eq)), unquote(trimBlanks(line.mid(eq + 1)))};
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace
} // namespace ini

using namespace ini;

IniDocument IniDocument::load(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty document, which finds no values; saving it
    // creates the file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

namespace {

// With this flag, a mark at the start of the decoded text is kept as a character rather than
// dropped, so a mark that follows the file's own mark stays in the text.
constexpr QStringConverter::Flags kKeepEveryBom = QStringConverter::Flag::ConvertInitialBom;

bool isUtf8WithNonAscii(const QByteArray& bytes)
{
    // Pure ASCII returns false and is treated as Windows-1252, which decodes it the same way.
    const bool nonAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (!nonAscii)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, kKeepEveryBom);
    const QString text = decoder(bytes);
    // Any malformed sequence means the bytes are not UTF-8, and the file falls back to
    // Windows-1252.
    return !decoder.hasError();
}

struct Bom {
    const char* bytes;
    qsizetype size;
    IniDocument::Encoding encoding;
};
constexpr Bom kBoms[] = {{"\xEF\xBB\xBF", 3, IniDocument::Encoding::Utf8Bom},
                         {"\xFF\xFE", 2, IniDocument::Encoding::Utf16LE},
                         {"\xFE\xFF", 2, IniDocument::Encoding::Utf16BE}};

} // namespace

IniDocument IniDocument::parse(const QByteArray& bytes)
{
    IniDocument doc;
    qsizetype start = 0;
    // Exactly one mark is the file's; a second one is text.
    const auto bom = std::find_if(std::begin(kBoms), std::end(kBoms), [&](const Bom& b) {
        // Only a mark at the very start counts. It is skipped here so the first line does not hold
        // it, and serialize writes it back.
        return bytes.startsWith(QByteArrayView(b.bytes, b.size));
    });
    if (bom != std::end(kBoms)) {
        doc.m_encoding = bom->encoding;
        start = bom->size;
    } else {
        doc.m_encoding = isUtf8WithNonAscii(bytes) ? Encoding::Utf8 : Encoding::Windows1252;
    }
    const bool wide = doc.m_encoding == Encoding::Utf16LE || doc.m_encoding == Encoding::Utf16BE;
    const qsizetype unit = wide ? 2 : 1;
    // Reads one code unit at byte offset i: a single byte, or two bytes combined in the file's
    // byte order.
    const auto unitAt = [&](qsizetype i) -> char16_t {
        const auto b = [&](qsizetype k) {
            return static_cast<char16_t>(static_cast<unsigned char>(bytes[k]));
        };
        if (!wide)
            return b(i);
        return doc.m_encoding == Encoding::Utf16LE ? char16_t(b(i) | b(i + 1) << 8)
                                                   : char16_t(b(i) << 8 | b(i + 1));
    };
    const auto isLineEnd = [&](qsizetype i) { return unitAt(i) == u'\r' || unitAt(i) == u'\n'; };

    while (start < bytes.size()) {
        qsizetype i = start;
        // Scans unit by unit up to the first CR or LF, or up to the last whole unit.
        while (i + unit <= bytes.size() && !isLineEnd(i))
            i += unit;
        // An odd byte at the end of a UTF-16 file stays in the last line's bytes but is left out
        // of its decoded text.
        if (i + unit > bytes.size())
            i = bytes.size(); // half a unit at the end stays with the last line's bytes
        Line line;
        line.bytes = bytes.mid(start, i - start);
        line.text = doc.decode(QByteArrayView(*line.bytes).first(line.bytes->size() / unit * unit));
        if (i < bytes.size()) {
            // CR followed by LF is one ending; a lone CR or LF is kept as it is, so mixed endings
            // survive a rewrite.
            const bool crlf = unitAt(i) == u'\r' && i + 2 * unit <= bytes.size() && unitAt(i + unit) == u'\n';
            line.ending = crlf ? QStringLiteral("\r\n") : QString(QChar(unitAt(i)));
            // Advances past the ending: one or two units, which is two or four bytes in UTF-16.
            i += line.ending.size() * unit;
        }
        doc.m_lines.append(line);
        start = i;
    }
    return doc;
}

QString IniDocument::decode(QByteArrayView bytes) const
{
    switch (m_encoding) {
    case Encoding::Windows1252:
        return cp1252::decode(bytes);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return QStringDecoder(QStringDecoder::Utf8, kKeepEveryBom)(bytes);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringDecoder::Utf16LE, kKeepEveryBom)(bytes);
    case Encoding::Utf16BE:
        return QStringDecoder(QStringDecoder::Utf16BE, kKeepEveryBom)(bytes);
    }
    return {};
}

QByteArray IniDocument::encode(const QString& text) const
{
    switch (m_encoding) {
    case Encoding::Windows1252:
        return cp1252::encode(text);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        // toUtf8 writes no mark; serialize adds the file's own mark once at the start.
        return text.toUtf8();
    case Encoding::Utf16LE:
        return QStringEncoder(QStringEncoder::Utf16LE, kKeepEveryBom)(text);
    case Encoding::Utf16BE:
        return QStringEncoder(QStringEncoder::Utf16BE, kKeepEveryBom)(text);
    }
    return {};
}

std::optional<IniDocument::SectionRange> IniDocument::findSection(const QString& section) const
{
    const QString wanted = trimBlanks(section);
    std::optional<SectionRange> found;
    if (wanted.isEmpty())
        found = SectionRange{-1, 0, 0};
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto name = headerName(m_lines[i].text);
        if (!name)
            continue;
        // The range ends at the next header of any name, so a later section with the same name is
        // never looked at.
        if (found) {
            found->end = i;
            return found;
        }
        if (sameName(*name, wanted))
            found = SectionRange{i, i + 1, i + 1};
    }
    if (found)
        found->end = static_cast<int>(m_lines.size());
    return found;
}

int IniDocument::findKey(const SectionRange& range, const QString& key) const
{
    const QString wanted = trimBlanks(key);
    for (int i = range.begin; i < range.end; ++i) {
        const auto kv = keyLine(m_lines[i].text);
        // Comments never match, because keyLine rejects them; the first key with a matching name
        // wins.
        if (kv && sameName(kv->key, wanted))
            return i;
    }
    return -1;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const int line = findKey(*range, key);
    if (line < 0)
        return std::nullopt;
    // findKey only returns lines that keyLine parses.
    return keyLine(m_lines[line].text)->value;
}

QString IniDocument::defaultEnding() const
{
    for (const Line& line : m_lines) {
        if (!line.ending.isEmpty())
            return line.ending;
    }
    // A document with no line ending anywhere, such as a new file, uses CRLF.
    return QStringLiteral("\r\n");
}

bool IniDocument::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString keyName = trimBlanks(key);
    const auto range = findSection(section);
    if (range) {
        const int line = findKey(*range, keyName);
        if (line >= 0) {
            const KeyLine current = *keyLine(m_lines[line].text);
            // An identical value reports no change, so WriteString skips the save.
            if (current.value == value)
                return false;
            // The line is rebuilt from the key's own spelling: " Name = \"x\" " becomes "Name=y",
            // losing its blanks and quotes.
            setLineText(line, current.key + QLatin1Char('=') + value);
            return true;
        }
        int insertAt = range->begin;
        // The new key goes after the section's last non-blank line, so blank lines that separate
        // it from the next section stay below the new key.
        for (int i = range->begin; i < range->end; ++i) {
            if (!trimBlanks(m_lines[i].text).isEmpty())
                insertAt = i + 1;
        }
        const QString ending = defaultEnding();
        // Appending after a last line that has no ending would join the two lines, so that line
        // gets an ending first.
        if (insertAt == m_lines.size())
            endLastLine();
        m_lines.insert(insertAt, Line{keyName + QLatin1Char('=') + value, ending, std::nullopt});
        keepApart(insertAt);
        return true;
    }
    // A missing section is appended at the end of the file as a header followed by the key.
    const QString ending = defaultEnding();
    endLastLine();
    m_lines.append(Line{QLatin1Char('[') + trimBlanks(section) + QLatin1Char(']'), ending, std::nullopt});
    m_lines.append(Line{keyName + QLatin1Char('=') + value, ending, std::nullopt});
    return true;
}

void IniDocument::setLineText(int line, const QString& text)
{
    m_lines[line].text = text;
    // The stored bytes are dropped so that serialize encodes the new text.
    m_lines[line].bytes.reset();
}

void IniDocument::endLastLine()
{
    if (m_lines.isEmpty() || !m_lines.back().ending.isEmpty())
        return;
    Line& last = m_lines.back();
    last.ending = defaultEnding();
    // Half a UTF-16 unit cannot stand in front of a line end: the line is written from its text.
    const bool wide = m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE;
    // An odd byte count cannot be followed by a line end in UTF-16, so the line is written from
    // its decoded text instead.
    if (wide && last.bytes && last.bytes->size() % 2 != 0)
        last.bytes.reset();
}

bool IniDocument::removeKey(const QString& section, const QString& key)
{
    const auto range = findSection(section);
    const int line = range ? findKey(*range, key) : -1;
    if (line < 0)
        return false;
    m_lines.removeAt(line);
    // The line before the removed one now borders a different line, so that pair is checked.
    keepApart(line - 1);
    return true;
}

bool IniDocument::removeSection(const QString& section)
{
    const auto range = findSection(section);
    if (!range)
        return false;
    // The unnamed range has no header line, so removal starts at its first line.
    const int first = range->header >= 0 ? range->header : range->begin;
    // An unnamed range with no lines has nothing to remove and reports no change.
    if (range->end == first)
        return false;
    m_lines.remove(first, range->end - first);
    keepApart(first - 1);
    return true;
}

void IniDocument::keepApart(int line)
{
    if (line < 0 || line + 1 >= m_lines.size())
        return;
    Line& before = m_lines[line];
    const Line& after = m_lines[line + 1];
    // A line "a" ending in CR, followed by an empty line ending in LF, would be read back as "a"
    // with CRLF, and the empty line would vanish. Turning the CR into CRLF gives "a\r\n\n", which
    // keeps the empty line a line of its own.
    if (before.ending == QLatin1String("\r") && after.text.isEmpty() && after.ending == QLatin1String("\n"))
        before.ending = QStringLiteral("\r\n");
}

QByteArray IniDocument::serialize() const
{
    QByteArray bytes;
    // Only encodings that had a mark get one written back; plain UTF-8 and Windows-1252 files get
    // none.
    for (const Bom& bom : kBoms) {
        if (bom.encoding == m_encoding)
            bytes = QByteArray(bom.bytes, bom.size);
    }
    for (const Line& line : m_lines)
        bytes += (line.bytes ? *line.bytes : encode(line.text)) + encode(line.ending);
    return bytes;
}

bool IniDocument::save(const QString& path) const
{
    // Settings live in the install folder, where a link planted in a settings file's place must not carry
    // the write elsewhere: the new text takes the name itself, replacing a link rather than following it.
    const QFileInfo file(path);
    const platform::ConfinedFolder folder(file.absolutePath());
    // If the folder cannot be opened, the save fails and nothing is written.
    return folder.isOpen() && folder.replaceFile(file.fileName(), serialize());
}

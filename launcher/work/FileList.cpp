/*
 * Turns the text of the file list into entries. ParseFileList cuts the text into pieces and
 * parseLine reads each piece with nextToken. The result keeps "file" and "dir" entries in text
 * order, plus the numbers of malformed pieces. ReadFileList only loads the whole file and hands it
 * over.
 */
#include "launcher/work/FileList.h"

#include <QFile>
#include <QStringList>
#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The next token from position pos: a run without blanks, or the text between single quotes.
QByteArray nextToken(const QByteArray& line, qsizetype& pos, bool& found)
{
    while (pos < line.size() && isSpace(line[pos]))
        ++pos;
    found = pos < line.size();
    if (!found)
        return {};
    // An opening quote with no closing one takes the rest of the piece; blanks just inside the
    // quotes are trimmed, and those between words are kept.
    if (line[pos] == '\'') {
        const qsizetype end = line.indexOf('\'', pos + 1);
        const qsizetype stop = end < 0 ? line.size() : end;
        QByteArray token = line.mid(pos + 1, stop - pos - 1);
        pos = end < 0 ? line.size() : end + 1;
        return token.trimmed();
    }
    const qsizetype start = pos;
    while (pos < line.size() && !isSpace(line[pos]))
        ++pos;
    return line.mid(start, pos - start);
}

// Digits read as value * 10 + digit, whatever the characters are, as the list has always been read.
uint64_t looseNumber(const QByteArray& text)
{
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint64_t>(static_cast<unsigned char>(c) - '0');
    return value;
}

QList<QByteArray> splitAny(const QByteArray& text, const char* separators)
{
    QList<QByteArray> parts;
    // Every separator ends a part, so "2015//03" gives three parts with an empty middle one, and
    // text without any separator gives a single part.
    QByteArray current;
    for (char c : text) {
        if (std::strchr(separators, c) != nullptr) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

QString relativePath(const QByteArray& text)
{
    QString path = QString::fromUtf8(text);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

enum class LineResult { Entry, Ignored, Malformed };

LineResult parseLine(const QByteArray& line, FileListEntry& entry)
{
    qsizetype pos = 0;
    bool found = false;
    const QByteArray type = nextToken(line, pos, found);
    if (type == "dir") {
        entry = FileListEntry();
        entry.folder = true;
        // The folder is the whole rest of the piece, trimmed, so blanks inside it stay and quotes
        // are not removed; a "dir" with nothing after it is ignored.
        entry.path = relativePath(line.mid(pos).trimmed());
        return entry.path.isEmpty() ? LineResult::Ignored : LineResult::Entry;
    }
    // Any other first word is ignored and is not counted as malformed.
    if (type != "file")
        return LineResult::Ignored;
    QByteArray fields[4];
    for (QByteArray& field : fields) {
        field = nextToken(line, pos, found);
        if (!found)
            return LineResult::Malformed;
    }
    // Date parts are read as year, month and day: "2015/03/21" and "2015-03-21" both give 2015, 3
    // and 21; parts past the third are not read.
    const QList<QByteArray> date = splitAny(fields[0], "/-");
    const QList<QByteArray> time = splitAny(fields[1], ":");
    if (date.size() < 3 || time.size() < 3)
        return LineResult::Malformed;
    entry = FileListEntry();
    entry.time =
        QDateTime(QDate(static_cast<int>(looseNumber(date[0])), static_cast<int>(looseNumber(date[1])),
                        static_cast<int>(looseNumber(date[2]))),
                  QTime(static_cast<int>(looseNumber(time[0])), static_cast<int>(looseNumber(time[1])),
                        static_cast<int>(looseNumber(time[2]))),
                  Qt::UTC);
    // Only the low 32 bits of the number read are kept.
    entry.size = static_cast<uint32_t>(looseNumber(fields[2]));
    entry.path = relativePath(fields[3]);
    return LineResult::Entry;
}

} // namespace

FileList ParseFileList(const QByteArray& text)
{
    FileList list;
    qsizetype pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        // One read of at most 779 bytes, ending after a line feed when there is one.
        qsizetype end = pos;
        // A line of 800 bytes with no line feed is read as a piece of 779 bytes and a piece of 21,
        // each parsed on its own and each counted.
        while (end < text.size() && end - pos < kFileListLineLength) {
            if (text[end++] == '\n')
                break;
        }
        const QByteArray line = text.mid(pos, end - pos);
        pos = end;
        // Blank pieces still count, so the numbers in malformedLines match the text's lines when
        // every line, line feed included, fits in 779 bytes.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        FileListEntry entry;
        switch (parseLine(line, entry)) {
        case LineResult::Entry:
            list.entries.push_back(std::move(entry));
            break;
        case LineResult::Malformed:
            list.malformedLines.push_back(lineNumber);
            break;
        case LineResult::Ignored:
            break;
        }
    }
    return list;
}

bool ReadFileList(const QString& path, FileList& list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    list = ParseFileList(file.readAll());
    return true;
}

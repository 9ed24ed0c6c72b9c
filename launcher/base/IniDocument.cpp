#include "launcher/base/IniDocument.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace ini {

namespace {
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
} // namespace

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
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

bool isComment(const QString& line)
{
    const QString trimmed = trimBlanks(line);
    return trimmed.startsWith(QLatin1Char(';'));
}

std::optional<QString> headerName(const QString& line)
{
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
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
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

IniDocument IniDocument::parse(const QByteArray& bytes)
{
    IniDocument doc;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.m_encoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        doc.m_encoding = Encoding::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        doc.m_encoding = Encoding::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes);
    }

    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype i = start;
        while (i < text.size() && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
            ++i;
        Line line{text.mid(start, i - start), {}};
        if (i < text.size()) {
            const bool crlf =
                text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
            line.ending = text.mid(i, crlf ? 2 : 1);
            i += line.ending.size();
        }
        doc.m_lines.append(line);
        start = i;
    }
    return doc;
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
    return keyLine(m_lines[line].text)->value;
}

QString IniDocument::defaultEnding() const
{
    for (const Line& line : m_lines) {
        if (!line.ending.isEmpty())
            return line.ending;
    }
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
            if (current.value == value)
                return false;
            m_lines[line].text = current.key + QLatin1Char('=') + value;
            return true;
        }
        int insertAt = range->begin;
        for (int i = range->begin; i < range->end; ++i) {
            if (!trimBlanks(m_lines[i].text).isEmpty())
                insertAt = i + 1;
        }
        if (insertAt > 0 && m_lines[insertAt - 1].ending.isEmpty())
            m_lines[insertAt - 1].ending = defaultEnding();
        m_lines.insert(insertAt, Line{keyName + QLatin1Char('=') + value, defaultEnding()});
        return true;
    }
    const QString ending = defaultEnding();
    if (!m_lines.isEmpty() && m_lines.back().ending.isEmpty())
        m_lines.back().ending = ending;
    m_lines.append(Line{QLatin1Char('[') + trimBlanks(section) + QLatin1Char(']'), ending});
    m_lines.append(Line{keyName + QLatin1Char('=') + value, ending});
    return true;
}

bool IniDocument::removeKey(const QString& section, const QString& key)
{
    const auto range = findSection(section);
    const int line = range ? findKey(*range, key) : -1;
    if (line < 0)
        return false;
    m_lines.removeAt(line);
    return true;
}

bool IniDocument::removeSection(const QString& section)
{
    const auto range = findSection(section);
    if (!range)
        return false;
    const int first = range->header >= 0 ? range->header : range->begin;
    if (range->end == first)
        return false;
    m_lines.remove(first, range->end - first);
    return true;
}

QByteArray IniDocument::serialize() const
{
    QString text;
    for (const Line& line : m_lines)
        text += line.text + line.ending;
    switch (m_encoding) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf16LE:
        return QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE)(text);
    case Encoding::Utf16BE:
        return QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE)(text);
    }
    return {};
}

bool IniDocument::save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(serialize());
    return file.commit();
}

/*
 * Implements CINIConfig on top of IniDocument and loads the file again on every read and write.
 * Reads follow the profile-read rules: a missing key's default loses its trailing blanks and one
 * pair of quotes, integers wrap modulo 2^32, and booleans accept true, yes or a non-zero number. A
 * write loads the document, applies one change, and saves only when something actually changed.
 */
#include "launcher/base/INIConfig.h"

#include "launcher/base/IniDocument.h"

#include <cstdlib>

using ini::isBlank;

namespace {

// What the profile read returns for a missing key: the default without its trailing blanks (leading
// ones stay) and without one pair of surrounding quotes.
QString profileDefault(const QString& def)
{
    qsizetype end = def.size();
    // Only trailing blanks are removed. For example "\"abc\"  " becomes "abc", while "  'x'" keeps
    // its leading blanks and so keeps its quotes.
    while (end > 0 && isBlank(def[end - 1]))
        --end;
    const QString trimmed = def.left(end);
    if (trimmed.size() >= 2 &&
        (trimmed.front() == QLatin1Char('"') || trimmed.front() == QLatin1Char('\'')) &&
        trimmed.back() == trimmed.front())
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

uint32_t digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'Z')
        return u - u'A' + 10;
    // 99 is above every allowed base, so any other character ends the run of digits.
    return 99;
}

// The profile integer read: blanks, an optional sign, "0x" for hexadecimal where the base allows it, the
// digits up to the first other character, and the result modulo 2^32 as the 32-bit read gives it.
uint32_t parseProfileInt(const QString& text, int base)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == QLatin1Char('-');
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    // Only bases 10 and 16 accept a "0x" prefix: "0x1F" read in base 10 gives 31. In base 8 the
    // "0" is read as a digit and the "x" stops the run, which gives 0.
    if ((base == 10 || base == 16) && text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size() && digitValue(text[i]) < static_cast<uint32_t>(base); ++i)
        value = value * static_cast<uint32_t>(base) + digitValue(text[i]);
    // Negation is done in unsigned arithmetic, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

} // namespace

QString CINIConfig::GetString(const QString& section, const QString& key, const QString& def) const
{
    // A null default becomes an empty non-null string, so the caller never receives a null
    // QString.
    const QString fallback = def.isNull() ? QString(QLatin1String("")) : def;
    if (section.isNull() || key.isNull())
        return fallback;
    // Only the default is trimmed and unquoted; a value found in the file is returned as
    // IniDocument extracted it.
    return IniDocument::load(m_path).value(section, key).value_or(profileDefault(fallback));
}

int CINIConfig::GetString(const QString& section, const QString& key, char16_t* buffer, int capacity,
                          const QString& def) const
{
    if (buffer == nullptr || capacity <= 0)
        return 0;
    buffer[0] = 0;
    const QString value = GetString(section, key, def);
    // For example, value "hello" with capacity 4 copies "hel" plus the terminator and returns 3.
    const int copied = static_cast<int>(std::min<qsizetype>(value.size(), capacity - 1));
    std::copy_n(reinterpret_cast<const char16_t*>(value.utf16()), copied, buffer);
    buffer[copied] = 0;
    return copied;
}

bool CINIConfig::GetBool(const QString& section, const QString& key, bool def) const
{
    // Only the first 64 characters are looked at.
    const QString text = GetString(section, key).left(kNumberTextLimit);
    if (text.isEmpty())
        return def;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    // strtol reads a leading decimal number: "2" is true, while "no" and "0x1" both read as 0 and
    // are false.
    return std::strtol(text.toLatin1().constData(), nullptr, 10) != 0;
}

uint32_t CINIConfig::GetUInt(const QString& section, const QString& key, uint32_t def, int base) const
{
    const QString text = GetString(section, key).left(kNumberTextLimit);
    if (text.isEmpty())
        return def;
    // Any base other than 2, 8 or 16 is read as decimal.
    return parseProfileInt(text, (base == 2 || base == 8 || base == 16) ? base : 10);
}

int CINIConfig::WriteString(const QString& section, const QString& key, const QString& value)
{
    if (section.isNull() || m_path.isEmpty())
        return 0;
    IniDocument doc = IniDocument::load(m_path);
    const bool changed = key.isNull()     ? doc.removeSection(section)
                         : value.isNull() ? doc.removeKey(section, key)
                                          : doc.setValue(section, key, value);
    // When nothing changed, success is returned without touching the disk, so deleting a key that
    // is absent never creates the file.
    if (!changed)
        return 1;
    return doc.save(m_path) ? 1 : 0;
}

QString CINIConfig::FormatInt(int value, int base)
{
    // Bases 2, 8 and 16 print the 32-bit two's-complement pattern, so -1 in base 16 is "FFFFFFFF";
    // decimal keeps the sign.
    const auto bits = static_cast<uint32_t>(value);
    switch (base) {
    case 2:
        return QString::number(bits, 2);
    case 8:
        return QString::number(bits, 8);
    case 16:
        return QString::number(bits, 16).toUpper();
    default:
        return QString::number(value);
    }
}

int CINIConfig::WriteInt(const QString& section, const QString& key, int value, int base)
{
    return WriteString(section, key, FormatInt(value, base));
}

int CINIConfig::WriteBool(const QString& section, const QString& key, bool flag)
{
    // Flags are written as "1" or "0", which GetBool reads back through strtol.
    return WriteInt(section, key, flag ? 1 : 0, 10);
}

bool CINIConfig::DeleteKey(platform::RegistryRoot parent, const QString& subKeyPath, const QString& keyName)
{
    return platform::Registry::deleteKey(parent, subKeyPath, keyName);
}

bool CINIConfig::DeleteValue(platform::RegistryRoot parent, const QString& subKeyPath,
                             const QString& valueName)
{
    return platform::Registry::deleteValue(parent, subKeyPath, valueName);
}

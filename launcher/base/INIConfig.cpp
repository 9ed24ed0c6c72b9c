#include "launcher/base/INIConfig.h"

#include "launcher/base/IniDocument.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

QString CINIConfig::GetString(const QString& section, const QString& key, const QString& def) const
{
    const QString fallback = def.isNull() ? QString(QLatin1String("")) : def;
    if (section.isNull() || key.isNull())
        return fallback;
    return IniDocument::load(m_path).value(section, key).value_or(fallback);
}

int CINIConfig::GetString(const QString& section, const QString& key, char16_t* buffer, int capacity,
                          const QString& def) const
{
    if (buffer == nullptr || capacity <= 0)
        return 0;
    buffer[0] = 0;
    const QString value = GetString(section, key, def);
    const int copied = static_cast<int>(std::min<qsizetype>(value.size(), capacity - 1));
    std::copy_n(reinterpret_cast<const char16_t*>(value.utf16()), copied, buffer);
    buffer[copied] = 0;
    return copied;
}

bool CINIConfig::GetBool(const QString& section, const QString& key, bool def) const
{
    const QString text = GetString(section, key).left(kNumberTextLimit);
    if (text.isEmpty())
        return def;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    return std::strtol(text.toLatin1().constData(), nullptr, 10) != 0;
}

uint32_t CINIConfig::GetUInt(const QString& section, const QString& key, uint32_t def, int base) const
{
    const QString text = GetString(section, key).left(kNumberTextLimit);
    if (text.isEmpty())
        return def;
    const int parseBase = (base == 2 || base == 8 || base == 16) ? base : 10;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.toLatin1().constData(), nullptr, parseBase);
    if (errno == ERANGE || parsed > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(parsed);
}

int CINIConfig::WriteString(const QString& section, const QString& key, const QString& value)
{
    if (section.isNull() || key.isNull() || m_path.isEmpty())
        return 0;
    IniDocument doc = IniDocument::load(m_path);
    if (!doc.setValue(section, key, value.isNull() ? QString(QLatin1String("")) : value))
        return 1;
    return doc.save(m_path) ? 1 : 0;
}

QString CINIConfig::FormatInt(int value, int base)
{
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

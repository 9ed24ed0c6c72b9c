/*
 * Finds an item of the version marker in a program's bytes and turns its text into a comparable
 * number. GetFileVersionString maps the whole file and hands its bytes to VersionStringIn, which
 * returns empty on any failure.
 */
#include "launcher/base/ProgramVersion.h"

#include <QFile>

QString VersionStringIn(QByteArrayView contents, const QString& itemName)
{
    // Built at run time so that this search text itself is not a marker in the program's data.
    QByteArray key("\x01VSFILEINFO");
    key += '\x01';
    key += itemName.toUtf8() + '=';
    // Only the first marker in the bytes counts.
    const qsizetype at = contents.indexOf(key);
    if (at < 0)
        return {};
    const QByteArrayView rest = contents.sliced(at + key.size());
    const qsizetype end = rest.indexOf('\0');
    // The value runs to the next NUL, or to the end of the bytes when there is none, and is cut to
    // 256 bytes.
    return QString::fromUtf8(rest.first(std::min<qsizetype>(end < 0 ? rest.size() : end, 256)));
}

QString GetFileVersionString(const QString& filePath, const QString& itemName)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    uchar* data = file.map(0, size);
    if (data == nullptr)
        return {};
    const QString value =
        VersionStringIn(QByteArrayView(reinterpret_cast<const char*>(data), size), itemName);
    file.unmap(data);
    return value;
}

QString NormalizeVersionText(const QString& text)
{
    QString version = text;
    version.replace(QLatin1Char(','), QLatin1Char('.'));
    version.remove(QLatin1Char(' '));
    return version;
}

long VersionNumber(const QString& dottedVersion)
{
    QString rest = dottedVersion;
    rest.remove(QLatin1String("1.0.0."));
    return std::strtol(rest.toLatin1().constData(), nullptr, 10);
}

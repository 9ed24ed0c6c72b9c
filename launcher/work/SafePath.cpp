/*
 * Checks a relative path in two stages. IsSafeRelativeText looks at the text alone, and
 * StaysInsideFolder adds where the nearest existing part of the joined path really resolves.
 */
#include "launcher/work/SafePath.h"

#include <QFileInfo>
#include <QStringList>

bool IsSafeRelativeText(const QString& relative)
{
    if (relative.isEmpty() || relative.contains(QChar(0)) || relative.startsWith(QLatin1Char('/')) ||
        relative.startsWith(QLatin1Char('\\')) || (relative.size() >= 2 && relative[1] == QLatin1Char(':')))
        return false;
    QString normalized = relative;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = normalized.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) {
        // "a//b" and a trailing "/" make empty parts, so they are refused as well.
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

bool StaysInsideFolder(const QString& root, const QString& relative)
{
    if (!IsSafeRelativeText(relative))
        return false;
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty())
        return false;
    QString normalized = relative;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The nearest part of the path that exists decides where the rest would land.
    QString probe = base + QLatin1Char('/') + normalized;
    // Walks up one element at a time but never above the root. A link counts as present even when
    // its target is missing.
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink() && probe.size() > base.size())
        probe = QFileInfo(probe).absolutePath();
    const QString resolved = QFileInfo(probe).canonicalFilePath();
    // The trailing "/" keeps "/games/x2" from passing as inside "/games/x".
    return resolved == base || resolved.startsWith(base + QLatin1Char('/'));
}

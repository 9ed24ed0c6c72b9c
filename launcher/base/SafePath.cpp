/*
 * Checks, by its text alone, that a relative name from outside input cannot leave the folder it is
 * joined to.
 */
#include "launcher/base/SafePath.h"

#include <QStringList>

bool IsSafeRelativeText(const QString& relative)
{
    if (relative.isEmpty() || relative.contains(QChar(0)) || relative.startsWith(QLatin1Char('/')) ||
        relative.startsWith(QLatin1Char('\\')) || relative.startsWith(QLatin1Char(':')) ||
        (relative.size() >= 2 && relative[1] == QLatin1Char(':')))
        return false;
    QString normalized = relative;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = normalized.split(QLatin1Char('/'));
    // Each element is checked after "\" becomes "/": "a//b" and "a/" give an empty element and are
    // refused.
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

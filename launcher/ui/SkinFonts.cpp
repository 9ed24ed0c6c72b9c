#include "launcher/ui/SkinFonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

QString RegisterSkinFonts(const QString& folder)
{
    const QDir dir(folder);
    bool registered = false;
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(QString::fromLatin1(file)));
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(kSkinFontFace)))
            registered = true;
    }
    const QString face = QString::fromLatin1(kSkinFontFace);
    if (registered || QFontDatabase::families().contains(face)) {
        QFont::removeSubstitutions(face);
        return face;
    }
    QFont::insertSubstitution(face, QString::fromLatin1(kSkinFallbackFace));
    return QString::fromLatin1(kSkinFallbackFace);
}

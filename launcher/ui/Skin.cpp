#include "launcher/ui/Skin.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

static void initSkinResources()
{
    // The skin is compiled into a static library; this pulls its registration into every program.
    static const bool done = [] {
        Q_INIT_RESOURCE(skin);
        return true;
    }();
    (void)done;
}

static QString bitmapPath(int id)
{
    return QStringLiteral(":/skin/%1.png").arg(id);
}

QPixmap LoadSkinBitmap(int id)
{
    initSkinResources();
    const QString path = bitmapPath(id);
    if (!QFile::exists(path))
        return {};
    return QPixmap(path);
}

bool HasSkinBitmap(int id)
{
    initSkinResources();
    return QFile::exists(bitmapPath(id));
}

QIcon LoadSkinIcon(int id)
{
    initSkinResources();
    QIcon icon;
    const QRegularExpression sized(QStringLiteral("^%1-\\d+\\.png$").arg(id));
    QDirIterator it(QStringLiteral(":/skin"));
    while (it.hasNext()) {
        it.next();
        if (sized.match(it.fileName()).hasMatch())
            icon.addFile(it.filePath());
    }
    if (icon.isNull() && HasSkinBitmap(id))
        icon.addFile(bitmapPath(id));
    return icon;
}

int SkinIdForLanguage(int english, int french, int german, int language)
{
    switch (language) {
    case 2:
        return french;
    case 3:
        return german;
    default:
        return english;
    }
}

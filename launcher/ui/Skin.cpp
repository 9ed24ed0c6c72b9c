#include "launcher/ui/Skin.h"

#include "launcher/ui/SkinArt.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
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
    // The highest ratio of the screens: a window moved to a screen with a lower one is drawn smaller, which
    // keeps it sharp, where a bitmap for the lower ratio would have to be blown up.
    return LoadSkinBitmap(id, qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0);
}

QPixmap LoadSkinBitmap(int id, qreal devicePixelRatio)
{
    initSkinResources();
    const QString path = bitmapPath(id);
    if (!QFile::exists(path))
        return {};
    if (qFuzzyCompare(devicePixelRatio, 1.0) || devicePixelRatio <= 0)
        return QPixmap(path);
    // Drawn once per id and ratio for the life of the program: the windows load the same looks again.
    static QHash<QPair<int, qreal>, QImage> drawn;
    const auto key = qMakePair(id, devicePixelRatio);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return QPixmap::fromImage(*it);
    static const CSkinArt art(QStringLiteral(":/skin/src/skin.json"));
    QString error;
    QImage image = art.Render(id, devicePixelRatio, &error);
    if (image.isNull()) {
        qWarning("skin: %s; the bitmap at scale 1 is scaled instead", qPrintable(error));
        return QPixmap(path);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    drawn.insert(key, image);
    return QPixmap::fromImage(image);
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

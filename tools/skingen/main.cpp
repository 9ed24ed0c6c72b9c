// Renders the launcher's skin: each image of the table (launcher/ui/SkinArt.h describes it) from its
// vector source into PNG files at scale 1, and a Qt resource list that holds them beside the table and its
// sources, from which the windows draw the skin again for a screen that is not at scale 1.
//
//   vs-skingen TABLE OUTDIR

#include "launcher/ui/SkinArt.h"
#include "launcher/ui/SkinFonts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

namespace {

class Generator {
public:
    Generator(const QString& tablePath, const QString& outDir)
        : m_art(tablePath), m_table(tablePath), m_out(outDir)
    {
    }

    bool run()
    {
        if (!m_art.IsValid())
            return failed(m_art.Error());
        if (!QDir().mkpath(m_out.path()))
            return failed(QStringLiteral("cannot create %1").arg(m_out.path()));
        for (int id : m_art.Ids())
            if (!renderImage(id))
                return false;
        return copySources() && writeResourceList();
    }

private:
    bool failed(const QString& what)
    {
        std::fprintf(stderr, "vs-skingen: %s\n", qPrintable(what));
        return false;
    }

    bool renderImage(int id)
    {
        const QList<int> sizes = m_art.IconSizes(id);
        if (sizes.isEmpty())
            return save(id, 1, QStringLiteral("%1.png").arg(id));
        // An icon: one file per size, drawn from the vector source at that size; the largest is also its
        // plain bitmap.
        int largest = 0;
        for (int px : sizes) {
            if (!save(id, double(px) / m_art.FrameSize(id).width(),
                      QStringLiteral("%1-%2.png").arg(id).arg(px)))
                return false;
            largest = std::max(largest, px);
        }
        return save(id, double(largest) / m_art.FrameSize(id).width(), QStringLiteral("%1.png").arg(id));
    }

    bool save(int id, double scale, const QString& name)
    {
        QString error;
        const QImage image = m_art.Render(id, scale, &error);
        if (image.isNull())
            return failed(error);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        return writeIfChanged(name, png);
    }

    // The table and every source it names, under src/, for the drawing at other scales.
    bool copySources()
    {
        const QDir sourceDir = QFileInfo(m_table).dir();
        QStringList sources{QFileInfo(m_table).fileName()};
        sources << sourceDir.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
        for (const QString& source : sources) {
            QFile file(sourceDir.filePath(source));
            if (!file.open(QIODevice::ReadOnly))
                return failed(QStringLiteral("cannot read %1").arg(file.fileName()));
            if (!writeIfChanged(QStringLiteral("src/") + source, file.readAll()))
                return false;
        }
        return true;
    }

    // Written only when changed, so that an unchanged skin does not rebuild the resources' users.
    bool writeIfChanged(const QString& name, const QByteArray& data)
    {
        m_files << name;
        const QString path = m_out.filePath(name);
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == data)
            return true;
        existing.close();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return failed(QStringLiteral("cannot write %1").arg(path));
        return true;
    }

    bool writeResourceList()
    {
        QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/skin\">\n");
        m_files.sort();
        for (const QString& file : m_files)
            qrc += QStringLiteral("    <file>%1</file>\n").arg(file);
        qrc += QStringLiteral("  </qresource>\n</RCC>\n");
        return writeIfChanged(QStringLiteral("skin.qrc"), qrc.toUtf8());
    }

    CSkinArt m_art;
    QString m_table;
    QDir m_out;
    QStringList m_files;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vs-skingen TABLE OUTDIR\n");
        return 2;
    }
    RegisterSkinFonts();
    return Generator(args[1], args[2]).run() ? 0 : 1;
}

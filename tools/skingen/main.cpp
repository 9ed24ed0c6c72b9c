// Renders the launcher's skin: each image of the table from its vector source, with the table's colours
// substituted and its word drawn on each frame, into PNG files and a Qt resource list.
//
//   vs-skingen TABLE OUTDIR
//
// The table (JSON) holds "palettes" (name → {key: value}) and "images". An image has "id" or "ids" (one per
// language, with "words" in the same order), "source" (an SVG beside the table), "size" [w, h] of one
// frame, "frames" (palette names, stacked top to bottom; or "palette" for a single frame), optional
// "vars" and "word" ("fit" says where and how large), and optional "sizes" for icons. In the SVG,
// {{key}} stands for a value of the frame's palette, of "vars", or "width" and "height".

#include "launcher/ui/SkinFonts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cstdio>
#include <stdexcept>

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& what)
{
    throw Failure(what.toStdString());
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

using Values = QHash<QString, QString>;

void addValues(Values& values, const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(),
                      it.value().isDouble() ? QString::number(it.value().toDouble()) : it.value().toString());
}

QString substitute(const QString& source, const Values& values, const QString& where)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([A-Za-z0-9_/-]+)\\}\\}"));
    // "width-8" or "height/2": a size taken from the image's own, so that one source serves several.
    static const QRegularExpression sum(QStringLiteral("^(width|height)([-/])(\\d+)$"));
    QString out;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        const QString key = match.captured(1);
        if (const auto part = sum.match(key); part.hasMatch()) {
            const double base = values.value(part.captured(1)).toDouble();
            const double operand = part.captured(3).toDouble();
            out += source.mid(last, match.capturedStart() - last);
            out += QString::number(part.captured(2) == QLatin1String("-") ? base - operand : base / operand);
            last = match.capturedEnd();
            continue;
        }
        if (!values.contains(key))
            fail(QStringLiteral("%1: no value for {{%2}}").arg(where, key));
        out += source.mid(last, match.capturedStart() - last);
        out += values.value(key).toHtmlEscaped();
        last = match.capturedEnd();
    }
    return out + source.mid(last);
}

QColor colorValue(const Values& values, const QString& key, const QString& where)
{
    const QColor color = QColor::fromString(values.value(key));
    if (!color.isValid())
        fail(QStringLiteral("%1: \"%2\" is not a colour").arg(where, key));
    return color;
}

// The word, as large as fits the box, centred on it: an outline, a shadow and a vertical gradient.
void drawWord(QPainter& painter, const QString& word, const QJsonObject& fit, const Values& values,
              const QRectF& frame, const QString& where)
{
    const QJsonArray box = fit.value(QStringLiteral("box")).toArray();
    if (box.size() != 4)
        fail(QStringLiteral("%1: the word needs a box [x, y, w, h]").arg(where));
    const QRectF area(frame.x() + box[0].toDouble(), frame.y() + box[1].toDouble(), box[2].toDouble(),
                      box[3].toDouble());
    QFont font(fit.value(QStringLiteral("family")).toString(QString::fromLatin1(kSkinFontFace)));
    font.setWeight(fit.value(QStringLiteral("bold")).toBool(true) ? QFont::Bold : QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, fit.value(QStringLiteral("spacing")).toDouble(0));
    int size = fit.value(QStringLiteral("max")).toInt(24);
    const int smallest = fit.value(QStringLiteral("min")).toInt(8);
    for (;; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(word) <= area.width() && metrics.capHeight() <= area.height())
            break;
        if (size <= smallest)
            fail(QStringLiteral("%1: \"%2\" does not fit %3 px").arg(where, word).arg(area.width()));
    }
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(word) - font.letterSpacing();
    const double dy = values.value(QStringLiteral("text-dy"), QStringLiteral("0")).toDouble();
    const QPointF origin(area.center().x() - width / 2, area.center().y() + metrics.capHeight() / 2 + dy);
    QPainterPath path;
    path.addText(origin, font, word);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (values.contains(QStringLiteral("text-shadow")))
        painter.fillPath(path.translated(0, 1.5), colorValue(values, QStringLiteral("text-shadow"), where));
    if (values.contains(QStringLiteral("text-outline"))) {
        QPen pen(colorValue(values, QStringLiteral("text-outline"), where),
                 values.value(QStringLiteral("text-outline-width"), QStringLiteral("2")).toDouble());
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    QLinearGradient fill(0, origin.y() - metrics.capHeight(), 0, origin.y());
    fill.setColorAt(0, colorValue(values, QStringLiteral("text"), where));
    fill.setColorAt(1, colorValue(values,
                                  values.contains(QStringLiteral("text-low")) ? QStringLiteral("text-low")
                                                                              : QStringLiteral("text"),
                                  where));
    painter.fillPath(path, fill);
    painter.restore();
}

class Generator {
public:
    Generator(const QString& tablePath, const QString& outDir)
        : m_sourceDir(QFileInfo(tablePath).dir()), m_out(outDir)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(readText(tablePath).toUtf8(), &error);
        if (doc.isNull())
            fail(QStringLiteral("%1: %2 at offset %3").arg(tablePath, error.errorString()).arg(error.offset));
        m_table = doc.object();
        if (!QDir().mkpath(outDir))
            fail(QStringLiteral("cannot create %1").arg(outDir));
    }

    void run()
    {
        for (const QJsonValue& entry : m_table.value(QStringLiteral("images")).toArray())
            renderEntry(entry.toObject());
        writeResourceList();
    }

private:
    Values palette(const QString& name, const QString& where) const
    {
        const QJsonObject palettes = m_table.value(QStringLiteral("palettes")).toObject();
        if (!palettes.contains(name))
            fail(QStringLiteral("%1: no palette \"%2\"").arg(where, name));
        Values values;
        const QJsonObject object = palettes.value(name).toObject();
        if (object.contains(QStringLiteral("base")))
            values = palette(object.value(QStringLiteral("base")).toString(), where);
        addValues(values, object);
        return values;
    }

    void renderEntry(const QJsonObject& entry)
    {
        QJsonArray ids = entry.value(QStringLiteral("ids")).toArray();
        if (ids.isEmpty())
            ids.append(entry.value(QStringLiteral("id")));
        const QJsonArray words = entry.value(QStringLiteral("words")).toArray();
        if (!words.isEmpty() && words.size() != ids.size())
            fail(QStringLiteral("image %1: %2 ids but %3 words")
                     .arg(ids[0].toInt())
                     .arg(ids.size())
                     .arg(words.size()));
        for (int i = 0; i < ids.size(); ++i) {
            const QString word =
                words.isEmpty() ? entry.value(QStringLiteral("word")).toString() : words[i].toString();
            renderImage(entry, ids[i].toInt(), word);
        }
    }

    void renderImage(const QJsonObject& entry, int id, const QString& word)
    {
        const QString where = QStringLiteral("image %1").arg(id);
        const QJsonArray size = entry.value(QStringLiteral("size")).toArray();
        const int width = size[0].toInt();
        const int height = size[1].toInt();
        if (width <= 0 || height <= 0)
            fail(QStringLiteral("%1: no size").arg(where));
        QStringList frames;
        for (const QJsonValue& frame : entry.value(QStringLiteral("frames")).toArray())
            frames << frame.toString();
        if (frames.isEmpty())
            frames << entry.value(QStringLiteral("palette")).toString(QStringLiteral("default"));
        const QString source =
            readText(m_sourceDir.filePath(entry.value(QStringLiteral("source")).toString()));

        const auto render = [&](double scale) {
            QImage image(qRound(width * scale), qRound(height * scale * frames.size()),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            for (int f = 0; f < frames.size(); ++f) {
                Values values = palette(frames[f], where);
                addValues(values, entry.value(QStringLiteral("vars")).toObject());
                values.insert(QStringLiteral("width"), QString::number(width));
                values.insert(QStringLiteral("height"), QString::number(height));
                QSvgRenderer svg(substitute(source, values, where).toUtf8());
                if (!svg.isValid())
                    fail(QStringLiteral("%1: the SVG does not parse").arg(where));
                const QRectF frameRect(0, f * height, width, height);
                svg.render(&painter, frameRect);
                if (!word.isEmpty())
                    drawWord(painter, word, entry.value(QStringLiteral("fit")).toObject(), values, frameRect,
                             where);
            }
            return image;
        };

        const QJsonArray sizes = entry.value(QStringLiteral("sizes")).toArray();
        if (sizes.isEmpty()) {
            save(render(1), QStringLiteral("%1.png").arg(id));
            return;
        }
        // An icon: one file per size, drawn from the vector source at that size.
        int largest = 0;
        for (const QJsonValue& s : sizes) {
            const int px = s.toInt();
            save(render(double(px) / width), QStringLiteral("%1-%2.png").arg(id).arg(px));
            largest = std::max(largest, px);
        }
        QFile::remove(m_out.filePath(QStringLiteral("%1.png").arg(id)));
        QFile::copy(m_out.filePath(QStringLiteral("%1-%2.png").arg(id).arg(largest)),
                    m_out.filePath(QStringLiteral("%1.png").arg(id)));
        m_files << QStringLiteral("%1.png").arg(id);
    }

    void save(const QImage& image, const QString& name)
    {
        // Written only when changed, so that an unchanged skin does not rebuild the resources' users.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        writeIfChanged(name, png);
        m_files << name;
    }

    void writeIfChanged(const QString& name, const QByteArray& data)
    {
        const QString path = m_out.filePath(name);
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == data)
            return;
        existing.close();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            fail(QStringLiteral("cannot write %1").arg(path));
    }

    void writeResourceList()
    {
        QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/skin\">\n");
        m_files.sort();
        for (const QString& file : m_files)
            qrc += QStringLiteral("    <file>%1</file>\n").arg(file);
        qrc += QStringLiteral("  </qresource>\n</RCC>\n");
        writeIfChanged(QStringLiteral("skin.qrc"), qrc.toUtf8());
    }

    QDir m_sourceDir;
    QDir m_out;
    QJsonObject m_table;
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
    try {
        Generator(args[1], args[2]).run();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "vs-skingen: %s\n", failure.what());
        return 1;
    }
    return 0;
}

/*
 * Draws skin bitmaps at any scale from a JSON table and SVG sources. The constructor reads the
 * table once into entries keyed by id, each with its image object and word; Render() draws one
 * through draw(), which for each frame gathers a palette's values, fills the SVG's {{key}}
 * placeholders, renders it scaled to device pixels and paints the word over it. Frames are stacked
 * top to bottom in one image. Each error raises a Failure, caught only by the constructor, which
 * keeps it as the table's error, and by Render(), which returns it with a null image.
 */
#include "launcher/ui/SkinArt.h"

#include "launcher/ui/SkinFonts.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <stdexcept>

namespace {

// Raised only through fail(); it lets the helpers abandon a whole table read or render at the
// first problem.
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

// Later inserts replace earlier ones, so the order of calls decides which source wins. Numbers
// become their text (3 gives "3", 2.5 gives "2.5"); other values go through toString(), which
// leaves booleans, arrays and objects as empty strings.
void addValues(Values& values, const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(),
                      it.value().isDouble() ? QString::number(it.value().toDouble()) : it.value().toString());
}

// Text between placeholders is copied unchanged, last marking the end of the previous match. A key
// such as width-8 is computed: with width 120 it becomes 112, and height/2 with height 30 becomes
// 15. Any other key must exist or the render fails; its value is HTML-escaped because it lands
// inside SVG markup.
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

// A missing key yields an empty string, which is no colour and fails with the key named.
QColor colorValue(const Values& values, const QString& key, const QString& where)
{
    const QColor color = QColor::fromString(values.value(key));
    if (!color.isValid())
        fail(QStringLiteral("%1: \"%2\" is not a colour").arg(where, key));
    return color;
}

// A media sign drawn before a word, as tall as its capitals, standing on its baseline: "pause" (two bars)
// or "play" (a triangle pointing right). Its width for a cap height, 0 without a sign.
double glyphWidth(const QString& glyph, double capHeight)
{
    if (glyph == QLatin1String("pause"))
        return capHeight * 0.78;
    if (glyph == QLatin1String("play"))
        return capHeight * 0.86;
    return 0;
}

// The sign rises one cap height from the baseline. With cap height 20 a pause sign is 15.6 wide
// with 5.6-wide bars at its edges and a 4.4 gap; play is a 17.2-wide triangle whose tip is at half
// height. An empty or unknown name gives an empty path.
QPainterPath glyphPath(const QString& glyph, const QPointF& baseLeft, double capHeight)
{
    QPainterPath path;
    const double top = baseLeft.y() - capHeight;
    if (glyph == QLatin1String("pause")) {
        const double bar = capHeight * 0.28;
        path.addRoundedRect(QRectF(baseLeft.x(), top, bar, capHeight), bar * 0.2, bar * 0.2);
        path.addRoundedRect(QRectF(baseLeft.x() + glyphWidth(glyph, capHeight) - bar, top, bar, capHeight),
                            bar * 0.2, bar * 0.2);
    } else if (glyph == QLatin1String("play")) {
        path.moveTo(baseLeft.x(), top);
        path.lineTo(baseLeft.x() + glyphWidth(glyph, capHeight), top + capHeight / 2);
        path.lineTo(baseLeft.x(), baseLeft.y());
        path.closeSubpath();
    }
    return path;
}

// The word, as large as fits the box, centred on it: an outline, a shadow and a vertical gradient. A sign
// ("glyph") goes before it, in the same strokes, the two centred together.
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
    const QString glyph = fit.value(QStringLiteral("glyph")).toString();
    // glyphWidth at cap height 1 is zero only for unknown names, which makes it the test for a
    // valid sign.
    if (!glyph.isEmpty() && glyphWidth(glyph, 1) == 0)
        fail(QStringLiteral("%1: no sign \"%2\"").arg(where, glyph));
    // The sign's own width and the space after it, for a font's cap height.
    const auto signWidth = [&glyph](double capHeight) {
        return glyph.isEmpty() ? 0.0 : glyphWidth(glyph, capHeight) + capHeight * 0.5;
    };
    // Sizes are tried downward from max (24 unless given) until the word plus sign fits the box's
    // width and the cap height fits its height. The min size is still tried; only if it also fails
    // does the render fail.
    int size = fit.value(QStringLiteral("max")).toInt(24);
    const int smallest = fit.value(QStringLiteral("min")).toInt(8);
    for (;; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(word) + signWidth(metrics.capHeight()) <= area.width() &&
            metrics.capHeight() <= area.height())
            break;
        if (size <= smallest)
            fail(QStringLiteral("%1: \"%2\" does not fit %3 px").arg(where, word).arg(area.width()));
    }
    const QFontMetricsF metrics(font);
    const double sign = signWidth(metrics.capHeight());
    const double width = sign + metrics.horizontalAdvance(word) - font.letterSpacing();
    const double dy = values.value(QStringLiteral("text-dy"), QStringLiteral("0")).toDouble();
    // Centres sign and word together horizontally and puts the baseline half a cap height below
    // the box's centre, so the capitals sit centred; text-dy moves them down by that many units.
    const QPointF start(area.center().x() - width / 2, area.center().y() + metrics.capHeight() / 2 + dy);
    const QPointF origin = start + QPointF(sign, 0);
    QPainterPath path = glyphPath(glyph, start, metrics.capHeight());
    path.addText(origin, font, word);

    // Shadow first, 1.5 units lower, then the outline (2 units unless text-outline-width says
    // otherwise), then the fill, which covers the inner half of the outline stroke. Shadow and
    // outline are skipped when their colour key is absent.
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
    // The gradient runs from cap line to baseline; without text-low both stops take text, giving a
    // flat fill. A missing text key fails.
    QLinearGradient fill(0, origin.y() - metrics.capHeight(), 0, origin.y());
    fill.setColorAt(0, colorValue(values, QStringLiteral("text"), where));
    fill.setColorAt(1, colorValue(values,
                                  values.contains(QStringLiteral("text-low")) ? QStringLiteral("text-low")
                                                                              : QStringLiteral("text"),
                                  where));
    painter.fillPath(path, fill);
    painter.restore();
}

// A missing or short size array gives 0 by 0, which draw() rejects and FrameSize() returns as it
// is.
QSize sizeOf(const QJsonObject& image)
{
    const QJsonArray size = image.value(QStringLiteral("size")).toArray();
    return {size.at(0).toInt(), size.at(1).toInt()};
}

// One palette name per frame; with no frames listed the image has a single frame in its palette,
// or in "default".
QStringList framesOf(const QJsonObject& image)
{
    QStringList frames;
    for (const QJsonValue& frame : image.value(QStringLiteral("frames")).toArray())
        frames << frame.toString();
    if (frames.isEmpty())
        frames << image.value(QStringLiteral("palette")).toString(QStringLiteral("default"));
    return frames;
}

} // namespace

// Source paths are resolved against the table's own directory. An image lists either ids with one
// word each or a single id and word; ids [5, 6, 7] with three words give three entries sharing one
// drawing, each with its own word. A later entry with the same id replaces the earlier one in
// m_entries. A failure stops reading, keeping the entries read so far and setting m_error.
CSkinArt::CSkinArt(const QString& tablePath) : m_sourceDir(QFileInfo(tablePath).dir())
{
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(readText(tablePath).toUtf8(), &error);
        if (doc.isNull())
            fail(QStringLiteral("%1: %2 at offset %3").arg(tablePath, error.errorString()).arg(error.offset));
        m_table = doc.object();
        for (const QJsonValue& value : m_table.value(QStringLiteral("images")).toArray()) {
            const QJsonObject image = value.toObject();
            QJsonArray ids = image.value(QStringLiteral("ids")).toArray();
            if (ids.isEmpty())
                ids.append(image.value(QStringLiteral("id")));
            const QJsonArray words = image.value(QStringLiteral("words")).toArray();
            if (!words.isEmpty() && words.size() != ids.size())
                fail(QStringLiteral("image %1: %2 ids but %3 words")
                         .arg(ids[0].toInt())
                         .arg(ids.size())
                         .arg(words.size()));
            for (int i = 0; i < ids.size(); ++i) {
                const QString word =
                    words.isEmpty() ? image.value(QStringLiteral("word")).toString() : words[i].toString();
                m_entries.insert(ids[i].toInt(), Entry{image, word});
                m_order << ids[i].toInt();
            }
        }
    } catch (const Failure& failure) {
        m_error = QString::fromStdString(failure.what());
    }
}

QSize CSkinArt::FrameSize(int id) const
{
    return m_entries.contains(id) ? sizeOf(m_entries[id].image) : QSize();
}

int CSkinArt::FrameCount(int id) const
{
    // A known id has at least one frame, since framesOf never returns an empty list; unknown ids
    // give 0.
    return m_entries.contains(id) ? static_cast<int>(framesOf(m_entries[id].image).size()) : 0;
}

QList<int> CSkinArt::IconSizes(int id) const
{
    QList<int> sizes;
    if (m_entries.contains(id))
        for (const QJsonValue& size : m_entries[id].image.value(QStringLiteral("sizes")).toArray())
            sizes << size.toInt();
    return sizes;
}

QImage CSkinArt::Render(int id, double scale, QString* error) const
{
    try {
        // A table that failed to load makes every render fail with its message. The negated test
        // also rejects a NaN scale.
        if (!IsValid())
            fail(m_error);
        if (!m_entries.contains(id))
            fail(QStringLiteral("image %1: not in the table").arg(id));
        if (!(scale > 0))
            fail(QStringLiteral("image %1: no picture at scale %2").arg(id).arg(scale));
        return draw(id, m_entries[id], scale);
    } catch (const Failure& failure) {
        if (error != nullptr)
            *error = QString::fromStdString(failure.what());
        return {};
    }
}

QImage CSkinArt::draw(int id, const Entry& entry, double scale) const
{
    const QString where = QStringLiteral("image %1").arg(id);
    const QSize size = sizeOf(entry.image);
    if (size.isEmpty())
        fail(QStringLiteral("%1: no size").arg(where));
    const QStringList frames = framesOf(entry.image);
    const int tiles = std::max(1, entry.image.value(QStringLiteral("tiles")).toInt(1));
    const QString source =
        readText(m_sourceDir.filePath(entry.image.value(QStringLiteral("source")).toString()));

    // Whole pixels per tile and per frame: the art is stretched by a fraction of a pixel at most.
    const int deviceWidth = tiles * std::max(1, qRound(size.width() * scale / tiles));
    const int deviceHeight = std::max(1, qRound(size.height() * scale));
    QImage image(deviceWidth, deviceHeight * static_cast<int>(frames.size()),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int f = 0; f < frames.size(); ++f) {
        const QJsonObject palettes = m_table.value(QStringLiteral("palettes")).toObject();
        Values values;
        // A palette may build on another ("base"); its own keys win.
        QStringList chain;
        // Follows base links from the frame's palette, prepending each so the chain runs from the
        // root: hover building on default gives [default, hover]. Values are added root first so a
        // palette's own keys win, the image's vars override all palettes, and width and height,
        // set last, override keys of those names. A name seen twice fails instead of looping.
        for (QString name = frames[f]; !name.isEmpty();
             name = palettes.value(name).toObject().value(QStringLiteral("base")).toString()) {
            if (!palettes.contains(name))
                fail(QStringLiteral("%1: no palette \"%2\"").arg(where, name));
            if (chain.contains(name))
                fail(QStringLiteral("%1: palette \"%2\" builds on itself").arg(where, name));
            chain.prepend(name);
        }
        for (const QString& name : chain)
            addValues(values, palettes.value(name).toObject());
        addValues(values, entry.image.value(QStringLiteral("vars")).toObject());
        values.insert(QStringLiteral("width"), QString::number(size.width()));
        values.insert(QStringLiteral("height"), QString::number(size.height()));
        // The SVG is substituted and parsed anew for each frame, since each frame's palette fills
        // it differently.
        QSvgRenderer svg(substitute(source, values, where).toUtf8());
        if (!svg.isValid())
            fail(QStringLiteral("%1: the SVG does not parse").arg(where));
        painter.save();
        // Moves to the frame's band of deviceHeight rows and scales table units to device pixels,
        // so SVG and word are drawn in the image's scale-1 units; save and restore keep this from
        // adding up across frames.
        painter.translate(0, f * deviceHeight);
        painter.scale(double(deviceWidth) / size.width(), double(deviceHeight) / size.height());
        const QRectF frameRect(QPointF(0, 0), QSizeF(size));
        svg.render(&painter, frameRect);
        if (!entry.word.isEmpty())
            drawWord(painter, entry.word, entry.image.value(QStringLiteral("fit")).toObject(), values,
                     frameRect, where);
        painter.restore();
    }
    return image;
}

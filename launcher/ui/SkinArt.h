#pragma once
// The skin's vector art: the table of images (resources/skin/skin.json) and the SVG sources beside it, each
// image drawn at any scale. The build draws the 1x bitmaps and the icon sizes from it; the windows draw
// it again for a screen whose device pixel ratio is not 1, so that the skin is as sharp as the text.
//
// The table holds "palettes" (name → {key: value}) and "images". An image has "id" or "ids" (one per
// language, with "words" in the same order), "source" (an SVG beside the table), "size" [w, h] of one
// frame, "frames" (palette names, stacked top to bottom; or "palette" for a single frame), optional
// "tiles" (columns of equal width that are cut apart), "vars" and "word" ("fit" says where and how
// large, and "glyph" a sign before the word: "pause" or "play"), and optional "sizes" for icons. In the SVG,
// {{key}} stands for a value of the frame's palette, of "vars", or "width" and "height".

#include <QDir>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>

class CSkinArt {
public:
    // Reads the table. One that cannot be read or parsed leaves the art invalid; Error() says why.
    explicit CSkinArt(const QString& tablePath);

    bool IsValid() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }

    // Every image id of the table, in table order.
    QList<int> Ids() const { return m_order; }
    bool Has(int id) const { return m_entries.contains(id); }
    // One frame's size in pixels at scale 1.
    QSize FrameSize(int id) const;
    int FrameCount(int id) const;
    // The sizes an icon is drawn at, one picture each (the launcher icon); empty for other images.
    QList<int> IconSizes(int id) const;

    // The image drawn at the scale. Each frame, and each tile of a tiled image, covers a whole number of
    // pixels (its size times the scale, rounded), so that a frame or a tile cut from the picture is whole.
    // A null image when the id is unknown or its art cannot be drawn; error then says why.
    QImage Render(int id, double scale, QString* error = nullptr) const;

private:
    struct Entry {
        QJsonObject image;
        QString word;
    };
    QImage draw(int id, const Entry& entry, double scale) const;

    QDir m_sourceDir;
    QJsonObject m_table;
    QHash<int, Entry> m_entries;
    QList<int> m_order;
    QString m_error;
};

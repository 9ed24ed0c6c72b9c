#include "launcher/ui/SkinFonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStringList>
#include <QtEndian>
#include <algorithm>

QString RegisterSkinFonts(const QString& folder)
{
    const QDir dir(folder);
    bool registered = false;
    // Wine's bold face (tahomabd.ttf) has the widths of a bold face but nearly the strokes of the regular
    // one: bold texts would not look bold. Without a bold face the regular one is emboldened, as Windows
    // does for a face that has none (see SetCellHeight).
    const int id = QFontDatabase::addApplicationFont(dir.filePath(QStringLiteral("tahoma.ttf")));
    if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(kSkinFontFace)))
        registered = true;
    const QString face = QString::fromLatin1(kSkinFontFace);
    if (registered || QFontDatabase::families().contains(face)) {
        QFont::removeSubstitutions(face);
        return face;
    }
    QFont::insertSubstitution(face, QString::fromLatin1(kSkinFallbackFace));
    return QString::fromLatin1(kSkinFallbackFace);
}

namespace {

constexpr int kSemiBoldClass = 600;

// A font's cell height per em as the classic window fonts count it: the face's Windows ascent plus
// descent (OS/2 usWinAscent + usWinDescent over head unitsPerEm). Qt's own ascent and descent may follow
// the typographic metrics instead (Wine's Tahoma asks for them), which are a fifth smaller.
qreal CellPerEm(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    const auto u16 = [](const QByteArray& table, int at) {
        return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(table.constData()) + at);
    };
    if (os2.size() >= 78 && head.size() >= 20) {
        const int unitsPerEm = u16(head, 18);
        const int cell = u16(os2, 74) + u16(os2, 76);
        if (unitsPerEm > 0 && cell > 0)
            return qreal(cell) / unitsPerEm;
    }
    // A face without those tables: its metrics as Qt reads them, at a size where rounding does not matter.
    constexpr int kReference = 1000;
    QFont reference(font);
    reference.setPixelSize(kReference);
    const QFontMetricsF metrics(reference);
    return (metrics.ascent() + metrics.descent()) / kReference;
}

// The weight the face itself is made with (OS/2 usWeightClass), whatever weight the font asks for; a face
// without that table counts as bold enough.
int FaceWeightClass(const QFont& font)
{
    const QByteArray os2 = QRawFont::fromFont(font).fontTable("OS/2");
    if (os2.size() < 6)
        return kSemiBoldClass;
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(os2.constData()) + 4);
}

} // namespace

void SetCellHeight(QFont& font, int cellHeight)
{
    font.setPixelSize(std::max(1, qRound(cellHeight / CellPerEm(font))));
    // A bold drawn by emboldening a lighter face: Windows draws each character one pixel wider then.
    const bool emboldened = font.weight() >= QFont::DemiBold && FaceWeightClass(font) < kSemiBoldClass;
    font.setLetterSpacing(QFont::AbsoluteSpacing, emboldened ? 1 : 0);
}

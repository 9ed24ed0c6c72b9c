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

namespace {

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

} // namespace

void SetCellHeight(QFont& font, int cellHeight)
{
    font.setPixelSize(std::max(1, qRound(cellHeight / CellPerEm(font))));
}

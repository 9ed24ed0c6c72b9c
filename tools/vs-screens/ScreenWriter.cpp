#include "ScreenWriter.h"

#include <QPixmap>
#include <QWidget>

QString ScreenWriter::LanguageTag(int language)
{
    switch (language) {
    case 2:
        return QStringLiteral("fr");
    case 3:
        return QStringLiteral("de");
    default:
        return QStringLiteral("en");
    }
}

bool ScreenWriter::Save(QWidget& widget, const QString& name)
{
    const QString file = name + QStringLiteral(".png");
    if (widget.grab().save(m_out.filePath(file), "PNG")) {
        m_written << file;
        return true;
    }
    m_failed << file;
    return false;
}

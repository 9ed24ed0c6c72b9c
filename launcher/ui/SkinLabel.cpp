#include "launcher/ui/SkinLabel.h"

#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace {

class SkinLabelAccessible : public QAccessibleWidget {
public:
    explicit SkinLabelAccessible(CSkinLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const CSkinLabel*>(widget())->Text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* skinLabelAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("CSkinLabel") && object != nullptr && object->isWidgetType())
        return new SkinLabelAccessible(static_cast<CSkinLabel*>(object));
    return nullptr;
}

} // namespace

CSkinLabel::CSkinLabel(QWidget* parent)
    : QWidget(parent), m_textColor(palette().color(QPalette::WindowText)),
      m_bkColor(palette().color(QPalette::Button)), m_font(font())
{
    // Every pixel is drawn here, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool accessible = [] {
        QAccessible::installFactory(skinLabelAccessible);
        return true;
    }();
    (void)accessible;
}

void CSkinLabel::SetBkBitmap(int bitmapId)
{
    SetBkBitmap(bitmapId == -1 ? QPixmap() : LoadSkinBitmap(bitmapId));
}

void CSkinLabel::SetBkBitmap(const QPixmap& bitmap)
{
    m_bkBitmap = bitmap;
    update();
}

void CSkinLabel::SetTextColor(const QColor& color)
{
    m_textColor = color;
    repaint();
}

void CSkinLabel::SetFontBold(bool bold)
{
    m_font.setWeight(bold ? QFont::Bold : QFont::Normal);
    ApplyCellHeight();
    repaint();
}

void CSkinLabel::SetFontSize(int height)
{
    if (height > 0)
        m_cellHeight = height;
    ApplyCellHeight();
    repaint();
}

void CSkinLabel::SetFontName(const QString& face)
{
    m_font.setFamily(face);
    ApplyCellHeight();
    repaint();
}

// The em that gives the cell depends on the face and the weight, which may be set after the size.
void CSkinLabel::ApplyCellHeight()
{
    if (m_cellHeight > 0)
        SetCellHeight(m_font, m_cellHeight);
}

void CSkinLabel::SetTextAlign(int flags)
{
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (flags & ALIGN_LEFT)
        horizontal = Qt::AlignLeft;
    else if (flags & ALIGN_CENTER)
        horizontal = Qt::AlignHCenter;
    else if (flags & ALIGN_RIGHT)
        horizontal = Qt::AlignRight;
    m_alignment = horizontal | ((flags & ALIGN_MIDDLE) ? Qt::AlignVCenter : Qt::AlignTop);
    repaint();
}

void CSkinLabel::SetText(const QString& text)
{
    const bool changed = text != m_text;
    m_text = text;
    update();
    if (changed) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void CSkinLabel::paintEvent(QPaintEvent*)
{
    // Composed off-screen, starting white, so that a bitmap smaller than the label never shows stale
    // pixels beyond its edge.
    const qreal ratio = devicePixelRatioF();
    QPixmap buffer(size() * ratio);
    buffer.setDevicePixelRatio(ratio);
    buffer.fill(Qt::white);
    {
        QPainter painter(&buffer);
        if (!m_bkBitmap.isNull())
            painter.drawPixmap(0, 0, m_bkBitmap);
        else
            painter.fillRect(rect(), m_bkColor);
        painter.setFont(m_font);
        painter.setPen(m_textColor);
        if (m_alignment & Qt::AlignVCenter) {
            // The baseline that puts the capitals' height in the middle, the same for every text; the
            // font's ascent and descent would centre the cell and leave capitals high.
            const QFontMetricsF metrics(m_font);
            const qreal baseline = qRound((height() + metrics.capHeight()) / 2);
            painter.drawText(QRectF(0, baseline - metrics.ascent(), width(), metrics.height()),
                             static_cast<int>(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop, m_text);
        } else {
            painter.drawText(rect(), static_cast<int>(m_alignment), m_text);
        }
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CSkinLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

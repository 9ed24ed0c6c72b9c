#include "launcher/ui/GameButton.h"

#include "launcher/ui/Skin.h"

#include <QPainter>

namespace {

// The corners of the button art (resources/skin/button.svg).
constexpr qreal kCornerRadius = 9;

} // namespace

CGameButton::CGameButton(QWidget* parent) : CSkinButton(parent)
{
    setAttribute(Qt::WA_Hover);
}

int CGameButton::LoadStrip(int bitmapId)
{
    return LoadStrip(LoadSkinBitmap(bitmapId));
}

int CGameButton::LoadStrip(const QPixmap& strip)
{
    m_strip = strip;
    // In the strip's own pixels a frame is the integer quarter; the button is that at scale 1.
    const qreal ratio = strip.devicePixelRatio();
    m_frameWidth = qRound(strip.width() / ratio);
    m_frameHeight = qRound(strip.height() / kFrameCount / ratio);
    resize(m_frameWidth, m_frameHeight);
    update();
    return 1;
}

void CGameButton::ReleaseStrip()
{
    m_strip = QPixmap();
}

void CGameButton::SetDisabledLook(bool on)
{
    m_disabledLook = on;
}

int CGameButton::CurrentFrame() const
{
    if (isDown())
        return FRAME_PRESSED;
    if (m_disabledLook)
        return FRAME_GREY;
    // A disabled button takes no mouse input, so it never lights up under the pointer.
    if (m_hover && isEnabled())
        return FRAME_HOVER;
    return FRAME_NORMAL;
}

void CGameButton::paintEvent(QPaintEvent*)
{
    if (m_strip.isNull())
        return;
    QPainter painter(this);
    // One pixel of the strip on one pixel of the screen: the strip is drawn for the screen's ratio.
    const qreal ratio = m_strip.devicePixelRatio();
    const int frameHeight = m_strip.height() / kFrameCount;
    painter.drawPixmap(QRectF(0, 0, m_strip.width() / ratio, frameHeight / ratio), m_strip,
                       QRectF(0, CurrentFrame() * frameHeight, m_strip.width(), frameHeight));
    DrawFocusMark(painter, kCornerRadius);
}

void CGameButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    CSkinButton::enterEvent(event);
}

void CGameButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    CSkinButton::leaveEvent(event);
}

#include "launcher/ui/SkinPicture.h"

#include "launcher/ui/Skin.h"

#include <QMouseEvent>
#include <QPainter>

CSkinPicture::CSkinPicture(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CSkinPicture::SetBitmap(int bitmapId)
{
    SetBitmap(LoadSkinBitmap(bitmapId));
}

void CSkinPicture::SetBitmap(const QPixmap& bitmap)
{
    m_bitmap = bitmap;
    update();
}

void CSkinPicture::paintEvent(QPaintEvent*)
{
    if (!m_bitmap.isNull())
        QPainter(this).drawPixmap(0, 0, m_bitmap);
}

void CSkinPicture::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CSkinPicture::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

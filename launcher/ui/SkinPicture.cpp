/*
 * Draws its bitmap unscaled from the top-left corner, then the focus ring over it with the stored
 * corner radius; clicks and keys come from CSkinButton.
 */
#include "launcher/ui/SkinPicture.h"

#include "launcher/ui/Skin.h"

#include <QPainter>

CSkinPicture::CSkinPicture(QWidget* parent) : CSkinButton(parent) {}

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
    QPainter painter(this);
    if (!m_bitmap.isNull())
        painter.drawPixmap(0, 0, m_bitmap);
    DrawFocusMark(painter, m_cornerRadius);
}

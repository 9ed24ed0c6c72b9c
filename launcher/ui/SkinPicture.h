#pragma once
// A skin bitmap shown unscaled at its place that works as a button: the window icons and the dialogs'
// picture buttons.

#include "launcher/ui/SkinButton.h"

#include <QPixmap>

class CSkinPicture : public CSkinButton {
    Q_OBJECT
public:
    explicit CSkinPicture(QWidget* parent = nullptr);

    // A missing id shows nothing; the picture still reports clicks.
    void SetBitmap(int bitmapId);
    void SetBitmap(const QPixmap& bitmap);
    QPixmap Bitmap() const { return m_bitmap; }
    // The radius of the picture's rounded corners, which the focus ring follows.
    void SetCornerRadius(qreal radius) { m_cornerRadius = radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    qreal m_cornerRadius = 4;
};

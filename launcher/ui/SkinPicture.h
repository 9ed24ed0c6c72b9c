#pragma once
// A skin bitmap shown unscaled at its place that reports clicks: the window icons and the dialogs'
// picture buttons.

#include <QPixmap>
#include <QWidget>

class CSkinPicture : public QWidget {
    Q_OBJECT
public:
    explicit CSkinPicture(QWidget* parent = nullptr);

    // A missing id shows nothing; the picture still reports clicks.
    void SetBitmap(int bitmapId);
    void SetBitmap(const QPixmap& bitmap);
    QPixmap Bitmap() const { return m_bitmap; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_bitmap;
    bool m_pressed = false;
};

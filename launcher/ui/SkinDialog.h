#pragma once
// A borderless dialog painted with a skin bitmap and moved by dragging its background: the base of the
// launcher's windows and boxes.

#include <QDialog>
#include <QPixmap>

class CSkinDialog : public QDialog {
public:
    explicit CSkinDialog(QWidget* parent = nullptr);

    // Painted stretched to the whole window.
    void SetBackground(int bitmapId);
    void SetBackground(const QPixmap& bitmap);
    // Sizes the window and centres it on its parent, or on the screen without one.
    void PlaceCentred(QSize size);
    // Brings the window to the front without keeping it above others.
    void BringToFront();
    // Keys that are dropped before the dialog's own handling (which would end it).
    void SetSwallowedKeys(bool enter, bool escape);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_background;
    bool m_swallowEnter = false;
    bool m_swallowEscape = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

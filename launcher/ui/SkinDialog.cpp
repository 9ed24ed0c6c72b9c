/*
 * Gives the launcher's windows a painted background, a centred placement and a move by dragging
 * anywhere on them. A left press hands the move to the window manager when it accepts one;
 * otherwise the press, move and release handlers share a drag flag and offset. Enter and Escape
 * can be dropped before QDialog sees them.
 */
#include "launcher/ui/SkinDialog.h"

#include "launcher/ui/Skin.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

CSkinDialog::CSkinDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
}

void CSkinDialog::SetBackground(int bitmapId)
{
    SetBackground(LoadSkinBitmap(bitmapId));
}

void CSkinDialog::SetBackground(const QPixmap& bitmap)
{
    m_background = bitmap;
    update();
}

void CSkinDialog::PlaceCentred(QSize size)
{
    // Centres on the parent's whole window frame, not on the parent widget: a frame at (100, 50)
    // sized 800×600 has its centre at (499, 349), so a 400×300 dialog moves to (299, 199).
    resize(size);
    QRect area;
    if (parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void CSkinDialog::BringToFront()
{
    // Windows drawn off screen (tests, pictures) have no stacking order.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    raise();
    activateWindow();
}

void CSkinDialog::SetSwallowedKeys(bool enter, bool escape)
{
    m_swallowEnter = enter;
    m_swallowEscape = escape;
}

void CSkinDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawPixmap(rect(), m_background);
}

void CSkinDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    // The window manager moves the window where it can, as a caption drag would.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Only this fallback sets the flag, so after a system move the later mouse events leave the
    // window alone; the offset is the cursor's distance from the window's corner, kept for the
    // whole drag.
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CSkinDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((enter && m_swallowEnter) || (key == Qt::Key_Escape && m_swallowEscape)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

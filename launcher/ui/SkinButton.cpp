#include "launcher/ui/SkinButton.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// The amber of the skin's progress bar: it stands out on the dark window and on the light plates of the
// dialogs alike, and from the gold of the buttons' own rims.
const QColor kFocusLight(0xff, 0xa8, 0x24);
const QColor kFocusEdge(0x3a, 0x0c, 0x02);

} // namespace

CSkinButton::CSkinButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void CSkinButton::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own key (pressed look while held, click on release); Enter clicks at once.
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CSkinButton::DrawFocusMark(QPainter& painter, qreal cornerRadius) const
{
    if (!hasFocus())
        return;
    // An amber outline in place of the picture's own dark edge, closed inside by a dark line; the small
    // icons get a thinner one that leaves their glyph alone.
    const qreal thickness = std::min(width(), height()) < 30 ? 2 : 3;
    const auto ring = [&](qreal inset, qreal penWidth, const QColor& color) {
        const qreal radius = std::max<qreal>(0, cornerRadius - inset);
        painter.setPen(QPen(color, penWidth));
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    ring(thickness / 2, thickness, kFocusLight);
    ring(thickness + 0.5, 1, kFocusEdge);
    painter.restore();
}

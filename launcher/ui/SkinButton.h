#pragma once
// The base of the skinned buttons (PLAY, the window icons, the boxes' picture buttons). The keyboard reaches
// them with Tab only: a click leaves the focus where the player types, in the page. Space and Enter press
// the focused button; while it has the focus the skin's focus ring is drawn over its picture. Screen
// readers see a push button named by its owner (setAccessibleName) in the player's language.

#include <QAbstractButton>

class CSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CSkinButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The ring follows the picture's rounded outline (cornerRadius in pixels) just inside its edge.
    void DrawFocusMark(QPainter& painter, qreal cornerRadius) const;
};

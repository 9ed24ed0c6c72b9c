#pragma once
// A picture button drawn from a strip of four frames stacked vertically: normal, hover, pressed, grey.

#include "launcher/ui/SkinButton.h"

#include <QPixmap>

class CGameButton : public CSkinButton {
    Q_OBJECT
public:
    enum Frame { FRAME_NORMAL = 0, FRAME_HOVER = 1, FRAME_PRESSED = 2, FRAME_GREY = 3 };
    static constexpr int kFrameCount = 4;

    explicit CGameButton(QWidget* parent = nullptr);

    // Takes the skin bitmap as the strip and resizes the button to one frame (it stays where it is).
    // A missing id leaves a blank strip of no size. Returns 1.
    int LoadStrip(int bitmapId);
    int LoadStrip(const QPixmap& strip);
    void ReleaseStrip();
    // The grey frame, whatever the enabled state; the caller redraws.
    void SetDisabledLook(bool on);

    bool DisabledLook() const { return m_disabledLook; }
    bool Hovered() const { return m_hover; }
    // Pressed wins over the grey look, the grey look over hover; a disabled button shows no hover, and
    // being disabled does not choose a frame otherwise.
    int CurrentFrame() const;
    QSize FrameSize() const { return {m_frameWidth, m_frameHeight}; }
    QSize sizeHint() const override { return FrameSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_strip;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_hover = false;
    bool m_disabledLook = false;
};

#pragma once
// A text drawn in its own font and colour over a background bitmap that matches the window behind it.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QWidget>

// Screen readers read it as a static text whose name is the text shown.
class CSkinLabel : public QWidget {
    Q_OBJECT
public:
    // ALIGN_MIDDLE centres the capitals' height in the label (a one-line text in a box); without it the
    // text starts at the top.
    enum AlignFlag { ALIGN_LEFT = 1, ALIGN_CENTER = 2, ALIGN_RIGHT = 4, ALIGN_MIDDLE = 8 };

    explicit CSkinLabel(QWidget* parent = nullptr);

    // -1 drops the background; the label then fills with its background colour.
    void SetBkBitmap(int bitmapId);
    void SetBkBitmap(const QPixmap& bitmap);
    void SetTextColor(const QColor& color);
    // Weight 700 when set, 400 otherwise.
    void SetFontBold(bool bold);
    // Cell height in pixels (ascent plus descent), in whatever face and weight the label ends up with.
    void SetFontSize(int height);
    void SetFontName(const QString& face);
    // ALIGN_* flags; with several, left wins over centre and centre over right (ALIGN_MIDDLE goes with any).
    void SetTextAlign(int flags);
    void SetText(const QString& text);

    QString Text() const { return m_text; }
    QColor TextColor() const { return m_textColor; }
    QFont Font() const { return m_font; }
    Qt::Alignment Alignment() const { return m_alignment; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyCellHeight();

    QString m_text;
    QColor m_textColor;
    QColor m_bkColor;
    QPixmap m_bkBitmap;
    QFont m_font;
    int m_cellHeight = 0; // 0: the font's own size
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
};

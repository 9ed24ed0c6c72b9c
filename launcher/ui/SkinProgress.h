#pragma once
// A progress bar drawn from a skin of nine tiles, laid over a host control and following it.

#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>

class CSkinProgress : public QWidget {
public:
    // Tile roles within the skin, left to right.
    enum Tile {
        TILE_TRACK_LEFT_END = 0,
        TILE_TRACK_BEFORE_BAR = 1,
        TILE_BAR_START = 2,
        TILE_BAR_MIDDLE = 3,
        TILE_BAR_BODY = 4,
        TILE_BAR_END = 5,
        TILE_TRACK_AFTER_BAR = 6,
        TILE_TRACK_BODY = 7,
        TILE_TRACK_RIGHT_END = 8,
        TILE_COUNT = 9,
    };
    // Pixels along the bar: length, first pixel of the bar, pixel after its end.
    struct Geometry {
        int length = 0;
        int start = 0;
        int end = 0;
        bool operator==(const Geometry&) const = default;
    };
    static constexpr int kFollowIntervalMs = 500;

    // Created as a sibling over the host control, vertical when the host is taller than wide. The range
    // becomes 0 … upper, step 1, position 0. A null skin draws with a built-in one. Owned by the host's
    // parent unless deleted earlier.
    CSkinProgress(QWidget* host, int upper, const QPixmap& skin, bool reverse = false);

    // With resample, the position and the start value keep their place relative to the range.
    // Returns 1.
    int SetRange(int lower, int upper, int step = 1, bool resample = false, bool redraw = true);
    // Clamped to the range and to at least the start value. Returns the previous position.
    int SetPos(int position, bool redraw = true);
    // Where the bar begins (a value within the range).
    void SetStart(int value, bool redraw = true);
    // Follows the host's place and redraws what changed.
    void Refresh();

    int GetPos() const { return m_position; }
    int GetPrevPos() const { return m_previous; }
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    int Step() const { return m_step; }
    int StartValue() const { return m_start; }
    int TileSize() const { return m_tileSize; }
    bool IsVertical() const { return m_vertical; }
    // Geometry for the current size, range and position.
    Geometry ComputeGeometry() const;
    // The built-in skin used without one: nine tiles of 10 × 12.
    static QPixmap DefaultSkin();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int mapValue(int value, int length) const;
    int alongLength() const;
    int acrossLength() const;
    QTransform canvasToWidget() const;
    void setSkin(const QPixmap& skin);
    // Draws into the canvas: everything, or only the tiles within the dirty span(s).
    void drawCanvas(const QRegion& clip);
    void redrawChanged();

    QPointer<QWidget> m_host;
    std::array<QPixmap, TILE_COUNT> m_tiles;
    int m_tileSize = 0;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 1;
    int m_position = 0;
    int m_previous = 0;
    int m_start = 0;
    bool m_reverse = false;
    bool m_vertical = false;
    Geometry m_drawn; // what the canvas shows, in unmirrored pixels
    QPixmap m_canvas; // the bar laid out horizontally and unmirrored
    QTimer m_follow;
};

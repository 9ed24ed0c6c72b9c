/*
 * A progress bar laid over a host widget, taking its place and following it on a timer, drawn from
 * a skin cut into equal tiles. SetPos and SetStart keep the position at or above the start.
 * ComputeGeometry maps both to pixels along the bar; redrawChanged draws that layout onto an
 * unmirrored, unturned canvas, repainting only around the end when just the end moved; paintEvent
 * shows the canvas through canvasToWidget, which turns it for a vertical bar and mirrors it for a
 * reversed one.
 */
#include "launcher/ui/SkinProgress.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

CSkinProgress::CSkinProgress(QWidget* host, int upper, const QPixmap& skin, bool reverse)
    : QWidget(host ? host->parentWidget() : nullptr), m_host(host), m_upper(upper), m_reverse(reverse)
{
    setCursor(Qt::WaitCursor);
    setSkin(skin.isNull() ? DefaultSkin() : skin);
    if (host) {
        // A host taller than wide gives a vertical bar; the direction is chosen here only.
        m_vertical = host->height() > host->width();
        setGeometry(host->geometry());
    }
    m_follow.setInterval(kFollowIntervalMs);
    connect(&m_follow, &QTimer::timeout, this, &CSkinProgress::Refresh);
    m_follow.start();
    show();
}

void CSkinProgress::setSkin(const QPixmap& skin)
{
    // Tiles are cut in the skin's own pixels (a whole number of them per tile at any ratio); the layout
    // counts in the window's pixels at scale 1.
    const int tilePixels = skin.width() / TILE_COUNT;
    // At ratio 2, tiles 24 device pixels wide become 12 logical pixels; columns past TILE_COUNT
    // whole tiles are dropped. A skin narrower than TILE_COUNT pixels gives size 0, and
    // redrawChanged then draws nothing.
    m_tileSize = qRound(tilePixels / skin.devicePixelRatio());
    for (int i = 0; i < TILE_COUNT; ++i) {
        m_tiles[i] = skin.copy(i * tilePixels, 0, tilePixels, skin.height());
        m_tiles[i].setDevicePixelRatio(skin.devicePixelRatio());
    }
}

QPixmap CSkinProgress::DefaultSkin()
{
    constexpr int tile = 10;
    constexpr int height = 12;
    // Tiles of 10×12 pixels, bar-coloured when their index lies between TILE_BAR_START and
    // TILE_BAR_END, track-coloured otherwise; the middle tile gets a lighter 2-pixel mark at its
    // centre, 2 pixels in from top and bottom.
    QPixmap skin(tile * TILE_COUNT, height);
    skin.fill(Qt::transparent);
    QPainter painter(&skin);
    const QColor track(40, 34, 30);
    const QColor bar(214, 150, 48);
    for (int i = 0; i < TILE_COUNT; ++i) {
        const bool onBar = i >= TILE_BAR_START && i <= TILE_BAR_END;
        painter.fillRect(i * tile, 0, tile, height, onBar ? bar : track);
    }
    painter.fillRect(TILE_BAR_MIDDLE * tile + tile / 2 - 1, 2, 2, height - 4, bar.lighter(140));
    return skin;
}

int CSkinProgress::SetRange(int lower, int upper, int step, bool resample, bool redraw)
{
    // With resample and a non-empty old range, position and start keep their proportion: 50 in
    // 0..100 becomes 500 in 0..1000. The 64-bit product keeps value times span from overflowing
    // int. The return is always 1.
    if (resample && m_upper != m_lower) {
        const auto remap = [&](int value) {
            return static_cast<int>(
                static_cast<qint64>(value - m_lower) * (upper - lower) / (m_upper - m_lower) + lower);
        };
        m_position = remap(m_position);
        m_start = remap(m_start);
    }
    m_lower = lower;
    m_upper = upper;
    m_step = step;
    if (redraw)
        Refresh();
    return 1;
}

int CSkinProgress::SetPos(int position, bool redraw)
{
    // max(lower, upper) keeps std::clamp's bounds in order for an inverted range. In 0..100 with
    // start 20, SetPos(10) gives 20 and SetPos(150) gives 100; the old position is returned.
    const int clamped = std::max(std::clamp(position, m_lower, std::max(m_lower, m_upper)), m_start);
    m_previous = m_position;
    m_position = clamped;
    if (redraw)
        Refresh();
    return m_previous;
}

void CSkinProgress::SetStart(int value, bool redraw)
{
    m_start = std::clamp(value, m_lower, std::max(m_lower, m_upper));
    m_position = std::max(m_position, m_start);
    if (redraw)
        Refresh();
}

void CSkinProgress::Refresh()
{
    if (m_host && m_host->geometry() != geometry())
        setGeometry(m_host->geometry());
    redrawChanged();
}

int CSkinProgress::alongLength() const
{
    return m_vertical ? height() : width();
}

int CSkinProgress::acrossLength() const
{
    return m_vertical ? width() : height();
}

int CSkinProgress::mapValue(int value, int length) const
{
    // An empty range maps everything to 0; otherwise a value lands in 0..length−2t. In 0..100 with
    // length 201 and 10-pixel tiles, 50 maps to 50×181/100 = 90.
    if (m_upper == m_lower)
        return 0;
    return static_cast<int>(static_cast<qint64>(value - m_lower) * (length - 2 * m_tileSize) /
                            (m_upper - m_lower));
}

CSkinProgress::Geometry CSkinProgress::ComputeGeometry() const
{
    Geometry g;
    g.length = alongLength() + 1;
    const int t = m_tileSize;
    // The end lies a tile past the mapped position but at least a tile short of the length; the
    // start stays at least a tile before the end. Width 200, tiles 10, range 0..100, position 50,
    // start 0 give length 201, end min(100, 191) = 100, start 0; reversed, start 101 and end 201.
    g.end = std::min(mapValue(m_position, g.length) + t, g.length - t);
    g.start = std::min(mapValue(m_start, g.length), g.end - t);
    if (m_reverse)
        g = Geometry{g.length, g.length - g.end, g.length - g.start};
    return g;
}

QTransform CSkinProgress::canvasToWidget() const
{
    // The canvas runs along the bar from its lower end; mirrored when reversed, and turned so that a
    // vertical bar grows upwards.
    QTransform transform;
    if (m_vertical)
        transform.translate(0, height()).rotate(-90);
    if (m_reverse)
        transform.translate(alongLength(), 0).scale(-1, 1);
    return transform;
}

void CSkinProgress::drawCanvas(const QRegion& clip)
{
    const QSize canvasSize = m_canvas.deviceIndependentSize().toSize();
    const int length = canvasSize.width();
    const int t = m_tileSize;
    const int thick = canvasSize.height();
    // A vertical bar turns the whole canvas, tiles included, when it is shown.
    QPainter painter(&m_canvas);
    painter.setClipRegion(clip);
    // Source mode writes transparency into the dirty area; a transparent fill under SourceOver
    // would leave the old tiles there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(clip.boundingRect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Each tile is stretched to the canvas's thickness.
    const auto tile = [&](int index, int x) { painter.drawPixmap(x, 0, t, thick, m_tiles[index]); };

    // Track, with the track tiles that close it against the bar, then the bar over it.
    for (int x = t; x < length - t; x += t)
        tile(TILE_TRACK_BODY, x);
    // The closing tile before the bar fits only when the bar starts at least a tile in.
    if (m_drawn.start >= t)
        tile(TILE_TRACK_BEFORE_BAR, m_drawn.start - t);
    tile(TILE_TRACK_AFTER_BAR, m_drawn.end);
    tile(TILE_TRACK_LEFT_END, 0);
    tile(TILE_TRACK_RIGHT_END, length - t);

    tile(TILE_BAR_START, m_drawn.start);
    for (int x = m_drawn.start + t; x < m_drawn.end - t; x += t)
        tile(TILE_BAR_BODY, x);
    // Centred between start and end, the mark moves by half of each step of the end, which is why
    // redrawChanged repaints it at both places.
    tile(TILE_BAR_MIDDLE, (m_drawn.start + m_drawn.end) / 2 - t / 2);
    tile(TILE_BAR_END, m_drawn.end - t);
}

void CSkinProgress::redrawChanged()
{
    // No tiles or an empty widget: nothing is drawn and the canvas keeps what it had.
    if (m_tileSize <= 0 || width() <= 0 || height() <= 0)
        return;
    Geometry g = ComputeGeometry();
    if (m_reverse) // the canvas is laid out unmirrored
        g = Geometry{g.length, g.length - g.end, g.length - g.start};
    const QSize canvasSize(alongLength(), acrossLength());
    // Only an unchanged canvas size, start and length let a partial redraw reuse the canvas.
    const bool sameLayout = m_canvas.deviceIndependentSize().toSize() == canvasSize &&
                            g.start == m_drawn.start && g.length == m_drawn.length;
    if (sameLayout && g == m_drawn)
        return;
    const Geometry old = m_drawn;
    m_drawn = g;
    QRegion dirty;
    if (sameLayout) {
        // Only the end moved: the tiles between the old and the new end, and the middle mark, which
        // follows the end, at its old and its new place.
        const int t = m_tileSize;
        const int thick = canvasSize.height();
        const auto span = [&](int from, int to) { return QRect(from, 0, to - from, thick); };
        // Tiles of 10, start 0, end moving from 100 to 120: spans 90..130, 40..60 around the old
        // middle 50 and 50..70 around the new middle 60, then cut to the canvas.
        dirty += span(std::min(old.end, g.end) - t, std::max(old.end, g.end) + t);
        dirty += span((old.start + old.end) / 2 - t, (old.start + old.end) / 2 + t);
        dirty += span((g.start + g.end) / 2 - t, (g.start + g.end) / 2 + t);
        dirty &= QRect(QPoint(0, 0), canvasSize);
    } else {
        const qreal ratio = devicePixelRatioF();
        // Any other change rebuilds the canvas in device pixels and draws it whole.
        m_canvas = QPixmap(canvasSize * ratio);
        m_canvas.setDevicePixelRatio(ratio);
        m_canvas.fill(Qt::transparent);
        dirty = QRect(QPoint(0, 0), canvasSize);
    }
    drawCanvas(dirty);
    // The dirty region is in canvas coordinates; mapped through canvasToWidget it names the widget
    // pixels to repaint.
    update(canvasToWidget().map(dirty));
}

void CSkinProgress::paintEvent(QPaintEvent*)
{
    // A first paint with no canvas yet builds it before drawing.
    if (m_canvas.isNull())
        redrawChanged();
    QPainter painter(this);
    painter.setTransform(canvasToWidget());
    painter.drawPixmap(0, 0, m_canvas);
}

void CSkinProgress::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redrawChanged();
}

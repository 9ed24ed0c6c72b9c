/*
 * Tests the skin layer: bitmaps and icons loaded by numeric id, the button that paints one frame
 * of a vertical strip, the label's alignment and font sizing, the tiled progress bar, and font
 * registration. The helpers grab a widget into an RGB32 image so that pixels can be compared with
 * a strip frame or a known tile colour. The progress tests share a fixture that places the bar on
 * a host widget inside a window, using a nine-tile skin whose tiles each have their own colour.
 * The font tests clear the application fonts first and need the Wine Tahoma file on disk.
 */
#include "launcher/ui/GameButton.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"
#include "launcher/ui/SkinLabel.h"
#include "launcher/ui/SkinPicture.h"
#include "launcher/ui/SkinProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage grabImage(QWidget& widget)
{
    // Converting to RGB32 gives every grab one pixel format, so pixel() values compare directly
    // with colours and with each other.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage frameOf(const QPixmap& strip, int frame)
{
    // The frame height is the integer division of the strip height by the frame count. Strip 148
    // is 244 tall, so each frame is 61 rows and frame 2 starts at row 122.
    const int h = strip.height() / CGameButton::kFrameCount;
    return strip.toImage().copy(0, frame * h, strip.width(), h).convertToFormat(QImage::Format_ARGB32);
}

// The grab shows the frame wherever the frame is opaque (its rounded corners show what lies behind).
bool showsFrame(const QImage& grab, const QImage& frame)
{
    // A size mismatch fails at once, so the pixel loop never reads outside the grab.
    if (grab.size() != frame.size())
        return false;
    // Only fully opaque frame pixels are compared, with the alpha masked off on both sides,
    // because the RGB32 grab carries no meaningful alpha.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qAlpha(frame.pixel(x, y)) == 255 &&
                (grab.pixel(x, y) & 0xffffff) != (frame.pixel(x, y) & 0xffffff))
                return false;
    return true;
}

void hover(QWidget& widget, bool in)
{
    if (in) {
        // The local, scene and global positions are all (1,1), inside the widget. The event is
        // sent directly, so no real mouse movement is needed.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

} // namespace

// The ids in each case share one size, and every one must load at exactly that size. Ids 206 to
// 208 are only required to load; their size is not pinned.
TEST(Skin, HasEveryBitmapTheWindowsUseAtItsSize)
{
    struct Case {
        std::vector<int> ids;
        QSize size;
    };
    const std::vector<Case> cases = {
        {{139, 204, 205}, {20, 20}},
        {{200}, {640, 206}},
        {{201}, {123, 1}},
        {{202}, {480, 562}},
        {{203}, {900, 572}},
        {{213}, {440, 165}},
        {{211}, {90, 12}},
        {{145, 146, 147, 148, 151, 152, 153, 154, 164, 165, 166, 167,
          170, 171, 172, 173, 184, 185, 186, 187, 190, 191, 192, 193},
         {260, 244}},
        {{150, 142, 141, 169, 161, 160, 189, 181, 180}, {168, 48}},
        {{144, 143, 163, 162, 183, 182}, {188, 54}},
    };
    for (const Case& c : cases)
        for (int id : c.ids) {
            EXPECT_TRUE(HasSkinBitmap(id)) << id;
            EXPECT_EQ(LoadSkinBitmap(id).size(), c.size) << id;
        }
    for (int id : {206, 207, 208})
        EXPECT_FALSE(LoadSkinBitmap(id).isNull()) << id;
}

TEST(Skin, LauncherIconComesInSeveralSizes)
{
    // The icon must offer at least these four sizes; extra sizes do not fail the test.
    const QList<QSize> sizes = LoadSkinIcon(IDI_LAUNCHER).availableSizes();
    for (QSize s : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)})
        EXPECT_TRUE(sizes.contains(s)) << s.width();
}

TEST(Skin, MissingIdGivesBlankPicturesThatStillWork)
{
    // Id 4242 has no resource, so the bitmap and icon are null, yet every widget below must still
    // behave.
    EXPECT_FALSE(HasSkinBitmap(4242));
    EXPECT_TRUE(LoadSkinBitmap(4242).isNull());
    EXPECT_TRUE(LoadSkinIcon(4242).isNull());

    CGameButton button;
    // A missing strip is expected to make LoadStrip return 1 and leave the button at zero size.
    EXPECT_EQ(button.LoadStrip(4242), 1);
    EXPECT_EQ(button.size(), QSize(0, 0));
    CSkinLabel label;
    label.resize(40, 10);
    label.SetBkBitmap(4242);
    label.SetText(QStringLiteral("x"));
    // A label whose background is missing must still paint its text.
    EXPECT_FALSE(label.grab().isNull());

    CSkinPicture picture;
    picture.SetBitmap(4242);
    picture.resize(20, 20);
    int clicks = 0;
    QObject::connect(&picture, &CSkinPicture::clicked, [&] { ++clicks; });
    // A press followed by a release at the same point inside the picture must emit clicked exactly
    // once, even with no bitmap.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&picture, &press);
    QApplication::sendEvent(&picture, &release);
    EXPECT_EQ(clicks, 1);
}

// Pressed beats the grey look, and the grey look beats hover. Disabling stops hover but not the
// grey look: the case {true, true, false, true} gives PRESSED, and {false, true, false, false}
// gives GREY.
TEST(GameButton, ChoosesTheFrameByPressedThenGreyLookThenHover)
{
    struct Case {
        bool pressed, greyLook, hovered, enabled;
        int frame;
    };
    const Case cases[] = {
        {false, false, false, true, CGameButton::FRAME_NORMAL},
        {false, false, true, true, CGameButton::FRAME_HOVER},
        {true, false, true, true, CGameButton::FRAME_PRESSED},
        {false, true, true, true, CGameButton::FRAME_GREY},
        {true, true, false, true, CGameButton::FRAME_PRESSED},
        {false, false, false, false, CGameButton::FRAME_NORMAL}, // disabled without the grey look
        {false, false, true, false, CGameButton::FRAME_NORMAL},  // disabled under the mouse: no hover
        {false, true, false, false, CGameButton::FRAME_GREY},
    };
    // The strip is loaded a second time here so that the painted frame can be compared with the
    // source pixels.
    const QPixmap strip = LoadSkinBitmap(148);
    for (const Case& c : cases) {
        CGameButton button;
        button.LoadStrip(148);
        button.setEnabled(c.enabled);
        button.SetDisabledLook(c.greyLook);
        // The hover is sent before setDown, so the pressed case shows that pressing overrides a
        // hover already in place.
        hover(button, c.hovered);
        button.setDown(c.pressed);
        SCOPED_TRACE(testing::Message() << "pressed " << c.pressed << " grey " << c.greyLook << " hover "
                                        << c.hovered << " enabled " << c.enabled);
        EXPECT_EQ(button.CurrentFrame(), c.frame);
        // Besides the reported frame index, the painted pixels must match that frame of the strip.
        EXPECT_TRUE(showsFrame(grabImage(button), frameOf(strip, c.frame)));
    }
}

TEST(GameButton, HoverEndsWhenTheMouseLeaves)
{
    CGameButton button;
    button.LoadStrip(148);
    hover(button, true);
    EXPECT_EQ(button.CurrentFrame(), CGameButton::FRAME_HOVER);
    hover(button, false);
    EXPECT_EQ(button.CurrentFrame(), CGameButton::FRAME_NORMAL);
}

TEST(GameButton, EveryStripShowsFourDifferentLooks)
{
    // These are the same 260x244 strips as in the first test. With four frames, the six pairs from
    // (0,1) to (2,3) must all differ.
    for (int id : {145, 146, 147, 148, 151, 152, 153, 154, 164, 165, 166, 167,
                   170, 171, 172, 173, 184, 185, 186, 187, 190, 191, 192, 193}) {
        const QPixmap strip = LoadSkinBitmap(id);
        for (int a = 0; a < CGameButton::kFrameCount; ++a)
            for (int b = a + 1; b < CGameButton::kFrameCount; ++b)
                EXPECT_NE(frameOf(strip, a), frameOf(strip, b)) << id << ": frames " << a << " and " << b;
    }
}

TEST(GameButton, StripSizesTheButtonToOneFrameInPlace)
{
    QWidget parent;
    CGameButton button(&parent);
    button.move(614, 487);
    QPixmap odd(10, 245); // not a multiple of four: the frame height is the integer quarter
    odd.fill(Qt::red);
    button.LoadStrip(odd);
    // With a 245-row strip, 245 / 4 gives 61, so the button becomes 10x61 and keeps its 614,487
    // position.
    EXPECT_EQ(button.geometry(), QRect(614, 487, 10, 61));
    // The first strip is released before the next one is loaded. Strip 148 then resizes the button
    // to 260x61 at the same place.
    button.ReleaseStrip();
    button.LoadStrip(148);
    EXPECT_EQ(button.geometry(), QRect(614, 487, 260, 61));
}

TEST(SkinLabel, LeftWinsOverCentreAndCentreOverRight)
{
    struct Case {
        int flags;
        Qt::Alignment horizontal;
    };
    // Flag 1 means left, 2 centre and 4 right. When several are set, the leftmost choice wins, and
    // 0 falls back to left.
    const Case cases[] = {
        {1, Qt::AlignLeft},        {2, Qt::AlignHCenter},  {4, Qt::AlignRight}, {1 | 2, Qt::AlignLeft},
        {2 | 4, Qt::AlignHCenter}, {1 | 4, Qt::AlignLeft}, {7, Qt::AlignLeft},  {0, Qt::AlignLeft},
    };
    for (const Case& c : cases) {
        CSkinLabel label;
        // Setting 4 first shows that a later call replaces the alignment rather than adding to it,
        // since 0 and 1 still give left.
        label.SetTextAlign(4);
        label.SetTextAlign(c.flags);
        // The vertical part is AlignTop in every case.
        EXPECT_EQ(label.Alignment(), c.horizontal | Qt::AlignTop) << c.flags;
    }
}

TEST(SkinLabel, DrawsTextInItsAlignmentOverItsBitmap)
{
    QPixmap bitmap(40, 10);
    bitmap.fill(QColor(200, 0, 0));
    struct Case {
        int flags;
        int inkFrom, inkTo; // where the text's ink must lie
    };
    // The label is 200 wide, so the ink must lie in 0..40 for left, 80..120 for centre and
    // 160..200 for right.
    for (const Case& c : {Case{1, 0, 40}, Case{2, 80, 120}, Case{4, 160, 200}}) {
        CSkinLabel label;
        label.resize(200, 30);
        label.SetBkBitmap(bitmap);
        label.SetTextColor(Qt::black);
        label.SetFontSize(20);
        label.SetTextAlign(c.flags);
        label.SetText(QStringLiteral("MM"));
        const QImage image = grabImage(label);
        // Beyond the smaller bitmap the label is white, inside it the bitmap shows.
        EXPECT_EQ(image.pixelColor(190, 28), QColor(Qt::white));
        // Left-aligned text may cover (2,8), so the bitmap colour is checked only for the other
        // alignments.
        if (c.flags != 1) {
            EXPECT_EQ(image.pixelColor(2, 8), QColor(200, 0, 0));
        }
        // The scan starts at row 12, below the 10-row bitmap, so only text counts. Pixels with a
        // grey value under 60 are ink, and first and last record its leftmost and rightmost
        // columns.
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 12; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 60) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        EXPECT_GE(first, c.inkFrom) << c.flags;
        EXPECT_LE(last, c.inkTo) << c.flags;
    }
}

// The size is the font's cell height as the classic window fonts count it (the face's Windows ascent plus
// descent), not its em: Tahoma's cell is 1.207 em, so a size of 30 is a 25-pixel em. The face and weight
// come after the size, in the order the main window sets them, and still decide the em.
TEST(SkinLabel, FontSizeIsTheCellHeightInTheFinalFaceAndWeight)
{
    struct Case {
        bool bold;
        int size;
        const char* face;
        int em;
    };
    // By the 1.207 ratio, a cell of 30 gives 24.9, rounded to 25; a cell of 14 gives 11.6, rounded
    // to 12; and 13 gives 10.8, rounded to 11. DejaVu Sans has a different ratio, so the same 30
    // gives 26.
    const Case cases[] = {{true, 30, "Tahoma", 25},       {false, 14, "Tahoma", 12},
                          {false, 13, "Tahoma", 11},      {true, 14, "Tahoma", 12},
                          {false, 30, "DejaVu Sans", 26}, {false, 14, "DejaVu Sans", 12}};
    for (const Case& c : cases) {
        CSkinLabel label;
        label.SetFontBold(c.bold);
        label.SetFontSize(c.size);
        label.SetFontName(QString::fromLatin1(c.face));
        EXPECT_EQ(label.Font().weight(), c.bold ? QFont::Bold : QFont::Normal) << c.face << c.size;
        EXPECT_EQ(label.Font().family(), QString::fromLatin1(c.face));
        EXPECT_EQ(label.Font().pixelSize(), c.em) << c.face << " size " << c.size;
    }
    // Turning bold on and then off must leave a normal weight, so SetFontBold(false) clears the
    // earlier setting.
    CSkinLabel label;
    label.SetFontBold(true);
    label.SetFontBold(false);
    EXPECT_EQ(label.Font().weight(), QFont::Normal);
}

namespace {

// Nine tiles of clearly different colours, so that a grab tells which tile lies where.
QPixmap colouredSkin()
{
    // The skin is 90x12, the same size as bitmap 211: ten-pixel tiles whose hues step by 40
    // degrees from 0 to 320.
    QPixmap skin(90, 12);
    QPainter painter(&skin);
    for (int i = 0; i < CSkinProgress::TILE_COUNT; ++i)
        painter.fillRect(i * 10, 0, 10, 12, QColor::fromHsv(i * 40, 255, 255));
    return skin;
}

QRgb tileColour(int tile)
{
    // Recomputes a tile's colour from its index, so grabs can be checked against tile positions.
    return QColor::fromHsv(tile * 40, 255, 255).rgb();
}

struct ProgressFixture {
    QWidget window;
    // The host is created with window as its parent and the bar with host as its parent, so
    // destroying window frees both. Because window is declared first, it exists before this
    // initializer runs.
    QWidget* host = new QWidget(&window);
    CSkinProgress* bar;
    explicit ProgressFixture(QRect place = {32, 524, 532, 12}, bool reverse = false)
    {
        window.resize(900, 572);
        host->setGeometry(place);
        bar = new CSkinProgress(host, 100, colouredSkin(), reverse);
    }
};

} // namespace

TEST(SkinProgress, MapsTheEndCapFromOneTileToLengthLessOneTile)
{
    struct Case {
        int lower, upper, position;
        bool reverse;
        int start, end;
    };
    // Host 532 wide: L = 533, T = 10, mapped = (v - lower) * 513 / (upper - lower).
    const Case cases[] = {
        {0, 100, 0, false, 0, 10},
        {0, 100, 50, false, 0, 266},
        {0, 100, 100, false, 0, 523},
        {0, 100, 100, true, 10, 533},
        {0, 100, 50, true, 267, 533},
        {-50, 50, 0, false, 256, 266},              // the start value stays 0, the middle of this range
        {0, 2000000000, 1999999999, false, 0, 522}, // needs a 64-bit product
    };
    // The bar starts at the mapped start value and ends one tile past the mapped position. For
    // 0..100 at 50, (50 * 513) / 100 = 256, so the end is 266. Reversed, the start is 533 - 10 -
    // 256 = 267. In the last case, 1999999999 * 513 overflows 32 bits; the quotient 512 gives an
    // end of 522.
    for (const Case& c : cases) {
        ProgressFixture f({32, 524, 532, 12}, c.reverse);
        f.bar->SetRange(c.lower, c.upper);
        f.bar->SetPos(c.position);
        const auto g = f.bar->ComputeGeometry();
        // The length is the host width plus one: 532 + 1.
        EXPECT_EQ(g.length, 533);
        EXPECT_EQ(g.start, c.start) << c.position;
        EXPECT_EQ(g.end, c.end) << c.position;
    }
}

TEST(SkinProgress, ResampleKeepsThePlaceInANewRange)
{
    ProgressFixture f;
    f.bar->SetPos(50);
    const auto before = f.bar->ComputeGeometry();
    // Position 50 of 0..100 resampled into 0..1000 becomes 500, and the drawn geometry stays the
    // same.
    f.bar->SetRange(0, 1000, 1, true);
    EXPECT_EQ(f.bar->GetPos(), 500);
    EXPECT_EQ(f.bar->ComputeGeometry(), before);
    f.bar->SetRange(0, 10, 1, false);
    EXPECT_EQ(f.bar->GetPos(), 500); // without resample the position is left alone
}

TEST(SkinProgress, SetPosClampsAndReturnsThePreviousPosition)
{
    struct Case {
        int start, position, expected;
    };
    // The start acts as a lower limit and the range end as an upper one: with start 20, asking for
    // 10 gives 20, and 150 gives 100.
    const Case cases[] = {{0, 150, 100}, {0, -5, 0}, {0, 42, 42}, {20, 10, 20}, {20, 100, 100}};
    for (const Case& c : cases) {
        ProgressFixture f;
        f.bar->SetPos(7);
        f.bar->SetStart(c.start);
        // The previous value is read after SetStart, so the check holds whatever SetStart does to
        // the position.
        const int previous = f.bar->GetPos();
        EXPECT_EQ(f.bar->SetPos(c.position), previous);
        EXPECT_EQ(f.bar->GetPos(), c.expected) << c.position;
    }
}

TEST(SkinProgress, DrawsTheEndCapWhereTheGeometrySays)
{
    for (int position : {0, 50, 100}) {
        ProgressFixture f;
        f.bar->SetPos(position);
        const auto g = f.bar->ComputeGeometry();
        const QImage image = grabImage(*f.bar);
        // Row 6 is the middle of the 12-row bar. Each sample lies 5 pixels inside a 10-pixel tile.
        EXPECT_EQ(image.pixel(g.end - 5, 6), tileColour(CSkinProgress::TILE_BAR_END)) << position;
        // The after-bar tile is checked only when a full tile fits before the right end cap. At
        // position 100 the end is 523, and 533 exceeds 522, so the check is skipped.
        if (g.end + 10 <= image.width() - 10) {
            EXPECT_EQ(image.pixel(g.end + 5, 6), tileColour(CSkinProgress::TILE_TRACK_AFTER_BAR)) << position;
        }
        if (position == 50) {
            // At position 50, a point 100 pixels behind the end cap lies in the body.
            EXPECT_EQ(image.pixel(g.end - 100, 6), tileColour(CSkinProgress::TILE_BAR_BODY));
        }
        EXPECT_EQ(image.pixel(image.width() - 3, 6), tileColour(CSkinProgress::TILE_TRACK_RIGHT_END))
            << position;
    }
}

TEST(SkinProgress, StepwiseRedrawsMatchAFreshDrawing)
{
    ProgressFixture moving;
    // The position moves forward and back, and each grab forces a repaint, so any part left over
    // from an earlier step would show in the final grab.
    for (int position : {10, 35, 36, 80, 20, 64}) {
        moving.bar->SetPos(position);
        grabImage(*moving.bar);
    }
    ProgressFixture fresh;
    fresh.bar->SetPos(64);
    EXPECT_EQ(grabImage(*moving.bar), grabImage(*fresh.bar));
}

TEST(SkinProgress, FollowsItsHostWithinHalfASecond)
{
    ProgressFixture f;
    f.window.show();
    f.host->setGeometry(40, 300, 300, 12);
    QElapsedTimer clock;
    clock.start();
    // The loop runs for up to two seconds, but the test passes only if the bar catches up within
    // the follow interval plus 150 ms.
    while (f.bar->geometry() != f.host->geometry() && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(f.bar->geometry(), QRect(40, 300, 300, 12));
    EXPECT_LE(clock.elapsed(), CSkinProgress::kFollowIntervalMs + 150);
    // The new host width of 300 gives a length of 301.
    EXPECT_EQ(f.bar->ComputeGeometry().length, 301);
}

TEST(SkinProgress, TallHostMakesAVerticalBarThatGrowsUpwards)
{
    // A host taller than it is wide, 12x200, gives a vertical bar.
    ProgressFixture f({10, 10, 12, 200});
    EXPECT_TRUE(f.bar->IsVertical());
    f.bar->SetPos(100);
    const QImage image = grabImage(*f.bar);
    const auto g = f.bar->ComputeGeometry();
    // The vertical bar grows upwards, so the distance along the bar is counted from the bottom
    // row: y = 200 - (end - 5).
    EXPECT_EQ(image.pixel(6, 200 - (g.end - 5)), tileColour(CSkinProgress::TILE_BAR_END));
}

TEST(SkinFonts, TahomaDrawsWithTheWineFacesOrElseWithDejaVuSans)
{
    // Clearing the application fonts stops fonts registered by earlier tests from reaching this
    // one.
    QFontDatabase::removeAllApplicationFonts();
    // A directory without the faces makes registration report DejaVu Sans, and Tahoma then
    // resolves to it.
    EXPECT_EQ(RegisterSkinFonts(QStringLiteral("/nonexistent")), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Tahoma"))).family(), QStringLiteral("DejaVu Sans"));

    // ASSERT stops the test here if the Wine font is not installed, since the checks below depend
    // on it.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) << "fonts-wine is missing";
    EXPECT_EQ(RegisterSkinFonts(), QStringLiteral("Tahoma"));
    QFont bold(QStringLiteral("Tahoma"));
    bold.setBold(true);
    EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("Tahoma"));
    // Bold Tahoma must come from the Tahoma family, upright and at bold weight.
    EXPECT_EQ(QFontInfo(bold).style(), QFont::StyleNormal);
    EXPECT_EQ(QFontInfo(bold).weight(), QFont::Bold);
}

namespace {

// How much a text darkens a white picture.
double Ink(const QFont& font, const QString& text)
{
    // The text is drawn at baseline 50 on a white 600x80 image. The sum of 255 minus the grey
    // value grows with every darkened pixel.
    QImage image(600, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 50, text);
    painter.end();
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += 255 - qGray(image.pixel(x, y));
    }
    return ink;
}

} // namespace

// Bold texts look bold. Wine's bold face draws with nearly the regular strokes (only wider): bold Tahoma
// is the regular face emboldened, one pixel wider per character, as Windows draws a face without a bold.
TEST(SkinFonts, BoldTahomaIsTheRegularFaceEmboldenedAsWindowsDoes)
{
    // The comparison needs the Wine Tahoma faces, so the test stops if registration falls back.
    ASSERT_EQ(RegisterSkinFonts(), QStringLiteral("Tahoma"));
    const QString text = QStringLiteral("Vessaria Online Launcher 100%");
    for (int cell : {14, 30}) {
        QFont regular(QStringLiteral("Tahoma"));
        SetCellHeight(regular, cell);
        QFont bold(QStringLiteral("Tahoma"));
        bold.setBold(true);
        SetCellHeight(bold, cell);
        // Bold and regular keep the same em for one cell height, so any difference comes from
        // emboldening, not from scaling.
        EXPECT_EQ(bold.pixelSize(), regular.pixelSize()) << cell;
        EXPECT_GT(Ink(bold, text), 1.3 * Ink(regular, text)) << cell;
        // The text has 29 characters, spaces included, so the bold text must be exactly 29 pixels
        // wider.
        EXPECT_EQ(QFontMetrics(bold).horizontalAdvance(text),
                  QFontMetrics(regular).horizontalAdvance(text) + text.size())
            << cell;
    }
}

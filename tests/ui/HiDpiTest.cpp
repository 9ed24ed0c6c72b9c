// The windows on a screen at twice the pixels (the program sets QT_SCALE_FACTOR=2 for itself): the skin is
// drawn from its vector art for that ratio and the texts in it, never a bitmap at scale 1 blown up.

#include "launcher/action/LauncherRun.h"
#include "launcher/job/ProgressMeter.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/ui/GameButton.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinLabel.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

double grey(QRgb pixel)
{
    return qGray(pixel);
}

// How sharp the edges are: the steps between neighbouring pixels, each weighted by itself. An edge drawn
// over one pixel gives one large step; the same edge blown up smoothly gives two of half the size.
double edgeSharpness(const QImage& image)
{
    double weighted = 0;
    double total = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            const double step = std::abs(grey(image.pixel(x + 1, y)) - grey(image.pixel(x, y)));
            weighted += step * step;
            total += step;
        }
    return total > 0 ? weighted / total : 0;
}

// Of the 2 x 2 blocks that are not one flat colour, how many a blow-up by pixel repetition would give:
// none of them is flat then, so the share of flat ones among blocks with detail tells.
double repeatedBlockShare(const QImage& image)
{
    int blocks = 0;
    int repeated = 0;
    for (int y = 0; y + 3 < image.height(); y += 2)
        for (int x = 0; x + 3 < image.width(); x += 2) {
            const QRgb a = image.pixel(x, y);
            const bool flat =
                image.pixel(x + 1, y) == a && image.pixel(x, y + 1) == a && image.pixel(x + 1, y + 1) == a;
            // Detail around the block: its right or lower neighbour differs.
            const bool detailed = image.pixel(x + 2, y) != a || image.pixel(x, y + 2) != a;
            if (!detailed)
                continue;
            ++blocks;
            repeated += flat ? 1 : 0;
        }
    return blocks > 0 ? double(repeated) / blocks : 1;
}

QImage grabbed(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(HiDpi, TheTestRunsAtTwiceThePixels)
{
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0);
}

// Every bitmap is drawn for the ratio: twice the pixels at 2, and whole pixels per frame and per tile at
// the ratios between.
TEST(HiDpi, EveryBitmapIsDrawnForTheRatio)
{
    struct Case {
        int id;
        qreal ratio;
        QSize pixels;
    };
    const Case cases[] = {
        {IDB_MAIN_BACK, 2, {1800, 1144}},   {IDB_MAIN_BACK, 1.25, {1125, 715}},
        {IDB_MAIN_BACK, 1.5, {1350, 858}},  {IDB_CLOSE, 2, {40, 40}},
        {IDB_CLOSE, 1.5, {30, 30}},         {148, 2, {520, 488}},
        {148, 1.25, {325, 4 * 76}},         {148, 1.5, {390, 4 * 92}},
        {IDB_PROGRESS, 1.25, {9 * 13, 15}}, {IDB_PROGRESS, 2, {180, 24}},
        {IDB_MSGBOX_BACK, 1.5, {960, 309}}, {187, 2, {520, 488}},
    };
    for (const Case& c : cases) {
        const QPixmap bitmap = LoadSkinBitmap(c.id, c.ratio);
        EXPECT_EQ(bitmap.size(), c.pixels) << c.id << " at " << c.ratio;
        EXPECT_DOUBLE_EQ(bitmap.devicePixelRatio(), c.ratio) << c.id;
    }
    EXPECT_DOUBLE_EQ(LoadSkinBitmap(IDB_MAIN_BACK).devicePixelRatio(), 2.0)
        << "the screens' ratio by default";
    EXPECT_TRUE(LoadSkinBitmap(4242, 2).isNull());
}

// The PLAY button at 2x shows its art drawn at 2x, pixel for pixel: as sharp as the art at 1x, not the 1x
// frame blown up (smoothly: soft edges; by repetition: flat 2 x 2 blocks).
TEST(HiDpi, PlayIsDrawnFromItsArtAtTheRatioNotBlownUp)
{
    for (int id : {148, 167, 187, 145}) {
        CGameButton button;
        button.LoadStrip(id);
        ASSERT_EQ(button.size(), QSize(260, 61));
        const QImage shown = grabbed(button);
        ASSERT_EQ(shown.size(), QSize(520, 122));
        const QImage art = LoadSkinBitmap(id, 2).toImage().copy(0, 0, 520, 122);
        // Where the art is opaque the screen shows exactly it.
        int differing = 0;
        for (int y = 0; y < art.height(); ++y)
            for (int x = 0; x < art.width(); ++x)
                if (qAlpha(art.pixel(x, y)) == 255 &&
                    (art.pixel(x, y) & 0xffffff) != (shown.pixel(x, y) & 0xffffff))
                    ++differing;
        EXPECT_EQ(differing, 0) << id;

        const QImage oneX =
            LoadSkinBitmap(id, 1).toImage().copy(0, 0, 260, 61).convertToFormat(QImage::Format_RGB32);
        const QImage smooth = oneX.scaled(520, 122, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage repeated = oneX.scaled(520, 122, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_GT(edgeSharpness(shown), 1.25 * edgeSharpness(smooth)) << id;
        EXPECT_LT(repeatedBlockShare(shown), 0.5) << id;
        EXPECT_GT(repeatedBlockShare(repeated), 0.95) << id << ": the measure itself";
    }
}

class HiDpiWindowTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
};

// The main window keeps its layout at 2x and every part of it is drawn at the screen's pixels: the
// background, the icons, PLAY, the labels' texts and the progress bar.
TEST_F(HiDpiWindowTest, MainWindowKeepsItsLayoutAndEveryPartIsDrawnAtTheScreensPixels)
{
    RunOptions options;
    options.installFolder = folder.path();
    options.service = ReadDefaultService(folder.path());
    options.stepIntervalMs = 3600 * 1000; // no step of the engine runs
    CLauncherRun run(std::move(options));
    CQZGlobalLauncherDlg window(run);
    // A patch under way, so that every label has a text.
    JobEvent event;
    event.type = JOB_STARTED;
    event.kind = WORK_PATCH;
    event.total = 4096ull * 1024 * 1024;
    CProgressMeter meter;
    meter.Start(0);
    window.ShowJobProgress(event, meter.Figures());
    window.SetDisplayMode(DISPLAY_PATCH);
    event.type = JOB_PROGRESS;
    event.done = event.networkBytes = event.total / 3;
    window.ShowJobProgress(event, meter.Update(60000, event.done, event.total, event.networkBytes));
    EXPECT_EQ(window.size(), QSize(900, 572));
    const QImage shown = grabbed(window);
    ASSERT_EQ(shown.size(), QSize(1800, 1144));
    struct Part {
        const char* name;
        QRect place; // at scale 1
    };
    const Part parts[] = {
        {"title", {17, 13, 250, 15}},        {"region", {600, 9, 120, 16}},
        {"options", {817, 9, 20, 20}},       {"close", {871, 9, 20, 20}},
        {"percent", {31, 482, 80, 30}},      {"status", {122, 495, 260, 18}},
        {"caption", {390, 495, 110, 18}},    {"play", {614, 487, 260, 61}},
        {"progress", {32, 524, 532, 12}},    {"ornament", {285, 549, 25, 14}},
        {"plate corner", {14, 470, 16, 16}},
    };
    for (const Part& part : parts) {
        const QRect place(part.place.topLeft() * 2, part.place.size() * 2);
        // A part blown up from scale 1 by repetition scores 1; drawn at 2x, art with straight edges scores
        // about 0.6, text and curves less.
        EXPECT_LT(repeatedBlockShare(shown.copy(place)), 0.85) << part.name;
    }
    // The places are those at scale 1: nothing moves or grows at 2x but the pixels.
    for (const Part& part : {parts[2], parts[3], parts[5], parts[7]}) {
        const QWidget* control = window.childAt(part.place.center());
        ASSERT_NE(control, nullptr) << part.name;
        EXPECT_EQ(control->geometry(), part.place) << part.name;
    }
    window.hide();
}

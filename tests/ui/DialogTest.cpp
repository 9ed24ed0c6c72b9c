/*
 * Exercises the launcher's skinned message box and loading dialog as real shown widgets. Each test
 * sets a box's kind, language, text or window flag before `show()`, then finds its labels and skin
 * pictures by position. It clicks or keys into the box and reads back the answer, visibility,
 * fonts and geometry. The loading dialog is checked for its text fallback, its wrapping, and for
 * closing only when a watched start-up flag turns 1.
 */
#include "launcher/base/PlayerLanguage.h"
#include "launcher/ui/LoadingDlg.h"
#include "launcher/ui/QZMessageBox.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinPicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

// The box's pictures and statics by the places they must have.
const QPoint kClose(613 + 10, 7 + 10);
// Each point is a picture's top-left plus an inner offset, so `childAt` lands inside it. YES
// starts at (136, 114), NO 200 pixels to its right, and OK halfway between at 236.
const QPoint kYes(136 + 84, 114 + 24);
const QPoint kNo(336 + 84, 114 + 24);
const QPoint kOk(236 + 84, 114 + 24);

// Returns null both when nothing is at the point and when the widget there is not a skin picture.
CSkinPicture* pictureAt(QWidget& box, QPoint place)
{
    return qobject_cast<CSkinPicture*>(box.childAt(place));
}

// The tests read `[0]` as the first line's label and `[1]` as the second's.
QList<QLabel*> textLabels(QWidget& box)
{
    return box.findChildren<QLabel*>();
}

} // namespace

// Cell heights by the longest line: up to 70 characters gives 20, 71 to 80 gives 17, 81 to 90
// gives 14, 91 to 100 gives 11, and above that 8. The label's pixel size is the em, for example 20
// / 1.207 ≈ 16.6, rounded to 17.
TEST(MessageBox, FontHeightShrinksWithTheLineLength)
{
    // The heights are cell heights; Tahoma's em is the cell over 1.207.
    const std::map<int, int> emOfCell = {{20, 17}, {17, 14}, {14, 12}, {11, 9}, {8, 7}};
    const std::pair<int, int> cases[] = {{0, 20},  {70, 20}, {71, 17},  {80, 17}, {81, 14},
                                         {90, 14}, {91, 11}, {100, 11}, {101, 8}, {400, 8}};
    for (auto [length, height] : cases) {
        EXPECT_EQ(CQZMessageBox::FontHeightForLength(length), height) << length;
        // Length 0 only checks the function; no box is built for it.
        if (length == 0)
            continue;
        CQZMessageBox box;
        box.SetKind(MSGBOX_INFO);
        // Each line is measured on its own.
        box.SetText(QString(length, QLatin1Char('a')) + QStringLiteral("\nshort"));
        box.show();
        const QList<QLabel*> labels = textLabels(box);
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[0]->font().pixelSize(), emOfCell.at(height)) << length;
        EXPECT_EQ(labels[0]->font().family(), QStringLiteral("Tahoma"));
        // The five-letter second line stays at the 20-pixel cell, whatever the first line's
        // length.
        EXPECT_EQ(labels[1]->font().pixelSize(), emOfCell.at(20));
        box.done(0);
    }
}

// Only the first line feed splits. Later ones stay in the second line, a trailing one still makes
// two lines with an empty second, and empty text becomes "Unknown error.".
TEST(MessageBox, SplitsAtTheFirstLineFeed)
{
    struct Case {
        QString text, first, second;
        bool twoLines;
    };
    const Case cases[] = {
        {QStringLiteral("one line"), QStringLiteral("one line"), QString(), false},
        {QStringLiteral("first\nsecond"), QStringLiteral("first"), QStringLiteral("second"), true},
        {QStringLiteral("first\nsecond\nthird"), QStringLiteral("first"), QStringLiteral("second\nthird"),
         true},
        {QStringLiteral("first\n"), QStringLiteral("first"), QString(), true},
        {QString(), QStringLiteral("Unknown error."), QString(), false},
    };
    for (const Case& c : cases) {
        CQZMessageBox box;
        box.SetText(c.text);
        box.show();
        EXPECT_EQ(box.Text(), c.first);
        EXPECT_EQ(box.SecondLine(), c.second);
        const QList<QLabel*> labels = textLabels(box);
        EXPECT_EQ(labels[0]->text(), c.first);
        // A single line takes the whole 60-pixel-high label. With two lines, each is 25 high and
        // the second starts at 45 + 25 = 70.
        EXPECT_EQ(labels[0]->geometry(), c.twoLines ? QRect(55, 45, 520, 25) : QRect(55, 45, 520, 60));
        EXPECT_EQ(labels[1]->isVisible(), c.twoLines) << c.text.toStdString();
        if (c.twoLines) {
            EXPECT_EQ(labels[1]->text(), c.second);
            EXPECT_EQ(labels[1]->geometry(), QRect(55, 70, 520, 25));
        }
        box.done(0);
    }
}

// Closing an ASK box answers NO, but closing an INFO box answers YES. The unknown kind 7 behaves
// like INFO. Every click hides the box.
TEST(MessageBox, EachClickAnswersAndEndsTheBox)
{
    struct Case {
        int kind;
        QPoint click;
        int answer;
    };
    const Case cases[] = {
        {MSGBOX_ASK, kYes, MSGBOX_YES}, {MSGBOX_ASK, kNo, MSGBOX_NO},      {MSGBOX_ASK, kClose, MSGBOX_NO},
        {MSGBOX_INFO, kOk, MSGBOX_YES}, {MSGBOX_INFO, kClose, MSGBOX_YES}, {7, kClose, MSGBOX_YES},
    };
    for (const Case& c : cases) {
        CQZMessageBox box;
        box.SetKind(c.kind);
        box.SetText(QStringLiteral("Question?"));
        box.show();
        CSkinPicture* picture = pictureAt(box, c.click);
        ASSERT_NE(picture, nullptr) << c.kind << " at " << c.click.x();
        QTest::mouseClick(picture, Qt::LeftButton);
        EXPECT_EQ(box.Answer(), c.answer) << c.kind << " at " << c.click.x();
        EXPECT_FALSE(box.isVisible());
    }
}

// Bitmap ids depend on both language and kind. An ASK box has no picture at the OK place, and an
// English INFO box has none beside OK where YES and NO would be.
TEST(MessageBox, ShowsTheButtonsOfItsKindInItsLanguage)
{
    struct Case {
        int language, kind;
        std::vector<std::pair<QPoint, int>> pictures; // place → bitmap id
        std::vector<QPoint> empty;
    };
    const Case cases[] = {
        {LANG_ENGLISH, MSGBOX_ASK, {{kYes, 142}, {kNo, 141}, {kClose, IDB_CLOSE}}, {kOk}},
        {LANG_FRENCH, MSGBOX_ASK, {{kYes, 161}, {kNo, 160}}, {kOk}},
        {LANG_GERMAN, MSGBOX_ASK, {{kYes, 181}, {kNo, 180}}, {kOk}},
        {LANG_ENGLISH, MSGBOX_INFO, {{kOk, 150}}, {kYes + QPoint(-60, 0), kNo + QPoint(60, 0)}},
        {LANG_GERMAN, MSGBOX_INFO, {{kOk, 189}}, {}},
    };
    for (const Case& c : cases) {
        CQZMessageBox box;
        box.SetLanguage(c.language);
        box.SetKind(c.kind);
        box.SetText(QStringLiteral("text"));
        box.show();
        // The box is 640 by 206 whatever its kind or language.
        EXPECT_EQ(box.size(), QSize(640, 206));
        for (auto [place, id] : c.pictures) {
            CSkinPicture* picture = pictureAt(box, place);
            ASSERT_NE(picture, nullptr) << id;
            EXPECT_EQ(picture->Bitmap().toImage(), LoadSkinBitmap(id).toImage()) << id;
            EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor);
        }
        for (QPoint place : c.empty)
            EXPECT_EQ(pictureAt(box, place), nullptr) << place.x();
        box.done(0);
    }
}

// Neither Enter nor Escape closes the box, and the answer stays at its starting value, NO.
TEST(MessageBox, EnterAndEscapeDoNothing)
{
    CQZMessageBox box;
    box.SetKind(MSGBOX_INFO);
    box.show();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(&box, key);
        EXPECT_TRUE(box.isVisible()) << key;
    }
    EXPECT_EQ(box.Answer(), MSGBOX_NO);
}

// Flag 0 makes a tool window, with no taskbar entry. Flag 1 makes an ordinary window with a title
// and an icon. Both stay frameless.
TEST(MessageBox, OnlyAnApplicationWindowHasATaskbarEntry)
{
    for (int flag : {0, 1}) {
        CQZMessageBox box;
        box.SetApplicationWindow(flag);
        box.show();
        EXPECT_EQ(box.windowFlags().testFlag(Qt::Tool), flag == 0) << flag;
        EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
        if (flag == 1) {
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Vessaria Online Launcher"));
            EXPECT_FALSE(box.windowIcon().isNull());
        }
        box.done(0);
    }
}

// `ShowMessageBox` runs its own modal loop. The timer fires 50 ms later inside that loop, finds
// the box as the active modal widget, checks that it speaks German (bitmap 181) and clicks. The
// click's answer is the return value.
TEST(MessageBox, ShowMessageBoxWaitsForTheClickAndReturnsItsAnswer)
{
    for (auto [place, answer] : {std::pair{kYes, MSGBOX_YES}, std::pair{kNo, MSGBOX_NO}}) {
        // The init-capture copies the structured binding into the lambda, which runs after this
        // iteration's line is reached.
        QTimer::singleShot(50, [place = place] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            // In the language it was asked in: the German YES.
            EXPECT_EQ(pictureAt(*box, kYes)->Bitmap().toImage(), LoadSkinBitmap(181).toImage());
            QTest::mouseClick(pictureAt(*box, place), Qt::LeftButton);
        });
        EXPECT_EQ(ShowMessageBox(MSGBOX_ASK, QStringLiteral("Close?"), 0, LANG_GERMAN), answer);
    }
}

// Text set before `show` is shown, no text shows "Now loading...", and setting empty text later
// returns to that fallback. The label sits at (100, 110), 240 by 40, in dark red.
TEST(LoadingDialog, ShowsItsTextOrNowLoading)
{
    CLoadingDlg before;
    before.SetLoadingText(QStringLiteral("Checking for updates"));
    before.show();
    EXPECT_EQ(before.ShownText(), QStringLiteral("Checking for updates"));
    EXPECT_EQ(before.size(), QSize(440, 165));
    QLabel* label = before.findChild<QLabel*>();
    EXPECT_EQ(label->geometry(), QRect(100, 110, 240, 40));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    EXPECT_EQ(label->font().pixelSize(), 17) << "a cell of 20 pixels in Tahoma";

    CLoadingDlg after;
    after.show();
    EXPECT_EQ(after.ShownText(), QStringLiteral("Now loading..."));
    after.SetLoadingText(QStringLiteral("Downloading settings"));
    EXPECT_EQ(after.ShownText(), QStringLiteral("Downloading settings"));
    after.SetLoadingText(QString());
    EXPECT_EQ(after.ShownText(), QStringLiteral("Now loading..."));
}

// A loading text longer than its place wraps onto the second line, and nothing of it is cut at the sides.
TEST(LoadingDialog, ALongTextWrapsOntoTwoLinesInItsPlace)
{
    // The drawn text is found as the bounding box of the pixels that differ between grabs with and
    // without the text. A height over one 20-pixel cell means a second line, and a gap at both
    // sides means nothing was cut.
    CLoadingDlg dialog;
    dialog.SetLoadingText(QStringLiteral("Welcome to the Vessaria Online demo"));
    dialog.show();
    QLabel* label = dialog.findChild<QLabel*>();
    const QImage withText = label->grab().toImage();
    label->setText(QString());
    const QImage without = label->grab().toImage();
    QRect drawn;
    for (int y = 0; y < withText.height(); ++y) {
        for (int x = 0; x < withText.width(); ++x) {
            if (withText.pixel(x, y) != without.pixel(x, y))
                drawn |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_GT(drawn.height(), 20) << "one line of a 20-pixel cell";
    EXPECT_GT(drawn.left(), 0) << "cut on the left";
    EXPECT_LT(drawn.right(), label->width() - 1) << "cut on the right";
}

// `WatchStartup` keeps watching `startupDone`, which is declared before the dialog and so outlives
// it. `close()` and Escape are both ignored.
TEST(LoadingDialog, IgnoresCloseRequestsAndEndsWhenStartUpIsDone)
{
    std::atomic<int> startupDone{0};
    CLoadingDlg dialog;
    dialog.WatchStartup(startupDone);
    dialog.show();
    dialog.close();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Waiting a full check interval plus 200 ms makes sure at least one check saw the flag at 0.
    QTest::qWait(CLoadingDlg::kCheckIntervalMs + 200);
    EXPECT_TRUE(dialog.isVisible());

    startupDone = 1;
    QElapsedTimer clock;
    clock.start();
    while (dialog.isVisible() && clock.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_FALSE(dialog.isVisible());
    // Once the flag is 1, the dialog must close within one check interval plus 300 ms, and as
    // accepted.
    EXPECT_LE(clock.elapsed(), CLoadingDlg::kCheckIntervalMs + 300);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

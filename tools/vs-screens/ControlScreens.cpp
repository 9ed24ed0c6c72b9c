// The skinned controls: every PLAY look in every state, and the controls laid out on the main window's
// background as the main window places them.

#include "ScreenWriter.h"

#include "launcher/base/ProcessValues.h"
#include "launcher/ui/GameButton.h"
#include "launcher/ui/Skin.h"
#include "launcher/ui/SkinFonts.h"
#include "launcher/ui/SkinLabel.h"
#include "launcher/ui/SkinPicture.h"
#include "launcher/ui/SkinProgress.h"

#include <QApplication>
#include <QEnterEvent>

namespace {

struct Look {
    const char* name;
    int ids[3];
};
constexpr Look kLooks[] = {
    {"play", {148, 167, 187}},     {"downloading", {145, 164, 184}}, {"installing", {146, 165, 185}},
    {"patching", {147, 166, 186}}, {"checking", {152, 171, 191}},    {"uninstalling", {151, 170, 190}},
};

int idFor(const Look& look, int language)
{
    return SkinIdForLanguage(look.ids[0], look.ids[1], look.ids[2], language);
}

void setState(CGameButton& button, int frame)
{
    button.SetDisabledLook(frame == CGameButton::FRAME_GREY);
    button.setDown(frame == CGameButton::FRAME_PRESSED);
    if (frame == CGameButton::FRAME_HOVER) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
    }
}

void setUpLabel(CSkinLabel& label, int bitmap, const QColor& color, bool bold, int size, const QString& text)
{
    label.SetBkBitmap(bitmap);
    label.SetTextColor(color);
    label.SetFontBold(bold);
    label.SetFontSize(size);
    label.SetFontName(QString::fromLatin1(kSkinFontFace));
    label.SetTextAlign(CSkinLabel::ALIGN_LEFT);
    label.SetText(text);
}

// The main window's background with its skinned controls where the window puts them.
void writeLayout(ScreenWriter& writer, int language, int frame, const QString& name)
{
    const QColor ember(160, 12, 0);
    QWidget window;
    window.setFixedSize(900, 572);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setBrush(QPalette::Window, QBrush(LoadSkinBitmap(IDB_MAIN_BACK)));
    window.setPalette(palette);

    CSkinLabel title(&window);
    title.setGeometry(17, 13, 250, 15);
    CSkinLabel version(&window);
    version.setGeometry(720, 12, 95, 16);
    CSkinLabel region(&window);
    region.setGeometry(600, 9, 120, 16);
    setUpLabel(region, IDB_LABEL_SMALL, ember, false, 13,
               ScreenWriter::ByLanguage(language, "EUROPE", "EUROPE", "EUROPA"));
    CSkinPicture options(&window), minimise(&window), close(&window);
    options.SetBitmap(IDB_OPTIONS);
    options.setGeometry(817, 9, 20, 20);
    minimise.SetBitmap(IDB_MINIMIZE);
    minimise.setGeometry(844, 9, 20, 20);
    close.SetBitmap(IDB_CLOSE);
    close.setGeometry(871, 9, 20, 20);

    CSkinLabel percent(&window), status(&window), caption(&window), remaining(&window);
    percent.setGeometry(31, 482, 80, 30);
    setUpLabel(percent, IDB_LABEL_PERCENT, Qt::black, true, 30, QStringLiteral("47%"));
    status.setGeometry(122, 495, 260, 18);
    setUpLabel(status, IDB_LABEL_STATUS, Qt::black, false, 14,
               QStringLiteral("612.40MB / 1.27GB (4.82MB / s)"));
    caption.setGeometry(390, 495, 110, 18);
    setUpLabel(
        caption, IDB_LABEL_SMALL, Qt::black, false, 14,
        ScreenWriter::ByLanguage(language, "Remaining Time : ", "Temps restant : ", "Verbleibende Zeit : "));
    remaining.setGeometry(500, 495, 60, 18);
    setUpLabel(remaining, IDB_LABEL_SMALL, Qt::black, false, 14, QStringLiteral("00:02:31"));

    QWidget host(&window);
    host.setGeometry(32, 524, 532, 12);
    CSkinProgress progress(&host, 100, LoadSkinBitmap(IDB_PROGRESS));
    progress.SetPos(47);

    CGameButton play(&window);
    play.LoadStrip(idFor(kLooks[0], language));
    play.move(614, 487);
    setState(play, frame);

    // The title and version are plain statics in the window; drawn here with a transparent label.
    for (CSkinLabel* label : {&title, &version}) {
        label->SetBkBitmap(LoadSkinBitmap(IDB_MAIN_BACK).copy(label->geometry()));
        label->SetFontName(QString::fromLatin1(kSkinFontFace));
        label->SetTextAlign(CSkinLabel::ALIGN_LEFT);
    }
    title.SetFontBold(true);
    title.SetFontSize(14);
    title.SetTextColor(Qt::black);
    title.SetText(QStringLiteral("Vessaria Online Launcher"));
    version.SetFontSize(13);
    version.SetTextColor(ember);
    version.SetText(QStringLiteral("ver 1.0.0.41"));
    writer.Save(window, name);
}

} // namespace

void WriteControlScreens(ScreenWriter& writer)
{
    const int language = processValues().languageIndex.load();
    const QString tag = ScreenWriter::LanguageTag(language);
    static const char* const kStates[] = {"normal", "hover", "pressed", "grey"};
    for (const Look& look : kLooks)
        for (int frame = 0; frame < CGameButton::kFrameCount; ++frame) {
            CGameButton button;
            button.LoadStrip(idFor(look, language));
            setState(button, frame);
            writer.Save(button, QStringLiteral("button-%1-%2-%3")
                                    .arg(QLatin1String(look.name), QLatin1String(kStates[frame]), tag));
        }
    writeLayout(writer, language, CGameButton::FRAME_NORMAL, QStringLiteral("skin-layout-%1").arg(tag));
    writeLayout(writer, language, CGameButton::FRAME_HOVER, QStringLiteral("skin-layout-hover-%1").arg(tag));
}

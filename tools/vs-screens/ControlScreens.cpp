// The skinned controls: every look of the action button (PLAY, the jobs', PAUSE, RESUME) in every state, and
// PLAY with the keyboard's focus (the main window's pictures show them in place).

#include "ScreenWriter.h"

#include "launcher/ui/GameButton.h"
#include "launcher/ui/Skin.h"

#include <QApplication>
#include <QEnterEvent>

namespace {

// One look of the action button: the name that goes into its file names, and three skin ids that
// go, in order and with the language, to SkinIdForLanguage.
struct Look {
    const char* name;
    int ids[3];
};
// The first entry has to stay "play", since the focus picture at the end takes kLooks[0].
constexpr Look kLooks[] = {
    {"play", {148, 167, 187}},     {"downloading", {145, 164, 184}}, {"installing", {146, 165, 185}},
    {"patching", {147, 166, 186}}, {"checking", {152, 171, 191}},    {"uninstalling", {151, 170, 190}},
    {"pause", {153, 172, 192}},    {"resume", {154, 173, 193}},
};

int idFor(const Look& look, int language)
{
    return SkinIdForLanguage(look.ids[0], look.ids[1], look.ids[2], language);
}

// Each frame turns on at most one of grey, pressed and hover, and the normal frame turns on none
// of them. No reset is needed because every frame gets a new button.
void setState(CGameButton& button, int frame)
{
    button.SetDisabledLook(frame == CGameButton::FRAME_GREY);
    button.setDown(frame == CGameButton::FRAME_PRESSED);
    if (frame == CGameButton::FRAME_HOVER) {
        // Hover comes from an enter event at (1, 1) sent straight to the button, so no pointer has
        // to move.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
    }
}

} // namespace

void WriteControlScreens(ScreenWriter& writer, int language)
{
    const QString tag = ScreenWriter::LanguageTag(language);
    // Indexed by frame, so these names must follow the frame numbers and cover kFrameCount of
    // them. For example, the hover frame of "downloading" in French is saved as
    // "button-downloading-hover-fr".
    static const char* const kStates[] = {"normal", "hover", "pressed", "grey"};
    for (const Look& look : kLooks)
        for (int frame = 0; frame < CGameButton::kFrameCount; ++frame) {
            // A fresh button for every picture, so nothing set for the frame before carries over.
            CGameButton button;
            button.LoadStrip(idFor(look, language));
            setState(button, frame);
            writer.Save(button, QStringLiteral("button-%1-%2-%3")
                                    .arg(QLatin1String(look.name), QLatin1String(kStates[frame]), tag));
        }
    CGameButton play;
    play.LoadStrip(idFor(kLooks[0], language));
    // Shown first, so that Focus can make it the active window.
    play.show();
    ScreenWriter::Focus(play, &play);
    writer.Save(play, QStringLiteral("button-play-focus-%1").arg(tag));
}

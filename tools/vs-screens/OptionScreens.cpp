// The game options dialog, over an example machine so that the pictures do not depend on this one.

#include "ScreenWriter.h"

#include "launcher/base/PlayerLanguage.h"
#include "launcher/ui/GameOptionDlg.h"
#include "launcher/ui/SkinPicture.h"

#include <QTemporaryDir>

namespace {

class ExampleDisplay : public platform::IDisplaySystem {
public:
    QStringList adapterDescriptions() override
    {
        return {"NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]"};
    }
    std::vector<platform::DisplayMode> adapterModes(int) override
    {
        return {{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 144}, {2560, 1440, 144}};
    }
    std::vector<platform::DisplayMode> primaryDisplayModes() override { return {}; }
};

} // namespace

void WriteOptionScreens(ScreenWriter& writer, int language)
{
    QTemporaryDir folder;
    ExampleDisplay display;
    CPlayerLanguage shown(language);
    CGameOptionDlg dialog(display, folder.filePath("Vessaria/GameOption.txt"), folder.path(), shown);
    dialog.Prepare();
    dialog.show();
    const QString tag = ScreenWriter::LanguageTag(language);
    writer.Save(dialog, QStringLiteral("options-%1").arg(tag));
    // The keyboard on the first field, then on SAVE.
    ScreenWriter::Focus(dialog, dialog.Combo(OPTION_RESOLUTION));
    writer.Save(dialog, QStringLiteral("options-focus-field-%1").arg(tag));
    ScreenWriter::Focus(dialog, dialog.SaveButton());
    writer.Save(dialog, QStringLiteral("options-focus-save-%1").arg(tag));
    // A cap being typed, then a proxy that cannot be used, as SAVE leaves it.
    ScreenWriter::Focus(dialog, dialog.LimitRateField());
    dialog.LimitRateField()->setText(QStringLiteral("8M"));
    writer.Save(dialog, QStringLiteral("options-focus-limit-%1").arg(tag));
    dialog.ProxyField()->setText(QStringLiteral("proxy.example:port"));
    dialog.SaveButton()->click();
    writer.Save(dialog, QStringLiteral("options-proxy-refused-%1").arg(tag));
    dialog.done(0);
}

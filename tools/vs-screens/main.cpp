// vs-screens --out DIR: pictures of every launcher window and control state in English, French and
// German, drawn by the real classes on the offscreen platform (or on the display QT_QPA_PLATFORM names).

#include "ScreenWriter.h"

#include "launcher/base/ProcessValues.h"
#include "launcher/ui/SkinFonts.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype outAt = args.indexOf(QStringLiteral("--out"));
    if (outAt < 0 || outAt + 1 >= args.size()) {
        std::fprintf(stderr, "usage: vs-screens --out DIR\n");
        return 2;
    }
    const QString out = args[outAt + 1];
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "vs-screens: cannot create %s\n", qPrintable(out));
        return 1;
    }
    const QString face = RegisterSkinFonts();
    if (face != QLatin1String(kSkinFontFace))
        std::fprintf(stderr,
                     "vs-screens: the Tahoma-metric faces (fonts-wine) are missing; drawing with %s\n",
                     qPrintable(face));

    ScreenWriter writer{QDir(out)};
    for (int language : {LANG_ENGLISH, LANG_FRENCH, LANG_GERMAN}) {
        processValues().languageIndex = language;
        WriteControlScreens(writer);
        WriteDialogScreens(writer);
        WriteOptionScreens(writer);
        WriteMainWindowScreens(writer);
    }
    for (const QString& failed : writer.Failed())
        std::fprintf(stderr, "vs-screens: could not write %s\n", qPrintable(failed));
    std::printf("%lld pictures in %s\n", static_cast<long long>(writer.Written().size()), qPrintable(out));
    return writer.Failed().isEmpty() ? 0 : 1;
}

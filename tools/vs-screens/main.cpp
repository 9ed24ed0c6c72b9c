// vs-screens --out DIR [--scale S]: pictures of every launcher window and control state in English, French
// and German, drawn by the real classes on the offscreen platform (or on the display QT_QPA_PLATFORM
// names), on a screen at scale S (1 unless told: 2 gives pictures of twice the pixels, as on a 4K screen).

#include "ScreenWriter.h"

#include "launcher/base/PlayerLanguage.h"
#include "launcher/ui/SkinFonts.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scale is the screens' own: it has to be set before the application exists.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--scale") == 0)
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype outAt = args.indexOf(QStringLiteral("--out"));
    const qsizetype scaleAt = args.indexOf(QStringLiteral("--scale"));
    bool scaleOk = scaleAt < 0;
    if (scaleAt >= 0 && scaleAt + 1 < args.size())
        scaleOk = args[scaleAt + 1].toDouble() >= 1 && args[scaleAt + 1].toDouble() <= 4;
    if (outAt < 0 || outAt + 1 >= args.size() || !scaleOk) {
        std::fprintf(stderr, "usage: vs-screens --out DIR [--scale 1..4]\n");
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
        WriteControlScreens(writer, language);
        WriteDialogScreens(writer, language);
        WriteOptionScreens(writer, language);
        WriteMainWindowScreens(writer, language);
    }
    for (const QString& failed : writer.Failed())
        std::fprintf(stderr, "vs-screens: could not write %s\n", qPrintable(failed));
    std::printf("%lld pictures in %s\n", static_cast<long long>(writer.Written().size()), qPrintable(out));
    return writer.Failed().isEmpty() ? 0 : 1;
}

// main() of the window tests: a QApplication on the offscreen platform unless a display is asked for
// (QT_QPA_PLATFORM set by the caller, e.g. xcb under Xvfb), with the skin's fonts registered. A program
// built with VS_UI_SCALE_FACTOR runs its windows at that scale.

#include "launcher/ui/SkinFonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef VS_UI_SCALE_FACTOR
    // The scale of the screens is read when the application starts.
    qputenv("QT_SCALE_FACTOR", VS_UI_SCALE_FACTOR);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterSkinFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

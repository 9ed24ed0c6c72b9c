/*
 * Builds a fake DRM sysfs tree in a temporary folder and checks that drmAdapterNames lists the
 * cardN entries by number. Each card is named from its vendor and device ids, or else from its
 * driver link, and connector, render node and version entries are skipped.
 */
#include "platform/DisplaySystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders first; its ASSERT ends only this helper, so a failed open leaves the
// calling test running with the file absent.
void WriteText(const QString& path, const char* text)
{
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(DisplaySystem, CardsOfASysfsTreeInNumberOrderWithReadableNames)
{
    QTemporaryDir drm;
    WriteText(drm.filePath("card0/device/vendor"), "0x10de\n");
    WriteText(drm.filePath("card0/device/device"), "0x2503\n");
    WriteText(drm.filePath("card10/device/vendor"), "0x15ad\n");
    WriteText(drm.filePath("card10/device/device"), "0x0405\n");
    WriteText(drm.filePath("card2/device/vendor"), "0xf00d\n");
    WriteText(drm.filePath("card2/device/device"), "0x1234\n");
    // A firmware frame buffer: no PCI ids, only its driver.
    ASSERT_TRUE(QDir().mkpath(drm.filePath("drivers/simple-framebuffer")));
    ASSERT_TRUE(QDir().mkpath(drm.filePath("card1/device")));
    ASSERT_TRUE(QFile::link(drm.filePath("drivers/simple-framebuffer"), drm.filePath("card1/device/driver")));
    // Connectors, render nodes and the version file are not cards.
    ASSERT_TRUE(QDir().mkpath(drm.filePath("card0-HDMI-A-1")));
    ASSERT_TRUE(QDir().mkpath(drm.filePath("renderD128")));
    WriteText(drm.filePath("version"), "drm 1.1.0 20060810\n");

    // card10 comes after card2, so cards sort by number rather than as text; an id pair with no
    // known name falls back to the "Device vendor:device" form.
    EXPECT_EQ(platform::drmAdapterNames(drm.path()),
              QStringList({"NVIDIA Corporation GA106 [GeForce RTX 3060]", "simple-framebuffer",
                           "Device f00d:1234", "VMware SVGA II Adapter"}));
    EXPECT_TRUE(platform::drmAdapterNames(drm.filePath("absent")).isEmpty());
}

} // namespace

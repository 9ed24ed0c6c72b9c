#pragma once
// Stand-in for the Direct3D 9 adapter enumeration (GetAdapterCount, GetAdapterIdentifier,
// EnumAdapterModes) and for EnumDisplaySettings of the primary display.
//
// On Linux the adapters are the DRM cards of /sys/class/drm, named from the PCI id database through
// libpci; the modes come from the X server (XRandR). A card's outputs are found through the XRandR
// providers: with one card every output of the screen is its own; with as many providers as cards they
// pair up in order; otherwise the card reports no modes and the caller falls back to the primary
// display. A system without any DRM card (a container, a virtual frame buffer) reports one software
// adapter, as Windows reports its basic display adapter.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0; // rounded to the nearest whole hertz (59.94 Hz reads 60)
};

class IDisplaySystem {
public:
    virtual ~IDisplaySystem() = default;
    // Readable names of the display adapters in the system's order; equal names are all listed.
    virtual QStringList adapterDescriptions() = 0;
    // The modes of the adapter's connected outputs in enumeration order; empty when none are known.
    virtual std::vector<DisplayMode> adapterModes(int adapter) = 0;
    // The modes of the primary display in enumeration order; empty when there is no display server.
    virtual std::vector<DisplayMode> primaryDisplayModes() = 0;
};

// The system's display adapters and modes (X11 display from $DISPLAY).
std::unique_ptr<IDisplaySystem> makeSystemDisplay();

// One readable name per "cardN" folder of drmRoot (normally /sys/class/drm), by card number: the PCI
// vendor and device names for a PCI card, the driver's name otherwise.
QStringList drmAdapterNames(const QString& drmRoot);

// "Vendor Device" from the PCI id database, e.g. "NVIDIA Corporation GA106 [GeForce RTX 3060]"; unknown
// ids give "Device vvvv:dddd".
QString pciDeviceName(unsigned vendorId, unsigned deviceId);

} // namespace platform

/*
 * Names the display adapters from the DRM card folders in sysfs and lists display modes through
 * XRandR. drmAdapterNames names each cardN from its PCI vendor and device ids through libpci, or
 * from its driver link when it has no PCI ids. LinuxDisplaySystem opens a new XConnection for each
 * question. That connection fetches the screen resources at most once and frees them when it
 * closes. An adapter index is mapped to outputs as follows: a single card takes every output,
 * several cards pair with the XRandR providers by position, and a count mismatch gives no modes.
 */
#include "platform/DisplaySystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

extern "C" {
#include <pci/pci.h>
}
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

// Reported as the only adapter when no DRM card is found, so adapter 0 always has a name.
const QString kSoftwareAdapter = QStringLiteral("Software Display Adapter");

// Sysfs ids read like "0x1234" followed by a newline. The text is trimmed and parsed as hex. A
// missing file or unparsable text gives 0, which drmAdapterNames takes to mean the card has no PCI
// ids.
unsigned readHexFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const unsigned value = QString::fromLatin1(file.readAll().trimmed()).toUInt(&ok, 16);
    return ok ? value : 0;
}

// rate = dotClock / (hTotal × vTotal); double scan halves it and interlace doubles it. Example:
// 148500000 / (2200 × 1125) = 60. Zero totals give 0 instead of dividing by zero.
int roundedRefresh(const XRRModeInfo& mode)
{
    if (mode.hTotal == 0 || mode.vTotal == 0)
        return 0;
    double rate = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
    if (mode.modeFlags & RR_DoubleScan)
        rate /= 2;
    if (mode.modeFlags & RR_Interlace)
        rate *= 2;
    return static_cast<int>(std::lround(rate));
}

// One X connection for one question; closed whatever happens.
class XConnection {
public:
    XConnection() : m_display(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (m_resources != nullptr)
            XRRFreeScreenResources(m_resources);
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // The screen's resources as the server knows them now; no new probe of the monitors.
    XRRScreenResources* resources()
    {
        if (m_display == nullptr)
            return nullptr;
        int eventBase = 0;
        int errorBase = 0;
        // The resources are fetched once per connection and reused by later calls. "Current"
        // returns what the server already knows, without a new probe of the outputs. Without the
        // XRandR extension this stays null and every caller gets nothing.
        if (m_resources == nullptr && XRRQueryExtension(m_display, &eventBase, &errorBase))
            m_resources = XRRGetScreenResourcesCurrent(m_display, DefaultRootWindow(m_display));
        return m_resources;
    }
    Display* display() const { return m_display; }

    // The output names its modes by id. Each id is looked up in the screen's mode list to get its
    // size and timing. A disconnected output gives no modes, and the output info is freed in both
    // cases.
    std::vector<DisplayMode> outputModes(RROutput output)
    {
        std::vector<DisplayMode> modes;
        XRRScreenResources* res = resources();
        XRROutputInfo* info = res ? XRRGetOutputInfo(m_display, res, output) : nullptr;
        if (info == nullptr)
            return modes;
        if (info->connection == RR_Connected) {
            for (int i = 0; i < info->nmode; ++i) {
                for (int m = 0; m < res->nmode; ++m) {
                    if (res->modes[m].id == info->modes[i])
                        modes.push_back({static_cast<int>(res->modes[m].width),
                                         static_cast<int>(res->modes[m].height),
                                         roundedRefresh(res->modes[m])});
                }
            }
        }
        XRRFreeOutputInfo(info);
        return modes;
    }

    std::vector<RROutput> allOutputs()
    {
        XRRScreenResources* res = resources();
        return res ? std::vector<RROutput>(res->outputs, res->outputs + res->noutput)
                   : std::vector<RROutput>{};
    }

    // The outputs of each XRandR provider, in the server's order.
    std::vector<std::vector<RROutput>> providerOutputs()
    {
        std::vector<std::vector<RROutput>> result;
        XRRScreenResources* res = resources();
        // Provider info needs the screen resources, and a non-null res also shows that the XRandR
        // extension answered.
        XRRProviderResources* providers =
            res ? XRRGetProviderResources(m_display, DefaultRootWindow(m_display)) : nullptr;
        if (providers == nullptr)
            return result;
        for (int p = 0; p < providers->nproviders; ++p) {
            XRRProviderInfo* info = XRRGetProviderInfo(m_display, res, providers->providers[p]);
            if (info == nullptr)
                continue;
            // The outputs are copied out before the provider info is freed.
            result.emplace_back(info->outputs, info->outputs + info->noutputs);
            XRRFreeProviderInfo(info);
        }
        XRRFreeProviderResources(providers);
        return result;
    }

private:
    Display* m_display;
    XRRScreenResources* m_resources = nullptr;
};

class LinuxDisplaySystem : public IDisplaySystem {
public:
    QStringList adapterDescriptions() override
    {
        const QStringList cards = drmAdapterNames(QStringLiteral("/sys/class/drm"));
        return cards.isEmpty() ? QStringList{kSoftwareAdapter} : cards;
    }

    std::vector<DisplayMode> adapterModes(int adapter) override
    {
        // At least 1, so that with no DRM card the software adapter still counts as adapter 0.
        const qsizetype cardCount =
            std::max<qsizetype>(1, drmAdapterNames(QStringLiteral("/sys/class/drm")).size());
        if (adapter < 0 || adapter >= cardCount)
            return {};
        XConnection x;
        std::vector<RROutput> outputs;
        // With one card or none, every output of the screen belongs to adapter 0. With several
        // cards, the providers must match the card count exactly, and the adapter index picks the
        // provider at the same position.
        if (cardCount == 1) {
            outputs = x.allOutputs();
        } else {
            const auto providers = x.providerOutputs();
            if (static_cast<qsizetype>(providers.size()) != cardCount)
                return {};
            outputs = providers[static_cast<size_t>(adapter)];
        }
        std::vector<DisplayMode> modes;
        // The modes of all the adapter's outputs are joined in order. A mode shared by two outputs
        // appears twice.
        for (RROutput output : outputs) {
            const auto more = x.outputModes(output);
            modes.insert(modes.end(), more.begin(), more.end());
        }
        return modes;
    }

    std::vector<DisplayMode> primaryDisplayModes() override
    {
        XConnection x;
        // With no display connection or no XRandR, there are no modes to report.
        if (x.resources() == nullptr)
            return {};
        const RROutput primary = XRRGetOutputPrimary(x.display(), DefaultRootWindow(x.display()));
        // A primary output that yields no modes, such as a disconnected one, falls through to the
        // scan of all outputs.
        if (primary != None) {
            auto modes = x.outputModes(primary);
            if (!modes.empty())
                return modes;
        }
        // No primary output chosen: the first connected output stands for the primary display.
        for (RROutput output : x.allOutputs()) {
            auto modes = x.outputModes(output);
            if (!modes.empty())
                return modes;
        }
        return {};
    }
};

} // namespace

std::unique_ptr<IDisplaySystem> makeSystemDisplay()
{
    return std::make_unique<LinuxDisplaySystem>();
}

QString pciDeviceName(unsigned vendorId, unsigned deviceId)
{
    pci_access* access = pci_alloc();
    // Example: vendor 0x1234 and device 0x5678 give "Device 1234:5678", with each id padded to
    // four hex digits.
    if (access == nullptr)
        return QStringLiteral("Device %1:%2")
            .arg(vendorId, 4, 16, QLatin1Char('0'))
            .arg(deviceId, 4, 16, QLatin1Char('0'));
    // The sysfs method initialises without probing any hardware, so it cannot fail; only the id
    // database is read.
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    pci_init(access);
    char buffer[512] = {};
    // The name is written into buffer, bounded by its size. A null result gives an empty name.
    const char* name = pci_lookup_name(access, buffer, sizeof buffer, PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE,
                                       vendorId, deviceId);
    // The name is copied into a QString before pci_cleanup releases the access state.
    const QString result = QString::fromLocal8Bit(name != nullptr ? name : "");
    pci_cleanup(access);
    return result;
}

QStringList drmAdapterNames(const QString& drmRoot)
{
    // Cards are "cardN"; their connectors ("card0-HDMI-A-1") and render nodes are not adapters.
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    std::vector<std::pair<int, QString>> cards;
    const QDir root(drmRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QRegularExpressionMatch match = cardName.match(entry);
        if (match.hasMatch())
            cards.emplace_back(match.captured(1).toInt(), entry);
    }
    std::sort(cards.begin(), cards.end());
    QStringList names;
    for (const auto& [number, entry] : cards) {
        const QString device = root.filePath(entry + QStringLiteral("/device"));
        const unsigned vendor = readHexFile(device + QStringLiteral("/vendor"));
        const unsigned id = readHexFile(device + QStringLiteral("/device"));
        if (vendor != 0) {
            names << pciDeviceName(vendor, id);
            continue;
        }
        // Not a PCI device (a system-on-chip display engine, a firmware frame buffer): its driver's name.
        const QString driver = QFileInfo(device + QStringLiteral("/driver")).symLinkTarget();
        names << (driver.isEmpty() ? entry : QFileInfo(driver).fileName());
    }
    return names;
}

} // namespace platform

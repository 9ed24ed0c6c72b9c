#include "platform/AddressSpace.h"

#include "platform/SystemInfo.h"

#include <QStringList>

namespace platform {

namespace {

class LinuxAddressSpaceSettings : public IAddressSpaceSettings {
public:
    bool expansionExists() const override { return false; }
    uint64_t totalPhysicalMemory() const override { return platform::totalPhysicalMemory(); }
    std::optional<WorkstationVersion> workstationVersion() const override
    {
        // "6.1.0-18-amd64": the kernel's major and minor version; not of the NT family.
        const QStringList parts = osVersion().section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
        bool majorOk = false;
        WorkstationVersion version;
        version.major = parts.value(0).toInt(&majorOk);
        version.minor = parts.value(1).toInt();
        if (!majorOk)
            return std::nullopt;
        return version;
    }
    // Never reached: expansionExists() is false, and there is no tool to run.
    void enableExpansion() override {}
};

} // namespace

std::unique_ptr<IAddressSpaceSettings> makeSystemAddressSpaceSettings()
{
    return std::make_unique<LinuxAddressSpaceSettings>();
}

} // namespace platform

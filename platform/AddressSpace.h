#pragma once
// Stand-in for what the memory expansion question needs of Windows: GlobalMemoryStatusEx, the
// workstation version query (NetWkstaGetInfo) and the boot configuration tool ("bcdedit /set
// IncreaseUserVa 3072"), which lets 32-bit programs use up to 3 GB of address space.
//
// Linux has no such setting and no such tool: a 32-bit program on a 64-bit kernel already gets close to
// 4 GB, and a 32-bit kernel's split is fixed when it is built. The Linux implementation therefore
// reports that the expansion does not exist, and the launcher never asks.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

struct WorkstationVersion {
    bool ntFamily = false;
    int major = 0;
    int minor = 0;
};

class IAddressSpaceSettings {
public:
    virtual ~IAddressSpaceSettings() = default;
    // False where the system has no setting that enlarges a 32-bit program's address space.
    virtual bool expansionExists() const = 0;
    virtual uint64_t totalPhysicalMemory() const = 0;
    // Empty when the system version cannot be read.
    virtual std::optional<WorkstationVersion> workstationVersion() const = 0;
    // Turns the expansion on for the next boot; its outcome is not reported.
    virtual void enableExpansion() = 0;
};

// This system's settings.
std::unique_ptr<IAddressSpaceSettings> makeSystemAddressSpaceSettings();

} // namespace platform

/*
 * Rounds file sizes up to whole disk blocks, compares what a job needs with the folder's free
 * space, and turns a shortage into a log line or a translated message. FindShortage is ShortageOf
 * fed with the platform's current free space for the folder.
 */
#include "launcher/work/DiskRoom.h"

#include "launcher/base/MessageTable.h"
#include "platform/SystemInfo.h"

namespace {

constexpr uint64_t kBlock = 4096;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;

} // namespace

uint64_t DiskBytesOf(uint64_t fileSize)
{
    // Rounds up to a multiple of 4096: 1 byte gives 4096, 4096 stays 4096, 4097 gives 8192, and 0
    // stays 0.
    return (fileSize + kBlock - 1) / kBlock * kBlock;
}

std::optional<DiskShortage> ShortageOf(const QString& folder, uint64_t needed,
                                       std::optional<uint64_t> available)
{
    // Equal counts are a shortage: needing 100 bytes with 100 free returns a DiskShortage.
    if (!available || needed < *available)
        return std::nullopt;
    return DiskShortage{needed, *available, folder};
}

std::optional<DiskShortage> FindShortage(const QString& folder, uint64_t needed)
{
    return ShortageOf(folder, needed, platform::availableDiskBytes(folder));
}

QString BinarySizeText(uint64_t bytes)
{
    const auto value = static_cast<double>(bytes);
    if (value >= kGiB)
        return QStringLiteral("%1 GiB").arg(value / kGiB, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(value / kMiB, 0, 'f', 1);
}

QString ShortageCause(const DiskShortage& shortage)
{
    return QStringLiteral("needs %1 in %2, %3 free")
        .arg(BinarySizeText(shortage.needed), shortage.folder, BinarySizeText(shortage.available));
}

Message ShortageDetail(const DiskShortage& shortage)
{
    return Message::Word(TEXT_DISK_SHORTAGE, {BinarySizeText(shortage.needed), shortage.folder,
                                              BinarySizeText(shortage.available)});
}

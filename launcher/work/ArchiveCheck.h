#pragma once
// Verifies the game's data archives "Jrc/JRD%05d.JRC" against the lookup3 checksum stored in their first
// four bytes, with "Jrc/jrd00000.meta" naming the archives. Damaged archives are deleted.

#include <QString>
#include <cstdint>
#include <vector>

class CWorkProgress;

constexpr uint32_t kArchiveHashSeed = 810718;

// 1 when every archive that was checked is sound, 0 otherwise. Reports on the progress stream as a step of
// the file-check kind (archives gone through of those the index names) inside the job that runs it. A cancel
// requested on the progress ends the check before the next archive: kArchiveCheckStopped when no damage was
// found until then (nothing is known to be wrong), 0 when a damaged archive was found (and removed) before.
int RunArchiveCheck(const QString& installFolder, CWorkProgress* progress);
constexpr int kArchiveCheckStopped = -1;

// The archives "Jrc/jrd00000.meta" names: number and whether it is checked (its third field not 0).
struct ArchiveIndexEntry {
    uint32_t number = 0;
    bool checked = false;
};
struct ArchiveIndex {
    bool readable = false;                  // the index file could be opened
    uint32_t claimed = 0;                   // the count in its header
    std::vector<ArchiveIndexEntry> entries; // fewer than claimed when the file is cut short
};
ArchiveIndex ReadArchiveIndex(const QString& jrcFolder);
// "<jrcFolder>/JRD%05d.JRC".
QString ArchivePath(const QString& jrcFolder, uint32_t number);

// The checksum of an archive file (the bytes after the first four); empty when it cannot be read.
struct ArchiveChecksum {
    bool readable = false;
    uint32_t stored = 0;
    uint32_t computed = 0;
};
ArchiveChecksum ComputeArchiveChecksum(const QString& path);

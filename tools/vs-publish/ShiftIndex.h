#pragma once
// Finds where the data of a new file lies in the old one, so that each segment of a delta is coded against
// the region of the old file it came from even when a large insertion, deletion or move has shifted it.
// The old file is indexed by a hash of each block at aligned offsets; a region of the new file is scanned
// with a rolling hash of the same length at every byte, and each block found votes for its shift (old
// offset minus new offset).

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class ShiftIndex {
public:
    static constexpr size_t kBlockLength = 1024;

    // Indexes the file at path; false when it cannot be read whole.
    bool build(const QString& path);

    // The shift most blocks of data (which starts at `start` in the new file) agree on; nothing when no
    // block of data is found in the old file. Ties go to the shift nearest to `preferred`.
    std::optional<int64_t> shiftOf(const char* data, size_t length, uint64_t start, int64_t preferred) const;

private:
    bool mayContain(uint64_t hash) const;

    // Block hash -> offset in the old file; blocks that occur more than once (runs of zeros, padding) say
    // nothing about where a region came from and are kept as kRepeated.
    std::unordered_map<uint64_t, uint64_t> m_offsets;
    // One bit per hash bucket: most positions of a scan are ruled out without a look-up in the map.
    std::vector<uint64_t> m_filter;
    int m_filterBits = 0;
};

// The window of the old file a segment of the new one is coded against: the region the segment's blocks
// were found in (the proportional position when none were), with `margin` on both sides; an old file that
// fits in such a window is taken whole.
struct ReferenceWindow {
    uint64_t offset = 0;
    uint64_t length = 0;
};
ReferenceWindow PlaceReferenceWindow(std::optional<int64_t> shift, uint64_t start, uint64_t length,
                                     uint64_t oldSize, uint64_t newSize, uint64_t margin,
                                     uint64_t segmentLength);

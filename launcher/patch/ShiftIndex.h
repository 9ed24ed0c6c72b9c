#pragma once
// Finds where the data of a new file lies in the old one, so that each segment of a delta is coded against
// the region of the old file it came from even when a large insertion, deletion or move has shifted it.
// The old file is indexed by a hash of each block at aligned offsets; a region of the new file is scanned
// with a rolling hash of the same length at every byte, and the window of the old file that holds the most
// of the blocks found is the one to code against.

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

    struct Window {
        uint64_t offset = 0;
        // How many blocks of the old file found in data it holds (each counted once).
        size_t blocks = 0;
    };
    // The `windowLength` bytes of the old file that hold the most blocks of data, centred on the blocks
    // they hold; nothing when no block of data is found in the old file. Ties go to the window nearest to
    // `preferred`. Program code keeps most of its blocks near their old place but takes others from far
    // away: the window that covers most of them beats the one most of them agree on.
    std::optional<Window> windowOf(const char* data, size_t length, uint64_t windowLength,
                                   uint64_t preferred) const;

private:
    bool mayContain(uint64_t hash) const;

    // Block hash -> offset in the old file; blocks that occur more than once (runs of zeros, padding) say
    // nothing about where a region came from and are kept as kRepeated.
    std::unordered_map<uint64_t, uint64_t> m_offsets;
    // One bit per hash bucket: most positions of a scan are ruled out without a look-up in the map.
    std::vector<uint64_t> m_filter;
    int m_filterBits = 0;
    uint64_t m_size = 0;
};

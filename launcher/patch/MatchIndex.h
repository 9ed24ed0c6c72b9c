#pragma once
// Finds where the data of a new file lies in the old one, wherever an insertion, deletion or move has
// shifted it. Both files are cut at content-defined anchors: positions where a hash of the last 64 bytes
// (a gear hash: one shift and one add per byte) falls below a threshold, about once per KiB. The old
// file's index holds the 1 KiB block that ends at each of its anchors; a scan of the new file looks up
// only the blocks that end at its own anchors. The same content has its anchors at the same places in both
// files, so a block that moved is found at any shift, and a scan costs the same per byte at any file size:
// one step of the gear hash per byte, one look-up per KiB.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class MappedFile;

class MatchIndex {
public:
    static constexpr size_t kBlockLength = 1024;

    // Indexes the blocks at the anchors of the old file, in a table of fixed size: 16 MiB per GiB.
    void build(const MappedFile& old);

    // Where the old file holds the kBlockLength bytes that end at blockEnd, when it holds them once (runs
    // of zeros, padding and other repeated blocks say nothing about where a region came from).
    std::optional<uint64_t> find(const unsigned char* blockEnd) const;

    struct Window {
        uint64_t offset = 0;
        // How many of the blocks found it holds.
        size_t blocks = 0;
    };
    // The `windowLength` bytes of a file of `fileSize` bytes that hold the most of the blocks `found`
    // (their offsets, ascending, each once), centred on the blocks they hold; nothing when none is found.
    // Ties go to the window nearest to `preferred`. Program code keeps most of its blocks near their old
    // place but takes others from far away: the window that covers most of them beats the one most of
    // them agree on.
    static std::optional<Window> bestWindow(const std::vector<uint64_t>& found, uint64_t fileSize,
                                            uint64_t windowLength, uint64_t preferred);

private:
    void insert(uint64_t key, uint64_t offset);

    // Open addressing: a tag of the block's hash above its offset; 0 is an empty slot.
    std::vector<uint64_t> m_slots;
    size_t m_used = 0;
};

// Walks the anchors of data from a position on: the same content gives the same anchors wherever it lies.
class AnchorScan {
public:
    AnchorScan(const unsigned char* data, uint64_t from);

    // The next anchor below `end`: the end of the kBlockLength bytes that it closes.
    std::optional<uint64_t> next(uint64_t end);

private:
    const unsigned char* m_data;
    uint64_t m_at;
    uint64_t m_gear = 0;
    uint64_t m_lastCandidate = 0;
    uint64_t m_lastGear = 0;
};

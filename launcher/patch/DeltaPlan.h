#pragma once
// Cuts a changed file into the pieces of its delta: copies, runs of the new file found exactly in the old
// one and long enough that a record of where beats any coding of them, and the stretches between them,
// each coded against a window of the old file chosen by the blocks found in it. A file with a few small
// changes costs what changed: long unchanged runs become copies and only the changes go to the coder.
// The scan reads both files once, in order, through their mappings.

#include "launcher/patch/MatchIndex.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

class MappedFile;

struct DeltaPiece {
    uint64_t newStart = 0;
    uint64_t length = 0;
    // A copy: where its bytes lie in the old file.
    std::optional<uint64_t> copyFrom;
    // A stretch to code: the offsets of the old blocks found in it, ascending, each once.
    std::vector<uint64_t> found;
    // Where its start lies in the old file if it moved as the copy before it did; at the proportional
    // place when no copy came before.
    uint64_t aligned = 0;
};

class DeltaPlan {
public:
    // A stretch to code is at most segmentLength long; a copy at least copyLength.
    DeltaPlan(const MappedFile& old, const MappedFile& now, const MatchIndex& index, uint64_t segmentLength,
              uint64_t copyLength);

    // The next piece, in the order of the new file; nothing after the last.
    std::optional<DeltaPiece> next();

private:
    void scan();
    uint64_t runAhead(uint64_t at, uint64_t oldAt) const;
    void closeStretch(uint64_t end);
    void addCopy(uint64_t start, uint64_t end, uint64_t oldStart);
    void releaseBehind(uint64_t position);

    const MappedFile& m_old;
    const MappedFile& m_new;
    const MatchIndex& m_index;
    const uint64_t m_segmentLength;
    const uint64_t m_copyLength;
    AnchorScan m_scan;
    uint64_t m_stretchStart = 0;
    // Blocks found in the current stretch: (offset in the new file, offset in the old file).
    std::vector<std::pair<uint64_t, uint64_t>> m_found;
    // The last run found that was too short for a copy: its anchors need not be compared again.
    uint64_t m_shortRunEnd = 0;
    int64_t m_shortRunShift = 0;
    std::optional<int64_t> m_copyShift; // old offset - new offset of the last copy
    uint64_t m_released = 0;
    // The range of the old file compared since its pages were last let go.
    std::pair<uint64_t, uint64_t> m_oldTouched{UINT64_MAX, 0};
    std::deque<DeltaPiece> m_ready;
};

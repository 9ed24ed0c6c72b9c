/*
 * Finds the shift between a region of a new file and its source in an old one, and places the
 * old-file window a segment is coded against. build reads the old file in 4 MiB chunks, hashing
 * each aligned block into m_offsets and setting its bucket bit in m_filter. shiftOf must run after
 * build: it rolls the same hash across every byte of a region and lets each block found once in
 * the old file vote for a shift. PlaceReferenceWindow turns the winning shift, or a proportional
 * guess when there is none, into an offset and a length.
 */
#include "ShiftIndex.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>

namespace {

// Marks a hash seen at two or more aligned offsets; no real offset can equal it, since every
// offset is a multiple of kBlockLength.
constexpr uint64_t kRepeated = ~0ull;
constexpr uint64_t kBase = 0x100000001b3ull;

// kBase to the power of the block length: what the byte leaving the rolling window weighs.
constexpr uint64_t leavingWeight()
{
    uint64_t weight = 1;
    for (size_t i = 0; i < ShiftIndex::kBlockLength; ++i)
        weight *= kBase;
    return weight;
}
constexpr uint64_t kLeavingWeight = leavingWeight();

uint64_t blockHash(const unsigned char* data)
{
    uint64_t hash = 0;
    for (size_t i = 0; i < ShiftIndex::kBlockLength; ++i)
        hash = hash * kBase + data[i];
    return hash;
}

// The polynomial hash's low bits depend on few bytes: buckets are taken from mixed high bits.
uint64_t bucketOf(uint64_t hash, int bits)
{
    return (hash * 0x9e3779b97f4a7c15ull) >> (64 - bits);
}

} // namespace

bool ShiftIndex::build(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A tail shorter than one block is never indexed: a 2500-byte file gives 2 blocks, the last
    // 452 bytes unseen.
    const auto blocks = static_cast<uint64_t>(file.size()) / kBlockLength;
    m_offsets.clear();
    m_offsets.reserve(static_cast<size_t>(blocks));
    m_filterBits = 16;
    // Grows the filter to about 32 bits per block, between 2^16 and 2^28 bits: 1,048,576 blocks (1
    // GiB) stop at 2^25 bits, 4 MiB of filter.
    while (m_filterBits < 28 && (1ull << m_filterBits) < blocks * 32)
        ++m_filterBits;
    m_filter.assign((1ull << m_filterBits) / 64, 0);
    constexpr qint64 kChunk = 4 << 20; // a whole number of blocks
    QByteArray chunk;
    uint64_t offset = 0;
    while (offset < blocks * kBlockLength) {
        chunk = file.read(kChunk);
        if (chunk.isEmpty())
            return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.constData());
        for (qsizetype at = 0; at + static_cast<qsizetype>(kBlockLength) <= chunk.size();
             at += static_cast<qsizetype>(kBlockLength), offset += kBlockLength) {
            const uint64_t hash = blockHash(bytes + at);
            const auto [it, inserted] = m_offsets.try_emplace(hash, offset);
            // A second occurrence turns the entry into kRepeated for good, so no later copy can
            // bring an offset back.
            if (!inserted)
                it->second = kRepeated;
            const uint64_t bucket = bucketOf(hash, m_filterBits);
            m_filter[bucket / 64] |= 1ull << (bucket % 64);
        }
    }
    return true;
}

bool ShiftIndex::mayContain(uint64_t hash) const
{
    const uint64_t bucket = bucketOf(hash, m_filterBits);
    return (m_filter[bucket / 64] >> (bucket % 64)) & 1;
}

std::optional<int64_t> ShiftIndex::shiftOf(const char* data, size_t length, uint64_t start,
                                           int64_t preferred) const
{
    if (m_offsets.empty() || length < kBlockLength)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::unordered_map<int64_t, uint32_t> votes;
    uint64_t hash = blockHash(bytes);
    for (size_t at = 0;; ++at) {
        if (mayContain(hash)) {
            const auto it = m_offsets.find(hash);
            if (it != m_offsets.end() && it->second != kRepeated)
                ++votes[static_cast<int64_t>(it->second) - static_cast<int64_t>(start + at)];
        }
        if (at + kBlockLength >= length)
            break;
        // Drops the leaving byte at its weight kBase^1024 and adds the entering one, giving the
        // hash of the block at at+1 without rehashing it; all of it wraps modulo 2^64, as in
        // blockHash.
        hash = hash * kBase + bytes[at + kBlockLength] - bytes[at] * kLeavingWeight;
    }
    std::optional<int64_t> best;
    uint32_t bestVotes = 0;
    for (const auto& [shift, count] : votes) {
        // The first shift seen always wins because its count is above zero, so best is set before
        // any tie compares against it.
        if (count > bestVotes ||
            (count == bestVotes && std::llabs(shift - preferred) < std::llabs(*best - preferred))) {
            best = shift;
            bestVotes = count;
        }
    }
    return best;
}

ReferenceWindow PlaceReferenceWindow(std::optional<int64_t> shift, uint64_t start, uint64_t length,
                                     uint64_t oldSize, uint64_t newSize, uint64_t margin,
                                     uint64_t segmentLength)
{
    // With segmentLength 4 MiB and margin 8 MiB, an old file of 20 MiB or less is taken whole.
    if (oldSize <= segmentLength + 2 * margin)
        return {0, oldSize};
    int64_t center = 0;
    if (shift) {
        center = static_cast<int64_t>(start) + *shift;
    } else {
        // Without a shift the segment is placed proportionally: start 50 MiB of a 200 MiB new file
        // maps to a center of 25 MiB in a 100 MiB old one.
        center = static_cast<int64_t>(static_cast<double>(start) * static_cast<double>(oldSize) /
                                      static_cast<double>(std::max<uint64_t>(newSize, 1)));
    }
    const int64_t first = std::max<int64_t>(0, center - static_cast<int64_t>(margin));
    const auto end = static_cast<uint64_t>(std::clamp<int64_t>(center + static_cast<int64_t>(length + margin),
                                                               0, static_cast<int64_t>(oldSize)));
    // Capping offset at end keeps the length from wrapping: a center past the old file's end plus
    // margin gives an empty window at that end.
    const uint64_t offset = std::min(static_cast<uint64_t>(first), end);
    return {offset, end - offset};
}

/*
 * Maps aligned blocks of an old file to their offsets so that new data can be traced back to it.
 * build hashes each whole block into m_offsets and marks that hash's bucket in m_filter. windowOf
 * rolls the same hash over every byte position of the data and checks the filter before the map.
 * It then slides a window over the distinct offsets found. build must run first: windowOf returns
 * nothing while m_offsets is empty.
 */
#include "launcher/patch/ShiftIndex.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace {

// Marks a hash seen at more than one offset; real offsets are multiples of kBlockLength, so they
// never equal it.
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
    m_size = static_cast<uint64_t>(file.size());
    // A tail shorter than a block is not indexed: the last 200 bytes of a 5320-byte file are left
    // out.
    const auto blocks = m_size / kBlockLength;
    m_offsets.clear();
    m_offsets.reserve(static_cast<size_t>(blocks));
    m_filterBits = 16;
    // The filter gets at least 32 bits per block, between 2^16 and 2^28. For 10000 blocks that is
    // 320000 bits, which gives 19 bits and 8192 words.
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
            // A second sighting marks the hash kRepeated for good; later sightings write the same
            // mark again.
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

std::optional<ShiftIndex::Window> ShiftIndex::windowOf(const char* data, size_t length, uint64_t windowLength,
                                                       uint64_t preferred) const
{
    if (m_offsets.empty() || length < kBlockLength)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::vector<uint64_t> found;
    uint64_t hash = blockHash(bytes);
    for (size_t at = 0;; ++at) {
        if (mayContain(hash)) {
            const auto it = m_offsets.find(hash);
            if (it != m_offsets.end() && it->second != kRepeated)
                found.push_back(it->second);
        }
        // Positions run from 0 to length - kBlockLength: 1030 bytes give 7 hashes.
        if (at + kBlockLength >= length)
            break;
        hash = hash * kBase + bytes[at + kBlockLength] - bytes[at] * kLeavingWeight;
    }
    if (found.empty())
        return std::nullopt;
    // A block is counted once however often the data repeats it: a short periodic run (a table, padding
    // of some period) can match one old block at thousands of places and would pull the window to itself.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    const uint64_t lastStart = m_size - std::min(m_size, windowLength);
    std::optional<Window> best;
    for (size_t first = 0, last = 0; last < found.size(); ++last) {
        // Because found is sorted, first only moves forward. It stops once the span from the start
        // of found[first] to the end of found[last] fits within windowLength.
        while (first < last && found[last] + kBlockLength - found[first] > windowLength)
            ++first;
        const size_t count = last - first + 1;
        if (best && count < best->blocks)
            continue;
        const uint64_t middle = (found[first] + found[last] + kBlockLength) / 2;
        // The window is centred on the span and clamped to 0 and lastStart. Blocks at 0 and 1024
        // with a 4096-byte window give middle 1024 and offset 0.
        const uint64_t offset = std::min(lastStart, middle - std::min(middle, windowLength / 2));
        const auto distance = [preferred](uint64_t o) {
            return o > preferred ? o - preferred : preferred - o;
        };
        if (!best || count > best->blocks || distance(offset) < distance(best->offset))
            best = Window{offset, count};
    }
    return best;
}

#include "launcher/patch/MatchIndex.h"

#include "launcher/patch/MappedFile.h"

#include <algorithm>
#include <array>
#include <xxhash.h>

namespace {

// An anchor's gear hash is below this: about one position in 1,024. The top bits of a gear hash depend on
// all of the last 64 bytes.
constexpr uint64_t kThreshold = 1ull << 54;
// A candidate this close to the one before, or with the same hash, closes a run of repeated content (zeros,
// a short period): taking it would add a look-up at every step of the period and find nothing.
constexpr uint64_t kMinSpacing = 64;

constexpr unsigned kOffsetBits = 40; // offsets below 1 TiB
constexpr uint64_t kOffsetMask = (1ull << kOffsetBits) - 1;
constexpr uint64_t kRepeated = kOffsetMask;
// Slots per byte of the old file: half of them used at one anchor per KiB; never more than 3/4.
constexpr uint64_t kBytesPerSlot = 512;

// The same 256 values on every machine and in every run, so that anchors fall where they fell before.
constexpr std::array<uint64_t, 256> gearTable()
{
    std::array<uint64_t, 256> table{};
    uint64_t state = 0x5645535341524941ull;
    for (uint64_t& value : table) { // splitmix64
        state += 0x9e3779b97f4a7c15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        value = z ^ (z >> 31);
    }
    return table;
}
constexpr std::array<uint64_t, 256> kGear = gearTable();

uint64_t blockKey(const unsigned char* blockEnd)
{
    return XXH3_64bits(blockEnd - MatchIndex::kBlockLength, MatchIndex::kBlockLength);
}

uint64_t tagOf(uint64_t key)
{
    return ((key & 0xFFFFFF) | 1) << kOffsetBits;
}

__extension__ using Wide = unsigned __int128;

// The key's place in a table of any size (the high half of a 64 x 64-bit product).
size_t slotOf(uint64_t key, size_t tableSize)
{
    return static_cast<size_t>((static_cast<Wide>(key) * tableSize) >> 64);
}

} // namespace

AnchorScan::AnchorScan(const unsigned char* data, uint64_t from) : m_data(data), m_at(from)
{
    // The gear hash of a position depends on the 64 bytes before it only.
    for (uint64_t at = from - std::min<uint64_t>(from, 64); at < from; ++at)
        m_gear = (m_gear << 1) + kGear[m_data[at]];
}

std::optional<uint64_t> AnchorScan::next(uint64_t end)
{
    uint64_t gear = m_gear;
    uint64_t at = m_at;
    while (at < end) {
        gear = (gear << 1) + kGear[m_data[at]];
        ++at;
        if (gear < kThreshold) [[unlikely]] {
            const bool taken =
                at - m_lastCandidate >= kMinSpacing && gear != m_lastGear && at >= MatchIndex::kBlockLength;
            m_lastCandidate = at;
            m_lastGear = gear;
            if (taken) {
                m_gear = gear;
                m_at = at;
                return at;
            }
        }
    }
    m_gear = gear;
    m_at = at;
    return std::nullopt;
}

void MatchIndex::build(const MappedFile& old)
{
    m_slots.assign(std::max<size_t>(1024, static_cast<size_t>(old.size() / kBytesPerSlot)), 0);
    m_used = 0;
    constexpr uint64_t kReleaseStep = 16 << 20;
    AnchorScan scan(old.bytes(), 0);
    uint64_t released = 0;
    while (const std::optional<uint64_t> end = scan.next(old.size())) {
        insert(blockKey(old.bytes() + *end), *end - kBlockLength);
        if (*end - released >= kReleaseStep) {
            old.release(released, *end - kBlockLength - released);
            released = *end - kBlockLength;
        }
    }
    old.release(0, old.size());
}

void MatchIndex::insert(uint64_t key, uint64_t offset)
{
    if (offset >= kRepeated)
        return;
    const uint64_t tag = tagOf(key);
    for (size_t slot = slotOf(key, m_slots.size());; slot = slot + 1 == m_slots.size() ? 0 : slot + 1) {
        uint64_t& entry = m_slots[slot];
        if (entry == 0) {
            // A full table keeps what it holds: the rest of the file goes unindexed rather than the
            // memory growing.
            if (m_used * 4 < m_slots.size() * 3) {
                entry = tag | offset;
                ++m_used;
            }
            return;
        }
        if ((entry & ~kOffsetMask) == tag) {
            entry = tag | kRepeated;
            return;
        }
    }
}

std::optional<uint64_t> MatchIndex::find(const unsigned char* blockEnd) const
{
    if (m_used == 0)
        return std::nullopt;
    const uint64_t key = blockKey(blockEnd);
    const uint64_t tag = tagOf(key);
    for (size_t slot = slotOf(key, m_slots.size());; slot = slot + 1 == m_slots.size() ? 0 : slot + 1) {
        const uint64_t entry = m_slots[slot];
        if (entry == 0)
            return std::nullopt;
        if ((entry & ~kOffsetMask) == tag) {
            const uint64_t offset = entry & kOffsetMask;
            return offset == kRepeated ? std::nullopt : std::optional<uint64_t>(offset);
        }
    }
}

std::optional<MatchIndex::Window> MatchIndex::bestWindow(const std::vector<uint64_t>& found,
                                                         uint64_t fileSize, uint64_t windowLength,
                                                         uint64_t preferred)
{
    const uint64_t lastStart = fileSize - std::min(fileSize, windowLength);
    std::optional<Window> best;
    for (size_t first = 0, last = 0; last < found.size(); ++last) {
        while (first < last && found[last] + kBlockLength - found[first] > windowLength)
            ++first;
        const size_t count = last - first + 1;
        if (best && count < best->blocks)
            continue;
        const uint64_t middle = (found[first] + found[last] + kBlockLength) / 2;
        const uint64_t offset = std::min(lastStart, middle - std::min(middle, windowLength / 2));
        const auto distance = [preferred](uint64_t o) {
            return o > preferred ? o - preferred : preferred - o;
        };
        if (!best || count > best->blocks || distance(offset) < distance(best->offset))
            best = Window{offset, count};
    }
    return best;
}

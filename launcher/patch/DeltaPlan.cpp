#include "launcher/patch/DeltaPlan.h"

#include "launcher/patch/MappedFile.h"

#include <algorithm>
#include <cstring>

namespace {

// The most a segment may hold: a longer run is several copies.
constexpr uint64_t kMaxCopyLength = 64ull << 20;
// Pages behind the scan are let go in steps of this much.
constexpr uint64_t kReleaseStep = 16ull << 20;

// How many bytes a and b have in common from their start, up to n.
uint64_t commonForward(const unsigned char* a, const unsigned char* b, uint64_t n)
{
    constexpr uint64_t kChunk = 4096;
    uint64_t done = 0;
    while (n - done >= kChunk && std::memcmp(a + done, b + done, kChunk) == 0)
        done += kChunk;
    for (; n - done >= 8; done += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + done, 8);
        std::memcpy(&y, b + done, 8);
        if (x != y)
            return done + static_cast<uint64_t>(__builtin_ctzll(x ^ y)) / 8;
    }
    while (done < n && a[done] == b[done])
        ++done;
    return done;
}

// How many bytes before aEnd and bEnd are the same, up to n.
uint64_t commonBackward(const unsigned char* aEnd, const unsigned char* bEnd, uint64_t n)
{
    constexpr uint64_t kChunk = 4096;
    uint64_t done = 0;
    while (n - done >= kChunk && std::memcmp(aEnd - done - kChunk, bEnd - done - kChunk, kChunk) == 0)
        done += kChunk;
    for (; n - done >= 8; done += 8) {
        uint64_t x, y;
        std::memcpy(&x, aEnd - done - 8, 8);
        std::memcpy(&y, bEnd - done - 8, 8);
        if (x != y)
            return done + static_cast<uint64_t>(__builtin_clzll(x ^ y)) / 8;
    }
    while (done < n && aEnd[-1 - static_cast<int64_t>(done)] == bEnd[-1 - static_cast<int64_t>(done)])
        ++done;
    return done;
}

} // namespace

DeltaPlan::DeltaPlan(const MappedFile& old, const MappedFile& now, const MatchIndex& index,
                     uint64_t segmentLength, uint64_t copyLength)
    : m_old(old), m_new(now), m_index(index), m_segmentLength(segmentLength),
      m_copyLength(std::max<uint64_t>(copyLength, MatchIndex::kBlockLength)), m_scan(now.bytes(), 0)
{
}

std::optional<DeltaPiece> DeltaPlan::next()
{
    while (m_ready.empty() && m_stretchStart < m_new.size())
        scan();
    if (m_ready.empty()) {
        releaseBehind(m_new.size());
        return std::nullopt;
    }
    DeltaPiece piece = std::move(m_ready.front());
    m_ready.pop_front();
    return piece;
}

// Scans on to the next copy or to the end of a segment's length, whichever comes first.
void DeltaPlan::scan()
{
    const uint64_t size = m_new.size();
    const unsigned char* now = m_new.bytes();
    const unsigned char* old = m_old.bytes();
    const uint64_t limit = std::min(size, m_stretchStart + m_segmentLength);
    while (const std::optional<uint64_t> end = m_scan.next(limit)) {
        const std::optional<uint64_t> oldBlock = m_index.find(now + *end);
        if (!oldBlock)
            continue;
        const uint64_t block = *end - MatchIndex::kBlockLength;
        const int64_t shift = static_cast<int64_t>(*oldBlock) - static_cast<int64_t>(block);
        if (*end <= m_shortRunEnd && shift == m_shortRunShift) {
            m_found.emplace_back(block, *oldBlock);
            continue;
        }
        if (std::memcmp(now + block, old + *oldBlock, MatchIndex::kBlockLength) != 0)
            continue; // another block with the same hash
        const uint64_t back =
            commonBackward(now + block, old + *oldBlock, std::min(block - m_stretchStart, *oldBlock));
        const uint64_t ahead = runAhead(*end, *oldBlock + MatchIndex::kBlockLength);
        const uint64_t runStart = block - back;
        const uint64_t runEnd = *end + ahead;
        m_oldTouched.first = std::min(m_oldTouched.first, *oldBlock - back);
        m_oldTouched.second = std::max(m_oldTouched.second, *oldBlock + MatchIndex::kBlockLength + ahead);
        if (runEnd - runStart < m_copyLength) {
            m_found.emplace_back(block, *oldBlock);
            m_shortRunEnd = runEnd;
            m_shortRunShift = shift;
            continue;
        }
        closeStretch(runStart);
        addCopy(runStart, runEnd, *oldBlock - back);
        m_scan = AnchorScan(now, runEnd);
        return;
    }
    closeStretch(limit);
}

// How far the new file from `at` and the old one from `oldAt` go on the same. A run can be as long as the
// file: its pages are let go as it is compared.
uint64_t DeltaPlan::runAhead(uint64_t at, uint64_t oldAt) const
{
    const uint64_t most = std::min(m_new.size() - at, m_old.size() - oldAt);
    uint64_t ahead = 0;
    while (ahead < most) {
        const uint64_t step = std::min(kReleaseStep, most - ahead);
        const uint64_t same = commonForward(m_new.bytes() + at + ahead, m_old.bytes() + oldAt + ahead, step);
        if (same == step) {
            m_new.release(at + ahead, step);
            m_old.release(oldAt + ahead, step);
        }
        ahead += same;
        if (same < step)
            break;
    }
    return ahead;
}

// The stretch from m_stretchStart to end becomes a piece to code, with the blocks found in it.
void DeltaPlan::closeStretch(uint64_t end)
{
    if (end > m_stretchStart) {
        DeltaPiece piece;
        piece.newStart = m_stretchStart;
        piece.length = end - m_stretchStart;
        for (const auto& [at, oldOffset] : m_found) {
            if (at < end)
                piece.found.push_back(oldOffset);
        }
        std::sort(piece.found.begin(), piece.found.end());
        piece.found.erase(std::unique(piece.found.begin(), piece.found.end()), piece.found.end());
        const uint64_t oldSize = m_old.size();
        if (m_copyShift) {
            const int64_t aligned = static_cast<int64_t>(m_stretchStart) + *m_copyShift;
            piece.aligned = std::min(oldSize, static_cast<uint64_t>(std::max<int64_t>(aligned, 0)));
        } else {
            piece.aligned =
                static_cast<uint64_t>(static_cast<double>(m_stretchStart) * static_cast<double>(oldSize) /
                                      static_cast<double>(m_new.size()));
        }
        m_ready.push_back(std::move(piece));
    }
    m_found.clear();
    m_stretchStart = end;
    releaseBehind(end);
}

void DeltaPlan::addCopy(uint64_t start, uint64_t end, uint64_t oldStart)
{
    for (uint64_t at = start; at < end; at += kMaxCopyLength) {
        DeltaPiece piece;
        piece.newStart = at;
        piece.length = std::min(kMaxCopyLength, end - at);
        piece.copyFrom = oldStart + (at - start);
        m_ready.push_back(std::move(piece));
    }
    m_old.release(oldStart, end - start);
    m_copyShift = static_cast<int64_t>(oldStart) - static_cast<int64_t>(start);
    m_stretchStart = end;
    m_shortRunEnd = 0;
    releaseBehind(end);
}

// The pages of the new file behind the scan, and those of the old file that were compared, are let go every
// few MiB, so that the memory held stays flat however large the files.
void DeltaPlan::releaseBehind(uint64_t position)
{
    if (position - m_released < kReleaseStep && position < m_new.size())
        return;
    m_new.release(m_released, position - m_released);
    if (m_oldTouched.first < m_oldTouched.second)
        m_old.release(m_oldTouched.first, m_oldTouched.second - m_oldTouched.first);
    m_oldTouched = {UINT64_MAX, 0};
    m_released = position;
}

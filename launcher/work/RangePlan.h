#pragma once
// Which byte ranges of the container to ask for: the files to fetch, joined where they lie back to back
// in the container, so that a client of thousands of small files costs a few long requests instead of a
// round trip per file.

#include <cstdint>
#include <vector>

struct FileSpan {
    uint32_t index = 0; // the caller's own number for the file
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct RangeRequest {
    uint64_t first = 0;
    uint64_t length = 0;
    std::vector<uint32_t> files; // in the order their bytes arrive
};

// Spans in the order given; consecutive ones merge while each follows the one before directly and the
// range stays within maxLength. A span longer than maxLength is a range of its own; empty spans are left
// out.
std::vector<RangeRequest> PlanRanges(const std::vector<FileSpan>& spans, uint64_t maxLength);

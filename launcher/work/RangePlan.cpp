/*
 * Walks the spans once, growing the last range while the next span starts where it ends and still
 * fits. Example: spans at 0 (10 bytes) and 10 (5 bytes) under maxLength 20 give one range, first 0
 * and length 15.
 */
#include "launcher/work/RangePlan.h"

std::vector<RangeRequest> PlanRanges(const std::vector<FileSpan>& spans, uint64_t maxLength)
{
    std::vector<RangeRequest> ranges;
    for (const FileSpan& span : spans) {
        if (span.size == 0)
            continue;
        if (!ranges.empty()) {
            RangeRequest& last = ranges.back();
            if (last.first + last.length == span.offset && last.length + span.size <= maxLength) {
                last.length += span.size;
                last.files.push_back(span.index);
                continue;
            }
        }
        ranges.push_back({span.offset, span.size, {span.index}});
    }
    return ranges;
}

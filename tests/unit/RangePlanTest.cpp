/*
 * Tests PlanRanges, which turns a list of file spans (file index, offset in the container, length)
 * into download ranges. Files that lie back to back, in list order, are joined into one range up
 * to a longest length. Each range reports its start, its length and the files it covers.
 */
#include "launcher/work/RangePlan.h"

#include <gtest/gtest.h>

namespace {

// Mirrors one RangeRequest so a case can list its expected ranges in order.
struct Expected {
    uint64_t first;
    uint64_t length;
    std::vector<uint32_t> files;
};

TEST(PlanRanges, JoinsFilesThatLieBackToBackUpToTheLongestRange)
{
    struct Case {
        const char* name;
        std::vector<FileSpan> spans;
        uint64_t maxLength;
        std::vector<Expected> expected;
    };
    // Three 40-byte files with a longest range of 100 become 80 + 40, because adding the third
    // would make 120 and a range never splits a file. A 500-byte file gets its own range. A
    // zero-length file is dropped from the lists without breaking the run. A file that comes later
    // in the container but earlier in the list is not joined.
    const Case cases[] = {
        {"nothing", {}, 100, {}},
        {"back to back", {{0, 10, 5}, {1, 15, 5}, {2, 20, 5}}, 100, {{10, 15, {0, 1, 2}}}},
        {"a gap splits", {{0, 10, 5}, {2, 20, 5}}, 100, {{10, 5, {0}}, {20, 5, {2}}}},
        {"the longest range splits at a file's end",
         {{0, 0, 40}, {1, 40, 40}, {2, 80, 40}},
         100,
         {{0, 80, {0, 1}}, {80, 40, {2}}}},
        {"exactly the longest range stays one", {{0, 0, 50}, {1, 50, 50}}, 100, {{0, 100, {0, 1}}}},
        {"a file above the longest range is a range of its own",
         {{0, 0, 10}, {1, 10, 500}, {2, 510, 10}},
         100,
         {{0, 10, {0}}, {10, 500, {1}}, {510, 10, {2}}}},
        {"empty files are left out and do not split",
         {{0, 0, 10}, {1, 10, 0}, {2, 10, 10}},
         100,
         {{0, 20, {0, 2}}}},
        {"out of container order does not join",
         {{0, 20, 10}, {1, 10, 10}},
         100,
         {{20, 10, {0}}, {10, 10, {1}}}},
    };
    for (const Case& c : cases) {
        const std::vector<RangeRequest> ranges = PlanRanges(c.spans, c.maxLength);
        // ASSERT stops the case before the loop could index past the shorter list.
        ASSERT_EQ(ranges.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, c.expected[i].first) << c.name << " " << i;
            EXPECT_EQ(ranges[i].length, c.expected[i].length) << c.name << " " << i;
            EXPECT_EQ(ranges[i].files, c.expected[i].files) << c.name << " " << i;
        }
    }
}

} // namespace

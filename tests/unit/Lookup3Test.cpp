#include "launcher/work/Lookup3.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(Lookup3, MatchesThePublishedValues)
{
    const char* text = "Four score and seven years ago";
    EXPECT_EQ(hashlittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(hashlittle(text, 30, 0), 0x17770551u);
    EXPECT_EQ(hashlittle(text, 30, 1), 0xcd628161u);
}

TEST(Lookup3, DoesNotDependOnAlignmentAndReadsEveryTailLength)
{
    std::vector<unsigned char> bytes(64 + 8);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (size_t length = 0; length <= 64; ++length) {
        const uint32_t aligned = hashlittle(bytes.data(), length, 810718);
        std::vector<unsigned char> shifted(length + 3);
        std::memcpy(shifted.data() + 3, bytes.data(), length);
        EXPECT_EQ(hashlittle(shifted.data() + 3, length, 810718), aligned) << length;
        if (length > 0) {
            // The last byte takes part: changing it changes the hash.
            std::vector<unsigned char> changed(bytes.begin(), bytes.begin() + static_cast<long>(length));
            changed.back() ^= 0x40;
            EXPECT_NE(hashlittle(changed.data(), length, 810718), aligned) << length;
        }
    }
}

} // namespace

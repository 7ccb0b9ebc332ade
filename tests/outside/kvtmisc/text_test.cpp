#include "outside/kvtmisc/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct PadCase {
    const char* text;
    int width;
    char fill;
    const char* left;
    const char* right;
};

TEST(Padding, PadsInPlaceAndNeverCuts) {
    const PadCase cases[] = {
        {"12", 6, ' ', "    12", "12    "},
        {"123456", 6, ' ', "123456", "123456"},     // exactly the width: unchanged
        {"1234567", 6, ' ', "1234567", "1234567"},  // longer: left whole
        {"", 3, '0', "000", "000"},
        {"abc", 0, '*', "abc", "abc"},
        {"abc", -4, '*', "abc", "abc"},
    };
    for (const auto& c : cases) {
        CString left(c.text);
        const CString leftResult = PadL(left, c.width, c.fill);
        EXPECT_STREQ(left, c.left) << c.text << " / " << c.width;
        EXPECT_EQ(leftResult, left);
        CString right(c.text);
        const CString rightResult = PadR(right, c.width, c.fill);
        EXPECT_STREQ(right, c.right) << c.text << " / " << c.width;
        EXPECT_EQ(rightResult, right);
    }
}

TEST(Padding, ZeroPaddingOfCharacterBuffers) {
    char buffer[16] = "42";
    EXPECT_STREQ(PadZerosL(buffer, 6), "000042");
    EXPECT_STREQ(PadZerosL(buffer, 3), "000042");
    char right[16] = "42";
    EXPECT_STREQ(PadZerosR(right, 5), "42000");
    char empty[8] = "";
    EXPECT_STREQ(PadZerosL(empty, 4), "0000");
}

TEST(Strncpy0, CopiesAtMostCountAndAlwaysTerminates) {
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    EXPECT_STREQ(strncpy0(dest, "abcdefghij", 5), "abcde");
    EXPECT_STREQ(strncpy0(dest, "ab", 5), "ab");
    EXPECT_STREQ(strncpy0(dest, nullptr, 5), "");
    EXPECT_STREQ(strncpy0(dest, "abc", 0), "");
}

struct SplitCase {
    const char* text;
    std::vector<const char*> parts;
};

TEST(CoolStringArray, SplitGivesEveryPartBetweenSeparators) {
    const SplitCase cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"lastname desc", {"lastname desc"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        CCoolStringArray parts;
        parts.Add("left over");
        ASSERT_EQ(parts.Split(c.text, ','), static_cast<int>(c.parts.size())) << c.text;
        for (std::size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_STREQ(parts[static_cast<INT_PTR>(i)], c.parts[i]);
    }
    CCoolStringArray none;
    EXPECT_EQ(none.Split(nullptr, ','), 0);
}

}  // namespace

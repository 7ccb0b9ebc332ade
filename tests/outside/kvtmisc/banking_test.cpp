#include "outside/kvtmisc/banking.h"

#include <gtest/gtest.h>

namespace {

TEST(BankTransit, ChecksDigitsAndChecksum) {
    struct Case {
        const char* text;
        int valid;
        const char* after;
    };
    const Case cases[] = {
        {"011000015", 1, "011000015"},  // 3*(0+0+0) + 7*(1+0+1) + (1+0+5) = 20
        {"021000021", 1, "021000021"},
        {"021000022", 0, "021000022"},    // checksum off by one
        {" 011000015 ", 1, "011000015"},  // blanks around are removed in place
        {"01100001", 0, "01100001"},      // eight digits
        {"0110000150", 0, "0110000150"},  // ten digits
        {"01100-015", 0, "01100-015"},
        {"", 1, ""},  // empty: left to the caller's own message
        {"   ", 1, ""},
    };
    for (const auto& c : cases) {
        CString transit(c.text);
        EXPECT_EQ(isValidBankTransit(transit), c.valid) << '"' << c.text << '"';
        EXPECT_STREQ(transit, c.after);
    }
}

}  // namespace

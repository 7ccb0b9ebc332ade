// The database's comparison of texts (the VOSK_CI collation), which reads texts several bytes at a
// time: a difference, a case difference or an end met at every place in a word and across words.
#include "platform/sql/textcompare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(TextCompare, CasesAndEnds) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "   ", 0},
        {"a", "", 1},
        {"A", "a", 0},
        {"abc", "ABC  ", 0},
        {"abc ", "abd", -1},
        {"ab", "abc", -1},
        {"ab c", "ab", 1},
        {"Z", "a", 1},       // folded: 'z' after 'a'
        {"[", "a", -1},      // '[' stays below the small letters
        {"@", "A", -1},
        {"_", "A", -1},      // 'A' compares as 'a' (0x61), above '_' (0x5F)
        {"EMP0001", "emp0001", 0},
        {"EMP0001", "emp0002", -1},
        {"1000123", "1000150", -1},
        {"2024-01-31 00:00:00.000", "2024-01-31 00:00:00.000", 0},
        {"2024-01-31 00:00:00.000", "2024-01-31 00:00:00.001", -1},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6f9619ff-8b86-d011-b42d-00c04fc964ff", 0},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6f9619ff-8b86-d011-b42d-00c04fc964fe", 1},
        {std::string("ab\0c", 4), "ab", 1},
        {std::string("ab\0", 3), "ab", 1},
        {std::string("ab\0", 3), std::string("AB\0", 3), 0},
        {"caf\xc3\xa9", "CAF\xc3\x89", 0},           // é and É in UTF-8
        {"abcdefgh\xc3\xa9z", "ABCDEFGH\xc3\x89Y", 1},
        {"abcdefghij\xc3\xa9", "abcdefghik", -1},    // the ASCII difference before the accent counts
        // a blank where one text's trailing blanks begin is its end, even against a byte below a
        // blank; a blank inside a text is a character
        {"abc     ", "abc\tdefg", -1},
        {"abcdefg ", "abcdefg\x01", -1},
        {"ab cdefgh", "ab\tcdefgh", 1},
        {"EMPLOYEZ", "employea", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.a + "' against '" + c.b + "'");
        EXPECT_EQ(Sign(vosk::sql::CompareTexts(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(vosk::sql::CompareTexts(c.b, c.a)), -c.sign);
    }
}

// Every length to past two words, with one byte changed at every place: a letter's other case
// compares equal, a later letter greater, and a text cut short there sorts first.
TEST(TextCompare, EveryPlaceOfEveryLength) {
    for (std::size_t length = 1; length <= 19; ++length) {
        std::string base;
        for (std::size_t i = 0; i < length; ++i) base += static_cast<char>('a' + i % 7);
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE("length " + std::to_string(length) + ", place " + std::to_string(at));
            std::string capital = base, later = base, blanks = base;
            capital[at] = static_cast<char>(capital[at] - 'a' + 'A');
            later[at] = static_cast<char>(later[at] + 1);
            blanks.replace(at, std::string::npos, length - at, ' ');
            EXPECT_EQ(vosk::sql::CompareTexts(base, capital), 0);
            EXPECT_LT(vosk::sql::CompareTexts(base, later), 0);
            EXPECT_GT(vosk::sql::CompareTexts(later, capital), 0);
            EXPECT_GT(vosk::sql::CompareTexts(base, base.substr(0, at)), 0);
            EXPECT_LT(vosk::sql::CompareTexts(base.substr(0, at), capital), 0);
            EXPECT_EQ(vosk::sql::CompareTexts(base.substr(0, at), blanks), 0);
        }
    }
}

}  // namespace

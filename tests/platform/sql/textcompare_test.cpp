// The database's comparison of texts (the VOSK_CI collation), which reads texts several bytes at a
// time: a difference, a case difference or an end met at every place in a word and across words.
#include "platform/sql/textcompare.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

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
        // A letter with marks sorts with its plain letter; the marks decide only between texts
        // alike letter for letter, the first differing mark deciding: acute before grave.
        {"\xc3\x87" "elik", "Cooper", -1},             // Çelik before Cooper
        {"Celik", "\xc3\x87" "elik", -1},              // Celik before Çelik
        {"\xc3\x87" "elik", "\xc3\xa7" "ELIK", 0},  // Ç and ç
        {"\xc3\x87" "elik", "Czerny", -1},
        {"abcdefgh\xc3\x87" "elik", "ABCDEFGHcooper", -1},  // the marked letter in the second word
        {"Jos\xc3\xa9", "Jos\xc3\xa8", -1},           // é before è
        {"Jos\xc3\xa8", "Josef", -1},                  // the marks after the letters
        {"\xc3\xa9" "b", "ea", 1},                     // a later letter outweighs an earlier mark
        {"Stra\xc3\x9f" "e", "Strasse", 1},            // ß as ss with a mark
        {"Stra\xc3\x9f" "e", "Strassen", -1},
        {"Zz", "\xc3\xbe", -1},                        // þ after z
        {"\xe2\x82\xac", "\xc3\xbe", 1},            // a character that is no letter after them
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

// A database file whose text index was built in an earlier order of the collation (letters with
// marks after Z, as bytes sort) is indexed again when the layer first opens it: every name is
// found by its key and the names come back in the collation's order.
TEST(TextCompare, AFileIndexedInAnEarlierOrderIsIndexedAgainWhenOpened) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vosk-sql-reindex-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "old.db").string();
    const std::vector<std::string> names = {"Zoe", "\xc3\x87" "elik", "Celik", "Cooper", "Czerny", "\xc3\x96" "degaard",
                                            "Odell", "M\xc3\xbc" "ller", "Muller", "Mullins", "Nu\xc3\xb1" "ez", "Nunez",
                                            "\xc3\x89" "clair", "Eclairs", "Abbot", "Yates"};
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        auto bytes = [](void*, int na, const void* a, int nb, const void* b) {
            int c = std::memcmp(a, b, static_cast<std::size_t>(na < nb ? na : nb));
            return c != 0 ? c : na - nb;
        };
        sqlite3_create_collation(db, "VOSK_CI", SQLITE_UTF8, nullptr, bytes);
        std::string sql = "CREATE TABLE T (n TEXT COLLATE VOSK_CI); CREATE INDEX ix ON T (n);";
        for (const std::string& n : names) sql += "INSERT INTO T VALUES ('" + n + "');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + path);
    for (const std::string& n : names)
        EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM T WHERE n = '" + n + "'").resultSets.at(0).rows.at(0).at(0).AsText(),
                  "1")
            << n;
    std::vector<std::string> ordered;
    const vosk::sql::BatchResult sorted = conn->Execute("SELECT n FROM T ORDER BY n");
    for (const auto& row : sorted.resultSets.at(0).rows) ordered.push_back(row.at(0).AsText());
    const std::vector<std::string> expected = {"Abbot", "Celik", "\xc3\x87" "elik", "Cooper", "Czerny", "\xc3\x89" "clair",
                                               "Eclairs", "Muller", "M\xc3\xbc" "ller", "Mullins", "Nunez", "Nu\xc3\xb1" "ez",
                                               "\xc3\x96" "degaard", "Odell", "Yates", "Zoe"};
    EXPECT_EQ(ordered, expected);
    conn.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

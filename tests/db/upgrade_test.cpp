// A fresh database has every table in its current shape from its CREATE TABLE; an older database
// gets the columns added since it was made from db/upgrade. Both must end with the same tables.
//
// The older database is the schema with every column that an upgrade script adds taken out of the
// tables' CREATE TABLE: the shape the tables had before those columns were added.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSchema = fs::path(VOSK_SOURCE_DIR) / "db" / "schema";
const fs::path kUpgrade = fs::path(VOSK_SOURCE_DIR) / "db" / "upgrade";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> SqlFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".sql") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Table (lower case) -> column (lower case) -> the last upgrade file that adds it.
using Added = std::map<std::string, std::map<std::string, std::string>>;

Added AddedColumns() {
    static const std::regex alter(R"(ALTER\s+TABLE\s+(?:dbo\.)?(\w+)\s+ADD\s+(\w+)\s)", std::regex::icase);
    Added added;
    for (const auto& f : SqlFiles(kUpgrade)) {
        const std::string text = ReadFile(f);
        for (std::sregex_iterator it(text.begin(), text.end(), alter), end; it != end; ++it)
            added[Lower((*it)[1])][Lower((*it)[2])] = f.filename().string();
    }
    return added;
}

// The text of the schema file `file` with its tables in their oldest shape: each CREATE TABLE
// without the columns that this file or a later one added (a column an earlier file added was
// there when this file made the table again). Each column taken out is put in `removed` as
// "table.column". The schema writes one column a line, so a column is a line whose first word is
// its name.
std::string WithoutAdded(const std::string& file, const std::string& text, const Added& added,
                         std::set<std::string>& removed) {
    static const std::regex create(R"(CREATE\s+TABLE\s+(?:dbo\.)?(\w+)\s*\()", std::regex::icase);
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string line, table;
    const std::map<std::string, std::string>* drop = nullptr;  // inside a CREATE TABLE of a table with added columns
    int depth = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!drop && std::regex_search(line, m, create)) {
            auto t = added.find(Lower(m[1]));
            if (t != added.end()) {
                drop = &t->second;
                table = t->first;
                depth = 1;
                for (char c : std::string(m.suffix())) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                out.push_back(line);
                continue;
            }
        }
        if (!drop) {
            out.push_back(line);
            continue;
        }
        const std::string code = line.substr(0, line.find("--"));
        for (char c : code) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        std::istringstream words(code);
        std::string first;
        words >> first;
        auto column = first.empty() ? drop->end() : drop->find(Lower(first));
        if (depth > 0 && column != drop->end() && column->second >= file) {
            removed.insert(table + "." + Lower(first));
            continue;
        }
        if (depth <= 0) {
            // the table's closing line: the column before it takes no comma
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                std::string c = it->substr(0, it->find("--"));
                if (c.find_first_not_of(" \t") == std::string::npos) continue;
                size_t last = c.find_last_not_of(" \t");
                if (c[last] == ',') it->erase(last, 1);
                break;
            }
            drop = nullptr;
        }
        out.push_back(line);
    }
    std::string joined;
    for (const auto& l : out) joined += l + "\n";
    return joined;
}

struct Column {
    std::string name, type, deflt;
    int notNull = 0, pk = 0;
    bool operator==(const Column&) const = default;
};

// What a database's tables and indexes are: each table's columns in order, with SQLite's own
// text of every table and index (types, defaults, nullability, keys, collations), and the
// triggers that count the tables' changes.
struct Shape {
    std::map<std::string, std::vector<Column>> columns;
    std::map<std::string, std::string> sql;
};

Shape ReadShape(const fs::path& db) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Shape shape;
    auto text = [](sqlite3_stmt* s, int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("(null)");
    };
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h,
                       "SELECT type, name, sql FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') "
                       "AND name NOT LIKE 'sqlite_%'",
                       -1, &s, nullptr);
    std::vector<std::string> tables;
    while (sqlite3_step(s) == SQLITE_ROW) {
        shape.sql[text(s, 0) + " " + text(s, 1)] = text(s, 2);
        if (text(s, 0) == "table") tables.push_back(text(s, 1));
    }
    sqlite3_finalize(s);
    for (const auto& t : tables) {
        sqlite3_prepare_v2(h, ("PRAGMA table_info(\"" + t + "\")").c_str(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            shape.columns[t].push_back(
                {text(s, 1), text(s, 2), text(s, 4), sqlite3_column_int(s, 3), sqlite3_column_int(s, 5)});
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return shape;
}

std::string Describe(const std::vector<Column>& cols) {
    std::string s;
    for (const auto& c : cols)
        s += c.name + " " + c.type + (c.notNull ? " NOT NULL" : "") + (c.deflt != "(null)" ? " DEFAULT " + c.deflt : "") +
             (c.pk ? " KEY" : "") + "; ";
    return s;
}

void ExpectSameShape(const Shape& want, const Shape& got) {
    for (const auto& [table, cols] : want.columns) {
        auto it = got.columns.find(table);
        if (it == got.columns.end()) {
            ADD_FAILURE() << "table " << table << " is missing";
            continue;
        }
        EXPECT_EQ(Describe(it->second), Describe(cols)) << "columns of " << table;
    }
    for (const auto& [table, cols] : got.columns)
        EXPECT_TRUE(want.columns.count(table)) << "table " << table << " should not be there";
    EXPECT_EQ(got.sql, want.sql);
}

void RunUpgrades(const fs::path& db) {
    auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + db.string());
    for (const auto& f : SqlFiles(kUpgrade)) {
        SCOPED_TRACE(f.filename().string());
        EXPECT_NO_THROW(conn->Execute(ReadFile(f)));
    }
}

class SchemaUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("db-upgrade-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// The old database: the schema files in order with each table made in its oldest shape, and the
// upgrade file of the same name run where that file once added its columns: before the file
// (its later statements read them) and again after it (for a table the file makes anew).
TEST_F(SchemaUpgrade, AnOldDatabaseUpgradedHasTheFreshShape) {
    const Added added = AddedColumns();
    ASSERT_FALSE(added.empty());
    const fs::path fresh = dir_ / "fresh.db", old = dir_ / "old.db";
    vosk::sql::CreateDatabase(fresh.string());
    const Shape want = ReadShape(fresh);

    std::set<std::string> removed;
    vosk::sql::CreateEmptyDatabase(old.string());
    {
        auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + old.string());
        for (const auto& f : SqlFiles(kSchema)) {
            const fs::path upgrade = kUpgrade / f.filename();
            const bool upgrades = fs::exists(upgrade);
            SCOPED_TRACE(f.filename().string());
            const std::string upgradeText = upgrades ? ReadFile(upgrade) : std::string();
            ASSERT_NO_THROW(conn->Execute(upgradeText));
            ASSERT_NO_THROW(conn->Execute(WithoutAdded(f.filename().string(), ReadFile(f), added, removed)));
            ASSERT_NO_THROW(conn->Execute(upgradeText));
        }
    }
    // every added column was missing from its table as the table was first made
    for (const auto& [table, cols] : added)
        for (const auto& [c, file] : cols) EXPECT_TRUE(removed.count(table + "." + c)) << table << "." << c;
    ExpectSameShape(want, ReadShape(old));

    // an old database takes every upgrade file again, and so does a fresh one, changing nothing
    RunUpgrades(old);
    ExpectSameShape(want, ReadShape(old));
    RunUpgrades(fresh);
    ExpectSameShape(want, ReadShape(fresh));
}

}  // namespace

// Runs the T-SQL corpus: each file under corpus/ is a list of blocks run in order against a
// fresh database built from the schema.
//
//   statement ok            the SQL runs without error
//   statement error TEXT    the SQL fails with an error whose message contains TEXT
//   query                   the SQL's rows, every result set in order, tab-separated,
//   <sql>                   NULL as NULL, dates as yyyy-mm-dd hh:mm:ss.fff
//   ----
//   <expected rows>
//   returns N               the SQL's return value ({? = call …}) is N
//
// A block's SQL ends at the first blank line (or at ---- for a query); lines starting with
// '#' between blocks are comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string kind;  // ok, error, query, returns
    std::string arg;
    std::string sql;
    std::vector<std::string> expected;
    int line = 0;
};

std::vector<Block> ReadCorpus(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    std::vector<Block> blocks;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] == '#') {
            ++i;
            continue;
        }
        Block b;
        b.line = static_cast<int>(i + 1);
        if (l == "statement ok")
            b.kind = "ok";
        else if (l.rfind("statement error", 0) == 0) {
            b.kind = "error";
            b.arg = l.size() > 16 ? l.substr(16) : "";
        } else if (l == "query")
            b.kind = "query";
        else if (l.rfind("returns ", 0) == 0) {
            b.kind = "returns";
            b.arg = l.substr(8);
        } else {
            ADD_FAILURE() << file << ":" << i + 1 << ": unknown block '" << l << "'";
            ++i;
            continue;
        }
        ++i;
        while (i < lines.size() && !lines[i].empty() && !(b.kind == "query" && lines[i] == "----")) {
            b.sql += lines[i] + "\n";
            ++i;
        }
        if (b.kind == "query" && i < lines.size() && lines[i] == "----") {
            ++i;
            while (i < lines.size() && !lines[i].empty()) b.expected.push_back(lines[i++]);
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::vector<std::string> Rows(const vosk::sql::BatchResult& r) {
    std::vector<std::string> out;
    for (const auto& rs : r.resultSets)
        for (const auto& row : rs.rows) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i)
                line += (i ? "\t" : "") + (row[i].IsNull() ? "NULL" : row[i].AsText());
            out.push_back(line);
        }
    return out;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(VOSK_SQL_CORPUS_DIR))
        if (e.path().extension() == ".test") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, Runs) {
    fs::path dir = fs::temp_directory_path() / ("vosk-sql-corpus-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string db = (dir / (GetParam() + ".db")).string();
    vosk::sql::CreateDatabase(db);
    auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + db);
    fs::path file = fs::path(VOSK_SQL_CORPUS_DIR) / GetParam();
    for (const Block& b : ReadCorpus(file)) {
        SCOPED_TRACE(GetParam() + ":" + std::to_string(b.line));
        try {
            vosk::sql::BatchResult r = conn->Execute(b.sql);
            if (b.kind == "error") {
                ADD_FAILURE() << "expected an error containing '" << b.arg << "' from:\n" << b.sql;
            } else if (b.kind == "query") {
                EXPECT_EQ(Rows(r), b.expected) << b.sql;
            } else if (b.kind == "returns") {
                ASSERT_TRUE(r.returnValue.has_value()) << b.sql;
                EXPECT_EQ(*r.returnValue, std::stoi(b.arg)) << b.sql;
            }
        } catch (const vosk::sql::Error& e) {
            if (b.kind == "error") {
                EXPECT_NE(std::string(e.what()).find(b.arg), std::string::npos) << e.what();
            } else {
                ADD_FAILURE() << "error " << e.number << ": " << e.what() << "\nfrom:\n" << b.sql;
            }
        }
    }
    conn.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param.substr(0, info.param.find('.'));
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace

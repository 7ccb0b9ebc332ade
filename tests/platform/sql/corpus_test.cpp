// Runs the T-SQL corpus: each file under corpus/ is a list of blocks run in order against a
// fresh database built from the schema.
//
//   statement ok            the SQL runs without error
//   statement error TEXT    the SQL fails with an error whose message contains TEXT
//   statement error Msg N: TEXT   … and whose number is N
//   query                   the SQL's rows, every result set in order, tab-separated,
//   <sql>                   NULL as NULL, dates as yyyy-mm-dd hh:mm:ss.fff
//   ----
//   <expected rows>
//   returns N               the SQL's return value ({? = call …}) is N
//
//   schema FILE...          (first block only) build the database from these schema files
//                           alone, "schema none" from none; without it every file is used
//   skipif postgresql WHY   (before a block) the block is not run on a PostgreSQL server,
//                           for the reason given
//
// Every file runs on a database file; where VOSK_PG names a PostgreSQL server (scripts/pg.sh
// run), every file runs on a database of its own made there too, with the same expectations.
//
// A block's SQL ends at the first blank line (or at ---- for a query); lines starting with
// '#' between blocks are comments. Files that test the layer's own constructs use tables of
// their own and say "schema 000_system.sql", so the tables that later schema files add do not
// collide with their fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sql/pg.h"
#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string kind;  // ok, error, query, returns
    std::string arg;
    std::string sql;
    std::vector<std::string> expected;
    int line = 0;
    std::string skipPg;  // why the block cannot hold on PostgreSQL ("" when it can)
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
    std::string skipPg;
    while (i < lines.size()) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] == '#') {
            ++i;
            continue;
        }
        if (l.rfind("skipif postgresql", 0) == 0) {
            skipPg = l.size() > 18 ? l.substr(18) : "(no reason given)";
            ++i;
            continue;
        }
        Block b;
        b.skipPg = std::move(skipPg);
        skipPg.clear();
        b.line = static_cast<int>(i + 1);
        if (l == "statement ok")
            b.kind = "ok";
        else if (l.rfind("statement error", 0) == 0) {
            b.kind = "error";
            b.arg = l.size() > 16 ? l.substr(16) : "";
        } else if (l == "query")
            b.kind = "query";
        else if (l.rfind("schema", 0) == 0) {
            b.kind = "schema";
            b.arg = l.size() > 7 ? l.substr(7) : "";
            blocks.push_back(std::move(b));
            ++i;
            continue;
        } else if (l.rfind("returns ", 0) == 0) {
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

// The schema files a corpus file's first block names (empty: all of them).
std::vector<std::string> SchemaOf(const std::vector<Block>& blocks) {
    std::vector<std::string> only;
    if (!blocks.empty() && blocks[0].kind == "schema") {
        std::istringstream names(blocks[0].arg);
        for (std::string n; names >> n;) only.push_back(n);
        if (only.empty() || only == std::vector<std::string>{"none"}) only = {"(none)"};
    }
    return only;
}

// Runs the blocks of corpus file `name` on `conn`; `pg` skips those marked for PostgreSQL.
void RunBlocks(const std::string& name, const std::vector<Block>& blocks, vosk::sql::Connection& conn, bool pg) {
    for (const Block& b : blocks) {
        if (b.kind == "schema") continue;
        if (pg && !b.skipPg.empty()) continue;
        SCOPED_TRACE(name + ":" + std::to_string(b.line));
        try {
            vosk::sql::BatchResult r = conn.Execute(b.sql);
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
                std::string text = b.arg;
                if (text.rfind("Msg ", 0) == 0 && text.find(':') != std::string::npos) {
                    EXPECT_EQ(e.number, std::stoi(text.substr(4))) << e.what();
                    text = text.substr(text.find(':') + 1);
                    text.erase(0, text.find_first_not_of(' '));
                }
                EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
            } else {
                ADD_FAILURE() << "error " << e.number << ": " << e.what() << "\nfrom:\n" << b.sql;
            }
        }
    }
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, Runs) {
    fs::path dir = fs::temp_directory_path() / ("vosk-sql-corpus-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string db = (dir / (GetParam() + ".db")).string();
    std::vector<Block> blocks = ReadCorpus(fs::path(VOSK_SQL_CORPUS_DIR) / GetParam());
    vosk::sql::CreateDatabase(db, SchemaOf(blocks));
    auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + db);
    RunBlocks(GetParam(), blocks, *conn, false);
    conn.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The same files on a PostgreSQL server: a database of the file's own, made from the schema
// as `vosk-sql --create` makes one, dropped afterwards.
class PgCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PgCorpus, Runs) {
    const char* server = std::getenv("VOSK_PG");
    if (!server || !*server) GTEST_SKIP() << "no PostgreSQL cluster (scripts/pg.sh run sets VOSK_PG)";
    std::string name = "vosk_corpus_" + std::to_string(::getpid()) + "_" + GetParam().substr(0, GetParam().find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string target = std::string(server) + ";Database=" + name;
    std::vector<Block> blocks = ReadCorpus(fs::path(VOSK_SQL_CORPUS_DIR) / GetParam());
    vosk::sql::CreateDatabase(target, SchemaOf(blocks));
    {
        auto conn = vosk::sql::Connect(target);
        RunBlocks(GetParam(), blocks, *conn, true);
    }
    vosk::sql::detail::PgSession admin(vosk::sql::detail::ParsePgTarget(std::string(server) + ";Database=postgres"));
    admin.Run("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::string FileTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string n = info.param.substr(0, info.param.find('.'));
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(CorpusFiles()), FileTestName);
INSTANTIATE_TEST_SUITE_P(Files, PgCorpus, ::testing::ValuesIn(CorpusFiles()), FileTestName);

}  // namespace

// The schema written for PostgreSQL: the whole of db/schema's tables, keys and indexes build on
// the server, and a table made so keeps SQL Server's rules for keys, defaults and identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/sql/ast.h"
#include "platform/sql/backend.h"
#include "platform/sql/pg.h"
#include "platform/sql/pg_backend.h"
#include "platform/sql/pg_schema.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::Error;
using vosk::sql::Value;
using namespace vosk::sql::detail;

int ErrorNumber(PgSession& s, const std::string& sql) {
    try {
        s.Run(sql);
    } catch (const Error& e) {
        return e.number;
    }
    return 0;
}

// Runs every statement the writer makes of `tsql` (one batch).
void Build(PgSession& s, PgSchemaWriter& w, const std::string& tsql) {
    for (const auto& stmt : ParseBatch(tsql))
        for (const auto& sql : w.Write(*stmt)) s.Run(sql);
}

TEST(PgSchema, TypesAsTheLayerReadsThem) {
    struct Case {
        const char* tsql;
        const char* pg;
    } cases[] = {
        {"int", "integer"},
        {"bit", "smallint"},
        {"float", "double precision"},
        {"money", "numeric(19,4)"},
        {"decimal(9,2)", "numeric(9,2)"},
        {"datetime", "timestamp(3)"},
        {"uniqueidentifier", "uniqueidentifier"},
        {"varchar(20)", "varchar(20) COLLATE vosk_ci"},
        {"varchar", "text COLLATE vosk_ci"},
        {"nvarchar(max)", "text COLLATE vosk_ci"},
        {"char(2)", "char(2) COLLATE vosk_ci"},
    };
    for (const auto& c : cases) EXPECT_EQ(PgTypeOf(c.tsql), c.pg) << c.tsql;
    EXPECT_THROW(PgTypeOf("geography"), Error);
}

TEST(PgSchema, KeysDefaultsAndIdentities) {
    auto s = pgtest::Open();
    PgSchemaWriter w;
    s->Run("DROP TABLE IF EXISTS \"people\"");
    Build(*s, w,
          "CREATE TABLE dbo.People (Id int IDENTITY(1,1) NOT NULL, Co varchar(10) NOT NULL, "
          "Name varchar(20) NOT NULL, Pay money DEFAULT 0, Hired datetime DEFAULT (getdate()), "
          "Guid uniqueidentifier DEFAULT (newid()), Kind varchar(5) DEFAULT 'reg', "
          "PRIMARY KEY (Co, Name))\n"
          "CREATE INDEX ix_name ON People (Name)\n"
          "ALTER TABLE People ADD Note varchar(30) NULL");
    s->Run("INSERT INTO people (co, name) VALUES ('A', 'Smith')");
    s->Run("INSERT INTO people (co, name) VALUES ('A', 'Jones')");
    // the key ignores case and trailing blanks
    EXPECT_EQ(ErrorNumber(*s, "INSERT INTO people (co, name) VALUES ('a ', 'SMITH  ')"), 2627);
    // a key column takes no NULL
    EXPECT_EQ(ErrorNumber(*s, "INSERT INTO people (co, name) VALUES (NULL, 'X')"), 515);
    // an identity takes an explicit value too
    s->Run("INSERT INTO people (id, co, name) VALUES (100, 'B', 'Lee')");
    auto r = s->Run("SELECT id, pay, kind, hired IS NOT NULL, guid IS NOT NULL, note FROM people ORDER BY id");
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0][0], Value::Integer(1));
    EXPECT_EQ(r.rows[1][0], Value::Integer(2));
    EXPECT_EQ(r.rows[2][0], Value::Integer(100));
    EXPECT_EQ(r.rows[0][1], Value::Double(0));
    EXPECT_EQ(r.rows[0][2], Value::Text("reg"));
    EXPECT_EQ(r.rows[0][3], Value::Integer(1));
    EXPECT_EQ(r.rows[0][4], Value::Integer(1));
    EXPECT_TRUE(r.rows[0][5].IsNull());
    // a unique index made by ALTER TABLE … ADD CONSTRAINT, and its drop
    Build(*s, w, "ALTER TABLE People ADD CONSTRAINT uq_guid UNIQUE (Guid)");
    Build(*s, w, "ALTER TABLE People DROP CONSTRAINT uq_guid");
    Build(*s, w, "DROP INDEX People.ix_name");
    Build(*s, w, "DROP TABLE People");
    EXPECT_EQ(ErrorNumber(*s, "SELECT 1 FROM people"), 208);
}

// A GUID key is compared as the layer compares texts (a padded text, without case), and its index
// is on that same expression, so an equality by GUID is served by the index rather than a read of
// the whole table.
TEST(PgSchema, AGuidKeyIgnoresCaseAndServesAnEqualityByGuid) {
    auto s = pgtest::Open();
    PgSchemaWriter w;
    s->Run("DROP TABLE IF EXISTS \"checks\"");
    Build(*s, w,
          "CREATE TABLE dbo.Checks (Trans uniqueidentifier NOT NULL PRIMARY KEY, paidLine uniqueidentifier NULL)\n"
          "CREATE UNIQUE INDEX Checks_paidLine ON dbo.Checks (paidLine)");
    s->Run("INSERT INTO checks SELECT 'E' || lpad(g::text, 7, '0') || '-0000-0000-0000-000000000000', "
           "'B' || lpad(g::text, 7, '0') || '-0000-0000-0000-00000000000A' FROM generate_series(1, 300) g");
    EXPECT_EQ(ErrorNumber(*s, "INSERT INTO checks VALUES ('E9999999-0000-0000-0000-000000000000', 'b0000007-0000-0000-0000-00000000000a ')"), 2627);
    s->Run("ANALYZE checks");
    s->Run("SET enable_seqscan = off");  // a table this small is read whole otherwise
    for (const char* column : {"trans", "paidline"}) {
        std::string text;
        for (const auto& row : s->Run(std::string("EXPLAIN SELECT 1 FROM checks WHERE CAST(") + column +
                                      " AS bpchar) = CAST(CAST($1 AS text) AS bpchar) COLLATE vosk_ci",
                                      {Value::Text("e0000007-0000-0000-0000-000000000000")})
                                   .rows)
            text += row[0].AsText() + "\n";
        EXPECT_NE(text.find("Index Cond"), std::string::npos) << column << ":\n" << text;
    }
    Build(*s, w, "DROP TABLE Checks");
}

// A key's index holds NULL first, as the translator orders: an ORDER BY of the key's columns,
// ascending or descending, after an equality on its leading column is read from the index in
// order, not sorted (a company's block of employees read by id is the common case).
TEST(PgSchema, AKeysIndexGivesItsOrderWithoutASort) {
    auto s = pgtest::Open();
    PgSchemaWriter w;
    s->Run("DROP TABLE IF EXISTS \"owners\"");
    Build(*s, w,
          "CREATE TABLE dbo.Owners (co varchar(10) NOT NULL, id varchar(20) NOT NULL, tcode varchar(10) NULL, "
          "CONSTRAINT PK_Owners PRIMARY KEY (co, id))");
    s->Run("INSERT INTO owners SELECT 'C' || (g % 3), 'E' || lpad(g::text, 5, '0'), 'T' FROM generate_series(1, 600) g");
    s->Run("ANALYZE owners");
    s->Run("SET enable_sort = off");  // a plan that must sort shows its Sort node still
    for (const char* order : {" NULLS FIRST", " DESC NULLS LAST"}) {
        std::string text;
        for (const auto& row :
             s->Run(std::string("EXPLAIN SELECT id FROM owners WHERE CAST(co AS bpchar) = CAST(CAST($1 AS text) AS bpchar) "
                                "COLLATE vosk_ci AND CAST(id AS bpchar) >= CAST(CAST($2 AS text) AS bpchar) COLLATE vosk_ci "
                                "ORDER BY CAST(id AS bpchar) COLLATE vosk_ci") +
                        order + " LIMIT 250",
                    {Value::Text("c1"), Value::Text("e00100")})
                 .rows)
            text += row[0].AsText() + "\n";
        EXPECT_EQ(text.find("Sort"), std::string::npos) << order << ":\n" << text;
        EXPECT_NE(text.find("Index"), std::string::npos) << order << ":\n" << text;
    }
    s->Run("RESET enable_sort");
    Build(*s, w, "DROP TABLE Owners");
}

// A table whose rows live only inside a transaction (a commit's notes) is empty whenever a vacuum
// sees it: the vacuum leaves it its pages, so a statement planned after it still finds a row by
// its key through the index instead of scanning every page the table grows again.
TEST(PgSchema, AVacuumedEmptyTableKeepsItsPagesAndItsKeyLookUpTheIndex) {
    auto s = pgtest::Open();
    PgSchemaWriter w;
    s->Run("DROP TABLE IF EXISTS \"notes\"");
    Build(*s, w,
          "CREATE TABLE dbo.Notes (co varchar(10) NOT NULL, id varchar(10) NOT NULL, side varchar(1) NOT NULL, item int NOT NULL)\n"
          "CREATE INDEX IX_Notes_Employee ON dbo.Notes (co, id, side)");
    s->Run("INSERT INTO notes SELECT 'C', 'E' || g, 'B', g FROM generate_series(1, 3000) g");
    s->Run("DELETE FROM notes");
    s->Run("VACUUM notes");
    EXPECT_GT(s->Run("SELECT pg_relation_size('notes')").rows.at(0).at(0).AsDouble(), 8192.0);
    std::string text;
    for (const auto& row : s->Run("EXPLAIN DELETE FROM notes WHERE CAST(co AS bpchar) = CAST('C' AS bpchar) COLLATE vosk_ci "
                                  "AND CAST(id AS bpchar) = CAST('E7' AS bpchar) COLLATE vosk_ci "
                                  "AND CAST(side AS bpchar) = CAST('B' AS bpchar) COLLATE vosk_ci")
                               .rows)
        text += row[0].AsText() + "\n";
    EXPECT_NE(text.find("Index"), std::string::npos) << text;
    EXPECT_EQ(text.find("Seq Scan"), std::string::npos) << text;
    Build(*s, w, "DROP TABLE Notes");
    // a table of a database made before gets the same from the definitions put in again
    s->Run("DROP TABLE IF EXISTS \"notes_before\"");
    s->Run("CREATE TABLE notes_before (co text)");
    InstallPgDefinitions(*s);
    EXPECT_EQ(s->Run("SELECT array_to_string(reloptions, ',') FROM pg_class WHERE relname = 'notes_before'")
                  .rows.at(0)
                  .at(0)
                  .AsText(),
              "vacuum_truncate=false");
    s->Run("DROP TABLE notes_before");
}

// A table given room on its pages (ALTER INDEX ALL … FILLFACTOR) takes an update of a column no
// index holds on the row's own page, with no new entry in any index: the rows' new versions stay
// where their rows are. Without the room the full pages send every new version elsewhere.
TEST(PgSchema, ATableWithRoomOnItsPagesKeepsItsUpdatedRowsOnTheirPages) {
    auto s = pgtest::Open();
    PgSchemaWriter w;
    auto movedRows = [&](const std::string& table) {
        s->Run("CREATE TEMP TABLE before_update AS SELECT k, (ctid::text::point)[0] AS page FROM " + table);
        s->Run("UPDATE " + table + " SET note = 'old'");
        const double moved = s->Run("SELECT count(*) FROM " + table +
                                    " t JOIN before_update b ON b.k = t.k WHERE (t.ctid::text::point)[0] <> b.page")
                                 .rows.at(0)
                                 .at(0)
                                 .AsDouble();
        s->Run("DROP TABLE before_update");
        return moved;
    };
    for (const char* t : {"roomy", "packed"}) s->Run(std::string("DROP TABLE IF EXISTS \"") + t + "\"");
    Build(*s, w,
          "CREATE TABLE dbo.Roomy (k int NOT NULL PRIMARY KEY, batch varchar(40) NULL, note varchar(15) NULL)\n"
          "CREATE INDEX IX_Roomy_batch ON dbo.Roomy (batch)\n"
          "ALTER INDEX ALL ON dbo.Roomy REBUILD WITH (FILLFACTOR = 50)\n"
          "CREATE TABLE dbo.Packed (k int NOT NULL PRIMARY KEY, batch varchar(40) NULL, note varchar(15) NULL)");
    EXPECT_EQ(s->Run("SELECT array_to_string(reloptions, ',') FROM pg_class WHERE relname = 'roomy'").rows.at(0).at(0).AsText(),
              "vacuum_truncate=false,fillfactor=50");
    for (const char* t : {"roomy", "packed"})
        s->Run(std::string("INSERT INTO ") + t + " SELECT g, 'BATCH-2024-12', 'new' FROM generate_series(1, 2000) g");
    EXPECT_EQ(movedRows("roomy"), 0.0);
    EXPECT_GT(movedRows("packed"), 1000.0);
    // run again on a table that has it, the statement changes nothing
    Build(*s, w, "ALTER INDEX ALL ON dbo.Roomy REBUILD WITH (FILLFACTOR = 50)");
    Build(*s, w, "DROP TABLE Roomy\nDROP TABLE Packed");
}

// The indexes of a text key in a database made before padded keys were on vosk_rtrim, and nothing
// there says its keys are padded: the layer's comparisons there still follow vosk_rtrim. Its
// definitions put in again (db/postgres/070_padded_keys.sql) make each index again on the padded
// text under its own name; keys and look-ups keep their answers, and the indexes serve them.
TEST(PgSchema, ADatabaseMadeBeforePaddedKeysKeepsWorkingAndIsBroughtUpToDate) {
    auto admin = pgtest::Open();
    const std::string db = pgtest::TestDatabase() + "_before_keys";
    admin->Run("DROP DATABASE IF EXISTS " + db);
    admin->Run("CREATE DATABASE " + db);
    PgTarget t = pgtest::TestTarget();
    t.database = db;
    auto indexes = [](PgSession& s) {
        std::string all;
        for (const auto& row : s.Run("SELECT indexdef FROM pg_indexes WHERE tablename = 'codes' ORDER BY indexname").rows)
            all += row[0].AsText() + "\n";
        return all;
    };
    auto tryRun = [](vosk::sql::Connection& c, const std::string& sql) {
        try {
            c.Execute(sql);
        } catch (const Error& e) {
            return e.number;
        }
        return 0;
    };
    {
        PgSession s(t);
        InstallPgDefinitions(s);
        // as a database made before: no mark, keys on vosk_rtrim
        s.Run("DROP VIEW vosk_padded_keys");
        PgSchemaWriter before(false);
        Build(s, before,
              "CREATE TABLE Codes (Co varchar(10) NOT NULL, Code varchar(10) NOT NULL, Descr varchar(20), "
              "PRIMARY KEY (Co, Code))\n"
              "CREATE UNIQUE INDEX ix_descr ON Codes (Descr)");
        s.Run("INSERT INTO codes VALUES ('Acme', 'Reg', 'Regular'), ('acme', 'Été', 'Summer'), ('Beta', 'reg', 'Beta')");
        EXPECT_EQ(indexes(s).find("bpchar"), std::string::npos) << indexes(s);
    }
    auto check = [&](const char* when) {
        auto c = OpenInterpreter(OpenPgBackend(t), "pg");
        EXPECT_EQ(c->Execute("SELECT Descr FROM Codes WHERE Co = 'ACME ' AND Code = 'ÉTÉ'").resultSets.at(0).rows.at(0)[0],
                  Value::Text("Summer"))
            << when;
        EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM Codes WHERE Code IN ('REG  ')").resultSets.at(0).rows.at(0)[0], Value::Integer(2))
            << when;
        EXPECT_EQ(tryRun(*c, "INSERT INTO Codes VALUES ('BETA', 'REG ', 'x')"), 2627) << when;
        EXPECT_EQ(tryRun(*c, "INSERT INTO Codes VALUES ('Gamma', 'x', 'SUMMER')"), 2627) << when;
        // a table made now has its keys as the database's others
        EXPECT_EQ(tryRun(*c, "CREATE TABLE #t (k varchar(5) PRIMARY KEY) INSERT INTO #t VALUES ('a') "
                             "INSERT INTO #t VALUES ('A ')"),
                  2627)
            << when;
    };
    check("before");
    {
        PgSession s(t);
        InstallPgDefinitions(s);
        const std::string now = indexes(s);
        EXPECT_EQ(now.find("vosk_rtrim"), std::string::npos) << now;
        EXPECT_NE(now.find("codes_pk"), std::string::npos) << now;
        EXPECT_NE(now.find("codes_ix_descr"), std::string::npos) << now;
        s.Run("SET enable_seqscan = off");
        std::string plan;
        for (const auto& row : s.Run("EXPLAIN SELECT 1 FROM codes WHERE CAST(co AS bpchar) = CAST(CAST($1 AS text) AS "
                                     "bpchar) COLLATE vosk_ci AND CAST(code AS bpchar) = CAST(CAST($2 AS text) AS bpchar) "
                                     "COLLATE vosk_ci",
                                     {Value::Text("ACME"), Value::Text("reg")})
                                  .rows)
            plan += row[0].AsText() + "\n";
        EXPECT_NE(plan.find("Index Cond"), std::string::npos) << plan;
        // run again, nothing changes
        InstallPgDefinitions(s);
        EXPECT_EQ(indexes(s), now);
    }
    check("after");
    admin->Run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
}

// Every table, key and index of the schema, written in order, builds on the server. Statements
// under IF or inside procedures are the interpreter's and are not part of this.
TEST(PgSchema, TheWholeSchemaBuilds) {
    namespace fs = std::filesystem;
    auto admin = pgtest::Open();
    const std::string db = pgtest::TestDatabase() + "_schema";
    admin->Run("DROP DATABASE IF EXISTS " + db);
    admin->Run("CREATE DATABASE " + db);
    std::set<std::string> tables;
    {
        PgTarget t = pgtest::TestTarget();
        t.database = db;
        PgSession s(t);
        InstallPgDefinitions(s);
        PgSchemaWriter w;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(vosk::sql::SchemaDir()))
            if (e.path().extension() == ".sql") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty());
        for (const auto& f : files) {
            std::ifstream in(f);
            std::stringstream text;
            text << in.rdbuf();
            for (const auto& batch : vosk::sql::SplitBatches(text.str())) {
                for (auto& stmt : ParseBatch(batch)) {
                    // "IF OBJECT_ID('t') IS NOT NULL DROP TABLE t" is a drop of what exists
                    if (stmt->kind == Stmt::If && stmt->thenStmt && stmt->thenStmt->kind == Stmt::Drop &&
                        !stmt->elseStmt) {
                        stmt = std::move(stmt->thenStmt);
                        stmt->ifExists = true;
                    }
                    // "IF OBJECT_ID('t') IS NULL CREATE TABLE t" makes a table that is not there yet
                    if (stmt->kind == Stmt::If && stmt->thenStmt && stmt->thenStmt->kind == Stmt::CreateTable &&
                        !stmt->elseStmt) {
                        if (tables.count(Lower(stmt->thenStmt->table))) continue;
                        stmt = std::move(stmt->thenStmt);
                    }
                    if (stmt->kind != Stmt::CreateTable && stmt->kind != Stmt::CreateIndex &&
                        stmt->kind != Stmt::AlterTable && stmt->kind != Stmt::Drop)
                        continue;
                    if (stmt->kind == Stmt::Drop && stmt->objectKind != "table" && stmt->objectKind != "index") continue;
                    if (stmt->kind == Stmt::CreateTable && !stmt->temp) tables.insert(Lower(stmt->table));
                    if (stmt->kind == Stmt::Drop && stmt->objectKind == "table") tables.erase(Lower(stmt->table));
                    try {
                        for (const auto& sql : w.Write(*stmt)) s.Run(sql);
                    } catch (const Error& e) {
                        ADD_FAILURE() << f.filename() << ": " << e.what() << "\n" << batch.substr(0, 300);
                    }
                }
            }
        }
        EXPECT_GT(tables.size(), 100u);
        EXPECT_EQ(s.Run("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public' AND "
                        "table_type = 'BASE TABLE' AND table_name <> 'vosk_procedures'").rows[0][0],
                  Value::Integer(static_cast<std::int64_t>(tables.size())));
    }
    admin->Run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
}

}  // namespace

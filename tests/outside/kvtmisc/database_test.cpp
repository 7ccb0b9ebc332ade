// The utility library's database classes over the SQL layer: opening by data source name,
// statements and batches, recordsets with typed fields, flags, transactions, errors, and the
// SQL text helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/registry/registry.h"
#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;

// A fresh database built from the schema, in a folder of its own.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vosk-kvtdb-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "test.db").string();
        vosk::sql::CreateDatabase(path_);
        connect_ = "Driver=SQLite;Database=" + path_;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Runs `fn` and answers the CDBException text it throws ("" when none).
    template <class F>
    static std::string ErrorOf(F fn) {
        try {
            fn();
        } catch (CDBException* e) {
            std::string text = e->m_strError.GetString();
            e->Delete();
            return text;
        }
        return "";
    }

    fs::path dir_;
    std::string path_;
    std::string connect_;
};

TEST_F(DatabaseTest, RecordsetReadsRowsByIndexAndNameWithTheirKinds) {
    CKVTDatabaseConnectionManager manager(connect_.c_str(), "Root");
    CKVTDatabase* db = manager.GetDatabase();
    db->ExecuteSQL(
        "CREATE TABLE TestPayHist (trans varchar(10) PRIMARY KEY, checkDate datetime, gross money, hours "
        "decimal(9,2), "
        "n int, note varchar(20), flag bit)");
    db->ExecuteSQL(
        "INSERT INTO TestPayHist VALUES ('T1', '01/31/2024', 1234.5, 8, 3, 'caf\xE9', 1)\n"
        "INSERT INTO TestPayHist VALUES ('T2', '2024-02-15 13:45:10.250', 10, 7.25, NULL, NULL, 0)");

    CKVTRecordset rs(db);
    rs.Open("SELECT trans, checkDate, gross, hours, n, note, flag FROM testpayhist ORDER BY trans");
    ASSERT_EQ(rs.GetODBCFieldCount(), 7);
    CODBCFieldInfo info;
    rs.GetODBCFieldInfo(static_cast<short>(1), info);
    EXPECT_STREQ(info.m_strName, "checkDate");
    EXPECT_EQ(info.m_nSQLType, SQL_TYPE_TIMESTAMP);
    rs.GetODBCFieldInfo("HOURS", info);
    EXPECT_EQ(info.m_nSQLType, SQL_DECIMAL);
    EXPECT_EQ(info.m_nScale, 2);

    ASSERT_FALSE(rs.IsEOF());
    CString text;
    rs.GetFieldValue(0, text);
    EXPECT_STREQ(text, "T1");
    rs.GetFieldValue("CheckDate", text);
    EXPECT_STREQ(text, "2024-01-31 00:00:00.000");
    rs.GetFieldValue(2, text);
    EXPECT_STREQ(text, "1234.5000");
    rs.GetFieldValue("hours", text);
    EXPECT_STREQ(text, "8.00");
    rs.GetFieldValue("note", text);
    EXPECT_STREQ(text, "caf\xE9");  // Windows-1252 both ways

    CDBVariant v;
    rs.GetFieldValue(1, v);
    ASSERT_EQ(v.m_dwType, DBVT_DATE);
    EXPECT_EQ(v.m_pdate->year, 2024);
    EXPECT_EQ(v.m_pdate->month, 1);
    EXPECT_EQ(v.m_pdate->day, 31);
    rs.GetFieldValue(2, v);
    ASSERT_EQ(v.m_dwType, DBVT_DOUBLE);
    EXPECT_DOUBLE_EQ(v.m_dblVal, 1234.5);
    rs.GetFieldValue("hours", v);
    ASSERT_EQ(v.m_dwType, DBVT_DOUBLE);  // a whole amount in a decimal column is still a number
    EXPECT_DOUBLE_EQ(v.m_dblVal, 8);
    rs.GetFieldValue(4, v);
    ASSERT_EQ(v.m_dwType, DBVT_LONG);
    EXPECT_EQ(v.m_lVal, 3);
    rs.GetFieldValue("flag", v);
    ASSERT_EQ(v.m_dwType, DBVT_BOOL);
    EXPECT_TRUE(v.m_boolVal);
    rs.GetFieldValue(5, v);
    ASSERT_EQ(v.m_dwType, DBVT_STRING);
    EXPECT_STREQ(*v.m_pstring, "caf\xE9");

    rs.MoveNext();
    ASSERT_FALSE(rs.IsEOF());
    rs.GetFieldValue(1, v);
    ASSERT_EQ(v.m_dwType, DBVT_DATE);
    const TIMESTAMP_STRUCT& at = *v.m_pdate;
    EXPECT_EQ(std::vector<int>({at.year, at.month, at.day, at.hour, at.minute, at.second}),
              std::vector<int>({2024, 2, 15, 13, 45, 10}));
    EXPECT_EQ(at.fraction, 250000000u);  // nanoseconds
    EXPECT_EQ(v.GetDate(), COleDateTime(2024, 2, 15, 13, 45, 10));  // to the second
    rs.GetFieldValue(4, v);
    EXPECT_EQ(v.m_dwType, DBVT_NULL);
    rs.GetFieldValue(4, text);
    EXPECT_STREQ(text, "");
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_NE(ErrorOf([&] { rs.GetFieldValue(0, text); }), "");
    EXPECT_NE(ErrorOf([&] { rs.MoveNext(); }), "");
    rs.Close();
}

// The recordset reads a query's rows as they are stepped: moving back runs the query again,
// the count is of the rows reached, a failure met on the way is a CDBException with its number,
// and a recordset stays readable while the same database runs other statements.
TEST_F(DatabaseTest, RecordsetStepsThroughRowsAndMovesBack) {
    CKVTDatabase db(connect_.c_str(), "");
    db.ExecuteSQL(
        "CREATE TABLE T (k int PRIMARY KEY, d int)\n"
        "INSERT INTO T VALUES (1, 1) INSERT INTO T VALUES (2, 2) INSERT INTO T VALUES (3, 0)");
    CString text;
    auto at = [&](CKVTRecordset& rs) {
        rs.GetFieldValue(0, text);
        return std::string(text.GetString());
    };
    CKVTRecordset rs(&db);
    rs.Open("SELECT k FROM T ORDER BY k");
    EXPECT_TRUE(rs.IsBOF() == FALSE && rs.IsEOF() == FALSE);
    EXPECT_EQ(rs.GetRecordCount(), 1);
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_EQ(at(rs), "3");
    rs.MovePrev();
    EXPECT_EQ(at(rs), "2");
    rs.MoveFirst();
    EXPECT_EQ(at(rs), "1");
    rs.MoveLast();
    EXPECT_EQ(at(rs), "3");
    EXPECT_EQ(rs.GetRecordCount(), 3);
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    rs.MoveFirst();
    EXPECT_EQ(at(rs), "1");
    rs.MovePrev();
    EXPECT_TRUE(rs.IsBOF());
    rs.MoveNext();
    EXPECT_EQ(at(rs), "1");

    rs.Open("SELECT k FROM T WHERE k > 9");
    EXPECT_TRUE(rs.IsBOF() && rs.IsEOF());
    EXPECT_EQ(rs.GetRecordCount(), 0);

    // A failure on the third row: the rows before it read, then the database's error.
    rs.Open("SELECT k, 6 / d FROM T ORDER BY k");
    rs.MoveNext();
    EXPECT_EQ(at(rs), "2");
    CDBException* failure = nullptr;
    try {
        rs.MoveNext();
    } catch (CDBException* e) {
        failure = e;
    }
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(std::string(failure->m_strStateNativeOrigin.GetString()).find("Native:8134"), std::string::npos);
    failure->Delete();
    EXPECT_TRUE(rs.IsEOF());

    // Nested on one database: an inner recordset and a change per outer row.
    rs.Open("SELECT k FROM T ORDER BY k");
    std::string seen;
    while (!rs.IsEOF()) {
        std::string k = at(rs);
        CKVTRecordset inner(&db);
        inner.Open("SELECT COUNT(*) FROM T");
        seen += k + "/" + at(inner) + " ";
        db.ExecuteSQL(("INSERT INTO T VALUES (1" + k + ", 1)").c_str());
        rs.MoveNext();
    }
    EXPECT_EQ(seen, "1/3 2/4 3/5 ");

    // A batch of several result sets is held whole and moves back in memory.
    rs.Open("SELECT k FROM T WHERE k < 3 ORDER BY k SELECT COUNT(*) FROM T");
    rs.MoveNext();
    rs.MoveFirst();
    EXPECT_EQ(at(rs), "1");
    ASSERT_TRUE(rs.FlushResultSet());
    EXPECT_EQ(at(rs), "6");
    EXPECT_FALSE(rs.FlushResultSet());
}

TEST_F(DatabaseTest, ProcedureCallsReturnRowsAndReturnValue) {
    CKVTDatabaseConnectionManager manager(connect_.c_str(), "Root");
    CKVTDatabase* db = manager.GetDatabase();
    db->ExecuteSQLBatches(
        "CREATE PROCEDURE KVT_Test @x varchar(10) AS RETURN LEN(@x) + 40\nGO\n"
        "CREATE PROCEDURE KVT_Test2 @x varchar(10) AS SELECT @x + '!' AS shout, 2 AS n\n");
    CKVTRecordset rs(db);
    rs.Open("{? = call KVT_Test('xy')}");
    EXPECT_EQ(rs.GetReturnValue(), 42);
    rs.Open("{call KVT_Test2('x')}");
    ASSERT_FALSE(rs.IsEOF());
    CString text;
    rs.GetFieldValue("shout", text);
    EXPECT_STREQ(text, "x!");
    // a C++ procedure registered with the layer answers the same call syntax
    vosk::sql::RegisterProcedure("KVT_CreateInvoice", [](vosk::sql::ProcedureCall& call) {
        vosk::sql::ResultSet set;
        set.columns.push_back({"invoiceguid", "uniqueidentifier"});
        set.rows.push_back(
            {vosk::sql::Value::Text(call.args.at(0).AsText() + "-" + call.args.at(2).AsText())});
        call.resultSets.push_back(set);
    });
    rs.Open("{call KVT_CreateInvoice('ABC', '01/31/2024', 7)}");
    rs.GetFieldValue(0, text);
    EXPECT_STREQ(text, "ABC-7");
    EXPECT_NE(
        ErrorOf([&] { rs.Open("{call KVT_Nope('x')}"); }).find("Could not find stored procedure 'KVT_Nope'"),
        std::string::npos);
}

TEST_F(DatabaseTest, FlagsTransactionsAndErrors) {
    CKVTDatabase db(connect_.c_str(), "Root");
    LONG value = -1;
    EXPECT_FALSE(db.GetFlag("KVTProcFlg", &value, nullptr, nullptr, nullptr));
    EXPECT_EQ(value, -1);
    db.SetFlag("KVTProcFlg", 0x81, "note");
    CString text;
    EXPECT_TRUE(db.GetFlag("kvtprocflg", &value, &text, nullptr, nullptr));
    EXPECT_EQ(value, 0x81);
    EXPECT_STREQ(text, "note");

    db.ExecuteSQL("CREATE TABLE T (k int PRIMARY KEY)");
    ASSERT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO T VALUES (1)");
    // a failing statement inside the caller's transaction leaves the transaction and its
    // earlier work in place
    EXPECT_NE(ErrorOf([&] { db.ExecuteSQL("INSERT INTO T VALUES (1)"); }).find("duplicate key"),
              std::string::npos);
    db.ExecuteSQL("INSERT INTO T VALUES (2)");
    ASSERT_TRUE(db.Rollback());
    CKVTRecordset rs(&db);
    rs.Open("SELECT COUNT(*) FROM T");
    rs.GetFieldValue(0, text);
    EXPECT_STREQ(text, "0");

    db.BeginTrans();
    db.ExecuteSQL("INSERT INTO T VALUES (3)");
    db.CommitTrans();
    EXPECT_FALSE(db.CommitTrans());
    rs.Open("SELECT k FROM T");
    rs.GetFieldValue(0, text);
    EXPECT_STREQ(text, "3");

    EXPECT_EQ(ErrorOf([&] { db.ExecuteSQL("SELECT * FROM NoTable"); }), "Invalid object name 'NoTable'.");
    EXPECT_NE(ErrorOf([&] { db.ExecuteSQL("SELECT * FROM"); }).find("Incorrect syntax"), std::string::npos);
    EXPECT_NE(ErrorOf([] { CKVTDatabase("NoSuchDsn", ""); }).find("Data source name not found"),
              std::string::npos);
}

TEST_F(DatabaseTest, DataSourceNamesComeFromTheRegistryAndTheRuntimeHome) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ODBC\\ODBC.INI\\PayrollTest", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>("SQLite"), 7);
    RegSetValueExA(key, "Database", 0, REG_SZ, reinterpret_cast<const BYTE*>(path_.c_str()),
                   static_cast<DWORD>(path_.size() + 1));
    RegCloseKey(key);
    {
        CKVTDatabase db("PayrollTest", "Root");
        EXPECT_EQ(db.GetConnection()->FilePath(), path_);
    }
    // the default data source lives in the runtime home and is built from the schema
    std::string home = (dir_ / "home").string();
    fs::create_directories(home);
    std::string saved = getenv("VOSK_HOME") ? getenv("VOSK_HOME") : "";
    setenv("VOSK_HOME", home.c_str(), 1);
    {
        CKVTDatabase db("Vosk", "Root");
        LONG value = 0;
        EXPECT_FALSE(db.GetFlag("none", &value, nullptr, nullptr, nullptr));  // dbflags exists
        EXPECT_TRUE(fs::exists(home + "/vosk.db"));
    }
    if (saved.empty())
        unsetenv("VOSK_HOME");
    else
        setenv("VOSK_HOME", saved.c_str(), 1);
}

TEST(SqlFormat, DatesQuotesAndPlaceholders) {
    EXPECT_STREQ(SQLDateFormat(COleDateTime(2024, 1, 5, 13, 4, 5)), "01/05/2024");
    EXPECT_STREQ(SQLDateTimeFormat(COleDateTime(2024, 1, 5, 13, 4, 5)), "01/05/2024 13:04:05");
    EXPECT_STREQ(QuotedSQLDateFormat(COleDateTime(2024, 12, 31, 0, 0, 0)), "'12/31/2024'");
    COleDateTime bad;
    bad.SetStatus(COleDateTime::invalid);
    EXPECT_STREQ(QuotedSQLDateFormat(bad), "NULL");
    EXPECT_STREQ(SQLDateFormat(bad), "");

    struct Case {
        const char* in;
        const char* out;
    } quotes[] = {{"ABC", "'ABC'"},
                  {"O'Brien", "'O''Brien'"},
                  {"''", "''''''"},
                  {"", "''"},
                  {"a\x01"
                   "b",
                   "'ab'"}};
    for (const auto& c : quotes) EXPECT_STREQ(AddQuotesAndCleanup(c.in), c.out) << c.in;

    CMap<CString, const char*, CString, const char*> params;
    params.SetAt("[paramCo]", "'ABC'");
    params.SetAt("[paramCoX]", "long");
    params.SetAt("[paramYear]", "[paramCo]");
    CString sql = "SELECT * FROM t WHERE co = [PARAMCO] AND y = [paramYear] AND z = [paramCoX]";
    EXPECT_EQ(ReplaceParams(sql, params), 3);
    EXPECT_STREQ(sql, "SELECT * FROM t WHERE co = 'ABC' AND y = [paramCo] AND z = long");
}

}  // namespace

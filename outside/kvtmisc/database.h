// The database classes of the utility library: a connection manager that opens a database by
// data source name, the database object that runs statements and batches, and the recordset
// that reads the rows of a query or a procedure call. They stand on the SQL layer
// (platform/sql), which runs the system's T-SQL; failures are thrown as CDBException*, whose
// m_strError carries SQL Server's message text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::sql {
class Connection;
struct BatchResult;
struct ResultSet;
class RowStream;
class Value;
class Error;
}  // namespace vosk::sql

namespace vosk::kvtmisc {
// Makes the SQL layer look data source names up under the registry's ODBC data-source keys
// (done by the first CKVTDatabase; tools that open data sources without it call it first).
void InstallRegistryDsnResolver();
// Throws the SQL layer's error as the database object reports a failed statement: a
// CDBException* with the error's text and its state and number in the origin.
[[noreturn]] void ThrowDbException(const vosk::sql::Error& e);
}  // namespace vosk::kvtmisc

// ---------------------------------------------------------------------------------- field values
// Kinds of a CDBVariant.
constexpr DWORD DBVT_NULL = 0;
constexpr DWORD DBVT_BOOL = 1;
constexpr DWORD DBVT_UCHAR = 2;
constexpr DWORD DBVT_SHORT = 3;
constexpr DWORD DBVT_LONG = 4;
constexpr DWORD DBVT_SINGLE = 5;
constexpr DWORD DBVT_DOUBLE = 6;
constexpr DWORD DBVT_DATE = 7;
constexpr DWORD DBVT_STRING = 8;
constexpr DWORD DBVT_BINARY = 9;

// SQL types reported by GetODBCFieldInfo.
constexpr short SQL_UNKNOWN_TYPE = 0;
constexpr short SQL_CHAR = 1;
constexpr short SQL_NUMERIC = 2;
constexpr short SQL_DECIMAL = 3;
constexpr short SQL_INTEGER = 4;
constexpr short SQL_SMALLINT = 5;
constexpr short SQL_FLOAT = 6;
constexpr short SQL_REAL = 7;
constexpr short SQL_DOUBLE = 8;
constexpr short SQL_VARCHAR = 12;
constexpr short SQL_TYPE_TIMESTAMP = 93;
constexpr short SQL_LONGVARCHAR = -1;
constexpr short SQL_BIGINT = -5;
constexpr short SQL_TINYINT = -6;
constexpr short SQL_BIT = -7;
constexpr short SQL_GUID = -11;

struct TIMESTAMP_STRUCT {
    SHORT year;
    USHORT month;
    USHORT day;
    USHORT hour;
    USHORT minute;
    USHORT second;
    ULONG fraction;  // nanoseconds
};

// One field value with its kind. Dates and texts are owned by the variant (m_pdate,
// m_pstring) and freed by Clear or the destructor.
class CDBVariant {
public:
    CDBVariant() = default;
    CDBVariant(const CDBVariant& other);
    CDBVariant& operator=(const CDBVariant& other);
    ~CDBVariant() { Clear(); }
    void Clear();

    DWORD m_dwType = DBVT_NULL;
    union {
        BOOL m_boolVal;
        unsigned char m_chVal;
        short m_iVal;
        LONG m_lVal;
        float m_fltVal;
        double m_dblVal;
        TIMESTAMP_STRUCT* m_pdate;
        CString* m_pstring;
    };

    // The value as an OLE date (dates only), as a COleDateTime (invalid for other kinds).
    COleDateTime GetDate() const;
};

struct CODBCFieldInfo {
    CString m_strName;
    short m_nSQLType = SQL_UNKNOWN_TYPE;
    ULONG m_nPrecision = 0;
    short m_nScale = 0;
    short m_nNullability = 1;
};

// ---------------------------------------------------------------------------------- database
class CKVTDatabase {
public:
    // Opens the database named by `dsn`: a data source name (the registry's ODBC data
    // sources, then the runtime home's default "Vosk"), "DSN=name;…", or a connection text
    // "Driver=SQLite;Database=PATH". Throws CDBException* when it cannot be opened.
    CKVTDatabase(const char* dsn, const char* user = "");
    // As above, but takes over a connection to the same database that an earlier one closed on
    // this thread, and hands its own back on Close (what the connection manager uses): a step
    // that opens the database for one query then costs no reading of the schema.
    struct Reused {};
    CKVTDatabase(Reused, const char* dsn, const char* user = "");
    ~CKVTDatabase();
    CKVTDatabase(const CKVTDatabase&) = delete;
    CKVTDatabase& operator=(const CKVTDatabase&) = delete;

    BOOL IsOpen() const { return conn_ != nullptr; }
    void Close();
    const CString& GetDSN() const { return dsn_; }
    const CString& GetUser() const { return user_; }

    // Runs one statement or a whole batch (several statements, control flow, GO lines).
    // Throws CDBException* on the first failure; a batch that began a transaction leaves
    // nothing of it behind.
    void ExecuteSQL(const char* sql);
    void ExecuteSQLBatches(const char* sql);
    // Makes the server's planner statistics of the tables named ('T1, T2, …') afresh where the
    // tables outgrew them (dbo.UpdateStaleStatistics; a database file has none to make). A step
    // that reads tables a payroll has just filled calls it first. Statistics only guide plans: a
    // failure to make them is passed over, and the step runs on the old ones.
    void RefreshStaleStatistics(const char* tables);
    // The number of rows the last data-changing statement of the last ExecuteSQL touched.
    LONG GetRowsAffected() const { return rowsAffected_; }

    // Reads flag `name` of the dbflags table into whichever outputs are given. FALSE when the
    // flag does not exist (the outputs are then left alone).
    BOOL GetFlag(const char* name, LONG* value, CString* text, COleDateTime* date, double* number);
    // Writes (creates or replaces) flag `name`.
    void SetFlag(const char* name, LONG value, const char* text = nullptr);

    BOOL CanTransact() const { return TRUE; }
    BOOL BeginTrans();
    BOOL CommitTrans();
    BOOL Rollback();

    // Seconds a statement waits for another process's lock before it fails; 0 waits as long
    // as it takes.
    void SetQueryTimeout(DWORD seconds);
    DWORD GetQueryTimeout() const { return queryTimeout_; }
    void SetLoginTimeout(DWORD seconds) { loginTimeout_ = seconds; }
    DWORD GetLoginTimeout() const { return loginTimeout_; }

    // The connection of the SQL layer underneath (what ODBC's connection handle was).
    vosk::sql::Connection* GetConnection() const { return conn_.get(); }

    // Runs a batch and hands back everything it produced.
    vosk::sql::BatchResult Run(const char* sql);
    // Runs a batch whose `?` markers take `texts` in order (texts of this class's code page, as
    // everywhere here): the values are data, never part of the batch's text, so a quote or a line
    // reading "GO" in one changes nothing.
    vosk::sql::BatchResult Run(const char* sql, const std::vector<std::string>& texts);
    // Runs a batch for its rows, read one at a time (used by CKVTRecordset).
    std::unique_ptr<vosk::sql::RowStream> Query(const char* sql);

private:
    CString dsn_, user_;
    std::unique_ptr<vosk::sql::Connection> conn_;
    DWORD queryTimeout_ = 15;
    DWORD loginTimeout_ = 15;
    LONG rowsAffected_ = -1;
    bool reused_ = false;
};

// Opens a database for one step and closes it when the manager goes out of scope.
class CKVTDatabaseConnectionManager {
public:
    CKVTDatabaseConnectionManager(const char* dsn, const char* user);
    ~CKVTDatabaseConnectionManager();
    // The database, opened on the first call. Throws CDBException* when it cannot be opened.
    CKVTDatabase* GetDatabase();
    void Close();

private:
    CString dsn_, user_;
    std::unique_ptr<CKVTDatabase> db_;
};

// ---------------------------------------------------------------------------------- recordset
// A recordset reads its rows as the statement runs and holds only the current one. Moving back
// (MovePrev, MoveFirst after MoveNext, MoveLast) runs a single query again and steps to the
// row; the rows of any other batch are held whole and move back in memory. GetRecordCount is
// the number of rows reached so far, the whole count once the end was reached.
class CKVTRecordset {
public:
    enum OpenType { dynaset = 0, snapshot = 1, forwardOnly = 2, dynamic = 3 };
    static constexpr UINT AFX_DB_USE_DEFAULT_TYPE = 0xFFFFFFFF;
    static constexpr short DEFAULT_FIELD_TYPE = -1;

    explicit CKVTRecordset(CKVTDatabase* db);
    virtual ~CKVTRecordset();

    // Runs the statement (a query, a "{call …}" or "{? = call …}", or any batch) and stands on
    // the first row of its first result set. Throws CDBException* on failure.
    BOOL Open(const char* sql);
    BOOL Open(UINT openType, const char* sql, DWORD options = 0);
    BOOL IsOpen() const { return open_; }
    void Close();

    BOOL IsEOF() const;
    BOOL IsBOF() const;
    void MoveNext();
    void MovePrev();
    void MoveFirst();
    void MoveLast();
    LONG GetRecordCount() const;
    // Moves to the next result set of a batch; FALSE when there is none.
    BOOL FlushResultSet();
    // The RETURN value of a "{? = call …}".
    LONG GetReturnValue() const { return returnValue_; }

    short GetODBCFieldCount() const;
    void GetODBCFieldInfo(short index, CODBCFieldInfo& info) const;
    void GetODBCFieldInfo(const char* name, CODBCFieldInfo& info) const;

    // The field as text: NULL is empty, numbers in decimal (decimal and money columns with
    // their scale), dates "yyyy-mm-dd hh:mm:ss.fff". Throws CDBException* for a field that
    // does not exist or when there is no current row.
    void GetFieldValue(short index, CString& value) const;
    void GetFieldValue(int index, CString& value) const { GetFieldValue(static_cast<short>(index), value); }
    void GetFieldValue(const char* name, CString& value) const;
    // The field with its kind: DBVT_NULL, DBVT_BOOL (bit), DBVT_LONG (integers), DBVT_DOUBLE
    // (decimal, money, float), DBVT_DATE, DBVT_STRING.
    void GetFieldValue(short index, CDBVariant& value, short fieldType = DEFAULT_FIELD_TYPE) const;
    void GetFieldValue(int index, CDBVariant& value, short fieldType = DEFAULT_FIELD_TYPE) const {
        GetFieldValue(static_cast<short>(index), value, fieldType);
    }
    void GetFieldValue(const char* name, CDBVariant& value, short fieldType = DEFAULT_FIELD_TYPE) const;

    const CString& GetSQL() const { return sql_; }

private:
    const vosk::sql::Value& Field(short index) const;
    short IndexOf(const char* name) const;
    const std::string& TypeOf(short index) const;
    // The class of a column's declared type, worked out on its first read in a result set.
    int ClassOfColumn(short index) const;
    // Steps the rows to the next row; the stream's failures become CDBException*.
    void Step();
    // Stands on row `target` of the current result set (-1: before the first).
    void MoveTo(LONG target);
    void StartSet();

    CKVTDatabase* db_;
    CString sql_;
    bool open_ = false;
    std::unique_ptr<vosk::sql::RowStream> rows_;
    bool onRow_ = false;   // the current position holds a row
    bool empty_ = false;   // the current result set has no row
    LONG row_ = 0;         // the current position in the result set
    LONG reached_ = 0;     // rows reached so far in the result set
    LONG returnValue_ = 0;
    mutable std::vector<int> classes_;  // per column: its class + 1, 0 until worked out
};

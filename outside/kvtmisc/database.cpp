/*
 * Puts an MFC-style database object and recordset on top of the SQL layer, turning ANSI text into
 * UTF-8 on the way in and back on the way out, and reporting the layer's errors as CDBException
 * pointers. A connection manager opens the database on first use and lends it out. Statements go
 * through Run to the connection, while a recordset takes a row stream from Query and walks it one
 * row at a time. The recordset keeps its own position beside the stream's, so each move has to
 * advance both together. It borrows its database by raw pointer, so the database must still exist
 * when Open is called.
 */
#include "outside/kvtmisc/database.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/com/codepage.h"
#include "platform/registry/datasource.h"
#include "platform/registry/registry.h"
#include "platform/sql/dates.h"
#include "platform/sql/sql.h"

namespace {

// A data source name is looked up under the registry's ODBC data-source keys, the user's
// before the machine's; its "Database" value (or "DBQ") names the database.
std::optional<std::string> RegistryDsn(const std::string& name) { return vosk::DataSourceDatabase(name); }

// Being noreturn lets a value-returning function end in a catch block that calls this, with no
// return statement after it. The exception is thrown by pointer, so whoever catches it has to call
// Delete.
[[noreturn]] void Throw(const vosk::sql::Error& e) {
    vosk::kvtmisc::ThrowDbException(e);
}

// For failures found here rather than in the SQL layer: there is no error object to take a state
// from, so a general state and native number 0 are given.
[[noreturn]] void ThrowText(const char* text) {
    throw new CDBException(SQL_ERROR, text, "State:HY000,Native:0");
}

// True for an empty text. A 13-byte text is checked as one 8-byte word and then 5 single bytes.
bool Ascii(std::string_view s) {
    // eight bytes at a time: a byte of 0x80 or more sets its top bit
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        // memcpy reads the word without requiring the text to be aligned to eight bytes.
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// ASCII reads the same in both code pages: no conversion for the common case.
std::string ToUtf8(const char* s) {
    // A null pointer counts as an empty text, so callers may pass optional arguments straight
    // through.
    std::string_view text(s ? s : "");
    return Ascii(text) ? std::string(text) : vosk::AnsiToUtf8(text);
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which is what a byte of 0x80 or
    // more is where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The declared type's class, for the kind of a field.
enum class FieldClass { Text, Integer, Decimal, Float, Date, Guid, Unknown };
// Sorts a type by fragments of its name, so "nvarchar(50)" is Text and "bigint" is Integer; the
// first match wins. "bit", "time" and "real" must match whole, which keeps "timestamp" out of the
// dates.
FieldClass ClassOf(const std::string& declared) {
    // Result columns carry their types in lower case already: no copy for those.
    bool lower = std::none_of(declared.begin(), declared.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const std::string& d = lower ? declared : Lower(declared);
    if (d.find("uniqueidentifier") != std::string::npos) return FieldClass::Guid;
    if (d.find("char") != std::string::npos || d.find("text") != std::string::npos) return FieldClass::Text;
    if (d.find("date") != std::string::npos || d == "time") return FieldClass::Date;
    if (d.find("int") != std::string::npos || d == "bit") return FieldClass::Integer;
    if (d.find("dec") != std::string::npos || d.find("numeric") != std::string::npos ||
        d.find("money") != std::string::npos)
        return FieldClass::Decimal;
    if (d.find("float") != std::string::npos || d == "real") return FieldClass::Float;
    return FieldClass::Unknown;
}
// Digits after the decimal point: 4 for the money types, else the number after the comma.
// "decimal(10,2)" gives 2, and "numeric(18)", having no comma, gives 0.
int ScaleOf(const std::string& declared) {
    bool lower = std::none_of(declared.begin(), declared.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const std::string& d = lower ? declared : Lower(declared);
    if (d.find("money") != std::string::npos) return 4;
    auto comma = d.find(',');
    return comma == std::string::npos ? 0 : std::atoi(d.c_str() + comma + 1);
}

}  // namespace

// Runs once per process however many databases are opened, so a resolver that is set afterwards is
// not overwritten by the next open.
void vosk::kvtmisc::InstallRegistryDsnResolver() {
    static std::once_flag once;
    std::call_once(once, [] { vosk::sql::SetDsnResolver(RegistryDsn); });
}

// ---------------------------------------------------------------------------------- CDBVariant
CDBVariant::CDBVariant(const CDBVariant& other) {
    *this = other;
}

// The copy constructor also comes through here; m_dwType already holds its default DBVT_NULL by
// then, so Clear frees nothing. The self-assignment test is needed because Clear would otherwise
// free the very date or text about to be copied.
CDBVariant& CDBVariant::operator=(const CDBVariant& other) {
    if (this == &other) return *this;
    Clear();
    m_dwType = other.m_dwType;
    if (m_dwType == DBVT_DATE)
        m_pdate = new TIMESTAMP_STRUCT(*other.m_pdate);
    else if (m_dwType == DBVT_STRING)
        m_pstring = new CString(*other.m_pstring);
    else
        m_dblVal = other.m_dblVal;
    return *this;
}

// The kind decides which pointer is deleted, so it is reset only afterwards. With DBVT_NULL in
// place, a second call deletes nothing.
void CDBVariant::Clear() {
    if (m_dwType == DBVT_DATE) delete m_pdate;
    if (m_dwType == DBVT_STRING) delete m_pstring;
    m_dwType = DBVT_NULL;
    m_dblVal = 0;
}

COleDateTime CDBVariant::GetDate() const {
    COleDateTime d;
    if (m_dwType != DBVT_DATE) {
        d.SetStatus(COleDateTime::invalid);
        return d;
    }
    // Goes down to the second; the variant's fraction field is not carried over.
    d.SetDateTime(m_pdate->year, m_pdate->month, m_pdate->day, m_pdate->hour, m_pdate->minute,
                  m_pdate->second);
    return d;
}

// ---------------------------------------------------------------------------------- CKVTDatabase
namespace {
// A connection to `dsn`: a new one, or with `reuse` one this thread handed back to it.
std::unique_ptr<vosk::sql::Connection> OpenConnection(const CString& dsn, bool reuse) {
    // Has to come before connecting, because the connect call is where a data source name gets
    // resolved.
    vosk::kvtmisc::InstallRegistryDsnResolver();
    try {
        return reuse ? vosk::sql::ConnectReusing(ToUtf8(dsn)) : vosk::sql::Connect(ToUtf8(dsn));
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}
}  // namespace

// The connection is opened from dsn_, which works because dsn_ is declared before conn_ and so is
// initialized first. If opening throws, no object exists and the destructor does not run.
CKVTDatabase::CKVTDatabase(const char* dsn, const char* user)
    : dsn_(dsn ? dsn : ""), user_(user ? user : ""), conn_(OpenConnection(dsn_, false)) {
    conn_->SetQueryTimeout(static_cast<int>(queryTimeout_));
}

CKVTDatabase::CKVTDatabase(Reused, const char* dsn, const char* user)
    : dsn_(dsn ? dsn : ""), user_(user ? user : ""), conn_(OpenConnection(dsn_, true)), reused_(true) {
    // Sets this object's own limit, whatever an earlier user of the connection had chosen.
    conn_->SetQueryTimeout(static_cast<int>(queryTimeout_));
}

CKVTDatabase::~CKVTDatabase() {
    Close();
}

// A reused connection is handed back under the same UTF-8 name that OpenConnection asks for, so
// that a later open on this thread can find it. An ordinary one is destroyed. Calling this again
// once the connection is gone does nothing.
void CKVTDatabase::Close() {
    if (reused_ && conn_) {
        vosk::sql::ReleaseConnection(ToUtf8(dsn_), std::move(conn_));
        return;
    }
    conn_.reset();
}

// The catch covers starting the statement. Errors that arise later, while rows are being read, are
// translated by CKVTRecordset::Step.
std::unique_ptr<vosk::sql::RowStream> CKVTDatabase::Query(const char* sql) {
    if (!conn_) ThrowText("The database is not open.");
    try {
        return conn_->Query(ToUtf8(sql));
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

vosk::sql::BatchResult CKVTDatabase::Run(const char* sql) {
    if (!conn_) ThrowText("The database is not open.");
    // An ASCII text is handed over in the thread's room for it (a run of statements allocates no
    // copy of each), unless a statement of this thread is using that room already.
    thread_local std::string room;
    // Guards against a nested Run on the same thread: assigning to the room then would overwrite
    // the text the outer Execute is still using. The nested call takes the copying path below
    // instead.
    thread_local bool inUse = false;
    try {
        std::string_view text(sql ? sql : "");
        if (!inUse && Ascii(text)) {
            // The destructor frees the room again even when Execute throws; without that, every
            // later call on the thread would have to copy its text.
            struct Using {
                Using() { inUse = true; }
                ~Using() {
                    inUse = false;
                    if (room.capacity() > 65536) std::string().swap(room);  // (a long script's room is not kept)
                }
            } using_;
            // Assigning keeps the capacity of earlier texts, so a shorter statement needs no
            // allocation.
            room.assign(text);
            return conn_->Execute(room);
        }
        return conn_->Execute(ToUtf8(sql));
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

vosk::sql::BatchResult CKVTDatabase::Run(const char* sql, const std::vector<std::string>& texts) {
    if (!conn_) ThrowText("The database is not open.");
    std::vector<vosk::sql::Value> params;
    params.reserve(texts.size());
    // Each text becomes a parameter value in the order given, so texts[0] fills the first marker.
    for (const std::string& t : texts) params.push_back(vosk::sql::Value::Text(ToUtf8(t.c_str())));
    try {
        return conn_->Execute(ToUtf8(sql), params);
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

void CKVTDatabase::ExecuteSQL(const char* sql) {
    vosk::sql::BatchResult r = Run(sql);
    // Reached only on success: after a failed statement the count of the previous one stays, or -1
    // if there was none.
    rowsAffected_ = static_cast<LONG>(r.rowsAffected);
}

void CKVTDatabase::ExecuteSQLBatches(const char* sql) {
    ExecuteSQL(sql);
}

void CKVTDatabase::RefreshStaleStatistics(const char* tables) {
    try {
        ExecuteSQL(("EXEC dbo.UpdateStaleStatistics '" + std::string(tables) + "'").c_str());
    } catch (CException* e) {
        // The exception was thrown by pointer and ends here, so it must be deleted. This also
        // swallows the error for a database that is not open.
        e->Delete();
    }
}

BOOL CKVTDatabase::GetFlag(const char* name, LONG* value, CString* text, COleDateTime* date, double* number) {
    if (!conn_) ThrowText("The database is not open.");
    vosk::sql::BatchResult r;
    try {
        r = conn_->Execute("SELECT flagValue, flagText, flagDate, flagNumber FROM dbflags WHERE flagName = ?",
                           {vosk::sql::Value::Text(ToUtf8(name))});
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
    // Tested before any output is written, which is what leaves the caller's variables untouched
    // for an unknown flag. The row indexes below follow the column order of the SELECT.
    if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return FALSE;
    const auto& row = r.resultSets[0].rows[0];
    if (value) *value = static_cast<LONG>(row[0].AsInteger());
    if (text) *text = CString(vosk::Utf8ToAnsi(row[1].AsText()).c_str());
    if (date) {
        // A flag without a date is reported with the status null, so the caller can tell it from a
        // real date.
        if (row[2].IsNull()) {
            *date = COleDateTime();
            date->SetStatus(COleDateTime::null);
        } else {
            *date = COleDateTime(row[2].AsOleDate());
        }
    }
    if (number) *number = row[3].AsDouble();
    return TRUE;
}

// Replaces the whole row in one batch: the name is bound twice, once for the DELETE and once for
// the INSERT. The date and number columns are not listed, so values an earlier row held there are
// lost. A null text is stored as NULL, not as an empty string.
void CKVTDatabase::SetFlag(const char* name, LONG value, const char* text) {
    if (!conn_) ThrowText("The database is not open.");
    try {
        conn_->Execute(
            "DELETE FROM dbflags WHERE flagName = ? INSERT INTO dbflags (flagName, flagValue, flagText) "
            "VALUES (?, ?, ?)",
            {vosk::sql::Value::Text(ToUtf8(name)), vosk::sql::Value::Text(ToUtf8(name)),
             vosk::sql::Value::Integer(value),
             text ? vosk::sql::Value::Text(ToUtf8(text)) : vosk::sql::Value::Null()});
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

BOOL CKVTDatabase::BeginTrans() {
    if (!conn_) ThrowText("The database is not open.");
    try {
        conn_->BeginTransaction();
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
    return TRUE;
}

// Answers FALSE, without throwing, when the database is closed or no transaction is open. FALSE
// therefore means there was nothing to commit, while a commit that fails throws.
BOOL CKVTDatabase::CommitTrans() {
    if (!conn_ || conn_->TransactionCount() == 0) return FALSE;
    try {
        conn_->Commit();
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
    return TRUE;
}

// Like CommitTrans, gives FALSE when no transaction is open, so cleanup code may call it without
// knowing whether one was begun.
BOOL CKVTDatabase::Rollback() {
    if (!conn_ || conn_->TransactionCount() == 0) return FALSE;
    try {
        conn_->Rollback();
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
    return TRUE;
}

// On a closed database only the remembered number changes.
void CKVTDatabase::SetQueryTimeout(DWORD seconds) {
    queryTimeout_ = seconds;
    if (conn_) conn_->SetQueryTimeout(static_cast<int>(seconds));
}

// ---------------------------------------------------------------------------------- manager
CKVTDatabaseConnectionManager::CKVTDatabaseConnectionManager(const char* dsn, const char* user)
    : dsn_(dsn ? dsn : ""), user_(user ? user : "") {}

CKVTDatabaseConnectionManager::~CKVTDatabaseConnectionManager() {
    Close();
}

// The manager keeps ownership: the pointer is good until Close or the manager's end. If opening
// throws, db_ stays empty and the next call tries again, as does a call after Close.
CKVTDatabase* CKVTDatabaseConnectionManager::GetDatabase() {
    if (!db_) db_ = std::make_unique<CKVTDatabase>(CKVTDatabase::Reused{}, dsn_, user_);
    return db_.get();
}

void CKVTDatabaseConnectionManager::Close() {
    // Destroying the database runs its own Close, which hands the reused connection back.
    db_.reset();
}

// ---------------------------------------------------------------------------------- recordset
CKVTRecordset::CKVTRecordset(CKVTDatabase* db) : db_(db) {}

CKVTRecordset::~CKVTRecordset() {
    Close();
}

BOOL CKVTRecordset::Open(const char* sql) {
    return Open(AFX_DB_USE_DEFAULT_TYPE, sql, 0);
}

// The open type and options are accepted for the callers' sake and ignored; every recordset
// behaves the same way.
BOOL CKVTRecordset::Open(UINT, const char* sql, DWORD) {
    // The old rows are let go before the new statement runs, so if that fails the recordset is
    // left closed and not showing the previous result.
    Close();
    if (!db_) ThrowText("The recordset has no database.");
    sql_ = sql ? sql : "";
    rows_ = db_->Query(sql_);
    // Taken before the first row is read; a statement without a return value yields 0.
    auto ret = rows_->ReturnValue();
    returnValue_ = ret ? *ret : 0;
    open_ = true;
    StartSet();
    return TRUE;
}

// Resets the position but not sql_ or returnValue_, so GetSQL and GetReturnValue still answer
// after closing.
void CKVTRecordset::Close() {
    open_ = false;
    if (rows_) rows_->Close();
    rows_.reset();
    onRow_ = empty_ = false;
    row_ = reached_ = 0;
    classes_.clear();
}

// Callers set row_ to the new position first, since the count is derived from it: reading row 4
// makes reached_ at least 5. Taking the maximum keeps the count from shrinking when rows are
// walked again after a rewind.
void CKVTRecordset::Step() {
    try {
        onRow_ = rows_->Next();
    } catch (const vosk::sql::Error& e) {
        onRow_ = false;
        Throw(e);
    }
    if (onRow_) reached_ = std::max(reached_, row_ + 1);
}

// Used for the first and each following result set. The cached column classes are dropped because
// the next set may have other columns. Whether the set is empty is settled here by the first Step,
// since later a false onRow_ can also mean past the end.
void CKVTRecordset::StartSet() {
    classes_.assign(rows_->Columns().size(), 0);
    row_ = reached_ = 0;
    Step();
    empty_ = !onRow_;
}

void CKVTRecordset::MoveTo(LONG target) {
    // Nothing to do when already there. The second half covers position 0 of an empty set and -1,
    // where no row is held but a rewind would change nothing.
    if (target == row_ && (onRow_ || target <= 0)) return;
    // The stream runs forward only, so going back means starting over. From row 2, MovePrev asks
    // for row 1: the stream is rewound, row_ becomes -1, and two Steps read rows 0 and 1.
    if (target < row_ || !onRow_) {
        bool again = false;
        try {
            again = rows_->Rewind();
        } catch (const vosk::sql::Error& e) {
            onRow_ = false;
            Throw(e);
        }
        if (!again) ThrowText("The recordset cannot move back: its database is closed.");
        // A rewound stream stands before its first row, and row_ must say the same or the loop
        // below would count wrongly.
        row_ = -1;
        onRow_ = false;
    }
    while (row_ < target) {
        ++row_;
        Step();
        // If the rows end before the target, the position stays just past the last one, which
        // IsEOF reports as the end.
        if (!onRow_) break;
    }
}

BOOL CKVTRecordset::IsEOF() const {
    // A closed recordset is at its end as well as at its beginning, so a loop testing IsEOF stops
    // at once. Position -1 holds no row but is not the end.
    return !open_ || (row_ >= 0 && !onRow_);
}
BOOL CKVTRecordset::IsBOF() const {
    return !open_ || row_ < 0 || empty_;
}

void CKVTRecordset::MoveNext() {
    if (IsEOF()) ThrowText("Attempt to move past the end of the recordset.");
    // Steps straight ahead without MoveTo, so no rewind is involved; from before the first row it
    // lands on row 0.
    ++row_;
    Step();
}
void CKVTRecordset::MovePrev() {
    if (IsBOF()) ThrowText("Attempt to move before the start of the recordset.");
    MoveTo(row_ - 1);
}
void CKVTRecordset::MoveFirst() {
    if (open_) MoveTo(0);
}
void CKVTRecordset::MoveLast() {
    if (!open_) return;
    // The last row is known only after running past it. With three rows the walk ends at position
    // 3 with reached_ 3, and MoveTo(2) then rewinds and steps to the third row. For an empty set
    // the target is held at 0, where MoveTo returns at once.
    while (onRow_) {
        ++row_;
        Step();
    }
    MoveTo(std::max<LONG>(0, reached_ - 1));
}
LONG CKVTRecordset::GetRecordCount() const {
    return open_ ? reached_ : 0;
}

BOOL CKVTRecordset::FlushResultSet() {
    // When there is no further set, this object's position and count are left as they were.
    if (!open_ || !rows_->NextResultSet()) return FALSE;
    StartSet();
    return TRUE;
}

short CKVTRecordset::GetODBCFieldCount() const {
    // Zero when closed, which makes every index check and name lookup fail before the missing
    // stream is touched.
    return open_ ? static_cast<short>(rows_->Columns().size()) : 0;
}

const std::string& CKVTRecordset::TypeOf(short index) const {
    return rows_->Columns()[static_cast<size_t>(index)].type;
}

int CKVTRecordset::ClassOfColumn(short index) const {
    // The index is not checked here; GetFieldValue calls Field first, which rejects a bad one. The
    // class is stored plus one because Text is 0 and would look like a column not yet worked out.
    int& known = classes_[static_cast<size_t>(index)];
    if (known == 0) known = static_cast<int>(ClassOf(TypeOf(index))) + 1;
    return known - 1;
}

void CKVTRecordset::GetODBCFieldInfo(short index, CODBCFieldInfo& info) const {
    if (index < 0 || index >= GetODBCFieldCount()) ThrowText("Invalid field index.");
    const auto& col = rows_->Columns()[static_cast<size_t>(index)];
    info = CODBCFieldInfo();
    info.m_strName = CString(vosk::Utf8ToAnsi(col.name).c_str());
    switch (ClassOf(col.type)) {
        case FieldClass::Text:
            info.m_nSQLType = SQL_VARCHAR;
            break;
        case FieldClass::Integer:
            // Bit columns share the Integer class and are told apart by name; integers of any size
            // are reported as SQL_INTEGER.
            info.m_nSQLType = Lower(col.type) == "bit" ? SQL_BIT : SQL_INTEGER;
            break;
        case FieldClass::Decimal:
            info.m_nSQLType = SQL_DECIMAL;
            break;
        case FieldClass::Float:
            info.m_nSQLType = SQL_DOUBLE;
            break;
        case FieldClass::Date:
            info.m_nSQLType = SQL_TYPE_TIMESTAMP;
            break;
        case FieldClass::Guid:
            info.m_nSQLType = SQL_GUID;
            break;
        default:
            info.m_nSQLType = SQL_UNKNOWN_TYPE;
    }
    info.m_nScale = static_cast<short>(ScaleOf(col.type));
    // The number after the bracket is the precision, or the length for texts: "decimal(10,2)"
    // gives 10 and "varchar(50)" gives 50. Types without a bracket keep 0.
    auto open = col.type.find('(');
    if (open != std::string::npos)
        info.m_nPrecision = static_cast<ULONG>(std::atol(col.type.c_str() + open + 1));
}

void CKVTRecordset::GetODBCFieldInfo(const char* name, CODBCFieldInfo& info) const {
    GetODBCFieldInfo(IndexOf(name), info);
}

// Ignores letter case, and the first of several columns with the same name wins. An unknown name
// throws, so the result can be used as an index without a test.
short CKVTRecordset::IndexOf(const char* name) const {
    short n = GetODBCFieldCount();
    std::string want = ToUtf8(name);
    for (short i = 0; i < n; ++i)
        if (strcasecmp(rows_->Columns()[static_cast<size_t>(i)].name.c_str(), want.c_str()) == 0) return i;
    // Quotes the caller's own text, not the UTF-8 copy, because exception messages are in the ANSI
    // code page.
    ThrowText((std::string("Invalid column name '") + (name ? name : "") + "'.").c_str());
}

const vosk::sql::Value& CKVTRecordset::Field(short index) const {
    // Comes before the index check and also covers a closed recordset and the position before the
    // first row, so the row is read only when there is one.
    if (IsEOF() || row_ < 0) ThrowText("No data found: the recordset has no current row.");
    if (index < 0 || index >= GetODBCFieldCount()) ThrowText("Invalid field index.");
    return rows_->Row()[static_cast<size_t>(index)];
}

void CKVTRecordset::GetFieldValue(short index, CString& value) const {
    using Kind = vosk::sql::Value::Kind;
    const vosk::sql::Value& v = Field(index);
    switch (v.kind()) {
        case Kind::Double:
            if (ClassOfColumn(index) == static_cast<int>(FieldClass::Decimal)) {
                const std::string& type = TypeOf(index);
                // the exact decimal rounded to the column's scale, as printf's %.*f writes it
                char buf[400];
                // A decimal arrives as a double and gets its column's scale back: 12.5 is "12.50"
                // in a decimal(10,2) column and "12.5000" in a money one. Unlike printf, to_chars
                // ignores the locale, so the separator is a point.
                auto done = std::to_chars(buf, buf + sizeof buf, v.AsDouble(), std::chars_format::fixed,
                                          ScaleOf(type));
                if (done.ec == std::errc()) {
                    // to_chars writes no terminating zero, hence the explicit length.
                    value = CString(buf, static_cast<int>(done.ptr - buf));
                } else {
                    std::snprintf(buf, sizeof buf, "%.*f", ScaleOf(type), v.AsDouble());
                    value = buf;
                }
                return;
            }
            // Float columns have no scale to keep and take the general conversion at the end.
            break;
        case Kind::Integer: {
            // The longest 64-bit integer takes 20 characters with its sign, so the conversion
            // cannot run out of room.
            char buf[24];
            auto end = std::to_chars(buf, buf + sizeof buf, v.AsInteger()).ptr;
            value = CString(buf, static_cast<int>(end - buf));
            return;
        }
        case Kind::Text:
        case Kind::Date: {
            const std::string& text = v.TextRef();
            if (Ascii(text))
                value = text;  // into the string's own storage
            else
                value = CString(vosk::Utf8ToAnsi(text).c_str());
            return;
        }
        default:
            break;
    }
    value = CString(vosk::Utf8ToAnsi(v.AsText()).c_str());
}

void CKVTRecordset::GetFieldValue(const char* name, CString& value) const {
    GetFieldValue(IndexOf(name), value);
}

void CKVTRecordset::GetFieldValue(short index, CDBVariant& value, short) const {
    // Read before the variant is cleared, so a bad index or missing row throws with the caller's
    // old value intact. The requested field type is ignored; the kind follows from the value and
    // its column.
    const vosk::sql::Value& v = Field(index);
    value.Clear();
    switch (v.kind()) {
        case vosk::sql::Value::Kind::Null:
            // Clear has already set DBVT_NULL.
            break;
        case vosk::sql::Value::Kind::Integer:
            if (Lower(TypeOf(index)) == "bit") {
                value.m_dwType = DBVT_BOOL;
                value.m_boolVal = v.AsInteger() != 0 ? TRUE : FALSE;
            } else {
                value.m_dwType = DBVT_LONG;
                value.m_lVal = static_cast<LONG>(v.AsInteger());
            }
            break;
        case vosk::sql::Value::Kind::Double:
            value.m_dwType = DBVT_DOUBLE;
            value.m_dblVal = v.AsDouble();
            break;
        case vosk::sql::Value::Kind::Date: {
            // the stored text's fields; a text that is no date leaves them all 0, which no
            // date has
            auto* ts = new TIMESTAMP_STRUCT{};
            if (const std::optional<vosk::sql::DateTime> t = vosk::sql::ParseDate(v.TextRef())) {
                ts->year = static_cast<SHORT>(t->year);
                ts->month = static_cast<USHORT>(t->month);
                ts->day = static_cast<USHORT>(t->day);
                ts->hour = static_cast<USHORT>(t->hour);
                ts->minute = static_cast<USHORT>(t->minute);
                ts->second = static_cast<USHORT>(t->second);
                // Milliseconds become nanoseconds: 250 gives 250000000, and even 999 fits in 32
                // bits.
                ts->fraction = static_cast<ULONG>(t->millis) * 1000000u;
            }
            value.m_dwType = DBVT_DATE;
            // The variant owns the structure from here on, and its Clear deletes it.
            value.m_pdate = ts;
            break;
        }
        case vosk::sql::Value::Kind::Text:
            value.m_dwType = DBVT_STRING;
            value.m_pstring = new CString(vosk::Utf8ToAnsi(v.AsText()).c_str());
            break;
    }
}

void CKVTRecordset::GetFieldValue(const char* name, CDBVariant& value, short type) const {
    GetFieldValue(IndexOf(name), value, type);
}

namespace vosk::kvtmisc {

// The message is converted to the ANSI code page like the rest of the text handed to callers.
// State 42S02 with number 208 gives an origin starting "State:42S02,Native:208"; one longer than
// the buffer is cut off.
void ThrowDbException(const vosk::sql::Error& e) {
    char origin[128];
    std::snprintf(origin, sizeof origin, "State:%s,Native:%d,Origin:[Vosk][SQL]", e.state.c_str(), e.number);
    throw new CDBException(SQL_ERROR, vosk::Utf8ToAnsi(e.what()).c_str(), origin);
}

}  // namespace vosk::kvtmisc

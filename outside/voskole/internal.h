// What the framework's own files share: field values, kinds, connections and text conversions.
#pragma once

#include <string>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/sql/sql.h"

namespace vosk::voskole {

// How a field's value is held, from its column's SQL type.
enum class Kind { Text, Integer, Double, Date };
Kind KindOf(short sqlType);

struct FieldState {
    sql::Value value;
    sql::Value loaded;  // as read from the database (or as last saved)
    bool dirty = false;
};

// A result set with, for each of its columns, the class field it fills (-1: none).
struct RowData {
    sql::ResultSet set;
    std::vector<int> fieldOf;
    std::size_t row = 0;
};

// The connection of the calling thread to a data source, opened on first use and kept for the
// thread's life, so loads and saves never pay for opening. Throws CDBException*.
CKVTDatabase& Database(const CString& dsn);
// Closes the calling thread's connections (tests that delete their database files).
void CloseThreadConnections();

std::string ToUtf8(const char* ansi);
CString FromUtf8(const std::string& utf8);

// The value of `v` as the column kind holds it. FALSE when the text does not read as that kind.
bool Coerce(Kind kind, const VARIANT& v, sql::Value* out);
// The value as a VARIANT (VT_NULL for NULL) into an empty *out.
void ToVariant(Kind kind, const sql::Value& v, VARIANT* out);
// The value written as a T-SQL literal.
std::string Literal(const sql::Value& v);
// The value as text: NULL empty, dates "yyyy-mm-dd hh:mm:ss.fff", numbers shortest exact.
std::string Text(const sql::Value& v);

// "0", null and empty all mean "not given" in the entity interfaces' optional texts.
bool Given(const char* text);
bool Given(BSTR text);

}  // namespace vosk::voskole

// What the component records share besides the entity framework: the descriptions of their
// tables, the settings of the installation and small text helpers.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
#include "outside/voskole/entitybase.h"
#include "platform/com/types.h"

namespace vosk::components {

// What a record class tells about its table. Names are column names; null when the class has
// none. The parent column ("co") ties a company's records to their company.
struct RecordDesc {
    const char* progId;
    const char* table;
    const char* keyField;
    const char* key2Field = nullptr;
    const char* parentField = nullptr;
    const char* startDateField = nullptr;
    const char* endDateField = nullptr;
    const char* descField = nullptr;
    const char* identityField = nullptr;
    const char* orderBy = nullptr;
    // A second parent column, taken from the parent record's column of the same name (the
    // employee identifier "ID" of an employee's records, the calendar of a batch).
    const char* parentField2 = nullptr;
};

// The data source and login of this installation, from the runtime home's settings: the
// setting "DSN" (default: the home's own database "Vosk") and "User" (default: the
// administrator). An administrator's login text is "Root".
std::string SettingsDsn();
std::string SettingsUser();
bool SettingsUserIsAdmin();

// Windows-1252 text to BSTR and back.
BSTR AnsiBstr(const std::string& text);
std::string BstrToAnsi(BSTR text);

HRESULT OutText(const std::string& text, BSTR* pVal);
HRESULT OutLong(LONG value, LONG* pVal);
HRESULT OutDate(DATE value, DATE* pVal);

// Opens the database of a data source for one piece of work.
class Database {
public:
    explicit Database(const std::string& dsn);
    CKVTDatabase* operator->() { return manager_.GetDatabase(); }
    CKVTDatabase* get() { return manager_.GetDatabase(); }

private:
    CKVTDatabaseConnectionManager manager_;
};

// A SQL literal of a text, quotes doubled.
std::string SqlText(const std::string& text);

// The rows of a query on a data source (texts, null as ""), on the thread's framework
// connection so that a caller's open transaction covers it. Throws CException* as the database
// classes do.
std::vector<std::vector<std::string>> SelectRows(const std::string& dsn, const std::string& sql);
// Runs a statement on the thread's framework connection of a data source.
void ExecuteStatement(const std::string& dsn, const std::string& sql);
// A date as a quoted SQL literal ('yyyy-mm-dd').
std::string SqlDate(DATE date);
// The database's text of a CException* (deleting it), for error texts.
std::string TakeExceptionText(CException* e);

// Fills the framework's descriptor of a record from its description.
void ApplyDesc(CKVTEntityBase& entity, const RecordDesc& desc);

// The progId's table description, for the classes of the components and the few outside
// classes they enumerate (the employee record); null when unknown.
const RecordDesc* FindDesc(const std::string& progId);
// The description of one of the components' own classes.
const RecordDesc& DescOf(const char* progId);

}  // namespace vosk::components

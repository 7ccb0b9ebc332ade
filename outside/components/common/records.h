// The state of one component record (a row of a table held by name) and the work on it that
// does not depend on the record's class: load, save, delete, field access, navigation. The COM
// faces (CRecordEntity in record.h) forward to it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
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
    // A second parent column, matched against the parent record's column of the same name (the
    // employee identifier "ID" of an employee's records).
    const char* parentField2 = nullptr;
    // A condition every listing of the class adds (columns of the class's table by name).
    const char* scope = nullptr;
};

// The data source and login of this installation, from the runtime home's settings: the
// setting "DSN" (default: the home's own database "Vosk") and "User" (default: the
// administrator). An administrator's login text is "Root".
std::string SettingsDsn();
std::string SettingsUser();
bool SettingsUserIsAdmin();

// Text of a VARIANT as a record shows it: empty for null, numbers in plain decimal, dates as
// "mm/dd/yyyy" (with the time when it has one).
std::string VariantText(const VARIANT& v);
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

class RecordState {
public:
    explicit RecordState(const RecordDesc& desc);
    virtual ~RecordState();
    RecordState(const RecordState&) = delete;
    RecordState& operator=(const RecordState&) = delete;

    const RecordDesc& Desc() const { return m_desc; }
    virtual IKVTEntity* SelfEntity() = 0;

    // Takes the current row of an open recordset as this record's loaded state.
    void FillFromRecordset(const CKVTRecordset& rs);
    // Sets the parent: counted (a reference is kept) or not.
    void SetParent(IKVTEntity* parent, bool counted);
    IKVTEntity* Parent() const { return m_parent; }
    void SetUser(IKVTEntity* user);
    // The data source: the nearest parent's, else the settings'.
    std::string Dsn();
    // Value of the parent column of this record (its company code), or of the nearest parent
    // that has one.
    std::string CompanyCode();

    int FindField(const std::string& name) const;
    HRESULT GetFieldText(const char* name, BSTR* pVal) { return GetFieldText(std::string(name), pVal); }
    HRESULT GetFieldText(const std::string& name, BSTR* pVal);
    HRESULT GetFieldVariant(const std::string& name, VARIANT* pVal);
    HRESULT GetFieldDouble(const std::string& name, double* pVal);
    HRESULT GetFieldDate(const std::string& name, DATE* pVal);
    HRESULT GetFieldBool(const std::string& name, LONG* pVal);
    HRESULT GetFieldLong(const std::string& name, LONG* pVal);
    HRESULT PutFieldVariant(const std::string& name, const VARIANT& value);
    // Field values as C++ values; empty/0 when the field is missing or null.
    std::string Text(const std::string& name) const;
    double Number(const std::string& name) const;
    DATE Date(const std::string& name) const;

    std::string KeyValue() const { return m_desc.keyField ? Text(m_desc.keyField) : std::string(); }
    std::string Key2Value() const { return m_desc.key2Field ? Text(m_desc.key2Field) : std::string(); }
    std::string DescValue() const { return m_desc.descField ? Text(m_desc.descField) : std::string(); }
    DATE StartDate() const { return m_desc.startDateField ? Date(m_desc.startDateField) : 0.0; }
    DATE EndDate() const { return m_desc.endDateField ? Date(m_desc.endDateField) : 0.0; }
    // In effect on a date: start on or before it, end empty or on or after it.
    bool ActiveOn(DATE date) const;

    // Takes another record's state (for Clone); with newId, as a new record without identity.
    void CopyStateFrom(const RecordState& other, bool newId);

protected:
    struct Row {
        std::vector<std::string> names;
        std::vector<VARIANT> values;
        std::vector<bool> dirty;
        bool isNew = true;
    };

    virtual HRESULT ReportFailure(HRESULT hr, const std::string& text, const std::string& ext) = 0;
    virtual HRESULT CreateSameClass(RecordState** out, IKVTEntity** entity) = 0;
    HRESULT ReportRecordError(HRESULT hr, const std::string& text, const std::string& ext,
                              const CLSID& clsid);
    HRESULT UnknownField(BSTR name);

    HRESULT DoLoad(BSTR id, LONG flag, const DATE* date);
    HRESULT DoSave();
    HRESULT DoDelete();
    HRESULT DoRefresh();
    HRESULT DoAbandonEdits();
    HRESULT DoInitEmpty();
    HRESULT DoFieldType(BSTR name, LONG* type);
    HRESULT DoGetEntity(BSTR progId, BSTR id, LONG mode, const DATE* date, IDispatch** pp);
    HRESULT DoGetUser(IKVTEntity** pVal);
    HRESULT DoEnumerate(BSTR* progId, BSTR filter, BSTR order, BSTR extra, LONG top, VARIANT* pvar);
    HRESULT DoFillFiltered(BSTR progId, BSTR filter, BSTR sort, IKVTCollection* use, IKVTCollection** pp);
    // The conditions that limit a listing of the class `desc` to the records below this record
    // (or, underParent, below this record's parent), with the caller's filter; empty when there
    // are none.
    std::string ListingWhere(const RecordDesc& desc, const std::string& filter, bool underParent);
    // A parent's field as text ("" when it has none).
    std::string ParentField(const char* name);
    HRESULT GetIdentity(VARIANT* pVal);
    std::string SaveSql() const;
    std::string DebugText() const;
    bool AnyDirty() const;
    void SetAllDirty(bool dirty);
    void ReleaseContext();
    static std::string NameOr(const char* name) { return name ? name : ""; }
    // The WHERE text that finds this record's row.
    std::string KeyWhere(const std::string& key) const;
    // The company code of the parent record, or empty.
    std::string CompanyCodeOfParent();
    // The WHERE text of the row as last loaded.
    std::string LoadedWhere() const;
    // Reads the table's columns into an empty row (no values).
    void ReadColumns(Database& db);

    const RecordDesc& m_desc;
    Row m_row;
    Row m_loaded;  // the row as last loaded or saved, for AbandonEdits
    IKVTEntity* m_parent = nullptr;
    bool m_parentCounted = false;
    IKVTEntity* m_user = nullptr;
    IUnknown* m_application = nullptr;
    VARIANT m_attachment;
    LONG m_mode = 0;
    std::string m_lastError;
    std::string m_lastErrorExtended;
    std::recursive_mutex m_sync;
};

// The progId's table description, for the classes of the components and the few outside
// classes they enumerate (the employee record); null when unknown.
const RecordDesc* FindDesc(const std::string& progId);
// The description of one of the components' own classes.
const RecordDesc& DescOf(const char* progId);

}  // namespace vosk::components

// The class-independent work on component records: loading a row by key, field access by name,
// saving the changed columns, navigation by ProgID.
#include "outside/components/common/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "outside/kvtmisc/settings.h"
#include "platform/atl/atlbase.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/objbase.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/sql/sql.h"

namespace vosk::components {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A SQL literal of a field value.
std::string SqlLiteral(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return "NULL";
        case VT_DATE:
            return v.date == 0 ? "NULL" : "'" + vosk::sql::OleToCanonicalDate(v.date) + "'";
        case VT_BSTR:
            return SqlText(BstrToAnsi(v.bstrVal));
        case VT_BOOL:
            return v.boolVal ? "1" : "0";
        default: {
            VARIANT d;
            VariantInit(&d);
            if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return "NULL";
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.15g", d.dblVal);
            return buf;
        }
    }
}

// A column's value as a VARIANT of the column's kind.
void FromDb(const CDBVariant& db, VARIANT* out) {
    VariantInit(out);
    switch (db.m_dwType) {
        case DBVT_NULL:
            out->vt = VT_NULL;
            break;
        case DBVT_BOOL:
            out->vt = VT_I4;
            out->lVal = db.m_boolVal ? 1 : 0;
            break;
        case DBVT_UCHAR:
            out->vt = VT_I4;
            out->lVal = db.m_chVal;
            break;
        case DBVT_SHORT:
            out->vt = VT_I4;
            out->lVal = db.m_iVal;
            break;
        case DBVT_LONG:
            out->vt = VT_I4;
            out->lVal = db.m_lVal;
            break;
        case DBVT_SINGLE:
            out->vt = VT_R8;
            out->dblVal = db.m_fltVal;
            break;
        case DBVT_DOUBLE:
            out->vt = VT_R8;
            out->dblVal = db.m_dblVal;
            break;
        case DBVT_DATE:
            out->vt = VT_DATE;
            out->date = db.GetDate().m_dt;
            break;
        default:
            out->vt = VT_BSTR;
            out->bstrVal = AnsiBstr(db.m_pstring ? std::string(db.m_pstring->GetString()) : std::string());
            break;
    }
}

std::string DbError(CException* e) {
    std::string text = "Database error.";
    if (auto* db = dynamic_cast<CDBException*>(e)) text = db->m_strError.GetString();
    e->Delete();
    return text;
}

}  // namespace

// ------------------------------------------------------------------------------ settings

std::string SettingsDsn() {
    std::string dsn = GetRegKeyValue("DSN").GetString();
    return dsn.empty() ? std::string(vosk::sql::kDefaultDsn) : dsn;
}

bool SettingsUserIsAdmin() {
    std::string user = GetRegKeyValue("User").GetString();
    if (user.empty()) return true;
    std::string admin = GetRegKeyValue("UserIsAdmin").GetString();
    return admin == "1" || Lower(user) == "root";
}

std::string SettingsUser() {
    return SettingsUserIsAdmin() ? std::string("Root") : std::string(GetRegKeyValue("User").GetString());
}

// ------------------------------------------------------------------------------ texts

BSTR AnsiBstr(const std::string& text) {
    return vosk::AllocBstrFromAnsi(text);
}

std::string BstrToAnsi(BSTR text) {
    return text ? vosk::BstrToAnsi(text) : std::string();
}

std::string VariantText(const VARIANT& v) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return "";
    if (v.vt == VT_BSTR) return BstrToAnsi(v.bstrVal);
    if (v.vt == VT_DATE) {
        if (v.date == 0) return "";
        std::string c = vosk::sql::OleToCanonicalDate(v.date);  // yyyy-mm-dd hh:mm:ss.fff
        std::string text = c.substr(5, 2) + "/" + c.substr(8, 2) + "/" + c.substr(0, 4);
        if (c.substr(11, 8) != "00:00:00") text += " " + c.substr(11, 8);
        return text;
    }
    if (v.vt == VT_R8 || v.vt == VT_R4) {
        double d = v.vt == VT_R8 ? v.dblVal : v.fltVal;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, &v, 0, VT_BSTR))) return "";
    std::string text = BstrToAnsi(t.bstrVal);
    VariantClear(&t);
    return text;
}

HRESULT OutText(const std::string& text, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = AnsiBstr(text);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutLong(LONG value, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = value;
    return S_OK;
}

HRESULT OutDate(DATE value, DATE* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = value;
    return S_OK;
}

std::string SqlText(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

Database::Database(const std::string& dsn) : manager_(dsn.c_str(), SettingsUser().c_str()) {}

// ------------------------------------------------------------------------------ record

RecordState::RecordState(const RecordDesc& desc) : m_desc(desc) {
    VariantInit(&m_attachment);
}

RecordState::~RecordState() {
    for (auto* row : {&m_row, &m_loaded})
        for (auto& v : row->values) VariantClear(&v);
    VariantClear(&m_attachment);
    ReleaseContext();
}

void RecordState::ReleaseContext() {
    if (m_parent && m_parentCounted) m_parent->Release();
    m_parent = nullptr;
    if (m_user) m_user->Release();
    m_user = nullptr;
    if (m_application) m_application->Release();
    m_application = nullptr;
}

void RecordState::SetParent(IKVTEntity* parent, bool counted) {
    if (parent && counted) parent->AddRef();
    if (m_parent && m_parentCounted) m_parent->Release();
    m_parent = parent;
    m_parentCounted = counted;
}

void RecordState::SetUser(IKVTEntity* user) {
    if (user) user->AddRef();
    if (m_user) m_user->Release();
    m_user = user;
}

std::string RecordState::Dsn() {
    if (m_parent) {
        BSTR dsn = nullptr;
        if (SUCCEEDED(m_parent->get_DSN(&dsn)) && dsn) {
            std::string text = BstrToAnsi(dsn);
            SysFreeString(dsn);
            if (!text.empty()) return text;
        }
    }
    return SettingsDsn();
}

std::string RecordState::CompanyCode() {
    if (m_desc.parentField) {
        std::string co = Text(m_desc.parentField);
        if (!co.empty()) return co;
    }
    if (FindField("co") >= 0) return Text("co");
    if (m_parent) {
        BSTR co = nullptr;
        BSTR name = AnsiBstr("co");
        HRESULT hr = m_parent->get_Field(name, &co);
        SysFreeString(name);
        if (SUCCEEDED(hr)) {
            std::string text = BstrToAnsi(co);
            SysFreeString(co);
            return text;
        }
    }
    return "";
}

int RecordState::FindField(const std::string& name) const {
    std::string want = Lower(Trim(name));
    for (size_t i = 0; i < m_row.names.size(); ++i)
        if (Lower(m_row.names[i]) == want) return static_cast<int>(i);
    return -1;
}

HRESULT RecordState::UnknownField(BSTR name) {
    return ReportFailure(E_INVALIDARG, "The field " + BstrToAnsi(name) + " does not exist.", "");
}

HRESULT RecordState::GetFieldVariant(const std::string& name, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    return VariantCopy(pVal, &m_row.values[i]);
}

HRESULT RecordState::GetFieldText(const std::string& name, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    return OutText(VariantText(m_row.values[i]), pVal);
}

HRESULT RecordState::GetFieldDouble(const std::string& name, double* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    *pVal = Number(name);
    return S_OK;
}

HRESULT RecordState::GetFieldDate(const std::string& name, DATE* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    *pVal = Date(name);
    return S_OK;
}

HRESULT RecordState::GetFieldBool(const std::string& name, LONG* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    *pVal = Number(name) != 0 ? 1 : 0;
    return S_OK;
}

HRESULT RecordState::GetFieldLong(const std::string& name, LONG* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    *pVal = static_cast<LONG>(std::llround(Number(name)));
    return S_OK;
}

HRESULT RecordState::PutFieldVariant(const std::string& name, const VARIANT& value) {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    int i = FindField(name);
    if (i < 0) return ReportFailure(E_INVALIDARG, "The field " + name + " does not exist.", "");
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    VariantClear(&m_row.values[i]);
    m_row.values[i] = copy;
    m_row.dirty[i] = true;
    return S_OK;
}

std::string RecordState::Text(const std::string& name) const {
    int i = FindField(name);
    return i < 0 ? std::string() : VariantText(m_row.values[i]);
}

double RecordState::Number(const std::string& name) const {
    int i = FindField(name);
    if (i < 0) return 0;
    const VARIANT& v = m_row.values[i];
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    if (v.vt == VT_BSTR && Trim(BstrToAnsi(v.bstrVal)).empty()) return 0;
    VARIANT d;
    VariantInit(&d);
    if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return 0;
    return d.dblVal;
}

DATE RecordState::Date(const std::string& name) const {
    int i = FindField(name);
    if (i < 0) return 0;
    const VARIANT& v = m_row.values[i];
    if (v.vt == VT_DATE) return v.date;
    if (v.vt == VT_BSTR) {
        auto canon = vosk::sql::ParseDateText(BstrToAnsi(v.bstrVal));
        return canon ? vosk::sql::CanonicalDateToOle(*canon) : 0;
    }
    return Number(name);
}

bool RecordState::ActiveOn(DATE date) const {
    DATE start = m_desc.startDateField ? Date(m_desc.startDateField) : 0;
    DATE end = m_desc.endDateField ? Date(m_desc.endDateField) : 0;
    if (start != 0 && std::floor(start) > std::floor(date)) return false;
    if (end != 0 && std::floor(end) < std::floor(date)) return false;
    return true;
}

void RecordState::FillFromRecordset(const CKVTRecordset& rs) {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    for (auto& v : m_row.values) VariantClear(&v);
    m_row = Row();
    short n = rs.GetODBCFieldCount();
    for (short i = 0; i < n; ++i) {
        CODBCFieldInfo info;
        rs.GetODBCFieldInfo(i, info);
        CDBVariant value;
        rs.GetFieldValue(i, value);
        VARIANT v;
        FromDb(value, &v);
        m_row.names.push_back(info.m_strName.GetString());
        m_row.values.push_back(v);
        m_row.dirty.push_back(false);
    }
    m_row.isNew = false;
    for (auto& v : m_loaded.values) VariantClear(&v);
    m_loaded = Row();
    m_loaded.names = m_row.names;
    m_loaded.dirty = m_row.dirty;
    m_loaded.isNew = false;
    for (auto& v : m_row.values) {
        VARIANT c;
        VariantInit(&c);
        VariantCopy(&c, &v);
        m_loaded.values.push_back(c);
    }
}

void RecordState::ReadColumns(Database& db) {
    CKVTRecordset rs(db.get());
    rs.Open(("SELECT * FROM " + std::string(m_desc.table) + " WHERE 1 = 0").c_str());
    for (auto& v : m_row.values) VariantClear(&v);
    m_row = Row();
    short n = rs.GetODBCFieldCount();
    for (short i = 0; i < n; ++i) {
        CODBCFieldInfo info;
        rs.GetODBCFieldInfo(i, info);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_NULL;
        m_row.names.push_back(info.m_strName.GetString());
        m_row.values.push_back(v);
        m_row.dirty.push_back(false);
    }
    rs.Close();
    m_row.isNew = true;
}

std::string RecordState::KeyWhere(const std::string& key) const {
    std::string where;
    if (m_desc.identityField && m_desc.keyField == nullptr)
        where = std::string(m_desc.identityField) + " = " + SqlText(key);
    else
        where = std::string(m_desc.keyField ? m_desc.keyField : m_desc.identityField) + " = " + SqlText(key);
    return where;
}

HRESULT RecordState::DoLoad(BSTR id, LONG flag, const DATE* date) {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    if (!m_desc.table) return S_OK;
    std::string key = Trim(BstrToAnsi(id));
    try {
        Database db(Dsn());
        std::string sql = "SELECT * FROM " + std::string(m_desc.table) + " WHERE " + KeyWhere(key);
        std::string co = m_parent && m_desc.parentField ? CompanyCodeOfParent() : std::string();
        if (!co.empty()) sql += " AND " + std::string(m_desc.parentField) + " = " + SqlText(co);
        if (date && m_desc.startDateField) {
            std::string d = "'" + vosk::sql::OleToCanonicalDate(*date) + "'";
            sql += " AND (" + std::string(m_desc.startDateField) + " IS NULL OR " + m_desc.startDateField +
                   " <= " + d + ")";
            if (m_desc.endDateField)
                sql += " AND (" + std::string(m_desc.endDateField) + " IS NULL OR " + m_desc.endDateField +
                       " >= " + d + ")";
            sql += " ORDER BY " + std::string(m_desc.startDateField) + " DESC";
        } else if (m_desc.startDateField) {
            sql += " ORDER BY " + std::string(m_desc.startDateField) + " DESC";
        }
        CKVTRecordset rs(db.get());
        rs.Open(sql.c_str());
        if (rs.IsEOF()) {
            rs.Close();
            // Not found: an empty new record carrying the key, as callers that create records
            // by key expect.
            ReadColumns(db);
            if (m_desc.keyField) {
                VARIANT v;
                v.vt = VT_BSTR;
                v.bstrVal = AnsiBstr(key);
                PutFieldVariant(m_desc.keyField, v);
                SysFreeString(v.bstrVal);
            }
            if (!co.empty() && m_desc.parentField) {
                VARIANT v;
                v.vt = VT_BSTR;
                v.bstrVal = AnsiBstr(co);
                PutFieldVariant(m_desc.parentField, v);
                SysFreeString(v.bstrVal);
            }
            m_mode = flag;
            return S_FALSE;
        }
        FillFromRecordset(rs);
        rs.Close();
        m_mode = flag;
        return S_OK;
    } catch (CException* e) {
        std::string text = DbError(e);
        return ReportFailure(E_FAIL, "Unable to load " + std::string(m_desc.table) + " " + key + ".", text);
    }
}

std::string RecordState::CompanyCodeOfParent() {
    if (!m_parent) return "";
    BSTR co = nullptr;
    BSTR name = AnsiBstr("co");
    HRESULT hr = m_parent->get_Field(name, &co);
    SysFreeString(name);
    SetErrorInfo(0, nullptr);
    if (FAILED(hr)) return "";
    std::string text = BstrToAnsi(co);
    SysFreeString(co);
    return text;
}

HRESULT RecordState::DoInitEmpty() {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    if (!m_desc.table) return S_OK;
    try {
        Database db(Dsn());
        ReadColumns(db);
        std::string co = CompanyCodeOfParent();
        if (!co.empty() && m_desc.parentField) {
            VARIANT v;
            v.vt = VT_BSTR;
            v.bstrVal = AnsiBstr(co);
            PutFieldVariant(m_desc.parentField, v);
            SysFreeString(v.bstrVal);
        }
        return S_OK;
    } catch (CException* e) {
        return ReportFailure(E_FAIL, "Unable to read the columns of " + std::string(m_desc.table) + ".",
                             DbError(e));
    }
}

std::string RecordState::SaveSql() const {
    if (!m_desc.table) return "";
    std::string sql;
    if (m_row.isNew) {
        std::string cols, vals;
        for (size_t i = 0; i < m_row.names.size(); ++i) {
            bool identity = m_desc.identityField && Lower(m_row.names[i]) == Lower(m_desc.identityField);
            if (!m_row.dirty[i] && !identity) continue;
            if (!cols.empty()) cols += ", ", vals += ", ";
            cols += m_row.names[i];
            if (identity && (m_row.values[i].vt == VT_NULL || m_row.values[i].vt == VT_EMPTY))
                vals += "NEWID()";
            else
                vals += SqlLiteral(m_row.values[i]);
        }
        if (cols.empty()) return "";
        sql = "INSERT INTO " + std::string(m_desc.table) + " (" + cols + ") VALUES (" + vals + ")";
    } else {
        std::string sets;
        for (size_t i = 0; i < m_row.names.size(); ++i) {
            if (!m_row.dirty[i]) continue;
            if (!sets.empty()) sets += ", ";
            sets += m_row.names[i] + " = " + SqlLiteral(m_row.values[i]);
        }
        if (sets.empty()) return "";
        sql = "UPDATE " + std::string(m_desc.table) + " SET " + sets + " WHERE " + LoadedWhere();
    }
    return sql;
}

std::string RecordState::LoadedWhere() const {
    auto loaded = [&](const char* col) {
        for (size_t i = 0; i < m_loaded.names.size(); ++i)
            if (Lower(m_loaded.names[i]) == Lower(col)) return SqlLiteral(m_loaded.values[i]);
        return std::string("NULL");
    };
    if (m_desc.identityField) return std::string(m_desc.identityField) + " = " + loaded(m_desc.identityField);
    std::string where = std::string(m_desc.keyField) + " = " + loaded(m_desc.keyField);
    if (m_desc.parentField)
        where += " AND " + std::string(m_desc.parentField) + " = " + loaded(m_desc.parentField);
    if (m_desc.key2Field) where += " AND " + std::string(m_desc.key2Field) + " = " + loaded(m_desc.key2Field);
    if (m_desc.startDateField)
        where += " AND " + std::string(m_desc.startDateField) + " = " + loaded(m_desc.startDateField);
    return where;
}

HRESULT RecordState::DoSave() {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    std::string sql = SaveSql();
    if (sql.empty()) return S_OK;
    try {
        Database db(Dsn());
        db->ExecuteSQL(sql.c_str());
        // Read the row back by its key, so defaults and identities the database gave are seen.
        const char* key = m_desc.keyField ? m_desc.keyField : m_desc.identityField;
        int keyIndex = key ? FindField(key) : -1;
        for (size_t i = 0; i < m_row.names.size(); ++i) m_row.dirty[i] = false;
        if (keyIndex >= 0) {
            std::string where = std::string(key) + " = " + SqlLiteral(m_row.values[keyIndex]);
            int parentIndex = m_desc.parentField ? FindField(m_desc.parentField) : -1;
            if (parentIndex >= 0)
                where +=
                    " AND " + std::string(m_desc.parentField) + " = " + SqlLiteral(m_row.values[parentIndex]);
            int startIndex = m_desc.startDateField ? FindField(m_desc.startDateField) : -1;
            if (startIndex >= 0)
                where += " AND " + std::string(m_desc.startDateField) +
                         (Date(m_desc.startDateField) == 0 ? std::string(" IS NULL")
                                                           : " = " + SqlLiteral(m_row.values[startIndex]));
            CKVTRecordset rs(db.get());
            rs.Open(("SELECT * FROM " + std::string(m_desc.table) + " WHERE " + where).c_str());
            if (!rs.IsEOF()) FillFromRecordset(rs);
            rs.Close();
        }
        m_row.isNew = false;
        return S_OK;
    } catch (CException* e) {
        return ReportFailure(E_FAIL, "Unable to save " + std::string(m_desc.table) + " " + KeyValue() + ".",
                             DbError(e));
    }
}

HRESULT RecordState::DoDelete() {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    if (!m_desc.table || m_row.isNew) return S_OK;
    try {
        Database db(Dsn());
        db->ExecuteSQL(("DELETE FROM " + std::string(m_desc.table) + " WHERE " + LoadedWhere()).c_str());
        m_row.isNew = true;
        SetAllDirty(true);
        return S_OK;
    } catch (CException* e) {
        return ReportFailure(E_FAIL, "Unable to delete " + std::string(m_desc.table) + " " + KeyValue() + ".",
                             DbError(e));
    }
}

HRESULT RecordState::DoRefresh() {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    if (m_row.isNew || !m_desc.table) return S_OK;
    try {
        Database db(Dsn());
        CKVTRecordset rs(db.get());
        rs.Open(("SELECT * FROM " + std::string(m_desc.table) + " WHERE " + LoadedWhere()).c_str());
        if (!rs.IsEOF()) FillFromRecordset(rs);
        rs.Close();
        return S_OK;
    } catch (CException* e) {
        return ReportFailure(E_FAIL, "Unable to refresh " + std::string(m_desc.table) + ".", DbError(e));
    }
}

HRESULT RecordState::DoAbandonEdits() {
    std::lock_guard<std::recursive_mutex> lock(m_sync);
    if (m_loaded.names.empty()) {
        for (size_t i = 0; i < m_row.values.size(); ++i) {
            VariantClear(&m_row.values[i]);
            m_row.values[i].vt = VT_NULL;
            m_row.dirty[i] = false;
        }
        return S_OK;
    }
    for (auto& v : m_row.values) VariantClear(&v);
    m_row.names = m_loaded.names;
    m_row.values.clear();
    for (auto& v : m_loaded.values) {
        VARIANT c;
        VariantInit(&c);
        VariantCopy(&c, &v);
        m_row.values.push_back(c);
    }
    m_row.dirty.assign(m_row.names.size(), false);
    m_row.isNew = m_loaded.isNew;
    return S_OK;
}

HRESULT RecordState::DoFieldType(BSTR name, LONG* type) {
    if (!type) return E_POINTER;
    int i = FindField(BstrToAnsi(name));
    if (i < 0) return UnknownField(name);
    switch (m_row.values[i].vt) {
        case VT_I4:
            *type = SQL_INTEGER;
            break;
        case VT_R8:
            *type = SQL_DOUBLE;
            break;
        case VT_DATE:
            *type = SQL_TYPE_TIMESTAMP;
            break;
        default:
            *type = SQL_VARCHAR;
            break;
    }
    return S_OK;
}

HRESULT RecordState::DoGetEntity(BSTR progId, BSTR id, LONG mode, const DATE* date, IDispatch** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return ReportFailure(hr, "The class " + BstrToAnsi(progId) + " is not registered.", "");
    IKVTEntity* entity = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&entity));
    if (FAILED(hr)) return ReportFailure(hr, "Unable to create " + BstrToAnsi(progId) + ".", "");
    entity->put_Parent(SelfEntity());
    hr = date ? entity->LoadByDate(id, mode, *date) : entity->Load(id, mode);
    if (FAILED(hr)) {
        // The child's texts explain the failure; keep them as this record's.
        BSTR text = nullptr, ext = nullptr;
        entity->get_LastError(&text);
        entity->get_LastErrorExtended(&ext);
        std::string t = BstrToAnsi(text), x = BstrToAnsi(ext);
        SysFreeString(text);
        SysFreeString(ext);
        entity->Release();
        return ReportFailure(hr, t, x);
    }
    hr = entity->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pp));
    entity->Release();
    return hr;
}

HRESULT RecordState::DoGetUser(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (m_user) {
        m_user->AddRef();
        *pVal = m_user;
        return S_OK;
    }
    if (m_parent) return m_parent->get_User(pVal);
    // No one above: the installation's user, as the system object gives it.
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"VoskSystem.System", &clsid);
    if (FAILED(hr)) return hr;
    IKVTEntity* system = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&system));
    if (FAILED(hr)) return hr;
    hr = system->get_User(pVal);
    system->Release();
    return hr;
}

HRESULT RecordState::GetIdentity(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    if (!m_desc.identityField) return S_OK;
    int i = FindField(m_desc.identityField);
    return i < 0 ? S_OK : VariantCopy(pVal, &m_row.values[i]);
}

HRESULT RecordState::DoEnumerate(BSTR* progId, BSTR filter, BSTR order, BSTR extra, LONG top, VARIANT* pvar) {
    if (!pvar) return E_POINTER;
    VariantInit(pvar);
    const RecordDesc* desc = progId ? FindDesc(BstrToAnsi(*progId)) : &m_desc;
    if (!desc || !desc->table)
        return ReportFailure(E_INVALIDARG,
                             "Cannot enumerate " + (progId ? BstrToAnsi(*progId) : std::string()) + ".", "");
    auto given = [](BSTR b) {
        std::string t = Trim(BstrToAnsi(b));
        return t == "0" ? std::string() : t;
    };
    std::string where = given(filter), ord = given(order), ext = given(extra);
    // Columns as the entity framework lays them out: identity, key, second key, description, then
    // the extra fields.
    std::string sql = "SELECT " + std::string(top > 0 ? "TOP " + std::to_string(top) + " " : "") +
                      (desc->identityField ? desc->identityField : "NULL") + ", " +
                      (desc->keyField ? desc->keyField : "NULL") + ", " +
                      (desc->key2Field ? desc->key2Field : "NULL") + ", " +
                      (desc->descField ? desc->descField : "NULL") + (ext.empty() ? "" : ", " + ext) +
                      " FROM " + desc->table;
    // Children are listed below this record; siblings beside it, under its parent.
    std::string conds = ListingWhere(*desc, where, progId == nullptr);
    if (!conds.empty()) sql += " WHERE " + conds;
    if (!ord.empty())
        sql += " " + (Lower(ord).rfind("order by", 0) == 0 ? ord : "ORDER BY " + ord);
    else if (desc->orderBy)
        sql += std::string(" ") + desc->orderBy;
    try {
        Database db(Dsn());
        CKVTRecordset rs(db.get());
        rs.Open(sql.c_str());
        std::vector<std::vector<VARIANT>> rows;
        short n = rs.GetODBCFieldCount();
        while (!rs.IsEOF()) {
            std::vector<VARIANT> row;
            for (short i = 0; i < n; ++i) {
                CString text;
                rs.GetFieldValue(i, text);
                VARIANT v;
                v.vt = VT_BSTR;
                v.bstrVal = AnsiBstr(text.GetString());
                row.push_back(v);
            }
            rows.push_back(row);
            rs.MoveNext();
        }
        rs.Close();
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows.size()), 0}, {static_cast<ULONG>(n), 0}};
        SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
        for (size_t r = 0; r < rows.size(); ++r)
            for (short c = 0; c < n; ++c) {
                LONG idx[2] = {static_cast<LONG>(r), c};
                SafeArrayPutElement(sa, idx, &rows[r][c]);
                VariantClear(&rows[r][c]);
            }
        pvar->vt = VT_ARRAY | VT_VARIANT;
        pvar->parray = sa;
        return S_OK;
    } catch (CException* e) {
        return ReportFailure(E_FAIL, "Unable to enumerate " + std::string(desc->table) + ".", DbError(e));
    }
}

HRESULT RecordState::DoFillFiltered(BSTR progId, BSTR filter, BSTR sort, IKVTCollection* use,
                                    IKVTCollection** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    std::string classId = BstrToAnsi(progId);
    const RecordDesc* desc = FindDesc(classId);
    if (desc != &m_desc) {
        // Another class lists its own records: a new record of it, below this one, fills the
        // collection.
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(progId, &clsid);
        if (FAILED(hr)) return ReportFailure(hr, "The class " + classId + " is not registered.", "");
        IKVTEntity* proto = nullptr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&proto));
        if (FAILED(hr)) return ReportFailure(hr, "Unable to create " + classId + ".", "");
        proto->put_Parent(SelfEntity());
        proto->put_Mode(m_mode);
        BSTR f = filter ? filter : nullptr;
        hr = proto->FillFilteredCollectionWithSort(progId, f, sort, use, pp);
        proto->Release();
        return hr;
    }
    // This class: the rows of its table under this record's parent.
    auto given = [](BSTR b) {
        std::string t = BstrToAnsi(b);
        size_t i = t.find_first_not_of(' ');
        t = i == std::string::npos ? "" : t.substr(i);
        return t == "0" ? std::string() : t;
    };
    std::string where = ListingWhere(m_desc, given(filter), true);
    std::string order = given(sort);
    std::string sql = "SELECT * FROM " + std::string(m_desc.table) + (where.empty() ? "" : " WHERE " + where);
    if (!order.empty())
        sql += " " + (Lower(order).rfind("order by", 0) == 0 ? order : "ORDER BY " + order);
    else if (m_desc.orderBy)
        sql += std::string(" ") + m_desc.orderBy;
    IKVTCollection* coll = use;
    HRESULT hr = S_OK;
    if (coll) {
        coll->AddRef();
    } else {
        CLSID clsid;
        hr = CLSIDFromProgID(u"VoskSystem.GenericCollection", &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTCollection,
                                  reinterpret_cast<void**>(&coll));
        if (FAILED(hr)) return ReportFailure(hr, "Unable to create a collection.", "");
        BSTR id = AnsiBstr(m_desc.progId);
        coll->put_ClassId(id);
        SysFreeString(id);
        if (m_parent) coll->put_Owner(m_parent);
    }
    try {
        Database db(Dsn());
        CKVTRecordset rs(db.get());
        rs.Open(sql.c_str());
        while (!rs.IsEOF() && SUCCEEDED(hr)) {
            RecordState* item = nullptr;
            IKVTEntity* entity = nullptr;
            hr = CreateSameClass(&item, &entity);
            if (FAILED(hr)) break;
            item->FillFromRecordset(rs);
            item->SetParent(m_parent, true);
            item->m_mode = m_mode;
            hr = coll->Add(entity);
            entity->Release();
            rs.MoveNext();
        }
        rs.Close();
    } catch (CException* e) {
        coll->Release();
        return ReportFailure(E_FAIL, "Unable to list " + std::string(m_desc.table) + ".", DbError(e));
    }
    if (FAILED(hr)) {
        coll->Release();
        return hr;
    }
    *pp = coll;
    return S_OK;
}

std::string RecordState::ParentField(const char* name) {
    if (!m_parent) return "";
    BSTR value = nullptr;
    BSTR field = AnsiBstr(name);
    HRESULT hr = m_parent->get_Field(field, &value);
    SysFreeString(field);
    if (FAILED(hr)) {
        SetErrorInfo(0, nullptr);
        return "";
    }
    std::string text = BstrToAnsi(value);
    SysFreeString(value);
    return text;
}

std::string RecordState::ListingWhere(const RecordDesc& desc, const std::string& filter, bool underParent) {
    std::vector<std::string> conds;
    std::string co = underParent ? ParentField("co") : CompanyCode();
    if (desc.parentField && !co.empty()) conds.push_back(std::string(desc.parentField) + " = " + SqlText(co));
    if (desc.parentField2) {
        std::string id = underParent ? ParentField(desc.parentField2) : Text(desc.parentField2);
        if (!id.empty()) conds.push_back(std::string(desc.parentField2) + " = " + SqlText(id));
    }
    if (desc.scope) conds.push_back(std::string("(") + desc.scope + ")");
    if (!filter.empty()) conds.push_back("(" + filter + ")");
    std::string where;
    for (const auto& c : conds) where += (where.empty() ? "" : " AND ") + c;
    return where;
}

std::string RecordState::DebugText() const {
    std::string text;
    for (size_t i = 0; i < m_row.names.size(); ++i)
        text += m_row.names[i] + "=" + VariantText(m_row.values[i]) + (m_row.dirty[i] ? " *" : "") + "\n";
    return text;
}

bool RecordState::AnyDirty() const {
    return std::find(m_row.dirty.begin(), m_row.dirty.end(), true) != m_row.dirty.end();
}

void RecordState::SetAllDirty(bool dirty) {
    m_row.dirty.assign(m_row.names.size(), dirty);
}

void RecordState::CopyStateFrom(const RecordState& other, bool newId) {
    m_row.names = other.m_row.names;
    for (auto& v : other.m_row.values) {
        VARIANT c;
        VariantInit(&c);
        VariantCopy(&c, &v);
        m_row.values.push_back(c);
    }
    m_row.dirty = other.m_row.dirty;
    m_row.isNew = other.m_row.isNew || newId;
    if (newId) {
        SetAllDirty(true);
        if (m_desc.identityField) {
            int i = FindField(m_desc.identityField);
            if (i >= 0) {
                VariantClear(&m_row.values[i]);
                m_row.values[i].vt = VT_NULL;
            }
        }
    } else {
        m_loaded.names = other.m_loaded.names;
        for (auto& v : other.m_loaded.values) {
            VARIANT c;
            VariantInit(&c);
            VariantCopy(&c, &v);
            m_loaded.values.push_back(c);
        }
        m_loaded.dirty = other.m_loaded.dirty;
        m_loaded.isNew = other.m_loaded.isNew;
    }
    SetParent(other.m_parent, true);
    m_mode = other.m_mode;
}

HRESULT RecordState::ReportRecordError(HRESULT hr, const std::string& text, const std::string& ext,
                                       const CLSID& clsid) {
    m_lastError = text;
    m_lastErrorExtended = ext;
    std::string desc = ext.empty() ? text : text + "\n" + ext;
    BSTR d = AnsiBstr(desc);
    vosk::atl::ReportError(clsid, d ? d : u"", 0, nullptr, GUID_NULL, hr);
    SysFreeString(d);
    return hr;
}

}  // namespace vosk::components

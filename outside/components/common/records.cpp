// Settings of the installation, text helpers and the framework descriptors of the component
// records.
#include "outside/components/common/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "outside/kvtmisc/settings.h"
#include "outside/voskole/internal.h"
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

std::vector<std::vector<std::string>> SelectRows(const std::string& dsn, const std::string& sql) {
    CKVTDatabase& db = vosk::voskole::Database(CString(dsn.c_str()));
    CKVTRecordset rs(&db);
    rs.Open(sql.c_str());
    std::vector<std::vector<std::string>> rows;
    short columns = rs.GetODBCFieldCount();
    while (!rs.IsEOF()) {
        std::vector<std::string> row;
        for (short c = 0; c < columns; ++c) {
            CString value;
            rs.GetFieldValue(c, value);
            row.emplace_back(value.GetString());
        }
        rows.push_back(std::move(row));
        rs.MoveNext();
    }
    rs.Close();
    return rows;
}

void ExecuteStatement(const std::string& dsn, const std::string& sql) {
    vosk::voskole::Database(CString(dsn.c_str())).ExecuteSQL(sql.c_str());
}

std::string SqlDate(DATE date) {
    return "'" + vosk::sql::OleToCanonicalDate(std::floor(date)).substr(0, 10) + "'";
}

std::string TakeExceptionText(CException* e) {
    std::string text = "Database error.";
    if (auto* dbe = dynamic_cast<CDBException*>(e)) text = dbe->m_strError.GetString();
    e->Delete();
    return text;
}

Database::Database(const std::string& dsn) : manager_(dsn.c_str(), SettingsUser().c_str()) {}

// ------------------------------------------------------------------------------ descriptor

void ApplyDesc(CKVTEntityBase& e, const RecordDesc& d) {
    auto text = [](const char* s) { return CString(s ? s : ""); };
    e.TableName = text(d.table);
    e.KeyFieldName = text(d.keyField);
    e.Key2FieldName = text(d.key2Field);
    e.ParentFieldName1 = text(d.parentField);
    e.ParentFieldName2 = text(d.parentField2);
    e.DescFieldName = text(d.descField);
    e.GuidColumnName = text(d.identityField);
    e.KeyStartDateName = text(d.startDateField);
    e.KeyEndDateName = text(d.endDateField);
    e.DefaultOrderBy = text(d.orderBy);
}

}  // namespace vosk::components

// The employee table against the employee interface: every column of EInfo is a typed property of
// IKVTEmployee under the same name (letter case aside) and of the matching type, and every typed
// property with a put is a column.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The automation type a column's declared database type reads as.
VARTYPE TypeOfColumn(const std::string& declared) {
    std::string t = declared.substr(0, declared.find('('));
    if (t == "varchar" || t == "nvarchar" || t == "char" || t == "nchar" || t == "uniqueidentifier")
        return VT_BSTR;
    if (t == "datetime" || t == "smalldatetime" || t == "date") return VT_DATE;
    if (t == "float" || t == "real" || t == "decimal" || t == "numeric" || t == "money") return VT_R8;
    if (t == "int" || t == "bit" || t == "smallint" || t == "tinyint") return VT_I4;
    return VT_EMPTY;
}

// name (lower case) -> (name as declared, automation type)
using Members = std::map<std::string, std::pair<std::string, VARTYPE>>;

Members EInfoColumns() {
    fs::path dir = fs::temp_directory_path() / ("vosk-einfo-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "e.db").string();
    vosk::sql::CreateDatabase(path);
    Members out;
    {
        auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + path);
        auto r = conn->Execute("SELECT * FROM EInfo WHERE 1 = 0");
        for (const auto& c : r.resultSets.at(0).columns) out[Lower(c.name)] = {c.name, TypeOfColumn(c.type)};
    }
    fs::remove_all(dir);
    return out;
}

// The column properties of IKVTEmployee: its own members (DISPIDs below 999; the object flag
// ForceReloadOfCachedItems is 999) that have a put, with the put's value type.
Members ColumnProperties() {
    EXPECT_EQ(DllRegisterServer(), S_OK);
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_VOSKEMPLOYEELib, 1, 0, 0, &lib), S_OK);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IKVTEmployee, &info), S_OK);
    lib->Release();
    Members out;
    if (!info) return out;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (info->GetFuncDesc(i, &f) != S_OK) continue;
        if (f->invkind == INVOKE_PROPERTYPUT && f->memid > 0 && f->memid < 999) {
            BSTR name = nullptr;
            info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
            std::string n = vosk::BstrToAnsi(name);
            SysFreeString(name);
            out[Lower(n)] = {n, f->lprgelemdescParam[f->cParams - 1].tdesc.vt};
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return out;
}

TEST(EmployeeColumns, TableAndInterfaceAgree) {
    Members columns = EInfoColumns();
    Members props = ColumnProperties();
    EXPECT_EQ(props.size(), 175u);
    for (const auto& [key, prop] : props) {
        auto c = columns.find(key);
        if (c == columns.end()) {
            ADD_FAILURE() << "property " << prop.first << " has no column in EInfo";
            continue;
        }
        EXPECT_EQ(c->second.second, prop.second) << prop.first << ": column and property types differ";
    }
    for (const auto& [key, col] : columns)
        EXPECT_TRUE(props.count(key)) << "column " << col.first << " of EInfo is no property of IKVTEmployee";
}

}  // namespace

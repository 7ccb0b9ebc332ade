// The test program is the employee server: it links the server's objects, so its module, object
// map and exports are the ones under test. The program registers itself into the test's runtime
// home once, so ProgIDs, the type library and error sources resolve as they do for the library.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "employee/runtime/Classes.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/bstr.h"

namespace employee_test {

namespace fs = std::filesystem;

// Registers the program as the server once for the whole run.
inline void RegisterOnce() {
    static HRESULT hr = DllRegisterServer();
    ASSERT_EQ(hr, S_OK);
}

using vosk::test::B;
using vosk::test::Take;

// Takes the thread's error information: description and source ("<none>" when there is none).
struct ThreadError {
    std::string description = "<none>";
    std::string source = "<none>";
    GUID guid{};
};
inline ThreadError TakeErrorInfo() {
    ThreadError out;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return out;
    BSTR b = nullptr;
    info->GetDescription(&b);
    out.description = Take(b);
    b = nullptr;
    info->GetSource(&b);
    out.source = Take(b);
    info->GetGUID(&out.guid);
    info->Release();
    return out;
}

// A new plain object of class T with one reference for the test.
template <class T>
T* NewObject() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    if (p) p->AddRef();
    return p;
}

// A fresh database of the employee tables for one test, removed afterwards.
class EmployeeDatabase {
public:
    EmployeeDatabase() {
        dir_ = fs::temp_directory_path() / ("vosk-employee-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vosk::sql::CreateDatabase((dir_ / "e.db").string(), {"100_employee.sql"});
        dsn_ = "Driver=SQLite;Database=" + (dir_ / "e.db").string();
    }
    ~EmployeeDatabase() {
        vosk::voskole::CloseThreadConnections();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const char* dsn() const { return dsn_.c_str(); }
    void Exec(const std::string& sql) { vosk::voskole::Database(dsn_.c_str()).ExecuteSQL(sql.c_str()); }
    // The first column of the first row, as text ("" when there is no row).
    std::string Query(const std::string& sql) {
        auto r = vosk::voskole::Database(dsn_.c_str()).GetConnection()->Execute(sql);
        if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return "";
        return r.resultSets[0].rows[0][0].AsText();
    }

private:
    fs::path dir_;
    std::string dsn_;
};

}  // namespace employee_test

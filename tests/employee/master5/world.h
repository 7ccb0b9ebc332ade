// A world for the tests of the employee's self-service, pending and hire-source records: the
// program registered as the employee server, its class objects serving creation by ProgID, and a
// fresh database of the employee tables for each test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "employee/runtime/Classes.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/sql.h"

namespace master5_test {

namespace fs = std::filesystem;

// A BSTR for the length of a statement.
class B {
public:
    B(const char* text) : b_(vosk::AllocBstrFromAnsi(text)) {}
    ~B() { SysFreeString(b_); }
    B(const B&) = delete;
    B& operator=(const B&) = delete;
    operator BSTR() const { return b_; }

private:
    BSTR b_;
};

inline std::string Take(BSTR b) {
    std::string s = vosk::BstrToAnsi(b);
    SysFreeString(b);
    return s;
}

inline std::string FieldText(IKVTEntity* e, const char* name) {
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(B(name), &b), S_OK) << name;
    return Take(b);
}

inline std::string LastError(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastError(&b);
    return Take(b);
}
inline std::string LastErrorExtended(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastErrorExtended(&b);
    return Take(b);
}

// The descriptions of a collection's items, in its order.
inline std::vector<std::string> Descriptions(IKVTCollection* c) {
    std::vector<std::string> out;
    LONG n = 0;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* e = nullptr;
        EXPECT_EQ(c->get_ItemByIx(i, &e), S_OK);
        if (!e) continue;
        BSTR b = nullptr;
        e->get_DescFieldValue(&b);
        out.push_back(Take(b));
        e->Release();
    }
    return out;
}

class World : public testing::Test {
protected:
    void SetUp() override {
        static HRESULT registered = DllRegisterServer();
        ASSERT_EQ(registered, S_OK);
        for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row) {
            IUnknown* cf = nullptr;
            ASSERT_EQ(DllGetClassObject(*row->pclsid, IID_IUnknown, reinterpret_cast<void**>(&cf)), S_OK);
            DWORD cookie = 0;
            CoRegisterClassObject(*row->pclsid, cf, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
            cf->Release();
            cookies_.push_back(cookie);
        }
        dir_ = fs::temp_directory_path() / ("vosk-master5-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vosk::sql::CreateDatabase((dir_ / "e.db").string(),
                                  {"100_employee.sql", "180_employee_kiosk.sql", "181_pending_employee.sql"});
        dsn_ = "Driver=SQLite;Database=" + (dir_ / "e.db").string();
        locksBefore_ = _Module.GetLockCount();
    }
    void TearDown() override {
        EXPECT_EQ(_Module.GetLockCount(), locksBefore_) << "an object outlived its test";
        vosk::SetClockForTesting(nullptr);
        for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
        vosk::voskole::CloseThreadConnections();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A new object of T on the test's database, with one reference for the test.
    template <class T>
    T* New() {
        CComObject<T>* p = nullptr;
        EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
        p->AddRef();
        p->m_strDSN = dsn_.c_str();
        return p;
    }
    // The employee `id` of company `co`, loaded (its row is made first when `store` is set).
    CEmployee* Employee(const char* co, const char* id, bool store = true) {
        if (store)
            Exec(std::string("INSERT INTO EInfo (co, id, lastname) VALUES ('") + co + "', '" + id +
                 "', 'Doe')");
        CEmployee* e = New<CEmployee>();
        IKVTEntity* entity = static_cast<IKVTEmployee*>(e);
        EXPECT_EQ(entity->put_Field(B("co"), B(co)), S_OK);
        EXPECT_EQ(entity->Load(B(id), 0), S_OK);
        return e;
    }

    void Exec(const std::string& sql) { vosk::voskole::Database(dsn_.c_str()).ExecuteSQL(sql.c_str()); }
    // The first column of each row, as text.
    std::vector<std::string> Column(const std::string& sql) {
        auto r = vosk::voskole::Database(dsn_.c_str()).GetConnection()->Execute(sql);
        std::vector<std::string> out;
        if (r.resultSets.empty()) return out;
        for (auto& row : r.resultSets[0].rows) out.push_back(row[0].IsNull() ? "<null>" : row[0].AsText());
        return out;
    }
    std::string Query(const std::string& sql) {
        auto rows = Column(sql);
        return rows.empty() ? "" : rows[0];
    }

    std::string dsn_;
    fs::path dir_;
    std::vector<DWORD> cookies_;
    LONG locksBefore_ = 0;
};

}  // namespace master5_test

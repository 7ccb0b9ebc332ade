#include "tests/employee/master3/world.h"

#include "outside/voskole/internal.h"
#include "platform/sql/sql.h"

namespace master3_test {

void World::SetUp() {
    home_ = std::make_unique<vosk::fixtures::TestHome>();
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::AddSmallCompany();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row) {
        IUnknown* cf = nullptr;
        ASSERT_EQ(DllGetClassObject(*row->pclsid, IID_IUnknown, reinterpret_cast<void**>(&cf)), S_OK);
        DWORD cookie = 0;
        CoRegisterClassObject(*row->pclsid, cf, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        cf->Release();
        cookies_.push_back(cookie);
    }
}

void World::TearDown() {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
    cookies_.clear();
    home_.reset();
}

Ref<IKVTEmployee> World::Employee(const char* id) {
    IKVTEmployee* e = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_Employee, nullptr, CLSCTX_ALL, IID_IKVTEmployee, reinterpret_cast<void**>(&e)),
        S_OK);
    EXPECT_EQ(e->put_Field(B("co"), B(vosk::fixtures::kSmallCo)), S_OK);
    EXPECT_EQ(e->Load(B(id), 0), S_OK);
    return Ref<IKVTEmployee>(e);
}

std::vector<std::string> World::Rows(const std::string& sql) {
    std::string dsn = "Driver=SQLite;Database=" + home_->DatabasePath();
    auto result = vosk::voskole::Database(dsn.c_str()).GetConnection()->Execute(sql);
    std::vector<std::string> out;
    if (result.resultSets.empty()) return out;
    for (auto& row : result.resultSets[0].rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) line += "|";
            line += row[i].IsNull() ? "<null>" : row[i].AsText();
        }
        out.push_back(line);
    }
    return out;
}

std::string World::LastError(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastError(&b);
    return Take(b);
}

}  // namespace master3_test

#include "tests/employee/master3/world.h"

#include "outside/voskole/internal.h"
#include "platform/sql/sql.h"

namespace master3_test {

void World::SetUp() {
    world_.Start();
}

void World::TearDown() {
    world_.Stop();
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
    std::string dsn = "Driver=SQLite;Database=" + world_.home().DatabasePath();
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

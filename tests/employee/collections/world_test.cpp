// The quick-list helper and the payroll-group link in a runtime home with the outside components
// and the small company, and a collection walked by For Each from a script.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "employee/runtime/Classes.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

struct ComInit {
    ComInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
} g_comInit;

struct B {
    explicit B(const char* text) : b(vosk::AllocBstrFromAnsi(text)) {}
    ~B() { SysFreeString(b); }
    operator BSTR() const { return b; }
    BSTR b;
};

using vosk::test::Take;

template <class T>
T* Create(const char* progId, const IID& iid) {
    CLSID clsid{};
    B name(progId);
    if (FAILED(CLSIDFromProgID(name, &clsid))) return nullptr;
    T* p = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&p));
    return p;
}

std::string Field(IKVTEntity* e, const char* name) {
    BSTR b = nullptr;
    e->get_Field(B(name), &b);
    return Take(b);
}

// A home with the components and the built employee server registered, and the small company.
// Objects are made by ProgID, in the server library, as its clients make them.
class WorldTest : public testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<vosk::fixtures::TestHome>();
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        void* lib = dlopen(EMPLOYEE_SERVER_PATH, RTLD_NOW);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    void TearDown() override {
        vosk::voskole::CloseThreadConnections();
        home_.reset();
    }
    std::unique_ptr<vosk::fixtures::TestHome> home_;
};

// What one QLColl call hands out: the schools of the records, in order.
std::vector<std::string> Schools(IKVTQLHelper* helper, const char* type, const char* id, const char* filter,
                                 std::vector<IKVTEntity*>* items = nullptr) {
    IDispatch* disp = nullptr;
    HRESULT hr = helper->get_QLColl(B(type), B(id), B(filter), &disp);
    EXPECT_EQ(hr, S_OK) << type << " " << id;
    std::vector<std::string> out;
    if (!disp) return out;
    IKVTCollection* coll = nullptr;
    EXPECT_EQ(disp->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&coll)), S_OK);
    disp->Release();
    LONG n = 0;
    coll->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* e = nullptr;
        coll->get_ItemByIx(i, &e);
        out.push_back(Field(e, "school"));
        if (items)
            items->push_back(e);
        else
            e->Release();
    }
    coll->Release();
    return out;
}

TEST_F(WorldTest, QuickListsComeFromOneLoadPerTypeAndFilter) {
    RunSql(
        "INSERT INTO EEdu (co, ID, school) VALUES ('TST', '100', 'Zeta')\n"
        "INSERT INTO EEdu (co, ID, school) VALUES ('TST', '100', 'Alpha')\n"
        "INSERT INTO EEdu (co, ID, school) VALUES ('TST', '101', 'Mid')\n"
        "INSERT INTO EEdu (co, ID, school) VALUES ('TST', 'A1', 'Lettered')\n"
        "INSERT INTO EEdu (co, ID, school) VALUES ('OTH', '100', 'Elsewhere')\n");
    IKVTQLHelper* helper = Create<IKVTQLHelper>("VoskEmployee.EQLHelper", IID_IKVTQLHelper);
    ASSERT_NE(helper, nullptr);
    const char* filter = "co = 'TST'";

    // The owner's records in the order the load listed them (by school).
    std::vector<IKVTEntity*> first;
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "100", filter, &first),
              (std::vector<std::string>{"Alpha", "Zeta"}));
    // The next owner comes from the same load.
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "101", filter), std::vector<std::string>{"Mid"});
    // No such owner, or one that differs only in letter case: an empty collection.
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "999", filter), std::vector<std::string>{});
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "a1", filter), std::vector<std::string>{});
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "A1", filter), std::vector<std::string>{"Lettered"});

    // Two collections of the same owner share the same records.
    std::vector<IKVTEntity*> second;
    Schools(helper, "VoskEmployee.EEdu", "100", filter, &second);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], first[0]);
    for (IKVTEntity* e : first) e->Release();
    for (IKVTEntity* e : second) e->Release();

    // A record written to the table since (here by a statement outside the framework) makes the
    // next request read again.
    RunSql("INSERT INTO EEdu (co, ID, school) VALUES ('TST', '101', 'Late')");
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "101", filter), (std::vector<std::string>{"Late", "Mid"}));

    // Another filter is another load, which sees the late record.
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "101", "co = 'TST' AND ID = '101'"),
              (std::vector<std::string>{"Late", "Mid"}));

    // A class that cannot be created: its failure, and nothing written.
    IDispatch* disp = reinterpret_cast<IDispatch*>(1);
    EXPECT_TRUE(FAILED(helper->get_QLColl(B("VoskEmployee.NoSuchClass"), B("100"), B(filter), &disp)));
    EXPECT_EQ(disp, nullptr);
    helper->Release();
}

// Type and filter are separate parts of the load key: a type that is a prefix of another cannot
// borrow the other's records by running into its filter.
TEST_F(WorldTest, QuickListKeysKeepTypeAndFilterApart) {
    RunSql("INSERT INTO EEdu (co, ID, school) VALUES ('TST', '100', 'Alpha')");
    IKVTQLHelper* helper = Create<IKVTQLHelper>("VoskEmployee.EQLHelper", IID_IKVTQLHelper);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(Schools(helper, "VoskEmployee.EEdu", "100", "co='TST'"), std::vector<std::string>{"Alpha"});
    IDispatch* disp = nullptr;
    EXPECT_TRUE(FAILED(helper->get_QLColl(B("VoskEmployee.EEd"), B("100"), B("uco='TST'"), &disp)));
    EXPECT_EQ(disp, nullptr);
    helper->Release();
}

// A link saved under an employee reloads with the employee's links and finds its payroll group
// through the employee. The link holds the group's identity value and the employee opens the
// group by it, so the group here is one whose key is its identity value.
TEST_F(WorldTest, SavedLinkReloadsAndResolvesItsPayrollGroup) {
    RunSql("UPDATE CPayrollGroup SET groupId = guidfield WHERE co = 'TST'");
    const std::string groupId = QueryText("SELECT groupId FROM CPayrollGroup WHERE co = 'TST'");
    IKVTEntity* employee = Create<IKVTEntity>("VoskEmployee.Employee", IID_IKVTEntity);
    ASSERT_NE(employee, nullptr);
    ASSERT_EQ(employee->Load(B("100"), 0), S_OK);
    IDispatch* disp = nullptr;
    ASSERT_EQ(employee->GetEntity(B("VoskCompany.CPayrollGroup"), B(groupId.c_str()), 0, &disp), S_OK);
    IKVTEntity* group = nullptr;
    ASSERT_EQ(disp->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&group)), S_OK);
    disp->Release();

    IKVTLEmployeePayrollGroup* link = Create<IKVTLEmployeePayrollGroup>("VoskEmployee.LEmployeePayrollGroup",
                                                                        IID_IKVTLEmployeePayrollGroup);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->put_Parent(employee), S_OK);
    BSTR guid = nullptr;
    ASSERT_EQ(employee->get_guidColumn(&guid), S_OK);
    const std::string employeeGuid = Take(guid);
    BSTR b = nullptr;
    ASSERT_EQ(link->get_identity1(&b), S_OK);
    EXPECT_EQ(Take(b), employeeGuid);
    ASSERT_EQ(link->put_PayrollGroup(group), S_OK);
    ASSERT_EQ(link->put_co(B("TST")), S_OK);
    ASSERT_EQ(link->SaveChanges(), S_OK);
    link->Release();
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup"), "1");

    // The employee's links, as the employee loads them.
    IKVTCollection* links = nullptr;
    std::string filter = "identity1='" + employeeGuid + "'";
    ASSERT_EQ(employee->get_XCollection(B("VoskEmployee.LEmployeePayrollGroup"), B(filter.c_str()), &links),
              S_OK);
    LONG n = 0;
    ASSERT_EQ(links->get_Count(&n), S_OK);
    ASSERT_EQ(n, 1);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(links->get_ItemByIx(0, &item), S_OK);
    IKVTLEmployeePayrollGroup* reloaded = nullptr;
    ASSERT_EQ(item->QueryInterface(IID_IKVTLEmployeePayrollGroup, reinterpret_cast<void**>(&reloaded)), S_OK);
    item->Release();
    IKVTEntity* found = nullptr;
    ASSERT_EQ(reloaded->get_PayrollGroup(&found), S_OK);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Field(found, "description"), "Weekly employees");
    found->Release();
    ASSERT_EQ(reloaded->get_Target(&found), S_OK);
    EXPECT_EQ(Field(found, "groupId"), groupId);
    found->Release();
    reloaded->Release();
    links->Release();
    group->Release();
    employee->Release();
}

// For Each in a script walks a collection of the server in order, through _NewEnum.
TEST(ScriptTest, ForEachVisitsEveryItemInOrder) {
    fs::path home = fs::temp_directory_path() / ("vosk-foreach-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    auto run = [&](const std::string& program, const std::vector<std::string>& args) {
        vosk::test::RunResult r = vosk::test::RunProgram(program, args, (home / "output.txt").string(),
                                                         vosk::test::EnvironmentWithHome(home.string()));
        return std::make_pair(r.status, r.output);
    };

    auto reg = run(REGSVR_PATH, {EMPLOYEE_SERVER_PATH});
    ASSERT_EQ(reg.first, 0) << reg.second;
    std::ofstream(home / "t.vbs") << "Set c = CreateObject(\"VoskEmployee.EToDateCollection\")\n"
                                     "For i = 1 To 3\n"
                                     "  Set e = CreateObject(\"VoskEmployee.EEdu\")\n"
                                     "  e.Mode = i * 10\n"
                                     "  c.Add e\n"
                                     "Next\n"
                                     "For Each x In c\n"
                                     "  WScript.Echo x.Mode\n"
                                     "Next\n"
                                     "WScript.Echo c.Count\n";
    auto r = run(SCRIPT_PATH, {(home / "t.vbs").string()});
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(r.second, "10\n20\n30\n3\n");
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace

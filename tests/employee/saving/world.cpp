#include "tests/employee/saving/world.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "employee/runtime/VoskEmployee.h"
#include "platform/com/objbase.h"
#include "platform/registry/home.h"
#include "tests/employee/common/server_world.h"

extern char** environ;

namespace saving_test {

namespace {

// One home for the program: components, the small company and the program as the server.
class World : public testing::Environment {
public:
    void SetUp() override {
        world_.Open();
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    void TearDown() override { world_.Stop(); }

private:
    vosk::test::EmployeeServerWorld world_;
};

[[maybe_unused]] testing::Environment* const world = testing::AddGlobalTestEnvironment(new World);

HRESULT Invoke(IDispatch* d, const char16_t* name, WORD flags, DISPPARAMS* params, VARIANT* out) {
    std::u16string n(name);
    LPOLESTR names[] = {n.data()};
    DISPID id = 0;
    HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, out, nullptr, nullptr);
}

}  // namespace

_com_ptr_t<IKVTEntity> Create(const char16_t* progId) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) _com_issue_error(hr);
    IKVTEntity* p = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p));
    if (FAILED(hr)) _com_issue_error(hr);
    return _com_ptr_t<IKVTEntity>(p, false);
}

HRESULT GetByName(IDispatch* d, const char16_t* name, VARIANT* out) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return Invoke(d, name, DISPATCH_PROPERTYGET, &none, out);
}

HRESULT PutByName(IDispatch* d, const char16_t* name, const VARIANT& value) {
    VARIANT arg = value;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    return Invoke(d, name, DISPATCH_PROPERTYPUT, &params, nullptr);
}

_com_ptr_t<IKVTEntity> Company(const std::string& script) {
    _com_ptr_t<IKVTEntity> co = Create(u"VoskCompany.Company");
    HRESULT hr = co->Load(B(vosk::fixtures::kSmallCo), 0);
    if (FAILED(hr)) _com_issue_error(hr);
    _variant_t text(script.c_str());
    hr = PutByName(co, u"Script", text);
    if (FAILED(hr)) _com_issue_error(hr);
    return co;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args) {
    return vosk::test::RunProgram(program, args, vosk::RuntimeHome() + "/output.txt");
}

std::string Unique(const char* prefix) {
    static std::atomic<int> n{0};
    return std::string(prefix) + std::to_string(++n);
}

int Rows(const std::string& school) {
    return std::stoi(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EEdu WHERE school = '" + school + "'"));
}

std::string Text(IKVTEntity* e, HRESULT (IKVTEntity::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((e->*get)(&b), S_OK);
    return Take(b);
}

Edu::Edu(IKVTEntity* parent, bool withId) : edu(NewObject<CEEdu>()), school(Unique("School ")) {
    if (parent) {
        EXPECT_EQ(edu->put_Parent(parent), S_OK);
    }
    if (withId) {
        EXPECT_EQ(edu->put_ID(B("H1")), S_OK);
    }
    EXPECT_EQ(edu->put_co(B(vosk::fixtures::kSmallCo)), S_OK);
    EXPECT_EQ(edu->put_school(B(school.c_str())), S_OK);
    EXPECT_EQ(entity()->put_LastError(B("kept")), S_OK);
}

Edu::~Edu() { edu->Release(); }

std::string Edu::Field(HRESULT (IKVTEEdu::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((edu->*get)(&b), S_OK);
    return Take(b);
}

std::string Hooks(const std::string& before, const std::string& after) {
    return "Function EEdu_SaveChanges(s, c, e, ent)\n" + before +
           "\nEnd Function\n"
           "Function EEdu_PostSaveChanges(s, c, e, ent)\n" +
           after + "\nEnd Function\n";
}

}  // namespace saving_test

// SaveChanges with the company's save scripts through a stand-in company and script runner: the
// runner's failures and by-reference answers, the hooks' names and objects, and what a batch of
// saves keeps of a company's runner and of the hooks its script lacks.
#include <optional>

#include "employee/runtime/EntityPropsSave.h"
#include "outside/components/company/VoskCompany.h"
#include "tests/employee/saving/world.h"

namespace saving_test {
namespace {

constexpr IID kIID_IKVTCompany = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0024");
constexpr IID kIID_IKVTSVBScript = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0025");

// The script runner's interface, as the save calls it.
using ScriptRunner = ::IKVTSVBScript;

// A runner that answers what the test says and remembers what it was given. The objects are kept
// as the addresses they came as: the stand-in company below answers the company's interface with a
// record's, so its pointer is compared, never converted to another interface.
struct FakeRunner : ScriptRunner {
    HRESULT answer = S_OK;
    VARIANT value{};
    std::vector<std::string> names;
    std::vector<const void*> companies, entities, others;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIID_IKVTSVBScript) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT CallFunction(BSTR name, IKVTSystem* sys, IKVTCompany* co, IKVTEmployee* emp, IKVTEntity* ent,
                         VARIANT* result) override {
        names.push_back(vosk::BstrToAnsi(name));
        companies.push_back(co);
        entities.push_back(ent);
        others.push_back(sys);
        others.push_back(emp);
        *result = value;  // plain values and references only: nothing to copy
        return answer;
    }
    HRESULT get_Script(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Script(BSTR) override { return E_NOTIMPL; }
    HRESULT HasFunction(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT FireEvent(BSTR, IDispatch*, IDispatch*, IDispatch*, IDispatch*) override { return E_NOTIMPL; }
    HRESULT RunCalcCode(BSTR, IDispatch*, IDispatch*, IDispatch*, IDispatch*, IDispatch*, IDispatch*) override {
        return E_NOTIMPL;
    }
    HRESULT SetProgress(IDispatch*, LONG) override { return E_NOTIMPL; }
};

// A record that answers as a company: its VBScriptRunner is what the test says, call by call.
class CFakeCompany : public CESkill {
public:
    BEGIN_COM_MAP(CFakeCompany)
    COM_INTERFACE_ENTRY_IID(kIID_IKVTCompany, IKVTESkill)
    COM_INTERFACE_ENTRY_CHAIN(CESkill)
    END_COM_MAP()

    enum Give { Runner, NoObject, Failure, NotARunner };
    std::vector<Give> gives{Runner};  // the last one repeats
    size_t calls = 0;
    FakeRunner* runner = nullptr;

    static constexpr DISPID kRunnerId = 4242;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
        if (n == 1 && std::u16string(names[0]) == u"VBScriptRunner") {
            *ids = kRunnerId;
            return S_OK;
        }
        return CESkill::GetIDsOfNames(riid, names, n, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* info, UINT* arg) override {
        if (id != kRunnerId) return CESkill::Invoke(id, riid, lcid, flags, params, result, info, arg);
        Give g = gives[std::min(calls++, gives.size() - 1)];
        VariantInit(result);
        switch (g) {
            case Runner:
                result->vt = VT_DISPATCH;
                result->pdispVal = runner;
                return S_OK;
            case NoObject:
                return S_OK;
            case Failure:
                return E_ACCESSDENIED;
            case NotARunner:
                result->vt = VT_DISPATCH;
                result->pdispVal = static_cast<IKVTESkill*>(this);
                AddRef();
                return S_OK;
        }
        return E_UNEXPECTED;
    }
    IKVTEntity* entity() { return static_cast<IKVTEntity*>(static_cast<IKVTESkill*>(this)); }
};

// A stand-in company under which an education record waits to be saved; the company's texts are
// set after the record is under it.
struct FakeWorld {
    explicit FakeWorld(const char* text = "company says no", const char* extended = "its detail")
        : company(NewObject<CFakeCompany>()), record(company->entity()) {
        company->runner = &runner;
        company->entity()->put_LastError(B(text));
        company->entity()->put_LastErrorExtended(B(extended));
        VariantInit(&runner.value);
    }
    ~FakeWorld() { company->Release(); }
    CComObject<CFakeCompany>* company;
    FakeRunner runner;
    Edu record;
};

// A company that gives no usable runner makes the save fail with its texts, and nothing is written.
TEST(SaveHooks, AHookThatCannotBeRunFailsTheSaveWithTheCompanysTexts) {
    for (CFakeCompany::Give g : {CFakeCompany::NoObject, CFakeCompany::Failure, CFakeCompany::NotARunner}) {
        SCOPED_TRACE(static_cast<int>(g));
        FakeWorld w;
        w.company->gives = {g};
        EXPECT_EQ(w.record.entity()->SaveChanges(), E_FAIL);
        EXPECT_EQ(Rows(w.record.school), 0);
        EXPECT_EQ(Text(w.record.entity(), &IKVTEntity::get_LastError),
                  "Unable to execute script: company says no");
        EXPECT_EQ(Text(w.record.entity(), &IKVTEntity::get_LastErrorExtended), "its detail");
    }
    FakeWorld silent("", "");
    silent.company->gives = {CFakeCompany::NoObject};
    EXPECT_EQ(silent.record.entity()->SaveChanges(), E_FAIL);
    EXPECT_EQ(Text(silent.record.entity(), &IKVTEntity::get_LastError), "Unable to execute script: ");
}

// When the after-save hook cannot be run the row stays written and the save answers E_FAIL.
TEST(SaveHooks, AnAfterHookThatCannotBeRunLeavesTheRowWritten) {
    FakeWorld w;
    w.company->gives = {CFakeCompany::Runner, CFakeCompany::NoObject};
    EXPECT_EQ(w.record.entity()->SaveChanges(), E_FAIL);
    EXPECT_EQ(Rows(w.record.school), 1);
    EXPECT_EQ(Text(w.record.entity(), &IKVTEntity::get_LastError).rfind("Unable to execute script: ", 0), 0u);
}

// The runner's answers: a Boolean false by value or by reference with S_OK cancels; any other
// answer, or any result code but S_OK, lets the save go on.
TEST(SaveHooks, TheRunnersAnswersAsTheyCancelOrNot) {
    static VARIANT_BOOL no = VARIANT_FALSE, yes = VARIANT_TRUE;
    struct Case {
        HRESULT answer;
        VARTYPE vt;
        VARIANT_BOOL* ref;
        VARIANT_BOOL value;
        HRESULT expected;
    };
    for (const Case& c : std::vector<Case>{
             {S_OK, VT_BOOL, nullptr, VARIANT_FALSE, E_FAIL},
             {S_OK, VT_BYREF | VT_BOOL, &no, 0, E_FAIL},
             {S_OK, VT_BYREF | VT_BOOL, &yes, 0, S_OK},
             {S_OK, VT_I4, nullptr, 0, S_OK},
             {S_FALSE, VT_BOOL, nullptr, VARIANT_FALSE, S_OK},
             {E_FAIL, VT_BOOL, nullptr, VARIANT_FALSE, S_OK},
         }) {
        FakeWorld w;
        w.runner.answer = c.answer;
        w.runner.value.vt = c.vt;
        if (c.ref)
            w.runner.value.pboolVal = c.ref;
        else if (c.vt == VT_BOOL)
            w.runner.value.boolVal = c.value;
        else
            w.runner.value.lVal = 0;
        EXPECT_EQ(w.record.entity()->SaveChanges(), c.expected);
        EXPECT_EQ(Rows(w.record.school), c.expected == S_OK ? 1 : 0);
        // A cancelled save keeps the texts it found; a save that went on has its own (none).
        EXPECT_EQ(Text(w.record.entity(), &IKVTEntity::get_LastError), c.expected == S_OK ? "" : "kept");
    }
}

// Both hooks are named by the class's entity name and given the company and the entity.
TEST(SaveHooks, HooksAreNamedByTheEntityAndGivenTheCompanyAndTheEntity) {
    FakeWorld w;
    EXPECT_EQ(w.record.entity()->SaveChanges(), S_OK) << Text(w.record.entity(), &IKVTEntity::get_LastError);
    EXPECT_EQ(w.runner.names, (std::vector<std::string>{"EEdu_SaveChanges", "EEdu_PostSaveChanges"}));
    ASSERT_EQ(w.runner.companies.size(), 2u);
    EXPECT_EQ(w.runner.companies[0], w.company->entity());
    EXPECT_EQ(w.runner.entities[0], w.record.entity());
    for (const void* other : w.runner.others) EXPECT_EQ(other, nullptr);
}

// In a batch of saves a company is asked once for a hook its script lacks (S_FALSE); a hook that
// runs code makes the batch ask again, as the code may change the script; every save outside a
// batch asks.
TEST(SaveHooks, ABatchAsksACompanyOnceForAHookItLacksUntilAHookRunsCode) {
    FakeWorld a, b;
    a.runner.answer = S_FALSE;
    b.runner.answer = S_OK;
    const std::vector<std::string> both{"EEdu_SaveChanges", "EEdu_PostSaveChanges"};
    {
        entityprops::HookBatch batch;
        Edu second(a.company->entity());
        EXPECT_EQ(a.record.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(second.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(a.runner.names, both);
        EXPECT_EQ(Rows(a.record.school) + Rows(second.school), 2);
        // Another company is asked for itself; its hooks run code.
        EXPECT_EQ(b.record.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(b.runner.names, both);
        Edu third(a.company->entity());
        EXPECT_EQ(third.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(a.runner.names.size(), 4u);
        ASSERT_EQ(a.runner.entities.size(), 4u);
        EXPECT_EQ(a.runner.entities[3], third.entity());
    }
    Edu fourth(a.company->entity());
    EXPECT_EQ(fourth.entity()->SaveChanges(), S_OK);
    Edu fifth(a.company->entity());
    EXPECT_EQ(fifth.entity()->SaveChanges(), S_OK);
    EXPECT_EQ(a.runner.names.size(), 8u);
}

// In a batch the runner a company gave answers that company's next hooks; a hook that runs code
// makes the batch ask the company for a runner again, as the code may have changed its script.
TEST(SaveHooks, ABatchTakesACompanysRunnerOnceUntilAHookRunsCode) {
    FakeWorld w;
    entityprops::HookBatch batch;
    EXPECT_EQ(w.record.entity()->SaveChanges(), S_OK);  // both hooks run code
    EXPECT_EQ(w.company->calls, 2u);
    w.runner.answer = S_FALSE;
    Edu second(w.company->entity());
    EXPECT_EQ(second.entity()->SaveChanges(), S_OK);
    EXPECT_EQ(w.company->calls, 3u);
    EXPECT_EQ(w.runner.names.size(), 4u);
    Edu third(w.company->entity());
    EXPECT_EQ(third.entity()->SaveChanges(), S_OK);
    EXPECT_EQ(w.company->calls, 3u);
    EXPECT_EQ(w.runner.names.size(), 4u);
    EXPECT_EQ(Rows(w.record.school) + Rows(second.school) + Rows(third.school), 3);
}

// The hooks a company's script text lacks are kept from save to save by the text: a text changed
// through the company's Script (between batches or saves outside one), by a hook's own code within
// a batch, or through SQL and a load of the company runs its hooks at the next save.
TEST(SaveHooks, KeptAnswersOfAScriptTextDoNotOutliveTheText) {
    const std::string lacking = "Sub Other()\nEnd Sub\n";
    const std::string cancels = Hooks("EEdu_SaveChanges = False");
    auto save = [](IKVTEntity* company, bool batched) {
        std::optional<entityprops::HookBatch> batch;
        if (batched) batch.emplace();
        Edu r(company);
        HRESULT hr = r.entity()->SaveChanges();
        EXPECT_EQ(Rows(r.school), hr == S_OK ? 1 : 0);
        return hr;
    };
    auto saveInBatch = [&](IKVTEntity* company) { return save(company, true); };
    for (bool batched : {true, false}) {  // through the company's Script
        SCOPED_TRACE(batched ? "in batches" : "outside a batch");
        _com_ptr_t<IKVTEntity> co = Company(lacking);
        EXPECT_EQ(save(co, batched), S_OK);
        EXPECT_EQ(save(co, batched), S_OK);
        ASSERT_EQ(PutByName(co, u"Script", _variant_t(cancels.c_str())), S_OK);
        EXPECT_EQ(save(co, batched), E_FAIL);
        ASSERT_EQ(PutByName(co, u"Script", _variant_t(lacking.c_str())), S_OK);
        EXPECT_EQ(save(co, batched), S_OK);
    }
    {  // by the after-save hook of the batch's first save, which gives the company a cancelling text
        const std::string sets =
            "Function EEdu_PostSaveChanges(s, c, e, ent)\n"
            "  c.Script = \"Function EEdu_SaveChanges(s, c, e, ent)\" & vbLf & "
            "\"EEdu_SaveChanges = False\" & vbLf & \"End Function\"\n"
            "End Function\n";
        _com_ptr_t<IKVTEntity> co = Company(sets);
        EXPECT_EQ(saveInBatch(co), S_OK);  // the before-save hook is noted missing for this text
        ASSERT_EQ(PutByName(co, u"Script", _variant_t(sets.c_str())), S_OK);
        entityprops::HookBatch batch;
        Edu first(co), second(co);
        EXPECT_EQ(first.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(second.entity()->SaveChanges(), E_FAIL);
        EXPECT_EQ(Rows(first.school) + Rows(second.school), 1);
    }
    {  // through SQL, seen by the company's next load
        const bool none = vosk::fixtures::QueryText(
                              "SELECT COUNT(*) FROM Company WHERE co = 'TST' AND script IS NULL") == "1";
        const std::string stored = vosk::fixtures::QueryText("SELECT script FROM Company WHERE co = 'TST'");
        auto setStored = [](const std::string& text, bool null = false) {
            std::string quoted = "'";
            for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            quoted += "'";
            vosk::fixtures::RunSql("UPDATE Company SET script = " + (null ? std::string("NULL") : quoted) +
                                   " WHERE co = 'TST'");
        };
        setStored(lacking);
        _com_ptr_t<IKVTEntity> co = Create(u"VoskCompany.Company");
        ASSERT_EQ(co->Load(B(vosk::fixtures::kSmallCo), 0), S_OK);
        EXPECT_EQ(saveInBatch(co), S_OK);
        EXPECT_EQ(saveInBatch(co), S_OK);
        setStored(cancels);
        ASSERT_EQ(co->Load(B(vosk::fixtures::kSmallCo), 0), S_OK);
        EXPECT_EQ(saveInBatch(co), E_FAIL);
        setStored(stored, none);
    }
}

}  // namespace
}  // namespace saving_test

// The paycheck calculation: the stage order of each kind of check with the events of both script
// channels, a failing stage and a second calculation afterwards, the no-data skip, nested calls, the
// net-to-gross search and the collection's calculation order.
//
// The stages are driven through the paycheck's stage hook: it records each stage and gives the result
// and the lines the test wants. The company's script runner, the paycheck script host and the paycheck
// extension are late-bound stand-ins that record what reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/EPaycheckCollection.h"
#include "employee/paycheck/PaycheckEventRunner.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::RunSql;
using vosk::script::HostObject;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;
using Log = std::vector<std::string>;

// The argument is copied first, so the conversion to a string never changes the caller's VARIANT.
// The narrow pointer belongs to the temporary _bstr_t, which lives until the std::string result
// has been built from it.
std::string Text(const VARIANT* v) {
    _variant_t copy(*v);
    return static_cast<const char*>(_bstr_t(copy));
}

// A late-bound object whose members append "<prefix><first argument>" to the log and answer S_OK.
struct Recorder {
    // The recorder owns this one reference and gives it back in its destructor. Copying is deleted
    // because two recorders would then release the same object twice.
    HostObject* object = new HostObject;
    ~Recorder() { object->Release(); }
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // The lambda keeps `log` as a bare pointer, so the log must live as long as calls can come in,
    // while prefix and result are copied. With the prefix "R:" and a first argument
    // "EPaycheck_PreDoWC" the entry is "R:EPaycheck_PreDoWC"; without a string as first argument
    // the entry is the prefix alone.
    void Record(Log* log, const std::u16string& member, const std::string& prefix, HRESULT result = S_OK) {
        object->add(member, [log, prefix, result](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            // The mask drops the by-reference flag, so a string passed by reference counts as a
            // name too.
            bool named = !args.empty() && (args[0]->vt & VT_TYPEMASK) == VT_BSTR;
            log->push_back(prefix + (named ? Text(args[0]) : std::string()));
            return result;
        });
    }
    // For members that the calculation calls but no test looks at: they succeed without an entry,
    // which keeps the comparisons of a whole log exact.
    void Quiet(const std::u16string& member) {
        object->add(member, [](std::vector<VARIANT*>&, VARIANT*, WORD) { return S_OK; });
    }
    IDispatch* get() { return object; }
};

// A paycheck whose filled stages answer the test's hook as the stages not yet filled do, so that
// the driver's order and failure handling are seen without the stages' own work.
class HookedPaycheck : public CEPaycheck {
public:
    // This is separate from the base class's own stage hook, which serves the stages not
    // overridden here, such as PostSpecialDeductions and CalculateEmployerTaxes. A test that
    // replaces one hook must replace the other as well, or part of the stages still goes to the
    // old one.
    CEPaycheck::StageHook hook;
    // A stage without an argument reports 0, which is why the logs show "DoWC(0)". Without a hook
    // each overridden stage simply succeeds.
    HRESULT Hooked(const char* stage, LONG arg = 0) { return hook ? hook(*this, stage, arg) : S_OK; }
    HRESULT PostMatchingDeductions() override { return Hooked("PostMatchingDeductions"); }
    HRESULT PostDeductions(LONG bPretax) override { return Hooked("PostDeductions", bPretax); }
    HRESULT MakeupShortfall() override { return Hooked("MakeupShortfall"); }
    HRESULT DirectDeposits() override { return Hooked("DirectDeposits"); }
    HRESULT Do401kMatch() override { return Hooked("Do401kMatch"); }
    HRESULT UpdateYearToDates(LONG taxesOnly) override { return Hooked("UpdateYearToDates", taxesOnly); }
    HRESULT EvaluateAccrualUsage() override { return Hooked("EvaluateAccrualUsage"); }
    HRESULT CheckCovidSickCredit() override { return Hooked("CheckCovidSickCredit"); }
    HRESULT CheckCovidFamilyCredit() override { return Hooked("CheckCovidFamilyCredit"); }
    HRESULT CheckCovidArpaSickCredit() override { return Hooked("CheckCovidArpaSickCredit"); }
    HRESULT CheckCovidArpaFamilyCredit() override { return Hooked("CheckCovidArpaFamilyCredit"); }
    HRESULT FindAgencies(IDispatch*) override { return Hooked("FindAgencies"); }
    HRESULT PostInsurance(LONG bPretax) override { return Hooked("PostInsurance", bPretax); }
    HRESULT CalculateTaxes(LONG bTaxesOnly) override { return Hooked("CalculateTaxes", bTaxesOnly); }
    HRESULT UpdateBalances() override { return Hooked("UpdateBalances"); }
    HRESULT PostRecurring(LONG bOther) override { return Hooked("PostRecurring", bOther); }
    HRESULT CalculatePay() override { return Hooked("CalculatePay"); }
    HRESULT PostSpecialPays() override { return Hooked("PostSpecialPays"); }
    HRESULT RropOvertimePremium(CString, CString, CString) override { return Hooked("RropOvertimePremium"); }
    HRESULT PrevailingWage() override { return Hooked("PrevailingWage"); }
    HRESULT AutoDistribution() override { return Hooked("AutoDistribution"); }
    HRESULT DoWC() override { return Hooked("DoWC"); }
};

class CalcWorld : public testing::Test {
protected:
    // The database world is started once for a suite, not for each test, so rows changed by one
    // test are seen by the next unless they are put back. PaWorld inherits this function, and its
    // suite therefore starts and stops the same static world for itself.
    static void SetUpTestSuite() {
        world_.Start();
        RunSql(
               "UPDATE CEarn SET earnType = 'Reg' WHERE ecode = 'REG'");
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        // A fatal failure here keeps the test body from running, but TearDown is still called;
        // that is why it checks company_ for null.
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        runner_.Quiet(u"SetProgress");
        runner_.Record(&log_, u"FireEvent", "R:");
        host_.Quiet(u"ProgressHolder");
        host_.Quiet(u"LockPaycheck");
        host_.Record(&log_, u"ReleasePaycheck", "released");
        host_.Record(&log_, u"Fire", "S:");
        // The negative-check step is done by the extension, not by a stage, so its entry is
        // written without parentheses. Stages() leaves it out for that reason, and the tests that
        // compare the whole log still see where it falls.
        extension_.Record(&log_, u"HandleNegativePaycheck", "CheckCalculation");
        // The letter in front tells the tests which kind of progress call was made: error,
        // warning, item, action or info. Each call goes into progress_, apart from the events and
        // stages in log_.
        lines_.Record(&progress_, u"AddError", "E:");
        lines_.Record(&progress_, u"AddWarning", "W:");
        lines_.Record(&progress_, u"UpdateItem", "I:");
        lines_.Record(&progress_, u"UpdateAction", "A:");
        lines_.Record(&progress_, u"UpdateInfo", "N:");
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    // GetEntity hands over a reference, so `false` attaches the pointer without counting it again.
    // The conversion to EntityPtr then asks the object for its IKVTEntity interface and holds a
    // reference of its own.
    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // A new paycheck of employee 100 with the stand-ins and a stage hook that logs "Stage(arg)".
    CComObject<HookedPaycheck>* NewPaycheck(const char* kind = "") {
        CComObject<HookedPaycheck>* p = nullptr;
        EXPECT_EQ(CComObject<HookedPaycheck>::CreateInstance(&p), S_OK);
        // ATL creates the object with a count of zero, so this is the first reference. It passes
        // to the caller, and each test ends by releasing it.
        p->AddRef();
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(Day(2026, 6, 5)), S_OK);
        EXPECT_EQ(p->put_CheckAttributes(B(kind)), S_OK);
        p->SetScriptRunner(runner_.get());
        p->SetPayScriptHost(host_.get());
        p->SetPaycheckExtension(extension_.get());
        // The entry is written before the test's hook runs, so a stage that fails is still the
        // last one in the log. hook_ is read at the time of each call, which lets a test set or
        // change it after the paycheck has been made.
        CEPaycheck::StageHook record = [this](CEPaycheck& paycheck, const std::string& stage, LONG arg) {
            log_.push_back(stage + "(" + std::to_string(arg) + ")");
            return hook_ ? hook_(paycheck, stage, arg) : S_OK;
        };
        // Both hooks get the same function, so overridden and other stages land in one log in the
        // order they run.
        p->SetStageHook(record);
        p->hook = record;
        return p;
    }

    // The getter's reference is attached, not added to, so the collection is let go when the
    // returned pointer goes away.
    static CollectionPtr Details(IKVTEPaycheck* paycheck) {
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(paycheck->get_Details(&raw), S_OK);
        return CollectionPtr(raw, false);
    }
    // NewItem already leaves the new line in the paycheck's collection, so nothing has to be added
    // afterwards. The helper is also called from inside a stage hook, where the line becomes part
    // of the running pass.
    static DetailPtr AddLine(IKVTEPaycheck* paycheck, const char* det, const char* code, double amount) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(Details(paycheck)->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        EXPECT_EQ(line->put_det(B(det)), S_OK);
        EXPECT_EQ(line->put_detCode(B(code)), S_OK);
        EXPECT_EQ(line->put_amount(amount), S_OK);
        return line;
    }
    static LONG LineCount(IKVTEPaycheck* paycheck) {
        LONG n = 0;
        Details(paycheck)->get_Count(&n);
        return n;
    }
    // Calculates with a collector that passes its lines to the test's progress stand-in.
    HRESULT Calc(IKVTEPaycheck* paycheck, PaycheckCalculateMode mode = PaycheckCalculateModeEntry) {
        // The collector stands between the paycheck and lines_, so what it passes on ends up in
        // progress_. Create gives one reference, which is released once Calculate has returned,
        // whether it failed or not.
        IKVTProgressCollector* collector = nullptr;
        EXPECT_EQ(CProgressCollector::Create(lines_.get(), &collector), S_OK);
        HRESULT hr = paycheck->Calculate(mode, collector);
        collector->Release();
        return hr;
    }
    // The log entries that are events of the first (R) or second (S) channel.
    Log Events(char channel) const {
        // For channel 'R' the entry "R:EPaycheck_PreDoWC" comes back as "EPaycheck_PreDoWC". The
        // size check drops a bare "R:", which is what a call without a name leaves. TypedRunner
        // uses the channel 'T' in the same way.
        Log out;
        for (const std::string& e : log_)
            if (e.size() > 2 && e[0] == channel && e[1] == ':') out.push_back(e.substr(2));
        return out;
    }
    // The stage calls of the log, in order.
    Log Stages() const {
        // A stage entry has a parenthesis and no colon. The colon test is needed because
        // TypedRunner can write "(an object missing)" into an event entry; "CheckCalculation" and
        // "released" fall out because they have no parenthesis.
        Log out;
        for (const std::string& e : log_)
            if (e.find('(') != std::string::npos && e.find(':') == std::string::npos) out.push_back(e);
        return out;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    // Holds one reference, taken in SetUp and released in TearDown, so each test works with a
    // company object loaded for it.
    IKVTEntity* company_ = nullptr;
    Recorder runner_, host_, extension_, lines_;
    Log log_, progress_;
    // While this is empty, each logged stage answers S_OK.
    CEPaycheck::StageHook hook_;
};

// The 20 events of one full pass, in firing order and without the channel's prefix.
// PostCheckCalculation comes after the stages of the pass and has no stage of its own. A
// net-to-gross search fires this whole list once per pass.
const Log kFullEvents = {"PrePostRecurring", "PreEvaluateAccrualUsage", "PreCalculatePay",
                         "PrePostOtherRecurringPay", "PrePostSpecialPays", "PrePrevailingWage",
                         "PreAutoDistribution", "PrePostMatchingDeductions", "PrePostPretaxDeductions",
                         "PrePostPretaxInsurance", "PrePostSpecialDeductions", "PreCalculateTaxes",
                         "PrePostDeductions", "PrePostInsurance", "PreMakeupShortfall", "PreDoWC",
                         "PreCheckCalculation", "PreDirectDeposits", "Pre401kMatch", "PostCheckCalculation"};
// The events of the closing stages. They are kept apart because they also fire for checks that
// skip the full pass, and only once after a net-to-gross search, however many passes it took.
const Log kClosingEvents = {"PreUpdateBalances", "PreUpdateYearToDates", "PreFindAgencies"};

Log Prefixed(const char* prefix, const Log& events) {
    Log out;
    for (const std::string& e : events) out.push_back(prefix + e);
    return out;
}

// ------------------------------------------------------------------------------ stage order

TEST_F(CalcWorld, AnOrdinaryCheckFiresEveryEventOnBothChannelsBeforeItsStage) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    ASSERT_EQ(Calc(p), S_OK);
    // The tests find the state at 4 after a successful calculation, at 3 when the paycheck was
    // skipped for having no data, and at 1 after a failed pass.
    EXPECT_EQ(p->CalculationState(), 4);

    // Every event goes to the runner, then the host, then the stage runs.
    Log expected = {
        "R:EPaycheck_PrePostRecurring", "S:PaycheckCalculator_PrePostRecurring", "PostRecurring(0)",
        "R:EPaycheck_PreEvaluateAccrualUsage", "S:PaycheckCalculator_PreEvaluateAccrualUsage", "EvaluateAccrualUsage(0)",
        "R:EPaycheck_PreCalculatePay", "S:PaycheckCalculator_PreCalculatePay", "CalculatePay(0)",
        "CheckCovidSickCredit(0)", "CheckCovidFamilyCredit(0)", "CheckCovidArpaSickCredit(0)",
        "CheckCovidArpaFamilyCredit(0)",
        "R:EPaycheck_PrePostOtherRecurringPay", "S:PaycheckCalculator_PrePostOtherRecurringPay", "PostRecurring(1)",
        "R:EPaycheck_PrePostSpecialPays", "S:PaycheckCalculator_PrePostSpecialPays", "PostSpecialPays(0)",
        "R:EPaycheck_PrePrevailingWage", "S:PaycheckCalculator_PrePrevailingWage", "PrevailingWage(0)",
        "R:EPaycheck_PreAutoDistribution", "S:PaycheckCalculator_PreAutoDistribution", "AutoDistribution(0)",
        "R:EPaycheck_PrePostMatchingDeductions", "S:PaycheckCalculator_PrePostMatchingDeductions",
        "PostMatchingDeductions(0)",
        "R:EPaycheck_PrePostPretaxDeductions", "S:PaycheckCalculator_PrePostPretaxDeductions", "PostDeductions(1)",
        "R:EPaycheck_PrePostPretaxInsurance", "S:PaycheckCalculator_PrePostPretaxInsurance", "PostInsurance(1)",
        "R:EPaycheck_PrePostSpecialDeductions", "S:PaycheckCalculator_PrePostSpecialDeductions",
        "PostSpecialDeductions(0)",
        "R:EPaycheck_PreCalculateTaxes", "S:PaycheckCalculator_PreCalculateTaxes", "CalculateTaxes(0)",
        "R:EPaycheck_PrePostDeductions", "S:PaycheckCalculator_PrePostDeductions", "PostDeductions(0)",
        "R:EPaycheck_PrePostInsurance", "S:PaycheckCalculator_PrePostInsurance", "PostInsurance(0)",
        "R:EPaycheck_PreMakeupShortfall", "S:PaycheckCalculator_PreMakeupShortfall", "MakeupShortfall(0)",
        "R:EPaycheck_PreDoWC", "S:PaycheckCalculator_PreDoWC", "DoWC(0)",
        "R:EPaycheck_PreCheckCalculation", "S:PaycheckCalculator_PreCheckCalculation", "CheckCalculation",
        "R:EPaycheck_PreDirectDeposits", "S:PaycheckCalculator_PreDirectDeposits", "DirectDeposits(0)",
        "R:EPaycheck_Pre401kMatch", "S:PaycheckCalculator_Pre401kMatch", "Do401kMatch(0)",
        "R:EPaycheck_PostCheckCalculation", "S:PaycheckCalculator_PostCheckCalculation",
        "R:EPaycheck_PreUpdateBalances", "S:PaycheckCalculator_PreUpdateBalances", "UpdateBalances(0)",
        "R:EPaycheck_PreUpdateYearToDates", "S:PaycheckCalculator_PreUpdateYearToDates", "UpdateYearToDates(0)",
        "R:EPaycheck_PreFindAgencies", "S:PaycheckCalculator_PreFindAgencies", "FindAgencies(0)",
        "released"};
    // Comparing the whole log catches an extra, missing or misplaced entry. The four CheckCovid
    // stages follow CalculatePay without events of their own, and the host releases the paycheck
    // only after the last closing stage.
    EXPECT_EQ(log_, expected);
    // Exactly these two lines also means that neither an error nor a warning was reported.
    EXPECT_EQ(progress_, (Log{"I:Calculating Employee # 100", "I:Proceding to calculate paycheck"}));
    p->Release();
}

TEST_F(CalcWorld, TheKindOfCheckChoosesThePath) {
    // The 1 tells CalculateTaxes that it runs for taxes only; in a full pass it gets 0.
    // CalculateEmployerTaxes appears only on this path.
    const Log taxesOnly = {"CalculateTaxes(1)", "CalculateEmployerTaxes(0)", "UpdateBalances(0)",
                           "UpdateYearToDates(0)", "FindAgencies(0)"};
    const Log closingOnly = {"UpdateBalances(0)", "UpdateYearToDates(0)", "FindAgencies(0)"};
    Log full = kFullEvents;
    full.insert(full.end(), kClosingEvents.begin(), kClosingEvents.end());
    // Blocking insurance removes two events, PrePostPretaxInsurance and PrePostInsurance, which
    // leaves 21 of the 23, and with them the two PostInsurance stages.
    Log withoutInsurance;
    for (const std::string& e : full)
        if (e.find("Insurance") == std::string::npos) withoutInsurance.push_back(e);
    // The 25 stages follow from the 23 events: PreCheckCalculation leads to the extension and
    // PostCheckCalculation to nothing, which leaves 21, and the four CheckCovid stages have no
    // event. The rows also show that the kind is matched without regard to case, and that "Manual"
    // takes the full path when the manual check wizard is on.
    struct Case {
        const char* kind;
        LONG wizard;
        LONG blockInsurance;
        Log events;       // of each channel
        size_t stages;    // stage calls but the extension's; the taxes-only and closing lists whole
        // Null for the full path, where the count is enough because the ordinary check's test
        // already fixes the order.
        const Log* only;
    } cases[] = {
        {"", 0, 0, full, 25, nullptr},
        {"", 0, 1, withoutInsurance, 23, nullptr},
        {"Manual", 0, 0, kClosingEvents, 5, &taxesOnly},
        {"manual", 0, 0, kClosingEvents, 5, &taxesOnly},
        {"Rev", 0, 0, kClosingEvents, 5, &taxesOnly},
        {"3Pty", 0, 0, kClosingEvents, 5, &taxesOnly},
        {"NoCalc", 0, 0, kClosingEvents, 3, &closingOnly},
        {"Manual", 1, 0, full, 25, nullptr},
    };
    for (const Case& c : cases) {
        // All cases run within one test and share the fixture's logs, so what the last case left
        // must go before the next is compared.
        log_.clear();
        progress_.clear();
        CEPaycheck* p = NewPaycheck(c.kind);
        AddLine(p, "E", "REG", 100.0);
        ASSERT_EQ(p->put_IsManualCheckWizard(c.wizard), S_OK);
        ASSERT_EQ(p->put_blockInsurance(c.blockInsurance), S_OK);
        EXPECT_EQ(Calc(p), S_OK) << c.kind;
        EXPECT_EQ(Events('R'), Prefixed("EPaycheck_", c.events)) << c.kind;
        EXPECT_EQ(Events('S'), Prefixed("PaycheckCalculator_", c.events)) << c.kind;
        Log stages = Stages();
        EXPECT_EQ(stages.size(), c.stages) << c.kind;
        if (c.only) {
            EXPECT_EQ(stages, *c.only) << c.kind;
        }
        bool proceding = std::find(progress_.begin(), progress_.end(), "I:Proceding to calculate paycheck") !=
                         progress_.end();
        // The line about proceeding belongs to the full path alone. The closing list has 3 events
        // while the full lists have 23 or 21, so the size tells the paths apart.
        EXPECT_EQ(proceding, c.events.size() > 3) << c.kind;
        p->Release();
    }
}

// ------------------------------------------------------------------------------ failures

TEST_F(CalcWorld, AFailingTaxStageStopsThePassAndThePaycheckCanBeCalculatedAgain) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    // The pay stage adds a line each pass; the tax stage fails the first time.
    bool failTaxes = true;
    // failTaxes is captured by reference, so setting it to false below changes the next
    // calculation without a new hook.
    hook_ = [&](CEPaycheck& paycheck, const std::string& stage, LONG arg) -> HRESULT {
        if (stage == "CalculatePay") AddLine(paycheck.GetPaycheckPtr(), "E", "OT", 15.0);
        if (stage == "CalculateTaxes" && failTaxes) return E_ACCESSDENIED;
        return S_OK;
    };
    // The stage answered E_ACCESSDENIED, but a failure inside the full pass reaches the caller as
    // E_FAIL. A failing closing stage is different and keeps its own code.
    EXPECT_EQ(Calc(p), E_FAIL);
    EXPECT_EQ(progress_, (Log{"I:Calculating Employee # 100", "I:Proceding to calculate paycheck",
                              "E:Failed to calculate taxes.", "E:Failed to calculate paycheck!",
                              "E:Last Error Code 0x80004005"}));
    Log stages = Stages();
    ASSERT_FALSE(stages.empty());
    // Nothing runs after the failed stage, neither the rest of the pass nor the closing stages.
    EXPECT_EQ(stages.back(), "CalculateTaxes(0)");
    // The lines are back as they were before the pass, and the host has let the paycheck go.
    EXPECT_EQ(p->CalculationState(), 1);
    // The pay stage had already added its OT line before the tax stage failed, so a count of 1
    // proves that the added line was taken out again.
    EXPECT_EQ(LineCount(p), 1);
    EXPECT_EQ(log_.back(), "released");

    failTaxes = false;
    progress_.clear();
    EXPECT_EQ(Calc(p), S_OK);
    EXPECT_EQ(p->CalculationState(), 4);
    EXPECT_EQ(LineCount(p), 2);  // the pay stage's line once
    // A calculated paycheck calculated again starts from its lines before the stages.
    EXPECT_EQ(Calc(p), S_OK);
    // The count would be 3 if the second successful pass had kept the OT line of the first and
    // added another.
    EXPECT_EQ(LineCount(p), 2);
    p->Release();
}

// A failed calculation hands its caller the error lines of its log as the failure's text: a
// script calling Calculate by name reads in its error exactly what the log says, not the
// description a stage's callee left behind.
TEST_F(CalcWorld, AFailedCalculationGivesItsCallerTheTextOfItsLog) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    hook_ = [](CEPaycheck&, const std::string& stage, LONG) -> HRESULT {
        // PostDeductions runs twice in a full pass, first with 1 for the pretax deductions. The
        // hook fails it at that first call, so the expected message speaks of pretax deductions.
        if (stage != "PostDeductions") return S_OK;
        // Leaves a description on the thread as a real callee would. The test then shows that the
        // caller gets the log's text and not this one.
        vosk::SetThreadErrorInfo("The item was not found in the collection.", "VoskCompany.CDed");
        return E_INVALIDARG;
    };
    IKVTProgressCollector* collector = nullptr;
    ASSERT_EQ(CProgressCollector::Create(lines_.get(), &collector), S_OK);
    // Takes over the reference from Create, so the collector stays alive for the call below and
    // for reading its errors afterwards.
    _com_ptr_t<IKVTProgressCollector> held(collector, false);
    // The paycheck is called as a script would call it, by name through IDispatch. The cast
    // through IKVTEPaycheck settles which IDispatch base is meant, and the smart pointer adds its
    // own reference.
    _com_ptr_t<IDispatch> script(static_cast<IDispatch*>(static_cast<IKVTEPaycheck*>(p)));
    LPOLESTR name[] = {const_cast<LPOLESTR>(u"Calculate")};
    DISPID id = 0;
    ASSERT_EQ(script->GetIDsOfNames(IID_NULL, name, 1, 0, &id), S_OK);
    VARIANTARG args[2];
    args[1].vt = VT_I4;  // arguments go last first
    args[1].lVal = PaycheckCalculateModeEntry;
    args[0].vt = VT_DISPATCH;
    // The pointer is only lent: the arguments are never cleared, and `held` keeps the collector
    // alive during the call.
    args[0].pdispVal = static_cast<IDispatch*>(static_cast<IKVTProgressCollector*>(collector));
    DISPPARAMS params{args, nullptr, 2, 0};
    EXCEPINFO error{};
    _variant_t result;
    // Invoke reports a failed method as DISP_E_EXCEPTION, and the method's own result is found in
    // error.scode. The text a script would show is in bstrDescription.
    EXPECT_EQ(script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &error, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(error.scode, E_FAIL);
    const std::string logged = "Failed to post pretax deductions.\nFailed to calculate paycheck!\nLast Error Code 0x80004005";
    EXPECT_EQ(vosk::BstrToAnsi(error.bstrDescription), logged);
    // The caller of Invoke owns the strings in EXCEPINFO. SysFreeString accepts null, so fields
    // that were not filled need no check.
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrHelpFile);
    BSTR errors = nullptr;
    ASSERT_EQ(collector->get_Errors(&errors), S_OK);
    EXPECT_EQ(Take(errors), logged);
    p->Release();
}

TEST_F(CalcWorld, AFailingClosingStageReturnsItsOwnCode) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    hook_ = [](CEPaycheck&, const std::string& stage, LONG) -> HRESULT {
        return stage == "UpdateYearToDates" ? E_ACCESSDENIED : S_OK;
    };
    // E_ACCESSDENIED is 0x80070005, the same code that the last error line reports.
    EXPECT_EQ(Calc(p), E_ACCESSDENIED);
    // Stepping back two places from the end below is only valid with at least two lines, so the
    // test stops here if there are fewer.
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(Log(progress_.end() - 2, progress_.end()),
              (Log{"E:Failed to update year to dates.", "E:Last Error Code 0x80070005"}));
    EXPECT_EQ(Stages().back(), "UpdateYearToDates(0)");
    p->Release();
}

TEST_F(CalcWorld, AFailingExtensionFailsTheNegativeCheckStage) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    // Takes the place of the fixture's extension, which always succeeds. It writes nothing to the
    // log, so the failure is seen only through the progress lines and the last stage.
    Recorder refusing;
    refusing.object->add(u"HandleNegativePaycheck",
                         [](std::vector<VARIANT*>&, VARIANT*, WORD) { return E_ACCESSDENIED; });
    p->SetPaycheckExtension(refusing.get());
    EXPECT_EQ(Calc(p), E_FAIL);
    ASSERT_GE(progress_.size(), 6u);
    // Index 2 is the first line after the two item lines of every full calculation, so the
    // extension's failure is the first thing reported.
    EXPECT_EQ(progress_[2], "E:Failed to handle negative paycheck");
    EXPECT_EQ(Log(progress_.end() - 3, progress_.end()),
              (Log{"E:Failed in 'CheckCalculation' (making sure paycheck is not < 0)",
                   "E:Failed to calculate paycheck!", "E:Last Error Code 0x80004005"}));
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), "E: (Access Denied - Insufficent Rights?)"),
              progress_.end());
    // DoWC is the last stage before the negative check. DirectDeposits would come next, so its
    // absence shows that the pass ended there.
    EXPECT_EQ(Stages().back(), "DoWC(0)");
    p->Release();
}

// A runner with the script runner's own interface: events reach its FireEvent member with the four
// objects (by-name calls go to a late-bound stand-in); FireEvent answers `result`. Counted: made
// with one reference.
class TypedRunner final : public vosk::paycheck::script::EventRunner {
public:
    TypedRunner(Log* log, HRESULT result) : log_(log), result_(result) { late_.Quiet(u"SetProgress"); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Answering to kRunnerIid is what sets this runner apart from the late-bound recorders:
        // the paycheck can then reach FireEvent directly. Other interfaces are refused and *ppv
        // stays null.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kRunnerIid) {
            *ppv = static_cast<vosk::paycheck::script::EventRunner*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local variable because refs_ is gone once the object has deleted
        // itself.
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* n) override { return late_.get()->GetTypeInfoCount(n); }
    HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return late_.get()->GetTypeInfo(i, l, t); }
    // Calls by name go to late_, which knows only SetProgress and logs nothing. An event fired by
    // name would therefore leave no "T:" entry, and the comparison of events would fail.
    HRESULT GetIDsOfNames(REFIID r, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
        return late_.get()->GetIDsOfNames(r, names, n, l, ids);
    }
    HRESULT Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* dp, VARIANT* v, EXCEPINFO* e, UINT* a) override {
        return late_.get()->Invoke(id, r, l, f, dp, v, e, a);
    }
    HRESULT CallFunction(BSTR, IKVTSystem*, IKVTCompany*, IKVTEmployee*, IKVTEntity*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT get_Script(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Script(BSTR) override { return E_NOTIMPL; }
    HRESULT HasFunction(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT RunCalcCode(BSTR, IDispatch*, IDispatch*, IDispatch*, IDispatch*, IDispatch*, IDispatch*) override {
        return E_NOTIMPL;
    }
    HRESULT SetProgress(IDispatch*, LONG) override { return E_NOTIMPL; }
    HRESULT FireEvent(BSTR name, IDispatch* system, IDispatch* company, IDispatch* employee,
                      IDispatch* paycheck) override {
        // If one of the four objects is null, the entry gets a suffix that no expected list
        // contains, so the test fails and names the event concerned.
        const bool all = system && company && employee && paycheck;
        log_->push_back("T:" + vosk::BstrToAnsi(name) + (all ? "" : " (an object missing)"));
        // Kept without a reference, for comparing addresses only; these pointers must not be
        // called once the paycheck has been released.
        paychecks.push_back(paycheck);
        return result_;
    }
    std::vector<IDispatch*> paychecks;

private:
    static constexpr IID kRunnerIid = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0025");
    Log* log_;
    HRESULT result_;
    // Starts at one for the test that made the runner, which releases it last.
    ULONG refs_ = 1;
    Recorder late_;
};

TEST_F(CalcWorld, ARunnerWithItsOwnInterfaceGetsEveryEventThroughItAndItsFailuresWarn) {
    // S_FALSE is a success code and must give no warning. E_ACCESSDENIED must give one for each of
    // the 23 events, while the calculation itself still returns S_OK.
    for (HRESULT result : {S_FALSE, E_ACCESSDENIED}) {
        log_.clear();
        progress_.clear();
        auto* p = NewPaycheck();
        AddLine(p, "E", "REG", 100.0);
        auto* runner = new TypedRunner(&log_, result);
        p->SetScriptRunner(runner);
        ASSERT_EQ(Calc(p), S_OK);
        Log full = kFullEvents;
        full.insert(full.end(), kClosingEvents.begin(), kClosingEvents.end());
        EXPECT_EQ(Events('T'), Prefixed("EPaycheck_", full)) << std::hex << result;
        // The paycheck has to be cast the same way as for the event, because pointers to different
        // bases of one object can differ in address.
        IDispatch* self = static_cast<IKVTEPaycheck*>(p);
        for (IDispatch* given : runner->paychecks) EXPECT_EQ(given, self);
        size_t warnings = 0;
        for (const std::string& line : progress_)
            if (line.rfind("W:Error firing EPaycheck_", 0) == 0) ++warnings;
        EXPECT_EQ(warnings, FAILED(result) ? full.size() : 0u) << std::hex << result;
        p->Release();
        // Released after the paycheck, because runner->paychecks is read above and the test's own
        // reference guarantees that the runner still exists there.
        runner->Release();
    }
}

TEST_F(CalcWorld, ScriptFailuresAreReportedAndTheStagesStillRun) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    Recorder runner, host;
    runner.Quiet(u"SetProgress");
    runner.object->add(u"FireEvent", [](std::vector<VARIANT*>&, VARIANT*, WORD) { return E_ACCESSDENIED; });
    host.Quiet(u"ProgressHolder");
    host.Quiet(u"LockPaycheck");
    host.Quiet(u"ReleasePaycheck");
    // One event fails and the others answer S_FALSE, which counts as success. So a single host
    // warning is expected among the runner's warnings.
    host.object->add(u"Fire", [](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        return Text(args[0]) == "PaycheckCalculator_PreCalculateTaxes" ? E_FAIL : S_FALSE;
    });
    // This is where the reason for a failed Fire comes from. The string is newly allocated and
    // passes to the receiver with the result.
    host.object->add(u"scriptError", [](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        r->vt = VT_BSTR;
        r->bstrVal = vosk::AllocBstr(u"Type mismatch in line 3");
        return S_OK;
    });
    p->SetScriptRunner(runner.get());
    p->SetPayScriptHost(host.get());
    EXPECT_EQ(Calc(p), S_OK);
    // One runner warning per event; the host's failure gives its text and its own warning.
    size_t runnerWarnings = 0;
    for (const std::string& line : progress_)
        if (line.rfind("W:Error firing EPaycheck_", 0) == 0) ++runnerWarnings;
    // 20 events of the pass and 3 closing ones make 23 warnings. As the last of them is counted
    // too, no failure stopped the calculation on its way.
    EXPECT_EQ(runnerWarnings, kFullEvents.size() + kClosingEvents.size());
    auto at = std::find(progress_.begin(), progress_.end(), "W:Type mismatch in line 3");
    ASSERT_NE(at, progress_.end());
    // The script's own text comes first and the warning naming the event directly after it, so a
    // reader of the log finds the cause above the event.
    EXPECT_EQ(*(at + 1), "W:Error firing PaycheckCalculator_PreCalculateTaxes script!");
    EXPECT_NE(std::find(Stages().begin(), Stages().end(), "CalculateTaxes(0)"), Stages().end());
    p->Release();
}

TEST_F(CalcWorld, NoLinesSkipsTheCalculationWithoutEvents) {
    auto* p = NewPaycheck();
    // The paycheck does have a line, but its amount is zero, and that counts as no data. The skip
    // is a success and happens before any event or stage.
    AddLine(p, "E", "REG", 0.0);
    EXPECT_EQ(Calc(p), S_OK);
    EXPECT_EQ(p->CalculationState(), 3);
    EXPECT_EQ(progress_, (Log{"I:Calculating Employee # 100", "A:Skipping... Paycheck has no data."}));
    EXPECT_TRUE(Events('R').empty());
    EXPECT_TRUE(Events('S').empty());
    EXPECT_TRUE(Stages().empty());
    p->Release();
}

TEST_F(CalcWorld, ACalculationStartedFromAStageIsRefused) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    HRESULT nested = S_OK;
    Log nestedLines;
    Recorder nestedProgress;
    nestedProgress.Record(&nestedLines, u"AddError", "E:");
    hook_ = [&](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage == "DoWC") {
            // The inner call gets a collector of its own, so its refusal lands in nestedLines and
            // does not mix with the lines of the outer calculation.
            IKVTProgressCollector* c = nullptr;
            CProgressCollector::Create(nestedProgress.get(), &c);
            nested = paycheck.GetPaycheckPtr()->Calculate(PaycheckCalculateModeEntry, c);
            c->Release();
        }
        return S_OK;
    };
    EXPECT_EQ(Calc(p), S_OK);
    EXPECT_EQ(nested, E_FAIL);
    EXPECT_EQ(nestedLines, (Log{"E:Calculate failed, called Calculate() on already calculating paycheck",
                                "E:Last Error Code 0x80004005"}));
    // The refused inner call leaves the state of the outer calculation untouched, which goes on
    // from DoWC to its end.
    EXPECT_EQ(p->CalculationState(), 4);
    p->Release();
}

TEST_F(CalcWorld, AWorkingDayBeforeHireWarnsAndGoesOn) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    ASSERT_EQ(p->put_checkDate(Day(2021, 3, 14)), S_OK);  // the day before the hire date
    EXPECT_EQ(Calc(p), S_OK);
    ASSERT_GE(progress_.size(), 2u);
    // Index 1 comes straight after the line naming the employee, so the date is checked before the
    // pass begins. It is a warning only: Calculate still returns S_OK.
    EXPECT_EQ(progress_[1],
              "W:WARNING: Employee is being paid before hire date! If taxes are not setup properly, this can cause "
              "incorrect reporting. ");
    p->Release();
}

// ------------------------------------------------------------------------------ net to gross

// Taxes of `share` of the earnings, as a stage that adds a tax line: the net is (1 - share) of the
// gross-up line. `share` below 0 gives a net that moves in steps of two cents.
CEPaycheck::StageHook TaxShare(double share) {
    return [share](CEPaycheck& paycheck, const std::string& stage, LONG arg) -> HRESULT {
        // Only the tax stage of the full pass acts, and it does so again in every pass of the
        // search. Each pass must therefore start without the tax line of the one before, or the
        // taxes would add up.
        if (stage != "CalculateTaxes" || arg != 0) return S_OK;
        double pay = 0;
        paycheck.GetPaycheckPtr()->get_TotalPay(&pay);
        IKVTCollection* raw = nullptr;
        if (FAILED(paycheck.GetPaycheckPtr()->get_Details(&raw))) return E_FAIL;
        CollectionPtr details(raw, false);
        IKVTEntity* item = nullptr;
        if (FAILED(details->NewItem(&item))) return E_FAIL;
        DetailPtr line(EntityPtr(item, false));
        line->put_det(_bstr_t("T"));
        line->put_detCode(_bstr_t("CASIT"));
        // Rounded to cents, as the search compares cents. With a share of 0.20, pay of 1250.00
        // gives a tax of 250.00 and a net of 1000.00; with -1.0, pay of 500.00 gives a tax of
        // -500.00 and again a net of 1000.00.
        line->put_amount(::round(pay * share, 2));
        return S_OK;
    };
}

TEST_F(CalcWorld, TheGrossUpFindsTheAmountThatGivesTheWantedNet) {
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_IsManualCheckWizard(1), S_OK);
    // A wanted net, the wizard flag and no earnings lines together start the net-to-gross search.
    // The nets of its passes are 800, 1600, 1200 and 1000: the line is doubled until the net is
    // high enough, then the range is halved.
    ASSERT_EQ(p->put_net(1000.00), S_OK);
    hook_ = TaxShare(0.20);
    EXPECT_EQ(Calc(p), S_OK);
    double net = 0, pay = 0;
    p->get_NetPay(&net);
    p->get_TotalPay(&pay);
    EXPECT_EQ(net, 1000.00);
    EXPECT_EQ(pay, 1250.00);
    // Four passes (1000, 2000, 1500, 1250) with the full path each, the closing stages once.
    EXPECT_EQ(Events('R').size(), 4 * kFullEvents.size() + kClosingEvents.size());
    EXPECT_EQ(p->CalculationState(), 4);
    for (const std::string& line : progress_) EXPECT_NE(line[0], 'W') << line;
    p->Release();
}

TEST_F(CalcWorld, AWantedNetThatNoCentAmountGivesStopsWithAWarning) {
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_IsManualCheckWizard(1), S_OK);
    // A line of 500.00 nets 1000.00 and one of 500.01 nets 1000.02, so 1000.01 falls between two
    // neighbouring amounts and the search can never meet it.
    ASSERT_EQ(p->put_net(1000.01), S_OK);
    hook_ = TaxShare(-1.0);  // net = 2 x line: always an even number of cents
    EXPECT_EQ(Calc(p), S_OK);
    double pay = 0;
    p->get_TotalPay(&pay);
    // The bracket closes on 500.00 / 500.01; the last pass's lines stay.
    EXPECT_TRUE(pay == 500.00 || pay == 500.01) << pay;
    // This is the number of events fired by the passes, 20 for each, and not yet the number of
    // passes. The limit below is multiplied by 20 to match.
    size_t passes = Events('R').size() - kClosingEvents.size();
    EXPECT_LE(passes, static_cast<size_t>(CEPaycheck::kMaxGrossUpPasses) * kFullEvents.size());
    bool warned = false;
    for (const std::string& line : progress_)
        warned = warned || line.find("could not reach the net of 1000.01 to the cent") != std::string::npos;
    EXPECT_TRUE(warned);
    p->Release();
}

TEST_F(CalcWorld, EarningsInTheGridRefuseTheNetToGrossCalculation) {
    auto* p = NewPaycheck();
    AddLine(p, "E", "REG", 100.0);
    ASSERT_EQ(p->put_IsManualCheckWizard(1), S_OK);
    ASSERT_EQ(p->put_net(500.0), S_OK);
    // The refusal comes before the first stage: the amount cannot be both entered as a line and
    // searched for from the net.
    EXPECT_EQ(Calc(p), E_FAIL);
    EXPECT_EQ(progress_, (Log{"I:Calculating Employee # 100",
                              "E:Earnings may not be entered in grid with net to gross calculation.",
                              "E:Last Error Code 0x80004005"}));
    EXPECT_TRUE(Stages().empty());
    p->Release();
}

// ------------------------------------------------------------------------------ the collection

TEST_F(CalcWorld, TheCollectionCalculatesVoidsAndManualsFirstAndGoesOnAfterAFailure) {
    CComObject<CEPaycheckCollection>* paychecks = nullptr;
    ASSERT_EQ(CComObject<CEPaycheckCollection>::CreateInstance(&paychecks), S_OK);
    paychecks->AddRef();
    Log order;
    // The order mixes the kinds on purpose. Both batches beginning with VM, in either case, must
    // move to the front, and within each group the paychecks keep the order in which they were
    // added.
    const char* batches[] = {"A", "VM", "vm1", ""};
    for (const char* batch : batches) {
        auto* p = NewPaycheck();
        ASSERT_EQ(p->put_batch(B(batch)), S_OK);
        AddLine(p, "E", "REG", 100.0);
        std::string name = batch;
        CEPaycheck::StageHook hook = [&order, name](CEPaycheck&, const std::string& stage, LONG arg) -> HRESULT {
            // PostRecurring with 0 is the first stage of a pass, so each paycheck is noted once.
            // vm1 fails later, at CalculatePay, and so still appears in the order.
            if (stage == "PostRecurring" && arg == 0) order.push_back(name);
            return name == "vm1" && stage == "CalculatePay" ? E_FAIL : S_OK;
        };
        // Replaces both hooks set by NewPaycheck, so these paychecks no longer write their stages
        // to log_.
        p->SetStageHook(hook);
        p->hook = hook;
        ASSERT_EQ(paychecks->Add(EntityPtr(p)), S_OK);
        // Only the test's reference is dropped; the paycheck lives on in the collection, which
        // calculates it below.
        p->Release();
    }
    // The collection returns S_OK although one paycheck fails. The caller learns of the failure
    // from the exception line and from hasError.
    ASSERT_EQ(paychecks->Calculate(PaycheckCalculateModeEntry, lines_.get()), S_OK);
    EXPECT_EQ(order, (Log{"VM", "vm1", "A", ""}));
    size_t exceptions = 0;
    for (const std::string& line : progress_)
        if (line.rfind("N:Exception: ", 0) == 0) ++exceptions;
    EXPECT_EQ(exceptions, 1u);
    LONG hasError = 0;
    ASSERT_EQ(paychecks->get_hasError(&hasError), S_OK);
    EXPECT_EQ(hasError, 1);
    paychecks->Release();
}

// A company script whose event never ends is stopped at the company's time limit: its paycheck
// fails with a message naming the event, the limit and the line, and the collection goes on with
// the next paycheck, whose event the same script runs to its end.
TEST_F(CalcWorld, AScriptPastTheCompanysTimeLimitFailsItsPaycheckAndTheNextIsCalculated) {
    // `calls` belongs to the script and not to the Sub, so it keeps its value between events: the
    // first paycheck enters the loop and the second leaves at once. On Error Resume Next lets the
    // division by zero pass, so nothing but the time limit ends the loop.
    RunSql("UPDATE Company SET scriptTimeLimit = 1, script = 'Dim calls\n"
           "Sub EPaycheck_PreCalculatePay(oSystem, oCompany, oEmployee, oPaycheck)\n"
           "  calls = calls + 1\n"
           "  If calls > 1 Then Exit Sub\n"
           "  On Error Resume Next\n"
           "  Do\n"
           "    x = 1 / 0\n"
           "  Loop\n"
           "End Sub\n' WHERE co = 'TST'");
    IKVTEntity* limited = nullptr;
    vosk::test::LoadCompany(&limited);
    EntityPtr company(limited, false);
    // The row is reset as soon as the company has been loaded, and before the assertion, so a
    // failed load cannot leave the looping script to later tests. The loaded object keeps the
    // script and the limit of one second.
    RunSql("UPDATE Company SET scriptTimeLimit = 0, script = NULL WHERE co = 'TST'");
    ASSERT_TRUE(company);
    _variant_t runner = vosk::paysetup::LateCall(company, "ScriptRunner");
    ASSERT_EQ(runner.vt, VT_DISPATCH);

    CComObject<CEPaycheckCollection>* paychecks = nullptr;
    ASSERT_EQ(CComObject<CEPaycheckCollection>::CreateInstance(&paychecks), S_OK);
    paychecks->AddRef();
    CComObject<HookedPaycheck>* made[2] = {};
    for (auto*& p : made) {
        p = NewPaycheck();
        AddLine(p, "E", "REG", 100.0);
        // Both paychecks share the company's real runner in place of the recorder. The counter in
        // the script therefore stands at 2 for the second paycheck.
        p->SetScriptRunner(runner.pdispVal);
        ASSERT_EQ(paychecks->Add(EntityPtr(p)), S_OK);
    }
    ASSERT_EQ(paychecks->Calculate(PaycheckCalculateModeEntry, lines_.get()), S_OK);

    const std::string stopped =
        "Script error in EPaycheck_PreCalculatePay: The script ran longer than its time limit of 1 second";
    // Compares only the beginning of each line, because the number after " Line " depends on where
    // in the loop the script was stopped.
    auto starting = [&](const std::string& head) {
        return std::count_if(progress_.begin(), progress_.end(),
                             [&](const std::string& line) { return line.rfind(head, 0) == 0; });
    };
    EXPECT_EQ(starting("E:" + stopped + " Line "), 1) << testing::PrintToString(progress_);
    EXPECT_EQ(starting("N:Exception: " + stopped + " Line "), 1) << testing::PrintToString(progress_);
    // The test keeps its own references in `made`, so the states can be read after the collection
    // has finished with both paychecks.
    EXPECT_NE(made[0]->CalculationState(), 4);
    EXPECT_EQ(made[1]->CalculationState(), 4);
    Log stages = Stages();
    // The event comes before its stage, so the stopped paycheck never reaches CalculatePay and the
    // single entry belongs to the second one.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "CalculatePay(0)"), 1) << "only the second check is paid";
    for (auto* p : made) p->Release();
    paychecks->Release();
}

}  // namespace

// ------------------------------------------------------------------------------ Pennsylvania check

class PaWorld : public CalcWorld {
protected:
    void SetUp() override {
        CalcWorld::SetUp();
        // The tables outlive a single test, so the employee taxes, entered paychecks and PA codes
        // of the test before are removed first; otherwise an old tax could supply the related
        // code. The doubled apostrophe is SQL's way of writing one, so the stored code is
        // PA-1'3456N.
        RunSql("DELETE FROM ETax; DELETE FROM EPayEntry; DELETE FROM EPayEntryDetail;"
               "DELETE FROM CTax WHERE tcode LIKE 'PA-%'\nGO\n"
               "INSERT INTO CTax (co, tcode, startDate, description, priority)"
               "  SELECT 'TST', 'PA-123456N', '2020-01-01', 'Local non-resident', 80"
               "  UNION ALL SELECT 'TST', 'PA-1''3456N', '2020-01-01', 'Local non-resident', 80"
               "  UNION ALL SELECT 'TST', 'PA-654321R', '2020-01-01', 'Local resident', 80");
    }
    // Calculates a paycheck with one tax line of `code` and `comment`; answers the line's comment.
    std::string Run(const char* code, const char* comment) {
        auto* p = NewPaycheck();
        // The rule saves the line at once: it belongs to a paycheck with its identity.
        EXPECT_EQ(p->put_Trans(B("6f1d2c3b-0000-4000-8000-0000000000aa")), S_OK);
        AddLine(p, "E", "REG", 100.0);
        // The line is held in its own pointer so that its comment can be read after the
        // calculation. The stages do nothing here, so a changed comment comes from the rule and
        // not from a stage.
        DetailPtr line = AddLine(p, "T", code, 2.5);
        EXPECT_EQ(line->put_Comment(B(comment)), S_OK);
        EXPECT_EQ(Calc(p), S_OK) << code;
        BSTR text = nullptr;
        line->get_Comment(&text);
        p->Release();
        return Take(text);
    }
    Log Errors() const {
        Log out;
        // Other kinds of progress lines are left out and the "E:" is cut off, so the cases can
        // state the message alone.
        for (const std::string& l : progress_)
            if (l.rfind("E:", 0) == 0) out.push_back(l.substr(2));
        return out;
    }
};

TEST_F(PaWorld, TheRelatedCodeComesFromTheActiveEmployeeTax) {
    // The check is dated 5 June 2026, which lies between the start and end of this tax, so its
    // related code fills the empty comment.
    RunSql("INSERT INTO ETax (co, ID, tcode, startDate, endDate, relatedEETax)"
           "  VALUES ('TST', '100', 'PA-123456N', '2020-01-01', '2030-12-31', 'PA-654321R')");
    EXPECT_EQ(Run("PA-123456N", ""), "PA-654321R");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PaWorld, TheRelatedCodeOfEnteredPaychecksIsFoundForACodeWithAnApostrophe) {
    // The tax has ended before this check, but an entered check of its time names the related code.
    RunSql("INSERT INTO ETax (co, ID, tcode, startDate, endDate, relatedEETax)"
           "  VALUES ('TST', '100', 'PA-1''3456N', '2020-01-01', '2025-12-31', 'PA-654321R')\n"
           "INSERT INTO EPayEntry (TRANS, co, id, checkDate)"
           "  VALUES ('6f1d2c3b-0000-4000-8000-000000000001', 'TST', '100', '2025-06-01')\n"
           "INSERT INTO EPayEntryDetail (TRANS, co, det, detCode)"
           "  VALUES ('6f1d2c3b-0000-4000-8000-000000000001', 'TST', 'T', 'PA-1''3456N')");
    // The code goes through with its apostrophe intact: the right answer and an empty error list
    // show that the lookup handles the quote in its queries.
    EXPECT_EQ(Run("PA-1'3456N", ""), "PA-654321R");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PaWorld, ATypedResidentCodeIsKeptOnlyWhenTheCompanyKnowsIt) {
    // No employee tax or entered paycheck exists in this test, so only the typed comment can
    // supply the resident code. A known code is kept in capitals; an unknown one is reported and
    // the comment emptied. The double space in the last message is where the empty code stands.
    // The calculation succeeds in each case.
    struct Case {
        const char* comment;
        const char* kept;
        const char* error;
    } cases[] = {
        {"pa-654321r", "PA-654321R", nullptr},
        {"pa-999999r", "",
         "PA Local NonResident Codes require a related Resident Code entered in the comment field. Related EE Tax "
         "Code PA-999999R does not exist for this Company."},
        {"", "",
         "PA Local NonResident Codes require a related Resident Code entered in the comment field. No Related EE "
         "Tax for PA-123456N or Related EE Tax Code  does not exist for this Company."},
    };
    for (const Case& c : cases) {
        progress_.clear();
        EXPECT_EQ(Run("PA-123456N", c.comment), c.kept) << c.comment;
        EXPECT_EQ(Errors(), c.error ? Log{c.error} : Log{}) << c.comment;
    }
    // Not a local non-resident code: the rule leaves the line alone.
    progress_.clear();
    // The code ends in R instead of N, so even a comment that is no tax code stays as typed and no
    // error is reported.
    EXPECT_EQ(Run("PA-123456R", "anything"), "anything");
    EXPECT_TRUE(Errors().empty());
}

// ------------------------------------------------------------------------------ set-up

TEST_F(CalcWorld, SetupFillsAnEntryPaycheckFromTheCalendarAndNumbersItAfterTheOthers) {
    CollectionPtr calendars = vosk::paysetup::AsCollection(vosk::paysetup::LateCall(company_, "Calendars"));
    ASSERT_TRUE(calendars);
    IKVTEntity* raw = nullptr;
    // `raw` is used for two fetches in turn. Each result is attached to a smart pointer before the
    // next one overwrites it, so neither reference is lost.
    ASSERT_EQ(calendars->get_ItemByIx(0, &raw), S_OK);
    EntityPtr calendar(raw, false);
    CollectionPtr batches = vosk::paysetup::AsCollection(vosk::paysetup::LateCall(calendar, "Details"));
    ASSERT_TRUE(batches);
    ASSERT_EQ(batches->get_ItemByIx(0, &raw), S_OK);
    EntityPtr batch(raw, false);

    CComObject<CEPaycheckCollection>* paychecks = nullptr;
    ASSERT_EQ(CComObject<CEPaycheckCollection>::CreateInstance(&paychecks), S_OK);
    paychecks->AddRef();
    // The highest order is in the middle and there are three paychecks, so the expected 8 can only
    // come from the maximum, 7 + 1. Counting the paychecks would give 4, and following the last
    // one would give 3.
    for (LONG order : {3, 7, 2}) {
        CEPaycheck* other = NewPaycheck();
        other->put_calcOrder(order);
        ASSERT_EQ(paychecks->Add(EntityPtr(other)), S_OK);
        other->Release();
    }
    CComObject<HookedPaycheck>* p = nullptr;
    // Made directly and not through NewPaycheck, which would already set the parent, check date
    // and other fields. What is read below therefore comes from SetupPaycheck.
    ASSERT_EQ(CComObject<HookedPaycheck>::CreateInstance(&p), S_OK);
    p->AddRef();
    _com_ptr_t<IKVTEmployee> employee = vosk::paycheck::QueryAs<IKVTEmployee>(Employee(), IID_IKVTEmployee);
    ASSERT_EQ(p->SetupPaycheck(employee, calendar, batch, paychecks), S_OK);

    LONG mode = -1, order = 0;
    p->get_Mode(&mode);
    p->get_calcOrder(&order);
    EXPECT_EQ(mode, PaycheckCalculateModeEntry);
    EXPECT_EQ(order, 8);
    BSTR text = nullptr;
    p->get_calcFlag(&text);
    EXPECT_EQ(Take(text), "U");
    p->get_batch(&text);
    EXPECT_EQ(Take(text), std::string(vosk::paysetup::AsText(vosk::paysetup::LateCall(batch, "batch")).GetString()));
    DATE checkDate = 0, begin = 0;
    p->get_checkDate(&checkDate);
    p->get_beginDate(&begin);
    // Dates are doubles, and exact equality holds because the paycheck takes over the calendar's
    // value without calculating with it. The check date comes from the calendar and the start of
    // the period from the batch.
    EXPECT_EQ(checkDate, vosk::paysetup::AsDouble(vosk::paysetup::LateCall(calendar, "CheckDate")));
    EXPECT_EQ(begin, vosk::paysetup::AsDouble(vosk::paysetup::LateCall(batch, "PeriodBegin")));
    p->Release();
    paychecks->Release();
}

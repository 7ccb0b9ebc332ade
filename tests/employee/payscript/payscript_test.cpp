// The paycheck script host: a company script run on the VBScript engine with the host's members as
// globals, the paycheck holds, messages, and the transaction and check-level members on a paycheck
// made in the test.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "employee/payscript/CPayScript.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/script/vbscript.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;

template <class T>
CComObject<T>* NewObject() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    if (p) p->AddRef();
    return p;
}

// The paycheck's own AddTransaction comes with the calculation; until then this paycheck adds the
// detail the way that member is to: the code checked, hours to 4 places, the amount to the cent,
// and the new detail's 0-based position answered.
class TestPaycheck : public CEPaycheck {
public:
    HRESULT AddTransaction(BSTR det, BSTR code, double hours, double amount, LONG* pnIndex) override {
        if (!pnIndex) return E_POINTER;
        if (vosk::BstrView(code) == u"NOPE") {
            AtlReportError(CLSID_EPaycheck, u"The call to AddTransaction failed.  The code 'E-NOPE' does not exist",
                           IID_IKVTEPaycheck, E_FAIL);
            return E_FAIL;
        }
        IKVTCollection* details = nullptr;
        IKVTEntity* item = nullptr;
        HRESULT hr = get_Details(&details);
        if (SUCCEEDED(hr)) hr = details->NewItem(&item);
        IKVTEPaycheckDetail* line = nullptr;
        if (SUCCEEDED(hr)) hr = item->QueryInterface(IID_IKVTEPaycheckDetail, reinterpret_cast<void**>(&line));
        if (SUCCEEDED(hr)) hr = line->put_det(det);
        if (SUCCEEDED(hr)) hr = line->put_detCode(code);
        if (SUCCEEDED(hr)) hr = line->put_hours(round(hours, 4));
        if (SUCCEEDED(hr)) hr = line->put_amount(round(amount, 2));
        if (SUCCEEDED(hr)) hr = details->get_Count(pnIndex);
        if (SUCCEEDED(hr)) --*pnIndex;
        if (line) line->Release();
        if (item) item->Release();
        if (details) details->Release();
        return hr;
    }
};

// A started host, stopped and let go at the end.
struct Host {
    CComObject<CCPayScript>* p = NewObject<CCPayScript>();
    ~Host() {
        p->Stop();
        p->Release();
    }
    CCPayScript* operator->() const { return p; }
    ICPayScript* itf() const { return p; }
};

class PayScriptTest : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql("DELETE FROM EDept");
        vosk::test::LoadCompany(&company_);
        IDispatch* d = nullptr;
        ASSERT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B(vosk::fixtures::kSmallEmployee1), 0, &d), S_OK);
        ASSERT_EQ(d->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&employee_)), S_OK);
        d->Release();
        paycheck_ = NewObject<TestPaycheck>();
        ASSERT_EQ(paycheck_->put_co(B("TST")), S_OK);
        ASSERT_EQ(paycheck_->put_ID(B("100")), S_OK);
        ASSERT_EQ(paycheck_->put_Mode(1), S_OK);
        ASSERT_EQ(paycheck_->put_Parent(employee_), S_OK);
        ASSERT_EQ(paycheck_->put_batch(B("A")), S_OK);
        ASSERT_EQ(paycheck_->put_calcOrder(3), S_OK);
        ASSERT_EQ(paycheck_->put_checkDate(Day(2024, 2, 9)), S_OK);
    }
    void TearDown() override {
        if (paycheck_) paycheck_->Release();
        if (employee_) employee_->Release();
        if (company_) company_->Release();
    }

    IKVTEPaycheck* paycheck() const { return paycheck_; }
    void AddLine(const char* det, const char* code, double hours, double amount) {
        LONG index = -1;
        ASSERT_EQ(paycheck_->AddTransaction(B(det), B(code), hours, amount, &index), S_OK);
    }
    static std::string ScriptError(CCPayScript* host) {
        BSTR b = nullptr;
        EXPECT_EQ(host->get_scriptError(&b), S_OK);
        return Take(b);
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    IKVTEntity* employee_ = nullptr;
    CComObject<TestPaycheck>* paycheck_ = nullptr;
};

// ------------------------------------------------------------------------------ engine

using EngineTest = PayScriptTest;

TEST_F(EngineTest, FireRunsDefinedEventsAndReportsUndefinedOnesAndRuntimeErrors) {
    Host host;
    ASSERT_EQ(host->Start(B("Dim fired\n"
                             "Sub PaycheckCalculator_PreCalculatePay\n"
                             "  fired = fired + 1\n"
                             "End Sub\n"
                             "Sub PaycheckCalculator_PostCheckCalculation\n"
                             "  x = 1\n"
                             "  y = x / 0\n"
                             "End Sub\n")),
              S_OK);
    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PreCalculatePay")), S_OK);
    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PreCalculatePay")), S_OK);
    VARIANT v;
    ASSERT_EQ(host->EvalFn(B("fired * 10"), &v), S_OK);
    EXPECT_EQ(static_cast<LONG>(_variant_t(v, false)), 20);

    EXPECT_EQ(host->Fire(B("PaycheckCalculator_NoSuchEvent")), S_FALSE);
    EXPECT_EQ(ScriptError(host.p), "");

    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PostCheckCalculation")), E_FAIL);
    std::string error = ScriptError(host.p);
    EXPECT_NE(error.find("Division by zero"), std::string::npos) << error;
    EXPECT_NE(error.find("line 7"), std::string::npos) << error;
}

// An event that never ends is stopped at the time limit the company set through the host's
// limit face, even where the script goes on after errors, and fails with the limit's own code
// (so the paycheck fails) and a text naming the limit and the line; the next event runs.
TEST_F(EngineTest, AnEventPastTheTimeLimitFailsWithTheLimitsCode) {
    Host host;
    IPayScriptTimeLimit* limit = nullptr;
    ASSERT_EQ(host->QueryInterface(IID_IPayScriptTimeLimit, reinterpret_cast<void**>(&limit)), S_OK);
    EXPECT_EQ(limit->SetTimeLimit(1), S_OK);
    limit->Release();
    ASSERT_EQ(host->Start(B("Sub PaycheckCalculator_PreUpdateBalances\n"
                             "  On Error Resume Next\n"
                             "  Do\n"
                             "    x = 1 / 0\n"
                             "  Loop\n"
                             "End Sub\n"
                             "Sub PaycheckCalculator_PostCheckCalculation\n"
                             "  y = 1 / 0\n"
                             "End Sub\n")),
              S_OK);
    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PreUpdateBalances")), vosk::script::kScriptTimedOut);
    EXPECT_EQ(ScriptError(host.p), "The script ran longer than its time limit of 1 second (line 4)");
    // Another failure is the script's own, not the limit's.
    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PostCheckCalculation")), E_FAIL);
}

// The base script's functions come with every script except one that says it carries them itself.
TEST_F(EngineTest, TheBaseScriptIsAddedUnlessTheScriptSaysItIsThere) {
    Host plain, secured;
    ASSERT_EQ(plain->Start(B("x = 1\n")), S_OK);
    ASSERT_EQ(secured->Start(B("' SecurityScriptAdded\nx = 1\n")), S_OK);
    VARIANT v;
    ASSERT_EQ(plain->EvalFn(B("KVTNz(Empty, 5)"), &v), S_OK);
    EXPECT_EQ(static_cast<LONG>(_variant_t(v, false)), 5);
    EXPECT_TRUE(FAILED(secured->EvalFn(B("KVTNz(Empty, 5)"), &v)));
}

TEST_F(EngineTest, CallsWithoutAnEngineAndBadTextAnswerErrors) {
    Host host;
    VARIANT v;
    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PreCalculatePay")), E_FAIL);
    EXPECT_EQ(host->CallCalc(B("X"), 0, B("E"), B("REG"), 1, 2, 3), E_FAIL);
    EXPECT_EQ(host->EvalFn(B("1 + 1"), &v), E_FAIL);
    EXPECT_EQ(host->EvalFn(B("1"), nullptr), E_POINTER);
    EXPECT_EQ(host->Stop(), S_OK);
    EXPECT_EQ(host->Stop(), S_OK);

    EXPECT_TRUE(FAILED(host->Start(B("Sub Broken(\n"))));
    ASSERT_EQ(host->Start(B("x = 1\n")), S_OK);
    EXPECT_TRUE(FAILED(host->EvalFn(B("1 +"), &v)));
}

// The host a company started for its script goes when the company goes, with what the host holds:
// the host's engine holds the host until the engine is closed, so the company stops it.
TEST_F(EngineTest, ACompanyFreesTheHostItStartedWithWhatTheHostHolds) {
    IKVTProgressCollector* sink = nullptr;
    ASSERT_EQ(CProgressCollector::Create(nullptr, &sink), S_OK);
    auto references = [&] {
        ULONG n = sink->AddRef();
        sink->Release();
        return n - 1;
    };
    IKVTEntity* company = nullptr;
    vosk::test::LoadCompany(&company);
    ASSERT_TRUE(company);
    {
        _variant_t host = vosk::paysetup::LateCall(company, "PayScript");
        ASSERT_EQ(host.vt, VT_DISPATCH);
        vosk::paysetup::LatePut(host.pdispVal, "ProgressHolder", _variant_t(static_cast<IDispatch*>(sink)));
        EXPECT_EQ(references(), 2u);  // this test's and the host's
    }
    company->Release();
    EXPECT_EQ(references(), 1u);
    sink->Release();
}

TEST_F(EngineTest, CallCalcAndScriptDataReachTheScript) {
    Host host;
    ASSERT_EQ(host->Start(B("Dim seen, kept\n"
                             "Sub PaycheckCalculator_ExtendDetail(code, index, det, detCode, hours, rate, amount)\n"
                             "  seen = code & \"|\" & index & \"|\" & det & \"|\" & detCode & \"|\" & hours & \"|\" & rate & \"|\" & amount\n"
                             "  Err.Raise 5\n"
                             "End Sub\n"
                             "Sub Keep(value)\n"
                             "  Set kept = value\n"
                             "End Sub\n"
                             "Sub KeepValue(value)\n"
                             "  kept = value\n"
                             "End Sub\n")),
              S_OK);
    // The procedure's own error does not fail the call.
    EXPECT_EQ(host->CallCalc(B("OT15"), 2, B("E"), B("OT"), 4, 30.5, 183), S_OK);
    VARIANT v;
    ASSERT_EQ(host->EvalFn(B("seen"), &v), S_OK);
    EXPECT_EQ(Take(v.bstrVal), "OT15|2|E|OT|4|30.5|183");

    VARIANT n;
    VariantInit(&n);
    n.vt = VT_I4;
    n.lVal = 42;
    EXPECT_EQ(host->SetScriptData(B("KeepValue"), n), S_OK);
    ASSERT_EQ(host->EvalFn(B("kept + 1"), &v), S_OK);
    EXPECT_EQ(static_cast<LONG>(_variant_t(v, false)), 43);
    EXPECT_EQ(host->SetScriptObj(B("Keep"), host.p), S_OK);
    ASSERT_EQ(host->EvalFn(B("TypeName(kept)"), &v), S_OK);
    EXPECT_NE(Take(v.bstrVal), "Empty");
    EXPECT_EQ(host->SetScriptData(B("NoSuchSub"), n), DISP_E_UNKNOWNNAME);

    // Without the procedure the call still succeeds.
    Host bare;
    ASSERT_EQ(bare->Start(B("x = 1\n")), S_OK);
    EXPECT_EQ(bare->CallCalc(B("OT15"), 0, B("E"), B("OT"), 1, 1, 1), S_OK);
}

TEST_F(EngineTest, TheScripterItemAnswersOnlyItsOwnName) {
    Host host;
    IUnknown* unk = reinterpret_cast<IUnknown*>(1);
    ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(host->GetItemInfo(u"SCRIPTER", SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO, &unk, &ti), S_OK);
    ASSERT_NE(unk, nullptr);
    ASSERT_NE(ti, nullptr);
    unk->Release();
    ti->Release();
    EXPECT_EQ(host->GetItemInfo(u"Other", SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO, &unk, &ti), E_INVALIDARG);
    EXPECT_EQ(unk, nullptr);
    EXPECT_EQ(ti, nullptr);
    EXPECT_EQ(host->GetItemInfo(u"Scripter", SCRIPTINFO_IUNKNOWN, nullptr, nullptr), E_INVALIDARG);
}

// ------------------------------------------------------------------------------ holds and messages

using HoldTest = PayScriptTest;

TEST_F(HoldTest, AccessorsNeedAHeldPaycheckAndANestedHoldGivesTheOuterPaycheckBack) {
    Host host;
    LONG count = -1;
    EXPECT_EQ(host->GetTransactionCount(&count), E_FAIL);

    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    EXPECT_EQ(host->GetTransactionCount(nullptr), E_POINTER);
    EXPECT_EQ(host->GetTransactionCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    // An object that is no paycheck: the lock is taken, no paycheck is held.
    ASSERT_EQ(host->LockPaycheck(reinterpret_cast<IKVTEPaycheck*>(static_cast<IKVTEntity*>(employee_))), S_OK);
    EXPECT_EQ(host->GetTransactionCount(&count), E_FAIL);
    // A paycheck held inside the outer hold (a premium evaluated during a calculation).
    CComObject<TestPaycheck>* inner = NewObject<TestPaycheck>();
    ASSERT_EQ(inner->put_co(B("TST")), S_OK);
    ASSERT_EQ(inner->put_batch(B("INNER")), S_OK);
    ASSERT_EQ(host->LockPaycheck(inner), S_OK);
    EXPECT_EQ(host->HeldPaycheck(), static_cast<IKVTEPaycheck*>(inner));
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    inner->Release();

    EXPECT_EQ(host->HeldPaycheck(), paycheck());
    EXPECT_EQ(host->GetTransactionCount(&count), S_OK);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    EXPECT_EQ(host->HeldPaycheck(), nullptr);
    EXPECT_EQ(host->ReleasePaycheck(), E_FAIL) << "a release without a hold is refused";
}

// The paycheck calculation reaches the host late-bound, handing the paycheck over as IDispatch.
TEST_F(HoldTest, ALateBoundLockHoldsThePaycheck) {
    Host host;
    IDispatch* disp = host.itf();
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"LockPaycheck"), const_cast<LPOLESTR>(u"ReleasePaycheck")};
    DISPID ids[2] = {};
    ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, &names[0], 1, 0, &ids[0]), S_OK);
    ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, &names[1], 1, 0, &ids[1]), S_OK);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 6);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = static_cast<IKVTEPaycheck*>(paycheck_);
    DISPPARAMS one{&arg, nullptr, 1, 0};
    ASSERT_EQ(disp->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(host->HeldPaycheck(), paycheck());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(disp->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(host->HeldPaycheck(), nullptr);
}

TEST_F(HoldTest, MessageBoxWritesTheBatchHeaderOncePerHoldThenThePrompts) {
    Host host;
    IKVTProgressCollector* collector = nullptr;
    ASSERT_EQ(CProgressCollector::Create(nullptr, &collector), S_OK);
    LONG answer = 0;
    VARIANT none;
    VariantInit(&none);
    _variant_t first(u"First"), second(u"Second"), number(LONG(7));

    // Without a progress holder nothing is written and the answer is still OK.
    EXPECT_EQ(host->KVTMessageBox(first, none, none, none, none, &answer), S_OK);
    EXPECT_EQ(answer, 1);

    ASSERT_EQ(host->put_ProgressHolder(collector), S_OK);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    EXPECT_EQ(host->KVTMessageBox(first, none, none, none, none, &answer), S_OK);
    EXPECT_EQ(host->KVTMessageBox(second, none, none, none, none, &answer), S_OK);
    answer = 0;
    EXPECT_EQ(host->KVTMessageBox(number, none, none, none, none, &answer), S_OK);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    EXPECT_EQ(host->KVTMessageBox(first, none, none, none, none, &answer), S_OK);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);

    BSTR popups = nullptr;
    ASSERT_EQ(collector->get_Popups(&popups), S_OK);
    std::string text = Take(popups);
    const std::string header = "** Batch: [A]   Pay 3";
    std::string got = text;
    for (char& c : got)
        if (c == '\r') c = '\n';
    // Lines in order, however the collector joins them.
    size_t at = 0;
    for (const char* line : {header.c_str(), "First", "Second", header.c_str(), "First"}) {
        size_t found = got.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in " << text;
        at = found + std::string(line).size();
    }
    EXPECT_EQ(got.find("7"), std::string::npos) << "a number prompt is not written";
    collector->Release();
}

TEST_F(HoldTest, ExecSqlRunsNothing) {
    Host host;
    VARIANT v;
    EXPECT_EQ(host->ExecSQL(B("DELETE FROM EInfo"), &v), E_FAIL);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    EXPECT_EQ(host->ExecSQL(B("DELETE FROM EInfo"), nullptr), E_POINTER);
    EXPECT_EQ(host->ExecSQL(B("DELETE FROM EInfo"), &v), E_NOTIMPL);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    EXPECT_NE(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EInfo"), "0");
}

// ------------------------------------------------------------------------------ transactions

using TransactionTest = PayScriptTest;

TEST_F(TransactionTest, AScriptEventAddsADetailAndSetsItsAmountToTheCent) {
    Host host;
    ASSERT_EQ(host->Start(B("Sub PaycheckCalculator_PreCalculatePay\n"
                             "  i = AddTransaction(\"E\",\"REG\",8,100): SetAmount i, 10.005\n"
                             "  SetHours i, 8.123456: SetRate i, 12.345678: SetComment i, \"from script\"\n"
                             "End Sub\n")),
              S_OK);
    AddLine("E", "SAL", 0, 500);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    EXPECT_EQ(host->Fire(B("PaycheckCalculator_PreCalculatePay")), S_OK) << ScriptError(host.p);

    LONG count = 0;
    ASSERT_EQ(host->GetTransactionCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    double amount = 0, hours = 0, rate = 0;
    ASSERT_EQ(host->GetAmount(1, &amount), S_OK);
    EXPECT_EQ(amount, 10.01);
    ASSERT_EQ(host->GetHours(1, &hours), S_OK);
    EXPECT_EQ(hours, 8.123456) << "hours are stored as given";
    ASSERT_EQ(host->GetRate(1, &rate), S_OK);
    EXPECT_EQ(rate, 12.345678);
    _variant_t det, comment;
    ASSERT_EQ(host->GetDetCode(1, &det), S_OK);
    EXPECT_EQ(std::string(_bstr_t(det)), "REG");
    ASSERT_EQ(host->GetComment(1, &comment), S_OK);
    EXPECT_EQ(std::string(_bstr_t(comment)), "from script");
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
}

TEST_F(TransactionTest, IndexesAreCheckedAgainstTheDetailCount) {
    Host host;
    AddLine("E", "REG", 8, 100);
    AddLine("E", "OT", 1, 30);
    AddLine("D", "401K", 0, 10);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    double amount = 0;
    ASSERT_EQ(host->GetAmount(2, &amount), S_OK);
    EXPECT_EQ(amount, 10);
    EXPECT_EQ(host->GetAmount(3, &amount), E_INVALIDARG);
    EXPECT_EQ(host->GetAmount(-1, &amount), E_INVALIDARG);
    EXPECT_EQ(host->GetAmount(0, nullptr), E_POINTER);
    EXPECT_EQ(host->SetAmount(3, 5), E_INVALIDARG);
    EXPECT_EQ(host->SetCC1(3, B("X")), E_INVALIDARG);
    ASSERT_EQ(host->GetAmount(2, &amount), S_OK);
    EXPECT_EQ(amount, 10) << "a refused setter changes nothing";

    ASSERT_EQ(host->SetCC2(0, B("C2")), S_OK);
    ASSERT_EQ(host->SetBeginDate(0, Day(2024, 2, 1)), S_OK);
    _variant_t cc;
    DATE begin = 0;
    ASSERT_EQ(host->GetCC2(0, &cc), S_OK);
    EXPECT_EQ(std::string(_bstr_t(cc)), "C2");
    ASSERT_EQ(host->GetBeginDate(0, &begin), S_OK);
    EXPECT_EQ(begin, Day(2024, 2, 1));
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    EXPECT_EQ(host->GetAmount(0, &amount), E_FAIL);
    EXPECT_EQ(host->SetAmount(0, 1), E_FAIL);
}

TEST_F(TransactionTest, AFailedAddSetsTheHostsErrorAndAddsNothing) {
    Host host;
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    LONG index = -1;
    EXPECT_EQ(host->AddTransaction(B("E"), B("NOPE"), 1, 1, &index), E_FAIL);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR desc = nullptr;
    ASSERT_EQ(info->GetDescription(&desc), S_OK);
    EXPECT_EQ(Take(desc), "The call to AddTransaction failed.  The code 'E-NOPE' does not exist");
    info->Release();
    LONG count = -1;
    ASSERT_EQ(host->GetTransactionCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
}

TEST_F(TransactionTest, AllocatedAmountsFollowTheActiveAllocations) {
    RunSql("INSERT INTO EDept (co, ID, percentage, cc1, cc2, jobCode, startDate, endDate) VALUES "
           "('TST', '100', 60, 'A1', 'A2', 'JA', '2020-01-01', NULL), "
           "('TST', '100', 40, 'B1', 'B2', 'JB', '2020-01-01', NULL), "
           "('TST', '100', 25, 'OLD', '', 'JO', '2019-01-01', '2023-12-31')");
    Host host;
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    LONG added = -1;
    EXPECT_EQ(host->AddAllocatedTransaction(B("E"), B("REG"), 0, 0, B(""), B(""), &added), S_OK);
    EXPECT_EQ(added, 0);

    ASSERT_EQ(host->AddAllocatedTransaction(B("E"), B("REG"), 10, 100.01, B("split"), B("AG1"), &added), S_OK);
    EXPECT_EQ(added, 2);
    struct Want {
        double amount, hours;
        const char* job;
    };
    // The allocation records come in the collection's order: the details are found by cost centre.
    std::map<std::string, Want> want = {{"A1", {60.01, 6, "JA"}}, {"B1", {40.00, 4, "JB"}}};
    for (LONG i = 0; i < 2; ++i) {
        double amount = 0, hours = 0;
        _variant_t cc1, job, comment, agency;
        ASSERT_EQ(host->GetCC1(i, &cc1), S_OK);
        auto it = want.find(std::string(_bstr_t(cc1)));
        ASSERT_NE(it, want.end()) << std::string(_bstr_t(cc1));
        ASSERT_EQ(host->GetAmount(i, &amount), S_OK);
        ASSERT_EQ(host->GetHours(i, &hours), S_OK);
        ASSERT_EQ(host->GetJobCode(i, &job), S_OK);
        ASSERT_EQ(host->GetComment(i, &comment), S_OK);
        EXPECT_EQ(amount, it->second.amount) << it->first;
        EXPECT_EQ(hours, it->second.hours) << it->first;
        EXPECT_EQ(std::string(_bstr_t(job)), it->second.job);
        EXPECT_EQ(std::string(_bstr_t(comment)), "split");
        want.erase(it);
    }
    LONG count = 0;
    ASSERT_EQ(host->GetTransactionCount(&count), S_OK);
    EXPECT_EQ(count, 2) << "the ended allocation adds nothing";
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
}

TEST_F(TransactionTest, WithoutAnActiveAllocationOneDetailTakesTheEmployeesCostCentres) {
    RunSql("INSERT INTO EDept (co, ID, percentage, cc1, jobCode, startDate, endDate) VALUES "
           "('TST', '100', 100, 'OLD', 'JO', '2019-01-01', '2023-12-31')");
    RunSql("UPDATE EInfo SET cc1 = 'EMP1', jobCode = 'EJOB' WHERE co = 'TST' AND ID = '100'");
    // A fresh employee object reads the changed row.
    IDispatch* d = nullptr;
    ASSERT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
    EntityPtr employee(_com_ptr_t<IDispatch>(d, false));
    ASSERT_EQ(paycheck_->put_Parent(employee), S_OK);

    Host host;
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    LONG added = -1;
    ASSERT_EQ(host->AddAllocatedTransaction(B("E"), B("REG"), 0, 55.555, B(""), B(""), &added), S_OK);
    EXPECT_EQ(added, 1);
    double amount = 0;
    _variant_t cc1, job;
    ASSERT_EQ(host->GetAmount(0, &amount), S_OK);
    EXPECT_EQ(amount, 55.56);
    ASSERT_EQ(host->GetCC1(0, &cc1), S_OK);
    ASSERT_EQ(host->GetJobCode(0, &job), S_OK);
    EXPECT_EQ(std::string(_bstr_t(cc1)), "EMP1");
    EXPECT_EQ(std::string(_bstr_t(job)), "EJOB");
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
}

// ------------------------------------------------------------------------------ check-level values

using CheckValueTest = PayScriptTest;

TEST_F(CheckValueTest, ScriptsReadAndChangeTheHeldPaychecksValues) {
    Host host;
    ASSERT_EQ(host->Start(B("Dim seen\n"
                             "Sub PaycheckCalculator_PreCalculatePay\n"
                             "  seen = GetBatch() & \"|\" & GetCalcOrder() & \"|\" & (IsPayEntry() <> IsProcessing())\n"
                             "  SetCheckstubMemo \"memo\": SetCheckDedMultiplier 2\n"
                             "  SetCheckDate DateSerial(2024, 2, 16)\n"
                             "End Sub\n")),
              S_OK);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    ASSERT_EQ(host->Fire(B("PaycheckCalculator_PreCalculatePay")), S_OK) << ScriptError(host.p);
    VARIANT v;
    ASSERT_EQ(host->EvalFn(B("seen"), &v), S_OK);
    EXPECT_EQ(Take(v.bstrVal), "A|3|True");

    _variant_t memo;
    LONG multiplier = 0;
    DATE checkDate = 0;
    ASSERT_EQ(host->GetCheckstubMemo(&memo), S_OK);
    EXPECT_EQ(std::string(_bstr_t(memo)), "memo");
    ASSERT_EQ(host->GetCheckDedMultiplier(&multiplier), S_OK);
    EXPECT_EQ(multiplier, 2);
    ASSERT_EQ(host->GetCheckDate(&checkDate), S_OK);
    EXPECT_EQ(checkDate, Day(2024, 2, 16));
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);

    EXPECT_EQ(host->SetCheckDedMultiplier(3), E_FAIL);
    EXPECT_EQ(host->GetCheckDate(&checkDate), E_FAIL);
}

TEST_F(CheckValueTest, TotalsAreTheHeldPaychecksOwnFigures) {
    AddLine("E", "REG", 8, 100.10);
    AddLine("E", "OT", 2, 30.20);
    AddLine("D", "401K", 0, 10.05);
    Host host;
    double value = -1;
    EXPECT_EQ(host->GetGross(&value), E_FAIL);
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    struct Figure {
        const char* name;
        HRESULT (CCPayScript::*host)(double*);
        HRESULT (IKVTEPaycheck::*paycheck)(double*);
    } figures[] = {
        {"gross", &CCPayScript::GetGross, &IKVTEPaycheck::get_TotalPay},
        {"taxes", &CCPayScript::GetTaxes, &IKVTEPaycheck::get_TotalTaxes},
        {"deductions", &CCPayScript::GetDeductions, &IKVTEPaycheck::get_TotalDeductions},
    };
    for (const Figure& f : figures) {
        double own = -2;
        ASSERT_EQ((paycheck()->*f.paycheck)(&own), S_OK) << f.name;
        ASSERT_EQ((host.p->*f.host)(&value), S_OK) << f.name;
        EXPECT_EQ(value, own) << f.name;
        EXPECT_EQ((host.p->*f.host)(nullptr), E_POINTER) << f.name;
    }
    double own = -2;
    ASSERT_EQ(paycheck()->get_CodeAmount(B("REG"), &own), S_OK);
    ASSERT_EQ(host->GetTotalAmount(B("REG"), &value), S_OK);
    EXPECT_EQ(value, own);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
}

TEST_F(CheckValueTest, BatchTotalsNeedTheEmployeeAndCountOnlyItsPayEntries) {
    AddLine("E", "REG", 8, 100);
    Host host;
    ASSERT_EQ(host->LockPaycheck(paycheck()), S_OK);
    double total = -1;
    // The held paycheck is no pay entry of the batch: it does not count.
    ASSERT_EQ(host->GetTotalAmountInBatch(B("ZZ"), B("E"), B(""), &total), S_OK);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(host->GetTotalHoursInBatch(B("ZZ"), B("E"), B("REG"), nullptr), E_POINTER);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);

    CComObject<TestPaycheck>* orphan = NewObject<TestPaycheck>();
    ASSERT_EQ(orphan->put_co(B("TST")), S_OK);
    ASSERT_EQ(host->LockPaycheck(orphan), S_OK);
    EXPECT_EQ(host->GetTotalAmountInBatch(B("A"), B("E"), B(""), &total), E_FAIL);
    ASSERT_EQ(host->ReleasePaycheck(), S_OK);
    orphan->Release();
}

}  // namespace

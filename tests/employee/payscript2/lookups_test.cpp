// The paycheck script host's lookups on the small company: company codes, employee records,
// to-date totals with code groups, the system's dated variables and benefit limits, the calendar
// tests and the workers' compensation class of a transaction, and the same members called by a
// script through the host's type library.
#include <gtest/gtest.h>

#include <string>

#include "employee/paycheck/EPaycheck.h"
#include "employee/payscript/CPayScript.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;

template <class T>
CComObject<T>* NewObject() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    if (p) p->AddRef();
    return p;
}

// A held value's text ("" for Empty), and its type.
std::string Text(const VARIANT& v) {
    if (v.vt == VT_EMPTY) return "";
    _variant_t copy(v);
    _variant_t text;
    if (FAILED(VariantChangeType(&text, &copy, 0, VT_BSTR))) return "?";
    return vosk::BstrToAnsi(text.bstrVal);
}

class LookupTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Open();
        vosk::fixtures::AddPaySetup();
        // History: two January checks and one on the paycheck's own date, one in December.
        RunSql(
            "INSERT INTO EPayHist (TRANS, co, ID, checkDate) VALUES ('H1', 'TST', '100', '2024-01-12')\n"
            "INSERT INTO EPayHist (TRANS, co, ID, checkDate) VALUES ('H2', 'TST', '100', '2024-02-09')\n"
            "INSERT INTO EPayHist (TRANS, co, ID, checkDate) VALUES ('H3', 'TST', '100', '2023-12-15')\n"
            "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, taxable, amount)"
            " VALUES ('H1', 'TST', 1, 'E', 'REG', 40, 800, 800)\n"
            "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, taxable, amount)"
            " VALUES ('H1', 'TST', 2, 'E', 'OT', 5, 150, 150)\n"
            "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, taxable, amount)"
            " VALUES ('H2', 'TST', 1, 'E', 'REG', 10, 200, 200)\n"
            "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, taxable, amount)"
            " VALUES ('H3', 'TST', 1, 'E', 'REG', 35, 700, 700)\n");
        // Base rates of employee 100: 21.50, and 22.75 from February 1, 2024.
        RunSql(
            "INSERT INTO ERate (co, ID, rateCode, salary, rate, startDate, endDate)"
            " VALUES ('TST', '100', 'Base', 0, 21.5, '2020-01-01', '2024-01-31')\n"
            "INSERT INTO ERate (co, ID, rateCode, salary, rate, startDate, endDate)"
            " VALUES ('TST', '100', 'Base', 0, 22.75, '2024-02-01', '2100-12-31')\n");
        // A one-letter code group; the class 8810 as a class of its own; a threshold of 20.
        vosk::fixtures::AddCodeGroup("TST", "W", {"E:REG", "E:OT"});
        vosk::fixtures::AddWorkCompRate("TST", "8810", "CA", "2024-01-01", "2024-12-31", 0.4);
        RunSql("UPDATE CWorkComp SET thresholdRate = 20 WHERE co = 'TST' AND wcc = '2003'");
        world_.Serve();
    }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        IDispatch* d = nullptr;
        ASSERT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B(vosk::fixtures::kSmallEmployee1), 0, &d), S_OK);
        ASSERT_EQ(d->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&employee_)), S_OK);
        d->Release();
        paycheck_ = NewObject<CEPaycheck>();
        ASSERT_EQ(paycheck_->put_co(B("TST")), S_OK);
        ASSERT_EQ(paycheck_->put_ID(B("100")), S_OK);
        ASSERT_EQ(paycheck_->put_Mode(1), S_OK);
        ASSERT_EQ(paycheck_->put_Parent(employee_), S_OK);
        ASSERT_EQ(paycheck_->put_checkDate(Day(2024, 2, 9)), S_OK);
        host_ = NewObject<CCPayScript>();
    }
    void TearDown() override {
        if (host_) {
            host_->Stop();
            host_->Release();
        }
        if (paycheck_) paycheck_->Release();
        if (employee_) employee_->Release();
        if (company_) company_->Release();
    }

    // Holds the paycheck for the test's calls (released by the host's end).
    void Hold() { ASSERT_EQ(host_->LockPaycheck(paycheck_), S_OK); }
    void Release() { ASSERT_EQ(host_->ReleasePaycheck(), S_OK); }

    // Adds a detail line: kind, code, cost centre 1 and class.
    LONG AddLine(const char* det, const char* code, const char* cc1, const char* wcc) {
        IKVTCollection* details = nullptr;
        IKVTEntity* item = nullptr;
        IKVTEPaycheckDetail* line = nullptr;
        EXPECT_EQ(paycheck_->get_Details(&details), S_OK);
        EXPECT_EQ(details->NewItem(&item), S_OK);
        EXPECT_EQ(item->QueryInterface(IID_IKVTEPaycheckDetail, reinterpret_cast<void**>(&line)), S_OK);
        line->put_det(B(det));
        line->put_detCode(B(code));
        line->put_cc1(B(cc1));
        line->put_wcc(B(wcc));
        LONG count = 0;
        details->get_Count(&count);
        line->Release();
        item->Release();
        details->Release();
        return count - 1;
    }

    double Number(HRESULT (CCPayScript::*member)(BSTR, double*), const char* code, HRESULT want = S_OK) {
        double v = -1;
        EXPECT_EQ((host_->*member)(B(code), &v), want) << code;
        return v;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    IKVTEntity* employee_ = nullptr;
    CComObject<CEPaycheck>* paycheck_ = nullptr;
    CComObject<CCPayScript>* host_ = nullptr;
};

// ------------------------------------------------------------------------------ company and employee

TEST_F(LookupTest, CompanyCodeFieldsAndTheirMisses) {
    Hold();
    struct Case {
        HRESULT (CCPayScript::*member)(BSTR, BSTR, VARIANT*);
        const char* code;
        const char* field;
        const char* expected;
    } cases[] = {
        {&CCPayScript::CJob, "BAKER", "wcc", "2003"},
        {&CCPayScript::CDept1, "200", "wcc", "8810"},
        {&CCPayScript::CDept2, "SF", "description", "San Francisco"},
        {&CCPayScript::CEarn, "REG", "ecode", "REG"},
        {&CCPayScript::CDed, "401K", "dcode", "401K"},
        {&CCPayScript::CDed, "NOPE", "dcode", ""},      // a code the company lacks: Empty
        {&CCPayScript::CDept1, "SF", "description", ""},  // SF is a level-2 code only
    };
    for (const Case& c : cases) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ((host_->*c.member)(B(c.code), B(c.field), &v), S_OK) << c.code;
        EXPECT_EQ(Text(v), c.expected) << c.code;
        VariantClear(&v);
    }
    VARIANT v;
    VariantInit(&v);
    // A known code with a field its record lacks answers the field read's failure.
    EXPECT_TRUE(FAILED(host_->CDed(B("401K"), B("noSuchField"), &v)));
    VariantClear(&v);
    ASSERT_EQ(host_->CInfo(B("name"), &v), S_OK);
    EXPECT_EQ(Text(v), "Small Test Company");
    VariantClear(&v);
    EXPECT_TRUE(FAILED(host_->CInfo(B("noSuchField"), &v)));
    VariantClear(&v);
    // The plan's premium script is never handed out, in any spelling.
    EXPECT_EQ(host_->CInsurance(B("HMO"), B("PremiumCalcScript"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(host_->CDed(B("401K"), B("dcode"), nullptr), E_POINTER);
}

TEST_F(LookupTest, WithoutAHeldPaycheckEachFamilyAnswersItsOwnWay) {
    VARIANT v;
    VariantInit(&v);
    double d = -1;
    LONG l = -1;
    EXPECT_EQ(host_->CDed(B("401K"), B("dcode"), &v), E_FAIL);
    EXPECT_EQ(host_->CInfo(B("name"), &v), E_FAIL);
    EXPECT_EQ(host_->CompanyCustomValue(B("Tab"), B("Field"), &v), E_FAIL);
    EXPECT_EQ(host_->EInfo(B("lastname"), &v), E_FAIL);
    EXPECT_EQ(host_->EmployeeCustomValue(B("Tab"), B("Field"), &v), E_FAIL);
    EXPECT_EQ(host_->EYtdAmount(B("EREG"), &d), E_FAIL);
    EXPECT_EQ(host_->GetFedMinWage(&d), E_FAIL);
    EXPECT_EQ(host_->GetCodeLimit(B("GTL"), &d), E_FAIL);
    EXPECT_EQ(host_->IsFirstCheckDateOfMonth(&l), E_FAIL);
    EXPECT_EQ(host_->EDedCount(&l), E_FAIL);
    EXPECT_EQ(host_->DoWALI(B("401K")), E_NOTIMPL);
    EXPECT_EQ(host_->DoWALIER(B("401K")), E_NOTIMPL);
    // The insurance lookups answer no value instead.
    EXPECT_EQ(host_->CInsurance(B("HMO"), B("premium"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(host_->EInsurance(B("HMO"), B("age"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(host_->EInsDep(B("HMO"), 1, B("age"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST_F(LookupTest, EmployeeRecordsFieldsCountsAndMisses) {
    Hold();
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(host_->EInfo(B("lastname"), &v), S_OK);
    EXPECT_EQ(Text(v), "Quill");
    VariantClear(&v);
    EXPECT_TRUE(FAILED(host_->EInfo(B("noSuchField"), &v)));
    VariantClear(&v);
    // The computed pay values, named in any case, are doubles of the check date; with the
    // company's pay-date option 1, of the pay period's first day.
    ASSERT_EQ(paycheck_->put_beginDate(Day(2024, 1, 29)), S_OK);
    struct Case {
        const char* name;
        LONG payDateOption;
        double expected;
    } cases[] = {
        {"BaseRate", 0, 22.75}, {"baserate", 2, 22.75}, {"RATE", 1, 21.50}, {"salary", 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(company_->put_FieldLong(B("payDateOption"), c.payDateOption), S_OK);
        ASSERT_EQ(host_->EInfo(B(c.name), &v), S_OK) << c.name;
        EXPECT_EQ(v.vt, VT_R8) << c.name;
        EXPECT_EQ(v.dblVal, c.expected) << c.name << " " << c.payDateOption;
        VariantClear(&v);
    }
    ASSERT_EQ(company_->put_FieldLong(B("payDateOption"), 0), S_OK);
    EXPECT_EQ(host_->EDed(B("NOPE"), B("amount"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    LONG count = -1;
    ASSERT_EQ(host_->EDedCount(&count), S_OK);
    EXPECT_GE(count, 0);
    // The position equal to the count is no record, not an error.
    EXPECT_EQ(host_->EDedIndex(count, B("dcode"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    double used = -1;
    EXPECT_EQ(host_->EAccrUsedHours(B("NOPE"), &used), S_OK);
    EXPECT_EQ(used, 0);
}

// ------------------------------------------------------------------------------ to-date totals

TEST_F(LookupTest, ToDateTotalsByCodeGroupAndPeriod) {
    Hold();
    // REG: 800 + 200 in 2024 (the February check is the paycheck's own date), 700 in 2023.
    EXPECT_EQ(Number(&CCPayScript::EYtdAmount, "EREG"), 1000);
    EXPECT_EQ(Number(&CCPayScript::EYtdHours, "EOT"), 5);
    EXPECT_EQ(Number(&CCPayScript::EYtdTaxable, "EREG"), 1000);
    EXPECT_EQ(Number(&CCPayScript::EYtdAmount, "EBON"), 0);  // not paid this year
    // A group key stands for its codes: "W" is one letter, yet a group; WORKED is the fixture's.
    EXPECT_EQ(Number(&CCPayScript::EYtdAmount, "W"), 1150);
    EXPECT_EQ(Number(&CCPayScript::EYtdHours, "WORKED"), 55);
    // One letter that is no group is no code.
    EXPECT_EQ(Number(&CCPayScript::EYtdAmount, "E", E_INVALIDARG), -1);
    // A blank kind that is no group asks for a group the company lacks: 0.
    EXPECT_EQ(Number(&CCPayScript::EYtdAmount, " NOGROUP"), 0);

    double v = -1;
    ASSERT_EQ(host_->EYYtdAmount(B("EREG"), 2023, &v), S_OK);
    EXPECT_EQ(v, 700);
    ASSERT_EQ(host_->EMonthAmount(B("EREG"), 1, &v), S_OK);  // January of the check date's year
    EXPECT_EQ(v, 800);
    ASSERT_EQ(host_->EMonthHours(B("EREG"), 2, &v), S_OK);
    EXPECT_EQ(v, 10);
    ASSERT_EQ(host_->EYMonthAmount(B("EREG"), 2023, 12, &v), S_OK);
    EXPECT_EQ(v, 700);
    ASSERT_EQ(host_->EYMonthAmount(B("EREG"), 2023, 13, &v), S_OK);  // no such month: nothing
    EXPECT_EQ(v, 0);
    ASSERT_EQ(host_->EDtdAmount(B("EREG"), 0, &v), S_OK);  // the check date's own day
    EXPECT_EQ(v, 200);
    EXPECT_EQ(host_->EYtdAmount(B("EREG"), nullptr), E_POINTER);
}

// ------------------------------------------------------------------------------ variables and limits

TEST_F(LookupTest, MinimumWagesAndVariablesFollowTheCheckDate) {
    Hold();
    struct Case {
        DATE checkDate;
        const char* code;
        double expected;
    } cases[] = {
        {Day(2024, 2, 9), "", 7.25},     // federal
        {Day(2024, 2, 9), "CA", 0},      // no California row before 2025
        {Day(2025, 6, 1), "CA", 16.50},
        {Day(2026, 3, 1), "CA", 16.90},
        {Day(2026, 3, 1), "NY", 16.00},
        {Day(2026, 3, 1), "NYC", 17.00},
        {Day(2025, 6, 30), "AK", 0},     // Alaska's increase starts on July 1
        {Day(2025, 7, 1), "AK", 13.00},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(paycheck_->put_checkDate(c.checkDate), S_OK);
        double wage = -1;
        ASSERT_EQ(host_->GetMinWage(B(c.code), &wage), S_OK);
        EXPECT_EQ(wage, c.expected) << c.code;
    }
    double fed = -1;
    ASSERT_EQ(host_->GetFedMinWage(&fed), S_OK);
    EXPECT_EQ(fed, 7.25);
    // A variable the system lacks gives each kind's default: 0, 0, "" and the check date.
    double d = -1;
    LONG l = -1;
    BSTR t = nullptr;
    DATE when = 0;
    EXPECT_EQ(host_->GetVariableD(B("Nope"), B(""), &d), S_OK);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(host_->GetVariableL(B("Nope"), B(""), &l), S_OK);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(host_->GetVariableT(B("Nope"), B(""), &t), S_OK);
    EXPECT_EQ(Take(t), "");
    EXPECT_EQ(host_->GetVariableDate(B("Nope"), B(""), &when), S_OK);
    EXPECT_EQ(when, Day(2025, 7, 1));
    EXPECT_EQ(host_->GetMinWageTC(B("CA"), &d), S_OK);
    EXPECT_EQ(d, 0);
}

// The code-limit lookup ages the employee at the end of the year of the company's current check
// date (2024 for the small company): group-term life by its age bands, deferrals with the age-50
// catch-up, 403(b) through the 401(k)'s limit.
TEST_F(LookupTest, CodeLimitsByAgeBandAndCatchUp) {
    Hold();
    struct Case {
        const char* codeType;
        DATE birthDate;  // 0: none
        double expected;
    } cases[] = {
        {"GTL", Day(2000, 1, 1), 0.05},    // 24
        {"GTL", Day(1995, 6, 1), 0.06},    // 29: band 2
        {"GTL", Day(1994, 12, 31), 0.08},  // 30
        {"GTL", Day(1970, 7, 4), 0.23},    // 54
        {"GTL", Day(1940, 1, 1), 2.06},    // 84: the last band
        {"GTL", 0, 0.05},                  // no birth date: band 1
        {"401K", Day(1974, 12, 31), 30500},  // 50 at the end of 2024
        {"401K", Day(1975, 1, 1), 23000},    // 49
        {"403B", Day(1960, 5, 5), 30500},    // through the 401(k)'s limit
        {"401K", 0, 23000},
        {"HSA", Day(1969, 1, 1), 5150},      // 55
        {"NOPE", Day(1970, 1, 1), 0},        // no row for the code type
        {"GTL' OR '1'='1", Day(1970, 1, 1), 0},  // a quote is part of the code, not the query
    };
    for (const Case& c : cases) {
        ASSERT_EQ(employee_->put_FieldDate(B("birthDate"), c.birthDate), S_OK);
        double limit = -1;
        ASSERT_EQ(host_->GetCodeLimit(B(c.codeType), &limit), S_OK) << c.codeType;
        EXPECT_DOUBLE_EQ(limit, c.expected) << c.codeType << " born " << c.birthDate;
    }
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(host_->GetMiscTaxableBenefitFieldValue(B("GTL"), B("maxAge2"), &v), S_OK);
    EXPECT_EQ(Text(v), "29");
    VariantClear(&v);
    EXPECT_EQ(host_->GetMiscTaxableBenefitFieldValue(B("NOPE"), B("maxAge2"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

// ------------------------------------------------------------------------------ calendar

TEST_F(LookupTest, CalendarFlagsOfTheCompanysCurrentEntry) {
    Hold();
    struct Case {
        const char* checkDate;
        int firstOfMonth;
        LONG firstOfQuarter;
    } cases[] = {{"2024-04-05", 1, 1}, {"2024-05-03", 1, 0}, {"2024-04-12", 0, 0}, {"2024-01-05", 1, 1}};
    for (const Case& c : cases) {
        RunSql(std::string("UPDATE CCalendar SET checkDate = '") + c.checkDate + "', firstOfMonth = " +
               std::to_string(c.firstOfMonth) + " WHERE co = 'TST' AND calendarId = 'TST-2024-02'");
        LONG first = -1, quarter = -1;
        ASSERT_EQ(host_->IsFirstCheckDateOfMonth(&first), S_OK);
        ASSERT_EQ(host_->IsFirstCheckDateOfQuarter(&quarter), S_OK);
        EXPECT_EQ(first, c.firstOfMonth) << c.checkDate;
        EXPECT_EQ(quarter, c.firstOfQuarter) << c.checkDate;
    }
    RunSql("UPDATE CCalendar SET checkDate = '2024-02-16', firstOfMonth = 0 WHERE co = 'TST' AND "
           "calendarId = 'TST-2024-02'");
}

// ------------------------------------------------------------------------------ workers' compensation

TEST_F(LookupTest, DetailClassPrecedenceAndThreshold) {
    LONG earning = AddLine("E", "REG", "100", "");       // department 100: class 2003
    LONG deduction = AddLine("D", "401K", "100", "");    // no department class for deductions
    LONG unknownDept = AddLine("E", "REG", "999", "8810");
    Hold();
    struct Case {
        LONG index;
        const char* itemWcc;
        double rate;
        const char* paycheckWcc;
        HRESULT hr;
        const char* expected;
    } cases[] = {
        {earning, "", 19.99, "", S_OK, "2003"},
        {earning, "", 20, "", S_OK, "8810"},  // at the threshold the alternate class applies
        {earning, "", 25, "", S_OK, "8810"},
        {earning, "8810", 25, "", S_OK, "8810"},  // the script's class comes first
        {deduction, "", 25, "", S_OK, ""},        // no class anywhere
        {deduction, "", 25, "2003", S_OK, "8810"},  // the paycheck's class, then its alternate
        {unknownDept, "", 0, "", S_OK, "8810"},     // an unknown department leaves the line's class
        {earning, "NOPE", 0, "", E_FAIL, nullptr},  // a class the company lacks
        {3, "", 0, "", E_INVALIDARG, nullptr},      // the count itself
    };
    for (const Case& c : cases) {
        ASSERT_EQ(paycheck_->put_wcc(B(c.paycheckWcc)), S_OK);
        BSTR wcc = nullptr;
        EXPECT_EQ(host_->GetDetailWcc(c.index, B(c.itemWcc), c.rate, &wcc), c.hr) << c.index << " " << c.itemWcc;
        if (c.expected) {
            EXPECT_EQ(Take(wcc), c.expected) << c.index << " " << c.rate;
        } else {
            EXPECT_EQ(wcc, nullptr);
        }
    }
}

// ------------------------------------------------------------------------------ from a script

TEST_F(LookupTest, ScriptsReachTheLookupsByName) {
    AddLine("E", "REG", "100", "");
    ASSERT_EQ(host_->Start(B("Function Probe\n"
                              "  Probe = EYtdAmount(\"EREG\") & \"|\" & EDtdAmount(\"EREG\", 0) & \"|\" & _\n"
                              "    GetFedMinWage() & \"|\" & GetDetailWcc(0, \"\", 25) & \"|\" & _\n"
                              "    CJob(\"BAKER\", \"wcc\") & \"|\" & GetCodeLimit(\"NOPE\")\n"
                              "End Function\n")),
              S_OK);
    Hold();
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(host_->EvalFn(B("Probe()"), &v), S_OK);
    EXPECT_EQ(Text(v), "1000|200|7.25|8810|2003|0");
    VariantClear(&v);
    Release();
}

}  // namespace

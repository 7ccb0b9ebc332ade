// A paycheck calculated more than once, and what its calculation leaves on records that outlive it.
// Calculated again, a check gives the figures of its first calculation (the employee's to-date
// totals and goal balances the closing stages added are taken back), and the commit stores them; a
// negative check whose pretax deduction is dropped has its taxes worked out again; a pay entry
// calculated before it was ever saved is written by its caller's save only.
//
// Employee 100 of the small company, paid weekly in January 2024, with social security, Medicare
// and FUTX, an employer tax of 0.6% up to 7,000.00 of wages a year, 4,300.00 of them paid on an
// earlier check. The stages these need run for real (deductions, taxes, the overtime premium, the
// check of the net with the outside paycheck extension, balances and to-date totals); the other
// stages add nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/hooked_stages.h"
#include "tests/employee/common/quiet_host.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::script::HostObject;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

class StagedPaycheck : public HookedStages<> {
public:
    HRESULT PostDeductions(LONG bPretax) override { return CEPaycheck::PostDeductions(bPretax); }
    HRESULT CalculateTaxes(LONG bTaxesOnly) override { return CEPaycheck::CalculateTaxes(bTaxesOnly); }
    HRESULT RropOvertimePremium(CString code, CString overtimes, CString doubleTimes) override {
        return CEPaycheck::RropOvertimePremium(code, overtimes, doubleTimes);
    }
    HRESULT UpdateBalances() override { return CEPaycheck::UpdateBalances(); }
    HRESULT UpdateYearToDates(LONG taxesOnly) override { return CEPaycheck::UpdateYearToDates(taxesOnly); }
};
using Paycheck = CComObject<StagedPaycheck>;

class Recalculation : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        vosk::fixtures::AddPaySetup();
        RunSql(
            "INSERT INTO STaxCode (tcode, description, taxType, defaultPriority) VALUES "
            "('FUTX', 'Federal unemployment', 'ER', 70)\n"
            "INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('FUTX', '2000-01-01')\n"
            "INSERT INTO CTax (co, tcode, startDate, description, priority, taxCodeSlot, employeeTax, properties) VALUES "
            "('TST', 'FUTX', '2020-01-01', 'Federal unemployment', 70, 0, 0, 'ERTaxBase=7000')\n"
            "INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, methodCode, rate, formula, wageBasis, "
            "wageLimit, roundingDigits, source) VALUES "
            "('FUTX', 'N/A', '2024-01-01', '2024-12-31', '', 0.006, 'PERCENT', '', 7000, 2, 'test entry')\n"
            "DELETE FROM ETax WHERE ID = '100'\n"
            "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
            "('TST', '100', 'SS', 'N/A', '2020-01-01', '2100-12-31')\n"
            "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
            "('TST', '100', 'MED', 'N/A', '2020-01-01', '2100-12-31')\n"
            "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
            "('TST', '100', 'FUTX', 'N/A', '2020-01-01', '2100-12-31')\n"
            "INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency) "
            "VALUES ('TST', 'GARN', 'Garnishment', 40, 'FLAT', 0, 'E')\n"
            "INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax, dedType) "
            "VALUES ('TST', 'DEN', 'Dental premium', 25, 'FLAT', 0, 'E', 1, 'Section125')");
        // The dental premium is taken before every tax.
        for (const char* tax : {"SS", "MED", "FUTX"}) vosk::fixtures::AddTaxability("TST", "D", "DEN", tax, 1);
    }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql("DELETE FROM EDed WHERE co = 'TST'\nDELETE FROM EPayHistDetail\nDELETE FROM EPayHist\n"
               "DELETE FROM EPayEntryDetail\nDELETE FROM EPayEntry\n"
               "INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES "
               "('7a1d2c3b-0000-4000-8000-000000000001', 'TST', '100', '2024-01-12')\n"
               "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
               "('7a1d2c3b-0000-4000-8000-000000000001', 'TST', 1, 'T', 'FUTX', 4300, 4300, 25.80)");
        vosk::test::LoadCompany(&company_);
        IDispatch* d = nullptr;
        ASSERT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        employee_ = EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }
    void TearDown() override {
        if (paycheck_) paycheck_->Release();
        employee_ = nullptr;
        if (company_) company_->Release();
    }

    // A flat deduction of employee 100; `more` names further columns and `values` gives them.
    static void Deduction(const std::string& code, double amount, const std::string& more = "",
                          const std::string& values = "") {
        RunSql("INSERT INTO EDed (co, ID, dcode, calcCode, rate, frequency, startDate, endDate" + more +
               ") VALUES ('TST', '100', '" + code + "', 'FLAT', " + std::to_string(amount) +
               ", 'E', '2020-01-01', '2100-12-31'" + values + ")");
    }

    // A new check of employee 100 on the calendar entry of 19 January 2024, in the tables of
    // `mode`, with its stand-in script runner and host.
    Paycheck& NewCheck(PaycheckCalculateMode mode = PaycheckCalculateModeProcess) {
        Paycheck* p = nullptr;
        EXPECT_EQ(Paycheck::CreateInstance(&p), S_OK);
        p->AddRef();
        paycheck_ = p;
        EXPECT_EQ(p->put_Parent(employee_), S_OK);
        if (mode != PaycheckCalculateModeProcess) {
            EXPECT_EQ(p->put_Mode(mode), S_OK);
        }
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_calendarId(B("TST-2024-02")), S_OK);
        EXPECT_EQ(p->put_batch(B("A")), S_OK);
        EXPECT_EQ(p->put_checkDate(Day(2024, 1, 19)), S_OK);
        EXPECT_EQ(p->put_beginDate(Day(2024, 1, 8)), S_OK);
        EXPECT_EQ(p->put_endDate(Day(2024, 1, 14)), S_OK);
        EXPECT_EQ(p->put_checkNumber(1002), S_OK);
        EXPECT_EQ(p->put_taxFrequency(B("W")), S_OK);
        p->SetScriptRunner(quiet_.get());
        p->SetPayScriptHost(quiet_.get());
        return *p;
    }
    static CollectionPtr Details(IKVTEPaycheck* p) {
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(p->get_Details(&raw), S_OK);
        return CollectionPtr(raw, false);
    }
    static void AddLine(IKVTEPaycheck* p, const char* det, const char* code, double hours, double amount) {
        IKVTEntity* item = nullptr;
        ASSERT_EQ(Details(p)->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        EXPECT_EQ(line->put_det(B(det)), S_OK);
        EXPECT_EQ(line->put_detCode(B(code)), S_OK);
        EXPECT_EQ(line->put_hours(hours), S_OK);
        EXPECT_EQ(line->put_amount(amount), S_OK);
    }
    // The calculation, with the lines it wrote to its progress object in `log_`.
    HRESULT Calculate(IKVTEPaycheck* p, PaycheckCalculateMode mode = PaycheckCalculateModeProcess) {
        IKVTProgressCollector* collector = nullptr;
        EXPECT_EQ(CProgressCollector::Create(log_.object, &collector), S_OK);
        HRESULT hr = p->Calculate(mode, collector);
        collector->Release();
        return hr;
    }
    std::string Log() const {
        std::string text;
        for (const std::string& line : log_.lines) text += line + "\n";
        return text;
    }

    // The amounts of the check's lines that are not dropped, by kind and code ("T FUTX"); a tax
    // line's subject wages under "rate T FUTX"; and the dropped lines' amounts under "dropped ...".
    static std::map<std::string, double> Figures(IKVTEPaycheck* p) {
        std::map<std::string, double> out;
        CollectionPtr details = Details(p);
        LONG n = 0;
        details->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* raw = nullptr;
            details->get_ItemByIx(i, &raw);
            DetailPtr line(EntityPtr(raw, false));
            BSTR text = nullptr;
            line->get_det(&text);
            std::string key = Take(text);
            line->get_detCode(&text);
            key += " " + Take(text);
            LONG dropped = 0;
            line->get_IsDropped(&dropped);
            double amount = 0, rate = 0;
            line->get_amount(&amount);
            line->get_rate(&rate);
            out[dropped ? "dropped " + key : key] += amount;
            if (key[0] == 'T' && !dropped) out["rate " + key] += rate;
        }
        return out;
    }

    // hours/amount of ("T", code) in the year-to-date totals the employee object holds.
    std::string YearToDate(const char* code) {
        _com_ptr_t<IKVTEmployee> employee;
        EXPECT_EQ(employee_->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&employee)), S_OK);
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(employee->get_YTD(Day(2024, 1, 19), &raw), S_OK);
        CollectionPtr totals(raw, false);
        IKVTEntity* e = nullptr;
        EXPECT_EQ(totals->get_ItemByKey2(B("T"), B(code), &e), S_OK);
        EntityPtr record(e, false);
        double hours = 0, amount = 0;
        record->get_FieldDouble(B("hours"), &hours);
        record->get_FieldDouble(B("amount"), &amount);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f/%.2f", hours, amount);
        return text;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    EntityPtr employee_;
    Paycheck* paycheck_ = nullptr;
    struct Sink {
        HostObject* object = new HostObject;
        std::vector<std::string> lines;
        Sink() {
            auto add = [this](const std::u16string& member, const std::string& prefix) {
                object->add(member, [this, prefix](std::vector<VARIANT*>& args, VARIANT*, WORD) {
                    _variant_t text(*args[0]);
                    lines.push_back(prefix + static_cast<const char*>(_bstr_t(text)));
                    return S_OK;
                });
            };
            add(u"AddError", "E:");
            add(u"AddWarning", "W:");
        }
        ~Sink() { object->Release(); }
    } log_;
    vosk::test::QuietHost quiet_{u"CallCalc"};
};

// 3,000.00 of pay with 4,300.00 of FUTX wages paid before: 2,700.00 are under the 7,000.00 base,
// and 0.6% of them is 16.20. The garnishment of 50.00 has 50.00 left of its goal of 100.00. Each
// calculation gives that, and the employee's totals carry the check once.
TEST_F(Recalculation, EveryCalculationGivesTheFiguresOfTheFirst) {
    Deduction("GARN", 50, ", goal, paidTowardsGoal", ", 100, 50");
    Paycheck& p = NewCheck();
    AddLine(&p, "E", "REG", 40, 3000.00);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(Calculate(&p), S_OK) << "calculation " << i << "\n" << Log();
        auto figures = Figures(&p);
        EXPECT_DOUBLE_EQ(figures["rate T FUTX"], 2700.00) << "calculation " << i;
        EXPECT_DOUBLE_EQ(figures["T FUTX"], 16.20) << "calculation " << i;
        EXPECT_DOUBLE_EQ(figures["D GARN"], 50.00) << "calculation " << i;
        EXPECT_EQ(YearToDate("FUTX"), "7300.00/42.00") << "calculation " << i;
    }
}

// Two calculations, then the commit: history holds the figures of one calculation, and the
// garnishment's record has reached its goal once.
TEST_F(Recalculation, TwoCalculationsBeforeTheCommitStoreTheFiguresOfOne) {
    Deduction("GARN", 50, ", goal, paidTowardsGoal", ", 100, 50");
    Paycheck& p = NewCheck();
    AddLine(&p, "E", "REG", 40, 3000.00);
    ASSERT_EQ(Calculate(&p), S_OK) << Log();
    ASSERT_EQ(Calculate(&p), S_OK) << Log();
    ASSERT_EQ(p.CommitPaycheck(PaycheckCalculateModeProcess, nullptr), S_OK);
    auto stored = [](const char* det, const char* code) {
        return QueryText(std::string("SELECT SUM(d.amount) FROM EPayHistDetail d JOIN EPayHist h ON h.TRANS = d.TRANS "
                                     "WHERE h.checkDate = '2024-01-19' AND d.det = '") +
                         det + "' AND d.detCode = '" + code + "' AND ISNULL(d.TransType, '') <> 'X'");
    };
    EXPECT_EQ(std::stod(stored("T", "FUTX")), 16.20);
    EXPECT_EQ(std::stod(stored("D", "GARN")), 50.00);
    EXPECT_EQ(std::stod(QueryText("SELECT paidTowardsGoal FROM EDed WHERE co = 'TST' AND dcode = 'GARN'")), 100.00);
}

// A 0.5-hour check of 11.25 with a dental premium of 17.77 taken before the taxes: its net would
// be below zero, so the premium is dropped, and the taxes are those of 11.25 of wages: social
// security 6.2% (0.6975, 0.70), Medicare 1.45% (0.163, 0.16), FUTX 0.6% (0.0675, 0.07). The net
// is 11.25 - 0.70 - 0.16 = 10.39; no tax is negative and the net is not above the gross.
TEST_F(Recalculation, ANegativeCheckThatDropsAPretaxDeductionIsTaxedOnItsWages) {
    Deduction("DEN", 17.77);
    Paycheck& p = NewCheck();
    AddLine(&p, "E", "REG", 0.5, 11.25);
    ASSERT_EQ(Calculate(&p), S_OK) << Log();
    auto figures = Figures(&p);
    EXPECT_DOUBLE_EQ(figures["dropped D DEN"], 17.77);
    EXPECT_EQ(figures.count("D DEN"), 0u);
    EXPECT_DOUBLE_EQ(figures["T SS"], 0.70);
    EXPECT_DOUBLE_EQ(figures["T MED"], 0.16);
    EXPECT_DOUBLE_EQ(figures["T FUTX"], 0.07);
    EXPECT_DOUBLE_EQ(figures["rate T SS"], 11.25);
    double net = 0, gross = 0;
    IKVTEPaycheck* check = &p;
    ASSERT_EQ(check->get_NetPay(&net), S_OK);
    ASSERT_EQ(check->get_TotalPay(&gross), S_OK);
    EXPECT_DOUBLE_EQ(gross, 11.25);
    EXPECT_NEAR(net, 10.39, 1e-9);
}

// A pay entry never saved is calculated (its overtime premium sets the regular rate on it): no row
// of it reaches the entry table until its caller saves it, and then it carries the rate.
// The regular rate is 800.00 over the 40 hours worked outside the premium's own code, 20.00.
TEST_F(Recalculation, AnUnsavedPayEntryIsWrittenByItsCallersSaveOnly) {
    Paycheck& p = NewCheck(PaycheckCalculateModeEntry);
    AddLine(&p, "E", "REG", 40, 800.00);
    AddLine(&p, "E", "OT", 5, 0.00);
    ASSERT_EQ(Calculate(&p, PaycheckCalculateModeEntry), S_OK);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayEntry"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayEntryDetail"), "0");
    double rate = 0;
    IKVTEPaycheck* check = &p;
    ASSERT_EQ(check->get_RROP1(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 20.00);

    IKVTEntity* entity = nullptr;
    ASSERT_EQ(p.QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity)), S_OK);
    EntityPtr saved(entity, false);
    ASSERT_EQ(saved->SaveChanges(), S_OK);
    ASSERT_EQ(Details(&p)->Save(), S_OK);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayEntry"), "1");
    EXPECT_EQ(std::stod(QueryText("SELECT RROP1 FROM EPayEntry")), 20.00);
}

}  // namespace

// A tax's to-date figures over committed history. A tax line keeps its taxable wages in its hours
// and its subject wages (the part under the tax's wage base) in its rate; the to-date totals read
// from history must give the same figures as those a paycheck adds in memory, so that a wage base
// or a quarterly cap counts the checks committed before. Two checks of employee 100 of the small
// company are calculated (the tax stage for real, the other stages adding nothing) and committed,
// the second by a new employee object, which reads the first from the database.
#include <gtest/gtest.h>

#include <map>
#include <string>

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
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

// The tax stage runs for real; every other stage adds nothing.
class TaxOnlyPaycheck : public HookedStages<> {
public:
    HRESULT CalculateTaxes(LONG bTaxesOnly) override { return CEPaycheck::CalculateTaxes(bTaxesOnly); }
};
using Paycheck = CComObject<TaxOnlyPaycheck>;

class ToDateTaxable : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        vosk::fixtures::AddPaySetup();
        // QCAP: a tax of the test's own with a quarterly wage base of 7,000 (special code "E").
        RunSql(
            "INSERT INTO STaxCode (tcode, description, taxType, defaultPriority) VALUES "
            "('QCAP', 'Quarterly cap', 'ER', 70)\n"
            "INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('QCAP', '2000-01-01')\n"
            "INSERT INTO CTax (co, tcode, startDate, description, priority, taxCodeSlot, employeeTax) VALUES "
            "('TST', 'QCAP', '2020-01-01', 'Quarterly cap', 70, 0, 0)\n"
            "INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, methodCode, rate, formula, wageBasis, "
            "wageLimit, roundingDigits, source) VALUES "
            "('QCAP', 'N/A', '2024-01-01', '2024-12-31', 'E', 0.01, 'PERCENT', '', 7000, 2, 'test entry')\n"
            "DELETE FROM ETax WHERE ID = '100'\n"
            "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
            "('TST', '100', 'SS', 'N/A', '2020-01-01', '2100-12-31')\n"
            "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
            "('TST', '100', 'QCAP', 'N/A', '2020-01-01', '2100-12-31')");
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        RunSql("DELETE FROM EPayHist DELETE FROM EPayHistDetail");
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    // A new employee object of employee 100: its to-date totals come from the database.
    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // Pay of `wages` on a calendar entry of the small company, calculated and committed.
    struct Taxes {
        std::map<std::string, double> hours, rate, amount;
    };
    Taxes Commit(const char* calendarId, DATE checkDate, double wages, LONG checkNumber) {
        Taxes out;
        Paycheck* p = nullptr;
        EXPECT_EQ(Paycheck::CreateInstance(&p), S_OK);
        p->AddRef();
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_calendarId(B(calendarId)), S_OK);
        EXPECT_EQ(p->put_batch(B("A")), S_OK);
        EXPECT_EQ(p->put_checkDate(checkDate), S_OK);
        EXPECT_EQ(p->put_beginDate(checkDate - 11), S_OK);
        EXPECT_EQ(p->put_endDate(checkDate - 5), S_OK);
        EXPECT_EQ(p->put_checkNumber(checkNumber), S_OK);
        EXPECT_EQ(p->put_taxFrequency(B("W")), S_OK);
        p->SetScriptRunner(quiet_.get());
        p->SetPayScriptHost(quiet_.get());
        p->SetPaycheckExtension(quiet_.get());
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(p->get_Details(&raw), S_OK);
        CollectionPtr details(raw, false);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(details->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        EXPECT_EQ(line->put_det(B("E")), S_OK);
        EXPECT_EQ(line->put_detCode(B("REG")), S_OK);
        EXPECT_EQ(line->put_hours(40), S_OK);
        EXPECT_EQ(line->put_amount(wages), S_OK);
        IKVTProgressCollector* collector = nullptr;
        EXPECT_EQ(CProgressCollector::Create(nullptr, &collector), S_OK);
        EXPECT_EQ(p->Calculate(PaycheckCalculateModeProcess, collector), S_OK);
        collector->Release();
        EXPECT_EQ(p->CommitPaycheck(PaycheckCalculateModeProcess, nullptr), S_OK);
        // The calculation works on its own copy of the lines: ask for them again.
        raw = nullptr;
        EXPECT_EQ(p->get_Details(&raw), S_OK);
        details = CollectionPtr(raw, false);
        LONG n = 0;
        details->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* e = nullptr;
            details->get_ItemByIx(i, &e);
            DetailPtr d(EntityPtr(e, false));
            BSTR det = nullptr, code = nullptr;
            d->get_det(&det);
            d->get_detCode(&code);
            std::string c = vosk::test::Take(code);
            if (vosk::test::Take(det) == "T") {
                d->get_hours(&out.hours[c]);
                d->get_rate(&out.rate[c]);
                d->get_amount(&out.amount[c]);
            }
        }
        p->Release();
        return out;
    }

    static _com_ptr_t<IKVTEmployee> AsEmployee(const EntityPtr& e) {
        IKVTEmployee* employee = nullptr;
        EXPECT_EQ(e->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&employee)), S_OK);
        return _com_ptr_t<IKVTEmployee>(employee, false);
    }
    // hours/taxable/amount of ("T", code) in the employee's view of the period of `date`.
    std::string ToDate(HRESULT (IKVTEmployee::*view)(DATE, IKVTCollection**), DATE date, const char* code) {
        _com_ptr_t<IKVTEmployee> employee = AsEmployee(Employee());
        IKVTCollection* raw = nullptr;
        EXPECT_EQ((employee->*view)(date, &raw), S_OK);
        CollectionPtr totals(raw, false);
        IKVTEntity* e = nullptr;
        EXPECT_EQ(totals->get_ItemByKey2(B("T"), B(code), &e), S_OK);
        EntityPtr record(e, false);
        double hours = 0, taxable = 0, amount = 0;
        record->get_FieldDouble(B("hours"), &hours);
        record->get_FieldDouble(B("taxable"), &taxable);
        record->get_FieldDouble(B("amount"), &amount);
        char text[96];
        std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", hours, taxable, amount);
        return text;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    vosk::test::QuietHost quiet_{u"HandleNegativePaycheck"};
};

// Social security, IRS Publication 15 (2024) section 9: 6.2% up to the wage base of $168,600
// (the loaded 2024 entry). 168,000 of pay leaves 600 under the base for the next check: 6.2% of
// 600 is 37.20. QCAP's quarterly base of 7,000 is reached by the first check, so the second one,
// in the same quarter, owes it nothing.
TEST_F(ToDateTaxable, TheSecondCommittedCheckStopsAtTheWageBases) {
    Taxes first = Commit("TST-2024-01", Day(2024, 1, 12), 168000.00, 1001);
    EXPECT_DOUBLE_EQ(first.hours["SS"], 168000.00);
    EXPECT_DOUBLE_EQ(first.rate["SS"], 168000.00);
    EXPECT_DOUBLE_EQ(first.amount["SS"], 10416.00);
    EXPECT_DOUBLE_EQ(first.rate["QCAP"], 7000.00);
    EXPECT_DOUBLE_EQ(first.amount["QCAP"], 70.00);

    Taxes second = Commit("TST-2024-02", Day(2024, 1, 19), 2000.00, 1002);
    EXPECT_DOUBLE_EQ(second.hours["SS"], 2000.00);
    EXPECT_DOUBLE_EQ(second.rate["SS"], 600.00);
    EXPECT_DOUBLE_EQ(second.amount["SS"], 37.20);
    EXPECT_DOUBLE_EQ(second.rate["QCAP"], 0.00);
    EXPECT_DOUBLE_EQ(second.amount["QCAP"], 0.00);

    // The stored totals: taxable wages in hours, subject wages as the taxable total, tax in amount.
    // Exactly the wage base of social security was taxed over the two checks.
    EXPECT_EQ(ToDate(&IKVTEmployee::get_YTD, Day(2024, 6, 30), "SS"), "170000.00/168600.00/10453.20");
    EXPECT_EQ(ToDate(&IKVTEmployee::get_QTD, Day(2024, 3, 31), "QCAP"), "170000.00/7000.00/70.00");
    EXPECT_EQ(ToDate(&IKVTEmployee::get_QTD, Day(2024, 4, 1), "QCAP"), "0.00/0.00/0.00");
}

// Rows stored before the taxable column was read from the rate (only hours, rate and amount), a
// row whose taxable column was filled (kept as it is), and a check with its void (the void's tax
// line negates hours, rate and amount) all count: 5,000 + 1,500 + 2,000 - 2,000.
TEST_F(ToDateTaxable, StoredRowsOfEveryKindCount) {
    struct Row {
        const char* trans;
        const char* checkDate;
        const char* det;
        const char* detCode;
        double hours, rate;
        const char* taxable;
        double amount;
    } rows[] = {
        {"T-1", "2024-02-02", "T", "QCAP", 5000, 5000, "NULL", 50},
        {"T-2", "2024-02-09", "T", "QCAP", 3000, 3000, "1500", 15},
        {"T-3", "2024-02-16", "T", "QCAP", 2000, 2000, "NULL", 20},
        {"T-3", "2024-02-16", "E", "REG", 40, 50, "NULL", 2000},
        {"T-4", "2024-02-23", "T", "QCAP", -2000, -2000, "NULL", -20},
        {"T-4", "2024-02-23", "E", "REG", -40, 50, "NULL", -2000},
    };
    int sub = 0;
    for (const Row& r : rows) {
        char sql[600];
        std::snprintf(sql, sizeof sql,
                      "IF NOT EXISTS (SELECT 1 FROM EPayHist WHERE TRANS = '%s') "
                      "INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('%s', 'TST', '100', '%s')\n"
                      "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, taxable, amount) "
                      "VALUES ('%s', 'TST', %d, '%s', '%s', %.2f, %.2f, %s, %.2f)",
                      r.trans, r.trans, r.checkDate, r.trans, ++sub, r.det, r.detCode, r.hours, r.rate, r.taxable,
                      r.amount);
        RunSql(sql);
    }
    EXPECT_EQ(ToDate(&IKVTEmployee::get_QTD, Day(2024, 3, 1), "QCAP"), "8000.00/6500.00/65.00");
    // An earning adds nothing to taxable wages.
    _com_ptr_t<IKVTEmployee> employee = AsEmployee(Employee());
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(employee->get_QTD(Day(2024, 3, 1), &raw), S_OK);
    CollectionPtr totals(raw, false);
    IKVTEntity* e = nullptr;
    ASSERT_EQ(totals->get_ItemByKey2(B("E"), B("REG"), &e), S_OK);
    EntityPtr reg(e, false);
    double taxable = -1;
    reg->get_FieldDouble(B("taxable"), &taxable);
    EXPECT_DOUBLE_EQ(taxable, 0.0);
}

}  // namespace

// Labor distribution and workers' compensation of a paycheck on the small company "TST" and its
// employee 100 (class 8810, work state CA): the shares of deductions, memo earnings and taxes,
// the class a line takes from the cost centres, the labor rows and their save by mode, the
// workers' compensation stage (threshold switches, OCIP classes, wage limit, premium lines) and
// the workers' compensation rows built at commit.
//
// Figures are hand-computed and stated as the expected results.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <strings.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "platform/sql/sql.h"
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
using Log = std::vector<std::string>;
using Rows = std::vector<std::string>;
using Paycheck = CComObject<CEPaycheck>;

// A paycheck whose calculation stages add nothing, committed with the real labor and workers'
// compensation builders.
class CommittingPaycheck : public HookedStages<> {
public:
    HRESULT BuildLaborDistribution(IDispatch* p) override { return CEPaycheck::BuildLaborDistribution(p); }
    HRESULT BuildWorkersComp(IDispatch* p) override { return CEPaycheck::BuildWorkersComp(p); }
    HRESULT BuildWorkersCompEntries(IDispatch* p, CString wcc) override {
        return CEPaycheck::BuildWorkersCompEntries(p, wcc);
    }
};
namespace links = vosk::paysetup;

// Classes 8810 and 5403 name the premium codes WCD (employee, rate2) and WCE (employer, rate);
// NOC names none. Earnings: tips, gross receipts (memo), overtime at 1.5, half time, a uniform
// allowance matched by the deduction UNID. FUTA is an employer tax at 0.0123.
constexpr const char* kSetup = R"SQL(
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'TIPS', 'Tips', 'Tips')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'GRS', 'Gross receipts', 'MemoGrsRecpt')
INSERT INTO CEarn (co, ecode, description, earnType, multiplier) VALUES ('TST', 'OT15', 'Overtime', 'OT', 1.5)
INSERT INTO CEarn (co, ecode, description, earnType, multiplier) VALUES ('TST', 'HALF', 'Half time', 'Reg', 0.5)
INSERT INTO CEarn (co, ecode, description, earnType, matchingDeduction) VALUES ('TST', 'UNI', 'Uniform', 'Reg', 'UNID')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'WCE', 'Workers comp employer', 'Reg')
INSERT INTO CDed (co, dcode, description) VALUES ('TST', 'UNID', 'Uniform deduction')
INSERT INTO CDed (co, dcode, description) VALUES ('TST', 'WCD', 'Workers comp employee')
INSERT INTO CTax (co, tcode, startDate, description, employeeTax, companyRate) VALUES ('TST', 'FUTA', '2020-01-01', 'Federal unemployment', 0, 0.0123)
INSERT INTO CWorkComp (co, wcc, description) VALUES ('TST', '8810', 'Clerical')
INSERT INTO CWorkComp (co, wcc, description) VALUES ('TST', '5403', 'Carpentry')
INSERT INTO CWorkComp (co, wcc, description) VALUES ('TST', 'NOC', 'No premium codes')
INSERT INTO CWorkCompRate (co, wcc, state, startDate, rate, rate2, expRate, dedCode, earnCode, limitStart)
  VALUES ('TST', '8810', 'CA', '2020-01-01', 0.03, 0.02, 0, 'WCD', 'WCE', '2019-07-01')
INSERT INTO CWorkCompRate (co, wcc, state, startDate, rate, rate2, dedCode, earnCode, limitStart)
  VALUES ('TST', '5403', 'CA', '2020-01-01', 0.05, 0.04, 'WCD', 'WCE', '2019-07-01')
INSERT INTO CWorkCompRate (co, wcc, state, startDate, rate, rate2) VALUES ('TST', 'NOC', 'CA', '2020-01-01', 0.01, 0.01)
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('TST', 5, 'D5', 'Level 5 line', 'W5D')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('TST', 5, 'E5', 'Level 5 employee', 'W5E')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('TST', 4, 'D4', 'Level 4 line', 'W4D')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('TST', 3, 'E3', 'Level 3 employee', 'W3E')
INSERT INTO CDept (co, ccLevel, code, description, wcc) VALUES ('TST', 2, 'N2', 'Level 2 without class', '')
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('TST', 'Prevailing', '2020-01-01', 'Full', '')
INSERT INTO CJob (co, jobCode, description) VALUES ('TST', 'PWJ', 'Public works')
INSERT INTO CPWJob (co, jobCode, rateGroup, wcc) VALUES ('TST', 'PWJ', 'PUBLIC', 'OCIP')
)SQL";

// What every test starts from: the employee in class 8810 and state CA without cost centres,
// no wage limits, the codes of class 8810 and no history.
constexpr const char* kReset = R"SQL(
UPDATE EInfo SET wcc = '8810', workState = 'CA', cc1 = NULL, cc2 = NULL, cc3 = NULL, cc4 = NULL, cc5 = NULL
  WHERE co = 'TST' AND ID = '100'
UPDATE CWorkCompRate SET wageLimit = 0, perHour = 0, codeGroup = NULL WHERE co = 'TST'
UPDATE Company SET optionFlags = 0 WHERE co = 'TST'
DELETE FROM EWorkComp
DELETE FROM ELaborDist
DELETE FROM ELaborDistPrecalc
DELETE FROM EPayHist WHERE co = 'TST' AND memo = 'wages to date'
)SQL";

// A stand-in of the wages-to-date procedure that fails; the schema's own is put back from its file.
constexpr const char* kFailingProcedure = R"SQL(
CREATE PROCEDURE dbo.KVT_EPaycheck_GetWCWagesToDate
    @co varchar(10), @id varchar(10), @byPeriodEnd varchar(1), @from datetime, @to datetime
AS
RAISERROR('The history is out of reach.', 16, 1)
)SQL";

std::string Money(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v + 0.0);
    return buf;
}

class LaborWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        vosk::fixtures::AddPaySetup();
        RunSql(kSetup);
        vosk::fixtures::AddCodeGroup("TST", "WCWAGES", {"E:REG", "E:OT15"});
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql(kReset);
        vosk::test::LoadCompany(&company_);
        auto add = [this](const std::u16string& member, const std::string& prefix) {
            sink_->add(member, [this, prefix](std::vector<VARIANT*>& args, VARIANT*, WORD) {
                log_.push_back(prefix + static_cast<const char*>(_bstr_t(_variant_t(*args[0]))));
                return S_OK;
            });
        };
        add(u"AddError", "E:");
        add(u"AddWarning", "W:");
        add(u"UpdateInfo", "N:");
        add(u"UpdateAction", "A:");
        add(u"UpdateItem", "I:");
        ASSERT_EQ(CProgressCollector::Create(sink_, &collector_), S_OK);
    }
    void TearDown() override {
        for (auto* p : paychecks_) p->Release();
        if (collector_) collector_->Release();
        sink_->Release();
        if (company_) company_->Release();
    }

    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    Paycheck* NewPaycheck(DATE checkDate = Day(2024, 3, 15)) {
        Paycheck* p = nullptr;
        EXPECT_EQ(Paycheck::CreateInstance(&p), S_OK);
        p->AddRef();
        paychecks_.push_back(p);
        char trans[40];
        std::snprintf(trans, sizeof trans, "0000000A-0000-0000-0000-%012zu", paychecks_.size() + 100 * serial_++);
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_Trans(B(trans)), S_OK);
        EXPECT_EQ(p->put_calendarId(B("TST-2024-02")), S_OK);
        EXPECT_EQ(p->put_checkDate(checkDate), S_OK);
        EXPECT_EQ(p->put_endDate(checkDate - 5), S_OK);
        p->SetStepProgress(collector_);
        return p;
    }

    struct L {
        const char* det;
        const char* code;
        double hours, amount;
        const char* wcc = "";
        const char* cc1 = "";
        const char* job = "";
        const char* transType = "";
        double rate = 0;
    };
    static DetailPtr Line(CEPaycheck* p, const L& l) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(p->GetDetailItems()->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        line->put_det(B(l.det));
        line->put_detCode(B(l.code));
        line->put_hours(l.hours);
        line->put_amount(l.amount);
        line->put_rate(l.rate);
        line->put_wcc(B(l.wcc));
        line->put_cc1(B(l.cc1));
        line->put_jobCode(B(l.job));
        line->put_TransType(B(l.transType));
        return line;
    }
    // A paycheck of employee 100 without a Trans, with a line of pay and a deduction, calculated
    // for processing with the real labor and workers' compensation builders; one reference for the
    // caller.
    CComObject<CommittingPaycheck>* CalculatedPaycheck(HostObject* quiet,
                                                       void (*lines)(CEPaycheck*) = nullptr) {
        CComObject<CommittingPaycheck>* p = nullptr;
        EXPECT_EQ(CComObject<CommittingPaycheck>::CreateInstance(&p), S_OK);
        if (!p) return nullptr;
        p->AddRef();
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        PutFirstJanuaryCheckKeys(p, 1001);
        p->SetScriptRunner(quiet);
        p->SetPayScriptHost(quiet);
        p->SetPaycheckExtension(quiet);
        if (lines)
            lines(p);
        else
            Lines(p, {{"E", "REG", 40, 800, "", "A"}, {"D", "UW", 0, 5}});
        EXPECT_EQ(p->Calculate(PaycheckCalculateModeProcess, collector_), S_OK);
        return p;
    }

    static void Lines(CEPaycheck* p, std::initializer_list<L> lines) {
        for (const L& l : lines) Line(p, l);
    }

    // Lines in class 8810 (cost centres A) and 5403 (B), a state tax of CA, premium lines of 30.00
    // (employer) and 20.00 (employee).
    static void CommitLines(CEPaycheck* p) {
        Lines(p, {{"E", "REG", 40, 800, "", "A"},
                  {"E", "OT15", 10, 300, "", "A"},  // 200 straight time
                  {"E", "REG", 10, 100, "5403", "B"},
                  {"T", "CASUI", 0, 9},
                  {"E", "WCE", 0, 30.00},
                  {"D", "WCD", 0, 20.00}});
    }

    static std::string Text(IKVTEPaycheckDetail* l, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
        BSTR b = nullptr;
        (l->*get)(&b);
        return Take(b);
    }
    // The paycheck's lines from `from` on, as "det code hours rate amount class".
    static Rows DetailRows(CEPaycheck* p, LONG from = 0) {
        Rows out;
        CollectionPtr lines = p->GetDetailItems();
        LONG n = 0;
        lines->get_Count(&n);
        for (LONG i = from; i < n; ++i) {
            IKVTEntity* item = nullptr;
            lines->get_ItemByIx(i, &item);
            DetailPtr l(EntityPtr(item, false));
            double hours = 0, rate = 0, amount = 0;
            l->get_hours(&hours);
            l->get_rate(&rate);
            l->get_amount(&amount);
            out.push_back(Text(l, &IKVTEPaycheckDetail::get_det) + " " + Text(l, &IKVTEPaycheckDetail::get_detCode) + " " +
                          Money(hours) + " " + Money(rate * 100) + "% " + Money(amount) + " " +
                          Text(l, &IKVTEPaycheckDetail::get_wcc));
        }
        return out;
    }
    static std::string LineClass(CEPaycheck* p, LONG index) {
        IKVTEntity* item = nullptr;
        p->GetDetailItems()->get_ItemByIx(index, &item);
        return Text(DetailPtr(EntityPtr(item, false)), &IKVTEPaycheckDetail::get_wcc);
    }
    // The labor rows, as "det code cc1 cc3 class hours amount".
    // The items of a paycheck's row collection, in order.
    static std::vector<EntityPtr> Items(CEPaycheck* p, HRESULT (IKVTEPaycheck::*get)(IKVTCollection**)) {
        std::vector<EntityPtr> out;
        IKVTCollection* raw = nullptr;
        EXPECT_EQ((static_cast<IKVTEPaycheck*>(p)->*get)(&raw), S_OK);
        CollectionPtr rows(raw, false);
        LONG n = 0;
        rows->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* item = nullptr;
            rows->get_ItemByIx(i, &item);
            out.emplace_back(item, false);
        }
        return out;
    }
    static Rows LaborRows(CEPaycheck* p) {
        Rows out;
        for (const EntityPtr& item : Items(p, &IKVTEPaycheck::get_LaborDistribution)) {
            _com_ptr_t<IKVTELaborDist> r(item);
            auto t = [&](HRESULT (IKVTELaborDist::*get)(BSTR*)) {
                BSTR b = nullptr;
                (r.GetInterfacePtr()->*get)(&b);
                return Take(b);
            };
            double hours = 0, amount = 0;
            r->get_hours(&hours);
            r->get_amount(&amount);
            out.push_back(t(&IKVTELaborDist::get_det) + " " + t(&IKVTELaborDist::get_detCode) + " " +
                          t(&IKVTELaborDist::get_cc1) + " " + t(&IKVTELaborDist::get_cc3) + " " +
                          t(&IKVTELaborDist::get_wcc) + " " + Money(hours) + " " + Money(amount));
        }
        return out;
    }
    // The workers' compensation rows, as "class cc1 state hours wages subject-hours subject-wages
    // premium premium2 rate rate2 expRate rate3".
    static Rows WorkCompRows(CEPaycheck* p) {
        Rows out;
        for (const EntityPtr& item : Items(p, &IKVTEPaycheck::get_WorkersComp)) {
            _com_ptr_t<IKVTEWorkComp> r(item);
            BSTR wcc = nullptr, cc1 = nullptr, state = nullptr;
            r->get_wcc(&wcc);
            r->get_cc1(&cc1);
            r->get_state(&state);
            double v[9] = {};
            r->get_TotalHours(&v[0]);
            r->get_totalWages(&v[1]);
            r->get_subjectHours(&v[2]);
            r->get_subjectWages(&v[3]);
            r->get_premiumAmount(&v[4]);
            r->get_premiumAmount2(&v[5]);
            r->get_rate(&v[6]);
            r->get_rate2(&v[7]);
            r->get_rate3(&v[8]);
            double expRate = 0;
            r->get_expRate(&expRate);
            std::string row = Take(wcc) + " " + Take(cc1) + " " + Take(state);
            for (int k = 0; k < 6; ++k) row += " " + Money(v[k]);
            row += " " + Money(v[6] * 100) + "% " + Money(v[7] * 100) + "% " + Money(expRate) + " " + Money(v[8]);
            out.push_back(row);
        }
        return out;
    }

    // A history check of the employee on `checkDate` with `subjectWages` in its workers'
    // compensation rows: what the wages-to-date procedure adds up.
    static void History(const char* checkDate, double subjectWages) {
        std::string trans = QueryText("SELECT CONVERT(varchar(40), NEWID())");
        RunSql("INSERT INTO EPayHist (co, id, checkDate, periodEnd, memo, TRANS) VALUES ('TST', '100', '" +
               std::string(checkDate) + "', '" + checkDate + "', 'wages to date', '" + trans + "')");
        RunSql("INSERT INTO EWorkComp (Trans, CO, wcc, subjectWages) VALUES ('" + trans + "', 'TST', '8810', " +
               Money(subjectWages) + ")");
    }
    // On the thread's own connection, which keeps the procedures it has run.
    static void SwapWagesProcedure(const std::string& text) {
        CKVTDatabase& db = vosk::voskole::Database("Vosk");
        db.ExecuteSQL("DROP PROCEDURE dbo.KVT_EPaycheck_GetWCWagesToDate");
        db.ExecuteSQL(text.c_str());
    }
    static std::string SchemaWagesProcedure() {
        std::ifstream file(VOSK_SOURCE_DIR "/db/schema/140_workers_comp_wages.sql");
        std::stringstream text;
        text << file.rdbuf();
        std::string sql = text.str();
        return sql.substr(0, sql.rfind("GO"));
    }
    static void EmployeeSet(const std::string& assignments) {
        RunSql("UPDATE EInfo SET " + assignments + " WHERE co = 'TST' AND ID = '100'");
    }
    static void RateSet(const char* wcc, const std::string& assignments) {
        RunSql("UPDATE CWorkCompRate SET " + assignments + " WHERE co = 'TST' AND wcc = '" + wcc + "'");
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : log_)
            if (l == line) return true;
        return false;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    static inline int serial_ = 1;
    IKVTEntity* company_ = nullptr;
    std::vector<Paycheck*> paychecks_;
    HostObject* sink_ = new HostObject;
    IKVTProgressCollector* collector_ = nullptr;
    Log log_;
};

// ------------------------------------------------------------------------------ shares

// One detail spread over earlier lines: which lines it follows and with what share.
TEST_F(LaborWorld, ADetailFollowsItsMatchedTippedTaxableOrRegularEarnings) {
    struct Source {
        const char* det;
        const char* code;
        const char* cc1;
        double amount;
    };
    struct Case {
        const char* what;
        L detail;
        std::vector<Source> source;
        Rows expected;  // "cc1 wcc ratio"
    } cases[] = {
        {"a matching deduction follows only its earnings",
         {"D", "UNID", 0, 10},
         {{"E", "REG", "A", 100}, {"E", "UNI", "B", 50}, {"E", "UNI", "C", 150}},
         {"B  0.2500", "C  0.7500"}},
        {"an unmatched deduction follows the regular earnings, not memo ones",
         {"D", "UW", 0, 10},
         {{"E", "REG", "A", 100}, {"E", "REG", "B", 300}, {"E", "GRS", "C", 50}},
         {"A  0.2500", "B  0.7500"}},
        {"gross receipts follow the tips",
         {"E", "GRS", 0, 50},
         {{"E", "TIPS", "A", 60}, {"E", "TIPS", "B", 40}, {"E", "REG", "C", 500}},
         {"A  0.6000", "B  0.4000"}},
        {"gross receipts without tips stay whole on the detail's own keys",
         {"E", "GRS", 0, 50, "8810", "Z"},
         {{"E", "REG", "C", 500}},
         {"Z 8810 1.0000"}},
        {"members that cancel out leave one whole line",
         {"D", "UW", 0, 10},
         {{"E", "REG", "A", 100}, {"E", "REG", "B", -100}},
         {"  1.0000"}},
        {"negative members share by their own amounts",
         {"D", "UW", 0, 10},
         {{"E", "REG", "A", -30}, {"E", "REG", "B", -70}},
         {"A  0.3000", "B  0.7000"}},
        {"members of one key merge into one line",
         {"D", "UW", 0, 10},
         {{"E", "REG", "A", 30}, {"E", "REG", "A", 70}},
         {"A  1.0000"}},
        {"the detail's own cost centre merges every member",
         {"D", "UW", 0, 10, "", "Q"},
         {{"E", "REG", "A", 30}, {"E", "REG", "B", 70}},
         {"Q  1.0000"}},
        // FIT: half-time pay is not taxable, the 401(k) is taken out of FIT wages, a deduction the
        // company does not know and other taxes have no share.
        {"a tax follows the lines subject to it",
         {"T", "FIT", 0, 10},
         {{"E", "REG", "A", 100}, {"E", "TIPS", "B", 100}, {"E", "HALF", "C", 100}, {"D", "401K", "D", 50},
          {"D", "ZZZ", "E", 50}, {"T", "SS", "F", 6}},
         {"A  0.4000", "B  0.4000", "D  0.2000"}},
        // The code's answer, found for its first line, holds for its later lines as well.
        {"lines of one code share the tax's answer",
         {"T", "FIT", 0, 10},
         {{"E", "REG", "A", 100}, {"E", "HALF", "B", 100}, {"E", "REG", "C", 300}, {"E", "HALF", "D", 50}},
         {"A  0.2500", "C  0.7500"}},
    };
    RunSql("INSERT INTO CCodeTaxability (co, det, code, tcode, flag, startDate) VALUES ('TST', 'E', 'HALF', 'FIT', 0, '2000-01-01')");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paycheck* p = NewPaycheck();
        DetailPtr detail = Line(p, c.detail);
        CLaborItemArray source, result;
        for (const Source& s : c.source) {
            CTempLaborDistributionItem item;
            item.det = s.det;
            item.detCode = s.code;
            item.cc1 = s.cc1;
            item.amount = s.amount;
            source.Add(item);
        }
        ASSERT_NO_THROW(p->CalculateLaborDistributionRatios(detail, source, result));
        Rows got;
        for (INT_PTR i = 0; i < result.GetSize(); ++i) {
            char ratio[16];
            std::snprintf(ratio, sizeof ratio, "%.4f", result[i].ratio);
            got.push_back(std::string(result[i].cc1.GetString()) + " " + result[i].wcc.GetString() + " " + ratio);
            EXPECT_EQ(std::string(result[i].det.GetString()), c.detail.det);
            EXPECT_EQ(std::string(result[i].detCode.GetString()), c.detail.code);
            EXPECT_EQ(result[i].amount, 0);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// ------------------------------------------------------------------------------ class from cost centres

TEST_F(LaborWorld, TheDeepestCostCentreGivesTheClassTheLineBeforeTheEmployee) {
    struct Case {
        const char* line;      // the line's cc1..cc5, comma separated
        const char* employee;  // the employee's cc1..cc5 assignments
        const char* expected;
    } cases[] = {
        {",,,D4,D5", "cc5 = 'E5'", "W5D"},           // cc5 of the line first
        {",,,D4,", "cc5 = 'E5'", "W5E"},             // the level goes before the source
        {",,XX,,", "cc3 = 'E3'", "W3E"},             // an unknown line value: the employee's
        {",N2,,,", "cc1 = NULL", ""},                // a record without a class gives none
        {",,,,", "cc1 = NULL", ""},                  // no values at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.employee);
        RunSql(kReset);
        EmployeeSet(c.employee);
        Paycheck* p = NewPaycheck();
        DetailPtr line = Line(p, {"E", "REG", 1, 10});
        std::string values = std::string(c.line) + ",";
        HRESULT (IKVTEPaycheckDetail::*puts[5])(BSTR) = {
            &IKVTEPaycheckDetail::put_cc1, &IKVTEPaycheckDetail::put_cc2, &IKVTEPaycheckDetail::put_cc3,
            &IKVTEPaycheckDetail::put_cc4, &IKVTEPaycheckDetail::put_cc5};
        for (int level = 0; level < 5; ++level) {
            size_t comma = values.find(',');
            // Taken out of the array before the call: GCC 12's bounds check misreads the index
            // of a member-pointer call made straight through an array element.
            const auto put = puts[level];
            (line.GetInterfacePtr()->*put)(B(values.substr(0, comma).c_str()));
            values.erase(0, comma + 1);
        }
        EXPECT_EQ(std::string(p->GetCostCenterWcc(line).GetString()), c.expected);
    }
    Paycheck* p = NewPaycheck();
    EXPECT_TRUE(p->GetCostCenterLevelWcc(0, "D5").IsEmpty());
    EXPECT_TRUE(p->GetCostCenterLevelWcc(6, "D5").IsEmpty());
    EXPECT_EQ(std::string(p->GetCostCenterLevelWcc(5, "D5").GetString()), "W5D");
}

// ------------------------------------------------------------------------------ labor rows

TEST_F(LaborWorld, HistoryRowsCarryEveryShareToTheCentAndTheDefaultsOfPaycheckAndEmployee) {
    Paycheck* p = NewPaycheck();
    ASSERT_EQ(p->put_cc3(B("P3")), S_OK);
    Lines(p, {{"E", "REG", 20, 300, "", "A"},
              {"E", "REG", 20, 300, "", "B"},
              {"E", "REG", 20, 300, "5403", "C"},
              {"D", "UW", 0, 10.00},
              {"D", "MED", 0, 45, "", "", "", "X"},  // dropped: no row
              {"T", "FIT", 0, 100.00}});
    log_.clear();
    ASSERT_EQ(p->BuildLaborDistribution(collector_), S_OK);
    EXPECT_EQ(LaborRows(p), (Rows{"E REG A P3 8810 20.00 300.00", "E REG B P3 8810 20.00 300.00",
                                  "E REG C P3 5403 20.00 300.00", "D UW A P3 8810 0.00 3.34",
                                  "D UW B P3 8810 0.00 3.33", "D UW C P3 5403 0.00 3.33", "T FIT A P3 8810 0.00 33.34",
                                  "T FIT B P3 8810 0.00 33.33", "T FIT C P3 5403 0.00 33.33"}));
    EXPECT_EQ(log_, (Log{"N:DetailCount 6", "N:aLaborDistribution size 9", "N:Saved LaborDist"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ELaborDist"), "9");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, CAST(SUM(amount) AS money)) FROM ELaborDist WHERE det = 'D'"), "10.00");
}

TEST_F(LaborWorld, PrecalculationRowsTakeTheEmployerTaxToTheCentAndAFailedRowFailsTheBuild) {
    Paycheck* p = NewPaycheck();
    ASSERT_EQ(p->put_Mode(PaycheckCalculateModePrecalc), S_OK);
    Lines(p, {{"E", "REG", 40, 800, "", "A"},
              {"T", "FUTA", 0, 0, "", "", "", "R", 1234.56},  // employer tax: 1234.56 × 0.0123 = 15.185088
              {"T", "SS", 0, 0, "", "", "", "", 500}});       // an employee tax keeps 0
    ASSERT_EQ(p->BuildLaborDistribution(collector_), S_OK);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ELaborDistPrecalc"), "3");
    // Stored to the cent, not as 15.185088.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ELaborDistPrecalc WHERE detCode = 'FUTA' AND ABS(amount - 15.19) < 0.000001"),
              "1");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, CAST(amount AS money)) FROM ELaborDistPrecalc WHERE detCode = 'SS'"), "0.00");

    // A tax the company does not have at the check date cannot be priced: the build fails and
    // says which row.
    Paycheck* q = NewPaycheck();
    ASSERT_EQ(q->put_Mode(PaycheckCalculateModePrecalc), S_OK);
    Lines(q, {{"E", "REG", 40, 800, "", "A"}, {"T", "NOPE", 0, 0, "", "", "", "R", 100}});
    log_.clear();
    HRESULT hr = links::Guard([&] { return q->BuildLaborDistribution(collector_); });
    EXPECT_TRUE(FAILED(hr));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back().rfind("W:Failed to save labor distribution row 2", 0), 0u) << log_.back();
}

TEST_F(LaborWorld, AnEntryOrManualPaycheckKeepsNoRows) {
    Paycheck* p = NewPaycheck();
    ASSERT_EQ(p->put_Mode(PaycheckCalculateModeManual), S_OK);
    Lines(p, {{"E", "REG", 40, 800, "", "A"}, {"D", "UW", 0, 5}});
    log_.clear();
    EXPECT_EQ(p->BuildLaborDistribution(collector_), 11);
    EXPECT_EQ(log_, (Log{"N:DetailCount 2", "N:aLaborDistribution size 2"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ELaborDist"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ELaborDistPrecalc"), "0");
}

// ------------------------------------------------------------------------------ the stage

TEST_F(LaborWorld, EachClassPostsItsPremiumLinesOnItsSubjectWages) {
    Paycheck* p = NewPaycheck();
    Lines(p, {{"E", "REG", 40, 800},             // no class: the employee's 8810
              {"E", "REG", 10, 200, "5403"},
              {"E", "OT15", 10, 450, "5403"},    // overtime: only 300 is straight time
              {"E", "HALF", 4, 40, "5403"},      // below straight time: not subject at all
              {"D", "UW", 0, 5},                 // not an earning: not subject
              {"E", "REG", 8, 160, "", "", "", "X"},  // dropped
              {"D", "WCD", 1, 1.00}});           // the employee class's premium line already there
    ASSERT_EQ(p->DoWC(), S_OK);
    EXPECT_EQ(DetailRows(p, 6), (Rows{"D WCD 800.00 2.00% 1.00 ",     // refreshed, its amount kept
                                      "E WCE 800.00 3.00% 24.00 ",
                                      "D WCD 500.00 4.00% 20.00 ",
                                      "E WCE 500.00 5.00% 25.00 "}));
    // The class rate's factors that were 0 read 1 from now on.
    EXPECT_TRUE(log_.empty()) << testing::PrintToString(log_);
}

TEST_F(LaborWorld, TheWageLimitCountsThePolicyYearAndHoldsEachClassInTurn) {
    RateSet("8810", "wageLimit = 7000");
    History("2023-06-30", 1000);  // the policy year began on 07/01/2023: not counted
    History("2023-07-01", 6900);
    Paycheck* p = NewPaycheck(Day(2024, 3, 15));
    Lines(p, {{"E", "REG", 20, 500}, {"E", "REG", 10, 300, "5403"}});
    ASSERT_EQ(p->DoWC(), S_OK);
    EXPECT_EQ(DetailRows(p, 2), (Rows{"D WCD 100.00 2.00% 2.00 ", "E WCE 100.00 3.00% 3.00 ",
                                      "D WCD 0.00 4.00% 0.00 ", "E WCE 0.00 5.00% 0.00 "}));

    // A void of -500 past the limit gives back only what brings the year below it.
    RunSql(kReset);
    RateSet("8810", "wageLimit = 7000");
    History("2024-01-05", 7200);
    Paycheck* v = NewPaycheck(Day(2024, 3, 15));
    Lines(v, {{"E", "REG", -20, -500}});
    ASSERT_EQ(v->DoWC(), S_OK);
    EXPECT_EQ(DetailRows(v, 1), (Rows{"D WCD -300.00 2.00% -6.00 ", "E WCE -300.00 3.00% -9.00 "}));
}

TEST_F(LaborWorld, AClassWithoutPremiumCodesLeavesTheNextClassItsLines) {
    EmployeeSet("wcc = 'NOC'");
    Paycheck* p = NewPaycheck();
    Lines(p, {{"E", "REG", 10, 200}, {"E", "REG", 5, 100, "5403"}});
    ASSERT_EQ(p->DoWC(), S_OK);
    EXPECT_EQ(DetailRows(p, 2), (Rows{"D WCD 100.00 4.00% 4.00 ", "E WCE 100.00 5.00% 5.00 "}));
}

// The classes and rates one paycheck read may serve the next, but only while their tables stand:
// a change between two paychecks prices the second at what the tables then hold.
TEST_F(LaborWorld, EachPaycheckIsPricedAtTheClassRatesAsTheyStandWhenItIsCalculated) {
    auto priced = [&]() {
        Paycheck* p = NewPaycheck();
        Lines(p, {{"E", "REG", 40, 800}});
        EXPECT_EQ(p->DoWC(), S_OK);
        return DetailRows(p, 1);
    };
    EXPECT_EQ(priced(), (Rows{"D WCD 800.00 2.00% 16.00 ", "E WCE 800.00 3.00% 24.00 "}));
    EXPECT_EQ(priced(), (Rows{"D WCD 800.00 2.00% 16.00 ", "E WCE 800.00 3.00% 24.00 "}));

    RateSet("8810", "rate = 0.06, rate2 = 0.05");
    EXPECT_EQ(priced(), (Rows{"D WCD 800.00 5.00% 40.00 ", "E WCE 800.00 6.00% 48.00 "}));

    // The class's rate no longer in force on the check date: the stage fails, saying why.
    RateSet("8810", "startDate = '2099-01-01'");
    log_.clear();
    Paycheck* q = NewPaycheck();
    Lines(q, {{"E", "REG", 40, 800}});
    const HRESULT hr = q->DoWC();
    RateSet("8810", "rate = 0.03, rate2 = 0.02, startDate = '2020-01-01'");
    EXPECT_TRUE(FAILED(hr));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front().rfind("E:The workers comp code '8810' has no rate for state CA on ", 0), 0u) << log_.front();

    // And back in force, the next paycheck is priced again.
    EXPECT_EQ(priced(), (Rows{"D WCD 800.00 2.00% 16.00 ", "E WCE 800.00 3.00% 24.00 "}));
}

TEST_F(LaborWorld, ThresholdsMoveLinesAndThePaycheckToTheAlternateClass) {
    // Class 2003 moves to 8810 from a straight-time rate of 28.00 on.
    Paycheck* p = NewPaycheck();
    Lines(p, {{"E", "REG", 10, 280, "2003"},      // exactly 28.00: moves
              {"E", "REG", 10, 279.90, "2003"},   // 27.99: stays
              {"E", "OT15", 10, 420, "2003"},     // 42.00 at 1.5 is 28.00 straight time: moves
              {"E", "REG", 0, 500, "2003"}});     // no hours: stays
    ASSERT_EQ(p->DoWC(), S_OK);
    EXPECT_EQ(LineClass(p, 0), "8810");
    EXPECT_EQ(LineClass(p, 1), "2003");
    EXPECT_EQ(LineClass(p, 2), "8810");
    EXPECT_EQ(LineClass(p, 3), "2003");
    EXPECT_TRUE(Logged("N:Employee detail item exceeds the workers comp threshold for 2003, updating code to 8810."));

    // The paycheck moves when the hour-weighted straight-time rate of the employee class's
    // earnings reaches the threshold: (10 × 30 + 10 × 26) / 20 = 28.
    struct Case {
        double second;
        const char* paycheckClass;
    } cases[] = {{260, "8810"}, {250, ""}};
    for (const Case& c : cases) {
        RunSql(kReset);
        EmployeeSet("wcc = '2003'");
        Paycheck* q = NewPaycheck();
        Lines(q, {{"E", "REG", 10, 300}, {"E", "REG", 10, c.second}});
        ASSERT_EQ(q->DoWC(), S_OK);
        BSTR wcc = nullptr;
        q->get_wcc(&wcc);
        EXPECT_EQ(Take(wcc), c.paycheckClass) << c.second;
        EXPECT_EQ(LineClass(q, 0), "8810");  // 30.00 moves on its own
        EXPECT_EQ(LineClass(q, 1), "");
    }
}

TEST_F(LaborWorld, TheStageStopsShortWithoutClassOrWorkStateAndFailsOnWhatItCannotPrice) {
    // No employee class: nothing happens.
    EmployeeSet("wcc = NULL");
    Paycheck* p = NewPaycheck();
    Lines(p, {{"E", "REG", 10, 300, "2003"}});
    EXPECT_EQ(p->DoWC(), S_FALSE);
    EXPECT_EQ(DetailRows(p), (Rows{"E REG 10.00 0.00% 300.00 2003"}));

    // No work state: a warning, no premium lines; the threshold switch stays.
    RunSql(kReset);
    EmployeeSet("workState = NULL");
    Paycheck* q = NewPaycheck();
    Lines(q, {{"E", "REG", 10, 300, "2003"}});
    EXPECT_EQ(q->DoWC(), S_FALSE);
    EXPECT_EQ(DetailRows(q), (Rows{"E REG 10.00 0.00% 300.00 8810"}));
    EXPECT_TRUE(Logged("W:Warning: Employee ID 100 does not have a WorkState."));

    // A prevailing-wage job of class OCIP marks the line, and the company has no class OCIP5403:
    // the stage fails before any premium line, saying why.
    RunSql(kReset);
    log_.clear();
    Paycheck* r = NewPaycheck();
    Lines(r, {{"E", "REG", 10, 200, "5403", "", "PWJ"}, {"E", "REG", 10, 200}});
    EXPECT_TRUE(FAILED(r->DoWC()));
    EXPECT_EQ(LineClass(r, 0), "OCIP5403");
    EXPECT_EQ(DetailRows(r).size(), 2u);
    EXPECT_TRUE(Logged("E:The workers comp code 'OCIP5403' is not set up for the company."))
        << testing::PrintToString(log_);

    // Wages to date that cannot be read fail the stage rather than count as 0.
    RunSql(kReset);
    RateSet("8810", "wageLimit = 7000");
    log_.clear();
    SwapWagesProcedure(kFailingProcedure);
    Paycheck* s = NewPaycheck();
    Lines(s, {{"E", "REG", 10, 200}});
    HRESULT hr = s->DoWC();
    SwapWagesProcedure(SchemaWagesProcedure());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(DetailRows(s).size(), 1u);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front().rfind("E:Failed to read the workers comp wages to date: ", 0), 0u) << log_.front();
}

// ------------------------------------------------------------------------------ records at commit

TEST_F(LaborWorld, WorkersCompRowsShareThePremiumsAndTakeTheClassRates) {
    RateSet("8810", "codeGroup = 'WCWAGES'");
    RateSet("5403", "codeGroup = 'WCWAGES'");
    EmployeeSet("workState = 'NV'");  // the CASUI line decides the state
    Paycheck* p = NewPaycheck();
    CommitLines(p);
    ASSERT_EQ(p->BuildLaborDistribution(collector_), S_OK);
    ASSERT_EQ(p->BuildWorkersComp(collector_), S_OK);
    // 30.00 over 1,000 and 100 subject: 27.27 and 2.73; 20.00: 18.18 and 1.82.
    EXPECT_EQ(WorkCompRows(p), (Rows{"8810 A CA 50.00 1100.00 50.00 1000.00 27.27 18.18 3.00% 2.00% 1.00 1.00",
                                     "5403 B CA 10.00 100.00 10.00 100.00 2.73 1.82 5.00% 4.00% 1.00 1.00"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EWorkComp"), "2");

    // Rebuilt for one class, its row has the same shares as in the full build.
    RunSql("DELETE FROM EWorkComp");
    Paycheck* q = NewPaycheck();
    CommitLines(q);
    ASSERT_EQ(q->BuildLaborDistribution(nullptr), S_OK);
    ASSERT_EQ(q->BuildWorkersCompEntries(nullptr, "5403"), S_OK);
    EXPECT_EQ(WorkCompRows(q), (Rows{"5403 B CA 10.00 100.00 10.00 100.00 2.73 1.82 5.00% 4.00% 1.00 1.00"}));
}

// The rows are read as they are when the build runs: a row written to or added after the labor
// build counts as it would had the labor build made it that way.
TEST_F(LaborWorld, WorkersCompRowsFollowLaborRowsChangedAfterTheLaborBuild) {
    RateSet("8810", "codeGroup = 'WCWAGES'");
    RateSet("5403", "codeGroup = 'WCWAGES'");
    Paycheck* reference = NewPaycheck();
    Lines(reference, {{"E", "REG", 30, 800, "", "A"},
                      {"E", "OT15", 10, 300, "", "A"},
                      {"E", "REG", 10, 100, "5403", "B"},
                      {"E", "REG", 5, 50, "5403", "B"},
                      {"T", "CASUI", 0, 9},
                      {"E", "WCE", 0, 30.00},
                      {"D", "WCD", 0, 20.00}});
    ASSERT_EQ(reference->BuildLaborDistribution(nullptr), S_OK);
    ASSERT_EQ(reference->BuildWorkersComp(nullptr), S_OK);
    const Rows expected = WorkCompRows(reference);
    ASSERT_EQ(expected.size(), 2u);
    RunSql("DELETE FROM EWorkComp");

    Paycheck* p = NewPaycheck();
    CommitLines(p);  // the first line with 40 hours, no line of 5 hours
    ASSERT_EQ(p->BuildLaborDistribution(nullptr), S_OK);
    _com_ptr_t<IKVTELaborDist> first(Items(p, &IKVTEPaycheck::get_LaborDistribution).front());
    ASSERT_EQ(first->put_hours(30), S_OK);
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(p->get_LaborDistribution(&raw), S_OK);
    CollectionPtr labor(raw, false);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(labor->NewItem(&item), S_OK);
    _com_ptr_t<IKVTELaborDist> added(EntityPtr(item, false));
    added->put_det(B("E"));
    added->put_detCode(B("REG"));
    added->put_hours(5);
    added->put_amount(50);
    added->put_wcc(B("5403"));
    added->put_cc1(B("B"));
    ASSERT_EQ(p->BuildWorkersComp(nullptr), S_OK);
    EXPECT_EQ(WorkCompRows(p), expected);
}

TEST_F(LaborWorld, NoPremiumCentIsLostOnARecordThatGetsNoRow) {
    // By hours, a line with hours and no pay (cost centre Z) weighs in but gets no row: the rows
    // that are written carry the whole premium.
    RateSet("8810", "codeGroup = 'WCWAGES', perHour = 1");
    RateSet("5403", "codeGroup = 'WCWAGES', perHour = 1");
    Paycheck* p = NewPaycheck();
    CommitLines(p);
    LaborWorld::Lines(p, {{"E", "REG", 10, 0, "", "Z"}});
    ASSERT_EQ(p->BuildLaborDistribution(nullptr), S_OK);
    ASSERT_EQ(p->BuildWorkersComp(nullptr), S_OK);
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, CAST(SUM(premiumAmount) AS money)) FROM EWorkComp"), "30.00");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, CAST(SUM(premiumAmount2) AS money)) FROM EWorkComp"), "20.00");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EWorkComp WHERE cc1 = 'Z'"), "0");
}

TEST_F(LaborWorld, SubjectWagesAreProratedToTheWageLimitOfTheCheck) {
    struct Case {
        double toDate;
        double a, b;
        Rows expected;  // subject wages of the two rows
    } cases[] = {
        {6500, 600, 400, {"300.00", "200.00"}},     // 500 left below 7,000
        {7000, 600, 400, {"0.00", "0.00"}},         // nothing left
        {7200, -300, -200, {"-180.00", "-120.00"}},  // a void past the limit: back to 6,700 is -300
        {1000, 600, 400, {"600.00", "400.00"}},     // far below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toDate);
        RunSql(kReset);
        RateSet("8810", "wageLimit = 7000");
        History("2024-01-05", c.toDate);
        Paycheck* p = NewPaycheck();
        LaborWorld::Lines(p, {{"E", "REG", 10, c.a, "", "A"}, {"E", "REG", 10, c.b, "", "B"}});
        ASSERT_EQ(p->BuildLaborDistribution(nullptr), S_OK);
        ASSERT_EQ(p->BuildWorkersComp(nullptr), S_OK);
        Rows got;
        for (const std::string& row : WorkCompRows(p)) {
            // the seventh field is the subject wages
            size_t at = 0;
            for (int k = 0; k < 6; ++k) at = row.find(' ', at) + 1;
            got.push_back(row.substr(at, row.find(' ', at) - at));
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(LaborWorld, WorkersCompBuildReportsSetUpGapsAndFailsOnWhatItCannotRead) {
    // A class the company does not have: three warnings, unless the company asks for silence;
    // nothing is saved either way.
    Paycheck* p = NewPaycheck();
    LaborWorld::Lines(p, {{"E", "REG", 10, 100, "ZZZ", "A"}});
    ASSERT_EQ(p->BuildLaborDistribution(nullptr), S_OK);
    log_.clear();
    EXPECT_EQ(p->BuildWorkersCompEntries(collector_, ""), S_FALSE);
    EXPECT_EQ(log_, (Log{"W:Employee 100 Failed in Workers Comp (couldn't find workers comp code ZZZ)",
                         "W:If this company is not using workers comp, remove the workers comp",
                         "W:codes setup on the company and this message will go away!"}));
    EXPECT_EQ(p->BuildWorkersComp(collector_), S_OK);  // the commit goes on
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EWorkComp"), "0");

    RunSql("UPDATE Company SET optionFlags = 2 WHERE co = 'TST'");
    if (company_) company_->Release();
    company_ = nullptr;
    vosk::test::LoadCompany(&company_);
    Paycheck* q = NewPaycheck();
    LaborWorld::Lines(q, {{"E", "REG", 10, 100, "ZZZ", "A"}});
    ASSERT_EQ(q->BuildLaborDistribution(nullptr), S_OK);
    log_.clear();
    EXPECT_EQ(q->BuildWorkersCompEntries(collector_, ""), S_FALSE);
    EXPECT_TRUE(log_.empty()) << testing::PrintToString(log_);

    // Wages to date that cannot be read fail the build, so that the commit fails with it.
    RunSql(kReset);
    RateSet("8810", "wageLimit = 7000");
    SwapWagesProcedure(kFailingProcedure);
    Paycheck* r = NewPaycheck();
    LaborWorld::Lines(r, {{"E", "REG", 10, 100, "", "A"}});
    ASSERT_EQ(r->BuildLaborDistribution(nullptr), S_OK);
    log_.clear();
    HRESULT hr = r->BuildWorkersComp(collector_);
    SwapWagesProcedure(SchemaWagesProcedure());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(log_, (Log{"W:Employee 100 Failed in Workers Comp (database error)"}));
    BSTR lastError = nullptr;
    r->get_LastError(&lastError);
    EXPECT_EQ(Take(lastError), "Employee 100 Failed in Workers Comp (database error)");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EWorkComp"), "0");
}

// ------------------------------------------------------------------------------ the commit

// The builders run inside the commit's unit of work: when the workers' compensation rows cannot
// be built, the check, its lines and its labor rows are not stored either; once the cause is gone
// the same paycheck commits whole.
TEST_F(LaborWorld, ACommitWhoseWorkersCompCannotBeBuiltStoresNothing) {
    RateSet("8810", "wageLimit = 7000");
    vosk::test::QuietHost quiet_host;
    HostObject* quiet = quiet_host.object();
    CComObject<CommittingPaycheck>* p = CalculatedPaycheck(quiet);
    ASSERT_TRUE(p);

    const std::string tables =
        "SELECT CONVERT(varchar, (SELECT COUNT(*) FROM EPayHist)) + '/' + CONVERT(varchar, (SELECT COUNT(*) FROM "
        "EPayHistDetail)) + '/' + CONVERT(varchar, (SELECT COUNT(*) FROM ELaborDist)) + '/' + CONVERT(varchar, "
        "(SELECT COUNT(*) FROM EWorkComp))";
    const std::string before = QueryText(tables);
    log_.clear();
    SwapWagesProcedure(kFailingProcedure);
    HRESULT hr = p->CommitPaycheck(PaycheckCalculateModeProcess, collector_);
    SwapWagesProcedure(SchemaWagesProcedure());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(QueryText(tables), before);
    EXPECT_TRUE(Logged("W:Employee 100 Failed in Workers Comp (database error)")) << testing::PrintToString(log_);
    EXPECT_TRUE(Logged("E:Employee 100 Failed in Workers Comp"));

    ASSERT_EQ(p->CommitPaycheck(PaycheckCalculateModeProcess, collector_), S_OK);
    BSTR trans = nullptr;
    p->get_Trans(&trans);
    const std::string where = " WHERE Trans = '" + Take(trans) + "'";
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ELaborDist" + where), "2");
    EXPECT_EQ(QueryText("SELECT wcc + ' ' + CONVERT(varchar, CAST(subjectWages AS money)) FROM EWorkComp" + where),
              "8810 800.00");
    p->Release();
}

// A commit whose insert gives the check its Trans builds its labor and workers' compensation rows
// without reading any first; the rows stored under that Trans are what the committed paycheck
// reads once its collections are let go, and what a paycheck loaded from history reads.
TEST_F(LaborWorld, ACommittedPaycheckAndOneLoadedFromHistoryReadTheStoredRows) {
    vosk::test::QuietHost quiet_host;
    HostObject* quiet = quiet_host.object();
    CComObject<CommittingPaycheck>* p = CalculatedPaycheck(quiet);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->CommitPaycheck(PaycheckCalculateModeProcess, collector_), S_OK);
    const Rows labor = LaborRows(p), workersComp = WorkCompRows(p);
    EXPECT_EQ(labor, (Rows{"E REG A  8810 40.00 800.00", "D UW A  8810 0.00 5.00"}));
    EXPECT_EQ(workersComp.size(), 1u);

    // Let go and read again: the stored rows, not an empty start.
    const std::uint64_t fills = vosk::voskole::CollectionFillCount();
    ASSERT_EQ(p->KillChildCollections(), S_OK);
    EXPECT_EQ(LaborRows(p), labor);
    EXPECT_EQ(WorkCompRows(p), workersComp);
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - fills, 2u);

    BSTR trans = nullptr;
    ASSERT_EQ(p->get_Trans(&trans), S_OK);
    Paycheck* loaded = nullptr;
    ASSERT_EQ(Paycheck::CreateInstance(&loaded), S_OK);
    loaded->AddRef();
    paychecks_.push_back(loaded);
    ASSERT_EQ(loaded->put_Parent(Employee()), S_OK);
    ASSERT_EQ(loaded->Load(trans, 0), S_OK);
    SysFreeString(trans);
    EXPECT_EQ(LaborRows(loaded), labor);
    EXPECT_EQ(WorkCompRows(loaded), workersComp);
    p->Release();
}

// Every column of every labor and workers' compensation row a history commit stores, in the order
// stored (the row's own GUID aside, and the check's Trans, which every row must carry): a text
// given empty is stored empty, a date not given is no date, a whole figure is stored as an integer.
// The rows are what the commit stored before their writing went without row objects.
TEST_F(LaborWorld, AHistoryCommitStoresEachColumnOfItsRowsAsBefore) {
    RateSet("8810", "codeGroup = 'WCWAGES'");
    RateSet("5403", "codeGroup = 'WCWAGES'");
    EmployeeSet("cc2 = 'E2', jobCode = 'EJ'");
    vosk::test::QuietHost quiet_host;
    CComObject<CommittingPaycheck>* p = CalculatedPaycheck(quiet_host.object(), [](CEPaycheck* c) {
        DetailPtr first = Line(c, {"E", "REG", 40, 800, "", "A", "", "", 20});
        first->put_beginDate(Day(2024, 3, 4));
        first->put_endDate(Day(2024, 3, 10));
        first->put_Comment(B("night shift"));
        first->put_shift(B("2"));
        first->put_rateCode(B("R1"));
        Lines(c, {{"E", "OT15", 10, 300, "", "A"},
                  {"E", "REG", 10, 100.5, "5403", "B", "J1"},
                  {"T", "CASUI", 0, 9},
                  {"E", "WCE", 0, 30.00},
                  {"D", "WCD", 0, 20.00}});
    });
    ASSERT_TRUE(p);
    ASSERT_EQ(p->CommitPaycheck(PaycheckCalculateModeProcess, collector_), S_OK);
    BSTR rawTrans = nullptr;
    ASSERT_EQ(p->get_Trans(&rawTrans), S_OK);
    const std::string trans = Take(rawTrans);
    p->Release();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(vosk::sql::DefaultDatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Each row as "column=value" for every column but the two keys: NULL, 'text', an integer, or
    // a real to 17 digits.
    auto dump = [&](const char* table) {
        Rows out;
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const std::string name = sqlite3_column_name(st, c);
                if (strcasecmp(name.c_str(), "guidfield") == 0) continue;
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                if (strcasecmp(name.c_str(), "Trans") == 0) {
                    EXPECT_TRUE(text && strcasecmp(text, trans.c_str()) == 0) << table << ": " << (text ? text : "NULL");
                    continue;
                }
                row += row.empty() ? "" : " ";
                row += name + "=";
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_NULL: row += "NULL"; break;
                    case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(st, c)); break;
                    case SQLITE_FLOAT: {
                        char buf[40];
                        std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(st, c));
                        row += std::string("r") + buf;
                        break;
                    }
                    default: row += "'" + std::string(text ? text : "") + "'";
                }
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    };
    const Rows labor = dump("ELaborDist"), workersComp = dump("EWorkComp");
    sqlite3_close(db);
    // A row for each regular earning, then the deduction and the tax spread over them; the
    // employee's keys where a line has none. One workers' compensation row per class and keys.
    EXPECT_EQ(labor, (Rows{
        "TransType='Y' det='E' detCode='REG' hours=r40 rate=r20 amount=r800 rateCode='R1' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate='2024-03-04 00:00:00.000' endDate='2024-03-10 00:00:00.000' shift='2' wcc='8810' cc1='A' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='night shift' account=NULL CO='TST'",
        "TransType='Y' det='E' detCode='OT15' hours=r10 rate=r0 amount=r300 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='8810' cc1='A' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='Y' det='E' detCode='REG' hours=r10 rate=r0 amount=r100.5 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='5403' cc1='B' cc2='E2' cc3='' cc4='' cc5='' jobCode='J1'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='Y' det='E' detCode='WCE' hours=r0 rate=r0 amount=r30 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='8810' cc1='' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='Y' det='D' detCode='WCD' hours=r0 rate=r0 amount=r17.879999999999999 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='8810' cc1='A' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='Y' det='D' detCode='WCD' hours=r0 rate=r0 amount=r1.6299999999999999 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='5403' cc1='B' cc2='E2' cc3='' cc4='' cc5='' jobCode='J1'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='Y' det='D' detCode='WCD' hours=r0 rate=r0 amount=r0.48999999999999999 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='8810' cc1='' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='R' det='T' detCode='CASUI' hours=r0 rate=r0 amount=r8.0399999999999991 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='8810' cc1='A' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='R' det='T' detCode='CASUI' hours=r0 rate=r0 amount=r0.73999999999999999 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='5403' cc1='B' cc2='E2' cc3='' cc4='' cc5='' jobCode='J1'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'",
        "TransType='R' det='T' detCode='CASUI' hours=r0 rate=r0 amount=r0.22 rateCode='' tcode1=NULL tcode2=NULL tcode3=NULL tcode4=NULL beginDate=NULL endDate=NULL shift='' wcc='8810' cc1='' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ'"
        " gl1=NULL gl2=NULL gl3=NULL gl4=NULL gl5=NULL gl6=NULL cd=NULL xgl1=NULL xgl2=NULL xgl3=NULL xgl4=NULL xgl5=NULL xgl6=NULL calendarId='TST-2024-01' comment='' account=NULL CO='TST'"}));
    EXPECT_EQ(workersComp, (Rows{
        "cc1='A' cc2='E2' cc3='' cc4='' cc5='' jobCode='EJ' wcc='8810' state='CA' totalHours=r50 totalWages=r1100 subjectHours=r50 subjectWages=r1000 rate=r0.029999999999999999 premiumAmount=r27.260000000000002 rate2=r0.02 premiumAmount2=r18.170000000000002 expRate=r1"
        " adjustedAmount=NULL expAmount=NULL rate3=r1 amount3=NULL rate4=r1 amount4=NULL rate5=r1 amount5=NULL rate6=r1 amount6=NULL rate7=r1 amount7=NULL calendarId='TST-2024-01' CO='TST'",
        "cc1='B' cc2='E2' cc3='' cc4='' cc5='' jobCode='J1' wcc='5403' state='CA' totalHours=r10 totalWages=r100.5 subjectHours=r10 subjectWages=r100.5 rate=r0.050000000000000003 premiumAmount=r2.7400000000000002 rate2=r0.040000000000000001 premiumAmount2=r1.8300000000000001 expRate=r1"
        " adjustedAmount=NULL expAmount=NULL rate3=r1 amount3=NULL rate4=r1 amount4=NULL rate5=r1 amount5=NULL rate6=r1 amount6=NULL rate7=r1 amount7=NULL calendarId='TST-2024-01' CO='TST'"}));
}

}  // namespace

// The state unemployment wage bases and employee contributions of the tax data, on the paycheck of
// the small company's employee: each loaded base stops the taxable wages within its year and they
// start again in the next, the employer's own rate replaces the table's, and a jurisdiction and
// year the data does not hold is refused with the missing-table error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/dates.h"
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

// The published taxable wage bases the tax data holds (db/taxdata/sui-bases.tax and California's
// in ca-2024.tax), by tax code and year.
struct Base {
    const char* tcode;
    int year;
    double base;
};
const Base kBases[] = {
    {"ALSUI", 2024, 8000},  {"ALSUI", 2025, 8000},  {"AKSUI", 2024, 49700}, {"AKSUI", 2025, 51700},
    {"AKSUI", 2026, 54200}, {"AZSUI", 2024, 8000},  {"AZSUI", 2025, 8000},  {"ARSUI", 2024, 7000},
    {"ARSUI", 2025, 7000},  {"CASUI", 2024, 7000},  {"CASUI", 2025, 7000},  {"CASUI", 2026, 7000},
    {"COSUI", 2024, 23800}, {"COSUI", 2025, 27200}, {"COSUI", 2026, 30600}, {"CTSUI", 2024, 25000},
    {"CTSUI", 2025, 26100}, {"DESUI", 2024, 10500}, {"DESUI", 2025, 12500}, {"DESUI", 2026, 14500},
    {"DCSUI", 2024, 9000},  {"DCSUI", 2025, 9000},  {"FLSUI", 2024, 7000},  {"FLSUI", 2025, 7000},
    {"GASUI", 2024, 9500},  {"GASUI", 2025, 9500},  {"HISUI", 2024, 59100}, {"HISUI", 2025, 62000},
    {"IDSUI", 2024, 53500}, {"IDSUI", 2025, 55300}, {"ILSUI", 2024, 13590}, {"ILSUI", 2025, 13916},
    {"INSUI", 2024, 9500},  {"INSUI", 2025, 9500},  {"IASUI", 2024, 38200}, {"IASUI", 2025, 39500},
    {"KSSUI", 2024, 14000}, {"KSSUI", 2025, 14000}, {"KYSUI", 2024, 11400}, {"KYSUI", 2025, 11700},
    {"LASUI", 2024, 7700},  {"LASUI", 2025, 7700},  {"MESUI", 2024, 12000}, {"MESUI", 2025, 12000},
    {"MDSUI", 2024, 8500},  {"MDSUI", 2025, 8500},  {"MASUI", 2024, 15000}, {"MASUI", 2025, 15000},
    {"MISUI", 2024, 9500},  {"MISUI", 2025, 9000},  {"MNSUI", 2024, 42000}, {"MNSUI", 2025, 43000},
    {"MSSUI", 2024, 14000}, {"MSSUI", 2025, 14000}, {"MOSUI", 2024, 10000}, {"MOSUI", 2025, 9500},
    {"MTSUI", 2024, 43000}, {"MTSUI", 2025, 45100}, {"NESUI", 2024, 9000},  {"NESUI", 2025, 9000},
    {"NVSUI", 2024, 40600}, {"NVSUI", 2025, 41800}, {"NHSUI", 2024, 14000}, {"NHSUI", 2025, 14000},
    {"NJSUI", 2024, 42300}, {"NJSUI", 2025, 43300}, {"NJSUI", 2026, 44800}, {"NMSUI", 2024, 31700},
    {"NMSUI", 2025, 33200}, {"NYSUI", 2024, 12500}, {"NYSUI", 2025, 12800}, {"NCSUI", 2024, 31400},
    {"NCSUI", 2025, 32600}, {"NDSUI", 2024, 43800}, {"NDSUI", 2025, 45100}, {"OHSUI", 2024, 9000},
    {"OHSUI", 2025, 9000},  {"OKSUI", 2024, 27000}, {"OKSUI", 2025, 28200}, {"ORSUI", 2024, 52800},
    {"ORSUI", 2025, 54300}, {"PASUI", 2024, 10000}, {"PASUI", 2025, 10000}, {"PRSUI", 2024, 7000},
    {"PRSUI", 2025, 7000},  {"RISUI", 2024, 29200}, {"RISUI", 2025, 29800}, {"SCSUI", 2024, 14000},
    {"SCSUI", 2025, 14000}, {"SDSUI", 2024, 15000}, {"SDSUI", 2025, 15000}, {"TNSUI", 2024, 7000},
    {"TNSUI", 2025, 7000},  {"TXSUI", 2024, 9000},  {"TXSUI", 2025, 9000},  {"UTSUI", 2024, 47000},
    {"UTSUI", 2025, 48900}, {"VTSUI", 2024, 14300}, {"VTSUI", 2025, 14800}, {"VASUI", 2024, 8000},
    {"VASUI", 2025, 8000},  {"WASUI", 2024, 68500}, {"WASUI", 2025, 72800}, {"WVSUI", 2024, 9521},
    {"WVSUI", 2025, 9500},  {"WISUI", 2024, 14000}, {"WISUI", 2025, 14000}, {"WYSUI", 2024, 30900},
    {"WYSUI", 2025, 32400}, {"AZSUI", 2026, 8000},  {"FLSUI", 2026, 7000},  {"GASUI", 2026, 9500},
    {"IDSUI", 2026, 58300}, {"ILSUI", 2026, 14250}, {"INSUI", 2026, 9500},  {"IASUI", 2026, 20400},
    {"MDSUI", 2026, 8500},  {"MASUI", 2026, 15000}, {"ORSUI", 2026, 56700}, {"WASUI", 2026, 78200},
    {"TXSUI", 2026, 9000},  {"NYSUI", 2026, 17600},
};

// The jurisdiction and years the data does not hold (db/taxdata/README.md lists the same).
const char* const kMissing2026[] = {"AL", "AR", "CT", "DC", "HI", "KS", "KY", "LA", "ME", "MI", "MN", "MS",
                                    "MO", "MT", "NE", "NV", "NH", "NM", "NC", "ND", "OH", "OK", "PA",
                                    "PR", "RI", "SC", "SD", "TN", "UT", "VT", "VA", "WV", "WI", "WY"};

const char* const kJurisdictions[] = {"AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA",
                                      "HI", "ID", "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA",
                                      "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY",
                                      "NC", "ND", "OH", "OK", "OR", "PA", "PR", "RI", "SC", "SD", "TN",
                                      "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};

// The employee-side contributions the data holds.
const char* const kEmployeeCodes[] = {"AKSUI-E", "NJSUI-E", "NJSDI", "NJFLI", "RISDI", "HISDI", "PASUI-E"};

std::string MissingText(const std::string& tcode, int year) {
    return "The tax " + tcode + " has no " + std::to_string(year) +
           " tax table (STaxTable) for filing status 'N/A': the year's table is not loaded, and another "
           "year's is not used.";
}

class SuiWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Open();
        if (testing::Test::HasFatalFailure()) return;
        vosk::fixtures::AddPaySetup();
        // A system and company code for every jurisdiction's unemployment tax (California's is the
        // fixture's own), an employer tax whose base is its table's. The company's own rate is 1%,
        // which the loaded entries take in place of theirs, so each line's amount shows its subject
        // wages too (California's entry carries a new employer's rate, set to 1% here); the bases
        // stay as loaded.
        std::string sql =
            "UPDATE CTax SET properties = 'ERTaxBase=table' WHERE co = 'TST' AND tcode = 'CASUI'\n"
            "INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('CASUI', '2000-01-01')\n"
            "UPDATE STaxTable SET rate = 0.01 WHERE tcode = 'CASUI'\n";
        for (const char* j : kJurisdictions) {
            std::string code = std::string(j) + "SUI";
            if (code == "CASUI") continue;
            sql +=
                "INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) "
                "VALUES ('" +
                code + "', '" + j + " unemployment', 'ER', '" + j + "', 60, 1)\n" +
                "INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('" + code + "', '2000-01-01')\n" +
                "INSERT INTO CTax (co, tcode, startDate, description, priority, unemployment, employeeTax, "
                "properties, companyRate) VALUES ('TST', '" +
                code + "', '2020-01-01', '" + j + " unemployment', 60, 1, 0, 'ERTaxBase=table', 0.01)\n";
        }
        for (const char* code : kEmployeeCodes)
            sql +=
                std::string(
                    "INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('") +
                code + "', '" + code + " employee contribution', 'EE', '" + std::string(code, 2) +
                "', 61)\n" + "INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('" + code +
                "', '2000-01-01')\n" +
                "INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', '" + code +
                "', '2020-01-01', '" + code + " employee contribution', 61)\n";
        RunSql(sql);
        world_.Serve();
    }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        RunSql("DELETE FROM ETax; DELETE FROM EPayHist; DELETE FROM EPayHistDetail");
        lines_.object->add(u"AddError", [this](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            errors_.push_back(Text(args[0]));
            return S_OK;
        });
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    static std::string Text(const VARIANT* v) {
        _variant_t copy(*v);
        return static_cast<const char*>(_bstr_t(copy));
    }

    // Employee 100 carries only the one tax.
    static void OnlyTax(const std::string& tcode) {
        RunSql(
            "DELETE FROM ETax; DELETE FROM EPayHist; DELETE FROM EPayHistDetail\n"
            "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES ('TST', '100', '" +
            tcode + "', 'N/A', '2020-01-01', '2100-12-31')");
    }
    // A history check of employee 100 on `date` whose line of `tcode` carries `wages`.
    static void AddHistory(const std::string& date, const std::string& tcode, double wages) {
        static int n = 0;
        const int key = ++n;
        char sql[700];
        std::snprintf(
            sql, sizeof sql,
            "INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('5b1d2c3b-0000-4000-8000-%012d', "
            "'TST', '100', '%s')\n"
            "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, taxable, amount) VALUES "
            "('5b1d2c3b-0000-4000-8000-%012d', 'TST', 'T', '%s', %.2f, %.2f, 0)",
            key, date.c_str(), key, tcode.c_str(), wages, wages);
        RunSql(sql);
    }

    struct Line {
        double subject = 0, amount = 0;
        bool found = false;
    };
    // A weekly check of `wages` of regular pay on `date`; its taxes' result and the line of `tcode`.
    HRESULT Check(DATE date, const std::string& tcode, Line& line, double wages = 1000.00) {
        errors_.clear();
        CComObject<CEPaycheck>* p = nullptr;
        EXPECT_EQ(CComObject<CEPaycheck>::CreateInstance(&p), S_OK);
        p->AddRef();
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        EXPECT_EQ(p->put_Parent(EntityPtr(_com_ptr_t<IDispatch>(d, false))), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(date), S_OK);
        EXPECT_EQ(p->put_taxFrequency(B("W")), S_OK);
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(p->get_Details(&raw), S_OK);
        CollectionPtr details(raw, false);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(details->NewItem(&item), S_OK);
        DetailPtr earning(EntityPtr(item, false));
        earning->put_det(B("E"));
        earning->put_detCode(B("REG"));
        earning->put_amount(wages);
        earning->put_hours(40);
        IKVTProgressCollector* collector = nullptr;
        EXPECT_EQ(CProgressCollector::Create(lines_.object, &collector), S_OK);
        p->SetTaxProgress(collector);
        collector->Release();
        HRESULT hr = p->CalculateTaxes(0);
        LONG n = 0;
        details->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* it = nullptr;
            details->get_ItemByIx(i, &it);
            DetailPtr l(EntityPtr(it, false));
            BSTR text = nullptr;
            l->get_det(&text);
            if (Take(text) != "T") continue;
            l->get_detCode(&text);
            if (Take(text) != tcode) continue;
            l->get_rate(&line.subject);
            l->get_amount(&line.amount);
            line.found = true;
        }
        p->Release();
        return hr;
    }
    bool Refused(HRESULT hr, const std::string& tcode, int year) const {
        return FAILED(hr) &&
               std::find(errors_.begin(), errors_.end(), MissingText(tcode, year)) != errors_.end();
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    struct Sink {
        HostObject* object = new HostObject;
        ~Sink() { object->Release(); }
    } lines_;
    std::vector<std::string> errors_;
};

// Every loaded base, on an employee paid to within 500.00 of it in June: the July check's 1,000.00
// is taxable for 500.00 only (1% of it, 5.00), a check once the base is reached for nothing, and
// the first check of the next year for all of its 1,000.00 again, where that year is loaded.
TEST_F(SuiWorld, EachStateBaseStopsTheWagesWithinTheYearAndStartsAgainInTheNext) {
    std::set<std::pair<std::string, int>> loaded;
    for (const Base& b : kBases) loaded.insert({b.tcode, b.year});
    for (const Base& b : kBases) {
        const std::string label = std::string(b.tcode) + " " + std::to_string(b.year);
        const std::string june = std::to_string(b.year) + "-06-26";
        OnlyTax(b.tcode);
        AddHistory(june, b.tcode, b.base - 500);
        Line across;
        ASSERT_EQ(Check(Day(b.year, 7, 3), b.tcode, across), S_OK)
            << label << ::testing::PrintToString(errors_);
        EXPECT_TRUE(across.found) << label;
        EXPECT_DOUBLE_EQ(across.subject, 500.00) << label;
        EXPECT_DOUBLE_EQ(across.amount, 5.00) << label;

        AddHistory(std::to_string(b.year) + "-07-03", b.tcode, 500);
        Line past;
        ASSERT_EQ(Check(Day(b.year, 7, 10), b.tcode, past), S_OK) << label;
        EXPECT_DOUBLE_EQ(past.subject, 0.00) << label;
        EXPECT_DOUBLE_EQ(past.amount, 0.00) << label;

        Line next;
        HRESULT hr = Check(Day(b.year + 1, 1, 8), b.tcode, next);
        if (loaded.count({b.tcode, b.year + 1})) {
            ASSERT_EQ(hr, S_OK) << label;
            EXPECT_DOUBLE_EQ(next.subject, 1000.00) << label;
            EXPECT_DOUBLE_EQ(next.amount, 10.00) << label;
        } else {
            EXPECT_TRUE(Refused(hr, b.tcode, b.year + 1)) << label << ::testing::PrintToString(errors_);
        }
    }
}

// The data holds exactly the bases above: each jurisdiction and year 2024-2026 either calculates or
// is one of the missing, refused with the error naming the tax, the year and the table. The
// system table agrees with the list, so no base is loaded without its row here.
TEST_F(SuiWorld, TheMissingYearsAreExactlyTheListedOnesAndAreRefused) {
    std::map<std::pair<std::string, int>, double> expected;
    for (const Base& b : kBases) expected[{b.tcode, b.year}] = b.base;
    std::set<std::string> missing2026(std::begin(kMissing2026), std::end(kMissing2026));
    for (const char* j : kJurisdictions)
        for (int year : {2024, 2025, 2026}) {
            std::string tcode = std::string(j) + "SUI";
            bool listed = expected.count({tcode, year}) > 0;
            EXPECT_NE(listed, year == 2026 && missing2026.count(j) > 0) << tcode << " " << year;
            std::string limit = QueryText("SELECT wageLimit FROM STaxTable WHERE tcode = '" + tcode +
                                          "' AND startDate = '" + std::to_string(year) + "-01-01'");
            if (listed)
                EXPECT_DOUBLE_EQ(std::stod(limit.empty() ? "-1" : limit), (expected[{tcode, year}]))
                    << tcode << year;
            else
                EXPECT_EQ(limit, "") << tcode << " " << year;
            OnlyTax(tcode);
            Line line;
            HRESULT hr = Check(Day(year, 3, 6), tcode, line);
            if (listed)
                EXPECT_EQ(hr, S_OK) << tcode << " " << year << ::testing::PrintToString(errors_);
            else
                EXPECT_TRUE(Refused(hr, tcode, year))
                    << tcode << " " << year << ::testing::PrintToString(errors_);
        }
    EXPECT_EQ(std::stoi(QueryText("SELECT COUNT(*) FROM STaxTable WHERE tcode LIKE '__SUI'")),
              static_cast<int>(std::size(kBases)));
}

// The employee contributions: a share of the wages up to the year's base (Alaska, New Jersey and
// Rhode Island: an employee paid to within 400.00 of it gets 400.00 of a 1,000.00 check taxed, a new
// year all of it again), up to a weekly amount (Hawaii) or of all wages (Pennsylvania). A year the
// data does not hold is refused.
TEST_F(SuiWorld, EmployeeContributionsStopAtTheirLimits) {
    struct Case {
        const char* note;
        const char* tcode;
        int year;
        double before, wages, subject, amount;
    } cases[] = {
        {"400 left of 51,700 at 0.5%", "AKSUI-E", 2025, 51300, 1000, 400, 2.00},
        {"the base reached", "AKSUI-E", 2025, 51700, 1000, 0, 0.00},
        {"a new year starts again: 1,000 at 0.5%", "AKSUI-E", 2026, 0, 1000, 1000, 5.00},
        {"400 left of 54,200", "AKSUI-E", 2026, 53800, 1000, 400, 2.00},
        {"400 left of 43,300 at 0.425%", "NJSUI-E", 2025, 42900, 1000, 400, 1.70},
        {"400 left of 165,400 at 0.23%", "NJSDI", 2025, 165000, 1000, 400, 0.92},
        {"400 left of 165,400 at 0.33%", "NJFLI", 2025, 165000, 1000, 400, 1.32},
        {"400 left of 161,400 at 0.09%", "NJFLI", 2024, 161000, 1000, 400, 0.36},
        {"400 left of 87,000 at 1.2%", "RISDI", 2024, 86600, 1000, 400, 4.80},
        {"400 left of 89,200 at 1.3%", "RISDI", 2025, 88800, 1000, 400, 5.20},
        {"the base reached", "RISDI", 2025, 89200, 1000, 0, 0.00},
        {"1,000 a week at 0.5%: 5.00, under 6.87", "HISDI", 2024, 0, 1000, 1000, 5.00},
        {"2,000 a week at 0.5%: 10.00, at most 6.87", "HISDI", 2024, 0, 2000, 2000, 6.87},
        {"2,000 a week at 0.5%: 10.00, at most 7.21", "HISDI", 2025, 0, 2000, 2000, 7.21},
        {"1,234.56 at 0.07%: 0.86", "PASUI-E", 2024, 0, 1234.56, 1234.56, 0.86},
        {"no base: 1,000 at 0.07% past 200,000 of the year", "PASUI-E", 2024, 200000, 1000, 1000, 0.70},
    };
    for (const Case& c : cases) {
        OnlyTax(c.tcode);
        if (c.before > 0) AddHistory(std::to_string(c.year) + "-06-26", c.tcode, c.before);
        Line line;
        ASSERT_EQ(Check(Day(c.year, 7, 3), c.tcode, line, c.wages), S_OK)
            << c.tcode << " " << c.note << ::testing::PrintToString(errors_);
        EXPECT_DOUBLE_EQ(line.subject, c.subject) << c.tcode << " " << c.note;
        EXPECT_DOUBLE_EQ(line.amount, c.amount) << c.tcode << " " << c.note;
    }
    struct Missing {
        const char* tcode;
        int year;
    } missing[] = {{"AKSUI-E", 2024}, {"NJSUI-E", 2024}, {"NJSUI-E", 2026}, {"NJSDI", 2024},
                   {"NJSDI", 2026},   {"NJFLI", 2026},   {"RISDI", 2026},   {"HISDI", 2026},
                   {"PASUI-E", 2025}};
    for (const Missing& m : missing) {
        OnlyTax(m.tcode);
        Line line;
        EXPECT_TRUE(Refused(Check(Day(m.year, 7, 3), m.tcode, line), m.tcode, m.year))
            << m.tcode << " " << m.year << ::testing::PrintToString(errors_);
    }
}

}  // namespace

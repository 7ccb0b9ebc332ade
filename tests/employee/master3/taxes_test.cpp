// The employee's tax set-up: which codes become tax records, with which values, and what a code
// the company or system does not carry leaves behind.
#include <set>

#include "tests/employee/master3/world.h"

namespace master3_test {
namespace {

using vosk::fixtures::RunSql;

class TaxSetupTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // California's withholding "CA" and disability "CASDI" join the company's CASUI; federal
        // withholding under the name the federal member uses; Washington and its related codes.
        RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, isStateWithholding, filingStatuses, defaultFilingStatus)
  VALUES ('CA', 'California withholding', 'EE', 'CA', 50, 1, 'S,M,H', 'S')
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority, isFederalWithholding, isFederal, filingStatuses, defaultFilingStatus)
  VALUES ('FITW', 'Federal withholding', 'EE', 10, 1, 1, 'S,M', 'S')
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('WA', 'Washington', 'EE', 'WA', 70)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('WAFLI', 'WA family leave', 'EE', 'WA', 71)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority) VALUES ('WAFLI-E', 'WA family leave, employer', 'ER', 'WA', 72)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, unemployment) VALUES ('WASUI', 'WA unemployment', 'ER', 'WA', 73, 1)
INSERT INTO STaxCode (tcode, description, taxType, state, defaultPriority, filingStatuses, defaultFilingStatus)
  VALUES ('WACARE', 'WA long-term care', 'EE', 'WA', 74, 'S,M', 'M')
INSERT INTO STaxCode (tcode, description, taxType, defaultPriority) VALUES ('XX', 'Another code', 'EE', 80)
INSERT INTO STaxCodeDetail (tcode, startDate, allowsExemptions, allowsExemptions2) VALUES ('WAFLI', '2000-01-01', 1, 1)
INSERT INTO STaxCodeDetail (tcode, startDate, allowsExemptions, allowsExemptions2) VALUES ('WAFLI-E', '2000-01-01', 1, 1)
INSERT INTO STaxCodeDetail (tcode, startDate, allowsExemptions, allowsExemptions2) VALUES ('WASUI', '2000-01-01', 0, 0)
INSERT INTO STaxCodeDetail (tcode, startDate, allowsExemptions, allowsExemptions2) VALUES ('WACARE', '2000-01-01', 1, 0)
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('WA', 'WAFLI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('WA', 'WAFLI-E', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('WA', 'WASUI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('WA', 'WACARE', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('XX', 'WAFLI', '2000-01-01')
INSERT INTO STaxCodeRelated (tcode, relatedTcode, startDate) VALUES ('XX', 'WACARE', '2000-01-01')
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'CA', '2020-01-01', 'California withholding', 51)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'CASDI', '2020-01-01', 'California disability', 62)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'FITW', '2020-01-01', 'Federal withholding', 11)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'WA', '2020-01-01', 'Washington', 70)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'WAFLI', '2020-01-01', 'WA family leave', 71)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'WAFLI-E', '2020-01-01', 'WA family leave, employer', 72)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'WASUI', '2020-01-01', 'WA unemployment', 73)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'WACARE', '2020-01-01', 'WA long-term care', 74)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'XX', '2020-01-01', 'Another code', 80)
)SQL");
    }

    // The employee's stored tax codes.
    std::set<std::string> Codes() {
        std::set<std::string> out;
        for (const std::string& c : Rows("SELECT tcode FROM ETax WHERE co = 'TST' AND ID = '100'"))
            out.insert(c);
        return out;
    }
    // One stored tax: "filingStatus|exemptions|exemptions2|priority".
    std::string Stored(const char* tcode) {
        auto rows =
            Rows(std::string("SELECT filingStatus, CAST(exemptions AS int), CAST(exemptions2 AS int), "
                             "priority FROM ETax WHERE ID = '100' AND tcode = '") +
                 tcode + "'");
        EXPECT_EQ(rows.size(), 1u) << tcode;
        return rows.empty() ? "" : rows[0];
    }
    // The number of records in the employee's Taxes collection.
    LONG TaxesCount(IKVTEmployee* employee) {
        Ref<IKVTCollection> taxes;
        EXPECT_EQ(employee->get_Taxes(taxes.out()), S_OK);
        LONG n = -1;
        EXPECT_EQ(taxes->get_Count(&n), S_OK);
        return n;
    }

    const DATE d = Day(2024, 3, 1);
};

TEST_F(TaxSetupTest, StateTaxesAddOnlyTheCodesTheCompanyCarries) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddStateTaxes(d, B("CA"), B("CA"), B("S"), 1, 0), S_OK);
    EXPECT_EQ(Codes(), (std::set<std::string>{"CA", "CASUI", "CASDI"}));
    // Withholding with the status and exemptions given, at the company's priority on the date.
    EXPECT_EQ(Stored("CA"), "S|1|0|51");
    // The others with no exemptions and no status from the add; CASUI's priority is the one the
    // company has from 2024 on.
    for (const char* other : {"CASUI", "CASDI"}) {
        std::string row = Stored(other);
        EXPECT_NE(row.substr(0, 2), "S|") << other;
        EXPECT_EQ(row.substr(row.find('|')), other == std::string("CASUI") ? "|0|0|65" : "|0|0|62") << other;
    }
    EXPECT_EQ(TaxesCount(employee.get()), 3);
}

TEST_F(TaxSetupTest, FederalTaxesGiveOnlyWithholdingTheStatusAndExemptions) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddFederalTaxesEx(d, B("M"), 2, 25, 1.5), S_OK);
    // The company carries FITW, MED and SS; MED-R, SS-R and FUTA are skipped.
    EXPECT_EQ(Codes(), (std::set<std::string>{"FITW", "MED", "SS"}));
    EXPECT_EQ(Stored("FITW"), "M|2|0|11");
    EXPECT_EQ(Rows("SELECT additionalAmount, additionalPercentage FROM ETax WHERE tcode = 'FITW'"),
              std::vector<std::string>{"25|1.5"});
    for (const char* other : {"MED", "SS"}) {
        std::string row = Stored(other);
        EXPECT_NE(row.substr(0, 2), "M|") << other;
        EXPECT_EQ(row.substr(row.find('|'), 5), "|0|0|") << other;
    }
}

TEST_F(TaxSetupTest, OverrideAddStoresEveryValueItIsGiven) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddTaxExOverride(d, B("CA"), B("H"), 1, 2, 3, 40, 2.5, 1, 1000, 500, 250), S_OK)
        << LastError(employee.get());
    EXPECT_EQ(Rows("SELECT filingStatus, exemptions, exemptions2, exemptions3, additionalAmount, "
                   "additionalPercentage, overrideTaxCalc, addlIncome, addlDeductions, taxCredits, priority, "
                   "CONVERT(varchar(10), startDate, 120) FROM ETax WHERE tcode = 'CA'"),
              std::vector<std::string>{"H|1|2|3|40|2.5|1|1000|500|250|51|2024-03-01"});
}

TEST_F(TaxSetupTest, ANullStatusLeavesTheRecordsOwnAndAnEmptyOneIsWritten) {
    Ref<IKVTEmployee> employee = Employee();
    // CA's own default status is S.
    ASSERT_EQ(employee->AddTax(d, B("CA"), nullptr, 0, 0), S_OK);
    EXPECT_EQ(Rows("SELECT filingStatus FROM ETax WHERE tcode = 'CA'"), std::vector<std::string>{"S"});
    RunSql("DELETE FROM ETax");
    ASSERT_EQ(employee->AddTax(d, B("CA"), B(""), 0, 0), S_OK);
    EXPECT_EQ(Rows("SELECT ISNULL(filingStatus, '<null>') FROM ETax WHERE tcode = 'CA'"),
              std::vector<std::string>{""});
}

TEST_F(TaxSetupTest, ACodeTheCompanyDoesNotCarryFailsAndLeavesNothing) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddTax(d, B("CA"), B("S"), 0, 0), S_OK);
    LONG before = TaxesCount(employee.get());
    // Not a company code at all, and a company code not yet in force on the date.
    RunSql(
        "INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'LATE', '2025-01-01', "
        "'Later', 90)");
    for (const char* code : {"NYSIT", "LATE"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(FAILED(employee->AddTax(d, B(code), B("S"), 0, 0)));
        EXPECT_EQ(TaxesCount(employee.get()), before);
    }
    EXPECT_EQ(Codes(), std::set<std::string>{"CA"});
    // The failures left nothing that a later add or a save of the collection would trip over.
    EXPECT_EQ(employee->AddTax(d, B("CASDI"), nullptr, 0, 0), S_OK);
    Ref<IKVTCollection> taxes;
    ASSERT_EQ(employee->get_Taxes(taxes.out()), S_OK);
    EXPECT_EQ(taxes->Save(), S_OK);
    EXPECT_EQ(TaxesCount(employee.get()), before + 1);
    EXPECT_EQ(Codes(), (std::set<std::string>{"CA", "CASDI"}));
}

TEST_F(TaxSetupTest, RelatedTaxesFollowTheSystemCodesList) {
    struct Case {
        const char* code;
        const char* type;
        std::set<std::string> added;
    };
    const Case cases[] = {
        // Washington's family-leave codes never come with WA itself.
        {"WA", "", {"WASUI", "WACARE"}},
        {"WA", "ER", {"WASUI"}},
        // Any other code skips nothing by name.
        {"XX", "", {"WAFLI", "WACARE"}},
        {"XX", "EE", {"WAFLI", "WACARE"}},
        // The type is compared exactly.
        {"WA", "er", {}},
        // A code the system does not know adds nothing and still succeeds.
        {"NOPE", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.type);
        RunSql("DELETE FROM ETax");
        Ref<IKVTEmployee> employee = Employee();
        EXPECT_EQ(employee->AddRelatedTaxes(d, B(c.code), B("S"), 3, 4, B(c.type)), S_OK);
        EXPECT_EQ(Codes(), c.added);
    }
}

TEST_F(TaxSetupTest, RelatedTaxesTakeOnlyTheExemptionsAndStatusTheRelatedCodeAllows) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddTaxAndRelated(d, B("WA"), B("S"), 3, 4, B("")), S_OK);
    EXPECT_EQ(Codes(), (std::set<std::string>{"WA", "WASUI", "WACARE"}));
    // WACARE takes the first exemptions only, and the status; WASUI takes neither.
    EXPECT_EQ(Stored("WACARE"), "S|3|0|74");
    std::string wasui = Stored("WASUI");
    EXPECT_NE(wasui.substr(0, 2), "S|");
    EXPECT_EQ(wasui.substr(wasui.find('|')), "|0|0|73");
}

}  // namespace
}  // namespace master3_test

// The W-2 calculation run through the registered server against the home's database and the
// outside components: employees of the small company with a year of pay history, the company's
// W-2 override address, the system's W-2 boxes and countries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

namespace {

const char* const kWorld = R"SQL(
UPDATE Company SET federalId = '99-9999999', address1 = '1 Main St', city = 'Sacramento', state = 'CA', zip = '95814',
  phone = '9165550100', employerKind = 'R' WHERE co = 'TST'
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
UPDATE STaxCode SET yearEndCode = 'CA' WHERE tcode = 'CASIT'
UPDATE STaxCode SET ficaFamilyCode = 'SS-R' WHERE tcode = 'SSER'
UPDATE STaxCode SET ficaFamilyCode = 'MED-R' WHERE tcode = 'MEDER'
UPDATE CTax SET taxId = '12-3456789' WHERE co = 'TST' AND tcode = 'FIT'
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'SSER', '2020-01-01', 'Social security, employer', 21)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'MEDER', '2020-01-01', 'Medicare, employer', 31)
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd, properties) VALUES ('YE2024', 'Year end 2024', '2024-12-31', 'step=1')
INSERT INTO CAddress (co, addressType, startDate, name, address1, city, state, zip) VALUES ('TST', 'W2', '2020-01-01', 'Bakery Payroll Office', '9 Pay St', 'Fresno', 'CA', '93721')
)SQL";

// An employee with one paycheck of 2024 holding `lines` ("det code amount taxable" rows).
void AddEmployee(const std::string& id, const std::string& last, const std::string& country,
                 const std::vector<std::string>& lines) {
    // The paycheck's identifier spells the employee's in hexadecimal.
    std::string hex;
    for (unsigned char ch : id) {
        char two[3];
        snprintf(two, sizeof two, "%02X", ch);
        hex += two;
    }
    const std::string trans = "C0000000-0000-0000-0000-" + std::string(12 - hex.size(), '0') + hex;
    RunSql(
        "INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
        "address1, city, state, zip, country, foreignAddress1, foreignCity, foreignProvince, "
        "foreignPostalCode, "
        "foreignTaxNumber) VALUES ('TST', '" +
        id + "', 'Ann', '" + last +
        "', '123-45-6789', '2020-01-01', 'A', 'M', 'FT', '4 Oak St', 'Davis', 'CA', '95616', " +
        (country == "NULL" ? country : "'" + country + "'") +
        ", '12 Queen St', 'Toronto', 'ON', 'M5H 2N2', 'TN-1')\n"
        "INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', '" +
        id + "', '2024-06-14', 0, '" + trans + "')");
    for (const std::string& line : lines) {
        char det[4], code[16];
        double amount = 0, taxable = 0, hours = 0;
        ASSERT_GE(sscanf(line.c_str(), "%3s %15s %lf %lf %lf", det, code, &amount, &taxable, &hours), 4)
            << line;
        RunSql("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable, hours) VALUES ('" +
               trans + "', 'TST', '" + det + "', '" + code + "', " + std::to_string(amount) + ", " +
               std::to_string(taxable) + ", " + std::to_string(hours) + ")");
    }
}

class CalcW2Run : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        ASSERT_NO_FATAL_FAILURE(RegisterServerLibrary(VOSK_EMPLOYEE_SERVER));
        vosk::fixtures::AddSmallCompany();
        RunSql(kWorld);
        // FIT, SS, MED with their employer shares and the state's tax: only the first three fill
        // the federal boxes.
        AddEmployee("W01", "Baker", "",
                    {"T FIT 5000 50000", "T SS 3100 50000", "T SSER 3100 50000", "T MED 725 50000",
                     "T MEDER 725 50000", "T CASIT 2000 50000", "E REG 50000 0"});
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
    }
    void TearDown() override {
        if (system) system->Release();
    }
    StepRun Run(const char* runType, const char* filter = "", const char* co = "TST") {
        return RunStep(
            "VoskProcPayroll.CalcW2", system, co,
            Block({{"taxFormProcessId", "YE2024"}, {"runType", runType}, {"filterString", filter}}));
    }
    static std::string Records(const char* id) {
        return QueryText(std::string("SELECT COUNT(*) FROM CTaxForm WHERE co = 'TST' AND id = '") + id + "'");
    }
    // A key of a block of the employee's last record; "<absent>" when the block has no such key.
    static std::string Value(const char* id, const char* column, const char* key) {
        std::string text = QueryText(std::string("SELECT TOP 1 ") + column + " FROM CTaxForm WHERE id = '" +
                                     id + "' ORDER BY seq DESC");
        CPropertiesBlock block(text.c_str(), 10, 0, 1);
        if (!block.HasKey(key)) return "<absent>";
        return static_cast<const char*>(block.GetValue(key));
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

TEST_F(CalcW2Run, AnOriginalRunWritesEachEmployeesFormOnceWithTheFederalBoxes) {
    for (int pass = 0; pass < 2; ++pass) {
        StepRun run = Run("");
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
        EXPECT_TRUE(run.Texts("warning").empty()) << run.Texts("warning")[0];
        EXPECT_EQ(run.Texts("title"), Texts{"Calculating Year End W2 Data"});
        EXPECT_EQ(run.Texts("info")[0], "Processing Original forms");
        EXPECT_TRUE(run.goodbye);
        EXPECT_EQ(run.code, 0);
    }
    EXPECT_EQ(Records("W01"), "1");
    EXPECT_NE(QueryText("SELECT lastCalculated FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'"), "");
    EXPECT_EQ(
        QueryText("SELECT ISNULL(properties, '') FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'"),
        "");

    const struct {
        const char* column;
        const char* key;
        const char* expected;
    } cases[] = {
        {"taxForm", nullptr, "W2"},
        {"runType", nullptr, "Original"},
        {"federalData", "FedWages", "50000.00"},
        {"federalData", "FedWithheld", "5000.00"},
        {"federalData", "SSWages", "50000.00"},
        {"federalData", "SSWithheld", "3100.00"},
        {"federalData", "MedWages", "50000.00"},
        {"federalData", "MedWithheld", "725.00"},
        {"federalData", "ThirdPartySickPay", "0"},
        {"federalData", "CASITCappedWages", "<absent>"},
        {"employeeData", "lastname", "Baker"},
        {"employeeData", "ssn", "123-45-6789"},
        {"employeeData", "mailing_city", "Davis"},
        {"employeeData", "foreign_country", "<absent>"},
        {"companyData", "co_ein", "12-3456789"},
        {"companyData", "co_name", "Bakery Payroll Office"},
        {"companyData", "co_address1", "9 Pay St"},
        {"companyData", "co_city", "Fresno"},
    };
    for (const auto& c : cases) {
        if (!c.key) {
            EXPECT_EQ(QueryText(std::string("SELECT ") + c.column + " FROM CTaxForm WHERE id = 'W01'"),
                      c.expected)
                << c.column;
            continue;
        }
        EXPECT_EQ(Value("W01", c.column, c.key), c.expected) << c.column << " " << c.key;
    }
    // Nothing but the federal boxes' keys and the check boxes in the federal block.
    CPropertiesBlock federal(QueryText("SELECT federalData FROM CTaxForm WHERE id = 'W01'").c_str(), 10, 0,
                             1);
    EXPECT_EQ(federal.GetCount(), 14);
}

TEST_F(CalcW2Run, TheCountryOfAnAddressDecidesItsForeignKeys) {
    struct Case {
        const char* id;
        const char* country;
        const char* foreignCountry;  // "<absent>": reported as in the United States
        bool warned;
    };
    const Case cases[] = {
        {"A01", "", "<absent>", false},      {"A02", "US", "<absent>", false},
        {"A03", "usa", "<absent>", true},    {"A04", " USA", "<absent>", true},
        {"A05", "Canada", "<absent>", true}, {"A06", "CA", "Canada", false},
        {"A07", "ZZ", "<absent>", true},     {"A08", "USA", "<absent>", false},
    };
    for (const Case& c : cases) AddEmployee(c.id, std::string("Lee") + c.id, c.country, {"T FIT 100 1000"});
    StepRun run = Run("");
    EXPECT_EQ(run.code, 0);
    Texts warnings = run.Texts("warning");
    for (const Case& c : cases) {
        EXPECT_EQ(Value(c.id, "employeeData", "foreign_country"), c.foreignCountry) << c.id;
        bool warned = false;
        for (const std::string& w : warnings) warned |= w.find(std::string("Employee ") + c.id) == 0;
        EXPECT_EQ(warned, c.warned) << c.id;
    }
    EXPECT_EQ(Value("A06", "employeeData", "foreign_countryCode"), "CA");
    EXPECT_EQ(Value("A06", "employeeData", "foreign_city"), "Toronto");
    EXPECT_EQ(Value("A06", "employeeData", "foreign_taxNumber"), "TN-1");
    EXPECT_EQ(Value("A06", "employeeData", "mailing_foreign_country"), "<absent>");
    EXPECT_EQ(Value("A05", "employeeData", "foreign_address1"), "<absent>");
}

TEST_F(CalcW2Run, TheMailingAddressIsTheFirstFlaggedAndActiveRecord) {
    AddEmployee("M01", "zed", "", {"T FIT 100 1000"});
    AddEmployee("M02", "Amy", "", {"T FIT 100 1000"});
    AddEmployee("M03", "Moe", "", {"T FIT 100 1000"});
    RunSql(R"SQL(
INSERT INTO EAddress (co, ID, startDate, address1, city, state, zip, addressType, printOnCheck) VALUES ('TST', 'M01', '2020-01-01', '1 First St', 'Chico', 'CA', '95926', 'A', 0)
INSERT INTO EAddress (co, ID, startDate, address1, city, state, zip, addressType, printOnCheck, country, foreignCity) VALUES ('TST', 'M01', '2021-01-01', '2 Second St', 'Paris', 'CA', '75001', 'B', 1, 'FR', 'Paris')
INSERT INTO EAddress (co, ID, startDate, endDate, address1, city, state, zip, addressType, printOnCheck) VALUES ('TST', 'M02', '2020-01-01', '2023-12-31', '3 Old St', 'Napa', 'CA', '94558', 'A', 1)
INSERT INTO EAddress (co, ID, startDate, address1, city, state, zip, addressType, printOnCheck) VALUES ('TST', 'M03', '2020-01-01', '4 Two St', 'Yuba', 'CA', '95901', 'A', 2)
)SQL");
    StepRun run = Run("");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Value("M01", "employeeData", "mailing_address1"), "2 Second St");
    EXPECT_EQ(Value("M01", "employeeData", "mailing_city"), "Paris");
    EXPECT_EQ(Value("M01", "employeeData", "mailing_foreign_country"), "France");
    EXPECT_EQ(Value("M01", "employeeData", "mailing_foreign_city"), "Paris");
    EXPECT_EQ(Value("M01", "employeeData", "address1"), "4 Oak St");
    EXPECT_EQ(Value("M02", "employeeData", "mailing_address1"), "4 Oak St");  // ended before the year end
    EXPECT_EQ(Value("M03", "employeeData", "mailing_address1"), "4 Oak St");  // not flagged for checks

    // Employees come by last name (in any letter case), whatever their identifiers.
    Texts order;
    for (const std::string& item : run.Texts("item"))
        if (item.rfind("\tEmployee M", 0) == 0) order.push_back(item.substr(10, 3));
    EXPECT_EQ(order, (Texts{"M02", "M03", "M01"}));
}

TEST_F(CalcW2Run, AFailedSaveKeepsThePreviousRecordAndFailsTheRunUnstamped) {
    ASSERT_EQ(Run("").code, 0);
    std::string before = QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'W01'");
    RunSql("UPDATE STaxFormProcess SET lastCalculated = NULL");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home.DatabasePath().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER fail_w01 BEFORE INSERT ON CTaxForm WHEN NEW.id = 'W01' "
                           "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_close(db);

    StepRun run = Run("Original");
    EXPECT_EQ(run.code, -1);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Error saving tax form data.\n\t", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "1 employee(s) could not be calculated.");
    EXPECT_EQ(run.Texts("warning"), Texts{"W2 Calculation Failed for: Baker, Ann "});
    EXPECT_EQ(Records("W01"), "1");
    EXPECT_EQ(QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'W01'"), before);
    EXPECT_EQ(Value("W01", "federalData", "FedWages"), "50000.00");
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(30), lastCalculated), '-') FROM STaxFormProcess"),
              "-");
}

TEST_F(CalcW2Run, ARefusedRunTouchesNothing) {
    const struct {
        const char* runType;
        const char* filter;
        const char* co;
        const char* error;
    } cases[] = {
        {"", "", "NOPE", "Company not specified or not found"},
        {"", "1=1; DELETE FROM EInfo", "TST",
         "The employee filter \"1=1; DELETE FROM EInfo\" was refused: it is not one condition. Nothing was "
         "calculated."},
        {"", "ID IN (SELECT ID FROM EInfo)", "TST",
         "The employee filter \"ID IN (SELECT ID FROM EInfo)\" was refused: it reads other tables. Nothing "
         "was "
         "calculated."},
        {"", "lastname", "TST",
         "The employee filter \"lastname\" was refused: it is not a condition. Nothing was calculated."},
        {"Correction", "", "TST",
         "W2 Correction runs are not calculated by this step. Nothing was calculated."},
    };
    std::string employees = QueryText("SELECT COUNT(*) FROM EInfo");
    for (const auto& c : cases) {
        StepRun run = Run(c.runType, c.filter, c.co);
        EXPECT_EQ(run.code, -1) << c.error;
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxForm"), "0") << c.error;
        EXPECT_EQ(QueryText("SELECT properties FROM STaxFormProcess"), "step=1") << c.error;
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo"), employees) << c.error;
    }
    // A sound filter narrows the run, and the process is not stamped.
    AddEmployee("W02", "Cook", "", {"T FIT 100 1000"});
    StepRun run = Run("", "lastname = 'Cook'");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Records("W02"), "1");
    EXPECT_EQ(Records("W01"), "0");
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(30), lastCalculated), '-') FROM STaxFormProcess"),
              "-");
}

TEST_F(CalcW2Run, AnUnknownTaxIsNamedAndAMissingBoxLosesOnlyItsAmount) {
    AddEmployee("W03", "Dunn", "", {"T FIT 100 1000", "T NOSUCH 7 70", "T SS 62 1000"});
    RunSql("UPDATE SW2Box SET endDate = '2023-12-31' WHERE boxCode = '4'");
    StepRun run = Run("");
    EXPECT_EQ(run.code, 0);
    Texts warnings = run.Texts("warning");
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(
        warnings,
        (Texts{"Company Small Test Company, Employee ID W03 has a YTD record of a tax NOSUCH not belonging "
               "to the "
               "company, "
               "skipping tax!",
               "W-2 box 4 has no definition in force on the year end: 3100.00 of tax SS is not reported.",
               "W-2 box 4 has no definition in force on the year end: 62.00 of tax SS is not reported."}));
    EXPECT_EQ(Value("W03", "federalData", "SSWages"), "1000.00");
    EXPECT_EQ(Value("W03", "federalData", "SSWithheld"), "<absent>");
}

}  // namespace

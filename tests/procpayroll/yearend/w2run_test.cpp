// The W-2 calculation run through the registered server against the home's database and the
// outside components: employees of the small company with a year of pay history, the company's
// W-2 override address, the system's W-2 boxes and countries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/procpayroll/yearend/w2world.h"

using namespace vosk::test;
using namespace vosk::test::w2;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

namespace {

TEST_F(CalcW2Run, AnOriginalRunWritesEachEmployeesFormOnceWithTheFederalBoxes) {
    RunSql("UPDATE EInfo SET suffix = 'Jr.' WHERE ID = 'W01'");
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
        {"employeeData", "suffix", "Jr."},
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

    ASSERT_NO_FATAL_FAILURE(RefuseTaxFormsOf(home, "W01"));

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
        const char* process = "YE2024";
    } cases[] = {
        {"", "", "NOPE", "Company not specified or not found"},
        {"", "", "TST",
         "Error calculating W2 data: the tax-form process \"YE2099\" does not exist, so there is no period to "
         "calculate",
         "YE2099"},
        {"", "1=1; DELETE FROM EInfo", "TST",
         "The employee filter \"1=1; DELETE FROM EInfo\" was refused: it is not one condition. Nothing was "
         "calculated."},
        {"", "ID IN (SELECT ID FROM EInfo)", "TST",
         "The employee filter \"ID IN (SELECT ID FROM EInfo)\" was refused: it reads other tables. Nothing "
         "was "
         "calculated."},
        {"", "lastname", "TST",
         "The employee filter \"lastname\" was refused: it is not a condition. Nothing was calculated."},
        {"Reprint", "", "TST",
         "The run type \"Reprint\" is none of Original, Correction and Reissue. Nothing was calculated."},
    };
    std::string employees = QueryText("SELECT COUNT(*) FROM EInfo");
    for (const auto& c : cases) {
        StepRun run = Run(c.runType, c.filter, c.co, c.process);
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

// A company that cannot be read (the database does not answer for it) is no missing company: the
// run says what failed.
TEST_F(CalcW2Run, ACompanyThatCannotBeReadIsNamedWithTheCause) {
    RunSql("DROP VIEW CInfo\nDROP TABLE Company");  // the view reads the table
    StepRun run = Run("");
    EXPECT_EQ(run.code, -1);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("The company TST could not be read: ", 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string("The company TST could not be read: ").size()) << errors[0];
    EXPECT_EQ(QueryText("SELECT properties FROM STaxFormProcess"), "step=1");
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

// State and local taxes of one employee: the state's own tax and its third party sick pay, local
// taxes in two columns with a deposit-with chain, a Maryland local tax, a Pennsylvania LST, a
// "PA-CAPTAX" and an Indiana description, a local tax the system does not know, and plan taxes.
const char* const kStateLocalWorld = R"SQL(
UPDATE CTax SET stateTax = 1, taxId = 'CA 111-2222-3' WHERE co = 'TST' AND tcode = 'CASIT'
UPDATE STaxCode SET yearEndCode = 'CASDI-E' WHERE tcode = 'CASDI'
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding, reportWith) VALUES ('NYYON', 'Yonkers', 'EE', 'NY', 1, 'NYC')
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding, reportWith) VALUES ('NYMTA', 'Metro', 'EE', 'NY', 1, 'NYM')
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('MDBAL', 'Baltimore', 'EE', 'MD', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding, classification) VALUES ('PALST', 'Pittsburgh LST', 'EE', 'PA', 1, 'LST')
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding, classification) VALUES ('PAEIT', 'Harrisburg EIT', 'EE', 'PA', 1, 'EIT')
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('INMAR', 'Marion county', 'EE', 'IN', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, yearEndCode) VALUES ('NJSDIEP', 'NJ disability, private plan', 'EE', 'NJ', 'NJSDI-EP')
INSERT INTO STaxCodeDetail (tcode, startDate, agency) VALUES ('NYYON', '2020-01-01', 'NY-YONKERS')
INSERT INTO STaxCodeDetail (tcode, startDate, agency) VALUES ('NYMTA', '2020-01-01', 'NY-MTA')
INSERT INTO STaxCodeDetail (tcode, startDate, agency) VALUES ('MDBAL', '2020-01-01', 'MD-COMP')
INSERT INTO STaxCodeDetail (tcode, startDate, agency) VALUES ('PALST', '2020-01-01', 'PA-PGH')
INSERT INTO STaxCodeDetail (tcode, startDate, endDate, agency) VALUES ('PAEIT', '2020-01-01', '2023-12-31', 'PA-OLD')
INSERT INTO STaxCodeDetail (tcode, startDate, agency) VALUES ('PAEIT', '2024-01-01', 'PA-CAPTAX')
INSERT INTO STaxCodeDetail (tcode, startDate, agency, locality) VALUES ('INMAR', '2020-01-01', 'IN-DOR', 'Marion')
INSERT INTO CTax (co, tcode, startDate, description, localFlag, taxId, depositWith) VALUES ('TST', 'NYYON', '2020-01-01', 'Yonkers', 1, 'Y-1', 'NYMTA')
INSERT INTO CTax (co, tcode, startDate, description, localFlag, taxId, depositWith) VALUES ('TST', 'NYMTA', '2020-01-01', 'Metro', 1, 'M-2', 'NYSIT')
INSERT INTO CTax (co, tcode, startDate, description, localFlag) VALUES ('TST', 'MDBAL', '2020-01-01', 'Baltimore', 1)
INSERT INTO CTax (co, tcode, startDate, description, localFlag) VALUES ('TST', 'PALST', '2020-01-01', 'Pittsburgh LST', 1)
INSERT INTO CTax (co, tcode, startDate, description, localFlag) VALUES ('TST', 'PAEIT', '2020-01-01', 'Harrisburg', 1)
INSERT INTO CTax (co, tcode, startDate, description, localFlag) VALUES ('TST', 'INMAR', '2020-01-01', 'Marion county', 1)
INSERT INTO CTax (co, tcode, startDate, description, localFlag) VALUES ('TST', 'NYBUF', '2020-01-01', 'Buffalo', 1)
INSERT INTO CTax (co, tcode, startDate, description, localFlag, employeeTax) VALUES ('TST', 'NYERL', '2020-01-01', 'Employer local', 1, 0)
INSERT INTO CTax (co, tcode, startDate, description, stateTax) VALUES ('TST', 'CASDI', '2020-01-01', 'California disability', 1)
INSERT INTO CTax (co, tcode, startDate, description) VALUES ('TST', 'NJSDIEP', '2020-01-01', 'NJ disability, private plan')
INSERT INTO CTax (co, tcode, startDate, description, other1) VALUES ('TST', 'NJSDIP', '2020-01-01', 'NJ private plan', 'PP 5-1 2')
)SQL";

TEST_F(CalcW2Run, StateAndLocalTaxesFillTheStateLocalAndBox14Blocks) {
    RunSql(kStateLocalWorld);
    AddEmployee("S01", "State", "",
                {"T CASIT 2000 50000", "T CASIT3P 30 1000", "T NYYON 12.50 800", "T NYYON3P 3 200",
                 "T NYMTA 1.25 800", "T MDBAL 40 0", "T PALST 52 0", "T PAEIT 100 5000", "T INMAR 20 5000",
                 "T NYBUF 5 100", "T NYERL 9 100", "T CASDI 500 50000", "T NJSDIEP 12.34 0"});
    StepRun run = Run("");
    EXPECT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(
        run.Texts("warning"),
        (Texts{"An error loading tax table information for code NYBUF was\nencountered while determining "
               "the local tax disposition and description\non the W2 for employee S01.  Please review that "
               "employee's W2 and \nensure that the placement and naming of the local tax is correct.",
               "The local tax NYBUF of employee S01 is not among the system's tax codes: its W2 local "
               "column has no report-with code."}));

    const struct {
        const char *column, *key, *expected;
    } cases[] = {
        {"stateData", "State1", "CA"},
        {"stateData", "CAWages", "49000.00"},
        {"stateData", "CAWages3PSP", "1000.00"},
        {"stateData", "CAWithheld", "2000.00"},
        {"stateData", "CAWithheld3PSP", "30.00"},
        {"stateData", "CAEIN", "CA 111-2222-3"},
        {"stateData", "NYWages", "0.00"},  // the local taxes' state has a wages key
        {"stateData", "State2", "MD"},     // Maryland's local tax is reported with the state
        {"stateData", "MDWithheld", "40.00"},
        {"stateData", "MDWages", "<absent>"},
        {"localData", "Local{NYYON}", "NYYON"},
        {"localData", "Local{NYYON}ReportWith", "NYC"},
        {"localData", "Local{NYYON}DepositWith", "NYSIT"},  // Yonkers goes with Metro, which goes with NYSIT
        {"localData", "Local{NYYON}OVDepWith", "1"},
        {"localData", "Local{NYYON}Description", "NY-Yonkers"},
        {"localData", "Local{NYYON}Agency", "NY-YONKERS"},
        {"localData", "NYYONEIN", "Y-1"},
        {"localData", "NYYONWages", "600.00"},
        {"localData", "NYYONWages3PSP", "200.00"},
        {"localData", "NYYONWithheld", "12.50"},
        {"localData", "NYYONWithheld3PSP", "3.00"},
        {"localData", "Local{NYMTA}", "NYMTA"},
        {"localData", "Local{NYMTA}DepositWith", "NYSIT"},  // the company keeps no NYSIT tax
        {"localData", "Local{NYMTA}OVDepWith", "0"},
        {"localData", "Local{NYMTA}ReportWith", "NYM"},
        {"localData", "Local{PAEIT}", "PAEIT"},
        {"localData", "Local{PAEIT}Description", "CTCB PA-Harrisburg"},
        {"localData", "Local{PAEIT}Agency", "PA-CAPTAX"},
        {"localData", "Local{INMAR}", "INMAR"},
        {"localData", "Local{INMAR}Description", "Marion-Marion county"},
        {"localData", "Local{NYBUF}", "NYBUF"},
        {"localData", "Local{NYBUF}ReportWith", ""},
        {"localData", "Local{NYBUF}Description", "NY-Buffalo"},
        {"localData", "Local{NYBUF}Agency", "<absent>"},
        {"localData", "Local6", "<absent>"},  // neither Maryland, the LST nor the employer's tax
        {"localData", "NYERLWithheld", "<absent>"},
        {"box14Data", "PALST", "52.00"},
        {"box14Data", "CASDI", "500.00"},
        {"box14Data", "DI", "12.34"},
        {"box14Data", "DI P.P.#", "512"},
    };
    // A local key names its tax's slot as "Local{<code>}...": the slots follow the order of the lines.
    CPropertiesBlock local(QueryText("SELECT localData FROM CTaxForm WHERE id = 'S01'").c_str(), 10, 0, 1);
    auto key = [&](std::string k) {
        size_t open = k.find('{');
        if (open == std::string::npos) return k;
        size_t close = k.find('}');
        std::string code = k.substr(open + 1, close - open - 1);
        for (int n = 1; n <= 9; ++n)
            if (std::string(local.GetValue(("Local" + std::to_string(n)).c_str())) == code)
                return k.substr(0, open) + std::to_string(n) + k.substr(close + 1);
        return k;
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value("S01", c.column, key(c.key).c_str()), c.expected) << c.column << " " << c.key;
}

// A state withholding tax kept under a name of its own without a two-letter year-end code takes its
// state from the system's tax code: Pennsylvania's 3.07% of 20,000.00 is 614.00 on the W-2's "PA"
// line. One whose system code names no state cannot be placed: that employee's W-2 is refused,
// named, and the run fails.
TEST_F(CalcW2Run, AStateTaxWithoutYearEndCodeTakesTheStateOfItsCode) {
    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('PASIT', 'Pennsylvania income tax', 'EE', 'PA', 1)
INSERT INTO CTax (co, tcode, startDate, description, stateTax, taxId) VALUES ('TST', 'PASIT', '2020-01-01', 'Pennsylvania', 1, 'PA 1234-567')
)SQL");
    AddEmployee("P01", "Penn", "", {"T FIT 1500 20000", "T SS 1240 20000", "T MED 290 20000", "T PASIT 614 20000"});
    StepRun run = Run("");
    EXPECT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(Value("P01", "stateData", "State1"), "PA");
    EXPECT_EQ(Value("P01", "stateData", "PAWages"), "20000.00");
    EXPECT_EQ(Value("P01", "stateData", "PAWithheld"), "614.00");
    EXPECT_EQ(Value("P01", "stateData", "PAEIN"), "PA 1234-567");

    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, isStateWithholding) VALUES ('XXSIT', 'A state tax of no state', 'EE', 1)
INSERT INTO CTax (co, tcode, startDate, description, stateTax) VALUES ('TST', 'XXSIT', '2020-01-01', 'Somewhere', 1)
)SQL");
    AddEmployee("P02", "Nowhere", "", {"T FIT 100 1000", "T XXSIT 30 1000"});
    run = Run("");
    EXPECT_NE(run.code, 0);
    Texts warnings = run.Texts("warning");
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) {
                                return w.find("could not be calculated: the state withholding tax XXSIT has no "
                                              "two-letter year-end code and its system tax code names no state") !=
                                       std::string::npos;
                            }),
              1)
        << (warnings.empty() ? "" : warnings.back());
    EXPECT_EQ(Records("P02"), "0");
    EXPECT_EQ(Records("P01"), "1");
}

// Earnings and deductions of one employee with their W-2 boxes, types, box 14 labels and groups.
const char* const kEarningsWorld = R"SQL(
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('TST', 'TIPS', 'Tips', 'FLAT', 'E', 'Tips')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('TST', 'GTL', 'Group term life', 'FLAT', 'E', 'GTL')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, w2Box, box14Description) VALUES ('TST', 'CAR', 'Car', 'FLAT', 'E', 'Reg', '14', 'Car allowance')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, w2Box) VALUES ('TST', 'MISC', 'Misc', 'FLAT', 'E', 'Reg', '14')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('TST', 'MATCH', 'Match', 'FLAT', 'E', 'memoermatch')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, w2Box, box14Description) VALUES ('TST', 'ADD1', 'Add one', 'FLAT', 'E', 'Add', '14', 'Add E')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, w2Box, box14Description) VALUES ('TST', 'ADD2', 'Add two', 'FLAT', 'E', 'Add', '14', 'Add E')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, w2Box, box14Description) VALUES ('TST', 'SLOT', 'Slot', 'FLAT', 'E', 'Reg', '14', 'code1')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('TST', 'OTX', 'Overtime at its own rate', 'FLAT', 'E', 'OT')
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType) VALUES ('TST', 'K401', '401(k)', 'FLAT', 'E', '401k')
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType, w2Box, box14Description) VALUES ('TST', 'UNION', 'Union', 'FLAT', 'E', 'Other', '14', 'Union dues')
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType, w2Box) VALUES ('TST', 'BAD', 'No box', 'FLAT', 'E', 'Other', '12Q9')
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType) VALUES ('TST', 'KYD', 'Kentucky', 'FLAT', 'E', 'kjdac')
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType, w2Box, box14Description) VALUES ('TST', 'DADD', 'Add back', 'FLAT', 'E', 'ADD', '14', 'Add D')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('TST', 'LATE', 'Late type', 'FLAT', 'E', 'LateType')
INSERT INTO SW2CodeType (kind, typeCode, startDate, w2Box) VALUES ('E', 'LateType', '2025-06-01', '12C')
INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) VALUES ('TST', 'SICK3', 'Sick pay of the insurer', 'FLAT', 'E', '3rd Party Sick')
UPDATE Company SET w2Include3PSP = 1 WHERE co = 'TST'
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'ALOT', 'Overtime at its own rate')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'ALOT', 'E', 'OTX')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_Wages', 'Wages')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_Wages', 'E', 'REG')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_Wages', 'E', 'TIPS')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_Tips', 'Tips')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_Tips', 'E', 'TIPS')
)SQL";

TEST_F(CalcW2Run, EarningsAndDeductionsReachTheirBoxesLabelsAndGroups) {
    RunSql(kEarningsWorld);
    AddEmployee(
        "E01", "Earner", "",
        {"T SS 3100 50000", "E REG 50000 0", "E TIPS 40 0", "E GTL 12.5 0", "E CAR 300 0", "E MISC 7 0",
         "E MATCH 900 0", "E LATE 70 0", "E SICK3 100 0", "E ADD1 1.15 0", "E ADD2 -19.99 0", "E SLOT 5 0",
         "E OTX 250 0", "D K401 1500 0", "D UNION 60 0", "D BAD 8 0", "D KYD 25 0", "D DADD -0.29 0",
         // Direct deposits to checking and savings: where the net pay went, no deduction and no box.
         "D PPD22 4000 0", "D PPD32 250 0"});
    StepRun run = Run("");
    Texts warnings = run.Texts("warning");
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (Texts{"Error calulating deduction amount for BAD",
                               "The box 14 label \"code1\" of earning SLOT names a line of the box 14 list "
                               "itself: 5.00 is not reported in box 14."}));
    const struct {
        const char *column, *key, *expected;
    } cases[] = {
        {"federalData", "SSWages", "49960.00"},  // tips move from box 3 to box 7
        {"federalData", "SSTips", "40.00"},
        {"federalData", "Box12C", "12.50"},  // a type that starts after the year end is not the year's
        {"federalData", "ThirdPartySickPay", "1"},
        {"federalData", "Box12D", "1500.00"},
        {"federalData", "PensionPlan", "1"},
        {"federalData", "DeferredComp", "1"},
        {"federalData", "ERMatch401k", "1"},
        {"federalData", "KJDAC", "25.00"},
        {"federalData", "W2PR_Wages", "50040.00"},  // a line in two groups counts in both
        {"federalData", "W2PR_Tips", "40.00"},
        {"federalData", "W2PR_Commissions", "<absent>"},
        {"box14Data", "Car allowance", "300.00"},
        {"box14Data", "Other", "7.00"},
        {"box14Data", "Add E", "21.14"},  // 1.15 and 19.99 keep their cents
        {"box14Data", "Add D", "0.29"},
        {"box14Data", "Union dues", "60.00"},
        {"box14Data", "EX OT WAGES", "250.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value("E01", c.column, c.key), c.expected) << c.column << " " << c.key;
    // Every box 14 line is listed once, and nothing took the name of a slot.
    CPropertiesBlock box14(QueryText("SELECT box14Data FROM CTaxForm WHERE id = 'E01'").c_str(), 10, 0, 1);
    std::vector<std::string> listed;
    for (int n = 1; box14.HasKey(("code" + std::to_string(n)).c_str()); ++n)
        listed.push_back(static_cast<const char*>(box14.GetValue(("code" + std::to_string(n)).c_str())));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Add D", "Add E", "Car allowance", "EX OT WAGES", "Other",
                                                "Union dues"}));

    // Without a definition of box 3 in force, tips stay in box 3 and the run says so.
    RunSql("UPDATE SW2Box SET endDate = '2023-12-31' WHERE boxCode = '3'");
    run = Run("");
    warnings = run.Texts("warning");
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "W-2 box 3 has no definition in force on the year end: 40.00 of earning TIPS is not "
                        "reported in box 7 and stays in box 3."),
              warnings.end());
    EXPECT_EQ(Value("E01", "federalData", "SSTips"), "<absent>");
}

}  // namespace

// The W-2 calculation's closing, Puerto Rico, correction and reissue runs through the registered
// server: the social security credit's box 12 CC over the year's range of current records, the
// year's social security and Medicare rates, a Puerto Rico employee's W-2PR keys with his pension
// start, and the records correction and reissue runs keep or leave unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "procpayroll/run/Late.h"
#include "tests/procpayroll/yearend/w2world.h"

using namespace vosk::test;
using namespace vosk::test::w2;
using namespace vosk::procpayroll;
using Texts = std::vector<std::string>;

namespace {

// The lines of the run from the first one beginning with `from` on: its information and item lines
// in the order they came.
Texts LinesFrom(const StepRun& run, const std::string& from) {
    Texts lines;
    bool on = false;
    for (const auto& e : run.events) {
        if (e.kind != "info" && e.kind != "item") continue;
        on = on || e.text.rfind(from, 0) == 0;
        if (on) lines.push_back(e.text);
    }
    return lines;
}

bool Has(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Years of the social security credit of hired workers, with their rates: social security 6.2% and
// Medicare 1.45% for 2010 (IRS Publication 15 (2010), section 9), social security 4.2% for the
// employee in 2011 (IRS Publication 15 (2011), section 9: the employee's share lowered for 2011).
const char* const kCreditYears = R"SQL(
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2010', 'Year end 2010', '2010-12-31')
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2011', 'Year end 2011', '2011-12-31')
INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, rate, formula) VALUES ('SS', 'N/A', '2010-01-01', '2010-12-31', 0.062, 'PERCENT')
INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, rate, formula) VALUES ('MED', 'N/A', '2010-01-01', '2010-12-31', 0.0145, 'PERCENT')
INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, rate, formula) VALUES ('SS', 'N/A', '2011-01-01', '2011-12-31', 0.042, 'PERCENT')
INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, rate, formula) VALUES ('MED', 'N/A', '2011-01-01', '2011-12-31', 0.0145, 'PERCENT')
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'SSCR', '2010-01-01', 'Social security credit', 25)
UPDATE CTax SET startDate = '2010-01-01' WHERE co = 'TST' AND tcode IN ('FIT', 'SS', 'MED')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType) VALUES ('TST', 'H01', 'Hal', 'Hire', '111-22-3333', '2010-03-01', 'A', 'M', 'FT')
INSERT INTO HECurrent (co, ID, det, detCode, process, amount, taxableWages) VALUES ('TST', 'H01', 'T', 'SSCR', 2010031801, 0, 1000)
INSERT INTO HECurrent (co, ID, det, detCode, process, amount, taxableWages) VALUES ('TST', 'H01', 'T', 'SSCR', 2010031901, 0, 2000)
INSERT INTO HECurrent (co, ID, det, detCode, process, amount, taxableWages) VALUES ('TST', 'H01', 'T', 'SS-HIRECR', 2010061101, 0, 3000)
INSERT INTO HECurrent (co, ID, det, detCode, process, amount, taxableWages) VALUES ('TST', 'H01', 'T', 'SS', 2010061101, 186, 3000)
INSERT INTO HECurrent (co, ID, det, detCode, process, amount, taxableWages) VALUES ('TST', 'H01', 'E', 'SSCR', 2010061101, 400, 0)
INSERT INTO HECurrent (co, ID, det, detCode, process, amount, taxableWages) VALUES ('TST', 'H01', 'T', 'SSCR', 2011010101, 0, 700)
)SQL";

TEST_F(CalcW2Run, ACreditsExemptWagesAreTheCurrentCreditRecordsOfTheYearsRange) {
    RunSql(kCreditYears);
    AddPaycheck("H01", "2010-06-11", "", {"T FIT 500 5000", "T SS 310 5000", "T SSCR 0 5000", "T MED 72.50 5000"}, 0);
    AddPaycheck("H01", "2011-01-07", "", {"T FIT 100 1000", "T SS 42 1000", "T SSCR 0 700", "T MED 14.50 1000"}, 1);
    const std::string range = "SELECT CONVERT(varchar(12), reptFromProcess) + '-' + CONVERT(varchar(12), reptToProcess) "
                              "FROM Company WHERE co = 'TST'";
    const std::string before = QueryText(range);

    StepRun run = Run("", "ID = 'H01'", "TST", "YE2010");
    EXPECT_EQ(run.code, 0) << (run.Texts("warning").empty() ? "" : run.Texts("warning")[0]);
    // From 19 March 2010 on: the credit records of 2010031901 and 2010061101, not the day before
    // nor January 2011, and neither the tax nor an earning of the code.
    EXPECT_EQ(Value("H01", "federalData", "Box12CC"), "5000.00");
    EXPECT_EQ(QueryText(range), before);

    // Another year reads from its first day (box 12 CC has no definition after 2010 unless one is
    // given).
    run = Run("", "ID = 'H01'", "TST", "YE2011");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Value("H01", "federalData", "Box12CC"), "<absent>");
    RunSql("UPDATE SW2Box SET endDate = NULL WHERE boxCode = '12CC'");
    run = Run("", "ID = 'H01'", "TST", "YE2011");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Value("H01", "federalData", "Box12CC"), "700.00");
    EXPECT_EQ(QueryText(range), before);
}

TEST_F(CalcW2Run, TheYearsRatesFindUncollectedTaxOnTipsAndAMissingRateFailsWhoNeedsIt) {
    RunSql("INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType) "
           "VALUES ('TST', 'TIPS', 'Tips', 'FLAT', 'E', 'Tips')");
    // Social security five dollars short of 50,000.00 at 6.2%: for the tipped employee the 6.20 of
    // tax on his 100.00 of tips covers it; the one without tips has no tax on tips to miss, nor
    // has 0.04 of Medicare roundings.
    AddEmployee("S05", "Short", "", {"T FIT 100 50000", "T SS 3095 50000", "T MED 724.96 50000"});
    AddEmployee("T05", "Tipped", "",
                {"T FIT 100 50000", "T SS 3095 50000", "T MED 725 50000", "E REG 49900 0", "E TIPS 100 0"});
    AddEmployee("F01", "Fitonly", "", {"T FIT 100 1000", "E REG 1000 0"});
    StepRun run = Run("");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Value("T05", "federalData", "SSTips"), "100.00");
    EXPECT_EQ(Value("T05", "federalData", "Box12A"), "5.00");
    EXPECT_EQ(Value("T05", "federalData", "Box12B"), "<absent>");
    EXPECT_EQ(Value("S05", "federalData", "Box12A"), "<absent>");
    EXPECT_EQ(Value("S05", "federalData", "Box12B"), "<absent>");
    EXPECT_EQ(Value("W01", "federalData", "Box12A"), "<absent>");

    RunSql("DELETE FROM STaxTable WHERE tcode = 'SS' AND filingStatus = 'N/A' AND startDate = '2024-01-01'");
    run = Run("");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"3 employee(s) could not be calculated."});
    Texts warnings = run.Texts("warning");
    for (const char* who : {"Baker, Ann ", "Short, Ann ", "Tipped, Ann "}) {
        EXPECT_TRUE(Has(warnings, std::string("\tThe W2 of ") + who +
                                      " could not be closed: the system tax code SS has no \"N/A\" tax table in "
                                      "force on 12/31/2024."))
            << who;
    }
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Unhandled exception processing W2s"), 3);
    // The earlier records of those who failed stay; who needs no social security rate is built.
    EXPECT_EQ(Records("W01"), "1");
    EXPECT_EQ(Value("T05", "federalData", "Box12A"), "5.00");
    EXPECT_EQ(Records("F01"), "1");
}

// A Puerto Rico employee hired in 2003 whose pension deductions were paid in 2005 (before the
// search's first year) and again from 2008 on, in payrolls of the company's calendar; a second one
// with a Puerto Rico tax set up but hired after the year.
const char* const kPuertoRicoWorld = R"SQL(
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'PR', '2003-01-01', 'Puerto Rico income tax', 60)
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType) VALUES ('TST', 'PENS', 'Pension', 'FLAT', 'E', 'Other')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_box9', 'Wages')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_box9', 'E', 'REG')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_box8', 'Bonus')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_box8', 'E', 'BON')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_box14', 'Bonus again')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_box14', 'E', 'BON')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_pension', 'Pension')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_pension', 'D', 'PENS')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TST', 'TST-2005-04', 'M', '2005-04-01', '2005-04-30', '2005-04-15', 'Closed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TST', 'TST-2007-05', 'M', '2007-05-01', '2007-05-31', '2007-05-31', 'Closed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TST', 'TST-2008-03', 'M', '2008-03-01', '2008-03-31', '2008-03-14', 'Closed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TST', 'TST-2008-06', 'M', '2008-06-01', '2008-06-30', '2008-06-13', 'Closed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TST', 'TST-2009-01', 'M', '2009-01-01', '2009-01-31', '2009-01-16', 'Closed')
)SQL";

TEST_F(CalcW2Run, APuertoRicoEmployeeGetsTheW2PRKeysAndTwoBuildsAgree) {
    RunSql(kPuertoRicoWorld);
    AddEmployee("P01", "Rivera", "",
                {"T FIT 900 20000", "T PR 500 20000", "T SS 1240 20000", "T MED 290 20000", "E REG 19700 0",
                 "E BON 300 0"});
    AddEmployee("P02", "Soto", "", {"T FIT 10 100", "E REG 100 0"});
    RunSql(R"SQL(
UPDATE EInfo SET hireDate = '2003-05-01' WHERE ID = 'P01'
UPDATE EInfo SET hireDate = '2025-02-01' WHERE ID = 'P02'
INSERT INTO ETax (co, ID, tcode, filingStatus, startDate) VALUES ('TST', 'P01', 'PR', 'H', '2003-05-01')
INSERT INTO ETax (co, ID, tcode, filingStatus, startDate) VALUES ('TST', 'P02', 'PR', 'S', '2024-01-01')
)SQL");
    AddPaycheck("P01", "2005-04-15", "TST-2005-04", {"E REG 1000 0", "D PENS 50 0"}, 5);
    AddPaycheck("P01", "2007-05-31", "TST-2007-05", {"E REG 1000 0"}, 1);
    AddPaycheck("P01", "2008-06-13", "TST-2008-06", {"E REG 1000 0", "D PENS 50 0"}, 2);
    AddPaycheck("P01", "2008-03-14", "TST-2008-03", {"E REG 1000 0", "D PENS 50 0"}, 3);
    AddPaycheck("P01", "2009-01-16", "TST-2009-01", {"E REG 1000 0", "D PENS 50 0"}, 4);
    // P03 paid two pension codes in 2008: PENS from March, PENT from June. The year's records come
    // in code order, and the later code's first check gives the start.
    AddEmployee("P03", "Ortiz", "", {"T FIT 10 1000", "T PR 20 1000", "E REG 1000 0"});
    RunSql(R"SQL(
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType) VALUES ('TST', 'PENT', 'Pension, second plan', 'FLAT', 'E', 'Other')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_pension', 'D', 'PENT')
UPDATE EInfo SET hireDate = '2008-01-02' WHERE ID = 'P03'
)SQL");
    AddPaycheck("P03", "2008-03-14", "TST-2008-03", {"E REG 1000 0", "D PENS 50 0"}, 1);
    AddPaycheck("P03", "2008-06-13", "TST-2008-06", {"E REG 1000 0", "D PENS 50 0", "D PENT 20 0"}, 2);

    StepRun run = Run("");
    ASSERT_EQ(run.code, 0) << (run.Texts("warning").empty() ? "" : run.Texts("warning")[0]);
    EXPECT_TRUE(Has(run.Texts("item"), "Calculating W2PR for Rivera, Ann "));
    const struct {
        const char *id, *column, *key, *expected;
    } cases[] = {
        {"P01", "federalData", "W2PR_box7", "20000.00"},  {"P01", "federalData", "W2PR_box13", "500.00"},
        {"P01", "federalData", "W2PR_box9", "19700.00"},  {"P01", "federalData", "W2PR_box8", "300.00"},
        {"P01", "federalData", "W2PR_box14", "300.00"},   {"P01", "federalData", "W2PR_box17", "20000.00"},
        {"P01", "federalData", "W2PR_box18", "1240.00"},  {"P01", "federalData", "W2PR_box19", "20000.00"},
        {"P01", "federalData", "W2PR_box20", "290.00"},   {"P01", "federalData", "W2PR_box24", "0.00"},
        {"P01", "federalData", "W2PR_box11", "<absent>"}, {"P01", "federalData", "HasPuertoRico", "1"},
        // Searched from 2006 on (2005's pension is not looked at): the first check of 2008 that
        // paid the pension, 2009 not searched.
        {"P01", "federalData", "pr_pensionstart", "03/14/2008"},
        {"P01", "federalData", "pr_pensionstart_mm", "03142008"},
        {"P01", "employeeData", "PR_CivilStatus", "M"},  // filing status "H"
        {"P01", "federalData", "FedWages", "20000.00"},  // the W-2's own boxes beside them
        {"P03", "federalData", "pr_pensionstart", "06/13/2008"},
        {"P02", "federalData", "HasPuertoRico", "1"},    {"P02", "federalData", "pr_pensionstart", ""},
        {"P02", "federalData", "W2PR_box9", "100.00"},   {"P02", "employeeData", "PR_CivilStatus", "S"},
        {"W01", "federalData", "HasPuertoRico", "<absent>"}, {"W01", "employeeData", "PR_CivilStatus", "<absent>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.id, c.column, c.key), c.expected) << c.id << " " << c.key;

    const std::string first = QueryText("SELECT federalData FROM CTaxForm WHERE id = 'P01'");
    ASSERT_EQ(Run("").code, 0);
    EXPECT_EQ(Records("P01"), "1");
    EXPECT_EQ(QueryText("SELECT federalData FROM CTaxForm WHERE id = 'P01'"), first);
}

// W01 gets a mailing address of his own, so a change of his home city is the one address change.
const char* const kMailing =
    "INSERT INTO EAddress (co, ID, startDate, address1, city, state, zip, addressType, printOnCheck) VALUES "
    "('TST', 'W01', '2020-01-01', 'PO Box 7', 'Davis', 'CA', '95617', 'M', 1)";

TEST_F(CalcW2Run, ACorrectionIsSavedOnceWithTheReportedIdentityAndItsLink) {
    StepRun none = Run("Correction", "ID = 'W01'");
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.Texts("warning"), Texts{"Unable to find taxForms to correct for Baker, Ann , skipping employee."});
    EXPECT_EQ(Records("W01"), "0");

    ASSERT_EQ(Run("").code, 0);
    const std::string original = QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'W01'");
    RunSql("UPDATE EInfo SET city = 'Fresno' WHERE ID = 'W01'");
    StepRun run = Run("Correction", "ID = 'W01'");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(Has(run.Texts("info"), "\tNo variances found for: Baker, Ann "));  // an address is no correction
    EXPECT_EQ(Records("W01"), "1");

    RunSql("UPDATE EInfo SET lastname = 'Bakerson' WHERE ID = 'W01'");
    run = Run("Correction", "ID = 'W01'");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(LinesFrom(run, "Processing W2"),
              (Texts{"Processing W2 Correction for Bakerson, Ann ", "\tChecking Federal Information",
                     "\tChecking State Information", "\tChecking Local Information",
                     "\tChecking Employee Information", "\tVariance in Last Name",
                     "\tSuccessfully Processed Correction for Employee Bakerson, Ann  (W01)"}));
    EXPECT_EQ(Records("W01"), "2");
    const struct {
        const char *column, *key, *expected;
    } cases[] = {
        {"runType", nullptr, "Correction"},
        {"employeeData", "lastname", "Bakerson"},
        {"employeeData", "incorrectlastname", "Baker"},
        {"employeeData", "incorrectfirstname", "Ann"},
        {"employeeData", "incorrectmiddlename", ""},
        {"employeeData", "IncorrectSSN", "<absent>"},
        {"federalData", "OriginalTaxFormId", original.c_str()},
        {"federalData", "FedWages", "50000.00"},
        {"companyData", "co_employerKind", "R"},
    };
    for (const auto& c : cases) {
        if (!c.key) {
            EXPECT_EQ(QueryText(std::string("SELECT TOP 1 ") + c.column + " FROM CTaxForm WHERE id = 'W01' ORDER BY seq DESC"),
                      c.expected);
            continue;
        }
        EXPECT_EQ(Value("W01", c.column, c.key), c.expected) << c.key;
    }

    // Corrected again with nothing changed: the link is no difference, and nothing is written.
    run = Run("Correction", "ID = 'W01'");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(Has(run.Texts("info"), "\tNo variances found for: Bakerson, Ann "));
    EXPECT_EQ(Records("W01"), "2");

    // The record's run type is its form mode under a second name.
    IDispatchPtr company = Object(system, "GetEntity", {Var("VoskCompany.Company"), Var("TST"), _variant_t(LONG(0))});
    IDispatchPtr forms = Object(company, "TaxForms", {Var("id = 'W01'")});
    ASSERT_EQ(Long(forms, "Count"), 2);
    for (LONG i = 0; i < 2; ++i) {
        IDispatchPtr form = Object(forms, "ItemByIx", {_variant_t(i)});
        EXPECT_EQ(std::string(FieldText(form, "runType")), std::string(FieldText(form, "formMode")));
        EXPECT_EQ(std::string(Text(form, "runType")), i == 0 ? "Original" : "Correction");
    }
}

// An Original run replaces every earlier record of the employee's year, the corrections and the
// reissued statement too, and says how many of them went; a run filtered to other employees
// leaves them where they are.
TEST_F(CalcW2Run, AnOriginalRunNamesTheCorrectionsAndReissuesItReplaces) {
    RunSql(kMailing);
    ASSERT_EQ(Run("").code, 0);
    RunSql("UPDATE EInfo SET lastname = 'Bakerson' WHERE ID = 'W01'");
    ASSERT_EQ(Run("Correction", "ID = 'W01'").code, 0);
    RunSql("UPDATE EInfo SET city = 'Fresno' WHERE ID = 'W01'");
    ASSERT_EQ(Run("Reissue", "ID = 'W01'").code, 0);
    ASSERT_EQ(Records("W01"), "3");

    AddEmployee("W02", "Other", "", {"T FIT 100 1000", "T SS 62 1000", "T MED 14.5 1000"});
    StepRun run = Run("", "ID = 'W02'");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("warning"), Texts{});
    EXPECT_EQ(Records("W01"), "3");

    run = Run("");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("warning"),
              Texts{"The Original run replaced the W-2 records of Bakerson, Ann : 1 correction(s) (W-2c) and 1 "
                    "reissued statement(s) of the process were deleted."});
    EXPECT_EQ(Records("W01"), "1");
    EXPECT_EQ(QueryText("SELECT runType FROM CTaxForm WHERE id = 'W01'"), "Original");
    // Run again, the Original replaces only the Original: nothing to say.
    EXPECT_EQ(Run("").Texts("warning"), Texts{});
}

TEST_F(CalcW2Run, AFailedCorrectionWritesNoRecordAndFailsTheRun) {
    ASSERT_EQ(Run("").code, 0);
    RunSql("UPDATE EInfo SET ssn = '987-65-4321' WHERE ID = 'W01'");
    ASSERT_NO_FATAL_FAILURE(RefuseTaxFormsOf(home, "W01"));
    StepRun run = Run("Correction", "ID = 'W01'");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("warning"), Texts{"W2 Calculation Failed for: Baker, Ann "});
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "1 employee(s) could not be calculated.");
    EXPECT_EQ(Records("W01"), "1");
    EXPECT_EQ(Value("W01", "employeeData", "IncorrectSSN"), "<absent>");
}

TEST_F(CalcW2Run, AnEmployeeWhoseYearBuildsToNothingIsNamedAndGetsNoCorrection) {
    ASSERT_EQ(Run("").code, 0);
    RunSql("DELETE FROM EPayHistDetail WHERE TRANS IN (SELECT CAST(TRANS AS varchar(40)) FROM EPayHist WHERE id = 'W01')");
    StepRun run = Run("Correction", "ID = 'W01'");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("warning"),
              Texts{"No W2 data was calculated for Baker, Ann  this year: no correction was written."});
    EXPECT_EQ(Records("W01"), "1");
}

TEST_F(CalcW2Run, AReissueKeepsOnlyAnAddressOrBox14Change) {
    RunSql(kMailing);
    ASSERT_EQ(Run("").code, 0);
    const std::string original = QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'W01'");
    StepRun run = Run("Reissue");
    EXPECT_TRUE(Has(run.Texts("info"), "\tNo Reissued Statement found for: Baker, Ann "));
    EXPECT_EQ(Records("W01"), "1");

    RunSql("UPDATE EInfo SET city = 'Fresno' WHERE ID = 'W01'");
    run = Run("Reissue");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(LinesFrom(run, "Processing W2"),
              (Texts{"Processing W2 Reissue Updates for Baker, Ann ", "\tChecking Federal Information",
                     "\tChecking State Information", "\tChecking Local Information",
                     "\tChecking Employee Information", "\tVariance in City", "\tChecking Box 14 Information",
                     "\tSuccessfully Processed Reissued Statement for Employee Baker, Ann  (W01)"}));
    EXPECT_EQ(Records("W01"), "2");
    EXPECT_EQ(QueryText("SELECT TOP 1 runType FROM CTaxForm WHERE id = 'W01' ORDER BY seq DESC"), "Reissue");
    EXPECT_EQ(Value("W01", "federalData", "OriginalTaxFormId"), original);
    EXPECT_EQ(Value("W01", "employeeData", "city"), "Fresno");
    EXPECT_EQ(Value("W01", "companyData", "co_ein"), "12-3456789");

    // Against the reissued statement, nothing changed is nothing to reissue.
    run = Run("Reissue");
    EXPECT_TRUE(Has(run.Texts("info"), "\tNo Reissued Statement found for: Baker, Ann "));
    EXPECT_EQ(Records("W01"), "2");

    // A name with an address is a correction's business: no line of the address, no record.
    RunSql("UPDATE EInfo SET lastname = 'Bakerson', city = 'Chico' WHERE ID = 'W01'");
    run = Run("Reissue");
    EXPECT_EQ(LinesFrom(run, "\tChecking Employee Information"),
              (Texts{"\tChecking Employee Information", "\tVariance in Last Name",
                     "\tThis may be a correction, No Reissued Statement found for: Bakerson, Ann "}));
    EXPECT_EQ(Records("W01"), "2");
}

}  // namespace

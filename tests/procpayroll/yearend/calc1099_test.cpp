// The 1099 calculation run through the registered server against the home's database and the
// outside components: three contractors (1099-MISC, 1099-NEC, 1099-R) of the small company with a
// year of pay history, their form set-ups and the system's 1099 fields. Messages name an employee
// by its description, "last, first middle" (with the blank when there is no middle name).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"
#include "tests/procpayroll/yearend/step_world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

namespace {

const char* const kWorld = R"SQL(
UPDATE Company SET federalId = '12-3456789', address1 = '1 Main St', city = 'Albany', state = 'NY', zip = '12207',
  phone = '5185550100', employerKind = 'N' WHERE co = 'TST'
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey) VALUES ('1099M', 'Rents', '2020-01-01', '2100-12-31', 'Box1')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey) VALUES ('1099M', 'OtherIncome', '2020-01-01', '2100-12-31', 'Box3')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey) VALUES ('1099NEC', 'NonemployeeComp', '2020-01-01', '2100-12-31', 'Box1')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey) VALUES ('1099R', 'GrossDistribution', '2020-01-01', '2100-12-31', 'Box1')
INSERT INTO S1099Field (taxForm, fieldName, startDate, endDate, blockKey) VALUES ('1099R', 'TaxableAmount', '2020-01-01', '2100-12-31', 'Box2a')
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId) VALUES ('TST', '1099M', '2020-01-01', '2100-12-31', 'S-M')
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId) VALUES ('TST', '1099NEC', '2020-01-01', '2100-12-31', 'S-N')
INSERT INTO CFormSetup (co, formCode, startDate, endDate, setupId, properties) VALUES ('TST', '1099R', '2020-01-01', '2100-12-31', 'S-R', 'codes=7')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-M', 1, 'Rents', 'ERENT')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-M', 2, 'OtherIncome', 'PRIZES')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-M', 3, 'Unused', '')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-N', 1, 'NonemployeeComp', 'ECONTR')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-R', 1, 'GrossDistribution', 'EDIST')
INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-R', 2, 'TaxableAmount', 'EDIST')
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('NY', 'New York income tax', 'EE', 'NY', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('NYC', 'New York City tax', 'EE', 'NY', 1)
INSERT INTO STaxCode (tcode, description, taxType, isFederalWithholding) VALUES ('FITW', 'Federal backup withholding', 'EE', 1)
INSERT INTO CTax (co, tcode, startDate, description, taxId) VALUES ('TST', 'NY', '2020-01-01', 'New York', 'NY-123')
INSERT INTO CTax (co, tcode, startDate, description, taxId, localFlag) VALUES ('TST', 'NYC', '2020-01-01', 'New York City', 'NYC-9', 1)
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, taxForm, address1, city, state, zip)
  VALUES ('TST', 'C1', 'Carl', 'Rent', '111-22-3333', '2020-01-01', 'A', 'M', 'FT', '1099M', '5 Elm St', 'Troy', 'NY', '12180')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, taxForm, address1, city, state, zip)
  VALUES ('TST', 'C2', 'Dora', 'Contract', '222-33-4444', '2020-01-01', 'A', 'M', 'FT', '1099NEC', '7 Oak St', 'Albany', 'NY', '12207')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, taxForm, address1, city, state, zip)
  VALUES ('TST', 'C3', 'Eli', 'Pension', '333-44-5555', '2020-01-01', 'A', 'M', 'FT', '1099R', '9 Pine St', 'Utica', 'NY', '13501')
INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', 'C1', '2024-06-14', 0, 'B0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', 'C2', '2024-06-14', 0, 'B0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', 'C3', '2024-06-14', 0, 'B0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'E', 'RENT', 1200, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'E', 'PRIZE', 300, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'E', 'AWARD', 50.25, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'T', 'FITW', 372.06, 1550.25)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000002', 'TST', 'E', 'CONTR', 5000, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000002', 'TST', 'T', 'NY', 250, 5000)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000002', 'TST', 'T', 'NYC', 150, 5000)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000003', 'TST', 'E', 'DIST', 10000, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('B0000000-0000-0000-0000-000000000003', 'TST', 'T', 'FITW', 2000, 10000)
)SQL";

class Calc1099Run : public vosk::test::yearend::StepWorld {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterServersAndCompany());
        vosk::fixtures::AddCodeGroup("TST", "PRIZES", {"E:PRIZE", "E:AWARD"});
        RunSql(kWorld);
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
    }
    StepRun Run(const char* runType, const char* formCode = "", const char* co = "TST") {
        return RunStep("VoskProcPayroll.Calc1099", system, co,
                       Block({{"taxFormProcessId", "YE2024"}, {"runType", runType}, {"formCode", formCode}}));
    }
    // A key of a block of the employee's last record.
    static std::string Value(const char* id, const char* column, const char* key) {
        std::string text = QueryText(std::string("SELECT TOP 1 ") + column + " FROM CTaxForm WHERE id = '" +
                                     id + "' ORDER BY seq DESC");
        return static_cast<const char*>(CPropertiesBlock(text.c_str(), 10, 0, 1).GetValue(key));
    }
    static std::string Last(const char* id, const char* column) {
        return QueryText(std::string("SELECT TOP 1 ISNULL(") + column + ", '-') FROM CTaxForm WHERE id = '" +
                         id + "' ORDER BY seq DESC");
    }
};

TEST_F(Calc1099Run, AnOriginalRunWritesEachContractorsFormOnceHoweverOftenItRuns) {
    for (int pass = 0; pass < 2; ++pass) {
        StepRun run = Run("");
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
        EXPECT_TRUE(run.Texts("warning").empty()) << run.Texts("warning")[0];
        EXPECT_EQ(run.Texts("title"), Texts{"Calculating Year End 1099 Data"});
        EXPECT_EQ(run.Texts("info")[0], "Processing Original forms");
        EXPECT_TRUE(run.goodbye);
        EXPECT_EQ(run.code, 0);
    }
    for (const char* id : {"C1", "C2", "C3"}) EXPECT_EQ(Records(id), "1") << id;
    EXPECT_EQ(Records("100"), "0");

    const struct {
        const char* id;
        const char* column;
        const char* key;
        const char* expected;
    } cases[] = {
        {"C1", "taxForm", nullptr, "1099M"},
        {"C1", "formData", "Box1", "1200.00"},
        {"C1", "formData", "Box3", "350.25"},  // the PRIZES group: PRIZE and AWARD
        {"C1", "formData", "FedWages", "1550.25"},
        {"C1", "formData", "FedWithheld", "372.06"},
        {"C1", "formData", "distribution_codes", ""},
        {"C1", "employeeData", "lastname", "Rent"},
        {"C1", "employeeData", "ssn", "111-22-3333"},
        {"C1", "employeeData", "hiredate", "01/01/2020"},
        {"C1", "companyData", "co_ein", "12-3456789"},
        {"C1", "companyData", "co_city", "Albany"},
        {"C2", "taxForm", nullptr, "1099NEC"},
        {"C2", "formData", "Box1", "5000.00"},
        {"C2", "stateData", "State1", "NY"},
        {"C2", "stateData", "NYEIN", "NY-123"},
        {"C2", "stateData", "NYWages", "5000.00"},
        {"C2", "stateData", "NYWithheld", "250.00"},
        {"C2", "stateData", "State2", ""},
        {"C2", "localData", "Local1", "NYC"},
        {"C2", "localData", "Local1Description", "New York City"},
        {"C2", "localData", "NYCWages", "5000.00"},
        {"C2", "localData", "NYCWithheld", "150.00"},
        {"C3", "taxForm", nullptr, "1099R"},
        {"C3", "formData", "Box1", "10000.00"},
        {"C3", "formData", "Box2a", "10000.00"},
        {"C3", "formData", "FedWithheld", "2000.00"},
        {"C3", "formData", "distribution_codes", "7"},
        {"C3", "runType", nullptr, "Original"},
    };
    for (const auto& c : cases) {
        std::string got = c.key ? Value(c.id, c.column, c.key) : Last(c.id, c.column);
        EXPECT_EQ(got, c.expected) << c.id << " " << c.column << " " << (c.key ? c.key : "");
    }
    EXPECT_NE(QueryText("SELECT ISNULL(CONVERT(varchar(10), lastCalculated, 120), '-') FROM STaxFormProcess"),
              "-");
}

TEST_F(Calc1099Run, ARunOfAnotherTypeRecalculatesIntoTheRecordWithoutAddingTheYearTwice) {
    ASSERT_EQ(Run("").code, 0);
    std::string first = QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'C2'");
    for (int pass = 0; pass < 2; ++pass) {
        StepRun run = Run("Reissue", "1099NEC");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.Texts("item"), Texts{"Found 1 existing tax form(s) for Contract, Dora ."}) << pass;
    }
    EXPECT_EQ(Records("C2"), "1");
    EXPECT_EQ(QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'C2'"), first);
    EXPECT_EQ(Value("C2", "formData", "Box1"), "5000.00");
    EXPECT_EQ(Value("C2", "stateData", "NYWithheld"), "250.00");
    EXPECT_EQ(Value("C2", "localData", "NYCWithheld"), "150.00");
}

TEST_F(Calc1099Run, CorrectionsAreKeptOnlyForVariancesAndClassified) {
    ASSERT_EQ(Run("").code, 0);
    std::string original = QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'C1'");

    // Nothing changed: every new record goes again.
    StepRun same = Run("Correction");
    EXPECT_EQ(same.code, 0);
    for (const char* id : {"C1", "C2", "C3"}) EXPECT_EQ(Records(id), "1") << id;
    Texts infos = same.Texts("info");
    EXPECT_NE(std::find(infos.begin(), infos.end(), "\tNo variances found for: Rent, Carl "), infos.end());

    // C1 moved and was paid more: an identity correction; C2 only paid more: monies. C3 as before.
    RunSql(
        "UPDATE EInfo SET address1 = '6 Elm St' WHERE id = 'C1'\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000001', 'TST', 'E', 'RENT', 100, 0)\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000002', 'TST', 'E', 'CONTR', 10, 0)");
    StepRun run = Run("Correction");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.Texts("warning").empty());
    EXPECT_EQ(run.Texts("item"),
              (Texts{"\tSuccessfully Processed Correction for Employee Rent, Carl  (C1) Error Type 2",
                     "\tSuccessfully Processed Correction for Employee Contract, Dora  (C2) Error Type 1"}));
    infos = run.Texts("info");
    for (const char* line : {"\tVariance in address1",
                             "\t\taddress1 previously reported: 5 Elm St - correct "
                             "information: 6 Elm St",
                             "\t\tBox1 previously reported: 1200.00 - correct information: 1300.00",
                             "\tVariance in monies or taxes.", "\tNo variances found for: Pension, Eli "})
        EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
    EXPECT_EQ(Records("C1"), "2");
    EXPECT_EQ(Last("C1", "correctionType"), "IDENTITY");
    EXPECT_EQ(Last("C1", "correctionOf"), original);
    EXPECT_EQ(Last("C1", "runType"), "Correction");
    EXPECT_EQ(Value("C1", "formData", "Box1"), "1300.00");
    EXPECT_EQ(Records("C2"), "2");
    EXPECT_EQ(Last("C2", "correctionType"), "MONIES");
    EXPECT_EQ(Records("C3"), "1");
}

// A 1099-R takes the employee's own distribution codes before the set-up's, and the first year
// of Roth contributions from the deduction history (a deduction described "Roth 4..." or with a
// W-2 box code 12AA/12BB) and, for death benefits, the last payment's date; the other forms carry
// none of the 1099-R keys.
TEST_F(Calc1099Run, ADistributionTakesItsCodesAndFirstRothYear) {
    RunSql(
        "UPDATE EInfo SET distributionCodes = '4' WHERE id = 'C3'\n"
        "INSERT INTO CDed (co, dcode, description) VALUES ('TST', 'R401', 'Roth 401(k)')\n"
        "INSERT INTO CDed (co, dcode, description, w2Box) VALUES ('TST', 'RB', 'Designated Roth', '12BB')\n"
        "INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', 'C3', '2022-03-15', 0, "
        "'B0000000-0000-0000-0000-000000000022')\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000022', 'TST', 'D', 'R401', 100, 0)\n"
        "INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', 'C3', '2021-03-15', 0, "
        "'B0000000-0000-0000-0000-000000000021')\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000021', 'TST', 'D', 'MED', 100, 0)");
    ASSERT_EQ(Run("").code, 0);
    EXPECT_EQ(Value("C3", "formData", "distribution_codes"), "4");
    EXPECT_EQ(Value("C3", "formData", "RothYearBegin"), "2022");
    EXPECT_EQ(Value("C3", "formData", "LastDeathBenefitDateOfPayment"), "");
    EXPECT_EQ(Value("C3", "formData", "Box1"), "10000.00");  // the 2022 deduction is not in 2024's year
    for (const char* key : {"distribution_codes", "RothYearBegin", "LastDeathBenefitDateOfPayment"})
        EXPECT_EQ(
            QueryText(
                std::string("SELECT COUNT(*) FROM CTaxForm WHERE id IN ('C1', 'C2') AND formData LIKE '%") +
                key + "%'"),
            "0")
            << key;

    RunSql(
        "UPDATE CDed SET description = 'Medical' WHERE dcode = 'R401'\n"
        "UPDATE EPayHistDetail SET detCode = 'RB' WHERE TRANS = 'B0000000-0000-0000-0000-000000000021'");
    ASSERT_EQ(Run("", "1099R").code, 0);
    EXPECT_EQ(Value("C3", "formData", "RothYearBegin"), "2021");

    // Death benefits (code C, either case): the date of the year's last payment.
    RunSql("UPDATE EInfo SET distributionCodes = '4c' WHERE id = 'C3'");
    ASSERT_EQ(Run("", "1099R").code, 0);
    EXPECT_EQ(Value("C3", "formData", "LastDeathBenefitDateOfPayment"), "06/14/2024");
}

// A Maryland county tax joins the Maryland withholding without wages and takes no local slot; a
// local tax of another state keeps its slot; federal third party sick pay moves its wages.
TEST_F(Calc1099Run, TaxLinesGoToTheirStateLocalAndFederalKeys) {
    RunSql(
        "INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('MD', "
        "'Maryland', 'EE', 'MD', 1)\n"
        "INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('MDHOW', "
        "'Howard County', 'EE', 'MD', 1)\n"
        "INSERT INTO CTax (co, tcode, startDate, description, taxId) VALUES ('TST', 'MD', '2020-01-01', "
        "'Maryland', 'MD-1')\n"
        "INSERT INTO CTax (co, tcode, startDate, description, taxId, localFlag) VALUES ('TST', 'MDHOW', "
        "'2020-01-01', 'Howard', 'H-1', 1)\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000002', 'TST', 'T', 'MDHOW', 30, 5000)\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000001', 'TST', 'T', 'FITW3P', 12, 400)");
    ASSERT_EQ(Run("").code, 0);
    const struct {
        const char* id;
        const char* column;
        const char* key;
        const char* expected;
    } cases[] = {
        {"C2", "stateData", "State1", "MD"},         {"C2", "stateData", "MDWithheld", "30.00"},
        {"C2", "stateData", "MDWages", "0.00"},      {"C2", "stateData", "MDEIN", "MD-1"},
        {"C2", "stateData", "State2", "NY"},         {"C2", "localData", "Local1", "NYC"},
        {"C2", "localData", "Local2", ""},           {"C2", "localData", "MDHOWWithheld", ""},
        {"C1", "formData", "FedWages", "1150.25"},   {"C1", "formData", "FedWages3PSP", "400.00"},
        {"C1", "formData", "FedWithheld", "372.06"}, {"C1", "formData", "FedWithheld3PSP", "12.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.id, c.column, c.key), c.expected) << c.id << " " << c.key;
}

// A set-up field the system does not know ends the employee's calculation with nothing written,
// and the job fails without marking the process as calculated.
TEST_F(Calc1099Run, AnUnknownSetUpFieldCostsTheEmployeeItsForm) {
    RunSql(
        "INSERT INTO CFormSetupField (co, setupId, seq, fieldName, code) VALUES ('TST', 'S-N', 2, 'Bogus', "
        "'EX')");
    StepRun run = Run("", "1099NEC");
    EXPECT_EQ(run.Texts("warning"), (Texts{"Unable to load system 1099 field ( [Bogus][1099NEC] ).",
                                           "Unknown error processing tax form."}));
    EXPECT_EQ(Records("C2"), "0");
    EXPECT_EQ(run.Texts("error"), Texts{"1 employee(s) could not be calculated."});
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(10), lastCalculated, 120), '-') FROM STaxFormProcess"),
              "-");
}

TEST_F(Calc1099Run, ACorrectionWithoutAnEarlierFormWarnsAndWritesNothing) {
    StepRun run = RunStep(
        "VoskProcPayroll.Calc1099", system, "TST",
        Block({{"taxFormProcessId", "YE2024"}, {"runType", "Correction"}, {"filterString", "ID = 'C3'"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("warning"),
              Texts{"Unable to find taxForms to correct for Pension, Eli , skipping employee."});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxForm"), "0");
    // A filtered run does not mark the process as calculated.
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(10), lastCalculated, 120), '-') FROM STaxFormProcess"),
              "-");
}

// An Original run replaces the earlier record only once the new one is saved: a save that fails,
// or a build that cannot find its set-up, leaves the earlier record and fails the job.
TEST_F(Calc1099Run, AFailedOriginalLeavesThePreviousRecord) {
    ASSERT_EQ(Run("").code, 0);
    std::string before = QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'C2'");
    RunSql(
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
        "('B0000000-0000-0000-0000-000000000002', 'TST', 'E', 'CONTR', 10, 0)");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home.DatabasePath().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER fail_c2 BEFORE INSERT ON CTaxForm WHEN NEW.id = 'C2' "
                           "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_close(db);

    StepRun run = Run("", "1099NEC");
    EXPECT_EQ(run.code, -1);
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(run.Texts("error")[0].rfind("Error saving tax form data.\n\t", 0), 0u) << run.Texts("error")[0];
    EXPECT_EQ(Records("C2"), "1");
    EXPECT_EQ(QueryText("SELECT taxFormId FROM CTaxForm WHERE id = 'C2'"), before);
    EXPECT_EQ(Value("C2", "formData", "Box1"), "5000.00");

    // A correction whose save fails leaves no record behind.
    run = Run("Correction", "1099NEC");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("warning"), Texts{"1099NEC Calculation Failed for: Contract, Dora "});
    EXPECT_EQ(Records("C2"), "1");
    EXPECT_EQ(Last("C2", "runType"), "Original");

    RunSql(
        "DELETE FROM CFormSetupField WHERE setupId = 'S-R'\nDELETE FROM CFormSetup WHERE formCode = '1099R'");
    run = Run("", "1099R");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"),
              Texts{"Failed to load Form 1099R Setups.  No field definitions are active for '12/31/2024'."});
    EXPECT_EQ(Records("C3"), "1");
}

TEST_F(Calc1099Run, TheCompanyBlockTakesTheFormsOverrideAddress) {
    RunSql(
        "INSERT INTO CAddress (co, addressType, startDate, endDate, name, address1, city, state, zip) VALUES "
        "('TST', '1099', '2020-01-01', '2100-12-31', 'Test Payroll Co', 'PO Box 9', 'Troy', 'NY', '12180')");
    StepRun run = Run("", "1099M");
    EXPECT_EQ(run.code, 0);
    Texts infos = run.Texts("info");
    EXPECT_NE(std::find(infos.begin(), infos.end(),
                        "Found override Year End Address.  Will use for Company information."),
              infos.end());
    EXPECT_EQ(Value("C1", "companyData", "co_name"), "Test Payroll Co");
    EXPECT_EQ(Value("C1", "companyData", "co_address1"), "PO Box 9");
    EXPECT_EQ(Value("C1", "companyData", "co_phone"), "5185550100");
    EXPECT_EQ(Records("C2"), "0");
}

// With a federal withholding tax in force the employer's number is that tax's account number
// ("FITW" before a code that only begins so, whatever their order); without one, the company's
// own federal number.
TEST_F(Calc1099Run, TheEmployerNumberComesFromTheFederalWithholdingTax) {
    RunSql(
        "INSERT INTO CTax (co, tcode, startDate, description, taxId) VALUES ('TST', 'FITW1', '2020-01-01', "
        "'Backup', '99-0000001')\n"
        "INSERT INTO CTax (co, tcode, startDate, description, taxId) VALUES ('TST', 'FITW', '2020-01-01', "
        "'Federal', '98-7654321')\n"
        "INSERT INTO CTax (co, tcode, startDate, endDate, description, taxId) VALUES ('TST', 'FITW', "
        "'2010-01-01', '2019-12-31', 'Federal', '11-1111111')");
    ASSERT_EQ(Run("", "1099NEC").code, 0);
    EXPECT_EQ(Value("C2", "companyData", "co_ein"), "98-7654321");
    EXPECT_EQ(Value("C2", "companyData", "co_name"), QueryText("SELECT name FROM Company WHERE co = 'TST'"));
    EXPECT_EQ(Value("C2", "companyData", "co_zip"), "12207");

    RunSql("DELETE FROM CTax WHERE tcode = 'FITW'");
    ASSERT_EQ(Run("", "1099NEC").code, 0);
    EXPECT_EQ(Value("C2", "companyData", "co_ein"), "99-0000001");
    RunSql("DELETE FROM CTax WHERE tcode = 'FITW1'");
    ASSERT_EQ(Run("", "1099NEC").code, 0);
    EXPECT_EQ(Value("C2", "companyData", "co_ein"), "12-3456789");
    // A federal tax without an account number of its own: the company's federal number.
    RunSql("INSERT INTO CTax (co, tcode, startDate, description) VALUES ('TST', 'FITW', '2020-01-01', 'Federal')");
    ASSERT_EQ(Run("", "1099NEC").code, 0);
    EXPECT_EQ(Value("C2", "companyData", "co_ein"), "12-3456789");
}

// A tax form no 1099 set-up can match is an error naming the employee and the form, and the others
// are still calculated; a payee without a taxpayer number gets the form with a warning naming him.
TEST_F(Calc1099Run, AnUnknownTaxFormAndAMissingTinAreNamed) {
    RunSql("UPDATE EInfo SET taxForm = '1099' WHERE co = 'TST' AND ID = 'C2'\n"
           "UPDATE EInfo SET ssn = '' WHERE co = 'TST' AND ID = 'C1'");
    StepRun run = Run("");
    EXPECT_EQ(run.Texts("error"),
              Texts{"Employee Contract, Dora  (C2) has tax form \"1099\", which is none of the 1099 forms 1099M, "
                    "1099NEC and 1099R: no 1099 was calculated for the employee."});
    EXPECT_EQ(run.Texts("warning"),
              Texts{"Employee Rent, Carl  (C1) has no taxpayer identification number (ssn) for the 1099M."});
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Records("C2"), "0");
    EXPECT_EQ(Records("C1"), "1");
    EXPECT_EQ(Records("C3"), "1");
    EXPECT_EQ(Value("C1", "formData", "Box1"), "1200.00");
}

TEST_F(Calc1099Run, AMissingCompanyOrProcessEndsTheJobWithAnError) {
    StepRun run = Run("", "", "NONE");
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{"Company not specified or not found"});
    EXPECT_EQ(run.code, -1);

    run = RunStep("VoskProcPayroll.Calc1099", system, "TST", Block({{"taxFormProcessId", "NOPE"}}));
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"Error calculating 1099 data: the tax-form process \"NOPE\" does not exist, "
                                        "so there is no period to calculate"});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxForm"), "0");

    // A form code that is no 1099 form finds no employee and calculates nothing: refused, the
    // process not stamped as calculated.
    run = Run("", "1099X");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"The form code \"1099X\" is none of 1099M, 1099NEC and 1099R. Nothing was "
                                        "calculated."});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxForm"), "0");
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(30), lastCalculated), '-') FROM STaxFormProcess"), "-");

    // An employee filter that is more than one condition on the employee table is refused.
    std::string employees = QueryText("SELECT COUNT(*) FROM EInfo");
    run = RunStep("VoskProcPayroll.Calc1099", system, "TST",
                  Block({{"taxFormProcessId", "YE2024"}, {"filterString", "1=1; DELETE FROM EInfo"}}));
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"The employee filter \"1=1; DELETE FROM EInfo\" was refused: it is not "
                                        "one condition. Nothing was calculated."});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo"), employees);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxForm"), "0");
}

}  // namespace

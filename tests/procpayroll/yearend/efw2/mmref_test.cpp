// The wage-file step run through the registered server against the home's database: the preparer
// record, the selected companies, the files at the job's location, and the failures that end the
// run with an error and no file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/procpayroll/yearend/efw2/checker.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/yearend/efw2/Efw2Records.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"
#include "tests/procpayroll/yearend/efw2/mmref_world.h"

using namespace vosk::test;
using namespace vosk::test::efw2;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

const char* const kWorld = R"SQL(
UPDATE Company SET federalId = '98-7654321', name = 'Acme Widgets', address1 = '100 Main St', address2 = 'Suite 5',
  city = 'Springfield', state = 'IL', zip = '62702', employerKind = 'N' WHERE co = 'TST'
INSERT INTO SPreparer (preparerCode, ein, name, address, city, state, zip, contactName, phone, phoneExtension, email, fax, userId, resubWfid, vendorCode)
  VALUES ('P1', '12-3456789', 'Payroll Services Inc', '200 Commerce Way', 'Springfield', 'il', '62701-1234', 'Jane Doe',
          '(217) 555-0100 x12', '12', 'w2@payroll.example', '217-555-0199', 'AB12CD34', 'WFID123456', '1234')
)SQL";

class MMRefRun : public MMRefWorld {
protected:
    // The company's one employee of the year's pay: an employer block holds at least one.
    void SetUp() override {
        SetUpWorld(kWorld);
        AddEmployee("99", "Bea", "Base", "223-45-6799", {"T SS 62 1000", "T MED 14.5 1000"});
    }
    StepRun Run(std::initializer_list<std::pair<const char*, const char*>> extra = {}) {
        std::vector<std::pair<const char*, const char*>> values = {{"MMRefFileLocation", prefix.c_str()},
                                                                   {"MMRefMaxSize", "100000"},
                                                                   {"MMRefYearEnd", "12/31/2024"},
                                                                   {"MMRefPreparer", "P1"},
                                                                   {"MMRefCompanies", "|TST|"}};
        for (const auto& [k, v] : extra) {
            bool replaced = false;
            for (auto& [k2, v2] : values)
                if (std::string(k2) == k) v2 = v, replaced = true;
            if (!replaced) values.emplace_back(k, v);
        }
        std::string block;
        for (const auto& [k, v] : values) block += std::string(block.empty() ? "" : "&") + k + "=" + v;
        return RunStep("VoskProcPayroll.MMRef", system, "TST", block);
    }
    Texts Files() const {
        Texts names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MMRefRun, WritesTheSubmitterAndEachSelectedCompanysBlock) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.Texts("title"), Texts{"Create MMRef File"});
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info").back(), "Output file " + prefix + "W2REPORT.1 created.");
    EXPECT_EQ(Files(), (Texts{"W2REPORT.1", "W2REPORT.6559.pcl", "W2REPORT.6559.pdf"}));
    std::string file = Slurp(out / "W2REPORT.1");
    ASSERT_EQ(file.size(), 5u * 514);
    // RA of the preparer, RE of the company, its one employee's RW, RT of its block, RF.
    EXPECT_EQ(file.substr(0, 19), "RA123456789AB12CD34");
    EXPECT_EQ(file.substr(37, 20), "PAYROLL SERVICES INC");
    EXPECT_EQ(file.substr(514, 16), "RE2024 987654321");
    EXPECT_EQ(file.substr(514 + 39, 12), "ACME WIDGETS");
    EXPECT_EQ(file.substr(514 + 218, 3), "R 0");
    EXPECT_EQ(file.substr(2 * 514, 11), "RW223456799");
    EXPECT_EQ(file.substr(3 * 514, 9), "RT0000001");
    EXPECT_EQ(file.substr(4 * 514, 16), "RF     000000001");
    EXPECT_EQ(file.substr(5 * 514 - 2), "\r\n");
}

// A company with nobody to report has no employer block: the SSA refuses one without a wage
// record. The run fails, naming the company, and leaves no file and queues no report.
TEST_F(MMRefRun, ACompanyWithNobodyToReportFailsTheRun) {
    RunSql("INSERT INTO Company (co, name, state, federalId, employerKind) VALUES ('001', 'Co 001', 'IL', '11-1111111', 'N')");
    const struct {
        const char* what;
        const char* companies;
        const char* sql;
        std::string error;
    } cases[] = {
        {"one of two companies", "|TST|001|", "",
         "Company 001: no employee to report for 2024: an employer block without a wage record is refused by the "
         "SSA. No wage file was written"},
        {"every employee a 1099 payee", "|TST|", "UPDATE EInfo SET taxForm = '1099NEC' WHERE co = 'TST'",
         "Company TST: no employee to report for 2024: an employer block without a wage record is refused by the "
         "SSA. No wage file was written"},
    };
    for (const auto& c : cases) {
        if (*c.sql) RunSql(c.sql);
        StepRun run = Run({{"MMRefCompanies", c.companies}});
        ASSERT_EQ(run.hr, S_OK) << c.what;
        EXPECT_EQ(run.code, -1) << c.what;
        EXPECT_EQ(run.Texts("error"), Texts{c.error}) << c.what;
        EXPECT_EQ(Files(), Texts{}) << c.what;
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM SJob WHERE jobClass = 'FileHandler'"), "0") << c.what;
    }
}

// The RE's state-dependent fields as a run fills them from the company's records.
TEST_F(MMRefRun, TheEmployerRecordTakesTheSickPayCheckAndTheStateAccount) {
    RunSql(R"SQL(
UPDATE Company SET w2Include3PSP = 1 WHERE co = 'TST'
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('PA', 'Pennsylvania income tax', 'EE', 'PA', 1)
INSERT INTO CTax (co, tcode, startDate, description, taxId, stateTax) VALUES ('TST', 'PA', '2020-01-01', 'Pennsylvania', '12345-', 1)
)SQL");
    AddEmployee("98", "Pat", "Penn", "223-45-6798", {"T SS 62 1000", "T MED 14.5 1000", "T PA 30.7 1000"});
    struct Case {
        const char* what;
        const char* sql;
        const char* state;
        int position;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no sick pay tax in the year", "", "", 221, "0"},
        {"sick pay tax withheld by a third party",
         "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2024, 'T', 'FITW3P', 12.5)", "",
         221, "1"},
        {"sick pay of another year only", "UPDATE EYtd SET year = 2023 WHERE detCode = 'FITW3P'", "", 221, "0"},
        // The company's own code of sick pay withholding, known to the forms as FITW3P.
        {"sick pay under the company's code",
         "UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'\n"
         "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2024, 'T', 'FIT3P', 12.5)",
         "", 221, "1"},
        {"no sick pay after the line is gone", "DELETE FROM EYtd WHERE detCode = 'FIT3P'", "", 221, "0"},
        {"the Pennsylvania account", "", "PA", 505, "00012345\r\n"},
        {"Puerto Rico's jurisdiction",
         "INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, taxForm) "
         "VALUES ('TST', '97', 'Paz', 'Rico', '223-45-6797', '2020-01-01', 'A', 'M', 'FT', 'W2')\n"
         "INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', '97', '2024-06-14', 0, "
         "'C0000000-0000-0000-0000-000000000097')\n"
         "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES "
         "('C0000000-0000-0000-0000-000000000097', 'TST', 'T', 'SSPR', 62, 1000)",
         "pr", 220, "P"},
    };
    for (const auto& c : cases) {
        if (*c.sql) RunSql(c.sql);
        StepRun run = Run({{"MMRefState", c.state}});
        ASSERT_EQ(run.hr, S_OK) << c.what;
        EXPECT_EQ(run.Texts("error"), Texts{}) << c.what;
        std::string file = Slurp(out / "W2REPORT.1");
        ASSERT_GE(file.size(), 2u * 514) << c.what;
        EXPECT_EQ(file.substr(514 + c.position - 1, c.text.size()), c.text) << c.what;
    }
}

// A field the publication requires that the preparer or the company leaves empty is named in a
// warning with the place it leaves blank; the file is still written. The vendor code goes to RA
// 20-23.
TEST_F(MMRefRun, RequiredFieldsLeftEmptyAreNamed) {
    const std::string vendor =
        "The preparer P1 has no vendorCode: the submitter record's software vendor code (RA 20-23, asked for with "
        "the software code 99) is blank.";
    struct Case {
        const char* what;
        const char* sql;
        Texts warnings;
        int position;  // 0: no record field checked
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no vendor code", "UPDATE SPreparer SET vendorCode = NULL WHERE preparerCode = 'P1'", {vendor}, 20, "    "},
        {"a vendor code", "UPDATE SPreparer SET vendorCode = '1234' WHERE preparerCode = 'P1'", {}, 20, "1234     0"},
        {"no user id", "UPDATE SPreparer SET userId = '' WHERE preparerCode = 'P1'",
         {"The preparer P1 has no userId: the submitter record's user identification (RA 12-19) is blank."}, 12,
         "        1234"},
        {"no contact e-mail or street",
         "UPDATE SPreparer SET userId = 'AB12CD34', email = NULL, address = ' ' WHERE preparerCode = 'P1'",
         {"The preparer P1 has no address: the submitter record's delivery address (RA 296-317) is blank.",
          "The preparer P1 has no email: the submitter record's contact e-mail (RA 446-485) is blank."},
         296, std::string(22, ' ')},
        {"the company without its street",
         "UPDATE SPreparer SET email = 'w2@payroll.example', address = '200 Commerce Way' WHERE preparerCode = 'P1'\n"
         "UPDATE Company SET address1 = '' WHERE co = 'TST'",
         {"Company TST has no address1: the employer record's delivery address (RE 119-140) is blank."}, 0, ""},
    };
    for (const Case& c : cases) {
        if (*c.sql) RunSql(c.sql);
        StepRun run = Run();
        ASSERT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(run.Texts("warning"), c.warnings) << c.what;
        if (c.position) {
            EXPECT_EQ(Slurp(out / "W2REPORT.1").substr(c.position - 1, c.text.size()), c.text) << c.what;
        }
    }
}

// "|001|" selects 001 alone, not 0011 or 01; each selected company has its block.
TEST_F(MMRefRun, OnlyCompaniesNamedBetweenBarsAreWritten) {
    const std::pair<const char*, const char*> companies[] = {{"001", "71"}, {"0011", "72"}, {"01", "73"}};
    for (const auto& [co, id] : companies) {
        RunSql(std::string("INSERT INTO Company (co, name, state, federalId, employerKind) VALUES ('") + co +
               "', 'Co " + co + "', 'IL', '11-1111111', 'N')");
        AddEmployee(id, "Al", "Other", std::string("223-45-67") + id, {"T SS 62 1000", "T MED 14.5 1000"}, "", co);
    }
    StepRun run = Run({{"MMRefCompanies", "|001|TST|"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 512 <= file.size(); at += 514)
        if (file.compare(at, 2, "RE") == 0) names.push_back(file.substr(at + 39, 12));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Texts{"ACME WIDGETS", "CO 001      "}));
}

std::vector<std::string> RecordIds(const std::string& file) {
    std::vector<std::string> ids;
    for (std::size_t at = 0; at + 512 <= file.size(); at += 514) ids.push_back(file.substr(at, 2));
    return ids;
}

std::string CheckerFaults(const std::string& file) {
    return vosk::test::efw2::CheckerText(file);
}

// Three employees: a Medicare-qualified government employee, one whose exempt social security
// wages leave a negative amount, and one with a 401(k) and allocated tips.
class MMRefEmployees : public MMRefRun {
protected:
    void SetUp() override {
        MMRefRun::SetUp();
        RunSql(R"SQL(
UPDATE EInfo SET taxForm = '1099' WHERE co = 'TST'
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
INSERT INTO CDed (co, dcode, description, dedType) VALUES ('TST', 'K401', '401(k)', '401k')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'TIPA', 'Allocated tips', 'MemoTipAlloc')
)SQL");
        AddEmployee("01", "Ann", "Quill", "223-45-6701", {"T FIT 100 1000", "T MED 14.5 1000"});
        AddEmployee("02", "Bob", "Negative", "223-45-6702", {"T FIT 10 100", "T SSPE 0 500"});
        AddEmployee("03", "Cara", "o tellagh jr", "223-45-6703",
                    {"T FIT 4000 40000", "T SS 2542 41000", "T MED 594.5 41000", "D K401 1000 0", "E TIPA 250.5 0"});
    }
};

TEST_F(MMRefEmployees, TheRegularAndTheMqgeBlocksPassTheChecker) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.code, 0);
    std::string file = Slurp(out / "W2REPORT.1");
    EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RO", "RT", "RU", "RE", "RW", "RT", "RF"}));
    EXPECT_EQ(CheckerFaults(file), "");
    // The regular block holds Cara alone, the MQGE block ("Q") Ann.
    EXPECT_EQ(file.substr(514 + 218, 1), "R");
    EXPECT_EQ(file.substr(2 * 514, 65), "RW223456703CARA" + std::string(26, ' ') + "OTELLAGH" +
                                             std::string(12, ' ') + "JR  ");
    EXPECT_EQ(file.substr(2 * 514 + 187, 77),
              "00004000000" "00000400000" "00004100000" "00000254200" "00004100000" "00000059450" "00000000000");
    EXPECT_EQ(file.substr(2 * 514 + 286, 11), "00000100000");  // 401(k)
    EXPECT_EQ(file.substr(2 * 514 + 487, 1), "1");            // retirement plan
    EXPECT_EQ(file.substr(3 * 514 + 11, 11), "00000025050");  // allocated tips
    EXPECT_EQ(file.substr(6 * 514 + 218, 1), "Q");
    EXPECT_EQ(file.substr(7 * 514, 11), "RW223456701");
    EXPECT_EQ(file.substr(7 * 514 + 231, 22), "0000010000000000001450");
    EXPECT_EQ(file.substr(9 * 514, 16), "RF     000000002");
    Texts warnings = run.Texts("warning");
    const std::string negative = "Company: ACME WIDGETS, Employee: BOB NEGATIVE has a negative amount, skipping";
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), negative), warnings.end());
    EXPECT_EQ(warnings.back().rfind("MQGE employment has been detected.", 0), 0u);

    // One amount of a wage record changed: the block's total no longer adds up.
    std::string broken = file;
    broken[2 * 514 + 187 + 4] = '9';
    std::string faults = CheckerFaults(broken);
    EXPECT_NE(faults.find("record 5 (RT), positions 10-24"), std::string::npos) << faults;
}

TEST_F(MMRefEmployees, WithoutTheMqgeSeparationOneBlockHoldsThemAll) {
    StepRun run = Run({{"MMRefSkipMQGE", "1"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RW", "RO", "RT", "RU", "RF"}));
    EXPECT_EQ(CheckerFaults(file), "");
    for (const auto& w : run.Texts("warning")) EXPECT_EQ(w.find("MQGE"), std::string::npos) << w;
}

// An employee whose SSN is not nine digits is reported with zeros and named in a warning.
TEST_F(MMRefEmployees, AnSsnThatIsNotNineDigitsIsReportedAsZerosWithAWarning) {
    RunSql("UPDATE EInfo SET ssn = '223-45-670' WHERE ID = '03'");
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    std::string file = Slurp(out / "W2REPORT.1");
    EXPECT_EQ(file.substr(2 * 514, 11), "RW000000000");
    Texts warnings = run.Texts("warning");
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "Company: ACME WIDGETS, Employee: CARA OTELLAGH (03) has no SSN of nine digits; it is "
                        "reported as 000000000"),
              warnings.end());
}

// Names and addresses go into the file with their plain letters, whatever the record holds: the
// SSA matches names, and a line break saved in a name or an address (an import by SQL) must not
// split a record or shift its fields.
TEST_F(MMRefEmployees, NamesAreWrittenWithTheirPlainLettersAndNoControlCharacter) {
    RunSql("UPDATE EInfo SET firstname = 'J\xfcrgen Zo\xeb', lastname = 'M\xfcller', address1 = 'Hauptstra\xdf" "e 5', "
           "city = '\xc5" "lesund' WHERE ID = '03'\n"
           "UPDATE EInfo SET lastname = 'Al' + CHAR(13) + CHAR(10) + 'va|rez', address1 = '1 Elm' + CHAR(10) + 'St' "
           "WHERE ID = '01'");
    StepRun run = Run({{"MMRefSkipMQGE", "1"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    ASSERT_EQ(file.size() % 514, 0u);
    EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RW", "RO", "RT", "RU", "RF"}));
    EXPECT_EQ(CheckerFaults(file), "");
    const std::string ann = file.substr(2 * 514, 512), cara = file.substr(3 * 514, 512);
    EXPECT_EQ(ann.substr(41, 20), "ALVAREZ" + std::string(13, ' '));
    EXPECT_EQ(ann.substr(87, 22), "1 ELMST" + std::string(15, ' '));
    EXPECT_EQ(cara.substr(11, 30), "JURGEN ZOE" + std::string(20, ' '));
    EXPECT_EQ(cara.substr(41, 20), "MULLER" + std::string(14, ' '));
    EXPECT_EQ(cara.substr(87, 44), "HAUPTSTRASSE 5        ALESUND               ");
}

// The employee's suffix field goes into the employee record's suffix field (62-65) where the last
// name ends in no suffix of its own.
TEST_F(MMRefEmployees, TheEmployeesSuffixFieldIsTheRecordsSuffix) {
    RunSql("UPDATE EInfo SET suffix = 'Sr.' WHERE ID = '01'\nUPDATE EInfo SET suffix = 'III' WHERE ID = '03'");
    StepRun run = Run({{"MMRefSkipMQGE", "1"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RW", "RO", "RT", "RU", "RF"}));
    EXPECT_EQ(CheckerFaults(file), "");
    EXPECT_EQ(file.substr(2 * 514 + 41, 24), "QUILL" + std::string(15, ' ') + "SR  ");
    EXPECT_EQ(file.substr(3 * 514 + 41, 24), "OTELLAGH" + std::string(12, ' ') + "JR  ");
}

// A company that runs its own New Jersey disability plan without the plan's number is warned of
// once a run, whatever the number of employees; a number, or no private plan, gives no warning.
TEST_F(MMRefEmployees, ANewJerseyPrivatePlanWithoutItsNumberIsWarnedOfOnceARun) {
    RunSql("INSERT INTO CTax (co, tcode, startDate, description, companyRate, properties, taxId) VALUES "
           "('TST', 'NJSDI-E', '2020-01-01', 'NJ disability', 0, 'privatePlan=1', '')\n"
           "INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES "
           "('NJ', 'New Jersey income tax', 'EE', 'NJ', 1)\n"
           "INSERT INTO CTax (co, tcode, startDate, description, stateTax) VALUES ('TST', 'NJ', '2020-01-01', 'New Jersey', 1)");
    AddEmployee("04", "Dee", "Jersey", "223-45-6704", {"T FIT 100 1000", "T NJ 30 1000"});
    AddEmployee("06", "Ed", "Jersey", "223-45-6706", {"T FIT 100 1000", "T NJ 20 800"});
    const std::string text = "NJ Private Disability Plan Number Not Entered!!!";
    struct Case {
        const char* what;
        const char* sql;
        const char* state;
        long warnings;
    };
    const Case cases[] = {
        {"no number", "", "NJ", 1},
        {"no number, the next run", "", "NJ", 1},
        {"a federal file", "", "", 0},
        {"a number in groups", "UPDATE CTax SET taxId = '12-345 678' WHERE tcode = 'NJSDI-E'", "NJ", 0},
        {"no private plan", "UPDATE CTax SET taxId = '', companyRate = 0.5 WHERE tcode = 'NJSDI-E'", "NJ", 0},
        {"another plan indicator", "UPDATE CTax SET companyRate = 0, properties = 'privatePlan=2' WHERE tcode = 'NJSDI-E'",
         "NJ", 0},
    };
    for (const Case& c : cases) {
        if (*c.sql) RunSql(c.sql);
        StepRun run = Run({{"MMRefState", c.state}});
        ASSERT_EQ(run.hr, S_OK) << c.what;
        EXPECT_EQ(run.Texts("error"), Texts{}) << c.what;
        Texts warnings = run.Texts("warning");
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), text), c.warnings) << c.what;
    }
}

// A New Jersey file's state record: the private plan's number from the company's "NJSDI-E" tax
// ("P" and the digits), the employee's contributions, and no number for a plan with a rate.
TEST_F(MMRefEmployees, ANewJerseyStateRecordCarriesThePlanAndTheContributions) {
    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('NJ', 'New Jersey income tax', 'EE', 'NJ', 1)
INSERT INTO CTax (co, tcode, startDate, description, stateTax, taxId) VALUES ('TST', 'NJ', '2020-01-01', 'New Jersey', 1, '123-456-789/000')
INSERT INTO CTax (co, tcode, startDate, description, companyRate, properties, taxId) VALUES ('TST', 'NJSDI-E', '2020-01-01', 'NJ disability', 0, 'privatePlan=1', '12-345 678')
)SQL");
    AddEmployee("04", "Dee", "Jersey", "223-45-6704",
                {"T FIT 100 1000", "T NJ 30 1000", "T NJSDI-E 20.5 1000", "T NJSUI-E 40 1000", "T NJWD-E 1.25 1000"});
    const std::pair<const char*, std::string> cases[] = {
        {"", "P12345678      " "04125" "02050"},
        {"UPDATE CTax SET companyRate = 0.5 WHERE tcode = 'NJSDI-E'", std::string(15, ' ') + "04125" "02050"},
    };
    for (const auto& [sql, want] : cases) {
        if (*sql) RunSql(sql);
        StepRun run = Run({{"MMRefState", "NJ"}});
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("error"), Texts{});
        EXPECT_EQ(run.Texts("warning"), Texts{});
        std::string file = Slurp(out / "W2REPORT.1");
        ASSERT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RS", "RT", "RF"}));
        std::string rs = file.substr(3 * 514, 512);
        EXPECT_EQ(rs.substr(247, 12), "123456789000");
        EXPECT_EQ(rs.substr(337, 25), want) << sql;
    }
}

// A Maryland file: the county taxes join the state tax of the record and the totals, and the
// exemptions of the employee's federal income tax set-ups are added, also for a line of no amount.
TEST_F(MMRefEmployees, AMarylandStateRecordTakesTheCountyTaxesAndTheExemptions) {
    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('MD', 'Maryland income tax', 'EE', 'MD', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, yearEndCode) VALUES ('FIT3P', 'Sick pay withholding', 'EE', '', 'FITW3P')
INSERT INTO CTax (co, tcode, startDate, description, stateTax, taxId) VALUES ('TST', 'MD', '2020-01-01', 'Maryland', 1, '1234-5678')
INSERT INTO ETax (co, ID, tcode, startDate, filingStatus, exemptions) VALUES ('TST', '04', 'FIT', '2020-01-01', 'S', 2)
INSERT INTO ETax (co, ID, tcode, startDate, filingStatus, exemptions) VALUES ('TST', '04', 'FIT3P', '2020-01-01', 'S', 1)
)SQL");
    AddEmployee("04", "Dee", "Maryland", "223-45-6704",
                {"T FIT 100 1000", "T FIT3P 0 0", "T MD 100 5000", "T MD-BAL 30 5000", "T MD-HOW 5 5000"});
    StepRun run = Run({{"MMRefState", "MD"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    ASSERT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RS", "RT", "RF"}));
    std::string rs = file.substr(3 * 514, 512);
    EXPECT_EQ(rs.substr(273, 24), "24" "00000500000" "00000013500");
    EXPECT_EQ(rs.substr(337, 32), "12345678" "00000100000" "00000010000" "03");
}

// The wage file says what the W-2s say: the W-2 calculation and the wage-file step run on the
// same year, and every RW and RO field of a box the W-2 holds is that box, RT and RU the sums.
// Three employees: a Roth 401(k) saver with employer health coverage, one with tips and allocated
// tips, one whose pay could not bear the tax on his tips.
class MMRefAgainstW2 : public MMRefRun {
protected:
    void SetUp() override {
        MMRefRun::SetUp();
        RunSql(R"SQL(
UPDATE EInfo SET taxForm = '1099' WHERE co = 'TST'
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')
INSERT INTO CDed (co, dcode, description, dedType) VALUES ('TST', 'RTH', 'Roth 401(k)', 'Roth')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'HLTH', 'Health coverage', 'ERHealth')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'TIPS', 'Tips', 'Tips')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'TIPA', 'Allocated tips', 'MemoTipAlloc')
)SQL");
        AddEmployee("11", "Rose", "Roth", "223-45-6711",
                    {"T FIT 5000 50000", "T SS 3100 50000", "T MED 725 50000", "D RTH 3000 0", "E HLTH 7200 0"});
        AddEmployee("12", "Tim", "Tips", "223-45-6712",
                    {"T FIT 2000 26000", "T SS 1550 25000", "T MED 362.5 25000", "E TIPS 5000 0", "E TIPA 1000 0"});
        AddEmployee("13", "Ugo", "Short", "223-45-6713",
                    {"T FIT 0 12000", "T SS 500 10000", "T MED 120 10000", "E TIPS 2000 0"});
    }
    // A key of the employee's W-2 federal block, "" when the block has none.
    static std::string Box(const std::string& id, const char* key) {
        CPropertiesBlock block(
            vosk::fixtures::QueryText("SELECT federalData FROM CTaxForm WHERE co = 'TST' AND id = '" + id + "'").c_str(),
            10, 0, 1);
        return static_cast<const char*>(block.GetValue(key));
    }
    // An amount of the W-2 ("1234.50") as the file's whole cents zero-filled to `width`.
    static std::string Cents(double amount, int width) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(std::llround(amount * 100)));
        return text;
    }
};

TEST_F(MMRefAgainstW2, EveryFieldOfTheWageFileIsItsW2Box) {
    StepRun calc = RunStep("VoskProcPayroll.CalcW2", system, "TST", "taxFormProcessId=YE2024&runType=Original");
    ASSERT_EQ(calc.code, 0) << (calc.Texts("error").empty() ? "" : calc.Texts("error")[0]);
    StepRun run = Run();
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    std::string file = Slurp(out / "W2REPORT.1");
    ASSERT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RW", "RO", "RW", "RO", "RT", "RU", "RF"}));
    EXPECT_EQ(CheckerFaults(file), "");
    auto record = [&](int n) { return file.substr(n * 514, 512); };

    // The W-2 boxes as the issue's figures state them, and where the file puts them.
    const std::string rose = record(2), tim = record(3), timRo = record(4), ugoRo = record(6);
    EXPECT_EQ(Box("11", "Box12AA"), "3000.00");
    EXPECT_EQ(Box("11", "Box12DD"), "7200.00");
    EXPECT_EQ(Box("11", "PensionPlan"), "1");
    EXPECT_EQ(rose.substr(440, 11), "00000300000");  // Roth 401(k)
    EXPECT_EQ(rose.substr(462, 11), "00000720000");  // health coverage
    EXPECT_EQ(rose.substr(487, 1), "1");             // retirement plan
    EXPECT_EQ(Box("12", "SSWages"), "20000.00");
    EXPECT_EQ(Box("12", "SSTips"), "5000.00");
    EXPECT_EQ(Box("12", "AllocatedTips"), "1000.00");
    EXPECT_EQ(tim.substr(209, 11), "00002000000");
    EXPECT_EQ(tim.substr(253, 11), "00000500000");
    EXPECT_EQ(timRo.substr(11, 11), "00000100000");
    // Social security 6.2% of 8,000.00 + 2,000.00 of tips is 620.00, 120.00 more than withheld and
    // less than 124.00 on the tips; Medicare 1.45% of 10,000.00 is 145.00, 25.00 more than withheld
    // and less than 29.00 on the tips: the RO holds 145.00.
    EXPECT_EQ(Box("13", "Box12A"), "120.00");
    EXPECT_EQ(Box("13", "Box12B"), "25.00");
    EXPECT_EQ(ugoRo.substr(22, 11), "00000014500");

    // Every RW and RO field of a W-2 box, for each employee; the block's totals are their sums.
    struct Field {
        char record;  // 'W' RW, 'O' RO
        int start;
        std::vector<const char*> keys;  // the boxes the field adds up
    };
    const std::vector<Field> fields = {
        {'W', 188, {"FedWages"}},    {'W', 199, {"FedWithheld"}},  {'W', 210, {"SSWages"}},   {'W', 221, {"SSWithheld"}},
        {'W', 232, {"MedWages"}},    {'W', 243, {"MedWithheld"}},  {'W', 254, {"SSTips"}},    {'W', 276, {"DependentCare"}},
        {'W', 287, {"Box12D"}},      {'W', 298, {"Box12E"}},       {'W', 309, {"Box12F"}},    {'W', 320, {"Box12G"}},
        {'W', 331, {"Box12H"}},      {'W', 364, {"Box12W"}},       {'W', 386, {"Box12Q"}},    {'W', 408, {"Box12C"}},
        {'W', 419, {"Box12V"}},      {'W', 430, {"Box12Y"}},       {'W', 441, {"Box12AA"}},   {'W', 452, {"Box12BB"}},
        {'W', 463, {"Box12DD"}},     {'W', 474, {"Box12FF"}},      {'O', 12, {"AllocatedTips"}},
        {'O', 23, {"Box12A", "Box12B"}}, {'O', 34, {"Box12R"}},    {'O', 45, {"Box12S"}},     {'O', 56, {"Box12T"}},
        {'O', 67, {"Box12M"}},       {'O', 78, {"Box12N"}},        {'O', 89, {"Box12Z"}},     {'O', 111, {"Box12EE"}},
        {'O', 122, {"Box12GG"}},     {'O', 133, {"Box12HH"}},      {'O', 144, {"Box12II"}},
    };
    // The RT and RU position of each RW and RO field's total.
    const std::map<std::pair<char, int>, int> totalAt = {
        {{'W', 188}, 10},  {{'W', 199}, 25},  {{'W', 210}, 40},  {{'W', 221}, 55},  {{'W', 232}, 70},
        {{'W', 243}, 85},  {{'W', 254}, 100}, {{'W', 276}, 130}, {{'W', 287}, 145}, {{'W', 298}, 160},
        {{'W', 309}, 175}, {{'W', 320}, 190}, {{'W', 331}, 205}, {{'W', 364}, 250}, {{'W', 386}, 280},
        {{'W', 463}, 295}, {{'W', 408}, 310}, {{'W', 419}, 340}, {{'W', 430}, 355}, {{'W', 441}, 370},
        {{'W', 452}, 385}, {{'W', 474}, 400}, {{'O', 12}, 10},   {{'O', 23}, 25},   {{'O', 34}, 40},
        {{'O', 45}, 55},   {{'O', 56}, 70},   {{'O', 67}, 85},   {{'O', 78}, 100},  {{'O', 89}, 115},
        {{'O', 111}, 145}, {{'O', 122}, 160}, {{'O', 133}, 175}, {{'O', 144}, 190},
    };
    const std::string rt = record(7), ru = record(8);
    // Each employee's RW and RO (none: Rose has no optional amount).
    const struct {
        const char* id;
        int rw, ro;
    } employees[] = {{"11", 2, -1}, {"12", 3, 4}, {"13", 5, 6}};
    for (const Field& f : fields) {
        double total = 0;
        for (const auto& e : employees) {
            double box = 0;
            for (const char* key : f.keys) box += std::atof(Box(e.id, key).c_str());
            total += box;
            const int n = f.record == 'W' ? e.rw : e.ro;
            const std::string field = n < 0 ? std::string(11, '0') : record(n).substr(f.start - 1, 11);
            EXPECT_EQ(field, Cents(box, 11)) << "employee " << e.id << ": R" << f.record << " " << f.start << " "
                                             << f.keys[0];
        }
        const int totalStart = totalAt.at({f.record, f.start});
        EXPECT_EQ((f.record == 'W' ? rt : ru).substr(totalStart - 1, 15), Cents(total, 15))
            << "R" << (f.record == 'W' ? 'T' : 'U') << " " << totalStart << " " << f.keys[0];
    }
    for (const auto& e : employees) {
        const std::string rw = record(e.rw);
        EXPECT_EQ(rw.substr(485, 1), Box(e.id, "Statutory") == "1" ? "1" : "0") << e.id;
        EXPECT_EQ(rw.substr(487, 1), Box(e.id, "PensionPlan") == "1" ? "1" : "0") << e.id;
        EXPECT_EQ(rw.substr(488, 1), Box(e.id, "ThirdPartySickPay") == "1" ? "1" : "0") << e.id;
    }
}

// A Puerto Rico file: employees with a Puerto Rico tax line only, their wages out of RW and in RO
// with the civil status of their Puerto Rico tax set-up.
TEST_F(MMRefEmployees, APuertoRicoFile) {
    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('PR', 'Puerto Rico income tax', 'EE', 'PR', 1)
INSERT INTO CTax (co, tcode, startDate, description, stateTax) VALUES ('TST', 'PR', '2020-01-01', 'Puerto Rico', 1)
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_box21', 'Social security tips')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_box21', 'E', 'TIPS')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'TIPS', 'Tips', 'Tips')
INSERT INTO CTax (co, tcode, startDate, description, other1, other2, other3) VALUES ('TST', 'FITWPR', '2020-01-01', 'Puerto Rico withholding', '660123456789', 'AB12345', 'Z9')
)SQL");
    const std::vector<std::string> lines = {"T FITWPR 0 9000", "T SSPR 620 10000", "T MEDPR 145 10000",
                                            "T PR 450 9000", "E TIPS 1000 0"};
    AddEmployee("11", "Dan", "Married", "223-45-6711", lines,
                "INSERT INTO ETax (co, ID, tcode, startDate, filingStatus) VALUES ('TST', '11', 'PR', '2020-01-01', 'MS')");
    AddEmployee("12", "Eva", "Single", "223-45-6712", lines,
                "INSERT INTO ETax (co, ID, tcode, startDate, filingStatus) VALUES ('TST', '12', 'PR', '2020-01-01', 'S')");
    AddEmployee("13", "Fay", "Unset", "223-45-6713", lines);
    StepRun run = Run({{"MMRefState", "PR"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    // Cara has no Puerto Rico tax line and is not written; Ann and Bob neither.
    EXPECT_EQ(RecordIds(file),
              (Texts{"RA", "RE", "RW", "RO", "RS", "RW", "RO", "RS", "RW", "RO", "RS", "RT", "RU", "RF"}));
    const std::string civil[] = {"M", "S", " "};
    for (int k = 0; k < 3; ++k) {
        std::string rw = file.substr((2 + 3 * k) * 514, 512), ro = file.substr((3 + 3 * k) * 514, 512);
        std::string rs = file.substr((4 + 3 * k) * 514, 512);
        EXPECT_EQ(rs.substr(0, 18), "RS7200000" "22345671" + std::to_string(k + 1));
        EXPECT_EQ(rs.substr(337, 10), "0000000000");  // the company has no telephone number
        EXPECT_EQ(rs.substr(355, 9), "660123456");     // the FITWPR texts, cut to 9, 5 and 5
        EXPECT_EQ(rs.substr(398, 5), "AB123");
        EXPECT_EQ(rs.substr(425, 5), "Z9   ");
        EXPECT_EQ(rw.substr(2, 9), "22345671" + std::to_string(k + 1));
        EXPECT_EQ(rw.substr(187, 22), std::string(22, '0'));
        EXPECT_EQ(rw.substr(209, 11), "00000900000");  // 10,000 less 1,000 of box 21 tips
        EXPECT_EQ(rw.substr(253, 11), "00000100000");
        EXPECT_EQ(ro.substr(264, 1), civil[k]) << k;
        EXPECT_EQ(ro.substr(274, 11), "00000900000");  // wages subject to Puerto Rico tax
        EXPECT_EQ(ro.substr(329, 11), "00000045000");  // Puerto Rico tax withheld
    }

    // The federal file leaves them out, each named once: the Puerto Rico block reports them.
    run = Run();
    ASSERT_EQ(run.code, 0);
    file = Slurp(out / "W2REPORT.1");
    EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RO", "RT", "RU", "RE", "RW", "RT", "RF"}));
    EXPECT_EQ(file.substr(2 * 514, 11), "RW223456703");  // Cara
    Texts warnings = run.Texts("warning");
    for (const char* who : {"DAN MARRIED (11)", "EVA SINGLE (12)", "FAY UNSET (13)"})
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                             std::string("Company: ACME WIDGETS, Employee: ") + who +
                                 " has Puerto Rico taxes: his W-2PR is reported in the Puerto Rico wage file "
                                 "(MMRefState PR), not in this block"),
                  1)
            << who;
}

// A state file: one RS after each written employee, two state tax records of the state summed, the
// account number from the company's tax record, an employee without state amounts left out.
TEST_F(MMRefEmployees, AStateFileWritesOneStateRecordPerEmployee) {
    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('CA', 'California income tax', 'EE', 'CA', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('CASUP', 'California supplemental', 'EE', 'CA', 1)
INSERT INTO CTax (co, tcode, startDate, description, stateTax, taxId) VALUES ('TST', 'CA', '2020-01-01', 'California', 1, '123-4567-8')
INSERT INTO CTax (co, tcode, startDate, description, stateTax, taxId) VALUES ('TST', 'CASUP', '2020-01-01', 'California', 1, '999')
UPDATE EInfo SET termDate = '2024-06-30', empStatus = 'T' WHERE ID = '03'
)SQL");
    AddEmployee("04", "Dee", "Two", "223-45-6704", {"T FIT 100 1000", "T CA 40 1000", "T CASUP 10.5 250.25"});
    AddEmployee("05", "Eli", "Zero", "223-45-6705", {"T FIT 100 1000", "T CA 0 0"});
    RunSql("UPDATE EInfo SET termDate = '2024-06-30', empStatus = 'T' WHERE ID = '04'");
    StepRun run = Run({{"MMRefState", "CA"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    std::string file = Slurp(out / "W2REPORT.1");
    // Ann, Bob, Cara and Eli have no California amounts; Dee has two records of the state.
    EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RS", "RT", "RF"}));
    EXPECT_EQ(CheckerFaults(file), "");
    std::string rs = file.substr(3 * 514, 512);
    EXPECT_EQ(rs.substr(0, 18), "RS06     223456704");
    EXPECT_EQ(rs.substr(196, 6), "122024");
    EXPECT_EQ(rs.substr(224, 18), "52" "01012020" "06302024");
    EXPECT_EQ(rs.substr(247, 20), "12345678            ");
    EXPECT_EQ(rs.substr(273, 24), "06" "00000125025" "00000005050");
}

// Ohio files: the school districts of the system's tax codes, the city taxes by their agency, and an
// Ohio code the system does not know stopping the run with no file.
TEST_F(MMRefEmployees, OhioLocalityFiles) {
    RunSql(R"SQL(
INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('OH', 'Ohio income tax', 'EE', 'OH', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('OH-SD1', '1234 Brimstead Local SD', 'EE', 'OH', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('OH-SD2', '0567 Harrow City SD', 'EE', 'OH', 1)
INSERT INTO STaxCode (tcode, description, taxType, state, isLocalWithholding) VALUES ('OH-CLE', 'Cleveland', 'EE', 'OH', 1)
INSERT INTO STaxCodeDetail (tcode, startDate, agency, localCode) VALUES ('OH-SD1', '2020-01-01', '', '')
INSERT INTO STaxCodeDetail (tcode, startDate, agency, localCode) VALUES ('OH-SD2', '2020-01-01', '', '')
INSERT INTO STaxCodeDetail (tcode, startDate, agency, localCode) VALUES ('OH-CLE', '2020-01-01', 'CCA', 'C12')
INSERT INTO CTax (co, tcode, startDate, description, stateTax, taxId) VALUES ('TST', 'OH', '2020-01-01', 'Ohio', 1, '51-2345')
)SQL");
    AddEmployee("04", "Dee", "Ohio", "223-45-6704",
                {"T FIT 100 1000", "T OH 40 1000", "T OH-SD1 5 1000", "T OH-SD2 6 900", "T OH-CLE 20 1000"});
    AddEmployee("05", "Eli", "State", "223-45-6705", {"T FIT 100 1000", "T OH 30 800"});
    {
        StepRun run = Run({{"MMRefState", "OH"}});
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("error"), Texts{});
        std::string file = Slurp(out / "W2REPORT.1");
        EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RS", "RS", "RW", "RS", "RT", "RF"}));
        EXPECT_EQ(file.substr(3 * 514 + 273, 64),
                  "39" "00000100000" "00000004000" "0000100000" "E" "00000100000" "00000000500" "   1234");
        EXPECT_EQ(file.substr(4 * 514 + 273, 64),
                  "39" "00000000000" "00000000000" "0000000000" "E" "00000090000" "00000000600" "   0567");
        EXPECT_EQ(file.substr(3 * 514 + 247, 8), "512345  ");
        EXPECT_EQ(file.substr(6 * 514 + 273, 64),
                  "39" "00000080000" "00000003000" "0000100000" "F" "00000000000" "00000000000" "       ");
    }
    {
        StepRun run = Run({{"MMRefState", "OHCCA"}});
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("error"), Texts{});
        std::string file = Slurp(out / "W2REPORT.1");
        // Eli has Ohio tax but no CCA tax: he is left out.
        EXPECT_EQ(RecordIds(file), (Texts{"RA", "RE", "RW", "RS", "RT", "RF"}));
        EXPECT_EQ(file.substr(3 * 514, 18), "RS39     223456704");
        EXPECT_EQ(file.substr(3 * 514 + 297, 33), "       887C" "00000100000" "00000002000");
    }
    {
        AddEmployee("06", "Fay", "Unknown", "223-45-6706", {"T FIT 100 1000", "T OH 30 800", "T OH-ZZZ 1 100"});
        // The earlier runs' files (wage files and their reports) go, so the failed run is seen
        // to leave none of its own.
        for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
        StepRun run = Run({{"MMRefState", "OH"}});
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.code, -1);
        Texts errors = run.Texts("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Employee 06"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("OH-ZZZ"), std::string::npos) << errors[0];
        EXPECT_EQ(Files(), Texts{});
    }
}

TEST_F(MMRefRun, TheSizeLimitSpreadsTheRunOverFiles) {
    StepRun run = Run({{"MMRefMaxSize", "1028"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(Files(), (Texts{"W2REPORT.1", "W2REPORT.2", "W2REPORT.6559.pcl", "W2REPORT.6559.pdf"}));
    EXPECT_EQ(Slurp(out / "W2REPORT.1").size(), 3u * 514);
    EXPECT_EQ(run.Texts("info").back(), "Multiple output files have been created.\nThey are sequentially numbered "
                                        "files from:\n" + prefix + "W2REPORT.1\nthru\n" + prefix + "W2REPORT.2");
}

// Each failure is an error naming what failed; the job ends -1 and leaves no file.
TEST_F(MMRefRun, FailuresEndTheRunWithAnErrorAndNoFile) {
    struct Case {
        const char* what;
        const char* sql;
        std::vector<std::pair<const char*, const char*>> props;
        std::string error;
    };
    const std::string missing = prefix + "no-such-folder/";
    const std::vector<Case> cases = {
        {"no preparer", "", {{"MMRefPreparer", "NOPE"}}, "Preparer not found or not specified"},
        {"preparer not given", "", {{"MMRefPreparer", ""}}, "Preparer not found or not specified"},
        {"employer EIN of eight digits", "UPDATE Company SET federalId = '98-765432' WHERE co = 'TST'", {},
         "Company TST: Employer EIN \"98-765432\" has 8 digits, not the nine of an EIN"},
        {"preparer EIN of ten digits", "UPDATE SPreparer SET ein = '1234567890' WHERE preparerCode = 'P1'", {},
         "Company TST: Submitter EIN \"1234567890\" has 10 digits, not the nine of an EIN"},
        {"unwritable folder", "", {{"MMRefFileLocation", missing.c_str()}},
         "Cannot create " + missing + "W2REPORT.1: No such file or directory"},
        {"no company selected", "", {{"MMRefCompanies", "|NONE|"}},
         "No company of MMRefCompanies was found: no wage file was written"},
    };
    for (const auto& c : cases) {
        RunSql("DELETE FROM SPreparer");
        RunSql(std::string(kWorld));
        if (*c.sql) RunSql(c.sql);
        std::vector<std::pair<const char*, const char*>> props = c.props;
        StepRun run = [&] {
            switch (props.size()) {
            case 0: return Run();
            default: return Run({props[0]});
            }
        }();
        ASSERT_EQ(run.hr, S_OK) << c.what;
        EXPECT_EQ(run.Texts("error"), Texts{c.error}) << c.what;
        EXPECT_TRUE(run.goodbye) << c.what;
        EXPECT_EQ(run.code, -1) << c.what;
        EXPECT_EQ(Files(), Texts{}) << c.what;
    }
}

// A database read that fails (here the year-to-date table is gone) is an error, not "no sick pay".
TEST_F(MMRefRun, AFailedSickPayReadIsAnErrorAndLeavesNoFile) {
    RunSql("UPDATE Company SET w2Include3PSP = 1 WHERE co = 'TST'");
    RunSql("DROP TABLE EYtd");
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Company TST: ", 0), 0u) << errors[0];
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Files(), Texts{});
}

}  // namespace

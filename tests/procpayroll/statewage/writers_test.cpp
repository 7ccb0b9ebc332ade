// Every built state writer through the registered server, over the statewage fixture: its file
// byte for byte against golden/<ST>.txt (VOSK_UPDATE_GOLDEN=1 writes them again), the positions
// the states' rules fix, the file read back by the state's own table (every record its length,
// the trailers' counts and sums those of the employee records), and the frame's failures.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ranges>
#include <map>
#include <set>

#include "outside/kvtmisc/kvtbstr.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/statewage/layout.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/statewage/world.h"
#include "tests/procpayroll/statewage/writers.h"
#include "tests/procpayroll/statewage/icesa.h"
#include "tests/procpayroll/world.h"

namespace {

using namespace vosk::test;
using namespace vosk::test::statewage;

// The writers of the driver's data file by fixed-width records; every writer built.
const char* const kBuilt[] = {"AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "HI", "IA", "ID", "IL", "IN",
                              "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT", "NC", "ND", "NE", "NH", "NV"};
// Every state code of the quarterly wage-file step's table: each has its writer.
const char* const kEvery[] = {"AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "HI", "IA",
                              "ID", "IL", "IN", "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS",
                              "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH", "OK", "OR", "PA",
                              "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY", "PR"};

TEST_F(StateWriters, EachStatesFileIsItsGoldenFileAndReadsBackByItsTable) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const char* st : kBuilt) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.failedCall << ": " << run.error;
        if (update) std::ofstream(GoldenPath(st), std::ios::binary) << run.sink.bytes;
        EXPECT_EQ(run.sink.bytes, ReadFile(GoldenPath(st))) << st;
        EXPECT_EQ(run.sink.warnings, kUnusableSsn) << st;
        ReadBack(st, run.sink.Lines());
    }
}

TEST_F(StateWriters, FieldsStandWhereTheStatesRulesPutThem) {
    const Position cases[] = {
        {"AK", 1, 1, 9, "H00012345", "a five-digit account is filled with zeros to eight"},
        {"AK", 1, 15, 31, "00000200002123456", "the H record counts and totals its company's D records"},
        {"AK", 3, 15, 23, "I        ", "an SSN of eight digits"},
        {"AK", 3, 64, 64, " ", "no middle name"},
        {"AK", 4, 2, 9, "00000000", "WAGE2 has no account number"},
        {"AK", 5, 65, 75, "00000000000", "zero UI wages"},
        {"AL", 3, 39, 48, "12345678  ", "the account's digits"},
        {"AL", 4, 11, 37, "O'Brien-Walsh Mary Ann Quin", "last, first and middle name, cut to 27"},
        {"AL", 5, 11, 37, "Lee Sam                    ", "no middle name leaves its blank"},
        {"AL", 8, 15, 38, "Wage Two Filing Name    ", "the tax's registered name"},
        {"AL", 8, 39, 48, "          ", "WAGE2 has no account number"},
        {"AL", 12, 1, 8, "F0000003", "every S record of the file"},
        {"AR", 8, 38, 47, "-234599501", "the ZIP+4's extension before its five digits"},
        {"AR", 2, 38, 47, "     94105", "a five-digit ZIP leaves the extension blank"},
        {"AR", 4, 3, 14, "123456789012", "an account of thirteen digits keeps twelve"},
        {"AR", 10, 3, 14, "            ", "WAGE2 has no account number"},
        {"AZ", 1, 248, 257, "9876543000", "the account's first seven digits and 000"},
        {"AZ", 2, 141, 149, "995011234", "the ZIP's five digits and its four"},
        {"AZ", 3, 146, 149, "1234", "nine bare digits are a ZIP+4"},
        {"AZ", 3, 248, 257, "       000", "WAGE2 has no account number"},
        {"AZ", 1, 197, 202, "032024", "month and four-digit year"},
        {"CA", 2, 147, 157, "12345678000", "the account's first eight digits and a zero of three"},
        {"CA", 6, 64, 77, "00000000000000", "zero UI wages, written for the withholding"},
        {"CA", 6, 191, 204, "00000000001250", "12.50 withheld"},
        {"CA", 6, 147, 154, "        ", "WAGE2 has no account number"},
        {"CA", 4, 227, 247, "000000200000010000002", "months 1 and 3 of both, month 2 of one"},
        {"CA", 5, 149, 158, "-234599501", "the company's ZIP+4"},
        {"CO", 1, 194, 207, "916555014277  ", "the contact's telephone digits and extension"},
        {"CO", 2, 147, 176, "123456789012345000            ", "an account of sixteen digits keeps fifteen"},
        {"CO", 3, 205, 206, "S ", "a seasonal employee"},
        {"CO", 2, 205, 206, "  ", "not seasonal"},
        {"CO", 5, 1, 11, "F0000000003", "every S record of the file"},
        {"CT", 2, 11, 37, "OBrien-Walsh MaryAnn       ", "letters and hyphens of the last name, letters of the first"},
        {"CT", 3, 113, 122, "-123499501", "the employee's ZIP+4"},
        {"CT", 4, 61, 71, "00000022233", "0.027 on 8,234.56 taxable is 222.33"},
        {"CT", 4, 27, 42, "0000000001300000", "excess wages"},
        {"CT", 5, 160, 160, "A", "the employment code"},
        {"CT", 5, 176, 182, "       ", "WAGE2 has no account number"},
        {"CT", 7, 85, 89, "00001", "a month flag of 2 is not counted"},
        {"DC", 1, 243, 250, "04152024", "the day the file is made"},
        {"DC", 3, 149, 158, "     94105", "a five-digit ZIP leaves the extension blank"},
        {"DC", 4, 130, 134, "13481", "weeks, and 480.5 hours as a whole number"},
        {"DC", 4, 205, 232, "     0 111032024032019000000", "seasonal, officer, months, period, hire and separation"},
        {"DC", 5, 205, 214, "S    1 101", "seasonal officer working months 1 and 3"},
        {"DC", 6, 82, 100, ".027000000000022233", "0.027 on 8,234.56 taxable is 222.33"},
        {"DC", 6, 145, 159, ".00200000001647", "the DCAST rate 0.002 on the same wages is 16.47"},
        {"DC", 6, 175, 185, "00000023880", "the contribution and the assessment"},
        {"DC", 8, 212, 232, "001032024000000032024", "a month flag of 2, no hire date, separated in March"},
        {"DC", 9, 145, 159, ".00000000000000", "WAGE2 has no DCAST record: no assessment"},
        {"DC", 10, 1, 25, "F00000000030000000002UTAX", "three employees of two employers"},
        {"DC", 10, 116, 139, "000000020000000100000003", "the month counts of both companies"},
        {"DE", 1, 2, 22, "0324941234567  123456", "the period, the employer number and six digits of the account"},
        {"DE", 3, 11, 13, "S  ", "no middle name"},
        {"DE", 3, 124, 151, "10  0324002000000         13", "the state, the period, 20,000.00 and 13 weeks"},
        {"HI", 5, 12, 38, "O'Brien-Walsh, Mary Ann Qui", "last, first and middle name cut to 27"},
        {"HI", 7, 12, 38, "Lee, Sam                   ", "no middle name leaves a blank"},
        {"HI", 4, 28, 48, "CA             94105S", "the state in ten characters and the ZIP's first five"},
        {"IA", 3, 173, 190, "123456      000031", "an account of eight digits keeps six"},
        {"IA", 4, 147, 161, "       12345678", "the account right-justified"},
        {"IA", 6, 41, 54, "00000001300000", "excess wages"},
        {"IA", 10, 71, 85, "000000000823456", "the file's taxable wages"},
        {"ID", 3, 165, 214, "Wage Two Filing Name                              ", "the tax's registered name"},
        {"ID", 3, 231, 240, "          ", "WAGE2 has no account number"},
        {"ID", 1, 124, 150, "16  032024       0000123456", "the state, the period and the wages"},
        {"IL", 2, 263, 264, "D3", "the preparer's filing code"},
        {"IL", 3, 173, 191, "1234567        031 ", "seven digits of the account, the month, no tax type code"},
        {"IL", 6, 82, 100, ".032500000000026762", "0.027 and ILAST's 0.0055 on 8,234.56"},
        {"IL", 6, 251, 276, "032024 00000000011234567  ", "the period, the record count and the account"},
        {"IL", 9, 82, 87, ".03400", "WAGE2 has no ILAST record"},
        {"IL", 4, 132, 153, "481        UTAX1234567", "480.5 hours as a whole number, seven digits of the account"},
        {"IN", 3, 173, 191, "IN-1234567-8   031T", "the account as the tax record holds it"},
        {"IN", 4, 132, 134, "481", "hours as a whole number"},
        {"IN", 6, 82, 100, ".027000000000022233", "0.027 on 8,234.56 taxable"},
        {"IN", 7, 149, 158, "-234599501", "the ZIP+4"},
    };
    std::map<std::string, std::vector<std::string>> files;
    for (const char* st : kBuilt) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        files[st] = run.sink.Lines();
    }
    ExpectPositions(files, std::vector<Position>(std::begin(cases), std::end(cases)));
}

TEST_F(StateWriters, AlaskaHandsEachCompanyOverInOneTextAndArkansasPairsItsRecords) {
    WriterRun ak;
    RunWriter(system, preparer, "AK", Fixture(), kMarch31, &ak);
    ASSERT_EQ(ak.hr, S_OK) << ak.error;
    EXPECT_EQ(ak.sink.writes, 2);  // one text a company: its H record and its D records
    EXPECT_EQ(ak.sink.Lines().size(), 5u);
    WriterRun ar;
    RunWriter(system, preparer, "AR", {{"WAGE1", {employees[0], employees[1], employees[0]}}}, kMarch31, &ar);
    ASSERT_EQ(ar.hr, S_OK) << ar.error;
    std::string kinds;
    for (const std::string& line : ar.sink.Lines()) kinds += line.substr(0, 2) + " ";
    EXPECT_EQ(kinds, "1E 2E 1S 2S 1S 2S 1S 2S ");
}

TEST_F(StateWriters, AlabamaTotalsEvery41EmployeesAndCountsTheFile) {
    // 83 employees: "I" after the 41st, the 82nd and the 83rd alone.
    WriterRun run;
    RunWriter(system, preparer, "AL", {{"WAGE83", Generated(83)}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    std::vector<std::string> lines = run.sink.Lines();
    std::vector<size_t> totals;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i][0] == 'I') totals.push_back(i);
    // A, B, E, then S records: the 41st S is line 44, the I after it line 45.
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0], 44u);
    EXPECT_EQ(totals[1], 86u);
    EXPECT_EQ(totals[2], 88u);
    // The 83rd employee's wages alone: 8,300.83.
    EXPECT_EQ(lines[88].substr(1, 10), "0000830083");
    ReadBack("AL", lines);

    // Three companies of 10, 41 and 5: an I each after 10, 41 and 5, and F of 56.
    WriterRun three;
    RunWriter(system, preparer, "AL", {{"WAGE83", Generated(10)}, {"WAGE83", Generated(41)}, {"WAGE83", Generated(5)}}, kMarch31,
              &three);
    ASSERT_EQ(three.hr, S_OK) << three.error;
    lines = three.sink.Lines();
    int groups = 0;
    for (const std::string& line : lines) groups += line[0] == 'I';
    EXPECT_EQ(groups, 3);
    EXPECT_EQ(lines.back().substr(0, 8), "F0000056");
    ReadBack("AL", lines);
}

TEST_F(StateWriters, IllinoisAddsItsSecondRateAndEndsWithoutALineEnd) {
    Employee e = employees[0];
    e.Set("QSUIWages", "12000");
    e.Set("QSUITaxableWages", "10000");
    struct Case {
        const char* co;
        const char* rate;  // 82-87
        const char* due;   // 88-100
    } cases[] = {{"WAGERT", ".03650", "0000000036500"}, {"WAGERT2", ".03100", "0000000031000"}};
    for (const Case& c : cases) {
        WriterRun run;
        RunWriter(system, preparer, "IL", {{c.co, {e}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << c.co << " " << run.error;
        EXPECT_TRUE(run.sink.warnings.empty()) << c.co;
        std::vector<std::string> lines = run.sink.Lines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[4].substr(81, 6), c.rate) << c.co;
        EXPECT_EQ(lines[4].substr(87, 13), c.due) << c.co;
        EXPECT_EQ(lines[4].substr(174, 11), std::string(c.due).substr(2)) << c.co;
        for (const std::string& line : lines) EXPECT_EQ(line.size(), 276u);
        EXPECT_EQ(run.sink.bytes.substr(run.sink.bytes.size() - 276, 1), "F") << "the F record ends the file";
        EXPECT_NE(run.sink.bytes.substr(run.sink.bytes.size() - 2), "\r\n") << "without a line end";
    }
    // A preparer without an ILSUI item: the two warnings, in that order, and D3.
    IDispatch* bare = Preparer("SWPREP0");
    ASSERT_TRUE(bare);
    WriterRun run;
    RunWriter(system, bare, "IL", {{"WAGE1", {e}}}, kMarch31, &run);
    bare->Release();
    ASSERT_EQ(run.hr, S_OK) << run.error;
    ASSERT_EQ(run.sink.warnings.size(), 2u);
    EXPECT_EQ(run.sink.warnings[0], "Preparer information for ILSUI is not populated, file will be invalid.");
    EXPECT_EQ(run.sink.warnings[1], "See knowledge base article [1137] for more information.");
    EXPECT_EQ(run.sink.Lines()[1].substr(262, 2), "D3");
    EXPECT_EQ(run.sink.Lines()[0].substr(193, 10), "5595550100");
}

TEST_F(StateWriters, IndianaIowaAndHawaiiWriteTheirCompaniesCodesAndNames) {
    Employee doe = employees[0];
    doe.Set("lastname", "Doe");
    doe.Set("firstname", "Jane");
    doe.Set("middleName", "Ann");
    struct Case {
        const char* state;
        const char* co;
        int line, from, to;
        const char* text;
        const char* why;
    } cases[] = {
        {"IN", "WAGERT", 3, 149, 158, "-123446204", "the ZIP+4 46204-1234"},
        {"IN", "WAGERT", 3, 173, 187, "0012-345       ", "the account as stored"},
        {"IN", "WAGERT", 4, 205, 206, "12", "an employee record code of 1-2"},
        {"IN", "WAGERT2", 4, 205, 206, "07", "an employee record code of 7"},
        {"IN", "WAGERT", 5, 82, 100, ".025000000000003086", "0.025 on 1,234.56 is 30.86"},
        {"IN", "WAGERT", 5, 175, 185, "00000003086", "the amount due again"},
        {"IA", "WAGERT", 3, 173, 184, "654321      ", "a six-digit account"},
        {"IA", "WAGERT", 4, 147, 161, "         654321", "right-justified in fifteen"},
        {"HI", "WAGE1", 5, 12, 38, "Doe, Jane Ann              ", "last, first and middle name"},
    };
    for (const Case& c : cases) {
        WriterRun run;
        RunWriter(system, preparer, c.state, {{c.co, {doe}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << c.state << " " << c.co << " " << run.error;
        std::vector<std::string> lines = run.sink.Lines();
        ASSERT_LE(c.line, static_cast<int>(lines.size())) << c.why;
        EXPECT_EQ(lines[static_cast<size_t>(c.line - 1)].substr(static_cast<size_t>(c.from - 1), static_cast<size_t>(c.to - c.from + 1)),
                  c.text)
            << c.state << " " << c.co << ": " << c.why;
    }
}

TEST_F(StateWriters, AFileWithoutCompaniesHasItsHeadersAndAZeroFinalRecord) {
    // The final record's zeros end where its blanks begin.
    for (auto [st, blanks] : {std::pair{"DC", 139u}, std::pair{"IA", 115u}, std::pair{"IN", 139u}}) {
        WriterRun run;
        RunWriter(system, preparer, st, {}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        std::vector<std::string> lines = run.sink.Lines();
        ASSERT_EQ(lines.size(), 3u) << st;
        EXPECT_EQ(lines[0][0], 'A');
        EXPECT_EQ(lines[1][0], 'B');
        EXPECT_EQ(lines[2].substr(0, 25), "F00000000000000000000UTAX") << st;
        EXPECT_EQ(lines[2].find_first_not_of("0", 25), blanks) << st << ": every amount and count 0";
    }
}

// Georgia's files of their own: one per company under the period end's folder of the e-file
// folder, read back by the table, and named in the master transmittal.
TEST_F(StateWriters, GeorgiaWritesAFileOfItsOwnPerCompany) {
    const std::string efile = home.path() + "/efile/";
    vosk::fixtures::RunSql("INSERT INTO SFolder (folderName, path) VALUES ('EFile', '" + efile + "')");
    WriterRun run;
    RunWriter(system, preparer, "GA", Fixture(), DateOf("2024-12-31"), &run);
    ASSERT_EQ(run.hr, S_OK) << run.failedCall << ": " << run.error;
    EXPECT_EQ(run.sink.bytes, "") << "the driver's data file gets nothing";
    const std::string one = efile + "2024-12-31/W12345678.WGS", two = efile + "2024-12-31/W.WGS";
    ASSERT_EQ(run.sink.master.size(), 2u);
    EXPECT_EQ(run.sink.master[0], "  Output file: " + one + " for company WAGE1");
    EXPECT_EQ(run.sink.master[1], "  Output file: " + two + " for company WAGE2");
    const std::string files = ReadFile(one) + ReadFile(two);
    if (std::getenv("VOSK_UPDATE_GOLDEN")) std::ofstream(GoldenPath("GA"), std::ios::binary) << files;
    EXPECT_EQ(files, ReadFile(GoldenPath("GA")));
    Sink read;
    read.bytes = files;
    std::vector<std::string> lines = read.Lines();
    ReadBack("GA", lines);
    ASSERT_EQ(lines.size(), 5u);
    // Quarter 4 and 2024 in both records' orders; (0.027 + GAAST's 0.0006) x 8,234.56 = 227.27.
    EXPECT_EQ(lines[0].substr(0, 14), "N1234567842024");
    EXPECT_EQ(lines[0].substr(62, 9), "000022727");
    EXPECT_EQ(lines[1].substr(0, 14), "Y1234567820244");
    EXPECT_EQ(lines[2].substr(14, 9), "I        ");
    EXPECT_EQ(lines[3].substr(62, 9), "000000000") << "WAGE2 has no GAAST record and no taxable wages";
    for (const std::string& f : std::filesystem::directory_iterator(efile + "2024-12-31") | std::views::transform([](auto& e) {
                                     return e.path().filename().string();
                                 }))
        EXPECT_TRUE(f == "W12345678.WGS" || f == "W.WGS") << "left behind: " << f;
}

TEST_F(StateWriters, AGeorgiaFileThatCannotBeMadeFailsTheCompanyAndLeavesNothing) {
    // The e-file folder lies below a plain file: its dated folder cannot be made.
    const std::string plain = home.path() + "/plain";
    std::ofstream(plain) << "x";
    vosk::fixtures::RunSql("INSERT INTO SFolder (folderName, path) VALUES ('EFile', '" + plain + "/efile/')");
    WriterRun run;
    RunWriter(system, preparer, "GA", Fixture(), DateOf("2024-12-31"), &run);
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_EQ(run.failedCall, "DoCompanyHeader");
    EXPECT_NE(run.error.find("Company WAGE1: the wage file " + plain + "/efile/2024-12-31/W12345678.WGS cannot be created: "),
              std::string::npos)
        << run.error;
    EXPECT_TRUE(run.sink.master.empty());
    // A company that fails after its file was begun leaves neither the file nor its part.
    const std::string efile = home.path() + "/efile/";
    vosk::fixtures::RunSql("UPDATE SFolder SET path = '" + efile + "' WHERE folderName = 'EFile'");
    Employee huge = employees[0];
    huge.Set("QSUIWages", "10000000");  // ten digits of cents in nine
    WriterRun failed;
    RunWriter(system, preparer, "GA", {{"WAGE1", {employees[1], huge}}}, DateOf("2024-12-31"), &failed);
    EXPECT_EQ(failed.hr, E_FAIL);
    EXPECT_EQ(failed.failedCall, "DoDetail");
    EXPECT_TRUE(std::filesystem::is_empty(efile + "2024-12-31"));
}

// The XML documents of Florida and New Mexico against their golden files, well formed by xmllint.
bool XmlLintAccepts(const std::string& bytes, const std::string& path, std::string* why) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) {
        *why = "xmllint is not installed (Debian libxml2-utils)";
        return false;
    }
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string out = path + ".lint";
    const int rc = std::system(("xmllint --noout '" + path + "' > '" + out + "' 2>&1").c_str());
    *why = ReadFile(out);
    return rc == 0;
}

// The numbers between <tag> and </tag>, in document order.
std::vector<double> Elements(const std::string& xml, const std::string& tag) {
    std::vector<double> out;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        size_t end = xml.find(close, at);
        out.push_back(std::atof(xml.substr(at + open.size(), end - at - open.size()).c_str()));
    }
    return out;
}

TEST_F(StateWriters, TheXmlFilesAreTheirGoldenFilesAndWellFormed) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const char* st : {"FL", "NM"}) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.failedCall << ": " << run.error;
        const std::string golden = std::string(VOSK_STATEWAGE_GOLDEN) + "/" + st + ".xml";
        if (update) std::ofstream(golden, std::ios::binary) << run.sink.bytes;
        EXPECT_EQ(run.sink.bytes, ReadFile(golden)) << st;
        std::string why;
        EXPECT_TRUE(XmlLintAccepts(run.sink.bytes, home.path() + "/" + st + ".xml", &why)) << st << ": " << why;
        // Read back: the companies' counts and totals are those of their employees.
        auto sum = [&](const char* tag) {
            double total = 0;
            for (double v : Elements(run.sink.bytes, tag)) total += v;
            return total;
        };
        const std::vector<std::pair<const char*, const char*>> sums =
            std::string(st) == "FL" ? std::vector<std::pair<const char*, const char*>>{{"TotalWages", "UITotalWages"}, {"TaxableWages", "UITaxableWages"}}
                                    : std::vector<std::pair<const char*, const char*>>{{"Quarter_Gross_Wages", "Total_Wages"},
                                                                                       {"Withholding", "Total_Withholding"},
                                                                                       {"WorkersComp", "Total_WorkersComp"}};
        for (auto [each, total] : sums) EXPECT_NEAR(sum(each), sum(total), 0.001) << st << " " << each;
        if (std::string(st) == "FL") {
            EXPECT_EQ(Elements(run.sink.bytes, "SSN").size(), sum("NumberOfEmployees"));
        }
    }
}

TEST_F(StateWriters, FloridaNumbersUnusableSsnsPerCompanyAndWarnsOfTooMany) {
    const std::string warning = "Company: Wage One Bakery, Inc. has more than either 25 or 10% bad SSN's. File will be rejected by the state.";
    struct Case {
        int bad, employees;
        bool warned;
    } cases[] = {{25, 1000, false}, {26, 1000, true}, {1, 10, true}, {1, 11, false}};
    for (const Case& c : cases) {
        std::vector<Employee> list = Generated(c.employees, "WAGE1");
        for (int i = 0; i < c.bad; ++i) list[static_cast<size_t>(i)].Set("ssn", "000-00-0000");
        WriterRun run;
        RunWriter(system, preparer, "FL", {{"WAGE1", list}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.failedCall << ": " << run.error;
        EXPECT_EQ(run.sink.warnings, c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{})
            << c.bad << " of " << c.employees;
        std::vector<double> ssns = Elements(run.sink.bytes, "SSN");
        ASSERT_EQ(ssns.size(), static_cast<size_t>(c.employees));
        EXPECT_EQ(ssns[static_cast<size_t>(c.bad - 1)], c.bad) << "the last unusable SSN is numbered " << c.bad;
    }
    // Numbering starts again with each company; the fixture's WAGE1 has two unusable SSNs of two.
    Employee ones = employees[2];
    ones.Set("ssn", "111-11-1111");
    WriterRun two;
    RunWriter(system, preparer, "FL", {{"WAGE1", {employees[0]}}, {"WAGE2", {ones, employees[2]}}}, kMarch31, &two);
    ASSERT_EQ(two.hr, S_OK) << two.error;
    EXPECT_EQ(Elements(two.sink.bytes, "SSN"), (std::vector<double>{1, 1, 987654321}));
    // A five-digit ZIP gets 9999; a ZIP+4 keeps its nine digits.
    EXPECT_NE(two.sink.bytes.find("<ZipCode>941059999</ZipCode>"), std::string::npos);
    EXPECT_NE(two.sink.bytes.find("<ZipCode>995012345</ZipCode>"), std::string::npos);
    EXPECT_EQ(two.sink.warnings.size(), 2u) << "one of one and one of two";
    // Without a progress object the warning that is due fails the company.
    WriterRun bare;
    bare.withProgress = false;
    RunWriter(system, preparer, "FL", {{"WAGE1", {employees[0]}}}, kMarch31, &bare);
    EXPECT_EQ(bare.hr, E_POINTER);
    EXPECT_EQ(bare.failedCall, "DoCompanyTrailer");
}

TEST_F(StateWriters, TheXmlFilesEscapeTheirTextsInUtf8AndFloridaRefusesAnAmountItsElementCannotHold) {
    Employee odd = employees[0];
    odd.Set("lastname", "Smith & <Jones>\r\n");
    odd.Set("firstname", "Jos\xE9");  // Windows-1252, as the system's texts are: folded as every file's
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"FL", {"<LastName>Smith &amp; &lt;Jones&gt;</LastName>", "<FirstName>Jose</FirstName>"}},
        {"NM", {"<Employee_Name>Smith &amp; &lt;Jones&gt; Jose</Employee_Name>"}},
    };
    for (const auto& [st, texts] : cases) {
        WriterRun run;
        RunWriter(system, preparer, st, {{"WAGE1", {odd}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        for (const char* text : texts) EXPECT_NE(run.sink.bytes.find(text), std::string::npos) << st << ": " << text;
        std::string why;
        EXPECT_TRUE(XmlLintAccepts(run.sink.bytes, home.path() + "/odd-" + st + ".xml", &why)) << st << ": " << why;
    }
    Employee rich = employees[0];
    rich.Set("QSUITaxableWages", "10000000000");
    WriterRun huge;
    RunWriter(system, preparer, "FL", {{"WAGE1", {rich}}}, kMarch31, &huge);
    EXPECT_EQ(huge.hr, E_FAIL);
    EXPECT_EQ(huge.failedCall, "DoDetail");
    EXPECT_NE(huge.error.find("Company WAGE1, employee 1001 (O'Brien-Walsh, Mary Ann): table line "), std::string::npos) << huge.error;
    EXPECT_NE(huge.error.find(" of record Employee: the value 10000000000.00 does not fit in 11 characters."), std::string::npos)
        << huge.error;
}

TEST_F(StateWriters, NewMexicoReadsEachEmployeesWorkersCompensationAndWritesItsAmountsWhole) {
    Employee rich = employees[1];
    rich.Set("QSUIWages", "1234567890.12");  // ten digits before the point
    WriterRun run;
    RunWriter(system, preparer, "NM", {{"WAGE1", {employees[0], rich}}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    // 1001 paid 2.00 of the fee and has the NMWC tax of 2.30; 1002 is no employee of the company.
    EXPECT_EQ(Elements(run.sink.bytes, "WorkersComp"), (std::vector<double>{4.30, 0}));
    EXPECT_NE(run.sink.bytes.find("<Total_WorkersComp>4.30</Total_WorkersComp>"), std::string::npos);
    EXPECT_NE(run.sink.bytes.find("<Total_Wages>1234569124.68</Total_Wages>"), std::string::npos) << "no digit cut";
    EXPECT_NE(run.sink.bytes.find("<Tax_Rate>2.73</Tax_Rate>"), std::string::npos) << "0.027 and NMAST's 0.0003";
    EXPECT_EQ(run.sink.bytes.find("Extension"), std::string::npos) << "a five-digit ZIP has no extension line";
    WriterRun plus4;
    RunWriter(system, preparer, "NM", {{"WAGE2", {employees[2]}}}, kMarch31, &plus4);
    ASSERT_EQ(plus4.hr, S_OK) << plus4.error;
    EXPECT_NE(plus4.sink.bytes.find("<Employer_Zip_Code>99501</Employer_Zip_Code>\r\n            "
                                    "<Employer_Zip_Code_Extension>2345</Employer_Zip_Code_Extension>"),
              std::string::npos);
    // A file without companies: the document's start and end.
    WriterRun none;
    RunWriter(system, preparer, "NM", {}, DateOf("2024-09-30"), &none);
    ASSERT_EQ(none.hr, S_OK) << none.error;
    EXPECT_NE(none.sink.bytes.find("   <Reports>\r\n   </Reports>\r\n</File>\r\n"), std::string::npos) << none.sink.bytes;
}

TEST_F(StateWriters, TheQuarterAndYearComeFromThePeriodEnd) {
    WriterRun run;
    RunWriter(system, preparer, "AK", {{"WAGE1", {employees[0]}}}, DateOf("2024-12-31"), &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    for (const std::string& line : run.sink.Lines()) EXPECT_EQ(line.substr(9, 5), "20244") << line;
    WriterRun ct;
    RunWriter(system, preparer, "CT", {{"WAGE1", {employees[0]}}}, DateOf("2024-12-31"), &ct);
    ASSERT_EQ(ct.hr, S_OK) << ct.error;
    EXPECT_EQ(ct.sink.Lines()[0].substr(1, 4), "1224");
}

TEST_F(StateWriters, CaliforniaFallsBackToItsOwnKeyAndSkipsEmployeesWithNothing) {
    Employee nothing = employees[2];
    nothing.Set("QSITWAmount", "0");
    nothing.Set("ID", "2002");
    WriterRun run;
    RunWriter(system, preparer, "CA", {{"WAGECA", {employees[0], nothing}}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    std::vector<std::string> lines = run.sink.Lines();
    ASSERT_EQ(lines.size(), 3u);  // E, one S, T: the employee with three zeros has no record
    EXPECT_EQ(lines[1].substr(146, 8), "87654321");
    EXPECT_EQ(lines[2].substr(0, 8), "T0000001");
    EXPECT_EQ(lines[2].substr(226, 21), "000000100000010000001");
    // No record under the tax code nor under "CA": the named error, nothing written.
    WriterRun none;
    RunWriter(system, preparer, "CA", {{"WAGE83", {employees[0]}}}, kMarch31, &none);
    EXPECT_EQ(none.hr, E_FAIL);
    EXPECT_EQ(none.failedCall, "DoCompanyHeader");
    EXPECT_NE(none.error.find("Company WAGE83 has no tax record CASUI in force on 03/31/2024 (nor CA)"), std::string::npos)
        << none.error;
    EXPECT_EQ(none.sink.bytes, "");
}

TEST_F(StateWriters, ACompanyThatCannotBeFoundWritesNothingAndNamesWhy) {
    for (const char* st : kBuilt) {
        WriterRun null;
        RunWriter(system, preparer, st, {{"", {employees[0]}}}, kMarch31, &null);
        EXPECT_EQ(null.hr, E_FAIL) << st;
        EXPECT_EQ(null.failedCall, "DoCompanyHeader") << st;
        for (const std::string& line : null.sink.Lines()) {
            const Record* r = RecordOf(LayoutOf(st), line);
            ASSERT_TRUE(r) << st;
            EXPECT_EQ(r->phase, Phase::FileHeader) << st << ": a null company writes nothing";
        }
    }
    WriterRun missing;
    RunWriter(system, preparer, "AK", {{"WAGECA", {employees[0]}}}, kMarch31, &missing);
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_NE(missing.error.find("Company WAGECA has no tax record AKSUI in force on 03/31/2024: "), std::string::npos)
        << missing.error;
}

TEST_F(StateWriters, AmountsThatDoNotFitFailTheFileAndNegativeOnesAreZerosWithAWarning) {
    Employee huge = employees[0];
    huge.Set("QSUIWages", "1000000000000");  // fifteen digits of cents in fourteen
    WriterRun run;
    RunWriter(system, preparer, "CA", {{"WAGE1", {huge}}}, kMarch31, &run);
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_EQ(run.failedCall, "DoDetail");
    EXPECT_EQ(run.error, "Company WAGE1, employee 1001 (O'Brien-Walsh, Mary Ann): positions 64-77 of record S: the value "
                         "1000000000000.00 does not fit in 14 digits.");
    Employee negative = employees[0];
    negative.Set("QSUITaxableWages", "-25.5");
    WriterRun az;
    RunWriter(system, preparer, "AZ", {{"WAGE1", {negative}}}, kMarch31, &az);
    ASSERT_EQ(az.hr, S_OK) << az.error;
    EXPECT_EQ(az.sink.Lines()[0].substr(213, 11), "00000000000");
    ASSERT_EQ(az.sink.warnings.size(), 1u);
    EXPECT_EQ(az.sink.warnings[0], "Company WAGE1, employee 1001 (O'Brien-Walsh, Mary Ann): positions 214-224 of record RS holds "
                                   "the negative value -25.50, written as zeros.");
}

std::string TextOf(const _variant_t& v) { return v.vt == VT_BSTR ? vosk::BstrToAnsi(v.bstrVal) : std::string(); }

TEST_F(StateWriters, TheCompanyFindsItsEmployeeBySsnHoweverItIsWritten) {
    _variant_t company = Get(system, u"GetEntity", {_variant_t("VoskCompany.Company"), _variant_t("WAGE1"), _variant_t(0L)});
    ASSERT_EQ(company.vt, VT_DISPATCH);
    for (const char* ssn : {"123-45-6789", "123456789", "123 45 6789"}) {
        _variant_t employee = Get(company.pdispVal, u"EmployeeBySSN", {_variant_t(ssn)});
        ASSERT_EQ(employee.vt, VT_DISPATCH) << ssn << " " << ErrorText();
        EXPECT_EQ(TextOf(Get(employee.pdispVal, u"ID")), "1001") << ssn;
        _variant_t totals = Get(employee.pdispVal, u"QTD", {_variant_t(kMarch31, VT_DATE)});
        ASSERT_EQ(totals.vt, VT_DISPATCH) << ErrorText();
        _variant_t fee = Get(totals.pdispVal, u"ItemByKey2", {_variant_t("T"), _variant_t("NMWC-E")});
        ASSERT_EQ(fee.vt, VT_DISPATCH) << ErrorText();
        EXPECT_EQ(Get(fee.pdispVal, u"amount"), _variant_t(2.0));
    }
    _variant_t none = Get(company.pdispVal, u"EmployeeBySSN", {_variant_t("987-65-4321")});
    EXPECT_NE(none.vt, VT_DISPATCH);
}

TEST_F(StateWriters, ThePreparerAnswersItsStateItemsUnderBothNames) {
    _variant_t items = Get(preparer, u"Taxes");
    ASSERT_EQ(items.vt, VT_DISPATCH);
    _variant_t il = Get(items.pdispVal, u"ItemByKey", {_variant_t("ILSUI")});
    ASSERT_EQ(il.vt, VT_DISPATCH);
    _variant_t v1 = Get(il.pdispVal, u"StateValue1");
    EXPECT_EQ(TextOf((v1)), "D3");
    _variant_t same = Get(il.pdispVal, u"agencyId");
    EXPECT_EQ(TextOf((same)), "D3");
    _variant_t pa = Get(Get(preparer, u"taxCodeInfo").pdispVal, u"ItemByKey", {_variant_t("PASUI")});
    ASSERT_EQ(pa.vt, VT_DISPATCH);
    EXPECT_EQ(TextOf((Get(pa.pdispVal, u"quarterWeeks"))), "13");
    EXPECT_EQ(TextOf((Get(preparer, u"transmitterId"))), "AGENT-0042");
    EXPECT_EQ(TextOf((Get(preparer, u"FederalId"))), "95-1112223");
}

TEST_F(StateWriters, EveryWriterAnswersItsInterfacesAndNeedsAPreparer) {
    for (const char* st : kEvery) {
        HRESULT hr = S_OK;
        IQtrWage* writer = CreateWriter(st, &hr);
        ASSERT_TRUE(writer) << st << " " << std::hex << hr << " " << ErrorText();
        ISupportErrorInfo* info = nullptr;
        ASSERT_EQ(writer->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&info)), S_OK) << st;
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IQtrWage), S_OK) << st;
        // Illinois answers for IQtrWage alone.
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IQWageDetail), std::string(st) == "IL" ? S_FALSE : S_OK) << st;
        info->Release();
        IUnknown* marshal = nullptr;
        EXPECT_EQ(writer->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK) << st;
        if (marshal) marshal->Release();
        ISetProgress* progress = nullptr;
        // Florida, New Jersey and Virginia warn through the job's progress object.
        EXPECT_EQ(writer->QueryInterface(IID_ISetProgress, reinterpret_cast<void**>(&progress)),
                  std::string(st) == "FL" || std::string(st) == "NJ" || std::string(st) == "VA" ? S_OK : E_NOINTERFACE)
            << st;
        if (progress) progress->Release();
        Sink sink;
        EXPECT_EQ(writer->put_QtrMagMediaProcessor(&sink), S_OK);
        EXPECT_EQ(writer->DoFileHeader(system), E_POINTER) << st << ": no preparer";
        EXPECT_EQ(sink.bytes, "") << st;
        writer->Release();
    }
    // A sink that is no IQtrMagMedia is taken, and the first record handed over fails.
    for (const char* st : {"AL", "CO"}) {
        IQtrWage* writer = CreateWriter(st);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->put_QtrMagMediaProcessor(preparer), S_OK);
        EXPECT_EQ(writer->put_STaxPrepInfo(preparer), S_OK);
        EXPECT_EQ(writer->DoFileHeader(system), E_POINTER) << st;
        writer->Release();
    }
}


// The fields of these states' files over the fixture, where their rules put them.
TEST_F(StateWriters, KansasToNevadaFieldsStandWhereTheirRulesPutThem) {
    const Position cases[] = {
        {"KS", 1, 154, 163, "95814 0001", "the preparer's ZIP: five digits, a blank and the four"},
        {"KS", 2, 253, 262, "95814-0001", "the authorization record's ZIP as stored"},
        {"KS", 3, 150, 158, "    94105", "a five-digit ZIP leaves the extension blank"},
        {"KS", 7, 150, 158, "234599501", "a ZIP+4: its four digits before its five"},
        {"KS", 3, 173, 187, "123456         ", "the account's first six digits"},
        {"KS", 4, 147, 152, "123456", "and in every employee record"},
        {"KS", 4, 212, 221, "111032024 ", "months, period, UI wages above zero"},
        {"KS", 8, 212, 221, "0010320241", "a month flag of 2 is not worked; no UI wages give 1"},
        {"KS", 5, 64, 91, "0000000200000000000001300000", "UI and excess wages"},
        {"KS", 10, 1, 25, "F00000000030000000002UTAX", "three employees of two employers"},
        {"KY", 1, 243, 250, "04152024", "the day the file is made"},
        {"KY", 2, 173, 181, "KY123456 ", "ten letters and digits: the first eight, no suffix"},
        {"KY", 5, 69, 87, "0000000022233.02700", "0.027 on 8,234.56 taxable is 222.33"},
        {"KY", 5, 227, 247, "000000200000010000002", "the month counts"},
        {"KY", 6, 173, 181, "         ", "WAGE2 has no account number"},
        {"LA", 1, 274, 295, "ATTN: TAX DEPT        ", "the submitter's attention line"},
        {"LA", 1, 342, 350, "958140001", "the preparer's ZIP+4"},
        {"LA", 2, 26, 26, "0", "the business goes on"},
        {"LA", 2, 219, 231, "R B2203202425", "employment code, B, the state's code, the period and 25"},
        {"LA", 2, 253, 253, "0", "no ACH payment"},
        {"LA", 3, 203, 224, "0000012350000000123500", "1,234.56 is 1,235 whole dollars"},
        {"LA", 4, 298, 307, "0001300000", "the excess of the whole dollars"},
        {"LA", 5, 165, 173, "995012345", "the company's ZIP+4"},
        {"LA", 6, 54, 68, "Xavier         ", "the whole middle name"},
        {"MA", 2, 149, 158, "     94105", "a five-digit ZIP"},
        {"MA", 6, 149, 158, "-234599501", "a ZIP+4"},
        {"MA", 3, 46, 63, "032400000000130000", "the period and the gross wages"},
        {"MA", 3, 130, 146, "13   03190000UTAX", "13 weeks, hired in March 2019, not terminated"},
        {"MA", 7, 130, 146, "00   00000324UTAX", "no hire date, terminated in March 2024"},
        {"MA", 9, 1, 40, "F00000000030000000002UTAX000000002130000", "the file's employees, employers and gross wages"},
        {"MD", 1, 2, 17, "12345678  241   ", "the account, the year and the quarter"},
        {"MD", 1, 27, 40, "M OBr 00123456", "the first initial, the last name's first three letters, the wages"},
        {"MD", 2, 18, 26, "I        ", "an SSN of eight digits"},
        {"MD", 3, 2, 11, "          ", "WAGE2 has no account number"},
        {"ME", 1, 194, 207, "916555014277  ", "the contact's telephone digits and extension"},
        {"ME", 3, 173, 182, "12345678  ", "the unemployment account"},
        {"ME", 3, 209, 228, "9511122230042   0002", "the preparer, its MESUI number, two employees with withholding"},
        {"ME", 3, 258, 268, "941234567  ", "the federal id again in eleven characters"},
        {"ME", 4, 64, 105, "000000001300000000000000000000000000130000", "gross, excess and taxable wages"},
        {"ME", 5, 64, 105, "000000020000000000000130000000000000700000", "13,000.00 of 20,000.00 are excess"},
        {"ME", 4, 205, 226, "N     0111765432101  0", "not seasonal, months, the ME account, not female"},
        {"ME", 6, 88, 122, "00000000224100000000049800000010067", "224.10 at 0.027, MEWD's 4.98, liabilities of 100.67"},
        {"ME", 6, 145, 152, "02700006", "the rates in ten-thousandths"},
        {"ME", 6, 175, 198, "000000229080000000022908", "the amount due twice"},
        {"ME", 7, 1, 27, "R01312024000004500000004500", "January's withholding liability"},
        {"ME", 10, 215, 226, "           0", "WAGE2 has no ME record"},
        {"ME", 11, 101, 111, "00000000000", "nor a MEWD record"},
        {"ME", 12, 1, 55, "F00000000030000000002UTAX               000000002130000", "the file's counts and gross wages"},
        {"MI", 1, 139, 158, "CA             94105", "the state in ten characters, the ZIP's first five"},
        {"MI", 3, 128, 143, "032024002000000 ", "the period, 20,000.00, no family"},
        {"MI", 4, 35, 47, "0000002123456", "the company's UI wages"},
        {"MI", 8, 1, 1, "Z", "the closing record"},
        {"MN", 1, 130, 134, "13481", "13 weeks and 480.5 hours"},
        {"MN", 1, 147, 165, "12345678       0000", "eight digits: the base, and the suffix 000"},
        {"MN", 2, 205, 214, "S    1 101", "seasonal, an officer, months 1 and 3"},
        {"MN", 1, 215, 232, "032024032019000000", "the period, hired in March 2019, not terminated"},
        {"MN", 3, 221, 232, "000000032024", "no hire date, terminated in March 2024"},
        {"MN", 3, 147, 154, "00000000", "WAGE2 has no account number"},
        {"MO", 1, 208, 213, "MO1   ", "the MOSUI filing code"},
        {"MO", 1, 243, 250, "04152024", "the day the file is made"},
        {"MO", 3, 173, 187, "MO12345678     ", "the account's letters and digits"},
        {"MO", 4, 209, 232, "00 111032024032019000000", "no P employee: no termination month"},
        {"MO", 6, 82, 100, ".027000000000022233", "0.027 on 8,234.56 taxable is 222.33"},
        {"MO", 6, 175, 198, "000000222330000000040050", "the due again and the deposits of 150.00 and 250.50"},
        {"MO", 10, 41, 85, "000000002123456000000001300000000000000823456", "the file's UI, excess and taxable wages"},
        {"MO", 10, 116, 139, "000000020000000100000003", "the file's month counts"},
        {"MS", 1, 44, 63, "28    00000000123456", "the state's code and the UI wages"},
        {"MS", 1, 147, 161, "12345678       ", "the account's digits"},
        {"MS", 3, 215, 220, "032024", "the period"},
        {"MT", 1, 243, 248, "041524", "the day the file is made"},
        {"MT", 3, 149, 158, "     94105", "a five-digit ZIP"},
        {"MT", 7, 149, 158, "-234599501", "a ZIP+4"},
        {"MT", 6, 82, 100, ".028800000000023716", "0.027 and MTSUR's 0.0018 on 8,234.56"},
        {"MT", 9, 82, 87, ".03400", "WAGE2 has no MTSUR record"},
        {"NC", 1, 197, 202, "9     ", "the preparer's NCSUI code, digits only"},
        {"NC", 2, 205, 206, "N ", "not seasonal"},
        {"NC", 3, 205, 206, "S ", "seasonal"},
        {"NC", 4, 1, 28, "N123456712024000020000100002", "the account, quarter, year and month counts"},
        {"NC", 4, 62, 68, "9     I", "the preparer's code again"},
        {"ND", 1, 221, 229, "ND7     D", "the NDSUI code and indicator"},
        {"ND", 2, 171, 189, "38       1234567803", "the account right-justified"},
        {"ND", 6, 173, 187, "               ", "WAGE2 has no account number"},
        {"NE", 1, 159, 187, "S        B31     000012345678", "the account zero-filled to twelve"},
        {"NE", 3, 11, 37, "Lee Sam                    ", "no middle name"},
        {"NE", 2, 124, 140, "31  0324000123456", "the state's code, the period and the wages"},
        {"NH", 1, 1, 47, "123456789O'Brien-Walsh Mary A00012345612345678 ", "SSN, name, wages and account"},
        {"NH", 3, 39, 47, "         ", "WAGE2 has no account number"},
        {"NV", 1, 342, 350, "958140001", "the preparer's ZIP+4"},
        {"NV", 1, 423, 437, "9165550142     ", "the telephone's digits"},
        {"NV", 1, 489, 500, "9165550143 S", "the fax's digits"},
        {"NV", 2, 40, 60, "Wage One Bakery, Inc.", "no alternate name: the company's name"},
        {"NV", 3, 19, 48, "Mary Ann       Quinn          ", "first and middle name"},
        {"NV", 3, 248, 256, "941234567", "the federal id in every wage record"},
        {"NV", 3, 338, 350, "0000000000000", "no tips"},
        {"NV", 5, 1, 44, "RS32SUMM  941234567 951112223 032024 0000002", "the summary's ids, period and count"},
        {"NV", 5, 104, 126, "0000002 0000001 0000002", "the month counts"},
    };
    std::map<std::string, std::vector<std::string>> files;
    for (const Position& c : cases) {
        if (files.count(c.state)) continue;
        WriterRun run;
        RunWriter(system, preparer, c.state, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << c.state << " " << run.error;
        files[c.state] = run.sink.Lines();
    }
    ExpectPositions(files, std::vector<Position>(std::begin(cases), std::end(cases)));
}

// An employee of the fixture with some values changed.
Employee With(Employee e, std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto& [name, value] : values) e.Set(name, value);
    return e;
}

// WAGE3's values: nine bare ZIP digits, a contact, a business that ended, an alternate name, an
// ACH payment and its chosen rates and account numbers.
TEST_F(StateWriters, ACompanysChosenValuesReachTheirFields) {
    const Employee tenThousand =
        With(employees[0], {{"co", "WAGE3"}, {"QSUIWages", "10000"}, {"QSUITaxableWages", "10000"}, {"QGrossWages", "10000"}});
    auto lines = [&](const char* state, std::vector<Employee> people, WriterRun* run) {
        RunWriter(system, preparer, state, {{"WAGE3", people}}, kMarch31, run);
        EXPECT_EQ(run->hr, S_OK) << state << " " << run->failedCall << ": " << run->error;
        ReadBack(state, run->sink.Lines());
        return run->sink.Lines();
    };
    WriterRun ks;
    std::vector<std::string> f = lines("KS", {tenThousand}, &ks);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[2].substr(149, 9), "123466603") << "nine bare digits are a ZIP+4";
    EXPECT_EQ(f[2].substr(172, 15), "123456         ") << "account 12-345678-9";
    EXPECT_EQ(f[3].substr(146, 6), "123456");

    // A Kentucky account of seven digits fails its company, naming it; nothing of it is written.
    vosk::fixtures::RunSql("UPDATE CTax SET taxId = '123-4567' WHERE co = 'WAGE3' AND tcode = 'KYSUI'");
    WriterRun ky;
    RunWriter(system, preparer, "KY", {{"WAGE3", {tenThousand}}}, kMarch31, &ky);
    EXPECT_EQ(ky.hr, E_FAIL);
    EXPECT_EQ(ky.failedCall, "DoCompanyHeader");
    EXPECT_EQ(ky.error.rfind("Company WAGE3: the account number 123-4567 has seven letters and digits", 0), 0u) << ky.error;
    EXPECT_EQ(ky.sink.Lines().size(), 1u) << "the transmitter record alone";

    WriterRun la;
    const Employee whole = With(employees[0], {{"co", "WAGE3"}, {"QSUIWages", "1234.40"}, {"QSUITaxableWages", "1234.60"},
                                               {"middleName", "Bartholomew-Jones"}});
    f = lines("LA", {whole}, &la);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1].substr(25, 1), "1") << "the business ended";
    EXPECT_EQ(f[1].substr(118, 22), "Floor 2               ") << "the second address line";
    EXPECT_EQ(f[1].substr(218, 1), "A") << "the employment code";
    EXPECT_EQ(f[1].substr(252, 1), "1") << "paid by ACH";
    EXPECT_EQ(f[2].substr(53, 15), "Bartholomew-Jon") << "a middle name cut to 15";
    EXPECT_EQ(f[2].substr(202, 22), "0000012340000000123500") << "1,234.40 and 1,234.60 in whole dollars";
    EXPECT_EQ(f[2].substr(297, 10), "0000000000") << "the excess of -1 dollar";
    ASSERT_EQ(la.sink.warnings.size(), 1u);
    EXPECT_EQ(la.sink.warnings[0], "Company WAGE3, employee 1001 (O'Brien-Walsh, Mary Ann): positions 298-307 of record RS holds the "
                                   "negative value -1.00, written as zeros.");

    WriterRun mo;
    f = lines("MO", {tenThousand}, &mo);
    EXPECT_EQ(f[2].substr(172, 15), "MO1234A5       ") << "the account's letters and digits";
    EXPECT_EQ(f[2].substr(208, 44), "Casey Contact                 7855550133    ") << "the company's contact";
    EXPECT_EQ(f[4].substr(81, 19), ".031500000000031500") << "0.0315 on 10,000.00 is 315.00";
    EXPECT_EQ(f[4].substr(174, 24), "000000315000000000000000") << "the due again; no deposits";

    WriterRun mt;
    f = lines("MT", {tenThousand}, &mt);
    EXPECT_EQ(f[4].substr(81, 19), ".013800000000013800") << "0.012 and MTSUR's 0.0018 on 10,000.00 is 138.00";
    EXPECT_EQ(f[4].substr(174, 11), "00000013800");

    WriterRun nv;
    f = lines("NV",
              {With(employees[0], {{"QSUIWages", "5000"}, {"QTips", "300"}}), With(employees[0], {{"QSUIWages", "5000"}, {"QTips", "6000"}})},
              &nv);
    EXPECT_EQ(f[1].substr(39, 57), "Wage Three Alternate                                     ") << "the alternate name";
    EXPECT_EQ(f[1].substr(164, 9), "666031234");
    EXPECT_EQ(f[2].substr(337, 9), "000030000") << "tips below the UI wages";
    EXPECT_EQ(f[3].substr(337, 9), "000500000") << "tips above them: the UI wages";
}

TEST_F(StateWriters, MaineCountsWithholdingAndWritesWithholdingOnlyCompaniesWithoutUnemployment) {
    // 0.024 on 1,234.56 is 29.63; MEWD's 0.0006 on it 0.74; two of three employees withhold.
    const Employee a = With(employees[0], {{"QGrossWages", "1234.56"}, {"QSUIWages", "1234.56"}, {"QSUITaxableWages", "1234.56"},
                                           {"QSITWWages", "100"}});
    const Employee b = With(employees[2], {{"ID", "2002"}, {"QSITWWages", "50"}, {"sex", "F"}, {"workedMonth1", "1"}});
    const Employee c = With(employees[2], {{"ID", "2003"}, {"QSITWWages", "0"}, {"sex", "f"}, {"workedMonth1", "1"}});
    WriterRun run;
    RunWriter(system, preparer, "ME", {{"WAGE3", {a, b, c}}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    std::vector<std::string> f = run.sink.Lines();
    ReadBack("ME", f);
    ASSERT_EQ(f.size(), 8u);  // A, B, E, three S, T, F: WAGE3 has no liabilities
    EXPECT_EQ(f[2].substr(224, 4), "0002");
    EXPECT_EQ(f[4].substr(225, 1), "1") << "F is female";
    EXPECT_EQ(f[5].substr(225, 1), "0") << "f is not";
    const std::string& t = f[6];
    EXPECT_EQ(t.substr(87, 13), "0000000002963");
    EXPECT_EQ(t.substr(100, 11), "00000000074");
    EXPECT_EQ(t.substr(144, 8), "02400006");
    EXPECT_EQ(t.substr(174, 24), "000000030370000000003037") << "29.63 and 0.74";
    EXPECT_EQ(t.substr(226, 42), "000000300000010000003000000100000000000001") << "months, and F's alone among the female ones";

    // WAGEME has no MESUI record, only ME's: no unemployment figures, its liability still listed.
    WriterRun only;
    RunWriter(system, preparer, "ME", {{"WAGEME", {employees[0]}}}, kMarch31, &only);
    ASSERT_EQ(only.hr, S_OK) << only.error;
    f = only.sink.Lines();
    ReadBack("ME", f);
    ASSERT_EQ(f.size(), 7u);  // A, B, E, S, T, R, F
    EXPECT_EQ(f[2].substr(172, 10), "0000000000");
    EXPECT_EQ(f[3].substr(63, 42), std::string(42, '0')) << "no unemployment wages";
    EXPECT_EQ(f[3].substr(146, 10), "0000000000");
    EXPECT_EQ(f[3].substr(176, 14), "00000000123456") << "the withholding wages are written";
    EXPECT_EQ(f[3].substr(214, 11), "555        ") << "its ME account";
    EXPECT_EQ(f[4].substr(12, 10), "          ");
    EXPECT_EQ(f[4].substr(26, 42), std::string(42, '0'));
    EXPECT_EQ(f[4].substr(87, 36), std::string(36, '0')) << "no contributions, MEWD or liability total";
    EXPECT_EQ(f[4].substr(144, 4), "0000") << "no rate";
    EXPECT_EQ(f[5].substr(0, 27), "R03312024000001250000001250");

    WriterRun neither;
    RunWriter(system, preparer, "ME", {{"WAGE83", {employees[0]}}}, kMarch31, &neither);
    EXPECT_EQ(neither.hr, E_FAIL);
    EXPECT_NE(neither.error.find("Company WAGE83 has no tax record MESUI in force on 03/31/2024 (nor ME)"), std::string::npos)
        << neither.error;
}

TEST_F(StateWriters, MissouriWritesTerminationMonthsOfPEmployeesAndTotalsTheFile) {
    struct Case {
        const char* empType;
        const char* termDate;
        const char* at209, *at227;
    } cases[] = {{"P", "2024-02-15", "1", "022024"}, {"p", "2024-02-15", "0", "000000"}, {"", "2024-02-15", "0", "000000"},
                 {"P", "", "1", "000000"}};
    std::vector<Employee> people;
    for (const Case& c : cases) people.push_back(With(employees[0], {{"empType", c.empType}, {"termDate", c.termDate}}));
    WriterRun run;
    RunWriter(system, preparer, "MO", {{"WAGE3", people}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    std::vector<std::string> f = run.sink.Lines();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(f[3 + i].substr(208, 1), cases[i].at209) << "\"" << cases[i].empType << "\"";
        EXPECT_EQ(f[3 + i].substr(226, 6), cases[i].at227) << "\"" << cases[i].empType << "\" " << cases[i].termDate;
    }
    WriterRun seven;
    RunWriter(system, preparer, "MO", {{"WAGE3", Generated(3, "WAGE3")}, {"WAGE1", Generated(4, "WAGE1")}}, kMarch31, &seven);
    ASSERT_EQ(seven.hr, S_OK) << seven.error;
    f = seven.sink.Lines();
    ReadBack("MO", f);
    EXPECT_EQ(f.back().substr(0, 25), "F00000000070000000002UTAX");
}

TEST_F(StateWriters, MarylandWritesItsContributionFileWhenTheFileEnds) {
    const std::string temp = home.path() + "/temp/";
    vosk::fixtures::RunSql("INSERT INTO SFolder (folderName, path) VALUES ('Temp', '" + temp + "')");
    WriterRun run;
    RunWriter(system, preparer, "MD", Fixture(), kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    EXPECT_EQ(run.sink.warnings, kUnusableSsn);
    const std::string contribution = ReadFile(temp + "MD123.txt");
    if (std::getenv("VOSK_UPDATE_GOLDEN")) std::ofstream(GoldenPath("MD.contribution"), std::ios::binary) << contribution;
    EXPECT_EQ(contribution, ReadFile(GoldenPath("MD.contribution")));
    Sink read;
    read.bytes = contribution;
    std::vector<std::string> lines = read.Lines();
    ASSERT_EQ(lines.size(), 2u);  // one line a company
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 155u);
    // The company's wages are those of its employee records: 1,234.56 and 20,000.00.
    std::vector<std::string> data = run.sink.Lines();
    EXPECT_EQ(std::atol(data[0].substr(32, 8).c_str()) + std::atol(data[1].substr(32, 8).c_str()), 2123456);
    EXPECT_EQ(lines[0].substr(14, 27), "100002223312345678  2410270") << "222.33 due, the account, 24, quarter 1, 0.027";
    EXPECT_EQ(lines[0].substr(41, 58), "000020000100002000021234560000130000000000823456000022233" "0") << "months, wages, due again";
    EXPECT_EQ(lines[1].substr(14, 27), "1000000000          2410340") << "WAGE2: no account, 0.034";

    // Without an MDSUI item the file is MDCONTFILE.txt, and no warning is given.
    IDispatch* bare = Preparer("SWPREP0");
    ASSERT_TRUE(bare);
    WriterRun plain;
    RunWriter(system, bare, "MD", Fixture(), kMarch31, &plain);
    bare->Release();
    ASSERT_EQ(plain.hr, S_OK) << plain.error;
    EXPECT_EQ(plain.sink.warnings, kUnusableSsn) << "no warning of the item";
    EXPECT_EQ(ReadFile(temp + "MDCONTFILE.txt"), contribution);

    // A run that fails at its last company leaves no contribution file, whole or half.
    std::filesystem::remove_all(temp);
    WriterRun failed;
    RunWriter(system, preparer, "MD", {{"WAGE1", {employees[0]}}, {"WAGE83", {employees[1]}}}, kMarch31, &failed);
    EXPECT_EQ(failed.hr, E_FAIL);
    EXPECT_EQ(failed.failedCall, "DoCompanyHeader");
    EXPECT_TRUE(!std::filesystem::exists(temp) || std::filesystem::is_empty(temp)) << "nothing is left in " << temp;
}

// New Jersey's companies: WAGE3 with two employees whose base weeks the procedure counts from
// their history, three whose SSNs the state refuses and one not in the file; WAGE2 with one
// refused SSN, so its "M" record stands alone.
TEST_F(StateWriters, NewJerseyLeavesOutRefusedSsnsAndCountsBaseWeeksFromHistory) {
    auto inFile = [](Employee e, std::initializer_list<std::pair<const char*, const char*>> values) {
        e.Set("includeInFile", "1");
        return With(e, values);
    };
    const std::vector<Company> companies = {
        {"WAGE3",
         {inFile(employees[0], {{"ssn", "666-55-4444"}, {"ID", "N01"}, {"lastname", "O'Brien-Smith"}, {"middleName", "J."}}),
          inFile(employees[1], {{"ssn", "212345678"}, {"ID", "N02"}, {"lastname", "Shore"}, {"firstname", "Ned"}}),
          inFile(employees[0], {}),                                          // 123-45-6789
          inFile(employees[0], {{"ssn", "812-34-5678"}, {"ID", "X8"}}),
          inFile(employees[0], {{"ssn", "912-34-5678"}, {"ID", "X9"}}),
          With(employees[1], {{"includeInFile", "0"}})}},                    // not in the file: no warning
        {"WAGE2", {inFile(employees[2], {})}}};
    WriterRun run;
    run.sink.noProgress = true;  // warnings go to the progress object, not the driver
    RunWriter(system, preparer, "NJ", companies, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.failedCall << ": " << run.error;
    if (std::getenv("VOSK_UPDATE_GOLDEN")) std::ofstream(GoldenPath("NJ"), std::ios::binary) << run.sink.bytes;
    EXPECT_EQ(run.sink.bytes, ReadFile(GoldenPath("NJ")));
    EXPECT_EQ(run.sink.writes, 2) << "one text a company";
    const std::vector<std::string> warnings = {
        "Company: Wage Three Works, Employee: O'Brien-Walsh, ID: 1001 has bad SSN: 123456789, skipping.",
        "Company: Wage Three Works, Employee: O'Brien-Walsh, ID: X8 has bad SSN: 812345678, skipping.",
        "Company: Wage Three Works, Employee: O'Brien-Walsh, ID: X9 has bad SSN: 912345678, skipping.",
        "Company: Wage Two Filing Name, Employee: Zero, ID: 2001 has bad SSN: 987654321, skipping."};
    EXPECT_EQ(run.sink.warnings, warnings);
    std::vector<std::string> f = run.sink.Lines();
    ReadBack("NJ", f);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].substr(0, 16), "M123456789000  W") << "the account's digits zero-filled on the right";
    EXPECT_EQ(f[0].substr(111, 44), "6660312341400000200000002123456481230000NJ5 ") << "ZIP, quarter, year, count, wages, ids";
    EXPECT_EQ(f[1].substr(0, 54), "B666554444OBrienSmith Mary Ann J        00000012345606")
        << "letters of the names; six base weeks";
    EXPECT_EQ(f[2].substr(52, 2), "13") << "a check of the whole quarter";
    EXPECT_EQ(f[3].substr(120, 22), "14" + std::string(20, '0')) << "WAGE2: all left out";

    // A quarter the base-week amount is not known for: the procedure fails, the company's warning
    // says so, and the records carry "00".
    vosk::fixtures::RunSql("DELETE FROM SVariable WHERE name = 'NJBaseWeek' AND startDate = '2024-01-01'");
    WriterRun unknown;
    RunWriter(system, preparer, "NJ", {companies[0]}, kMarch31, &unknown);
    ASSERT_EQ(unknown.hr, S_OK) << unknown.error;
    ASSERT_FALSE(unknown.sink.warnings.empty());
    EXPECT_EQ(unknown.sink.warnings[0].rfind("Company WAGE3: KVT_CQMM_NJBaseWeeks could not be run: ", 0), 0u) << unknown.sink.warnings[0];
    EXPECT_NE(unknown.sink.warnings[0].find("No New Jersey base-week amount"), std::string::npos) << unknown.sink.warnings[0];
    EXPECT_NE(unknown.sink.warnings[0].find("; its employees are written without its values."), std::string::npos);
    f = unknown.sink.Lines();
    EXPECT_EQ(f[1].substr(52, 2), "00");
    EXPECT_EQ(f[2].substr(52, 2), "00");
}

TEST_F(StateWriters, AMissingPreparerItemWarnsOnceAFileOrOnceACompanyAsTheStateSays) {
    IDispatch* bare = Preparer("SWPREP0");
    ASSERT_TRUE(bare);
    const std::map<std::string, size_t> warnings = {{"KS", 0}, {"MD", 0}, {"ME", 2}, {"MN", 2}, {"MO", 2},
                                                    {"NC", 4}, {"ND", 2}, {"NJ", 2}, {"NV", 2}};
    for (const auto& [st, count] : warnings) {
        WriterRun run;
        RunWriter(system, bare, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        // New Jersey leaves the employee with an unusable SSN out with its own warning.
        if (st != "NJ") {
            auto ssn = std::find(run.sink.warnings.begin(), run.sink.warnings.end(), kUnusableSsn[0]);
            ASSERT_NE(ssn, run.sink.warnings.end()) << st;
            run.sink.warnings.erase(ssn);
        }
        ASSERT_EQ(run.sink.warnings.size(), count) << st;
        for (size_t i = 0; i < count; i += 2) {
            EXPECT_EQ(run.sink.warnings[i], "Preparer information for " + st + "SUI is not populated, file will be invalid.");
            EXPECT_EQ(run.sink.warnings[i + 1], "See knowledge base article [1137] for more information.");
        }
        std::vector<std::string> f = run.sink.Lines();
        if (st == "ND") {
            EXPECT_EQ(f[0].substr(220, 9), "        D") << "no code, the indicator D";
        } else if (st == "NC") {
            EXPECT_EQ(f[0].substr(196, 6) + f[3].substr(61, 6), std::string(12, ' ')) << "no code in E and N";
        } else if (st == "MO") {
            EXPECT_EQ(f[0].substr(207, 6), "      ") << "no filing code";
        }
    }
    bare->Release();
}

TEST_F(StateWriters, NewHampshireWritesNothingForACompanyWithoutEmployees) {
    WriterRun nh;
    RunWriter(system, preparer, "NH", {{"WAGE1", {}}, {"WAGE2", {}}}, kMarch31, &nh);
    ASSERT_EQ(nh.hr, S_OK) << nh.error;
    EXPECT_EQ(nh.sink.bytes, "");
    WriterRun mi;
    RunWriter(system, preparer, "MI", {{"WAGE1", {}}}, kMarch31, &mi);
    ASSERT_EQ(mi.hr, S_OK) << mi.error;
    EXPECT_EQ(mi.sink.Lines().back(), "Z");
    EXPECT_EQ(mi.sink.Lines()[1].substr(0, 8), "T0000000");
}

}  // namespace

namespace {

using vosk::test::icesa::Read;

// The strict ICESA reader takes the states' files as written and finds what a broken one holds.
TEST_F(StateWriters, TheIcesaReaderTakesTheFilesAndFindsABrokenOne) {
    for (const char* st : {"CA", "PA", "IL", "MA"}) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        EXPECT_EQ(Read(st, run.sink.bytes), std::vector<std::string>{}) << st;
    }
    WriterRun ca;
    RunWriter(system, preparer, "CA", Fixture(), kMarch31, &ca);
    const size_t s = ca.sink.bytes.find("\r\nS") + 2;
    struct Broken {
        std::string bytes, fault;
    } broken[] = {
        // A line break inside the first S record's last name.
        {ca.sink.bytes.substr(0, s + 12) + "\r\n" + ca.sink.bytes.substr(s + 12), "record 2: length 12, not 275"},
        // A second S record the T record does not count.
        {ca.sink.bytes.substr(0, ca.sink.bytes.find("\r\nT") + 2) + ca.sink.bytes.substr(s, 277) +
             ca.sink.bytes.substr(ca.sink.bytes.find("\r\nT") + 2),
         "counts"},
        {std::string(ca.sink.bytes).replace(s + 1, 9, "12345678X"), "is neither nine digits"},
        {std::string(ca.sink.bytes).replace(s + 12, 1, "\xE9"), "not printable ASCII"},
    };
    for (const Broken& b : broken) {
        const std::vector<std::string> faults = Read("CA", b.bytes);
        ASSERT_FALSE(faults.empty()) << b.fault;
        bool named = false;
        for (const std::string& f : faults) named = named || f.find(b.fault) != std::string::npos;
        EXPECT_TRUE(named) << b.fault << ": " << ::testing::PrintToString(faults);
    }
}

// A name or an address that came into the records with a line break, a bar or a letter with
// marks (imported by SQL, past the record's own checks) never cuts a record or shifts a field:
// the texts are folded, the records stay whole.
TEST_F(StateWriters, ARecordTextWithALineBreakOrABarNeverCutsARecord) {
    const Employee odd = With(employees[0], {{"lastname", "Al\r\nva|rez"}, {"firstname", "Jos\xE9"},
                                             {"middleName", "\n"}, {"address1", "12 Main St.\nApt 4"}});
    const std::vector<Company> companies = {{"WAGE1", {odd, employees[1]}}, {"WAGE2", {employees[2]}}};
    for (const char* st : {"CA", "PA", "IL", "MA"}) {
        WriterRun run;
        RunWriter(system, preparer, st, companies, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        EXPECT_EQ(Read(st, run.sink.bytes), std::vector<std::string>{}) << st;
        const size_t s = run.sink.bytes.find("\r\nS") + 2;
        EXPECT_EQ(run.sink.bytes.substr(s + 10, 32), "Alva|rez            Jose        ") << st;
    }
    // New Jersey's names keep their plain letters: the letters with marks are folded first.
    const Employee accented = With(employees[0], {{"ssn", "666-55-4444"}, {"includeInFile", "1"},
                                                  {"lastname", "Mu\xF1oz-Ib\xE1\xF1\x65z"}, {"firstname", "Jos\xE9"},
                                                  {"middleName", ""}});
    WriterRun nj;
    RunWriter(system, preparer, "NJ", {{"WAGE3", {accented}}}, kMarch31, &nj);
    ASSERT_EQ(nj.hr, S_OK) << nj.error;
    const std::vector<std::string> lines = nj.sink.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(10, 30), "MunozIbanez Jose              ");
}

}  // namespace

// The writers of New York to Wyoming and Puerto Rico over the statewage fixture: each file byte for
// byte against golden/<ST>.txt (VOSK_UPDATE_GOLDEN=1 writes them again) and read back by its table,
// the positions each state's rules fix, and the rules of their own: New York's reported employees
// and its "O" companies, Pennsylvania's weeks, Texas's counties and rates, Virginia's numbered
// SSNs, Washington's second rate, Wyoming's hire dates and tips, Vermont's pay types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "procpayroll/statewage/states/TX.h"
#include "tests/procpayroll/statewage/writers.h"

namespace {

using namespace vosk::test;
using namespace vosk::test::statewage;

const char* const kStates[] = {"NY", "OH", "OK", "OR", "PA", "PR", "RI", "SC", "SD",
                               "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY"};

// The warnings a state's fixture file gives: Virginia's WAGE1 has one unusable SSN of two.
std::vector<std::string> FixtureWarnings(const std::string& state) {
    if (state == "VA") return {"Company: Wage One Bakery, Inc. has more than either 25 or 10% bad SSN's. File will be rejected by the state."};
    return kUnusableSsn;
}

// Oregon's records follow each other without a line end: its file is cut into them.
std::vector<std::string> Records(const std::string& state, const Sink& sink) {
    if (state != "OR") return sink.Lines();
    std::vector<std::string> records;
    for (size_t at = 0; at < sink.bytes.size(); at += 512) records.push_back(sink.bytes.substr(at, 512));
    return records;
}

TEST_F(StateWriters, NewYorkToWyomingFilesAreTheirGoldenFilesAndReadBackByTheirTables) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const char* st : kStates) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.failedCall << ": " << run.error;
        if (update) std::ofstream(GoldenPath(st), std::ios::binary) << run.sink.bytes;
        EXPECT_EQ(run.sink.bytes, ReadFile(GoldenPath(st))) << st;
        EXPECT_EQ(run.sink.warnings, FixtureWarnings(st)) << st;
        ReadBack(st, Records(st, run.sink));
    }
}

// The characters from-to (1-based, both included) of a line.
std::string At(const std::string& line, int from, int to) {
    return line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

TEST_F(StateWriters, NewYorkToWyomingFieldsStandWhereTheirRulesPutThem) {
    const Position cases[] = {
        {"NY", 3, 43, 43, "W", "a company found under its tax code"},
        {"NY", 4, 12, 41, "Lee Sam                       ", "no middle name: the name ends in a blank"},
        {"NY", 6, 127, 127, "O", "every employer record"},
        {"NY", 7, 1, 9, "1T0000000", "Q1: an employee without UI wages is not reported"},
        {"NY", 8, 3, 22, "00000000020000000002", "two companies, two reported employees"},
        {"OH", 5, 82, 100, ".027000000000022233", "0.027 on 8,234.56 taxable"},
        {"OH", 2, 149, 158, "     94105", "a five-digit ZIP"},
        {"OH", 6, 149, 158, "-234599501", "a ZIP+4: the hyphen and the extension"},
        {"OH", 9, 116, 139, "000000020000000100000003", "the file's month counts are the companies'"},
        {"OK", 3, 78, 91, "              ", "no excess wages"},
        {"OK", 1, 150, 172, "          R      UTAX40", "no address before the employment code"},
        {"OR", 1, 26, 26, "0", "a business that goes on"},
        {"OR", 2, 203, 224, "0000012345600000123500", "UI wages with cents, taxable wages in whole dollars"},
        {"OR", 2, 338, 340, "481", "480.5 hours"},
        {"OR", 3, 146, 149, "1234", "the ZIP+4's extension"},
        {"OR", 5, 141, 149, "995011234", "nine bare digits"},
        {"PA", 1, 164, 203, "Lee Second                    9165550142", "the second contact and the telephone's digits"},
        {"PA", 1, 249, 275, "Pat Preparer               ", "the contact"},
        {"PA", 3, 173, 187, "PA-1234567-8   ", "the account as the tax record keeps it"},
        {"PA", 4, 130, 142, "1348103190000", "13 weeks, 481 hours, hired 03/2019, no termination"},
        {"PA", 8, 135, 142, "00000324", "no hire date, terminated 03/2024"},
        {"PA", 6, 82, 100, "0270000000000022233", "the rate with six decimals and the contribution"},
        {"PR", 1, 1, 10, "0941234567", "nine digits of the federal number in ten"},
        {"PR", 2, 47, 50, "LEE ", "a name control of three letters"},
        {"PR", 3, 57, 74, "0000000    124000I", "gross wages, quarter and year"},
        {"RI", 1, 2, 34, "000002123456000002123456AGENT-004", "UI wages twice, the transmitter's nine characters"},
        {"RI", 1, 44, 53, "0012345678", "the account's digits in ten"},
        {"RI", 2, 54, 63, "O'Brien-WM", "nine letters of the last name, the first initial"},
        {"RI", 2, 90, 95, "130481", "weeks and hours"},
        {"RI", 4, 44, 53, "0000000000", "WAGE2 has no account number"},
        {"SC", 2, 173, 178, "123456", "the account's first six digits"},
        {"SC", 3, 210, 210, "0", "not an officer"},
        {"SC", 4, 210, 210, "1", "an officer"},
        {"SD", 1, 2, 5, "0324", "month and year"},
        {"SD", 1, 182, 187, "123456", "the account's first six digits"},
        {"TN", 1, 48, 58, "12412345678", "quarter, year and account"},
        {"TN", 2, 10, 36, "Lee Sam                    ", "no middle name"},
        {"TX", 1, 214, 219, "Y12345", "the preparer's Texas identifier"},
        {"TX", 6, 82, 100, ".028100000000023139", "0.027, TXAST 0.001 and TXETT 0.0001 on 8,234.56"},
        {"TX", 6, 248, 257, "0000000002", "no county: none is main, both employees outside"},
        {"TX", 9, 82, 87, ".03400", "WAGE2 has neither second rate"},
        {"UT", 1, 139, 148, "CA        ", "the state in ten"},
        {"UT", 2, 203, 208, "031519", "the hire date"},
        {"UT", 6, 203, 208, "000000", "no hire date"},
        {"VA", 3, 10, 18, "000000001", "123-45-6789 is one of the refused numbers"},
        {"VA", 4, 10, 18, "000000002", "the company's second unusable SSN, of eight digits"},
        {"VA", 7, 10, 18, "987654321", "a usable SSN; the next company numbers its own"},
        {"VA", 3, 248, 267, "00000000000012345678", "the account in twenty"},
        {"VA", 6, 165, 173, "995012345", "the company's ZIP+4"},
        {"VA", 7, 141, 149, "995011234", "nine bare digits"},
        {"VA", 5, 481, 491, "00000022233", "0.027 on 8,234.56 taxable"},
        {"VT", 1, 38, 68, "0001234.56 1234567H 04810000.00", "wages with a point, account, hourly: hours and rate"},
        {"VT", 3, 38, 47, "0000000.00", "no wages"},
        {"WA", 1, 194, 213, "916555014277  654321", "the telephone's digits and the Washington identifier"},
        {"WA", 3, 173, 187, "600123456      ", "the state id number's digits"},
        {"WA", 6, 145, 185, "012500000010293               00000032526", "WACLA 0.0125 on 8,234.56 and the sum of both"},
        {"WA", 7, 149, 158, "2345 99501", "the ZIP+4's four digits, then its five"},
        {"WA", 10, 144, 151, "00000000", "the program's fixed code"},
        {"WI", 1, 176, 187, "12345678  01", "the account in ten"},
        {"WI", 2, 124, 140, "55010324000123456", "state, code, period and UI wages"},
        {"WV", 3, 173, 189, "00000001234567803", "the account in fifteen, the month"},
        {"WV", 10, 1, 40, "F00000000030000000002    000000002123456", "the file's counts and UI wages"},
        {"WY", 1, 258, 266, "000123456", "the state id number in nine"},
        {"WY", 2, 152, 159, "20240201", "hired in the quarter"},
        {"WY", 1, 152, 159, "00000000", "hired years before"},
        {"WY", 2, 240, 246, "C      ", "an officer whose title is none of the codes"},
    };
    std::map<std::string, std::vector<std::string>> files;
    for (const char* st : kStates) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        files[st] = Records(st, run.sink);
    }
    ExpectPositions(files, std::vector<Position>(std::begin(cases), std::end(cases)));
}

// The fixture's first employee with chosen UI and taxable wages.
Employee Paid(const Employee& base, const char* wages, const char* taxable) {
    Employee e = base;
    e.Set("QSUIWages", wages);
    e.Set("QSUITaxableWages", taxable);
    return e;
}

// The first `width` letters of a file's lines, the records' kinds.
std::string Kinds(const std::vector<std::string>& lines, size_t width = 1) {
    std::string kinds;
    for (const std::string& line : lines) kinds += line.substr(0, width);
    return kinds;
}

// The first and the last line of a file that start with `kind`.
std::string First(const std::vector<std::string>& lines, const std::string& kind) {
    for (const std::string& line : lines)
        if (line.compare(0, kind.size(), kind) == 0) return line;
    return std::string();
}
std::string Last(const std::vector<std::string>& lines, const std::string& kind) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->compare(0, kind.size(), kind) == 0) return *it;
    return std::string();
}

TEST_F(StateWriters, PennsylvaniaTakesTheQuartersWeeksFromThePreparerAndWritesItsRateWithSixDecimals) {
    WriterRun run;
    RunWriter(system, preparer, "PA", {{"WAGE1", {employees[0], employees[1], employees[2]}}, {"WAGE2", {employees[0], employees[1]}}},
              kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    EXPECT_EQ(Kinds(run.sink.Lines()), "ABESSSTESSTF");
    ReadBack("PA", run.sink.Lines());

    // 0.0369 on 1,000.00 taxable is 36.90; the account is cut before its space.
    const Employee thousand = Paid(employees[0], "1000", "1000");
    WriterRun rate;
    RunWriter(system, preparer, "PA", {{"WAGE4", {thousand}}}, kMarch31, &rate);
    ASSERT_EQ(rate.hr, S_OK) << rate.error;
    const std::vector<std::string> lines = rate.sink.Lines();
    EXPECT_EQ(At(lines[2], 173, 187), "1234567        ");
    EXPECT_EQ(At(Last(lines, "T"), 82, 87), "036900");
    EXPECT_EQ(At(Last(lines, "T"), 88, 100), "0000000003690");

    // The weeks in the quarter: 12 to 14 from the item's first two characters, else 13; an
    // employee's weeks worked are written up to them.
    struct Weeks {
        const char* item;
        const char* worked;
        const char* written;
    } cases[] = {{"14", "15", "14"}, {"14", "10", "10"}, {"12 weeks", "13", "12"}, {"", "15", "13"},
                 {"9", "15", "13"},  {"15", "15", "13"}, {"W3", "14", "13"}};
    for (const Weeks& c : cases) {
        vosk::fixtures::RunSql(std::string("UPDATE SPreparerTax SET stateValue2 = '") + c.item +
                               "' WHERE preparerCode = 'SWPREP' AND taxCode = 'PASUI'");
        IDispatch* prep = Preparer("SWPREP");
        ASSERT_TRUE(prep);
        Employee e = employees[0];
        e.Set("weeksWorked", c.worked);
        WriterRun weeks;
        RunWriter(system, prep, "PA", {{"WAGE1", {e}}}, kMarch31, &weeks);
        prep->Release();
        ASSERT_EQ(weeks.hr, S_OK) << weeks.error;
        EXPECT_EQ(At(weeks.sink.Lines()[3], 130, 131), c.written) << "\"" << c.item << "\", " << c.worked << " weeks worked";
        EXPECT_TRUE(weeks.sink.warnings.empty()) << c.item << ": an item with weeks of no use is no warning";
    }
    // A preparer without a "PASUI" item: the two warnings, and 13 weeks.
    IDispatch* bare = Preparer("SWPREP0");
    ASSERT_TRUE(bare);
    Employee fifteen = employees[0];
    fifteen.Set("weeksWorked", "15");
    WriterRun none;
    RunWriter(system, bare, "PA", {{"WAGE1", {fifteen}}}, kMarch31, &none);
    bare->Release();
    ASSERT_EQ(none.hr, S_OK) << none.error;
    EXPECT_EQ(none.sink.warnings, (std::vector<std::string>{"Preparer information for PASUI is not populated, file will be invalid.",
                                                            "See knowledge base article [1137] for more information."}));
    EXPECT_EQ(At(none.sink.Lines()[3], 130, 131), "13");
}

TEST_F(StateWriters, NewYorkReportsYearToDateWithholdingInTheFourthQuarterAndMarksCompaniesFoundUnderNY) {
    Employee withheld = employees[2];  // no UI wages of the quarter
    withheld.Set("YTDSITWWages", "4000");
    withheld.Set("YTDSITWAmount", "300");
    withheld.Set("YTDNYCWAmount", "20.25");
    withheld.Set("YTDYONWAmount", "1.5");
    Employee nothing = employees[2];
    nothing.Set("ID", "2002");
    WriterRun q4;
    RunWriter(system, preparer, "NY", {{"WAGE2", {withheld, nothing}}}, DateOf("2024-12-31"), &q4);
    ASSERT_EQ(q4.hr, S_OK) << q4.error;
    std::vector<std::string> lines = q4.sink.Lines();
    ASSERT_EQ(lines.size(), 5u) << "1A, 1E, one 1W, 1T, 1F";
    EXPECT_EQ(At(lines[2], 45, 88), "00000000000000 00000000400000 00000000032175");
    EXPECT_EQ(At(lines[3], 1, 9), "1T0000001");
    EXPECT_EQ(At(lines[3], 75, 88), "00000000032175");
    ReadBack("NY", lines);
    WriterRun q2;
    RunWriter(system, preparer, "NY", {{"WAGE2", {withheld}}}, DateOf("2024-06-30"), &q2);
    ASSERT_EQ(q2.hr, S_OK) << q2.error;
    EXPECT_EQ(Kinds(q2.sink.Lines(), 2), "1A1E1T1F") << "no 1W before the fourth quarter";

    // A company known only under "NY": "O" in its employees' records; the next one "W" again.
    WriterRun keys;
    RunWriter(system, preparer, "NY", {{"WAGE4", {employees[0]}}, {"WAGE1", {employees[0]}}}, kMarch31, &keys);
    ASSERT_EQ(keys.hr, S_OK) << keys.error;
    lines = keys.sink.Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(At(lines[2], 43, 43), "O");
    EXPECT_EQ(At(lines[5], 43, 43), "W");
    // Neither under the tax code nor under "NY": the company fails, named.
    WriterRun missing;
    RunWriter(system, preparer, "NY", {{"WAGECA", {employees[0]}}}, kMarch31, &missing);
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_NE(missing.error.find("Company WAGECA has no tax record NYSUI in force on 03/31/2024 (nor NY)"), std::string::npos)
        << missing.error;
}

TEST_F(StateWriters, TexasNamesTheCountyMostOfACompanysEmployeesAreCountedUnder) {
    auto in = [&](std::initializer_list<const char*> counties) {
        std::vector<Employee> out;
        int n = 0;
        for (const char* county : counties) {
            Employee e = employees[0];
            e.Set("ID", "C" + std::to_string(++n));
            e.Set("county", county);
            out.push_back(e);
        }
        return out;
    };
    struct Case {
        std::vector<Employee> staff;
        const char* main;  // and the employees outside it, at 248-257
        const char* why;
    } cases[] = {
        {in({"201", "157", "harris", "157", "201"}), "2010000002", "201 three times, Harris in capitals or not is 201"},
        {in({"157", "201", "201", "157"}), "1570000002", "of counties counted as often, the first counted"},
        {in({"", "Nowhere", "0", "Harris County"}), "0000000004", "no code, no county: none is the main one"},
        {in({"Nowhere", "", "Lipscomb"}), "2950000002", "the right spelling of LIPCOMB"},
        {in({"WARK", "ward", "somervell"}), "4750000001", "the table's spelling and the right one"},
        {{}, "0000000000", "a company without employees"},
    };
    for (const Case& c : cases) {
        WriterRun run;
        RunWriter(system, preparer, "TX", {{"WAGE1", c.staff}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        EXPECT_EQ(At(Last(run.sink.Lines(), "T"), 248, 257), c.main) << c.why;
        EXPECT_TRUE(run.sink.warnings.empty()) << c.why;
    }
    // One company's counties do not run into the next's.
    WriterRun two;
    RunWriter(system, preparer, "TX", {{"WAGE1", in({"157", "157"})}, {"WAGE2", in({"201"})}}, kMarch31, &two);
    ASSERT_EQ(two.hr, S_OK) << two.error;
    EXPECT_EQ(At(Last(two.sink.Lines(), "T"), 248, 257), "2010000000");
    // 0.0265 and TXAST's 0.001 are 2.75%: 0.0275 on 1,234.56 is 33.95.
    WriterRun rate;
    RunWriter(system, preparer, "TX", {{"WAGE4", {employees[0]}}}, kMarch31, &rate);
    ASSERT_EQ(rate.hr, S_OK) << rate.error;
    EXPECT_EQ(At(Last(rate.sink.Lines(), "T"), 82, 100), ".027500000000003395");
}

TEST(TexasCounties, ANameIsItsCodeExactlyAsTheTableWritesItLetterCaseAside) {
    const std::pair<const char*, long> cases[] = {
        {"ANDERSON", 1},  {"BEXAR", 29},      {"DALLAS", 113},    {"EL PASO", 141}, {"Harris", 201}, {"hArRiS", 201},
        {"TARRANT", 439}, {"TRAVIS", 453},    {"ZAVALA", 507},    {"De Witt", 123}, {"DEWITT", 0},   {"Live Oak", 297},
        {"LIVEOAK", 0},   {"", 0},            {"HARRIS ", 0},     {" HARRIS", 0},   {"Harris County", 0}, {"HARR", 0},
        {"LIPCOMB", 295}, {"Lipscomb", 295},  {"SOMERALL", 425},  {"Somervell", 425}, {"WARK", 475}, {"Ward", 475},
    };
    for (auto [name, code] : cases) EXPECT_EQ(vosk::statewage::GetCountyCode(name), code) << "\"" << name << "\"";
    ASSERT_EQ(vosk::statewage::CountyCount(), 254);
    std::set<long> codes;
    for (int n = 1; n <= 254; ++n) {
        const long code = vosk::statewage::GetCountyCode(vosk::statewage::CountyName(n));
        EXPECT_EQ(code, 2 * n - 1) << vosk::statewage::CountyName(n);
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 254u);
}

TEST_F(StateWriters, VirginiaNumbersUnusableSsnsPerCompanyAndWarnsOfTooMany) {
    // n employees of which `bad` have an SSN of eight digits.
    auto staff = [&](int n, int bad) {
        std::vector<Employee> out = Generated(n, "WAGE1");
        for (int i = 0; i < bad; ++i) out[static_cast<size_t>(i)].Set("ssn", "12-345-678");
        return out;
    };
    const char* const kWarning = "Company: Wage One Bakery, Inc. has more than either 25 or 10% bad SSN's. File will be rejected by the state.";
    struct Case {
        int n, bad;
        bool warns;
    } cases[] = {{300, 26, true}, {300, 25, false}, {20, 2, true}, {11, 1, false}, {30, 3, true}, {1000, 25, false}};
    for (const Case& c : cases) {
        WriterRun run;
        RunWriter(system, preparer, "VA", {{"WAGE1", staff(c.n, c.bad)}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        EXPECT_EQ(run.sink.warnings, c.warns ? std::vector<std::string>{kWarning} : std::vector<std::string>{})
            << c.bad << " of " << c.n;
    }
    // The numbering starts again with each company; usable SSNs keep their digits.
    Employee nines = employees[2], ones = employees[2], ok = employees[2];
    nines.Set("ssn", "999-99-9999");
    ones.Set("ssn", "111111111");
    WriterRun two;
    RunWriter(system, preparer, "VA", {{"WAGE1", {employees[0], ok, nines, ones}}, {"WAGE2", {employees[1], ok}}}, kMarch31, &two);
    ASSERT_EQ(two.hr, S_OK) << two.error;
    std::vector<std::string> ssns;
    for (const std::string& line : two.sink.Lines())
        if (line.compare(0, 2, "RS") == 0) ssns.push_back(At(line, 10, 18));
    EXPECT_EQ(ssns, (std::vector<std::string>{"000000001", "987654321", "000000002", "000000003", "000000001", "987654321"}));
    // The account in twenty digits; the file ends with "RF" and zeros.
    WriterRun account;
    RunWriter(system, preparer, "VA", {{"WAGE4", {employees[2]}}}, kMarch31, &account);
    ASSERT_EQ(account.hr, S_OK) << account.error;
    EXPECT_EQ(At(account.sink.Lines()[2], 248, 267), "00000000000001234567");
    EXPECT_EQ(account.sink.Lines().back(), "RF" + std::string(510, '0'));
    // Without a progress object the file is written while no warning is due; a warning due fails
    // the company's trailer.
    WriterRun quiet;
    quiet.withProgress = false;
    RunWriter(system, preparer, "VA", {{"WAGE2", {employees[2]}}}, kMarch31, &quiet);
    EXPECT_EQ(quiet.hr, S_OK) << quiet.error;
    WriterRun due;
    due.withProgress = false;
    RunWriter(system, preparer, "VA", {{"WAGE1", staff(2, 1)}}, kMarch31, &due);
    EXPECT_EQ(due.hr, E_POINTER);
    EXPECT_EQ(due.failedCall, "DoCompanyTrailer");
}

TEST_F(StateWriters, WashingtonAddsItsSecondRateAndWritesRateZeroWithAWarningWithoutIt) {
    Employee e = Paid(employees[0], "10000", "10000");
    e.Set("workedMonth2", "0");
    WriterRun run;
    RunWriter(system, preparer, "WA", {{"WAGE1", {e}}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    EXPECT_TRUE(run.sink.warnings.empty());
    std::string t = Last(run.sink.Lines(), "T");
    EXPECT_EQ(At(t, 82, 87), "027000");
    EXPECT_EQ(At(t, 88, 100), "0000000027000");
    EXPECT_EQ(At(t, 145, 148), "0125");
    EXPECT_EQ(At(t, 149, 159), "00000012500");
    EXPECT_EQ(At(t, 175, 185), "00000039500");
    EXPECT_EQ(At(run.sink.Lines()[3], 212, 214), "101");
    // 5,000.00 of UI wages, 4,000.00 taxable: 1,000.00 of excess.
    const Employee excess = Paid(employees[0], "5000", "4000");
    WriterRun over;
    RunWriter(system, preparer, "WA", {{"WAGE4", {excess}}}, kMarch31, &over);
    ASSERT_EQ(over.hr, S_OK) << over.error;
    EXPECT_EQ(At(over.sink.Lines()[3], 78, 91), "00000000100000");
    // WAGE4 has no "WACLA" record: its rate is 0, and the warning names the company.
    t = Last(over.sink.Lines(), "T");
    EXPECT_EQ(At(t, 145, 159), "000000000000000");
    EXPECT_EQ(At(t, 175, 185), "00000008000") << "0.02 on 4,000.00 alone";
    EXPECT_EQ(over.sink.warnings,
              std::vector<std::string>{"Company WAGE4 has no tax record WACLA in force on 03/31/2024: its rate is taken as 0."});
}

TEST_F(StateWriters, WyomingWritesTheHireDateOfTheQuarterAndTheTipsApart) {
    struct Hire {
        const char* hire;
        const char* rehire;
        const char* written;
        const char* why;
    } hires[] = {
        {"2024-05-10", "", "20240510", "hired in the quarter"},
        {"2023-05-10", "", "00000000", "hired in the same quarter a year before"},
        {"", "2024-06-30", "20240630", "only rehired, in the quarter"},
        {"2019-01-01", "2024-04-02", "20240402", "an old hire, rehired in the quarter"},
        {"2024-04-01", "2024-06-15", "20240615", "both in the quarter: the later"},
        {"2024-05-01", "2019-01-01", "20240501", "hired in the quarter, an older rehire"},
        {"2024-04-05", "2024-07-01", "20240405", "rehired after the quarter: the hire in it"},
        {"2023-01-01", "2024-01-15", "00000000", "neither in the quarter"},
    };
    for (const Hire& h : hires) {
        Employee e = employees[0];
        e.Set("hireDate", h.hire);
        e.Set("rehireDate", h.rehire);
        WriterRun run;
        RunWriter(system, preparer, "WY", {{"WAGE1", {e}}}, DateOf("2024-06-30"), &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        EXPECT_EQ(At(run.sink.Lines()[0], 152, 159), h.written) << h.why;
    }
    struct Tips {
        const char* tips;
        const char* wages;
        const char* tipped;
    } tips[] = {{"150", "000085000", "000015000"}, {"1200", "000000000", "000100000"}, {"0", "000100000", "000000000"}};
    for (const Tips& t : tips) {
        Employee e = employees[0];
        e.Set("QSUIWages", "1000");
        e.Set("QTips", t.tips);
        WriterRun run;
        RunWriter(system, preparer, "WY", {{"WAGE1", {e}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        EXPECT_EQ(At(run.sink.Lines()[0], 132, 140), t.wages) << t.tips << " of tips";
        EXPECT_EQ(At(run.sink.Lines()[0], 202, 210), t.tipped) << t.tips << " of tips";
    }
    struct Officer {
        const char* officer;
        const char* title;
        const char* written;
    } officers[] = {{"1", "President", "C     P"}, {"1", "Director", "C      "}, {"0", "President", "       "},
                    {"1", "president", "C      "}, {"2", "Treasurer", "C     T"}};
    for (const Officer& o : officers) {
        Employee e = employees[0];
        e.Set("officer", o.officer);
        e.Set("title", o.title);
        WriterRun run;
        RunWriter(system, preparer, "WY", {{"WAGE1", {e}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        EXPECT_EQ(At(run.sink.Lines()[0], 240, 246), o.written) << o.officer << " " << o.title;
    }
}

TEST_F(StateWriters, VermontWritesHoursAndRateOnlyForEmployeesPaidByTheHour) {
    struct Pay {
        const char* autopay;
        const char* salary;
        const char* written;  // 56-68: pay type, sex, hours, rate
    } cases[] = {
        {"Hourly", "0", "HF04810012.50"},   {"Salary", "0", "SF           "}, {"", "5000", "SF           "},
        {"", "0", "HF04810012.50"},         {"hourly", "5000", "SF           "}, {"hourly", "0", "HF04810012.50"},
    };
    for (const Pay& c : cases) {
        Employee e = employees[0];
        e.Set("autopay", c.autopay);
        e.Set("salary", c.salary);
        e.Set("hourlyrate", "12.5");
        e.Set("sex", "F");
        WriterRun run;
        RunWriter(system, preparer, "VT", {{"WAGE4", {e}}}, DateOf("2024-06-30"), &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        const std::string line = run.sink.Lines()[0];
        EXPECT_EQ(At(line, 56, 68), c.written) << "\"" << c.autopay << "\", salary " << c.salary;
        EXPECT_EQ(At(line, 35, 55), "2240001234.56 1234567") << "quarter, year, wages and the account's digits";
    }
}

TEST_F(StateWriters, TennesseeDropsTheLeadingZeroOfALongAccount) {
    const std::pair<const char*, const char*> cases[] = {
        {"0123456789", "123456  "}, {"1234567", "1234567 "}, {"012345", "012345  "}, {"01-234-5678", "123456  "}, {"", "        "}};
    for (auto [account, written] : cases) {
        vosk::fixtures::RunSql(std::string("UPDATE CTax SET taxId = '") + account + "' WHERE co = 'WAGE1' AND tcode = 'TNSUI'");
        WriterRun run;
        RunWriter(system, preparer, "TN", {{"WAGE1", {employees[0]}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        EXPECT_EQ(At(run.sink.Lines()[0], 51, 58), written) << account;
    }
    WriterRun q4;
    RunWriter(system, preparer, "TN", {{"WAGE1", {employees[0]}}}, DateOf("2024-12-31"), &q4);
    ASSERT_EQ(q4.hr, S_OK) << q4.error;
    EXPECT_EQ(At(q4.sink.Lines()[0], 48, 50), "424");
}

TEST_F(StateWriters, OregonWritesWholeRecordsWithoutLineEndsAndCapsItsHours) {
    struct Hours {
        const char* hours;
        const char* written;
    } cases[] = {{"1000", "999"}, {"999.4", "999"}, {"5", "5  "}, {"0", "0  "}};
    for (const Hours& h : cases) {
        Employee e = Paid(employees[0], "1000.49", "1000.49");
        e.Set("QHours", h.hours);
        WriterRun run;
        RunWriter(system, preparer, "OR", {{"WAGE1", {e, e}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << run.error;
        ASSERT_EQ(run.sink.bytes.size(), 3u * 512);
        EXPECT_EQ(run.sink.bytes.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(At(run.sink.bytes.substr(512, 512), 338, 340), h.written) << h.hours << " hours";
        EXPECT_EQ(At(run.sink.bytes.substr(512, 512), 203, 224), "0000010004900000100000") << "taxable in whole dollars";
    }
    // A business that ended, known only under "OR".
    WriterRun ended;
    RunWriter(system, preparer, "OR", {{"WAGE4", {employees[0]}}}, kMarch31, &ended);
    ASSERT_EQ(ended.hr, S_OK) << ended.error;
    EXPECT_EQ(At(ended.sink.bytes, 26, 26), "1");
    EXPECT_EQ(At(ended.sink.bytes, 165, 173), "973011234");
    EXPECT_EQ(At(ended.sink.bytes.substr(512), 248, 254), "7654321");
}

TEST_F(StateWriters, RhodeIslandWritesItsTotalBeforeItsEmployees) {
    vosk::fixtures::RunSql("UPDATE SPreparer SET agentIdentifier = '  RI-77  ' WHERE preparerCode = 'SWPREP'");
    IDispatch* prep = Preparer("SWPREP");
    ASSERT_TRUE(prep);
    Employee busy = employees[1];
    busy.Set("QHours", "12000");
    WriterRun run;
    RunWriter(system, prep, "RI", {{"WAGE4", {employees[0], busy, employees[2]}}, {"WAGE1", {}}}, kMarch31, &run);
    prep->Release();
    ASSERT_EQ(run.hr, S_OK) << run.error;
    const std::vector<std::string> lines = run.sink.Lines();
    EXPECT_EQ(Kinds(lines), "TWWWT");
    EXPECT_EQ(At(lines[0], 2, 53), "000002123456000002123456RI-77             0001234567");
    EXPECT_EQ(At(lines[2], 35, 43), "I        ");
    EXPECT_EQ(At(lines[2], 92, 95), "9999");
    EXPECT_EQ(At(lines[4], 2, 25), std::string(24, '0')) << "a company without employees";
    ReadBack("RI", lines);
}

TEST_F(StateWriters, ANegativeExcessIsWrittenAsZerosWithAWarning) {
    const Employee e = Paid(employees[0], "1000", "1200");
    for (const char* st : {"OH", "PA", "WA"}) {
        WriterRun run;
        RunWriter(system, preparer, st, {{"WAGE1", {e}}}, kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        EXPECT_EQ(At(First(run.sink.Lines(), "S"), 78, 91), std::string(14, '0')) << st;
        ASSERT_EQ(run.sink.warnings.size(), 3u) << st << ": the employee's, the company's and the file's excess";
        EXPECT_EQ(run.sink.warnings[0], "Company WAGE1, employee 1001 (O'Brien-Walsh, Mary Ann): positions 78-91 of record S holds the "
                                        "negative value -200.00, written as zeros.")
            << st;
    }
}

TEST_F(StateWriters, NewYorkToWyomingWriteNothingForACompanyThatCannotBeFound) {
    for (const char* st : kStates) {
        WriterRun null;
        RunWriter(system, preparer, st, {{"", {employees[0]}}}, kMarch31, &null);
        EXPECT_EQ(null.hr, E_FAIL) << st;
        EXPECT_EQ(null.failedCall, "DoCompanyHeader") << st;
        for (const std::string& line : Records(st, null.sink)) {
            const Record* r = RecordOf(LayoutOf(st), line);
            ASSERT_TRUE(r) << st;
            EXPECT_EQ(r->phase, Phase::FileHeader) << st << ": a null company writes nothing";
        }
        // A company trailer without its header is refused, as the driver's run without employees
        // would call it.
        IQtrWage* writer = CreateWriter(st);
        ASSERT_TRUE(writer) << st;
        Sink sink;
        kvt_bstr_t code((std::string(st) + "SUI").c_str());
        writer->put_QtrMagMediaProcessor(&sink);
        writer->put_STaxPrepInfo(preparer);
        writer->put_periodEnd(kMarch31);
        writer->put_taxCode(code.GetBSTR());
        ASSERT_EQ(writer->DoFileHeader(system), S_OK) << st;
        const size_t header = sink.bytes.size();
        EXPECT_EQ(writer->DoCompanyTrailer(), E_FAIL) << st;
        EXPECT_EQ(sink.bytes.size(), header) << st;
        writer->Release();
    }
}

}  // namespace

// The writers of New York to Wyoming and Puerto Rico over the statewage fixture: each file byte for
// byte against golden/<ST>.txt (VOSK_UPDATE_GOLDEN=1 writes them again) and read back by its table,
// the positions each state's rules fix, and the rules of their own: New York's reported employees
// and its "O" companies, Pennsylvania's weeks, Texas's counties and rates, Virginia's numbered
// SSNs, Washington's second rate, Wyoming's hire dates and tips, Vermont's pay types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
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
    return {};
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

// A field of a line of a state's fixture file: line (1-based), positions and what they hold.
struct Position {
    const char* state;
    int line, from, to;
    const char* text;
    const char* why;
};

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
    for (const Position& c : cases) {
        const auto& lines = files[c.state];
        ASSERT_LE(c.line, static_cast<int>(lines.size())) << c.state << " " << c.why;
        EXPECT_EQ(At(lines[static_cast<size_t>(c.line - 1)], c.from, c.to), c.text)
            << c.state << " line " << c.line << " " << c.from << "-" << c.to << ": " << c.why;
    }
}

}  // namespace

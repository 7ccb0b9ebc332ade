// The wage-file reader is what every wage-file test trusts, so it is shown to pass a submission
// made here by hand from the publication's record layouts (never by our writer), and to fail
// copies of it broken one way each, naming the record, positions and field of the fault.
#include "Efw2Check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using vosk::efw2check::Check;
using vosk::efw2check::FieldTable;
using vosk::efw2check::Input;
using vosk::efw2check::Options;

// A blank record with its identifier; Put writes text at a 1-based position.
std::string Blank(const char* id) {
    std::string r(512, ' ');
    r.replace(0, 2, id);
    return r;
}
void Put(std::string& r, int start, const std::string& text) { r.replace(start - 1, text.size(), text); }
void Zeros(std::string& r, std::initializer_list<int> starts, int width) {
    for (int at : starts) Put(r, at, std::string(width, '0'));
}

// The records of the sound submission, by index.
enum { RA, RE, RW1, RO1, RW2, RS2, RT, RU, RV, RF };

// Tax year 2024: a submitter, one employer (regular, W-2), two employees, the first with an RO
// record (allocated tips), the second with an RS record, and the totals added by hand.
std::vector<std::string> SoundRecords() {
    std::string ra = Blank("RA");
    Put(ra, 3, "123456789");   // submitter's EIN
    Put(ra, 12, "AB12CD34");   // BSO user id
    Put(ra, 29, "0");          // not a resubmission
    Put(ra, 36, "98");         // in-house program: no vendor code
    Put(ra, 38, "ACME WIDGETS INC");
    Put(ra, 117, "100 MAIN ST");
    Put(ra, 139, "SPRINGFIELD");
    Put(ra, 161, "IL");
    Put(ra, 163, "62701");
    Put(ra, 217, "ACME WIDGETS INC");
    Put(ra, 296, "100 MAIN ST");
    Put(ra, 318, "SPRINGFIELD");
    Put(ra, 340, "IL");
    Put(ra, 342, "62701");
    Put(ra, 347, "1234");
    Put(ra, 396, "JANE DOE");
    Put(ra, 423, "2175550100");
    Put(ra, 446, "payroll@acme.example");
    Put(ra, 500, "L");

    std::string re = Blank("RE");
    Put(re, 3, "2024");
    Put(re, 8, "987654321");
    Put(re, 26, "0");
    Put(re, 40, "ACME WIDGETS INC");
    Put(re, 119, "100 MAIN ST");
    Put(re, 141, "SPRINGFIELD");
    Put(re, 163, "IL");
    Put(re, 165, "62701");
    Put(re, 174, "N");  // kind of employer: none apply
    Put(re, 219, "R");  // regular (Form 941); 220 blank: a W-2 report
    Put(re, 221, "0");
    Put(re, 222, "JANE DOE");
    Put(re, 249, "2175550100");
    Put(re, 279, "payroll@acme.example");

    auto rw = [](const char* ssn, const char* first, const char* last) {
        std::string r = Blank("RW");
        Put(r, 3, ssn);
        Put(r, 12, first);
        Put(r, 42, last);
        Put(r, 88, "1 ELM ST");
        Put(r, 110, "SPRINGFIELD");
        Put(r, 132, "IL");
        Put(r, 134, "62702");
        Zeros(r, {188, 199, 210, 221, 232, 243, 254, 276, 287, 298, 309, 320, 331, 353, 364, 375, 386, 408, 419, 430, 441,
                  452, 463, 474},
              11);
        Put(r, 486, "0");
        Put(r, 488, "0");
        Put(r, 489, "0");
        return r;
    };
    std::string rw1 = rw("123456789", "JOHN", "O'BRIEN-SMITH");
    Put(rw1, 188, "00005000000");  // wages 50,000.00
    Put(rw1, 199, "00000600000");  // federal tax 6,000.00
    Put(rw1, 210, "00005000000");  // social security wages 50,000.00
    Put(rw1, 221, "00000310000");  // social security tax 3,100.00
    Put(rw1, 232, "00005000000");  // Medicare wages 50,000.00
    Put(rw1, 243, "00000072500");  // Medicare tax 725.00
    Put(rw1, 441, "00000300000");  // code AA, Roth 401(k) 3,000.00
    Put(rw1, 463, "00000720000");  // code DD, health coverage 7,200.00
    Put(rw1, 488, "1");            // retirement plan

    std::string ro1 = Blank("RO");
    Zeros(ro1, {12, 23, 34, 45, 56, 67, 78, 89, 111, 122, 133, 144, 275, 286, 297, 308, 319, 330, 341, 363, 374}, 11);
    Put(ro1, 12, "00000012300");  // allocated tips 123.00

    std::string rw2 = rw("234567890", "MARY", "JONES");
    Put(rw2, 27, "ANN");
    Put(rw2, 188, "00000734567");  // 7,345.67
    Put(rw2, 199, "00000012345");  // 123.45
    Put(rw2, 210, "00000734567");
    Put(rw2, 221, "00000045543");  // 455.43
    Put(rw2, 232, "00000734567");
    Put(rw2, 243, "00000010651");  // 106.51

    std::string rs2 = Blank("RS");
    Put(rs2, 3, "17");  // Illinois
    Put(rs2, 10, "234567890");
    Put(rs2, 19, "MARY");
    Put(rs2, 34, "ANN");
    Put(rs2, 49, "JONES");
    Put(rs2, 95, "1 ELM ST");
    Put(rs2, 117, "SPRINGFIELD");
    Put(rs2, 139, "IL");
    Put(rs2, 141, "62702");
    Zeros(rs2, {203, 214}, 11);
    Put(rs2, 274, "17");
    Put(rs2, 276, "00000734567");  // state wages 7,345.67
    Put(rs2, 287, "00000036361");  // state tax 363.61

    std::string rt = Blank("RT");
    Put(rt, 3, "0000002");
    for (int at = 10; at <= 400; at += 15)
        if (at != 115 && at != 220) Put(rt, at, std::string(15, '0'));
    Put(rt, 10, "000000005734567");   // 50,000.00 + 7,345.67
    Put(rt, 25, "000000000612345");   // 6,000.00 + 123.45
    Put(rt, 40, "000000005734567");
    Put(rt, 55, "000000000355543");   // 3,100.00 + 455.43
    Put(rt, 70, "000000005734567");
    Put(rt, 85, "000000000083151");   // 725.00 + 106.51
    Put(rt, 295, "000000000720000");  // code DD
    Put(rt, 370, "000000000300000");  // code AA

    std::string ru = Blank("RU");
    Put(ru, 3, "0000001");
    Zeros(ru, {10, 25, 40, 55, 70, 85, 100, 115, 145, 160, 175, 190, 355, 370, 385, 400, 415, 430, 445, 460, 475}, 15);
    Put(ru, 10, "000000000012300");

    std::string rv = Blank("RV");
    Put(rv, 3, "IL 1 EMPLOYEE 000000000734567 000000000036361");

    std::string rf = Blank("RF");
    Put(rf, 8, "000000002");
    return {ra, re, rw1, ro1, rw2, rs2, rt, ru, rv, rf};
}

std::string Join(const std::vector<std::string>& records, const char* end = "\r\n") {
    std::string file;
    for (const auto& r : records) file += r + end;
    return file;
}

std::string Faults(const std::vector<vosk::efw2check::Fault>& faults) {
    std::string out;
    for (const auto& f : faults) out += (f.file.empty() ? "" : f.file + ": ") + f.Text() + "\n";
    return out;
}
std::string Faults(const std::string& file, const Options& options = {}) { return Faults(Check(file, options)); }

TEST(Efw2Read, HandMadeSubmissionPasses) {
    EXPECT_EQ(Faults(Join(SoundRecords())), "");
    // The publication allows records without delimiters, 512 bytes back to back.
    EXPECT_EQ(Faults(Join(SoundRecords(), ""), Options{.lineEnds = false}), "");
    // Tax year 2025 has the same layout.
    auto records = SoundRecords();
    Put(records[RE], 3, "2025");
    EXPECT_EQ(Faults(Join(records)), "");
}

struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> change;
    std::string faults;  // every fault, whole; "" when the copy is still sound
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto records = SoundRecords();
        c.change(records);
        EXPECT_EQ(Faults(Join(records)), c.faults) << c.what;
    }
}

// Fields that stand where the layout does not put them, amounts that are not amounts, totals
// and counts that do not add up, and missing records.
TEST(Efw2Read, EachBrokenCopyFailsNamingItsField) {
    RunCases({
        {"RT: the code DD total at 400-414 and the FF total at 415-429",
         [](auto& r) {
             Put(r[RT], 295, std::string(15, ' '));
             Put(r[RT], 400, "000000000720000");
             Put(r[RT], 415, "000000000000000");
         },
         "record 7 (RT), positions 295-309, Total Cost of Employer-Sponsored Health Coverage (Code DD): blank where an "
         "amount stands (zeros when there is none)\n"
         "record 7 (RT), positions 400-414, Total Permitted Benefits Under a Qualified Small Employer Health "
         "Reimbursement Arrangement (Code FF): 7200.00 is not the total of the block's RW records (positions 474-484), "
         "0.00\n"
         "record 7 (RT), positions 415-512, Blank: \"000000000000000\" where the field must be blank\n"},
        {"RT total a cent off", [](auto& r) { Put(r[RT], 10, "000000005734568"); },
         "record 7 (RT), positions 10-24, Total Wages, Tips and Other Compensation: 57345.68 is not the total of the "
         "block's RW records (positions 188-198), 57345.67\n"},
        {"RU total a cent off", [](auto& r) { Put(r[RU], 10, "000000000012301"); },
         "record 8 (RU), positions 10-24, Total Allocated Tips: 123.01 is not the total of the block's RO records "
         "(positions 12-22), 123.00\n"},
        {"RW amount that is not in RT", [](auto& r) { Put(r[RW2], 463, "00000000100"); },
         "record 7 (RT), positions 295-309, Total Cost of Employer-Sponsored Health Coverage (Code DD): 7200.00 is "
         "not the total of the block's RW records (positions 463-473), 7201.00\n"},
        {"RT count", [](auto& r) { Put(r[RT], 3, "0000003"); },
         "record 7 (RT), positions 3-9, Total Number of RW Records: 3 where the RW records in the block are 2\n"},
        {"RU count", [](auto& r) { Put(r[RU], 3, "0000002"); },
         "record 8 (RU), positions 3-9, Total Number of RO Records: 2 where the RO records in the block are 1\n"},
        {"RF count", [](auto& r) { Put(r[RF], 8, "000000001"); },
         "record 10 (RF), positions 8-16, Number of RW Records: 1 where the RW records in the submission are 2\n"},
        {"a letter in a money field", [](auto& r) { Put(r[RW1], 199, "0000060000O"); },
         "record 3 (RW), positions 199-209, Federal Income Tax Withheld: \"0000060000O\" is not an amount (digits "
         "only, right-justified and zero-filled)\n"},
        {"an amount not zero-filled", [](auto& r) { Put(r[RO1], 12, "      12300"); },
         "record 4 (RO), positions 12-22, Allocated Tips: \"      12300\" is not an amount (digits only, "
         "right-justified and zero-filled)\n"},
        {"a short record", [](auto& r) { r[RW2].pop_back(); },
         "record 5 (RW): the record is 511 characters, not 512 before its CR LF\n"},
        {"no RF", [](auto& r) { r.pop_back(); }, "file: no RF record ends the submission\n"},
        {"a name moved one position right", [](auto& r) { Put(r[RW2], 42, " JONES"); },
         "record 5 (RW), positions 42-61, Employee Last Name: \" JONES\" is not left-justified\n"},
        {"a lower-case name", [](auto& r) { Put(r[RW1], 12, "John"); },
         "record 3 (RW), positions 12-26, Employee First Name: \"John\" is not upper case\n"},
        {"a letter with a mark (not folded)", [](auto& r) { Put(r[RW1], 42, "M\xC3\xBCLLER            "); },
         "record 3 (RW), positions 42-61, Employee Last Name: a character that is not in the character set (byte "
         "0xC3)\n"},
        {"RA: a required field blank", [](auto& r) { Put(r[RA], 12, "        "); },
         "record 1 (RA), positions 12-19, User Identification (User ID): a required field is blank\n"},
        {"RA: off-the-shelf software without its vendor code", [](auto& r) { Put(r[RA], 36, "99"); },
         "record 1 (RA), positions 20-23, Software Vendor Code: blank, but the software code is 99 (off-the-shelf "
         "software)\n"},
        {"RA: an e-mail address with two @", [](auto& r) { Put(r[RA], 446, "payroll@acme@example"); },
         "record 1 (RA), positions 446-485, Contact E-Mail/Internet: \"payroll@acme@example\" is not a well-formed "
         "e-mail address: it must hold one @\n"},
        {"RA: a country code with a United States address", [](auto& r) { Put(r[RA], 394, "CA"); },
         "record 1 (RA), positions 394-395, Country Code: \"CA\" with a United States address (a state or ZIP "
         "code)\n"},
        {"RE: a kind of employer not in the list", [](auto& r) { Put(r[RE], 174, "Z"); },
         "record 2 (RE), positions 174-174, Kind of Employer: \"Z\" is not one of F, N, S, T, Y or blank\n"},
        {"RE: an EIN prefix never issued", [](auto& r) { Put(r[RE], 8, "073456789"); },
         "record 2 (RE), positions 8-16, Employer/Agent Identification Number (EIN): \"073456789\" begins with 07, "
         "which no EIN does\n"},
        {"RE: text in a blank field", [](auto& r) { Put(r[RE], 319, "X"); },
         "record 2 (RE), positions 319-512, Blank: \"X\" where the field must be blank\n"},
        {"RE: a tax year without a field table", [](auto& r) { Put(r[RE], 3, "2023"); },
         "record 2 (RE), positions 3-6, Tax Year: no field table for tax year 2023 (the table holds 2024-2025); the "
         "block's fields are not read\n"},
        {"RO: nothing to report", [](auto& r) { Put(r[RO1], 12, "00000000000"); },
         "record 4 (RO): an RO record with nothing to report (only blanks and zeros)\n"
         "record 8 (RU), positions 10-24, Total Allocated Tips: 123.00 is not the total of the block's RO records "
         "(positions 12-22), 0.00\n"},
        {"RO: a Puerto Rico amount for a W-2 employee", [](auto& r) { Put(r[RO1], 275, "00000000100"); },
         "record 4 (RO), positions 275-285, Wages Subject to Puerto Rico Tax: 1.00 in a field that does not apply to "
         "the employees of a W-2 employer (tax jurisdiction blank)\n"
         "record 8 (RU), positions 355-369, Total Wages Subject to Puerto Rico Tax: 0.00 is not the total of the "
         "block's RO records (positions 275-285), 1.00\n"},
        {"RS: a state code not in the table", [](auto& r) { Put(r[RS2], 3, "99"); },
         "record 6 (RS), positions 3-4, State Code: \"99\" is not a code the field allows\n"},
        {"RV: in a block without RS records", [](auto& r) { r.erase(r.begin() + RS2); },
         "record 8 (RV): an RV record in a block without RS records\n"},
        {"RW after RT", [](auto& r) { std::swap(r[RW2], r[RT]); },
         "record 5 (RT), positions 3-9, Total Number of RW Records: 2 where the RW records in the block are 1\n"
         "record 5 (RT), positions 10-24, Total Wages, Tips and Other Compensation: 57345.67 is not the total of the "
         "block's RW records (positions 188-198), 50000.00\n"
         "record 5 (RT), positions 25-39, Total Federal Income Tax Withheld: 6123.45 is not the total of the block's "
         "RW records (positions 199-209), 6000.00\n"
         "record 5 (RT), positions 40-54, Total Social Security Wages: 57345.67 is not the total of the block's RW "
         "records (positions 210-220), 50000.00\n"
         "record 5 (RT), positions 55-69, Total Social Security Tax Withheld: 3555.43 is not the total of the block's "
         "RW records (positions 221-231), 3100.00\n"
         "record 5 (RT), positions 70-84, Total Medicare Wages and Tips: 57345.67 is not the total of the block's RW "
         "records (positions 232-242), 50000.00\n"
         "record 5 (RT), positions 85-99, Total Medicare Tax Withheld: 831.51 is not the total of the block's RW "
         "records (positions 243-253), 725.00\n"
         "record 6 (RS): RS after RT: expected RE, RF, RU, RV\n"
         "record 8 (RU): RU after RW: expected RO, RS, RT, RW\n"},
        {"RO without RU", [](auto& r) { r.erase(r.begin() + RU); },
         "record 8 (RV): the block has 1 RO records but no RU record\n"},
        {"a record after RF", [](auto& r) { r.push_back(r[RF]); },
         "record 11 (RF): RF after RF: nothing may follow RF\n"},
        {"an unknown record", [](auto& r) { r[RS2].replace(0, 2, "RX"); },
         "record 6 (RX): unknown record identifier \"RX\"\n"
         "record 9 (RV): an RV record in a block without RS records\n"},
    });
}

// The edits between a W-2's amounts, with the social security rate and wage base of the tax data
// (2024: 6.2% of $168,600, at most $10,453.20) and the household minimum of the years file
// ($2,700 in 2024). The boundary cases pass.
TEST(Efw2Read, RelationalEditsOfTheWageRecord) {
    // The first employee at the wage base; RT follows by hand: 168,600.00 + 7,345.67.
    auto atBase = [](std::vector<std::string>& r, const char* ssTax) {
        Put(r[RW1], 188, "00016860000");
        Put(r[RW1], 210, "00016860000");
        Put(r[RW1], 232, "00016860000");
        Put(r[RW1], 221, ssTax);
        Put(r[RT], 10, "000000017594567");
        Put(r[RT], 40, "000000017594567");
        Put(r[RT], 70, "000000017594567");
        Put(r[RT], 55, "000000001090863");  // 10,453.20 + 455.43
    };
    RunCases({
        {"social security tax at the rate times the base", [&](auto& r) { atBase(r, "00001045320"); }, ""},
        {"social security tax a cent over",
         [&](auto& r) {
             atBase(r, "00001045321");
             Put(r[RT], 55, "000000001090864");
         },
         "record 3 (RW), positions 221-231, Social Security Tax Withheld: 10453.21 exceeds the 2024 rate times the "
         "wage base, 10453.20 (tax data SS: IRS Publication 15 (2024), section 9: social security 6.2% to the wage "
         "base of $168,600)\n"},
        {"social security wages and tips a cent over the base",
         [&](auto& r) {
             atBase(r, "00001045320");
             Put(r[RW1], 254, "00000000001");
             Put(r[RW1], 232, "00016860001");
             Put(r[RT], 100, "000000000000001");
             Put(r[RT], 70, "000000017594568");
         },
         "record 3 (RW), positions 210-220, Social Security Wages: social security wages and tips of 168600.01 "
         "exceed the 2024 wage base, 168600.00 (tax data SS: IRS Publication 15 (2024), section 9: social security "
         "6.2% to the wage base of $168,600)\n"},
        {"Medicare wages below social security wages and tips",
         [](auto& r) {
             Put(r[RW2], 254, "00000010000");  // tips 100.00
             Put(r[RT], 100, "000000000010000");
         },
         "record 5 (RW), positions 232-242, Medicare Wages and Tips: 7345.67 is less than the social security wages "
         "and tips, 7445.67\n"
         "record 7 (RT), positions 70-84, Total Medicare Wages and Tips: 57345.67 is less than the total social "
         "security wages and tips, 57445.67\n"},
        {"social security tax without social security wages",
         [](auto& r) {
             Put(r[RW2], 210, "00000000000");
             Put(r[RT], 40, "000000005000000");
         },
         "record 5 (RW), positions 221-231, Social Security Tax Withheld: 455.43 of social security tax with no "
         "social security wages or tips\n"},
        {"Medicare qualified government employment with social security wages", [](auto& r) { Put(r[RE], 219, "Q"); },
         "record 3 (RW), positions 210-220, Social Security Wages: 50000.00 where the employer's employment code Q "
         "(Medicare qualified government employment) reports zeros\n"
         "record 3 (RW), positions 221-231, Social Security Tax Withheld: 3100.00 where the employer's employment "
         "code Q (Medicare qualified government employment) reports zeros\n"
         "record 5 (RW), positions 210-220, Social Security Wages: 7345.67 where the employer's employment code Q "
         "(Medicare qualified government employment) reports zeros\n"
         "record 5 (RW), positions 221-231, Social Security Tax Withheld: 455.43 where the employer's employment "
         "code Q (Medicare qualified government employment) reports zeros\n"},
        {"a household employee at the minimum",
         [](auto& r) {
             Put(r[RE], 219, "H");
             for (int at : {188, 210, 232}) Put(r[RW2], at, "00000270000");
             Put(r[RW2], 221, "00000016740");  // 167.40
             Put(r[RW2], 243, "00000003915");  // 39.15
             Put(r[RT], 10, "000000005270000");
             Put(r[RT], 40, "000000005270000");
             Put(r[RT], 70, "000000005270000");
             Put(r[RT], 55, "000000000326740");
             Put(r[RT], 85, "000000000076415");
         },
         ""},
        {"a household employee a cent under the minimum",
         [](auto& r) {
             Put(r[RE], 219, "H");
             for (int at : {188, 210, 232}) Put(r[RW2], at, "00000269999");
             Put(r[RT], 10, "000000005269999");
             Put(r[RT], 40, "000000005269999");
             Put(r[RT], 70, "000000005269999");
         },
         "record 5 (RW), positions 210-220, Social Security Wages: household social security wages and tips of "
         "2699.99 are below the year's minimum covered wages, 2700.00 (report zeros)\n"
         "record 5 (RW), positions 232-242, Medicare Wages and Tips: household Medicare wages of 2699.99 are below "
         "the year's minimum covered wages, 2700.00 (report zeros)\n"},
        {"third-party sick pay the employer's record does not show", [](auto& r) { Put(r[RW2], 489, "1"); },
         "record 5 (RW), positions 489-489, Third-Party Sick Pay Indicator: third-party sick pay in a block whose RE "
         "does not say so (position 221 is not 1)\n"},
        {"wages of a Puerto Rico employer in the W-2 field",
         [](auto& r) {
             Put(r[RE], 220, "P");
             Put(r[RE], 174, " ");
         },
         "record 3 (RW), positions 188-198, Wages, Tips and Other Compensation: 50000.00 in a field that does not "
         "apply to the employees of tax jurisdiction P\n"
         "record 3 (RW), positions 199-209, Federal Income Tax Withheld: 6000.00 in a field that does not apply to "
         "the employees of tax jurisdiction P\n"
         "record 3 (RW), positions 441-451, Designated Roth Contributions to a Section 401(k) Plan (Code AA): 3000.00 "
         "in a field that does not apply to the employees of tax jurisdiction P\n"
         "record 3 (RW), positions 463-473, Cost of Employer-Sponsored Health Coverage (Code DD): 7200.00 in a field "
         "that does not apply to the employees of tax jurisdiction P\n"
         "record 4 (RO), positions 12-22, Allocated Tips: 123.00 in a field that does not apply to the employees of "
         "tax jurisdiction P\n"
         "record 5 (RW), positions 188-198, Wages, Tips and Other Compensation: 7345.67 in a field that does not "
         "apply to the employees of tax jurisdiction P\n"
         "record 5 (RW), positions 199-209, Federal Income Tax Withheld: 123.45 in a field that does not apply to "
         "the employees of tax jurisdiction P\n"},
        {"2025: the employer's contact became required", [](auto& r) {
             Put(r[RE], 3, "2025");
             Put(r[RE], 279, std::string(40, ' '));
         },
         "record 2 (RE), positions 279-318, Employer Contact E-Mail/Internet: a required field is blank\n"},
        {"2024: the employer's contact was not required yet", [](auto& r) { Put(r[RE], 279, std::string(40, ' ')); },
         ""},
    });
}

// SSN and EIN rules of the publication: nine digits; an SSN never begins with 666 or 9 (zeros
// when not known); an employer EIN never begins with 00 or the prefixes the publication lists.
TEST(Efw2Read, SsnAndEinRules) {
    struct Id {
        const char* value;
        bool sound;
    };
    for (auto [ssn, sound] : std::vector<Id>{{"000000000", true}, {"123456789", true}, {"666123456", false},
                                              {"912345678", false}, {"12345678 ", false}, {"123-45-67", false}}) {
        auto records = SoundRecords();
        Put(records[RW1], 3, ssn);
        EXPECT_EQ(Faults(Join(records)).empty(), sound) << ssn;
    }
    for (auto [ein, sound] : std::vector<Id>{{"987654321", true}, {"003456789", false}, {"893456789", false},
                                              {"12-345678", false}}) {
        auto records = SoundRecords();
        Put(records[RE], 8, ein);
        EXPECT_EQ(Faults(Join(records)).empty(), sound) << ein;
    }
    // A self-employed submitter without employees reports zeros as its EIN.
    auto records = SoundRecords();
    Put(records[RA], 3, "000000000");
    EXPECT_EQ(Faults(Join(records)), "");
}

TEST(Efw2Read, LineEndsAreCheckedAsTheFileIsWritten) {
    std::string file = Join(SoundRecords());
    EXPECT_EQ(Faults(file.substr(0, file.size() - 2)), "record 10 (RF): the record does not end with CR LF\n");
    // LF alone: the whole file reads as one record far longer than 512.
    EXPECT_NE(Faults(Join(SoundRecords(), "\n")).find("not 512"), std::string::npos);
    std::string packed = Join(SoundRecords(), "");
    EXPECT_EQ(Faults(packed.substr(0, packed.size() - 1), Options{.lineEnds = false}),
              "record 10 (RF): the record is 511 characters, not 512\n");
    EXPECT_NE(Faults(file, Options{.lineEnds = false}), "");
}

// A submission the writer split over files at record boundaries reads as one: the counts and
// totals run on, and a fault names the file it is in and its record's number in the submission.
TEST(Efw2Read, SplitSubmissionReadsAsOne) {
    auto records = SoundRecords();
    std::string first = Join({records.begin(), records.begin() + 4});
    std::string second = Join({records.begin() + 4, records.end()});
    std::vector<Input> inputs = {{"W2REPORT.1", first}, {"W2REPORT.2", second}};
    EXPECT_EQ(Faults(Check(inputs)), "");

    Put(records[RF], 8, "000000001");
    second = Join({records.begin() + 4, records.end()});
    inputs[1].text = second;
    EXPECT_EQ(Faults(Check(inputs)), "W2REPORT.2: record 10 (RF), positions 8-16, Number of RW Records: 1 where the "
                                     "RW records in the submission are 2\n");

    // A file cut inside a record.
    std::string cut = first.substr(0, first.size() - 100);
    records = SoundRecords();
    second = Join({records.begin() + 4, records.end()});
    inputs = {{"W2REPORT.1", cut}, {"W2REPORT.2", second}};
    std::string faults = Faults(Check(inputs));
    EXPECT_EQ(faults.substr(0, faults.find('\n')),
              "W2REPORT.1: record 4 (RO): the record is 414 characters, not 512 before its CR LF")
        << faults;
}

// The social security figures are the tax data's: another wage base moves the edit with it, and a
// year the tax data has no entry for is an error, not a file passed unchecked.
TEST(Efw2Read, SocialSecurityFiguresComeFromTheTaxData) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(testing::TempDir()) / "efw2read-taxdata";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "fed-2024.tax") << "[SS N/A 2024-01-01 2024-12-31]\nformula = PERCENT\n"
                                           "source = a base of $40,000 for this test\nrate = 0.062\nwageLimit = 40000\n";
    Options options{.taxDataDir = dir.string()};
    EXPECT_EQ(Faults(Join(SoundRecords()), options),
              "record 3 (RW), positions 210-220, Social Security Wages: social security wages and tips of 50000.00 "
              "exceed the 2024 wage base, 40000.00 (tax data SS: a base of $40,000 for this test)\n"
              "record 3 (RW), positions 221-231, Social Security Tax Withheld: 3100.00 exceeds the 2024 rate times the "
              "wage base, 2480.00 (tax data SS: a base of $40,000 for this test)\n");

    auto records = SoundRecords();
    Put(records[RE], 3, "2025");
    EXPECT_EQ(Faults(Join(records), options),
              "record 2 (RE), positions 3-6, Tax Year: the tax data (" + dir.string() +
                  ") holds no social security entry SS for 2025, so its wages and tax cannot be checked\n");
    fs::remove_all(dir);
}

// The table is refused when a row would let a fault through: a gap or an overlap in a record, an
// unknown kind, a total that names no money field.
TEST(Efw2Read, FieldTableIsRefusedWithItsFault) {
    auto table = [](const std::string& rows) {
        std::string text = "record\tstart\tend\tname\tkind\trequired\tapplies\tyears\tsection\n" + rows;
        try {
            FieldTable::Parse(text, "t.tsv");
        } catch (const vosk::efw2check::TableError& e) {
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    const std::string rf = "RF\t1\t2\tRecord Identifier\tconst:RF\tyes\tall\t2024-2024\t4.13\n";
    EXPECT_EQ(table(rf + "RF\t3\t512\tBlank\tblank\tno\tall\t2024-2024\t4.13\n"), "loaded");
    EXPECT_EQ(table(rf + "RF\t4\t512\tBlank\tblank\tno\tall\t2024-2024\t4.13\n"),
              "t.tsv:3: RF 2024: leaves a gap before position 4");
    EXPECT_EQ(table(rf + "RF\t2\t512\tBlank\tblank\tno\tall\t2024-2024\t4.13\n"),
              "t.tsv:3: RF 2024: overlaps position 2");
    EXPECT_EQ(table(rf + "RF\t3\t512\tBlank\tblanks\tno\tall\t2024-2024\t4.13\n"), "t.tsv:3: unknown kind \"blanks\"");
    EXPECT_EQ(table(rf + "RF\t3\t17\tTotal\ttotal:RW188\tno\tall\t2024-2024\t4.13\n"
                         "RF\t18\t512\tBlank\tblank\tno\tall\t2024-2024\t4.13\n"),
              "t.tsv:3: the total names RW 188, which is not a money field in 2024");
    // The table compiled in loads, and holds the years it says.
    EXPECT_EQ(vosk::efw2check::BuiltInTable().FirstYear(), 2024);
    EXPECT_EQ(vosk::efw2check::BuiltInTable().LastYear(), 2025);
}

TEST(Efw2Read, CommandReportsFaultsAndStatus) {
    std::string dir = testing::TempDir();
    std::string good = dir + "efw2-good.txt", bad = dir + "efw2-bad.txt", out = dir + "efw2-out.txt";
    std::string part1 = dir + "efw2-part.1", part2 = dir + "efw2-part.2";
    auto records = SoundRecords();
    std::ofstream(good, std::ios::binary) << Join(records);
    std::ofstream(part1, std::ios::binary) << Join({records.begin(), records.begin() + 3});
    std::ofstream(part2, std::ios::binary) << Join({records.begin() + 3, records.end()});
    Put(records[RT], 295, std::string(15, ' '));
    std::ofstream(bad, std::ios::binary) << Join(records);
    auto run = [&](const std::string& args) {
        int status = std::system((std::string(EFW2CHECK_PATH) + " " + args + " >" + out + " 2>&1").c_str());
        return WEXITSTATUS(status);
    };
    auto output = [&] {
        std::ifstream in(out);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(run(good), 0);
    EXPECT_EQ(output(), good + ": sound\n");
    EXPECT_EQ(run(part1 + " " + part2), 0);
    EXPECT_EQ(output(), part1 + " + " + part2 + ": sound\n");
    EXPECT_EQ(run(part2 + " " + part1), 1);  // the order given is the submission's
    EXPECT_EQ(run(bad), 1);
    EXPECT_EQ(output(), bad + ": record 7 (RT), positions 295-309, Total Cost of Employer-Sponsored Health Coverage "
                              "(Code DD): blank where an amount stands (zeros when there is none)\n");
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--bogus " + good), 2);
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run(dir + "no-such-file"), 1);
    for (const auto& f : {good, bad, out, part1, part2}) std::remove(f.c_str());
}

}  // namespace

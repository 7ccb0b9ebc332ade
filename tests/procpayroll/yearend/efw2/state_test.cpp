// The state records without a database: the two code tables, the employee's employment dates and
// weeks, the state account number's forms, and each state's RS layout against its golden file,
// with the positions that matter stated by hand.
#include "procpayroll/yearend/efw2/Efw2State.h"

#include "tests/procpayroll/yearend/efw2/checker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace vosk::efw2;
using namespace std::chrono;

TEST(Efw2CodeTables, StateNumericCodeComparesExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"PR", "72"}, {"pr", "00"}, {"GU", "00"}, {"", "00"}, {"AL", "01"}, {"DC", "11"},
        {"WY", "56"}, {"OH", "39"}, {"MO", "29"}, {"CA", "06"}, {"OHCCA", "00"}, {"VI", "00"},
    };
    for (const auto& [code, numeric] : cases) EXPECT_STREQ(StateNumericCode(code), numeric) << code;
}

TEST(Efw2CodeTables, IndianaCountyCodeIgnoresCaseAndFallsBackTo93) {
    const std::pair<const char*, const char*> cases[] = {
        {"IN-WHI2", "92"}, {"IN-WHI3", "91"}, {"in-whi3", "91"}, {"IN-ADA3", "93"}, {"IN-MAR5", "51"},
        {"IN-MAR6", "51"}, {"IN-STJ1", "71"}, {"IN-SCO1", "72"}, {"IN-CLA1", "11"}, {"IN-CLA4", "10"},
        {"IN-ADA1", "01"}, {"", "93"},       {"IN", "93"},      {"IN-ADA1 ", "93"},
    };
    for (const auto& [code, number] : cases) EXPECT_STREQ(IndianaCountyCode(code), number) << code;
}

TEST(Efw2StateData, WeeksWorkedAndDates) {
    const year_month_day yearEnd = 2024y / December / 31d;
    const auto before = [&](int days) { return year_month_day(sys_days(yearEnd) - std::chrono::days(days)); };
    struct Case {
        const char* what;
        std::optional<year_month_day> hire, term;
        const char* status;
        const char* weeks;
        const char* first;
        const char* separation;
    };
    const Case cases[] = {
        {"10 days before", before(10), std::nullopt, "A", "01", "12212024", "00000000"},
        {"5 days before", before(5), std::nullopt, "A", "00", "12262024", "00000000"},
        {"an earlier year", 2019y / March / 4d, std::nullopt, "A", "52", "03042019", "00000000"},
        {"no hire date", std::nullopt, std::nullopt, "A", "00", "00000000", "00000000"},
        {"after the year end", 2025y / February / 1d, std::nullopt, "A", "00", "02012025", "00000000"},
        {"terminated", 2024y / January / 1d, 2024y / June / 30d, "T", "52", "01012024", "06302024"},
        {"termination date, still active", 2024y / January / 1d, 2024y / June / 30d, "A", "52", "01012024",
         "00000000"},
    };
    for (const Case& c : cases) {
        EmploymentDates d = StateEmploymentDates(c.hire, c.term, c.status, yearEnd);
        EXPECT_EQ(d.weeksWorked, c.weeks) << c.what;
        EXPECT_EQ(d.firstEmployed, c.first) << c.what;
        EXPECT_EQ(d.separation, c.separation) << c.what;
    }
}

TEST(Efw2StateData, AccountNumberForms) {
    struct Case {
        const char* state;
        const char* text;
        const char* account;
    };
    const Case cases[] = {
        {"KS", "  036-12345678F-01 X9 ", "036-12345678F-0"},
        {"UT", "ab-12 3456-7", "ab1234"},
        {"ID", "001-234", "00000000000000001234"},
        {"ME", "1234-56", "12345600000"},
        {"IN", "12-345", "     12345"},
        {"GA", "1234567-AB", "  1234567"},
        {"PA", "12345-", "00012345"},
        {"WV", "55-1", "55100000000000000000"},
        {"CA", "123-4567-8", "12345678"},
        {"ME", "123456789012345", "12345678901"},
    };
    for (const Case& c : cases) {
        std::string account;
        AddStateAccountNumber(account, c.text, c.state);
        EXPECT_EQ(account, c.account) << c.state << " " << c.text;
    }
    // Once the block has a number, a later tax record only puts it in its state's form again.
    std::string account = "777";
    AddStateAccountNumber(account, "999", "GA");
    EXPECT_EQ(account, "      777");
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

EmployeeIdentity Person() {
    EmployeeIdentity id;
    id.ssn = "123450009";
    id.firstName = "ORLA";
    id.middleName = "B";
    id.lastName = "TREVANNICK";
    id.suffix = "JR  ";
    id.address1 = "14 HARROW LANE";
    id.address2 = "APT 2";
    id.city = "BRIMSTEAD";
    id.state = "KS";
    id.zip = "66044-1234";
    return id;
}

EmployeeWageAmounts Amounts(const char* state) {
    EmployeeWageAmounts a;
    a.stateCode = state;
    a.stateWages = 41000.50;
    a.stateTax = 1999.99;
    a.wagesTipsOther = 42000.00;
    a.fitWithheld = 5100.25;
    a.socialSecurityAndMedicareTax = 3213.00;
    a.suiTotalWages = 42000.00;
    a.suiTaxableWages = 14000.00;
    a.maW2MagDeductions = 612.34;
    a.kyKreda = 11.11;
    a.kyKjda = 22.22;
    a.kyKira = 33.33;
    a.kyKida = 44.44;
    a.njSuiHiWdWithheld = 161.20;
    a.njSdiWithheld = 51.00;
    a.box12D = 2500.00;
    a.retirementPlan = true;
    a.mdExemptions = 3;
    a.prBox[0] = 6.06;    // box 6
    a.prBox[6] = 12.12;   // box 12
    a.prBox[9] = 15.15;   // box 15
    a.prBox[10] = 16.16;  // box 16
    a.prBox[12] = 22.22;  // box 22
    a.prBox[13] = 23.23;  // box 23
    return a;
}

StateRecordContext Context(std::string account) {
    StateRecordContext c;
    c.taxYear = 2024;
    c.stateAccount = std::move(account);
    c.employerEin = "123456789";
    c.companyPhone = "(785) 555-0100";
    c.prTexts[0] = "PRTEXTONE1";
    c.prTexts[1] = "TWO22X";
    c.prTexts[2] = "THREE";
    return c;
}

const EmploymentDates kDates{"03152020", "00000000", "52"};

struct StateGolden {
    const char* file;
    const char* state;
    const char* account;
};

constexpr StateGolden kStateGoldens[] = {
    {"rs_generic.txt", "CA", "12345678"},  {"rs_ma.txt", "MA", "0123456789"}, {"rs_pr.txt", "PR", ""},
    {"rs_nj.txt", "NJ", "123456789000"},   {"rs_ks.txt", "KS", "036-12345678F-0"},
    {"rs_md.txt", "MD", "12345678"},       {"rs_ga.txt", "GA", "  1234567"},
    {"rs_ky.txt", "KY", "12345"},          {"rs_al.txt", "AL", "R012345678"},
    {"rs_ar.txt", "AR", "5555"},           {"rs_me.txt", "ME", "12345600000"},
};

std::string Rs(const StateGolden& g) {
    EmployeeWageAmounts a = Amounts(g.state);
    if (std::string_view(g.state) == "NJ") a.njPrivatePlanNumber = "12345678901234567";
    return BuildStateRecord(Person(), a, kDates, Context(g.account), g.state);
}

TEST(Efw2StateRecords, MatchTheGoldenFilesByteForByte) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const auto& g : kStateGoldens) {
        std::string bytes = Rs(g) + std::string(RecordEnd(g.state));
        std::string path = std::string(VOSK_EFW2_GOLDEN_DIR) + "/" + g.file;
        if (update) std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(bytes, Slurp(path)) << g.file;
    }
}

// What the golden files hold where it matters, stated by hand: one row a field.
TEST(Efw2StateRecords, FieldsStandWhereTheLayoutsPutThem) {
    struct Case {
        const char* state;
        int start;
        std::string text;
    };
    const Case cases[] = {
        {"CA", 1, "RS06     123450009ORLA"},
        {"CA", 141, "660441234"},
        {"CA", 195, "  122024" "00004200000" "00001400000" "52" "03152020" "00000000" "     " "12345678    "},
        {"CA", 274, "060000410005000000199999"},
        {"CA", 298, std::string(215, ' ')},
        {"MA", 3, "  "},
        {"MA", 274, "25"},
        {"MA", 338, "000003213000000006123400004200000"},
        {"PR", 3, "7200000"},
        {"PR", 338, "7855550100" "00000000" "PRTEXTONE" "00000000606" "00000001515" "00000001212" " TWO22"},
        {"PR", 399, "TWO22" "00000002222" "00000002323" "THREE" "00000001616" " "},
        {"NJ", 248, "123456789000"},
        {"NJ", 338, "P12345678901234" "16120" "05100" "P" " " "000250000" " "},
        {"KS", 248, "036-12345678F-0     "},
        {"KS", 298, std::string(215, '0')},
        {"MD", 287, "00000199999"},
        {"MD", 298, "0000000000"},
        {"MD", 338, "123456780000420000000000510025" "03"},
        {"GA", 331, "  1234567 "},
        {"KY", 195, "00"},
        {"KY", 248, "00000000000000012345"},
        {"KY", 298, "0000000000" "C" "00000000000" "00000000000" "0000000" "00000001111" "00000002222" "00000003333" "00000004444" " "},
        {"AL", 248, "R012345678123456789 "},
        {"AL", 298, "0000510025 "},
        {"AL", 338, "00000000000 "},
        {"AL", 393, "2024 "},
        {"AR", 298, "123456789  "},
        {"ME", 338, "12345600000 "},
    };
    for (const Case& c : cases) {
        const StateGolden* g = nullptr;
        for (const auto& x : kStateGoldens)
            if (std::string_view(x.state) == c.state) g = &x;
        ASSERT_NE(g, nullptr);
        std::string rs = Rs(*g);
        ASSERT_EQ(rs.size(), 512u);
        const std::string& want = c.text;
        EXPECT_EQ(rs.substr(c.start - 1, want.size()), want) << c.state << " at " << c.start;
    }
}

TEST(Efw2StateRecords, ValuesThatDoNotFitAreRefused) {
    // The New Jersey contributions have five digits; Maryland's exemptions two.
    EmployeeWageAmounts nj = Amounts("NJ");
    nj.njSdiWithheld = 1000.00;
    EXPECT_THROW(BuildStateRecord(Person(), nj, kDates, Context(""), "NJ"), Efw2ValueError);
    EmployeeWageAmounts md = Amounts("MD");
    md.mdExemptions = 100;
    EXPECT_THROW(BuildStateRecord(Person(), md, kDates, Context(""), "MD"), Efw2ValueError);
}

}  // namespace

namespace {

YtdLine Line(const char* det, const char* code, double amount, double taxable = 0, const char* type = "",
             bool stateIncomeTax = false) {
    YtdLine l;
    l.det = det;
    l.code = code;
    l.amount = amount;
    l.taxable = taxable;
    l.codeFound = true;
    l.type = type;
    l.stateIncomeTax = stateIncomeTax;
    return l;
}

// The amounts the state variants gather from the year's lines, each only in its own state's file.
TEST(Efw2StateData, TheVariantsGatherTheirOwnAmounts) {
    {
        EmployeeWageAmounts a;
        const AmountRules ky{"KY", false};
        for (const YtdLine& l : {Line("D", "K1", 10.00, 0, "KREDA-1"), Line("D", "K2", 20.00, 0, "KJDA"),
                                 Line("D", "K3", 30.00, 0, "KIRA"), Line("D", "K4", 40.00, 0, "KIDAX"),
                                 Line("D", "K5", 99.00, 0, "KRED"), Line("D", "K6", 5.00, 0, "KREDA")})
            AddYtdLine(a, l, ky);
        EXPECT_DOUBLE_EQ(a.kyKreda, 15.00);  // "KRED" alone is none of the four
        EXPECT_DOUBLE_EQ(a.kyKjda, 20.00);
        EXPECT_DOUBLE_EQ(a.kyKira, 30.00);
        EXPECT_DOUBLE_EQ(a.kyKida, 40.00);
    }
    {
        EmployeeWageAmounts a;
        YtdLine in = Line("D", "MAHP", 80.00), out = Line("D", "OTHER", 7.00);
        in.maGroup = true;
        AddYtdLine(a, in, {"MA", false});
        AddYtdLine(a, out, {"MA", false});
        AddYtdLine(a, in, {"CA", false});
        EXPECT_DOUBLE_EQ(a.maW2MagDeductions, 80.00);
    }
    {
        EmployeeWageAmounts a;
        const AmountRules nj{"NJ", false};
        for (const YtdLine& l : {Line("T", "NJHI-E", 10.10, 1000), Line("T", "NJSUI-E", 100.20, 1000),
                                 Line("T", "NJWD-E", 1.05, 1000), Line("T", "NJSDI-E", 50.65, 1000)})
            AddYtdLine(a, l, nj);
        EXPECT_DOUBLE_EQ(a.njSuiHiWdWithheld, 111.35);
        EXPECT_DOUBLE_EQ(a.njSdiWithheld, 50.65);
    }
    {
        // Maryland: the county taxes join the state tax once the employee is written.
        EmployeeWageAmounts a;
        const AmountRules md{"MD", false};
        AddYtdLine(a, Line("T", "MD", 100.00, 5000, "", true), md);
        AddYtdLine(a, Line("T", "MD-BAL", 30.00, 5000), md);
        AddYtdLine(a, Line("T", "MD-HOW", 5.00, 5000), md);
        EXPECT_DOUBLE_EQ(a.stateTax, 100.00);
        AddMarylandCountyTax(a);
        EXPECT_DOUBLE_EQ(a.stateTax, 135.00);
        EXPECT_EQ(BuildStateRecord(Person(), a, kDates, Context("1"), "MD").substr(286, 11), "00000013500");
    }
    {
        // Unemployment: hours and taxable of the lines whose code ends in "SUI" only.
        EmployeeWageAmounts a;
        YtdLine sui = Line("T", "CASUI", 0, 7000), other = Line("T", "SUIX", 0, 9999);
        sui.hours = 42000;
        other.hours = 1;
        AddYtdLine(a, sui, {"CA", false});
        AddYtdLine(a, other, {"CA", false});
        EXPECT_DOUBLE_EQ(a.suiTotalWages, 42000);
        EXPECT_DOUBLE_EQ(a.suiTaxableWages, 7000);
    }
}

}  // namespace

namespace {

LocalTaxLine Local(const char* code, double taxable, double amount, const char* district = "",
                   const char* agency = "", const char* localCode = "") {
    return {code, taxable, amount, district, agency, localCode};
}

struct LocalityCase {
    const char* file;
    const char* state;
    const char* stateCode;  // the employee's state postal code
    std::vector<LocalTaxLine> lines;
};

std::vector<LocalityCase> LocalityCases() {
    return {
        {"rs_oh.txt", "OH", "OH",
         {Local("OH", 41000.50, 1999.99), Local("OHSUI", 9000, 0), Local("OH-SD1", 41000.50, 410.01, "1234"),
          Local("OH-SD2", 100, 1, "5678"), Local("OH-SD3", 200, 2, "0042"), Local("OH-CITY", 300, 3)}},
        {"rs_oh_state_only.txt", "OH", "OH", {Local("OH", 41000.50, 1999.99)}},
        {"rs_ohcca.txt", "OHCCA", "OH",
         {Local("OH-CLE", 41000.50, 1025.01, "", "CCA", "C887"), Local("OH-PAR", 500, 5, "", "CCA", "887"),
          Local("OH-AKR", 600, 6, "", "RITA", "R123X")}},
        {"rs_ohrita.txt", "OHRITA", "OH",
         {Local("OH-AKR", 41000.50, 820.00, "", "RITA", "R123BRIMSTEAD VILLAGE OF OH"),
          Local("OH-CLE", 500, 5, "", "CCA", "C887")}},
        {"rs_ohjoh.txt", "OHJOH", "OH", {Local("OH-JOH", 41000.50, 300.00, "", "JOH", "")}},
        {"rs_in.txt", "IN", "IN", {Local("IN", 41000.50, 1999.99), Local("IN-WHI2", 41000.50, 500.00),
                                   Local("IN-MAR5", 1000, 10)}},
        {"rs_in_no_county.txt", "IN", "IN", {Local("IN", 41000.50, 1999.99)}},
        {"rs_mokan1.txt", "MO-KAN1", "MO", {Local("MO-KAN1", 30000, 300), Local("MO", 1, 1), Local("MO-KAN1", 11000.50, 110.01)}},
    };
}

std::string LocalityFile(const LocalityCase& c) {
    EmployeeWageAmounts a = Amounts(c.stateCode);
    a.eicAmount = 12.34;
    std::string bytes;
    for (const std::string& rs : BuildLocalityRecords(Person(), a, kDates, Context("1234567890123"), c.state, c.lines))
        bytes += rs + "\r\n";
    return bytes;
}

TEST(Efw2LocalityRecords, MatchTheGoldenFilesByteForByte) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const auto& c : LocalityCases()) {
        std::string bytes = LocalityFile(c);
        std::string path = std::string(VOSK_EFW2_GOLDEN_DIR) + "/" + c.file;
        if (update) std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(bytes, Slurp(path)) << c.file;
    }
}

// What the locality files hold, stated by hand: record n (from 0) of a case, a position, its text.
TEST(Efw2LocalityRecords, FieldsStandWhereTheLayoutsPutThem) {
    struct Case {
        const char* file;
        std::size_t records;
        int record;
        int start;
        std::string text;
    };
    const Case cases[] = {
        // Three districts: state amounts and federal wages on the first only; type "E";
        // district numbers right-justified at 331-337.
        {"rs_oh.txt", 3, 0, 274, "39" "00004100050" "00000199999" "0004200000" "E" "00004100050" "00000041001" "   1234 "},
        {"rs_oh.txt", 3, 1, 274, "39" "00000000000" "00000000000" "0000000000" "E" "00000010000" "00000000100" "   5678 "},
        {"rs_oh.txt", 3, 2, 331, "   0042 "},
        // State tax without a district: one record of type "F", no district number.
        {"rs_oh_state_only.txt", 1, 0, 276, "00004100050" "00000199999" "0004200000" "F" "00000000000" "00000000000" "        "},
        // A CCA local code of three characters is "C887".
        {"rs_ohcca.txt", 2, 0, 1, "RS39"},
        {"rs_ohcca.txt", 2, 0, 274, "39" "00004100050" "00000199999" "       887C" "00004100050" "00000102501" " "},
        {"rs_ohcca.txt", 2, 1, 298, "       887C" "00000050000" "00000000500" " "},
        {"rs_ohrita.txt", 1, 0, 298, "       123R" "00004100050" "00000082000" "       " "BRIMSTEAD VILLAGE OF O" " "},
        {"rs_ohjoh.txt", 1, 0, 1, "RS39JOHNS123450009"},
        {"rs_ohjoh.txt", 1, 0, 298, "          C" "00004100050" "00000030000" " "},
        // Indiana: the county number at 298-299, advance EIC and state amounts on the first only.
        {"rs_in.txt", 2, 0, 193, "00000001234" " "},
        {"rs_in.txt", 2, 0, 274, "18" "00004100050" "00000199999" "92" "         " "00004100050" "00000050000"
                                 "1234567890" "00000000000" "INADV" " "},
        {"rs_in.txt", 2, 1, 193, "00000000000"},
        {"rs_in.txt", 2, 1, 274, "18" "00000000000" "00000000000" "51"},
        {"rs_in_no_county.txt", 1, 0, 298, "93" "         " "00000000000" "00000000000"},
        // Kansas City: one record a line of the code, the EIN in the account field.
        {"rs_mokan1.txt", 2, 0, 1, "RS29"},
        {"rs_mokan1.txt", 2, 0, 248, "123456789           " "      " "29"},
        {"rs_mokan1.txt", 2, 1, 298, "          C" "00001100050" "00000011001" " "},
    };
    for (const Case& c : cases) {
        const LocalityCase* lc = nullptr;
        std::vector<LocalityCase> all = LocalityCases();
        for (const auto& x : all)
            if (std::string_view(x.file) == c.file) lc = &x;
        ASSERT_NE(lc, nullptr) << c.file;
        std::string bytes = LocalityFile(*lc);
        ASSERT_EQ(bytes.size(), c.records * 514) << c.file;
        EXPECT_EQ(bytes.substr(c.record * 514 + c.start - 1, c.text.size()), c.text) << c.file << " " << c.record
                                                                                     << " at " << c.start;
    }
}

TEST(Efw2LocalityRecords, WhoIsWritten) {
    EmployeeWageAmounts stateTax = Amounts("OH"), none = Amounts("");
    none.stateWages = none.stateTax = 0;
    EmployeeWageAmounts county = none;
    county.indianaCountyTax = 5;
    const std::vector<LocalTaxLine> cca = {Local("OH-CLE", 1, 1, "", "CCA", "C887")};
    const std::vector<LocalTaxLine> ohOnly = {Local("OH", 1, 1)};
    EXPECT_TRUE(LocalityIncludes(none, "OHCCA", cca));
    EXPECT_FALSE(LocalityIncludes(stateTax, "OHCCA", ohOnly));  // state tax alone does not make a CCA employee
    EXPECT_FALSE(LocalityIncludes(stateTax, "OHRITA", cca));
    EXPECT_TRUE(LocalityIncludes(stateTax, "OHJOH", ohOnly));  // written, with no state record
    EXPECT_TRUE(BuildLocalityRecords(Person(), stateTax, kDates, Context(""), "OHJOH", ohOnly).empty());
    EXPECT_TRUE(LocalityIncludes(county, "IN", {}));
    EXPECT_FALSE(LocalityIncludes(county, "OH", {}));
    EXPECT_TRUE(LocalityIncludes(none, "MO-KAN1", {Local("MO-KAN1", 1, 1)}));
    EXPECT_FALSE(LocalityIncludes(stateTax, "MO-KAN1", {Local("MO-KAN1X", 1, 1)}));
    EXPECT_EQ(OhioDistrictNumber("1234 Brimstead Local SD"), "1234");
    EXPECT_EQ(OhioDistrictNumber("12a4 Brimstead"), "");
    EXPECT_EQ(OhioDistrictNumber("123"), "");
}

}  // namespace

namespace {

// A state file of two employees: RA, RE, each employee's RW and state records, RT and RF, built
// by the writer's routines.
std::string StateFile(const char* state, const std::vector<LocalTaxLine>& lines = {}) {
    EmployerWageTotals block;
    std::vector<BlockStateEntry> states;
    FileWageTotals fileTotals;
    const std::string end(RecordEnd(state));
    std::string body;
    for (int k = 0; k < 2; ++k) {
        EmployeeIdentity id = Person();
        id.ssn = k == 0 ? "123450009" : "123450010";
        EmployeeWageAmounts a = Amounts(std::string_view(state).size() == 2 ? state : "OH");
        a.stateWages += k * 1000.01;
        a.stateTax += k * 10.10;
        a.ssWages = a.medicareWages = a.wagesTipsOther;
        body += BuildWageRecord(id, a, state) + end;
        if (IsLocalityFile(state)) {
            for (const std::string& rs : BuildLocalityRecords(id, a, kDates, Context("1234567890"), state, lines))
                body += rs + end;
        } else {
            body += BuildStateRecord(id, a, kDates, Context("12345678"), state) + end;
        }
        ++fileTotals.rwBegun;
        AddEmployeeToTotals(a, state, block, states, fileTotals);
    }
    const TransmitterInfo p = vosk::test::efw2::BureauSubmitter();
    EmployerInfo e;
    e.ein = "98-7654321";
    e.name = "ACME";
    e.taxYear = 2024;
    e.stateAccount = "12345678";
    return BuildSubmitterRecord(p, state) + end + BuildEmployerRecord(e, state) + end + body +
           BuildTotalRecord(block, state) + end + BuildFinalRecord(fileTotals, state) + end;
}

std::string CheckerFaults(const std::string& file, const char* state) {
    vosk::efw2check::Options options;
    options.lineEnds = std::string_view(state) != "AL";
    options.blanksChecked = false;  // the state variants of RA and RE fill fields the federal layout leaves blank
    options.state = state;
    return vosk::test::efw2::CheckerText(file, options);
}

// Every state's file passes the checker; in the states that total their state records (PA, CT,
// MA) one changed digit of an RS's state wages fails the block's total and the file's.
TEST(Efw2StateRecords, StateFilesPassTheChecker) {
    const std::vector<LocalTaxLine> locals = {Local("OH-SD1", 100, 1, "1234", "CCA", "C123"),
                                              Local("IN-ADA1", 100, 1), Local("MO-KAN1", 100, 1),
                                              Local("OH-JOH", 100, 1, "", "JOH"), Local("OH-AKR", 100, 1, "", "RITA", "R123AKRON")};
    for (const char* state : {"CA", "PA", "CT", "MA", "PR", "NJ", "KS", "MD", "GA", "KY", "AL", "AR", "ME", "OH",
                              "OHCCA", "OHRITA", "OHJOH", "IN", "MO-KAN1"}) {
        std::string file = StateFile(state, locals);
        std::string faults = CheckerFaults(file, state);
        if (std::string_view(state) == "MA" || std::string_view(state) == "PR") {
            // Massachusetts' and Puerto Rico's wage records are their own layouts, which the reader
            // does not hold: their state records (and Massachusetts' totals) are read.
            for (const char* id : {"(RS)", "(RF)"}) EXPECT_EQ(faults.find(id), std::string::npos) << state << faults;
            if (std::string_view(state) == "MA") {
                EXPECT_EQ(faults.find("(RT)"), std::string::npos) << faults;
            }
        } else {
            EXPECT_EQ(faults, "") << state;
        }
    }
    for (const char* state : {"PA", "CT", "MA"}) {
        std::string broken = StateFile(state);
        std::size_t rs = broken.find("\r\nRS") + 2;
        broken[rs + 275 + 6] = broken[rs + 275 + 6] == '9' ? '8' : '9';
        std::string faults = CheckerFaults(broken, state);
        EXPECT_NE(faults.find("(RT), positions"), std::string::npos) << state << "\n" << faults;
        EXPECT_NE(faults.find("is not the total of the block's RS records"), std::string::npos) << faults;
        if (std::string_view(state) != "MA") {
            EXPECT_NE(faults.find("is not the total of the file's RS records"), std::string::npos) << faults;
        }
    }
}

}  // namespace

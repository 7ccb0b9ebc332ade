// The employee part of the wage file without a database: the identity texts, the year-to-date
// lines summed into the employee's amounts and the record positions they land in, the decision
// to write, and the RW and RO records in a file the checker reads.
#include "procpayroll/yearend/efw2/Efw2Employee.h"

#include "tests/procpayroll/yearend/efw2/checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vosk::efw2;

TEST(Efw2Identity, Surnames) {
    struct Case {
        const char* stored;
        const char* name;
        const char* suffix;
    };
    const Case cases[] = {
        {"O TELLAGH", "OTELLAGH", "    "},
        {"Mc Farrish", "MCFARRISH", "    "},
        {"mac keldry", "MACKELDRY", "    "},
        {"MACKELDRY", "MACKELDRY", "    "},
        {"MC", "MC", "    "},
        {"O'TELLAGH", "OTELLAGH", "    "},
        {"VESTRY-LUND", "VESTRY-LUND", "    "},
        {"van  dyke ", "VAN DYKE", "    "},
        {"  van der berg  ", "VAN DER BERG", "    "},
        {"Trevannick Jr.", "TREVANNICK", "JR  "},
        {"TREVANNICK, JR", "TREVANNICK", "JR  "},
        {"TREVANNICK-JR", "TREVANNICK-JR", "    "},
        {"TREVANNICK JR PHD", "TREVANNICK", "JR  "},
        {"TREVANNICK PHD JR", "TREVANNICK PHD", "JR  "},
        {"TREVANNICK JR JR", "TREVANNICK JR", "JR  "},
        {"TREVANNICK III", "TREVANNICK", "III "},
        {"TREVANNICK V", "TREVANNICK", "V   "},
        {"O TELLAGH JR", "OTELLAGH", "JR  "},
        {"mac quillendar phd", "MACQUILLENDAR", "PHD "},
        {"Smith Jr", "SMITH", "JR  "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST", "    "},
        {"ABCDEFGHIJKLMNOPQRST JR", "ABCDEFGHIJKLMNOPQRST", "JR  "},
        {"", "", "    "},
        {"1234 .", "", "    "},
        // Letters with marks are written with their plain letters (Windows-1252 texts), a control
        // character or line break is left out.
        {"M\xfcller", "MULLER", "    "},
        {"\xd8stergaard", "OSTERGAARD", "    "},
        {"Stra\xdf" "er-Nu\xf1" "ez", "STRASSER-NUNEZ", "    "},
        {"Al\r\nva|rez", "ALVAREZ", "    "},
        {"Smith\t Jr", "SMITH", "JR  "},
    };
    for (const Case& c : cases) {
        Surname s = CleanSurname(c.stored);
        EXPECT_EQ(s.name, c.name) << c.stored;
        EXPECT_EQ(s.suffix, c.suffix) << c.stored;
    }
}

// The employee's suffix field is the records' suffix where the last name ends in none; a last name
// that ends in one keeps it.
TEST(Efw2Identity, TheSuffixFieldStandsWhereTheLastNameEndsInNone) {
    struct Case {
        const char* lastname;
        const char* suffix;
        const char* name;
        const char* written;
    };
    const Case cases[] = {
        {"Quill", "Jr.", "QUILL", "JR  "},        {"Quill", "III", "QUILL", "III "},
        {"Quill", "sr", "QUILL", "SR  "},         {"Quill", "", "QUILL", "    "},
        {"Quill", " . ", "QUILL", "    "},        {"Quill", "Junior", "QUILL", "JUNI"},
        {"Quill", "J\xfcn\r\nr", "QUILL", "JUNR"}, {"Trevannick Jr.", "Sr.", "TREVANNICK", "JR  "},
        {"O Tellagh", "IV", "OTELLAGH", "IV  "},
    };
    for (const Case& c : cases) {
        Surname s = EmployeeSurname(c.lastname, c.suffix);
        EXPECT_EQ(s.name, c.name) << c.lastname << " / " << c.suffix;
        EXPECT_EQ(s.suffix, c.written) << c.lastname << " / " << c.suffix;
    }
}

TEST(Efw2Identity, GivenNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"  mary ann  ", "MARY ANN"},
        {"Jean-Luc", "JEANLUC"},
        {"O'Neil", "ONEIL"},
        {"J.", "J"},
        {"Anne  Marie", "ANNE  MARIE"},
        {"Ann\tMarie", "ANNMARIE"},
        {"Alexandria Victoria", "ALEXANDRIA VICT"},
        {"Mary Elizabeth Ann", "MARY ELIZABETH "},
        {"J\xfcrgen Zo\xeb", "JURGEN ZOE"},
        {"\xc9lodie\n", "ELODIE"},
        {"42", ""},
        {"", ""},
    };
    for (const auto& [stored, clean] : cases) EXPECT_EQ(CleanGivenName(stored), clean) << stored;
}

// Not nine digits is "not known", never a number made up by padding; then the numbers the SSA
// never issues are zeroed too, and every number it issues is kept.
TEST(Efw2Identity, SocialSecurityNumbers) {
    struct Case {
        const char* stored;
        const char* written;
        bool valid;
    };
    const Case cases[] = {
        {"123-45-6780", "123456780", true}, {"1 2 3 4 5 6 7 8", "000000000", false},
        {"1234567890", "000000000", false}, {"", "000000000", false},
        {"AB12", "000000000", false},       {"123456789", "000000000", true},
        {"912-34-5678", "000000000", true}, {"999-99-9999", "000000000", true},
        {"666-12-3456", "000000000", true}, {"000-12-3456", "000000000", true},
        {"123-00-4567", "000000000", true}, {"123-45-0000", "000000000", true},
        {"111-11-1111", "000000000", true}, {"333333333", "000000000", true},
        {"223-45-6789", "223456789", true},
        // Issued since the randomization of 2011: the 800s, the 700s, areas next to the refused ones.
        {"812345678", "812345678", true},   {"899-99-9999", "899999999", true},
        {"734-01-0001", "734010001", true}, {"665-12-3456", "665123456", true},
        {"667-12-3456", "667123456", true}, {"001-01-0001", "001010001", true},
    };
    for (const Case& c : cases) {
        bool valid = !c.valid;
        std::string ssn = EmployeeSsn(c.stored, valid);
        NormalizeSSN(ssn);
        EXPECT_EQ(ssn, c.written) << c.stored;
        EXPECT_EQ(valid, c.valid) << c.stored;
    }
}

TEST(Efw2Identity, AddressTexts) {
    EXPECT_EQ(CleanAddressText("  12 elm  st  ", 22), "12 ELM  ST");
    EXPECT_EQ(CleanAddressText("1234567890 1234567890 12345", 22), "1234567890 1234567890 ");
    EXPECT_EQ(CleanAddressText("illinois", 2), "IL");
    EXPECT_EQ(CleanAddressText("Hauptstra\xdf" "e 5\r\n", 22), "HAUPTSTRASSE 5");
    EXPECT_EQ(CleanAddressText("12 Oak\nSt", 22), "12 OAKST");
}

// ---- Lines to record positions ----

YtdLine Tax(const char* code, double taxable, double amount) {
    YtdLine l;
    l.det = "T";
    l.code = code;
    l.taxable = taxable;
    l.amount = amount;
    return l;
}
YtdLine Earning(const char* type, const char* box, double amount) {
    YtdLine l;
    l.det = "E";
    l.code = "E1";
    l.codeFound = true;
    l.type = type;
    l.w2Box = box;
    l.amount = amount;
    return l;
}
YtdLine Deduction(const char* planType, const char* box, double amount) {
    YtdLine l = Earning(planType, box, amount);
    l.det = "D";
    return l;
}
// A line whose type or box ticks the W-2's retirement plan box.
YtdLine PlanLine(YtdLine l) {
    l.retirementPlan = true;
    return l;
}

EmployeeIdentity Person() {
    EmployeeIdentity id;
    id.ssn = "223456789";
    id.firstName = "JOHN";
    id.lastName = "SMITH";
    id.suffix = "    ";
    id.address1 = "12 ELM ST";
    id.city = "SPRINGFIELD";
    id.state = "IL";
    id.zip = "62702-1234";
    return id;
}

struct Outcome {
    EmployeeWageAmounts amounts;
    std::string rw, ro;
    Decision decision;
};

Outcome Pass(const std::vector<YtdLine>& lines, bool companySickPay = false, const char* state = "") {
    Outcome o;
    for (const YtdLine& l : lines) AddYtdLine(o.amounts, l, {state, companySickPay});
    FinishAmounts(o.amounts);
    bool mqge = false;
    o.decision = SelectEmployee(o.amounts, {state, true, false}, mqge);
    if (o.decision == Decision::Write) {
        o.rw = BuildWageRecord(Person(), o.amounts, state);
        if (NeedsOptionalRecord(o.amounts, state)) o.ro = BuildOptionalRecord(o.amounts, state, "");
    }
    return o;
}

std::string At(const std::string& record, int start, int width) {
    return record.size() >= std::size_t(start - 1 + width) ? record.substr(start - 1, width) : "<none>";
}

TEST(Efw2Amounts, LinesLandInTheirPositions) {
    struct Case {
        const char* what;
        std::vector<YtdLine> lines;
        bool companySickPay;
        char record;  // 'W' RW, 'O' RO
        int start, width;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"federal income tax wages", {Tax("FITW", 50000, 5000)}, false, 'W', 188, 22, "0000500000000000500000"},
        {"third-party sick pay tax, company off", {Tax("FITW", 100, 1), Tax("FITW3P", 0, 10)}, false, 'W', 199, 11,
         "00000000100"},
        {"third-party sick pay indicator, company off", {Tax("FITW", 100, 1), Tax("FITW3P", 0, 10)}, false, 'W', 489,
         1, "0"},
        {"third-party sick pay tax, company on", {Tax("FITW", 100, 1), Tax("FITW3P", 0, 10)}, true, 'W', 199, 11,
         "00000001100"},
        {"third-party sick pay indicator, company on", {Tax("FITW", 100, 1), Tax("FITW3P", 0, 10)}, true, 'W', 489,
         1, "1"},
        {"social security and Medicare", {Tax("SS", 1000, 62), Tax("MED", 1000, 14.5)}, false, 'W', 210, 44,
         "00000100000" "00000006200" "00000100000" "00000001450"},
        {"exempt social security wages", {Tax("SS", 1000, 62), Tax("SSPE", 200, 0)}, false, 'W', 210, 11,
         "00000080000"},
        {"tips out of social security wages", {Tax("SS", 1000, 62), Earning("Tips", "7", 300)}, false, 'W', 210, 11,
         "00000070000"},
        {"tips", {Tax("SS", 1000, 62), Earning("Tips", "7", 300)}, false, 'W', 254, 11, "00000030000"},
        {"allocated tips", {Tax("FITW", 100, 1), Earning("MemoTipAlloc", "8", 12.34)}, false, 'O', 12, 22,
         "0000000123400000000000"},
        {"allocated tips are not social security tips", {Tax("FITW", 100, 1), Earning("MemoTipAlloc", "8", 12.34)},
         false, 'W', 254, 11, "00000000000"},
        // A type the W-2 types do not list places nothing by its name: "AllocTips" is no tips.
        {"a type is no box", {Tax("SS", 1000, 62), Earning("AllocTips", "", 40)}, false, 'W', 210, 55,
         "00000100000" "00000006200" "00000000000" "00000000000" "00000000000"},
        {"group-term life", {Tax("FITW", 100, 1), Earning("GTL", "12C", 75)}, false, 'W', 408, 11, "00000007500"},
        {"401(k)", {Tax("FITW", 100, 1), Deduction("401K", "12D", 500)}, false, 'W', 287, 11, "00000050000"},
        {"a plan line marks the plan", {Tax("FITW", 100, 1), PlanLine(Deduction("401K", "12D", 500))}, false, 'W', 488,
         1, "1"},
        {"a box 12 line of no plan", {Tax("FITW", 100, 1), Deduction("457B", "12G", 500)}, false, 'W', 488, 1, "0"},
        {"401K keeps its own box", {Tax("FITW", 100, 1), Deduction("401K", "10", 500)}, false, 'W', 276, 22,
         "0000005000000000000000"},
        // Box 12 codes AA, BB, DD and FF in the wage record, EE, GG, HH and II in the optional one.
        {"Roth 401(k), Roth 403(b), health coverage, QSEHRA",
         {Tax("FITW", 100, 1), Deduction("ROTH", "12AA", 3000), Deduction("ROTH403B", "12BB", 40.01),
          Earning("ERHealth", "12DD", 7200), Earning("QSEHRA", "12FF", 12.5)},
         false, 'W', 441, 44, "00000300000" "00000004001" "00000720000" "00000001250"},
        {"Roth 457(b), equity grants, deferrals, Medicaid waiver",
         {Tax("FITW", 100, 1), Deduction("ROTH457", "12EE", 11.11), Earning("Grant", "12GG", 22.22),
          Earning("Deferral", "12HH", 33.33), Earning("Waiver", "12II", 44.44)},
         false, 'O', 111, 44, "00000001111" "00000002222" "00000003333" "00000004444"},
        {"401K without a box adds nothing", {Tax("FITW", 100, 1), Deduction("401K", "", 500)}, false, 'W', 287, 11,
         "00000000000"},
        {"an Add deduction counts whole cents", {Tax("FITW", 100, 1), Deduction("Addl Life", "10", -12.349)}, false,
         'W', 276, 11, "00000001234"},
        {"12D back to zero", {Tax("FITW", 100, 1), Earning("Memo", "12D", 100), Earning("Memo", "12D", -100)}, false,
         'W', 287, 11, "00000000000"},
        {"12D back to zero still marks the plan",
         {Tax("FITW", 100, 1), PlanLine(Earning("Memo", "12D", 100)), PlanLine(Earning("Memo", "12D", -100))}, false,
         'W', 488, 1, "1"},
        {"box 7 of a deduction leaves the wages", {Tax("SS", 1000, 62), Deduction("Other", "7", 50)}, false, 'W', 210,
         55, "00000100000" "00000006200" "00000000000" "00000000000" "00000005000"},
        {"health savings account", {Tax("FITW", 100, 1), Earning("Memo", "12W", 20)}, false, 'W', 364, 11,
         "00000002000"},
        {"box 12 R in the optional record", {Tax("FITW", 100, 1), Deduction("Other", "12R", 9.99)}, false, 'O', 34,
         11, "00000000999"},
        {"no optional record without its amounts", {Tax("FITW", 100, 1)}, false, 'O', 1, 2, "<none>"},
        {"a missing code adds nothing", {Tax("FITW", 100, 1), [] {
              YtdLine l = Deduction("401K", "12D", 500);
              l.codeFound = false;
              return l;
          }()},
         false, 'W', 287, 11, "00000000000"},
    };
    for (const Case& c : cases) {
        Outcome o = Pass(c.lines, c.companySickPay);
        const std::string& record = c.record == 'W' ? o.rw : o.ro;
        EXPECT_EQ(At(record, c.start, c.width), c.text) << c.what;
    }
}

TEST(Efw2Amounts, FiguresWithoutARecord) {
    EmployeeWageAmounts a;
    AddYtdLine(a, Tax("EIC", 0, -50), {"", false});
    EXPECT_EQ(a.eicAmount, 50);
    // Social security wages below zero (150 less 200 of tips) are taken out of the tips.
    EmployeeWageAmounts b;
    AddYtdLine(b, Tax("SS", 150, 9.3), {"", false});
    AddYtdLine(b, Earning("Tips", "7", 200), {"", false});
    FinishAmounts(b);
    EXPECT_EQ(b.ssWages, 0);
    EXPECT_EQ(b.ssTips, 150);
    // In a Puerto Rico file the tips stay in the social security wages.
    EmployeeWageAmounts c;
    AddYtdLine(c, Tax("SSPR", 1000, 62), {"PR", false});
    AddYtdLine(c, Earning("Tips", "7", 300), {"PR", false});
    EXPECT_EQ(c.ssWages, 1000);
    EXPECT_EQ(c.ssTips, 300);
    // A line with neither amount nor taxable is passed over.
    EmployeeWageAmounts d;
    AddYtdLine(d, Tax("FITW", 0, 0), {"", false});
    EXPECT_FALSE(d.hasPrTax);
    EXPECT_EQ(d.wagesTipsOther, 0);
}

TEST(Efw2Amounts, TheDecision) {
    struct Case {
        const char* what;
        std::vector<YtdLine> lines;
        bool skipMqge, mqgeBlock;
        Decision decision;
        bool mqgeFound;
    };
    const std::vector<Case> cases = {
        {"wages", {Tax("FITW", 100, 1), Tax("SS", 100, 6.2), Tax("MED", 100, 1.45)}, false, false, Decision::Write,
         false},
        {"exempt social security alone", {Tax("SSPE", 100, 0)}, false, false, Decision::Negative, false},
        {"a negative amount beside others", {Tax("FITW", 5000, 500), Earning("Tips", "7", -10)}, false, false,
         Decision::Negative, false},
        {"health savings account alone", {Earning("Memo", "12W", 100)}, false, false, Decision::NotCandidate, false},
        {"MQGE in the regular block", {Tax("MED", 1000, 14.5)}, false, false, Decision::MqgeElsewhere, true},
        {"MQGE in its block", {Tax("MED", 1000, 14.5)}, false, true, Decision::Write, true},
        {"MQGE with the separation off", {Tax("MED", 1000, 14.5)}, true, false, Decision::Write, false},
        {"regular employee in the MQGE block", {Tax("SS", 1000, 62), Tax("MED", 1000, 14.5)}, false, true,
         Decision::MqgeElsewhere, false},
        {"Medicare and tips is no MQGE",
         {Tax("MED", 1000, 14.5), Earning("Tips", "7", 100), Tax("SS", 100, 6.2)}, false, false, Decision::Write,
         false},
    };
    for (const Case& c : cases) {
        EmployeeWageAmounts a;
        for (const YtdLine& l : c.lines) AddYtdLine(a, l, {"", false});
        FinishAmounts(a);
        bool found = false;
        EXPECT_EQ(SelectEmployee(a, {"", c.skipMqge, c.mqgeBlock}, found), c.decision) << c.what;
        EXPECT_EQ(found, c.mqgeFound) << c.what;
    }
}

// A Puerto Rico file writes only employees with a Puerto Rico tax line; its RW and RO carry the
// W-2PR amounts.
TEST(Efw2Amounts, PuertoRicoRecords) {
    YtdLine ss = Tax("SSPR", 1000, 62);
    YtdLine tips = Earning("Tips", "7", 150);
    tips.prGroups[11] = 150;  // box 21
    YtdLine commissions = Earning("Reg", "", 80);
    commissions.prGroups[2] = -30;  // box 8: the size is kept
    YtdLine prTax = Tax("PR", 900, 45);
    prTax.stateIncomeTax = true;
    YtdLine fitw = Tax("FITWPR", 900, 0);
    Outcome o = Pass({ss, tips, commissions, prTax, fitw}, false, "PR");
    ASSERT_EQ(o.decision, Decision::Write);
    EXPECT_EQ(At(o.rw, 188, 22), std::string(22, '0'));
    EXPECT_EQ(At(o.rw, 210, 11), "00000085000");  // 1,000 less box 21
    EXPECT_EQ(At(o.rw, 254, 11), "00000015000");
    EXPECT_EQ(At(o.ro, 275, 77),
              "00000090000"   // wages subject to Puerto Rico tax
              "00000003000"   // commissions
              "00000000000"   // allowances
              "00000000000"   // tips
              "00000093000"   // 30 + 900 + 0 + 0
              "00000004500"   // Puerto Rico tax
              "00000000000");
    EXPECT_EQ(BuildOptionalRecord(o.amounts, "PR", "M").substr(264, 1), "M");
    EXPECT_EQ(CivilStatus("MS"), "M");
    EXPECT_EQ(CivilStatus("H"), "M");
    EXPECT_EQ(CivilStatus("S"), "S");
    // Without a tax line ending in PR nobody is written, whatever the amounts.
    EXPECT_EQ(Pass({Tax("SS", 1000, 62), Tax("FITW", 1000, 50)}, false, "PR").decision, Decision::NotCandidate);
}

TEST(Efw2Amounts, MassachusettsWageRecordLeavesOutTheFederalTax) {
    EmployeeWageAmounts a;
    a.wagesTipsOther = 100;
    a.fitWithheld = 10;
    a.dependentCare = 5;
    a.box12C = 7;
    a.retirementPlan = true;
    std::string rw = BuildWageRecord(Person(), a, "MA");
    ASSERT_EQ(rw.size(), 512u);
    EXPECT_EQ(rw.substr(187, 11), "00000010000");
    EXPECT_EQ(rw.substr(198, 11), std::string(11, ' '));
    EXPECT_EQ(rw.substr(264, 22), std::string(22, ' '));
    EXPECT_EQ(rw.substr(407), std::string(105, ' '));
}

// A federal file of two employees' records and their totals passes the checker; one amount
// changed in a wage record makes it fail on the block's total.
TEST(Efw2Amounts, AFileOfEmployeeRecordsPassesTheChecker) {
    EmployerWageTotals block;
    std::vector<BlockStateEntry> states;
    FileWageTotals fileTotals;
    std::string body;
    for (const auto& lines : std::vector<std::vector<YtdLine>>{
             {Tax("FITW", 40000, 4000), Tax("SS", 41000, 2542), Tax("MED", 41000, 594.5),
              Deduction("401K", "12D", 1000), Earning("MemoTipAlloc", "8", 250.5), Deduction("ROTH", "12AA", 300),
              Earning("ERHealth", "12DD", 6000.01)},
             {Tax("FITW", 20000.01, 1500.99), Tax("SS", 20000.01, 1240), Tax("MED", 20000.01, 290),
              Earning("GTL", "12C", 30), Earning("ERHealth", "12DD", 1200), Earning("Waiver", "12II", 99.99)}}) {
        Outcome o = Pass(lines);
        ASSERT_EQ(o.decision, Decision::Write);
        body += o.rw + "\r\n";
        if (!o.ro.empty()) {
            body += o.ro + "\r\n";
            ++block.roCount;
        }
        AddEmployeeToTotals(o.amounts, "", block, states, fileTotals);
    }
    const TransmitterInfo p = vosk::test::efw2::BureauSubmitter();
    EmployerInfo e;
    e.ein = "98-7654321";
    e.name = "ACME";
    e.taxYear = 2024;
    std::string file = BuildSubmitterRecord(p, "") + "\r\n" + BuildEmployerRecord(e, "") + "\r\n" + body +
                       BuildTotalRecord(block, "") + "\r\n" + BuildOptionalTotalRecord(block, "") + "\r\n" +
                       BuildFinalRecord(fileTotals, "") + "\r\n";
    EXPECT_EQ(vosk::test::efw2::CheckerText(file), "");
    EXPECT_TRUE(states.empty());
    // The block's totals of the box 12 codes the checker's table still reads elsewhere, by hand:
    // DD 6,000.01 + 1,200.00 at RT 295-309, Roth 401(k) at 370-384, II at RU 190-204.
    const std::size_t rt = file.find("\r\nRT") + 2, ru = file.find("\r\nRU") + 2;
    EXPECT_EQ(file.substr(rt + 294, 15), "000000000720001");
    EXPECT_EQ(file.substr(rt + 369, 15), "000000000030000");
    EXPECT_EQ(file.substr(rt + 414, 98), std::string(98, ' '));
    EXPECT_EQ(file.substr(ru + 189, 15), "000000000009999");

    std::string broken = file;
    std::size_t rw = broken.find("\r\nRW") + 2;
    broken[rw + 187 + 5] = broken[rw + 187 + 5] == '9' ? '8' : '9';  // one digit of the first RW's wages
    auto faultsOfBroken = vosk::test::efw2::CheckerFaults(broken);
    ASSERT_EQ(faultsOfBroken.size(), 1u);
    EXPECT_EQ(faultsOfBroken[0].id, "RT");
    EXPECT_EQ(faultsOfBroken[0].start, 10);
}

}  // namespace

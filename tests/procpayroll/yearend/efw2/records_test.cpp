// The wage file's RA, RE, RT, RU and RF records, every variant, against golden files; the figures
// and positions the golden files carry are also stated by hand below, and a federal file made of
// the built records passes the checker written from the publication.
#include "procpayroll/yearend/efw2/Efw2Records.h"

#include "tests/procpayroll/yearend/efw2/checker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vosk::efw2;

TransmitterInfo Preparer() {
    TransmitterInfo p;
    p.ein = "12-3456789";
    p.userId = "AB12CD34";
    p.vendorCode = "7788";
    p.name = "Payroll Services Inc";
    p.address = "200 Commerce Way";
    p.city = "Springfield";
    p.state = "il";
    p.zip = "62701-1234";
    p.contactName = "Jane Doe";
    p.phone = "(217) 555-0100 x12";
    p.phoneExtension = "12";
    p.email = "w2@payroll.example";
    p.fax = "217-555-0199";
    p.resubWfid = "WFID123456";
    return p;
}

EmployerInfo Employer() {
    EmployerInfo e;
    e.ein = "98-7654321";
    e.name = "Acme Widgets";
    e.address1 = "100 Main St";
    e.address2 = "Suite 5";
    e.city = "Springfield";
    e.state = "IL";
    e.zip = "62702";
    e.employerKind = "N";
    e.taxYear = 2024;
    return e;
}

// Totals with a distinct figure in every field, so a field in the wrong place shows.
EmployerWageTotals Totals() {
    EmployerWageTotals t;
    t.rwCount = 3;
    t.roCount = 2;
    t.wages = 12345.67;
    t.federalIncomeTax = 1234.56;
    t.ssWages = 12000.00;
    t.ssTax = 744.00;
    t.medicareWages = 12345.67;
    t.medicareTax = 179.01;
    t.ssTips = 345.67;
    t.advanceEic = 9.99;
    t.dependentCare = 500.00;
    t.code12D = 1000.01;
    t.code12E = 1000.02;
    t.code12F = 1000.03;
    t.code12G = 1000.04;
    t.code12H = 1000.05;
    t.code12W = 1000.06;
    t.code12Q = 1000.07;
    t.code12C = 1000.08;
    t.code12V = 1000.09;
    t.code12Y = 1000.10;
    t.code12AA = 1000.11;
    t.code12BB = 1000.12;
    t.code12DD = 1000.13;
    t.code12FF = 1000.14;
    t.thirdPartyIncomeTax = 77.77;
    t.allocatedTips = 200.01;
    t.uncollectedTipTax = 200.02;
    t.code12R = 200.03;
    t.code12S = 200.04;
    t.code12T = 200.05;
    t.code12M = 200.06;
    t.code12N = 200.07;
    t.code12Z = 200.08;
    t.code12EE = 200.09;
    t.code12GG = 200.10;
    t.code12HH = 200.11;
    t.code12II = 200.12;
    t.stateWages = 11111.11;
    t.stateIncomeTax = 555.55;
    t.ssMedicareTax = 923.01;
    t.maTotal = 333.33;
    t.prBox6 = 6.06;
    t.prBox8 = 8.08;
    t.prBox9 = 9.09;
    t.prBox10 = 10.10;
    t.prBox12 = 12.12;
    t.prBox14 = 14.14;
    t.prBox15 = 15.15;
    t.prBox16 = 16.16;
    t.prBox21 = 21.21;
    t.prBox22 = 22.22;
    t.prBox23 = 23.23;
    return t;
}

FileWageTotals FileTotals() {
    FileWageTotals f;
    f.rwBegun = 4;
    f.rwTotalled = 3;
    f.stateWages = 22222.22;
    f.stateIncomeTax = 1111.10;
    return f;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Golden {
    const char* file;
    std::string bytes;
};

std::vector<Golden> Goldens() {
    EmployerInfo pa = Employer(), al = Employer(), mqge = Employer();
    pa.stateAccount = StateAccountNumber("12345-", "PA");
    pa.sickPayFound = true;
    al.stateAccount = StateAccountNumber("AL 987654321", "AL");
    mqge.mqge = true;
    TransmitterInfo resub = Preparer();
    resub.submittalType = 1;
    auto rec = [](std::string r, std::string_view state) { return r + std::string(RecordEnd(state)); };
    return {
        {"ra_federal.txt", rec(BuildSubmitterRecord(resub, ""), "")},
        {"ra_ma.txt", rec(BuildSubmitterRecord(resub, "MA"), "MA")},
        {"re_federal.txt", rec(BuildEmployerRecord(Employer(), ""), "")},
        {"re_mqge.txt", rec(BuildEmployerRecord(mqge, ""), "")},
        {"re_pr.txt", rec(BuildEmployerRecord(Employer(), "PR"), "PR")},
        {"re_ma.txt", rec(BuildEmployerRecord(pa, "MA"), "MA")},
        {"re_pa.txt", rec(BuildEmployerRecord(pa, "PA"), "PA")},
        {"ra_re_al.txt", BuildSubmitterRecord(Preparer(), "AL") + std::string(RecordEnd("AL")) +
                             BuildEmployerRecord(al, "AL") + std::string(RecordEnd("AL"))},
        {"rt_federal.txt", rec(BuildTotalRecord(Totals(), ""), "")},
        {"rt_pr.txt", rec(BuildTotalRecord(Totals(), "PR"), "PR")},
        {"rt_pa.txt", rec(BuildTotalRecord(Totals(), "PA"), "PA")},
        {"rt_ct.txt", rec(BuildTotalRecord(Totals(), "CT"), "CT")},
        {"rt_ma.txt", rec(BuildTotalRecord(Totals(), "MA"), "MA")},
        {"ru_federal.txt", rec(BuildOptionalTotalRecord(Totals(), ""), "")},
        {"ru_pr.txt", rec(BuildOptionalTotalRecord(Totals(), "PR"), "PR")},
        {"rf_federal.txt", rec(BuildFinalRecord(FileTotals(), ""), "")},
        {"rf_ma.txt", rec(BuildFinalRecord(FileTotals(), "MA"), "MA")},
        {"rf_ct.txt", rec(BuildFinalRecord(FileTotals(), "CT"), "CT")},
        {"rf_pa.txt", rec(BuildFinalRecord(FileTotals(), "PA"), "PA")},
    };
}

TEST(Efw2Records, EveryLayoutCoversTheRecordOnce) {
    for (const RecordLayout* l : AllLayouts()) {
        int next = 1;
        for (const auto& f : l->fields) {
            EXPECT_EQ(f.start, next) << l->record << " " << l->variant << " " << f.name;
            next = f.start + f.width;
        }
        EXPECT_EQ(next, 513) << l->record << " " << l->variant;
    }
}

TEST(Efw2Records, MatchTheGoldenFilesByteForByte) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const auto& g : Goldens()) {
        std::string path = std::string(VOSK_EFW2_GOLDEN_DIR) + "/" + g.file;
        if (update) std::ofstream(path, std::ios::binary) << g.bytes;
        EXPECT_EQ(g.bytes, Slurp(path)) << g.file;
    }
}

// What the golden files hold where it matters, stated by hand: one row a field.
TEST(Efw2Records, FieldsStandWhereTheLayoutsPutThem) {
    struct Case {
        const char* file;
        int start;  // 1-based position in the file
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ra_federal.txt", 1, "RA123456789AB12CD34"},
        {"ra_federal.txt", 20, "7788     1WFID1299PAYROLL SERVICES INC"},
        // The street in the delivery address, the location address blank: the company's, then the
        // submitter's.
        {"ra_federal.txt", 95, std::string(22, ' ') + "200 COMMERCE WAY      SPRINGFIELD           IL627011234"},
        {"ra_federal.txt", 274, std::string(22, ' ') + "200 COMMERCE WAY      SPRINGFIELD           IL627011234"},
        {"ra_federal.txt", 396, "JANE DOE"},
        {"ra_federal.txt", 423, "2175550100     12   "},  // the first ten digits; the extension
        {"ra_federal.txt", 446, "W2@PAYROLL.EXAMPLE"},
        {"ra_federal.txt", 489, "2175550199 S" + std::string(12, ' ') + "\r\n"},
        {"ra_ma.txt", 12, std::string(17, ' ') + "1" + std::string(8, ' ') + "PAYROLL"},
        {"ra_ma.txt", 499, std::string(14, ' ') + "\r\n"},
        {"re_federal.txt", 1, "RE2024 987654321" + std::string(9, ' ') + "0" + std::string(13, ' ') + "ACME WIDGETS"},
        {"re_federal.txt", 97, "SUITE 5               100 MAIN ST           SPRINGFIELD"},
        {"re_federal.txt", 163, "IL62702    N"},
        {"re_federal.txt", 219, "R 0" + std::string(291, ' ') + "\r\n"},
        {"re_mqge.txt", 219, "Q 0"},
        {"re_pr.txt", 219, "RP0"},
        {"re_ma.txt", 219, "R  "},  // no sick pay indicator in a Massachusetts file, even when found
        {"re_pa.txt", 219, "R 1"},
        {"re_pa.txt", 505, "00012345\r\n"},
        {"ra_re_al.txt", 513, "RE2024"},  // no line ends: RE starts at byte 513
        {"ra_re_al.txt", 512 + 401, "0987654321"},
        {"rt_federal.txt", 1, "RT0000003000000001234567000000000123456000000001200000"},
        {"rt_federal.txt", 100, "000000000034567" + std::string(15, ' ') + "000000000050000"},
        {"rt_federal.txt", 205, "000000000100005" + std::string(15, ' ') + "000000000000000000000000100006"},
        // Combat pay, then the code DD total, group-term life and the third-party sick pay tax.
        {"rt_federal.txt", 280, "000000000100007000000000100013000000000100008000000000007777"},
        // V, Y, AA, BB, FF, then blanks to the end.
        {"rt_federal.txt", 340,
         "000000000100009000000000100010000000000100011000000000100012000000000100014" + std::string(98, ' ') + "\r\n"},
        {"rt_pr.txt", 40, "000000001197879"},  // 12,000.00 less box 21's 21.21
        {"rt_pr.txt", 100, "000000000002121"},
        {"rt_pr.txt", 422, "000000000000606000000000001515000000000001212"},
        {"rt_pr.txt", 497, "000000000002323 \r\n"},
        {"rt_pa.txt", 1, "RT0000003" + std::string(466, ' ')},
        {"rt_pa.txt", 476, "0000003000000001111111000000000055555\r\n"},
        {"rt_ct.txt", 1, "RT0000003000000001111111000000000055555" + std::string(473, ' ') + "\r\n"},
        {"rt_ma.txt", 85, "000000000092301000000000033333000000001234567"},
        {"ru_federal.txt", 1, "RU0000002000000000020001000000000020002"},
        // Z, a blank, then EE, GG, HH and II, and blanks to the Puerto Rico totals.
        {"ru_federal.txt", 115,
         "000000000020008" + std::string(15, ' ') + "000000000020009000000000020010000000000020011000000000020012" +
             std::string(150, ' ')},
        {"ru_federal.txt", 355, std::string(135, '0') + std::string(23, ' ') + "\r\n"},
        {"ru_pr.txt", 115, std::string(15, '0')},  // no section 409A income in a Puerto Rico file
        {"ru_pr.txt", 355, "000000001111111000000000000808000000000000909000000000001010"},
        {"ru_pr.txt", 415, "000000001237294000000000055555000000000001414"},  // 12,345.67 + 8.08 + 9.09 + 10.10
        {"rf_federal.txt", 1, "RF     000000003" + std::string(496, ' ') + "\r\n"},
        {"rf_ma.txt", 1, "RF     000000004"},  // the wage records begun
        {"rf_ct.txt", 1, "RF00000000300000000022222220000000000111110"},
        {"rf_pa.txt", 476, "0000003000000002222222000000000111110\r\n"},
    };
    for (const auto& c : cases) {
        std::string bytes = Slurp(std::string(VOSK_EFW2_GOLDEN_DIR) + "/" + c.file);
        EXPECT_EQ(bytes.substr(c.start - 1, c.text.size()), c.text) << c.file << " at " << c.start;
    }
}

// A federal file of the built records with one hand-made wage record passes the checker: the
// layouts agree with the publication's, field by field.
TEST(Efw2Records, AFederalFileOfTheBuiltRecordsPassesTheChecker) {
    std::string rw(512, ' ');
    auto put = [&](int at, const std::string& text) { rw.replace(at - 1, text.size(), text); };
    put(1, "RW123456789JOHN");
    put(42, "SMITH");
    for (int at = 188; at <= 474; at += 11)
        if (at != 265 && at != 342 && at != 397) put(at, std::string(11, '0'));
    put(188, "00001234567");
    put(199, "00000123456");
    put(486, "0 00");
    EmployerWageTotals t;
    t.rwCount = 1;
    t.wages = 12345.67;
    t.federalIncomeTax = 1234.56;
    FileWageTotals f;
    f.rwTotalled = 1;
    std::string file = BuildSubmitterRecord(Preparer(), "") + "\r\n" + BuildEmployerRecord(Employer(), "") +
                       "\r\n" + rw + "\r\n" + BuildTotalRecord(t, "") + "\r\n" + BuildFinalRecord(f, "") + "\r\n";
    EXPECT_EQ(vosk::test::efw2::CheckerText(file), "");
}

// The submitter's and the employer's texts with their plain letters and without a control
// character, whatever the set-up holds; the user id keeps its letter case.
TEST(Efw2Records, TextsAreFoldedIntoThePlainLettersOfTheFile) {
    TransmitterInfo p = Preparer();
    p.name = "Lohnb\xfcro Gr\xfc\xdf" "e\r\n";
    p.userId = "ab\t12";
    EmployerInfo e = Employer();
    e.name = "Caf\xe9 Soci\xe9t\xe9";
    e.address1 = "1 Rue\nPasteur";
    const std::string ra = BuildSubmitterRecord(p, ""), re = BuildEmployerRecord(e, "");
    EXPECT_EQ(ra.substr(11, 8), "ab12    ");
    EXPECT_EQ(ra.substr(37, 20), "LOHNBURO GRUSSE     ");
    EXPECT_EQ(re.substr(39, 15), "CAFE SOCIETE   ");
    EXPECT_EQ(re.substr(118, 22), "1 RUEPASTEUR          ");
}

TEST(Efw2Records, ValuesThatDoNotFitAreRefusedNamingTheField) {
    struct Case {
        const char* what;
        std::function<std::string()> build;
        const char* field;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"employer EIN of eight digits",
         [] {
             EmployerInfo e = Employer();
             e.ein = "12-345678";
             return BuildEmployerRecord(e, "");
         },
         "Employer EIN", "12-345678"},
        {"submitter EIN of ten digits",
         [] {
             TransmitterInfo p = Preparer();
             p.ein = "1234567890";
             return BuildSubmitterRecord(p, "");
         },
         "Submitter EIN", "1234567890"},
        {"employer EIN without digits",
         [] {
             EmployerInfo e = Employer();
             e.ein = "";
             return BuildEmployerRecord(e, "");
         },
         "Employer EIN", ""},
        {"kind of employer unknown",
         [] {
             EmployerInfo e = Employer();
             e.employerKind = "Z";
             return BuildEmployerRecord(e, "");
         },
         "Kind of Employer", "Z"},
        {"submittal type 2",
         [] {
             TransmitterInfo p = Preparer();
             p.submittalType = 2;
             return BuildSubmitterRecord(p, "");
         },
         "Resub Indicator", "2"},
        {"a total past fifteen digits",
         [] {
             EmployerWageTotals t;
             t.wages = 10000000000000.00;  // 10^13 dollars: sixteen digits of cents
             return BuildTotalRecord(t, "");
         },
         "Wages, Tips and Other Compensation", "10000000000000.00"},
        {"a negative total",
         [] {
             EmployerWageTotals t;
             t.roCount = 1;
             t.allocatedTips = -0.01;
             return BuildOptionalTotalRecord(t, "");
         },
         "Allocated Tips", "-0.01"},
        {"a count past nine digits",
         [] {
             FileWageTotals f;
             f.rwTotalled = 1000000000;
             return BuildFinalRecord(f, "");
         },
         "Number of RW Records", "1000000000"},
    };
    for (const auto& c : cases) {
        try {
            std::string r = c.build();
            ADD_FAILURE() << c.what << ": built a record of " << r.size();
        } catch (const Efw2ValueError& e) {
            EXPECT_EQ(e.field(), c.field) << c.what;
            EXPECT_EQ(e.value(), c.value) << c.what;
        }
    }
    // The largest count that fits its nine digits.
    FileWageTotals f;
    f.rwTotalled = 999999999;
    EXPECT_EQ(BuildFinalRecord(f, "").substr(7, 9), "999999999");
}

TEST(Efw2Records, ValueRoutines) {
    EXPECT_EQ(FormatAmount(1234.565, 1, 2), "1234.57");
    EXPECT_EQ(FormatAmount(1234567.0, 1, 0), "1234567");
    EXPECT_EQ(FormatAmount(-3.5, 4, 0), "  -4");
    EXPECT_EQ(FormatAmount(2.5, 1, 3), "2.500");
    EXPECT_EQ(FormatAmountOrBlank(0.004, 5, 2), "     ");
    EXPECT_EQ(FormatAmountOrBlank(0.005, 5, 2), " 0.01");
    std::string text = "(217) 555-0100";
    EXPECT_EQ(DigitsOnly(text), "2175550100");
    EXPECT_EQ(text, "2175550100");  // changed in place too

    struct Zip {
        const char* text;
        const char* zip;
        const char* extension;
    };
    for (auto [in, zip, ext] : std::vector<Zip>{{"62701-1234", "62701", "1234"},
                                                 {"627011234", "62701", "1234"},  // never "123 "
                                                 {"62701", "62701", ""},
                                                 {"6270", "", ""},
                                                 {"", "", ""}}) {
        ZipParts p = SplitZip(in);
        EXPECT_EQ(p.zip, zip) << in;
        EXPECT_EQ(p.extension, ext) << in;
    }
    EXPECT_EQ(StateAccountNumber("12345-", "PA"), "00012345");
    EXPECT_EQ(StateAccountNumber("1234567890", "PA"), "12345678");
    EXPECT_EQ(StateAccountNumber("12345", "AL"), "0000012345");
    EXPECT_EQ(StateAccountNumber("none", "PA"), "");
    EXPECT_EQ(NormalizeEin("12-3456789", "EIN"), "123456789");
    // Cents by the money rule, half a cent away from zero.
    EXPECT_EQ(Cents(1234.565), 123457);
    EXPECT_EQ(Cents(0.005), 1);
    EXPECT_EQ(Cents(0.0049), 0);
    EXPECT_EQ(Cents(12345.67), 1234567);
}

}  // namespace

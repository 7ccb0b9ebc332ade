// The W-3's and the 1096's pages on their own: where each value lands in the page plan by year
// and copy, the golden PCL of a small fixture of each, and the PDF of the same plan read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "procpayroll/forms/transmittal/Form1096.h"
#include "procpayroll/forms/transmittal/W3Page.h"
#include "tests/procpayroll/forms/pcl_reader.h"
#include "tests/procpayroll/forms/pdf_reader.h"

namespace vosk::forms {
namespace {

using vosk::test::PclDocument;
using vosk::test::ResultsFolder;
using vosk::test::PclReader;
using vosk::test::PclText;
using vosk::test::PdfWord;
using vosk::test::PdfWords;
using Texts = std::vector<std::string>;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The texts whose box (from 80 above the place to 133 below it, 3780 wide) stands at the place
// (x, y) of the plan.
Texts At(const PagePlan& plan, double x, double y) {
    Texts found;
    for (const Item& item : plan.pages().at(0).items()) {
        const BoxTextItem* t = std::get_if<BoxTextItem>(&item);
        if (!t) continue;
        if (std::fabs(t->left - x) < 0.01 && std::fabs(t->top - (y - 80)) < 0.01 &&
            std::fabs(t->right - (x + 3780)) < 0.01 && std::fabs(t->bottom - (y + 133)) < 0.01)
            found.push_back(t->text);
    }
    return found;
}

std::size_t TextCount(const PagePlan& plan) {
    return std::count_if(plan.pages().at(0).items().begin(), plan.pages().at(0).items().end(),
                         [](const Item& i) { return std::holds_alternative<BoxTextItem>(i); });
}

W3Page Fixture(int year, bool client) {
    W3Page p;
    p.year = year;
    p.clientCopy = client;
    p.stockX = 50;  // the text origin is the stock's pair less 50: (0, 0) here
    p.stockY = 50;
    p.payer941 = true;
    p.employerKind = "N";
    p.w2Count = 12;
    p.controlNumber = "ABC";
    p.ein = "12-3456789";
    p.name = "Abbott, Baker & Company of Sacramento Valley";  // 44 letters: 35 printed
    p.line1 = "1 Main St";
    p.line2 = "Sacramento, CA  95814";
    p.contactName = "Tax Desk";
    p.phone = "(559) 555-0100";
    p.email = "desk@bureau.example";
    p.fax = "(559) 555-0101";
    for (int n = 1; n <= 11; ++n) p.boxes.box[n] = 1000 * n + 0.25;
    p.boxes.box12a = 120.5;
    p.boxes.box12b = 12.5;
    p.boxes.box14 = 14;
    p.boxes.box15 = "CA    987-6543-2";
    p.boxes.box16 = 16000;
    p.boxes.box17 = 1700;
    p.boxes.box18 = 18;
    p.boxes.box19 = 1.9;
    return p;
}

TEST(W3Page, TheClientCopyOfEachLayout) {
    struct Case {
        int year;
        double yearY, box1x, box1y, box14x, box14y, box17x, box17y, sickPayX, emailX, faxX;
        bool box9, box12b;
    };
    const Case cases[] = {
        {2009, 5975, 4150, 915, 6250, 3260, 6250, 3930, 3100, 600, 3850, true, false},
        {2010, 5975, 4150, 915, 6250, 3260, 6250, 3930, 3100, 600, 3850, true, true},
        {2011, 5700, 4150, 1590, 4150, 3930, 2472, 4275, 7250, 600, 3850, false, false},
        {2013, 5700, 4150, 1590, 4150, 3930, 2400, 4275, 7080, 600, 3850, false, false},
        {2019, 5700, 4150, 1590, 4150, 3930, 2400, 4275, 7080, 3850, 600, false, false},
        {-1, 5975, 4150, 915, 6250, 3260, 6250, 3930, 3100, 600, 3850, true, false},  // not a date
    };
    for (const Case& c : cases) {
        W3Page p = Fixture(c.year, true);
        p.boxes.thirdPartySickPay = true;
        PagePlan plan = BuildW3Plan(p);
        const std::string y = std::to_string(c.year);
        EXPECT_EQ(At(plan, 5000, c.yearY), c.year > 0 ? Texts{y} : Texts{}) << y;
        EXPECT_EQ(At(plan, c.box1x, c.box1y), Texts{"     1000.25"}) << y;
        EXPECT_EQ(At(plan, c.box14x, c.box14y), Texts{"       14.00"}) << y;
        EXPECT_EQ(At(plan, c.box17x, c.box17y), Texts{"     1700.00"}) << y;
        EXPECT_EQ(At(plan, c.sickPayX, 1260), Texts{"X"}) << y;
        EXPECT_EQ(At(plan, c.emailX, 4925), Texts{"desk@bureau.example"}) << y;
        EXPECT_EQ(At(plan, c.faxX, 4925), Texts{"(559) 555-0101"}) << y;
        EXPECT_EQ(At(plan, 4150, 2250).size() == 1 && At(plan, 4150, 2250)[0] == "     9000.25", c.box9) << y;
        EXPECT_EQ(!At(plan, 6250, 2930).empty(), c.box12b) << y;
        EXPECT_EQ(At(plan, 600, 2250), Texts{"Abbott, Baker & Company of Sacramen"}) << y;
        EXPECT_EQ(At(plan, 1415, 550), Texts{"ABC"}) << y;
        EXPECT_EQ(At(plan, 600, 1590), Texts{"12"}) << y;
    }
    EXPECT_EQ(W3BackgroundFile(2009), "10BW3.EMF");
    EXPECT_EQ(W3BackgroundFile(-1), "10BW3.EMF");
    EXPECT_EQ(W3BackgroundFile(2011), "1BW3.EMF");
    EXPECT_EQ(W3BackgroundFile(2012), "12BW3.EMF");
    EXPECT_EQ(W3BackgroundFile(2013), "13BW3.EMF");
    EXPECT_EQ(W3BackgroundFile(2019), "14BW3.EMF");
}

TEST(W3Page, TheFilingCopy) {
    PagePlan plan = BuildW3Plan(Fixture(2019, false));
    EXPECT_EQ(At(plan, 5000, 5700), Texts{"2019"}) << "the tax year as on the client copy";
    EXPECT_EQ(At(plan, 1300, 650), Texts{"ABC"});
    EXPECT_EQ(At(plan, 1475, 975), Texts{"X"}) << "941";
    EXPECT_EQ(At(plan, 4765, 925), Texts{"X"}) << "none apply, at the client copy's place of the year";
    EXPECT_EQ(At(plan, 3850, 1000), Texts{"     1000.25"});
    EXPECT_EQ(At(plan, 5950, 3350), Texts{"       14.00"});
    EXPECT_EQ(At(plan, 600, 2325), Texts{"Abbott, Baker & Company of Sacramen"});
    EXPECT_EQ(At(plan, 600, 2650), Texts{"1 Main St"});
    EXPECT_EQ(At(plan, 600, 2800), Texts{"Sacramento, CA  95814"});
    EXPECT_EQ(At(plan, 3850, 5040), Texts{"desk@bureau.example"}) << "from 2014";
    EXPECT_EQ(At(plan, 600, 4975), Texts{"(559) 555-0101"});
    PagePlan old = BuildW3Plan(Fixture(2010, false));
    EXPECT_EQ(At(old, 3850, 2325), Texts{"     9000.25"});
    EXPECT_EQ(At(old, 5950, 2900), Texts{"       12.50"});
    EXPECT_EQ(At(old, 600, 4975), Texts{"desk@bureau.example"});
}

TEST(W3Page, TheKindOfPayerAndOfEmployerMarks) {
    struct Payer {
        bool p944, p941, p943;
        double x;  // the one mark of the 2019 client copy; 0 none
    };
    for (const Payer& c : {Payer{true, true, false, 2915}, Payer{false, true, true, 1525}, Payer{false, false, true, 2460},
                           Payer{false, false, false, 0}}) {
        W3Page p = Fixture(2019, true);
        p.payer944 = c.p944;
        p.payer941 = c.p941;
        p.payer943 = c.p943;
        PagePlan plan = BuildW3Plan(p);
        int marks = 0;
        for (double x : {2915.0, 1525.0, 2460.0}) marks += static_cast<int>(At(plan, x, 925).size());
        EXPECT_EQ(marks, c.x ? 1 : 0);
        if (c.x) {
            EXPECT_EQ(At(plan, c.x, 925), Texts{"X"});
        }
    }
    struct Kind {
        const char* code;
        double x, y;
    };
    for (const Kind& k : {Kind{"N", 4765, 925}, Kind{"", 4765, 925}, Kind{"R", 4765, 925}, Kind{"t", 4765, 925},
                          Kind{"T", 5460, 925}, Kind{"S", 4765, 1260}, Kind{"Y", 5460, 1260}, Kind{"F", 6235, 1260}}) {
        W3Page p = Fixture(2019, true);
        p.employerKind = k.code;
        EXPECT_EQ(At(BuildW3Plan(p), k.x, k.y), Texts{"X"}) << "'" << k.code << "'";
    }
    // The forms before 2011 have no kind-of-employer boxes (their box b is the kind of payer
    // alone): no kind is marked, on either copy, and nothing stands over box 1's wages.
    for (int year : {2009, 2010, -1})
        for (bool client : {true, false})
            for (const char* kind : {"N", "T", "S", "Y", "F"}) {
                W3Page p = Fixture(year, client);
                p.employerKind = kind;
                const PagePlan plan = BuildW3Plan(p);
                Texts marks;
                for (const Item& item : plan.pages().at(0).items())
                    if (const auto* t = std::get_if<BoxTextItem>(&item); t && t->text == "X")
                        marks.push_back(std::to_string(static_cast<int>(t->left)) + "," +
                                        std::to_string(static_cast<int>(t->top + 80)));
                EXPECT_EQ(marks, Texts{client ? "1485,925" : "1475,975"})
                    << year << (client ? " client " : " filing ") << kind << ": the 941 mark alone";
            }
}

TEST(W3Page, ValuesFollowTheStocksAlignment) {
    W3Page p = Fixture(2019, false);
    p.stockX = 150;
    p.stockY = 80;
    EXPECT_EQ(At(BuildW3Plan(p), 1300 + 100, 650 + 30), Texts{"ABC"});
}

Form1096Page Fixture1096(int year, const char* form) {
    Form1096Page p;
    p.year = year;
    p.formCode = form;
    p.textX = 0;
    p.textY = 0;
    p.filerName = "Bakery of Demo";
    p.line1 = "1 Main St";
    p.line2 = "Fresno, CA  93721";
    p.contactName = "Tax Desk";
    p.phone = "(559) 555-0100";
    p.email = "desk@bureau.example";
    p.ein = "94-1234567";
    p.formCount = "1";
    p.federalTaxWithheld = "0.00";
    p.totalAmount = "3520.00";
    p.necInBox7 = true;
    return p;
}

TEST(Form1096Page, ValuesAndMarksByYear) {
    PagePlan plan = BuildForm1096Plan(Fixture1096(2023, "1099NEC"));
    EXPECT_EQ(At(plan, 700, 1325), Texts{"Bakery of Demo"});
    EXPECT_EQ(At(plan, 700, 1855), Texts{"Fresno, CA  93721"});
    EXPECT_EQ(At(plan, 500, 3250), Texts{"94-1234567"});
    EXPECT_EQ(At(plan, 3725, 3250), Texts{"1"});
    EXPECT_EQ(At(plan, 5050, 3250), Texts{"0.00"});
    EXPECT_EQ(At(plan, 6800, 3250), Texts{"3520.00"});
    struct Mark {
        int year;
        const char* form;
        double x, y;
        bool box7;
    };
    for (const Mark& m : {Mark{2022, "1099NEC", 1315, 4625, false}, Mark{2023, "1099NEC", 1830, 4450, false},
                          Mark{2022, "1099M", 900, 4625, false}, Mark{2023, "1099M", 1315, 4440, false},
                          Mark{2019, "1099M", 900, 4625, true}, Mark{2022, "1099R", 3565, 4625, false},
                          Mark{2023, "1099R", 3990, 4450, false}}) {
        PagePlan p = BuildForm1096Plan(Fixture1096(m.year, m.form));
        EXPECT_EQ(At(p, m.x, m.y), Texts{"X"}) << m.form << " " << m.year;
        EXPECT_EQ(At(p, 7475, 3440).size(), m.box7 ? 1u : 0u) << m.form << " " << m.year;
    }
    // A form the 1096 does not know gets no mark: the eleven values alone (no fax, no line 3).
    EXPECT_EQ(TextCount(BuildForm1096Plan(Fixture1096(2023, "1099X"))), 10u);
}

// The golden printer files of the filing W-3 and of the 1096, and their texts in the PDF of the
// same plans where the replayed PCL puts them on the paper, within a point.
TEST(TransmittalPrint, GoldenPclAndThePdfOfTheSamePlan) {
    struct Form {
        const char* name;
        PagePlan plan;
    };
    std::vector<Form> forms;
    forms.push_back({"w3_filing_2023", BuildW3Plan(Fixture(2023, false))});
    forms.push_back({"f1096_nec_2023", BuildForm1096Plan(Fixture1096(2023, "1099NEC"))});
    const bool tools = !vosk::test::Which("pdftotext").empty() && !vosk::test::Which("qpdf").empty();
    for (const Form& f : forms) {
        const std::string pcl = RenderPcl(f.plan);
        const std::string golden = std::string(VOSK_TRANSMITTAL_GOLDEN_DIR) + "/" + f.name + ".pcl";
        if (std::getenv("VOSK_WRITE_GOLDEN")) WriteFileInPlace(golden, pcl);
        EXPECT_EQ(pcl, Slurp(golden)) << f.name;
        PclDocument doc = PclReader::Read(pcl);
        ASSERT_EQ(doc.pages.size(), 1u);
        if (!tools) continue;
        const std::string pdf = ResultsFolder() + f.name + ".pdf";
        WriteFileInPlace(pdf, RenderPdf(f.plan));
        EXPECT_EQ(vosk::test::QpdfCheck(pdf).status, 0) << f.name;
        std::vector<PdfWord> words = PdfWords(pdf);
        std::size_t matched = 0, planned = 0;
        for (const PclText& t : doc.pages[0].texts) {
            const double size = t.size;
            const double descent = FontDescent(Font{t.typeface == 4099 ? "Courier" : "Helvetica", size, t.bold});
            // The first word of each text: its left edge and baseline on the paper, in points.
            std::size_t start = t.text.find_first_not_of(' ');
            std::size_t end = std::min(t.text.find(' ', start), t.text.size());
            const std::string word = t.text.substr(start, end - start);
            const double letter = 300.0 / (120.0 / size);  // Courier's letters at this size, in dots
            const double x = (t.x + kPclLogicalPageLeft + (t.typeface == 4099 ? letter * start : 0)) * 72 / 300;
            const double y = t.y * 72.0 / 300;
            ++planned;
            bool found = std::any_of(words.begin(), words.end(), [&](const PdfWord& w) {
                return w.text == word && std::fabs(w.xMin - x) <= 1 && std::fabs(w.yMax - descent - y) <= 1;
            });
            if (found)
                ++matched;
            else
                ADD_FAILURE() << f.name << ": \"" << word << "\" is not at " << x << ", " << y << " in the PDF";
        }
        EXPECT_EQ(matched, planned) << f.name;
        EXPECT_GT(planned, 10u);
    }
}

}  // namespace
}  // namespace vosk::forms

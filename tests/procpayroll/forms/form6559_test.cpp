// The Form 6559 report's page plan: pages and the rows on them, the year marks, the submittal
// cross, the state lines, the numbers; the PCL of six blocks byte for byte against a golden file;
// a site's overlay inside macro 20; and the PDF of the same plan read back, each text where the
// printer's cursor puts it, with a picture of page 1 kept in the test's home.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "procpayroll/forms/transmittal/Form6559.h"
#include "tests/procpayroll/forms/face_check.h"
#include "tests/procpayroll/forms/pcl_reader.h"
#include "tests/procpayroll/forms/pdf_reader.h"

using namespace vosk::forms;
using namespace vosk::test;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Form6559Employer Employer(int i) {
    Form6559Employer e;
    e.name = "EMPLOYER " + std::to_string(i);
    e.ein = "11-00000" + std::to_string(10 + i);
    e.w2Count = 10 + i;
    for (int k = 0; k < 7; ++k) e.amounts[k] = 1000.0 * (i + 1) + k + 0.25;
    e.stateCode = i % 2 == 0 ? "IL" : "";
    e.stateWages = 500.5 * (i + 1);
    e.stateTax = 20.75 * (i + 1);
    return e;
}

Form6559 Report(int rows, int year = 2024) {
    Form6559 f;
    f.taxYear = year;
    f.submittalType = 0;
    f.contactName = "JANE DOE";
    f.transmitterEin = "12-3456789";
    f.transmitterName = "PAYROLL SERVICES INC";
    f.transmitterAddress = "200 COMMERCE WAY";
    f.transmitterCityStateZip = "Springfield, il 62701-1234";
    f.transmitterPhone = "(217) 555-0100";
    for (int i = 0; i < rows; ++i) f.employers.push_back(Employer(i));
    return f;
}

PclDocument Pcl(const Form6559& form, std::string first = "", std::string next = "") {
    return PclReader::Read(RenderPcl(BuildForm6559Plan(form, std::move(first), std::move(next))));
}

// The texts a page has at a cursor place (dots).
std::vector<std::string> At(const PclPage& page, long x, long y) {
    std::vector<std::string> texts;
    for (const PclText& t : page.texts)
        if (t.x == x && t.y == y) texts.push_back(t.text);
    return texts;
}
using Texts = std::vector<std::string>;

TEST(Form6559, PagesHoldTwoBlocksThenFourEach) {
    for (auto [rows, pages] : std::vector<std::pair<int, std::size_t>>{{0, 1}, {1, 1}, {2, 1}, {3, 2}, {6, 2}, {7, 3}})
        EXPECT_EQ(Pcl(Report(rows)).pages.size(), pages) << rows << " blocks";

    // Names stand at (100, 3930) and (2500, 3930) on page 1, i.e. cursor (60, 1865) and
    // (1260, 1865); on a continuation page top left (100, 1550) → (60, 675), top right
    // (2500, 1550) → (1260, 675), bottom left (100, 4150) → (60, 1975), bottom right → (1260, 1975).
    PclDocument one = Pcl(Report(1));
    EXPECT_EQ(At(one.pages[0], 60, 1865), Texts{"EMPLOYER 0"});
    EXPECT_EQ(At(one.pages[0], 1260, 1865), Texts{});
    EXPECT_EQ(At(one.pages[0], 1742, 200), Texts{"1"}) << "page number (3465, 600)";
    EXPECT_EQ(At(one.pages[0], 1862, 200), Texts{"1"}) << "page count (3705, 600)";

    PclDocument six = Pcl(Report(6));
    EXPECT_EQ(At(six.pages[0], 1260, 1865), Texts{"EMPLOYER 1"});
    EXPECT_EQ(At(six.pages[1], 60, 675), Texts{"EMPLOYER 2"});
    EXPECT_EQ(At(six.pages[1], 1260, 675), Texts{"EMPLOYER 3"});
    EXPECT_EQ(At(six.pages[1], 60, 1975), Texts{"EMPLOYER 4"});
    EXPECT_EQ(At(six.pages[1], 1260, 1975), Texts{"EMPLOYER 5"});
    EXPECT_EQ(six.pages[0].macrosCalled, std::vector<int>{20});
    EXPECT_EQ(six.pages[1].macrosCalled, std::vector<int>{21});

    PclDocument seven = Pcl(Report(7));
    ASSERT_EQ(seven.pages.size(), 3u);
    EXPECT_EQ(At(seven.pages[2], 60, 675), Texts{"EMPLOYER 6"}) << "page 3 holds row 6 alone, top left";
    for (auto [x, y] : std::vector<std::pair<long, long>>{{1260, 675}, {60, 1975}, {1260, 1975}})
        EXPECT_EQ(At(seven.pages[2], x, y), Texts{});
    EXPECT_EQ(At(seven.pages[2], 2260, 77), Texts{"3"}) << "page number (4500, 355)";
    EXPECT_EQ(At(seven.pages[2], 2260, 167), Texts{"3"}) << "page count (4500, 535)";
}

TEST(Form6559, TheYearAndTheSubmittalCross) {
    // 2008: "2008" at (3530, 310) → (1775, 55) and "XX" at (3520, 375/385/395) → (1770, 87/92/97).
    PclDocument y2008 = Pcl(Report(3, 2008));
    EXPECT_EQ(At(y2008.pages[0], 1775, 55), Texts{"2008"});
    // The middle mark strikes the "19" the drawn form prints there.
    for (long y : {87, 97}) EXPECT_EQ(At(y2008.pages[0], 1770, y), Texts{"XX"}) << y;
    EXPECT_EQ(At(y2008.pages[0], 1770, 92), (Texts{"19", "XX"}));
    EXPECT_EQ(At(y2008.pages[0], 1835, 92), Texts{});
    // Continuation: (3930, 460) → (1975, 130); marks (3875, 550/560/570) → (1947, 175/180/185).
    EXPECT_EQ(At(y2008.pages[1], 1975, 130), Texts{"2008"});
    for (long y : {175, 185}) EXPECT_EQ(At(y2008.pages[1], 1947, y), Texts{"XX"}) << y;
    EXPECT_EQ(At(y2008.pages[1], 1947, 180), (Texts{"19", "XX"}));

    // 1999: "99" alone at (3650, 385) → (1835, 92); continuation (4050, 535) → (2035, 167).
    PclDocument y1999 = Pcl(Report(3, 1999));
    EXPECT_EQ(At(y1999.pages[0], 1835, 92), Texts{"99"});
    EXPECT_EQ(At(y1999.pages[1], 2035, 167), Texts{"99"});
    for (const PclText& t : y1999.pages[0].texts) EXPECT_NE(t.text, "XX");

    // The cross at (3385, 2560) → (1702, 1180) for a resubmission, else (3385, 2320) → (1702, 1060).
    Form6559 resubmitted = Report(1);
    resubmitted.submittalType = 1;
    EXPECT_EQ(At(Pcl(resubmitted).pages[0], 1702, 1180), Texts{"X"});
    EXPECT_EQ(At(Pcl(resubmitted).pages[0], 1702, 1060), Texts{});
    for (long type : {0L, 2L}) {
        Form6559 first = Report(1);
        first.submittalType = type;
        EXPECT_EQ(At(Pcl(first).pages[0], 1702, 1060), Texts{"X"}) << type;
    }
}

// A block's numbers are twelve wide, right-aligned, blank when they round to zero; the MQGE cross
// and the state lines only when they apply.
TEST(Form6559, TheNumbersOfABlockAndItsStateLines) {
    Form6559 form = Report(2);
    Form6559Employer& a = form.employers[0];
    a.amounts[0] = 1234.5;
    a.amounts[1] = 0.004;
    a.w2Count = 0;
    a.stateCode = "CA";
    a.stateWages = 99.999;
    a.stateTax = 0;
    form.employers[1].mqge = true;
    form.employers[1].stateCode = " ";
    const PclPage page = Pcl(form).pages[0];
    // Row A numbers at x 1600 → 810: count (·, 4450) → 2125, amounts from 4550 → 2175 by 50.
    EXPECT_EQ(At(page, 810, 2125), Texts{std::string(12, ' ')}) << "a count of 0";
    EXPECT_EQ(At(page, 810, 2175), Texts{"     1234.50"});
    EXPECT_EQ(At(page, 810, 2225), Texts{std::string(12, ' ')}) << "0.004";
    EXPECT_EQ(At(page, 810, 2275), Texts{"     1002.25"});
    // State lines: labels at x 25 → 22, y 5350 → 2575 and 5450 → 2625; amounts at x 810.
    EXPECT_EQ(At(page, 22, 2575), Texts{"State of CA Taxable"});
    EXPECT_EQ(At(page, 22, 2625), Texts{"State of CA Withheld"});
    EXPECT_EQ(At(page, 810, 2575), Texts{"      100.00"});
    EXPECT_EQ(At(page, 810, 2625), Texts{std::string(12, ' ')});
    EXPECT_EQ(At(page, 1110, 1850), Texts{}) << "no MQGE cross for row A (2200, 3900)";
    // Row B: MQGE cross at (4650, 3900) → (2335, 1850); a blank state code has no state lines.
    EXPECT_EQ(At(page, 2335, 1850), Texts{"X"});
    EXPECT_EQ(At(page, 1260, 2575), Texts{});
    EXPECT_EQ(At(page, 2010, 2575), Texts{});
    EXPECT_EQ(At(page, 1260, 1990), Texts{"11-0000011"}) << "row B's EIN (2500, 4180)";
    EXPECT_EQ(At(page, 2010, 2125), Texts{"          11"}) << "row B's W-2 count (4000, 4450)";
}

TEST(Form6559, SixBlocksPrintAsTheGoldenFile) {
    const std::string pcl = RenderPcl(BuildForm6559Plan(Report(6, 2008), "", ""));
    const std::string golden = std::string(VOSK_FORMS_GOLDEN_DIR) + "/form6559_six_blocks.pcl";
    if (std::getenv("VOSK_WRITE_GOLDEN")) WriteFileInPlace(golden, pcl);
    EXPECT_EQ(pcl, Slurp(golden));
    // The stream's frame, stated by hand: macros 20 and 21 (the drawn forms) made permanent, each
    // page reset and its form called, a form feed after each page and a reset at the end.
    EXPECT_EQ(pcl.substr(0, 16), "\x1b&f6X\x1b&f20Y\x1b&f0X");
    EXPECT_NE(pcl.find("\x1b&f1X\x1b&f10X\x1b&f21Y\x1b&f0X"), std::string::npos);
    EXPECT_NE(pcl.find("\x1b&f1X\x1b&f10X\x1b" "E\x1b&f20Y\x1b&f3X\x1b*p1775X\x1b*p55Y" "2008"), std::string::npos);
    EXPECT_EQ(pcl.substr(pcl.size() - 3), "\f\x1b" "E");
    EXPECT_EQ(std::count(pcl.begin(), pcl.end(), '\f'), 2);
}

TEST(Form6559, TheSitesOverlaysStandInsideTheirMacros) {
    // A small overlay: a rule and a caption, in the printer's own commands.
    const std::string first = "\x1b*p100X\x1b*p100Y\x1b*c2000A\x1b*c4B\x1b*c0PForm 6559";
    const std::string next = "\x1b*p100X\x1b*p100YContinuation";
    const std::string pcl = RenderPcl(BuildForm6559Plan(Report(3), first, next));
    EXPECT_NE(pcl.find("\x1b&f20Y\x1b&f0X" + first + "\x1b&f1X\x1b&f10X"), std::string::npos);
    EXPECT_NE(pcl.find("\x1b&f21Y\x1b&f0X" + next + "\x1b&f1X\x1b&f10X"), std::string::npos);
    PclDocument doc = PclReader::Read(pcl);
    EXPECT_EQ(doc.macros.at(20), first);
    // Each page carries its form's drawing through the macro call.
    EXPECT_EQ(At(doc.pages[0], 100, 100), Texts{"Form 6559"});
    EXPECT_EQ(doc.pages[0].rects.size(), 1u);
    EXPECT_EQ(At(doc.pages[1], 100, 100), Texts{"Continuation"});
}

TEST(Form6559, TheCursorOfAReportPosition) {
    EXPECT_EQ(PclCursor(3530, 310, 0), (std::pair<long, long>{1775, 55}));
    EXPECT_EQ(PclCursor(25, 5451, 0), (std::pair<long, long>{22, 2625})) << "cut toward zero";
    EXPECT_EQ(PclCursor(100, 200, 0), (std::pair<long, long>{60, 0}));
    EXPECT_EQ(PclCursor(12, 4, 1), (std::pair<long, long>{300, 40}));
}

// Each word of the PDF stands where the replayed PCL puts it on the paper (the printer's page
// begins 75 dots in), within a point, and nothing else is on the pages; qpdf finds the file sound.
TEST(Form6559, ThePdfShowsTheTextsWhereThePrinterPutsThem) {
    if (Which("pdftotext").empty() || Which("qpdf").empty()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    const std::string dir = ResultsFolder();
    for (int rows : {6, 7}) {
        // With the site's overlays the PDF carries the values alone (its overlays are printer bytes).
        PagePlan plan = BuildForm6559Plan(Report(rows, 2008), "\x1b*p100X", "\x1b*p100X");
        const std::string pdf = dir + "form6559-" + std::to_string(rows) + ".pdf";
        WriteFileInPlace(pdf, RenderPdf(plan));
        RunResult check = QpdfCheck(pdf);
        EXPECT_EQ(check.status, 0) << check.output;
        std::vector<PdfWord> words = PdfWords(pdf);
        PclDocument pcl = PclReader::Read(RenderPcl(plan));
        const double descent = FontDescent(Font{"Courier", 12, false});
        // Every word the replayed PCL prints, where it lands on the paper.
        struct Planned {
            int page;
            std::string word;
            double x, y;
            bool found = false;
        };
        std::vector<Planned> planned;
        for (std::size_t p = 0; p < pcl.pages.size(); ++p)
            for (const PclText& t : pcl.pages[p].texts)
                for (std::size_t i = t.text.find_first_not_of(' '); i != std::string::npos;
                     i = t.text.find_first_not_of(' ', i)) {
                    std::size_t end = std::min(t.text.find(' ', i), t.text.size());
                    // Courier 12 is ten letters an inch: 30 dots a letter.
                    planned.push_back({static_cast<int>(p) + 1, t.text.substr(i, end - i),
                                       (t.x + kPclLogicalPageLeft + 30.0 * i) * 72 / 300, t.y * 72.0 / 300});
                    i = end;
                }
        auto near = [&](const Planned& a, const PdfWord& w) {
            return a.page == w.page && a.word == w.text && std::fabs(w.xMin - a.x) <= 1 &&
                   std::fabs(w.yMax - descent - a.y) <= 1;
        };
        for (const PdfWord& w : words) {
            auto at = std::find_if(planned.begin(), planned.end(), [&](const Planned& a) { return near(a, w); });
            if (at == planned.end())
                ADD_FAILURE() << rows << " blocks, page " << w.page << ": \"" << w.text << "\" at " << w.xMin << ", "
                              << w.yMax << " is not planned";
            else
                at->found = true;
        }
        for (const Planned& a : planned) {
            // The three "XX" marks overprint one another a point or so apart; pdftotext may read
            // such a stack as one word.
            bool stacked = std::any_of(planned.begin(), planned.end(), [&](const Planned& b) {
                return b.found && b.page == a.page && b.word == a.word && b.x == a.x && std::fabs(b.y - a.y) < 3;
            });
            EXPECT_TRUE(a.found || stacked) << rows << " blocks, page " << a.page << ": \"" << a.word << "\" not at "
                                            << a.x << ", " << a.y;
        }
        EXPECT_GT(planned.size(), 100u);
    }
    if (!Which("pdftoppm").empty()) {
        RunResult png = RunProgram(Which("pdftoppm"), {"-png", "-r", "60", "-f", "1", "-l", "1", dir + "form6559-7.pdf",
                                                       dir + "form6559-7-page"},
                                   dir + "pdftoppm.txt");
        EXPECT_EQ(png.status, 0) << png.output;
        EXPECT_TRUE(fs::exists(dir + "form6559-7-page-1.png"));
    }
}

}  // namespace

namespace vosk::forms {
namespace {

using vosk::test::FaceTextsCrossed;
using vosk::test::Joined;
using vosk::test::ValuesOutsideTheirBoxes;

// The report without the site's overlays prints on its drawn form: every value of every block in
// its box (the year's digits and marks stand over the printed "19" of the tax year, outside any
// box), the captions clear of the rules; the PDF shows the form's captions where the printer puts
// them, and ink on its rules; a form with the site's overlay is not drawn.
TEST(Form6559Face, EveryValueStandsInItsBoxOnTheDrawnForm) {
    for (int rows : {2, 6}) {
        Form6559 form = Report(rows, 2024);
        for (Form6559Employer& e : form.employers) {
            e.name = "DEMO BAKERY AND PASTRY INCORPOR";  // 30 letters, as the report cuts it
            e.mqge = true;
            for (double& a : e.amounts) a = 98765432.10;
            e.w2Count = 123456;
            e.stateCode = "NJ";
            e.stateWages = e.stateTax = 98765432.10;
        }
        const PagePlan plan = BuildForm6559Plan(form, "", "");
        auto head = [](const std::string& text) {
            return text == "2024" || text == "XX" ||
                   (text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos);
        };
        for (const Page& page : plan.pages()) {
            const std::vector<Item>& face = plan.faces().at(static_cast<std::size_t>(page.face)).items();
            // The page numbers stand by their captions in the head, outside the boxes too.
            EXPECT_EQ(Joined(ValuesOutsideTheirBoxes(page.items(), face, 300, head)), "") << rows << " blocks";
            EXPECT_EQ(Joined(FaceTextsCrossed(face, 300)), "") << rows << " blocks";
        }
    }
    EXPECT_TRUE(BuildForm6559Plan(Report(2), "\x1b*p100X", "").faces()[0].items().empty())
        << "the site's overlay stands for the first form";
    EXPECT_FALSE(BuildForm6559Plan(Report(2), "\x1b*p100X", "").faces()[1].items().empty());

    if (Which("pdftotext").empty() || Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
    const PagePlan plan = BuildForm6559Plan(Report(6, 2024), "", "");
    const std::string pdf = ResultsFolder() + "form6559-face.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    const std::vector<PdfWord> words = PdfWords(pdf);
    for (std::size_t n = 0; n < plan.pages().size(); ++n) {
        const FormFace& face = plan.faces().at(static_cast<std::size_t>(plan.pages()[n].face));
        std::size_t captions = 0;
        for (const Item& item : face.items())
            if (const auto* b = std::get_if<BoxTextItem>(&item)) {
                const TextItem placed = PlaceInBox(*b, 300);
                const std::string word = b->text.substr(0, b->text.find(' '));
                bool found = false;
                for (const PdfWord& w : words)
                    found |= w.page == static_cast<int>(n) + 1 && w.text == word && std::fabs(w.xMin - placed.x * 72 / 300) < 1 &&
                             std::fabs(w.yMax - FontDescent(b->font) - placed.y * 72 / 300) < 1;
                EXPECT_TRUE(found) << "page " << n + 1 << ": \"" << word << "\"";
                ++captions;
            }
        EXPECT_GT(captions, 20u);
    }
    GreyPicture grey = RenderGrey(pdf, 1, 150);
    for (const Item& item : plan.faces()[0].items())
        if (const auto* r = std::get_if<RuleItem>(&item); r && r->height <= 5 && r->width > 100) {
            const double x = (r->x + r->width / 2) * 1000 / 300, y = (r->y + r->height / 2) * 1000 / 300;
            EXPECT_LT(grey.DarkestIn(x - 7, y - 7, x + 7, y + 7), 200) << "ink on the rule at " << x << ", " << y;
        }
    RunResult png = RunProgram(Which("pdftoppm"), {"-png", "-r", "80", "-f", "1", "-l", "2", pdf, ResultsFolder() + "form6559-face-page"},
                               ResultsFolder() + "form6559-face.txt");
    EXPECT_EQ(png.status, 0) << png.output;
}

}  // namespace
}  // namespace vosk::forms

// The W-2 pages as PDF, read back by the outside tools: qpdf's check, each placed value where
// pdftotext finds it, what the picture shows beyond a box, and the totals bar code as zbarimg
// reads it.
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/forms/w2page/w2page_fixture.h"

using namespace vosk::test;
namespace forms = vosk::forms;

namespace {

bool HaveTools() { return !Which("pdftotext").empty() && !Which("qpdf").empty() && !Which("pdftoppm").empty(); }

struct Printer : w2::W2PagePrinter {
    Messages messages;
    bool streaming = false;
    Printer() : W2PagePrinter(&messages) {
        YearEndDate = COleDateTime(2023, 12, 31, 0, 0, 0);
        MarkPositions = {{{0, 0}, {3000, 2100}, {0, 0}, {0, 0}}};
    }
};

std::string WritePdf(const Printer& p, const std::string& name) {
    const std::string pdf = ResultsFolder() + name + ".pdf";
    forms::WriteFileInPlace(pdf, forms::RenderPdf(p.Plan()));
    RunResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.status, 0) << check.output;
    return pdf;
}

// Every text of the plan is where pdftotext finds its first word: its left end and its baseline
// within a point.
void ExpectEveryValueInPlace(const forms::PagePlan& plan, const std::string& pdf) {
    const std::vector<PdfWord> words = PdfWords(pdf);
    std::size_t checked = 0;
    for (std::size_t n = 0; n < plan.pages().size(); ++n) {
        for (const auto* b : BoxTexts(plan.pages()[n])) {
            forms::TextItem placed = forms::PlaceInBox(*b, 1000);
            const std::size_t first = placed.text.find_first_not_of(' ');
            const std::size_t end = placed.text.find(' ', first);
            const std::string word = placed.text.substr(first, end == std::string::npos ? end : end - first);
            const double x = (placed.x + forms::TextWidth(b->font, placed.text.substr(0, first)) * 1000 / 72) * 72 / 1000;
            const double baseline = placed.y * 72 / 1000;
            bool found = false;
            for (const PdfWord& w : words)
                found |= w.page == static_cast<int>(n) + 1 && w.text == word && std::abs(w.xMin - x) < 1 &&
                         std::abs(w.yMax - forms::FontDescent(b->font) - baseline) < 1;
            EXPECT_TRUE(found) << "page " << n + 1 << ": \"" << word << "\" at " << x << ", " << baseline;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

// An employee sheet of copies B, C, 2 and X and a narrow sheet of D, 1 and T: every value where it
// was placed; the employee sheet kept as a picture in the test's home.
TEST(W2Pdf, EveryPlacedValueReadsBackInItsPlace) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    Printer p;
    ASSERT_EQ(p.StartFormPage(), 0);
    for (char copy : {'B', 'C', '2', 'X'}) {
        p.PrintFourUpForm(Employee(), copy);
        ++p.FormsOnPage;
    }
    ASSERT_EQ(p.FinishFormPage(Employee()), 0);
    p.NarrowLayout = true;
    p.StateCopySet = true;
    ASSERT_EQ(p.StartFormPage(), 0);
    p.PrintFourUpForm(Employee(), 'D');
    ++p.FormsOnPage;
    p.PrintFourUpForm(Foreign(), '1');
    ++p.FormsOnPage;
    p.PrintFourUpForm(Totals(), 'T');
    ++p.FormsOnPage;
    ASSERT_EQ(p.FinishFormPage(Totals()), 0);
    const std::string pdf = WritePdf(p, "w2-fourup");
    ExpectEveryValueInPlace(p.Plan(), pdf);
    RunResult png = RunProgram(Which("pdftoppm"), {"-png", "-r", "100", "-f", "1", "-l", "1", "-singlefile", pdf,
                                                   ResultsFolder() + "w2-fourup-employee-page-1"},
                               ResultsFolder() + "w2-fourup-pdftoppm.txt");
    EXPECT_EQ(png.status, 0) << png.output;
    EXPECT_TRUE(fs::exists(ResultsFolder() + "w2-fourup-employee-page-1.png"));
}

TEST(W2Pdf, TheOtherLayoutsReadBackInPlace) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    Printer p;
    ASSERT_EQ(p.StartFormPage(), 0);
    for (char copy : {'B', 'C', 'T'}) {
        p.PrintThreeUpForm(Employee(), copy);
        ++p.FormsOnPage;
    }
    ASSERT_EQ(p.FinishFormPage(Employee()), 0);
    ASSERT_EQ(p.StartFormPage(), 0);
    p.PrintRedCopyForm(Employee());
    ++p.FormsOnPage;
    ASSERT_EQ(p.FinishFormPage(Employee()), 0);
    ASSERT_EQ(p.StartFormPage(), 0);
    p.PrintW2cForm(Correction(), 'C');
    ASSERT_EQ(p.EndFormPage(), 0);
    ExpectEveryValueInPlace(p.Plan(), WritePdf(p, "w2-other-layouts"));
}

// A text longer than its box is cut at the box's rule, and said once for the employee and the
// field: on the narrow layout, whose right rule stands at 3500, the 45 letters of a name to 41,
// an employer's name of 60 letters to 41 (their last letter ends 16 beyond the rule, within its
// pen); on the normal layout, whose rule stands at 3900, to 45. Nothing shows beyond the rule.
TEST(W2Pdf, LongTextsAreCutAtTheirBoxesRule) {
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    for (const bool narrow : {true, false}) {
        SCOPED_TRACE(narrow ? "narrow" : "normal");
        Printer p;
        p.NarrowLayout = narrow;
        w2::CW2FormData f = Employee();
        f.EmployeeNameLine = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTU";  // 47 letters
        f.EmployerName = CString('W', 60);
        ASSERT_EQ(p.StartFormPage(), 0);
        p.PrintFourUpForm(f, 'B');
        ++p.FormsOnPage;
        p.PrintFourUpForm(f, 'C');
        ASSERT_EQ(p.FinishFormPage(f), 0);
        const int kept = narrow ? 41 : 45;
        std::vector<std::string> said = {
            "Employee 1001: the employer's name \"" + std::string(60, 'W') +
                "\" is longer than its box on the form and is printed as \"" + std::string(kept, 'W') + "\".",
            "Employee 1001: the employee's name \"" + std::string(f.EmployeeNameLine.GetString()) +
                "\" is longer than its box on the form and is printed as \"" + f.EmployeeNameLine.Left(kept).GetString() +
                "\"."};
        // The narrow form's box 20 takes 16 letters of the locality's 18.
        if (narrow)
            said.push_back("Employee 1001: the locality name \"NEWARK PAYROLL TAX\" is longer than its box on the form "
                           "and is printed as \"NEWARK PAYROLL T\".");
        EXPECT_EQ(p.messages.warnings, said) << "once a document, however many copies show them";
        const std::string pdf = WritePdf(p, narrow ? "w2-long-texts-narrow" : "w2-long-texts");
        bool cut = false, whole = false;
        for (const PdfWord& w : PdfWords(pdf)) {
            cut |= w.text == f.EmployeeNameLine.Left(kept).str();
            whole |= w.text == f.EmployeeNameLine.str();
        }
        EXPECT_TRUE(cut);
        EXPECT_FALSE(whole);
        GreyPicture picture = RenderGrey(pdf, 1, 300);
        // The employer's name line: y 1100 + 175, its box from 1195 to 1408; its letters from x
        // 100, 83.3 a letter.
        const double rule = narrow ? 3500 : 3900, end = 100 + kept * 1000.0 / 12;
        EXPECT_LT(picture.DarkestIn(end - 150, 1200, end - 10, 1400), 100) << "the letters reach the rule";
        EXPECT_EQ(picture.DarkestIn(end + 10, 1200, end + 40, 1400), 255) << "and stop there";
        EXPECT_EQ(picture.DarkestIn(rule + 30, 1200, 4000, 1400), 255) << "nothing beyond the form's right rule";
    }
}

// What zbarimg reads in the picture, one line a code. Its complaints about a missing system bus
// (on a machine without one) are not part of the reading.
std::string Zbar(const std::string& png) {
    RunResult r = RunProgram(Which("zbarimg"), {"-q", "--raw", png}, png + ".zbar.txt");
    if (r.status != 0) return "";
    std::stringstream lines(r.output);
    std::string line, read;
    while (std::getline(lines, line))
        if (line.rfind("Connection ", 0) != 0) read += line + "\n";
    return read;
}

// The company totals bar code, read by zbarimg from a 600-dot picture of the totals form.
TEST(W2Pdf, ZbarReadsTheTotalsBarCode) {
    if (!HaveTools() || Which("zbarimg").empty()) GTEST_SKIP() << "poppler-utils, qpdf and zbar-tools are not installed";
    for (bool narrow : {false, true}) {
        Printer p;
        p.NarrowLayout = narrow;
        p.PrintTotalsBarCode = true;
        p.PrintedCount = 120;
        p.OnlineCount = 3;
        w2::CW2FormData totals = Totals();
        totals.CompanyCode = "ABC";
        ASSERT_EQ(p.StartFormPage(), 0);
        p.PrintFourUpForm(totals, 'T');
        ASSERT_EQ(p.FinishFormPage(totals), 0);
        const auto* text = FindText(p.Plan().pages()[0], "ABC-99-120-W2-3-123");
        ASSERT_NE(text, nullptr) << "the text under the bars";
        EXPECT_EQ(text->left, narrow ? 1480 : 1700);
        const std::string name = std::string("w2-totals-barcode") + (narrow ? "-narrow" : "");
        const std::string pdf = WritePdf(p, name);
        // The box c area of the form at 600 dots an inch: x 0.5 to 4 in, y 1 to 1.75 in.
        RunResult png = RunProgram(Which("pdftoppm"), {"-png", "-r", "600", "-x", "300", "-y", "600", "-W", "2100", "-H",
                                                       "450", "-singlefile", pdf, ResultsFolder() + name},
                                   ResultsFolder() + name + ".txt");
        ASSERT_EQ(png.status, 0) << png.output;
        EXPECT_EQ(Zbar(ResultsFolder() + name + ".png"), "ABC-99-120-W2-3-123\n") << name;
    }
}

// Every character of Code 39 reads back; a character outside it gives the text alone and a
// warning naming the company.
TEST(W2Pdf, Code39CarriesItsCharactersOnly) {
    const std::string all = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    EXPECT_TRUE(w2::Code39Bars("abc", 0, 7).empty());
    EXPECT_TRUE(w2::Code39Bars("A*B", 0, 7).empty());
    Printer p;
    p.PrintTotalsBarCode = true;
    w2::CW2FormData totals = Totals();
    totals.CompanyCode = "abc";
    ASSERT_EQ(p.StartFormPage(), 0);
    p.PrintFourUpForm(totals, 'T');
    ASSERT_EQ(p.messages.warnings.size(), 1u);
    EXPECT_EQ(p.messages.warnings[0], "The totals bar code of company abc is printed as text only: \"abc-99-0-W2-0-0\" "
                                      "has a character a bar code cannot carry.");
    EXPECT_NE(FindText(p.Plan().pages()[0], "abc-99-0-W2-0-0"), nullptr);
    for (const auto* r : Rules(p.Plan().pages()[0])) EXPECT_NE(r->height, 250) << "no bars";

    if (!HaveTools() || Which("zbarimg").empty()) GTEST_SKIP() << "poppler-utils, qpdf and zbar-tools are not installed";
    forms::PagePlan plan(1000);
    forms::Page& page = plan.AddPage();
    for (const w2::W2Bar& bar : w2::Code39Bars(all, 500, 10)) page.Rule(bar.x + bar.width / 2, 1000, bar.x + bar.width / 2, 1400, bar.width);
    const std::string pdf = ResultsFolder() + "code39-all.pdf";
    forms::WriteFileInPlace(pdf, forms::RenderPdf(plan));
    RunResult png = RunProgram(Which("pdftoppm"), {"-png", "-r", "300", "-y", "150", "-H", "600", "-singlefile", pdf,
                                                   ResultsFolder() + "code39-all"},
                               ResultsFolder() + "code39-all.txt");
    ASSERT_EQ(png.status, 0) << png.output;
    EXPECT_EQ(Zbar(ResultsFolder() + "code39-all.png"), all + "\n");
}

// The PDF made as sheets end: each sheet leaves the plan when it ends, and the document is the
// one the whole plan makes: two employee sheets and a narrow sheet, whose faces the PDF holds once
// per place and layout (four, then three more), however many sheets have them.
TEST(W2Pdf, APdfMadeAsSheetsEndIsTheWholePlansPdf) {
    auto print = [](Printer& p) {
        for (const w2::CW2FormData& f : {Employee(), Foreign()}) {
            ASSERT_EQ(p.StartFormPage(), 0);
            for (char copy : {'B', 'C', '2', 'X'}) {
                p.PrintFourUpForm(f, copy);
                ++p.FormsOnPage;
            }
            ASSERT_EQ(p.FinishFormPage(f), 0);
            EXPECT_TRUE(p.Plan().pages().back().items().empty() == p.streaming) << "an ended sheet leaves the plan";
        }
        p.NarrowLayout = true;
        ASSERT_EQ(p.StartFormPage(), 0);
        for (char copy : {'D', '1', 'T'}) {
            p.PrintFourUpForm(Totals(), copy);
            ++p.FormsOnPage;
        }
        EXPECT_FALSE(p.Plan().pages().back().items().empty()) << "an open sheet stays";
        ASSERT_EQ(p.FinishFormPage(Totals()), 0);
    };
    Printer asTheyEnd, whole;
    asTheyEnd.WritePdfAsPagesEnd(true);
    asTheyEnd.streaming = true;
    print(asTheyEnd);
    print(whole);
    ASSERT_EQ(asTheyEnd.Plan().pages().size(), 3u);
    const std::string bytes = asTheyEnd.RenderPdf();
    EXPECT_TRUE(bytes == whole.RenderPdf()) << "the same document";
    std::size_t forms = 0;
    for (std::size_t at = bytes.find("/Subtype /Form"); at != std::string::npos; at = bytes.find("/Subtype /Form", at + 1)) ++forms;
    EXPECT_EQ(forms, 7u);
    EXPECT_THROW(asTheyEnd.RenderPdf(), forms::CanvasError) << "the document is made once";
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    const std::string pdf = ResultsFolder() + "w2-as-sheets-end.pdf";
    forms::WriteFileInPlace(pdf, bytes);
    RunResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.status, 0) << check.output;
    ExpectEveryValueInPlace(whole.Plan(), pdf);
}

// A caller's face rows built anew for each sheet, at the same address and with other texts, are
// told apart by what they hold: with the PDF made as sheets end, each sheet shows its own face's
// text; the same rows again are one form.
TEST(W2Pdf, FacesOfRowsBuiltAnewAreToldApartByWhatTheyHold) {
    Printer p;
    p.WritePdfAsPagesEnd(true);
    char title[16];
    const std::vector<w2::W2FaceRow> rows = {w2::HRule(500, 0, 3000, 0, 3000),
                                             w2::facetext::Plain(100, 300, title, w2::facetext::Courier(10))};
    for (const char* text : {"FIRST FACE", "OTHER FACE", "OTHER FACE"}) {
        std::snprintf(title, sizeof title, "%s", text);
        ASSERT_EQ(p.StartFormPage(), 0);
        p.DrawFace(rows, 500, 500, 'B');
        ASSERT_EQ(p.EndPage(), 1);
    }
    const std::string bytes = p.RenderPdf();
    std::size_t forms = 0;
    for (std::size_t at = bytes.find("/Subtype /Form"); at != std::string::npos; at = bytes.find("/Subtype /Form", at + 1)) ++forms;
    EXPECT_EQ(forms, 2u) << "one form for each content";
    if (!HaveTools()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    const std::string pdf = ResultsFolder() + "w2-faces-built-anew.pdf";
    forms::WriteFileInPlace(pdf, bytes);
    std::vector<std::string> titles(3);
    for (const PdfWord& w : PdfWords(pdf))
        if (w.text == "FIRST" || w.text == "OTHER") titles[static_cast<std::size_t>(w.page - 1)] = w.text;
    EXPECT_EQ(titles, (std::vector<std::string>{"FIRST", "OTHER", "OTHER"}));
}

}  // namespace

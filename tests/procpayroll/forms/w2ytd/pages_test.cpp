// The year-to-date W-2's pages on the page engine: the blank-paper face of the year, the sheet
// positions of each layout, the values' places, the Puerto Rico filing status mark, and a sheet of
// employee copies as PDF read back with qpdf, pdftotext and pdftoppm.
#include <cmath>
#include <string>

#include "procpayroll/forms/w2ytd/W2YtdTables.h"
#include "tests/procpayroll/forms/face_check.h"
#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/forms/w2page/w2page_fixture.h"

using namespace vosk::test;
using namespace vosk::w2ytd;
namespace forms = vosk::forms;

namespace {

struct Printer : w2::W2PagePrinter {
    Messages messages;
    Printer() : W2PagePrinter(&messages) {
        YearEndDate = COleDateTime(2024, 12, 31, 0, 0, 0);
        StartFormPage();
    }
    const forms::Page& Page() const { return Plan().pages().back(); }
};

const forms::BoxTextItem* Find(const forms::Page& page, const std::string& text) {
    for (const auto* b : BoxTexts(page))
        if (b->text == text) return b;
    return nullptr;
}

// Blank paper carries the W-2 print run's face of the form's year: box a the employee's social
// security number and box d the control number, box 9 as the year has it; every value inside its
// box, on both layouts.
TEST(W2YtdFace, BlankPaperCarriesThePrintRunsFaceOfTheYear) {
    EXPECT_EQ(kBlankLayout.face.data(), w2::kFourUpFace.data()) << "one face table for both printers";
    w2::CW2FormData f = Employee();
    f.ControlNumber = "DEMO  1001";
    f.Box12Code = {"DD", "AA", "D", "W"};
    f.Box12Amount = {123456.78, 2345.67, 2500, 98765.43};
    for (int year : {2010, 2024})
        for (bool narrow : {false, true}) {
            Printer p;
            p.YearEndDate = COleDateTime(year, 12, 31, 0, 0, 0);
            p.NarrowLayout = narrow;
            for (char copy : {'B', 'C', '2', 'D'}) {
                p.PrintLayoutForm(kBlankLayout, f, copy, FormOrigin(kBlankLayout, {}, p.FormsOnPage, 4));
                ++p.FormsOnPage;
            }
            const std::string what = std::to_string(year) + (narrow ? " narrow" : "");
            const auto* a = Find(p.Page(), "Employee's social");
            ASSERT_NE(a, nullptr) << what;
            EXPECT_DOUBLE_EQ(a->top, 250) << "box a, the employee's number";
            const auto* d = Find(p.Page(), "Control Number");
            ASSERT_NE(d, nullptr) << what;
            EXPECT_DOUBLE_EQ(d->top, 1750) << "box d, the control number";
            EXPECT_EQ(Find(p.Page(), "Advance EIC payment") != nullptr, year == 2010) << what;
            const auto* ssn = Find(p.Page(), "123-45-6789");
            ASSERT_NE(ssn, nullptr) << what;
            EXPECT_DOUBLE_EQ(ssn->top, 365 + 175 - 80);
            const auto* control = Find(p.Page(), "DEMO  1001");
            ASSERT_NE(control, nullptr) << what;
            EXPECT_DOUBLE_EQ(control->top, 1750 + 175 - 80);
            EXPECT_EQ(Joined(ValuesOutsideTheirBoxes(p.Page(), 1000)), "") << what;
        }
}

TEST(W2YtdPlaces, EachLayoutsSheetPositionsWithTheStocksOffsets) {
    const std::array<w2::W2Point, 4> offsets{{{10, 20}, {30, 40}, {50, 60}, {70, 80}}};
    const struct {
        const w2::W2Layout* layout;
        int capacity;
        std::vector<w2::W2Point> origins;  // positions 0 .. capacity, the last one past the sheet
    } cases[] = {
        {&kBlankLayout, 4, {{10, 20}, {4130, 40}, {50, 5560}, {4170, 5580}, {0, 0}}},
        {&kThreeUpLayout, 3, {{235, 170}, {255, 3810}, {275, 7455}, {225, 150}}},
        {&kTwoUpLayout, 2, {{260, 170}, {280, 5690}, {250, 150}}},
        {&kPuertoRicoLayout, 2, {{185, 170}, {205, 5640}, {175, 150}}},
    };
    for (const auto& c : cases)
        for (std::size_t at = 0; at < c.origins.size(); ++at) {
            w2::W2Point o = FormOrigin(*c.layout, offsets, static_cast<int>(at), c.capacity);
            EXPECT_EQ(o.x, c.origins[at].x) << c.capacity << " at " << at;
            EXPECT_EQ(o.y, c.origins[at].y) << c.capacity << " at " << at;
        }
}

TEST(W2YtdPlaces, ValuesStandAtTheirAnchorsWithTheLayoutsOffset) {
    w2::CW2FormData f = Employee();
    f.LocalityName[0] = "ABCDEFGHIJKLMNOPQRST";
    f.EmployeeId = "  1001";
    const struct {
        const w2::W2Layout* layout;
        bool narrow;
        const char* text;
        double left, top;  // the anchor plus the offset, and 80 above
    } cases[] = {
        // Blank paper: values at (100, 175) past their anchors; the narrow layout moves box 2 left.
        {&kBlankLayout, false, "DEMO  1001", 100, 1750 + 175 - 80},
        {&kBlankLayout, false, "ABCDEFGHIJKLMNOPQR", 2700, 4375 + 175 - 80},
        {&kBlankLayout, true, "ABCDEFGHIJKLMNOP", 2434, 4375 + 175 - 80},
        {&kBlankLayout, false, "D    2500.00", 2700, 3000 + 175 - 80},  // the code, a blank, the amount 10 wide
        // Three-up: one control line, the company code and the id two blanks apart; a locality of
        // 20 letters shows 15.
        {&kThreeUpLayout, false, "DEMO  1001", 325, 150 + 50 + 150 - 80},
        {&kThreeUpLayout, false, "ABCDEFGHIJKLMNO", 225 + 6200 + 100, 150 + 2533 + 150 - 80},
        {&kThreeUpLayout, false, "Copy B -- To Be Filed with Employee's FEDERAL return.", 225 + 3050 + 100, 150 + 50 + 150 - 80},
        // Two-up: the code and the id on two lines; the locality cut at 8.
        {&kTwoUpLayout, false, "DEMO", 350, 150 + 260 + 150 - 80},
        {&kTwoUpLayout, false, "1001", 350, 150 + 360 + 150 - 80},
        {&kTwoUpLayout, false, "ABCDEFGH", 250 + 6750 + 100, 150 + 3800 + 150 - 80},
    };
    for (const auto& c : cases) {
        Printer p;
        p.NarrowLayout = c.narrow;
        f.ControlNumber = "DEMO  1001";
        p.PrintLayoutForm(*c.layout, f, 'B', c.layout->origins[0]);
        const forms::BoxTextItem* b = nullptr;
        for (const auto* t : BoxTexts(p.Page()))
            if (t->text == c.text) b = t;
        ASSERT_NE(b, nullptr) << c.text;
        EXPECT_DOUBLE_EQ(b->left, c.left) << c.text;
        EXPECT_DOUBLE_EQ(b->top, c.top) << c.text;
    }
}

TEST(W2YtdPlaces, ThePuertoRicoFilingStatusMark) {
    const struct {
        int column;
        double x;  // where the "X" starts; 0: no mark
    } cases[] = {{1, 175 + 4340 + 100}, {2, 175 + 3740 + 100}, {0, 0}};
    std::vector<double> amounts(24, 0.0);
    amounts[7] = 1000;
    for (const auto& c : cases) {
        Printer p;
        w2::PuertoRicoEmployee e;
        e.FirstName = "Ana";
        e.EmployeeId = "P1";
        e.StatusColumn = c.column;
        p.PrintPuertoRicoLayoutForm(kPuertoRicoLayout, amounts, &e, CString(), kPuertoRicoLayout.origins[0]);
        const auto* mark = Find(p.Page(), "X");
        if (c.x == 0) {
            EXPECT_EQ(mark, nullptr);
            continue;
        }
        ASSERT_NE(mark, nullptr) << c.column;
        EXPECT_DOUBLE_EQ(mark->left, c.x);
        EXPECT_DOUBLE_EQ(mark->top, 150 + 1400 + 150 - 80);
        EXPECT_NE(Find(p.Page(), "Ana "), nullptr);
    }
    // The company totals form: its title and the count, no employee.
    Printer totals;
    totals.PrintedCount = 3;
    totals.PrintPuertoRicoLayoutForm(kPuertoRicoLayout, amounts, nullptr, CString(), kPuertoRicoLayout.origins[0]);
    EXPECT_NE(Find(totals.Page(), "COMPANY TOTALS"), nullptr);
    EXPECT_NE(Find(totals.Page(), "Total W2's printed = 3 "), nullptr);
    EXPECT_EQ(Find(totals.Page(), "X"), nullptr);
}

// A sheet of copies B, C, 2 and X on blank paper as PDF: qpdf's check, each value where it was
// placed within a point, and the sheet kept as a picture in the test's home.
TEST(W2YtdPdf, AnEmployeeSheetReadsBackInPlace) {
    if (Which("pdftotext").empty() || Which("qpdf").empty() || Which("pdftoppm").empty())
        GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    Printer p;
    w2::CW2FormData f = Employee();
    for (char copy : {'B', 'C', '2', 'X'}) {
        p.PrintLayoutForm(kBlankLayout, f, copy, FormOrigin(kBlankLayout, p.PositionOffsets, p.FormsOnPage, 4));
        ++p.FormsOnPage;
    }
    ASSERT_EQ(p.FinishFormPage(f), 0);
    const std::string pdf = ResultsFolder() + "w2ytd-blank-employee.pdf";
    forms::WriteFileInPlace(pdf, forms::RenderPdf(p.Plan()));
    RunResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.status, 0) << check.output;
    const std::vector<PdfWord> words = PdfWords(pdf);
    std::size_t checked = 0;
    for (const auto* b : BoxTexts(p.Plan().pages()[0])) {
        forms::TextItem placed = forms::PlaceInBox(*b, 1000);
        const std::size_t first = placed.text.find_first_not_of(' ');
        const std::size_t end = placed.text.find(' ', first);
        const std::string word = placed.text.substr(first, end == std::string::npos ? end : end - first);
        const double x = (placed.x + forms::TextWidth(b->font, placed.text.substr(0, first)) * 1000 / 72) * 72 / 1000;
        const double baseline = placed.y * 72 / 1000;
        bool found = false;
        for (const PdfWord& w : words)
            found |= w.text == word && std::abs(w.xMin - x) < 1 && std::abs(w.yMax - forms::FontDescent(b->font) - baseline) < 1;
        EXPECT_TRUE(found) << "\"" << word << "\" at " << x << ", " << baseline;
        ++checked;
    }
    EXPECT_GT(checked, 300u);
    RunResult png = RunProgram(Which("pdftoppm"), {"-png", "-r", "100", "-f", "1", "-l", "1", "-singlefile", pdf,
                                                   ResultsFolder() + "w2ytd-blank-employee-page-1"},
                               pdf + ".pdftoppm.txt");
    EXPECT_EQ(png.status, 0) << png.output;
    // The picture shows the face: the top rule of the first form is black.
    GreyPicture grey = RenderGrey(pdf, 1, 150);
    EXPECT_LT(grey.DarkestIn(500, 0, 3000, 10), 100);
}

}  // namespace

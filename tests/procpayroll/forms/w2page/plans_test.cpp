// The W-2 pages as plans: each layout drawn from one small record against its golden plan
// (rewritten with VOSK_WRITE_GOLDEN=1), the drawn four-up face, and the rules of single values.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/procpayroll/forms/w2page/w2page_fixture.h"

using namespace vosk::test;
using vosk::forms::PlanText;
using vosk::forms::RuleItem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void ExpectGolden(const std::string& name, const vosk::forms::PagePlan& plan) {
    const std::string path = std::string(VOSK_W2PAGE_GOLDEN_DIR) + "/" + name + ".plan";
    const std::string text = PlanText(plan);
    if (std::getenv("VOSK_WRITE_GOLDEN")) vosk::forms::WriteFileInPlace(path, text);
    EXPECT_EQ(text, Slurp(path)) << name << ": the plan differs from " << path;
}

// A printer for year-end 2023 with the stock's offsets and marks of a typical sheet.
struct Printer : w2::W2PagePrinter {
    Messages messages;
    Printer() : W2PagePrinter(&messages) {
        YearEndDate = COleDateTime(2023, 12, 31, 0, 0, 0);
        MarkPositions = {{{0, 0}, {3000, 2100}, {0, 0}, {3000, 2300}}};  // marks 1 and 3
        PrintedCount = 120;
        OnlineCount = 3;
    }
    const vosk::forms::Page& Page(std::size_t n) const { return Plan().pages().at(n); }
};

// One sheet of four forms: the page cycle of the run (start, draw at FormsOnPage, count, finish).
void FourUpSheet(Printer& p, const std::vector<std::pair<w2::CW2FormData, char>>& forms) {
    ASSERT_EQ(p.StartFormPage(), 0);
    for (const auto& [form, copy] : forms) {
        p.PrintFourUpForm(form, copy);
        ++p.FormsOnPage;
    }
    ASSERT_EQ(p.FinishFormPage(forms.back().first), 0);
}

TEST(W2Plans, EachLayoutDrawsItsGoldenPlan) {
    {  // Employee copies on plain paper, normal layout; the stock moves position 2 only.
        Printer p;
        p.PositionOffsets[2] = {25, -40};
        FourUpSheet(p, {{Employee(), 'B'}, {Employee(), 'C'}, {Employee(), '2'}, {Employee(), 'X'}});
        ExpectGolden("fourup-employee", p.Plan());
    }
    {  // Narrow layout: employer copy, a state copy of a foreign employee, totals with and
       // without the bar code.
        Printer p;
        p.NarrowLayout = true;
        p.StateCopySet = true;
        ASSERT_EQ(p.StartFormPage(), 0);
        p.PrintFourUpForm(Employee(), 'D');
        ++p.FormsOnPage;
        p.PrintFourUpForm(Foreign(), '1');
        ++p.FormsOnPage;
        p.PrintFourUpForm(Totals(), 'T');
        ++p.FormsOnPage;
        p.PrintTotalsBarCode = true;
        p.PrintFourUpForm(Totals(), 'T');
        ++p.FormsOnPage;
        ASSERT_EQ(p.FinishFormPage(Totals()), 0);
        ExpectGolden("fourup-narrow", p.Plan());
        // The narrow form's box 20 takes 16 letters of the locality's 18.
        EXPECT_EQ(p.messages.warnings,
                  (std::vector<std::string>{"Employee 1001: the locality name \"NEWARK PAYROLL TAX\" is longer than its "
                                            "box on the form and is printed as \"NEWARK PAYROLL T\".",
                                            "The form of Total Number of W2's: 120: the locality name \"NEWARK PAYROLL "
                                            "TAX\" is longer than its box on the form and is printed as \"NEWARK "
                                            "PAYROLL T\"."}));
    }
    {  // Three-up, positions 0 to 2, on a sheet without its picture (pre-printed stock).
        Printer p;
        p.ThreeUpLayout = true;
        p.PositionOffsets[1] = {10, 20};
        ASSERT_EQ(p.StartFormPage(), 0);
        p.DrawThreeUpBackground();
        for (char copy : {'B', 'C', 'T'}) {
            p.PrintThreeUpForm(copy == 'T' ? Totals() : Employee(), copy);
            ++p.FormsOnPage;
        }
        ASSERT_EQ(p.FinishFormPage(Totals()), 0);
        ExpectGolden("threeup", p.Plan());
    }
    {  // Red copies, two a sheet, the builder's name line with the last name in its column.
        Printer p;
        p.RedCopySet = true;
        w2::CW2FormData red = Employee();
        red.EmployeeNameLine = "JANE Q                   PUBLIC";
        ASSERT_EQ(p.StartFormPage(), 0);
        p.PrintRedCopyForm(red);
        ++p.FormsOnPage;
        p.PrintRedCopyForm(Totals());
        ++p.FormsOnPage;
        ASSERT_EQ(p.FinishFormPage(red), 0);
        ExpectGolden("redcopy", p.Plan());
    }
    {  // A W-2c employee copy.
        Printer p;
        ASSERT_EQ(p.StartFormPage(), 0);
        p.DrawW2cBackground();
        p.PrintW2cForm(Correction(), 'C');
        ASSERT_EQ(p.EndFormPage(), 0);
        ExpectGolden("w2c", p.Plan());
    }
    {  // Puerto Rico: an employee's two forms, then the totals form twice.
        Printer p;
        p.CompanyTexts = {"DEMO BAKERY PR", "1 CALLE SOL", "PISO 2", "SAN JUAN", "PR", "00901", "787-555-0100", "66-1234567"};
        p.PensionStartText = "01      07    2019";
        p.SkipOnlineEmployees = true;
        w2::PuertoRicoEmployee e{"MARIA", "LUZ", "RIVERA", "123-45-6789", "", "CALLE LUNA 5", "BAYAMON", "PR", "00956",
                                 "DEMO", "  1001"};
        std::vector<double> amounts(28, 0);
        for (int i = 6; i < 28; ++i) amounts[i] = 100.0 * i + 0.25;
        for (const w2::PuertoRicoEmployee* who : std::vector<const w2::PuertoRicoEmployee*>{&e, nullptr}) {
            p.DrawPuertoRicoBackground();
            for (int n = 0; n < 2; ++n) {
                p.PrintPuertoRicoForm(amounts, who, "CONF-2023-77");
                ++p.FormsOnPage;
            }
            ASSERT_EQ(p.FinishFormPage(w2::CW2FormData{}), 0);
        }
        ExpectGolden("puertorico", p.Plan());
    }
}

// The face at (0, 0): its rules span the form (their ends reach half the pen beyond), every grid
// rule of pen 5; copy B adds the nine heavy rules of pen 15 around boxes 1, 2 and 9.
TEST(W2Plans, TheDrawnFaceSpansItsForm) {
    struct Case {
        bool narrow;
        char copy;
        double right;
        std::size_t heavy;
    };
    for (const Case& c : std::vector<Case>{{false, 'D', 3900, 0}, {true, 'D', 3500, 0}, {false, 'B', 3900, 9}, {true, 'B', 3500, 9}}) {
        Printer p;
        p.NarrowLayout = c.narrow;
        ASSERT_EQ(p.StartFormPage(), 0);
        p.DrawW2FormFace(0, 0, c.copy);
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        std::size_t heavy = 0;
        for (const RuleItem* r : Rules(p.Page(0))) {
            const double pen = std::min(r->width, r->height);
            if (pen == 15) {
                ++heavy;
                continue;
            }
            EXPECT_EQ(pen, 5);
            left = std::min(left, r->x), top = std::min(top, r->y);
            right = std::max(right, r->x + r->width), bottom = std::max(bottom, r->y + r->height);
        }
        EXPECT_EQ(left, -2.5) << c.narrow;
        EXPECT_EQ(top, -2.5);
        EXPECT_EQ(right, c.right + 2.5);
        EXPECT_EQ(bottom, 4750 + 2.5);
        EXPECT_EQ(heavy, c.heavy) << c.copy;
        EXPECT_EQ(FindText(p.Page(0), "Copy B To Be Filed With Employee's") != nullptr, c.copy == 'B');
        EXPECT_EQ(p.TextOffsetX, 0) << "the nudges are left as found";
    }
}

// Box 9 through the years: "Advance EIC payment" and the number twice before 2011, nothing from
// 2011 to 2016, "Verification code" and the number in 2017 and 2018, the number alone from 2019.
TEST(W2Plans, BoxNineFollowsTheYear) {
    struct Case {
        int year;
        bool eic, verification;
        std::size_t nines;
    };
    for (const Case& c : std::vector<Case>{{2010, true, false, 2}, {2011, false, false, 0}, {2016, false, false, 0},
                                           {2017, false, true, 1}, {2018, false, true, 1}, {2019, false, false, 1}}) {
        for (bool narrow : {false, true}) {
            Printer p;
            p.YearEndDate = COleDateTime(c.year, 12, 31, 0, 0, 0);
            p.NarrowLayout = narrow;
            ASSERT_EQ(p.StartFormPage(), 0);
            p.DrawW2FormFace(0, 0, 'D');
            EXPECT_EQ(FindText(p.Page(0), "Advance EIC payment") != nullptr, c.eic) << c.year;
            EXPECT_EQ(FindText(p.Page(0), "Verification code") != nullptr, c.verification) << c.year;
            std::vector<double> nines;
            for (const auto* b : BoxTexts(p.Page(0)))
                if (b->text == "9") nines.push_back(b->left);
            ASSERT_EQ(nines.size(), c.nines) << c.year << (narrow ? " narrow" : "");
            // Before 2011 the middle and the right group both draw it: in one place on the
            // normal layout, 90 apart on the narrow one.
            if (nines.size() == 2) {
                EXPECT_EQ(nines[0] - nines[1], narrow ? 90 : 0);
            }
            if (const auto* v = FindText(p.Page(0), "Verification code")) {
                EXPECT_EQ(v->left, narrow ? 2600 + 150 - 133 : 2600 + 150);
            }
        }
    }
}

// Values that follow a rule of their own on the four-up form.
TEST(W2Plans, FourUpValuesFollowTheirRules) {
    Printer p;
    ASSERT_EQ(p.StartFormPage(), 0);
    w2::CW2FormData f = Employee();
    f.Box14Label[3] = "DI P.P.# 2";  // more than the label: the amount shows
    f.Box14Amount[3] = 9.5;
    f.EmployeeNameLine = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRS";  // 45 characters
    f.EmployeeAddressLines[0] = "";
    p.PrintFourUpForm(f, 'B');
    const auto& page = p.Page(0);
    EXPECT_NE(FindText(page, "PP-778"), nullptr) << "a DI P.P.# line shows its text";
    EXPECT_NE(FindText(page, "    9.50"), nullptr) << "any other label shows its amount";
    EXPECT_NE(FindText(page, "FLI-4455"), nullptr) << "the FLI plan number in box 16";
    EXPECT_NE(FindText(page, "       12.50 - FLI"), nullptr) << "the FLI tax in box 17";
    EXPECT_NE(FindText(page, "D    2500.00"), nullptr) << "box 12: the code 2 wide, a blank, the amount 9 wide";
    EXPECT_NE(FindText(page, f.EmployeeNameLine.str()), nullptr) << "the normal layout keeps the whole name";
    EXPECT_NE(FindText(page, "APT 3"), nullptr) << "no leading blank when address line 1 is empty";
    const auto* year = FindText(page, "2023");
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->font.size, 16);
    EXPECT_EQ(year->top, 100 - 80);
    // A foreign employee: the name and six lines in 7 point from y 2000, boxes 1 to 12 in 7 too.
    p.FormsOnPage = 1;
    p.NarrowLayout = true;
    w2::CW2FormData foreign = Foreign();
    foreign.EmployeeNameLine = f.EmployeeNameLine;
    p.PrintFourUpForm(foreign, 'B');
    const auto* name = FindText(page, f.EmployeeNameLine.Left(41).str());
    ASSERT_NE(name, nullptr) << "the narrow layout cuts the name to 41 characters";
    EXPECT_EQ(name->font.size, 7);
    EXPECT_EQ(name->top, 2000 + 175 - 80);
    const auto* country = FindText(page, "FRANCE");
    ASSERT_NE(country, nullptr);
    EXPECT_EQ(country->top, 2450 + 175 - 80);
    std::size_t sevens = 0;
    for (const auto* b : BoxTexts(page))
        if (b->left > 4100 && b->text == "    52000.00") sevens += b->font.size == 7;
    EXPECT_EQ(sevens, 3u) << "boxes 1, 3 and 5 in the compact form's 7 point";
}

// DrawTextBox's box: from (x + nudge, y + nudge - 80), 63 a character wide and 213 high; "R" and
// "C" align, anything else (lower case too) is left.
TEST(W2Plans, TheTextBoxOfTheCanvas) {
    Printer p;
    ASSERT_EQ(p.StartFormPage(), 0);
    p.TextOffsetX = 150;
    p.TextOffsetY = 80;
    p.SetFont(10, false, "Courier New");
    p.DrawTextBox(1000, 2000, 10, "R", "right");
    p.DrawTextBox(1000, 3000, 10, "c", "lower");
    p.DrawTextBox(1000, 4000, 10, "C", "centre");
    p.DrawTextBox(1000, 5000, 10, "L", "   ");  // blanks draw nothing
    const auto texts = BoxTexts(p.Page(0));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->left, 1150);
    EXPECT_EQ(texts[0]->top, 2000);
    EXPECT_EQ(texts[0]->right, 1150 + 630);
    EXPECT_EQ(texts[0]->bottom, 2213);
    EXPECT_EQ(texts[0]->align, vosk::forms::Align::Right);
    EXPECT_EQ(texts[1]->align, vosk::forms::Align::Left);
    EXPECT_EQ(texts[2]->align, vosk::forms::Align::Centre);
}

// The Puerto Rico form reads entries 6 to 26 of its list: a shorter list is refused before
// anything is drawn.
TEST(W2Plans, APuertoRicoListTooShortIsRefused) {
    Printer p;
    ASSERT_EQ(p.StartFormPage(), 0);
    EXPECT_THROW(p.PrintPuertoRicoForm(std::vector<double>(26, 1.0), nullptr, "X"), w2::W2PageError);
    EXPECT_TRUE(p.Page(0).items().empty());
    p.FormsOnPage = 4;
    EXPECT_THROW(p.PrintFourUpForm(Employee(), 'B'), w2::W2PageError) << "no sheet has a position 4";
    p.FormsOnPage = 0;
    EXPECT_NO_THROW(p.PrintPuertoRicoForm(std::vector<double>(27, 1.0), nullptr, "X"));
}

}  // namespace

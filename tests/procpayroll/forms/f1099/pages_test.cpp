// The 1099 pages on plain values: the copies a pass prints and how they fill a sheet, the company
// totals forms, the values' cuts and type sizes, and the page finish with its envelope blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procpayroll/forms/f1099/F1099Pages.h"

using namespace vosk::f1099;
namespace forms = vosk::forms;

namespace {

struct Pages : F1099Pages {
    std::vector<std::string> errors, warnings;
    Pages() : F1099Pages([this](bool error, const std::string& text) {
        (error ? errors : warnings).push_back(text);
    }) {
        formCode = "1099M";
        yearEndDate = COleDateTime(2024, 12, 31, 0, 0, 0);
        preprintedStock = true;  // the values alone: no face
        origins = {F1099Point{100, 100}, F1099Point{100, 2200}, F1099Point{100, 4300}, F1099Point{100, 6400}};
    }
    std::vector<const forms::BoxTextItem*> Texts(std::size_t page) const {
        std::vector<const forms::BoxTextItem*> out;
        for (const forms::Item& item : Plan().pages().at(page).items())
            if (auto* b = std::get_if<forms::BoxTextItem>(&item)) out.push_back(b);
        return out;
    }
    const forms::BoxTextItem* Find(std::size_t page, const std::string& text) const {
        for (auto* b : Texts(page))
            if (b->text == text) return b;
        return nullptr;
    }
    int Count(std::size_t page, const std::string& text) const {
        int n = 0;
        for (auto* b : Texts(page)) n += b->text == text;
        return n;
    }
};

C1099MInfo Form(const char* last = "Brandt") {
    C1099MInfo f;
    f.companyCode = "DEMO";
    f.recipientId = "1009";
    f.firstName = "Tobias";
    f.lastName = last;
    f.payerName = "Demo Bakery";
    f.address1 = "12 Elm St";
    f.cityLine = "Oakland, CA  94607";
    f.boxAmounts[0] = 3520;
    return f;
}

TEST(F1099Copies, EmployeeCopiesFillTheirSheetAndEndIt) {
    struct Case {
        int perPage;
        std::vector<std::string> firstSheet;  // the recipient's name lines of the sheet, in order
        std::size_t sheets;
    };
    for (const Case& c : std::vector<Case>{{3, {" Tobias Brandt", " Tobias Brandt", " Tobias Brandt"}, 1},
                                           {2, {" Tobias Brandt", " Tobias Brandt"}, 1},
                                           {4, {" Tobias Brandt", " Tobias Brandt", " Tobias Brandt"}, 1}}) {
        Pages p;
        p.formsPerPage = c.perPage;
        p.copies.employee = true;
        C1099MInfo form = Form();
        EXPECT_EQ(p.PrintMiscPasses(form, {}, false), 1);
        EXPECT_EQ(p.formsOnPage, 0) << "the recipient's copies end their sheet";
        ASSERT_EQ(p.Plan().pages().size(), c.sheets);
        EXPECT_EQ(p.Count(0, " Tobias Brandt"), static_cast<int>(c.firstSheet.size())) << c.perPage;
    }
    // Employer copies run on from one recipient to the next.
    Pages p;
    p.formsPerPage = 3;
    p.copies.employer = true;
    for (const char* last : {"Able", "Baker", "Cole", "Dunn"}) {
        C1099MInfo form = Form(last);
        p.PrintMiscPasses(form, {}, false);
    }
    EXPECT_EQ(p.formsOnPage, 1);
    EXPECT_EQ(p.Plan().pages().size(), 2u);
}

TEST(F1099Copies, StateLinesMakePassesAndStateCopiesOnlyForFilledLines) {
    const std::vector<CSITWInfo> lines = {{"CA", "111", 1000, 50, 0}, {"NY", "222", 500, 20, 0}, {"NJ", "333", 200, 8, 0}};
    Pages two;
    two.formsPerPage = 4;
    two.copies.employer = true;
    C1099MInfo form = Form();
    EXPECT_EQ(two.PrintMiscPasses(form, lines, false), 2) << "lines 1 and 2, then line 3 alone";
    EXPECT_EQ(two.formsOnPage, 2);
    EXPECT_NE(two.Find(0, " NJ 333"), nullptr);

    Pages compact;
    compact.formsPerPage = 4;
    compact.compactLayout = true;
    compact.copies.employer = true;
    EXPECT_EQ(compact.PrintMiscPasses(form, lines, false), 3) << "one line a form";

    Pages state;
    state.formsPerPage = 4;
    state.copies.stateLocal = true;
    state.stateFilter = "NY";
    EXPECT_EQ(state.PrintMiscPasses(form, lines, false), 1) << "only the NY line is filled and counted";
    EXPECT_EQ(state.formsOnPage, 1) << "the pass without a filled line prints no copy";
}

TEST(F1099Totals, StateTotalsMakeTotalsFormsTwoLinesAForm) {
    const std::vector<CTotalSITWInfo> totals = {{"CA", 1, 100, 5, 0}, {"NY", 1, 200, 6, 0}, {"NJ", 1, 300, 7, 0}};
    for (const auto& [compact, forms] : std::vector<std::pair<bool, int>>{{false, 2}, {true, 3}}) {
        Pages p;
        p.formsPerPage = 4;
        p.compactLayout = compact;
        C1099MInfo t;
        t.firstName = "COMPANY TOTALS";
        p.PrintMiscTotals(t, totals, 12, true, 3);
        EXPECT_EQ(p.Count(0, " COMPANY TOTALS "), forms) << compact;
        EXPECT_EQ(p.Count(0, " Total 1099M Forms Printed = 12"), forms);
        EXPECT_EQ(p.Count(0, " Online Count = 3"), forms) << "the online count on each totals form";
        EXPECT_EQ(p.formsOnPage, 0) << "the last page is finished";
    }
    Pages none;
    C1099MInfo t;
    none.PrintMiscTotals(t, {}, 0, false, 0);
    EXPECT_EQ(none.Count(0, " Total 1099M Forms Printed = 0"), 1) << "a company without state totals: one form";
}

TEST(F1099Values, CutsAndTypeSizes) {
    Pages p;
    p.preprintedStock = false;  // blank paper: the tall places
    p.formsPerPage = 2;
    C1099MInfo form = Form();
    form.lastName = std::string(50 - 7, 'X').c_str();  // "Tobias " and 43 letters: 50 characters
    form.stateId1 = "CA 123456789012";   // 15 characters
    form.stateId2 = "NY 1234567890123";  // 16 characters
    ASSERT_EQ(p.StartFormPage(), 0);
    p.PrintMiscForm(form, 'B');
    p.PrintMiscForm(form, 'C');
    // The recipient's column ends at the rule 2040 from the form's edge, where the grey boxes
    // begin. In Times 10 (600 units an inch) " Tobias " is 268.5 units (250 + 611 + 500 + 500 +
    // 278 + 444 + 389 + 250 thousandths of the size) and an X 60.2: 29 of them fit the 1,771.5 left.
    const std::string name = " " + std::string("Tobias ") + std::string(29, 'X');
    EXPECT_NE(p.Find(0, name), nullptr) << "the name is cut at the column's rule";
    EXPECT_EQ(p.warnings, std::vector<std::string>{"Recipient " + std::string(form.recipientId.GetString()) +
                                                   ": the recipient's name \"Tobias " + std::string(43, 'X') +
                                                   "\" is longer than its box on the form and is printed as \"Tobias " +
                                                   std::string(29, 'X') + "\"."})
        << "once, however many copies show it";
    const forms::BoxTextItem* state1 = p.Find(0, " CA 123456789012");
    ASSERT_NE(state1, nullptr);
    EXPECT_EQ(state1->font.size, 8) << "a state text longer than 15 characters sets both lines in 8 point";
    EXPECT_EQ(p.Find(0, " NY 1234567890123")->font.size, 8);
    EXPECT_EQ(p.Find(0, " Tobias " + std::string(29, 'X'))->font.size, 10);
    const forms::BoxTextItem* account = p.Find(0, " DEMO ");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->font.size, 6) << "the account line in 6 point on blank paper";

    // Box 1 right-aligned on the right rule of its box, with a blank after it.
    const forms::BoxTextItem* box1 = p.Find(0, "    3,520.00 ");
    if (!box1) box1 = p.Find(0, "     3520.00 ");
    ASSERT_NE(box1, nullptr);
    EXPECT_EQ(box1->align, forms::Align::Right);
    EXPECT_DOUBLE_EQ(box1->right, 100 + 2885);
}

TEST(F1099Finish, EnvelopeBlocksAndPages) {
    struct Case {
        const char* what;
        F1099Point recipient, payer;
        int recipientMode, payerMode;
        std::array<CString, 3> lines;
        std::size_t pages;
        // Texts expected with the page, the y of their anchor and their size.
        std::vector<std::tuple<std::size_t, std::string, int, int>> texts;
    };
    const std::vector<Case> cases = {
        {"only the second address line: it moves under the name", {3000, 6000}, {}, 0, 0,
         {"", "APT 3", ""}, 1,
         {{0, "DEMO 1009 1099-MISC", 6000, 7}, {0, "Tobias Brandt", 6090, 10}, {0, "APT 3", 6180, 10}}},
        {"a block whose x is 0 is never printed", {0, 6000}, {}, 0, 1, {"12 Elm St", "", ""}, 1, {}},
        {"recipient on the page, payer on a page of its own in 12 point bold", {3000, 6000}, {200, 300}, 0, 1,
         {"12 Elm St", "", "Oakland, CA  94607"}, 2,
         {{0, "12 Elm St", 6180, 10}, {0, "Oakland, CA  94607", 6270, 10}, {1, "Demo Bakery", 300, 12},
          {1, "1 Main St", 440, 12}}},
        {"both on a page of their own", {3000, 6000}, {200, 300}, 1, 1, {"12 Elm St", "", ""}, 2,
         {{1, "Tobias Brandt", 6090, 12}, {1, "12 Elm St", 6230, 12}, {1, "Demo Bakery", 300, 12}}},
        {"payer on the page: its empty first address line closed up", {}, {200, 300}, 0, 0, {"", "", ""}, 1,
         {{0, "Demo Bakery", 300, 10}, {0, "1 Main St", 390, 10}}},
    };
    for (const Case& c : cases) {
        Pages p;
        p.recipientBlock = c.recipient;
        p.payerBlock = c.payer;
        p.recipientBlockMode = c.recipientMode;
        p.payerBlockMode = c.payerMode;
        ASSERT_EQ(p.StartFormPage(), 0);
        p.formsOnPage = 2;
        p.envelopeIdLine = "DEMO 1009 1099-MISC";
        p.envelopeName = "Tobias Brandt";
        p.envelopeLines = c.lines;
        p.payerEnvelopeLines = {"Demo Bakery", "", "1 Main St", ""};
        EXPECT_EQ(p.FinishFormPage(), 0) << c.what;
        EXPECT_EQ(p.formsOnPage, 0) << c.what;
        EXPECT_EQ(p.Plan().pages().size(), c.pages) << c.what;
        if (c.recipient.x == 0) {
            EXPECT_EQ(p.Find(0, "12 Elm St"), nullptr) << c.what;
        }
        for (const auto& [page, text, y, size] : c.texts) {
            const forms::BoxTextItem* b = p.Find(page, text);
            ASSERT_NE(b, nullptr) << c.what << ": " << text;
            EXPECT_DOUBLE_EQ(b->top + 80, y) << c.what << ": " << text;
            EXPECT_EQ(b->font.size, size) << c.what << ": " << text;
            EXPECT_EQ(b->font.name, "Courier New");
        }
    }
}

TEST(F1099Finish, ARefusedPageIsReportedAndEndsTheDocument) {
    Pages p;
    p.DeviceFaults().refuseEndOfPage = 1;
    ASSERT_EQ(p.StartFormPage(), 0);
    p.formsOnPage = 1;
    EXPECT_NE(p.FinishFormPage(), 0);
    EXPECT_EQ(p.formsOnPage, 0);
    EXPECT_TRUE(p.DocumentAborted());
    EXPECT_EQ(p.errors, std::vector<std::string>{"Can't end page"});

    Pages q;
    q.DeviceFaults().refuseStartOfPage = 1;
    q.copies.employer = true;
    C1099MInfo form = Form();
    q.PrintMiscPasses(form, {}, false);
    EXPECT_TRUE(q.DocumentAborted());
    EXPECT_EQ(q.errors, std::vector<std::string>{"Unable to start page"});
}

TEST(F1099Helpers, ShadeAndCheckBox) {
    Pages p;
    ASSERT_EQ(p.StartFormPage(), 0);
    p.ShadeBox(100, 200, 130, 260);
    p.DrawCheckBox(500, 500);
    const auto& items = p.Plan().pages().at(0).items();
    ASSERT_EQ(items.size(), 5u);
    const auto& shade = std::get<forms::ShadeItem>(items[0]);
    EXPECT_DOUBLE_EQ(shade.x, 105);
    EXPECT_DOUBLE_EQ(shade.y, 205);
    EXPECT_DOUBLE_EQ(shade.width, 20);
    EXPECT_DOUBLE_EQ(shade.height, 50);
    EXPECT_EQ(shade.percent, 25);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (std::size_t i = 1; i < 5; ++i) {
        const auto& r = std::get<forms::RuleItem>(items[i]);
        left = std::min(left, r.x), right = std::max(right, r.x + r.width);
        top = std::min(top, r.y), bottom = std::max(bottom, r.y + r.height);
    }
    // A square of 66 around its centre, the pen's half width beyond each side.
    EXPECT_DOUBLE_EQ(left, 500 - 33 - 2.5);
    EXPECT_DOUBLE_EQ(right, 500 + 33 + 2.5);
    EXPECT_DOUBLE_EQ(top, 500 - 33 - 2.5);
    EXPECT_DOUBLE_EQ(bottom, 500 + 33 + 2.5);
}

}  // namespace

// The 1099 records' rules on plain values: the state and locality adders with their filters and
// totals, the filing minimums, the direct-sales mark, the sort key, the contact line and the
// document's names.
#include <gtest/gtest.h>

#include <map>

#include "procpayroll/forms/f1099/F1099Records.h"

using namespace vosk::f1099;

namespace {

TEST(F1099Adders, StateLinesWithTheJobsFiltersAndTheirTotals) {
    struct Call {
        const char* state;
        double withheld, wages;
    };
    struct Case {
        const char* what;
        const char* stateFilter;
        const char* localFilter;
        std::vector<Call> calls;
        // Expected per-form lines and totals: state, wages, withheld, mark (totals: count).
        std::vector<std::tuple<std::string, double, double, int>> lines;
        std::vector<std::tuple<std::string, double, double, int>> totals;
    };
    const std::vector<Case> cases = {
        {"one state twice: one line summed, counted twice", "", "", {{"CA", 10, 100}, {"CA", 5, 50}},
         {{"CA", 150, 15, 0}}, {{"CA", 150, 15, 2}}},
        {"another state than the job's is neither on the form nor in the totals", "CA", "", {{"NY", 10, 100}, {"CA", 1, 2}},
         {{"CA", 2, 1, 0}}, {{"CA", 2, 1, 1}}},
        {"a locality filter keeps its own state only", "", "PA-PHI", {{"NJ", 10, 100}, {"PA", 3, 30}},
         {{"PA", 30, 3, 0}}, {{"PA", 30, 3, 1}}},
        {"MAPFML is marked on the form and in the totals", "", "", {{"MA", 1, 10}, {"MAPFML", 2, 10}},
         {{"MA", 10, 1, 0}, {"MAPFML", 10, 2, 1}}, {{"MA", 10, 1, 1}, {"MAPFML", 10, 2, 1}}},
        {"an empty state code is a key of its own", "", "", {{"", 1, 1}, {"CA", 2, 2}, {"", 1, 1}},
         {{"", 2, 2, 0}, {"CA", 2, 2, 0}}, {{"", 2, 2, 2}, {"CA", 2, 2, 1}}},
    };
    for (const Case& c : cases) {
        F1099Lines l;
        l.stateFilter = c.stateFilter;
        l.localFilter = c.localFilter;
        for (const Call& k : c.calls) l.AddStateLine(k.state, k.withheld, k.wages, "EIN");
        ASSERT_EQ(l.stateLines.size(), c.lines.size()) << c.what;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto& [state, wages, withheld, mark] = c.lines[i];
            EXPECT_EQ(std::string(l.stateLines[i].state), state) << c.what;
            EXPECT_DOUBLE_EQ(l.stateLines[i].wages, wages) << c.what;
            EXPECT_DOUBLE_EQ(l.stateLines[i].withheld, withheld) << c.what;
            EXPECT_EQ(l.stateLines[i].isMaPfml, mark) << c.what;
        }
        ASSERT_EQ(l.stateTotals.size(), c.totals.size()) << c.what;
        for (std::size_t i = 0; i < c.totals.size(); ++i) {
            const auto& [state, wages, withheld, count] = c.totals[i];
            EXPECT_EQ(std::string(l.stateTotals[i].state), state) << c.what;
            EXPECT_DOUBLE_EQ(l.stateTotals[i].wages, wages) << c.what;
            EXPECT_DOUBLE_EQ(l.stateTotals[i].withheld, withheld) << c.what;
            EXPECT_EQ(l.stateTotals[i].formCount, count) << c.what;
        }
    }
}

TEST(F1099Adders, LocalityLinesAreKeyedByTheWholeCode) {
    F1099Lines l;
    l.AddLocalLine("PA-PHI1", "PA", "PA-PHI1", "Philadelphia City Wage Tax", 100, 4);
    l.AddLocalLine("PA-PHI1N", "PA", "PA-PHI1N", "Philadelphia Non-resident", 50, 2);
    l.AddLocalLine("PA-PHI1", "PA", "PA-PHI1", "Philadelphia City Wage Tax", 10, 1);
    ASSERT_EQ(l.localLines.size(), 2u);
    EXPECT_DOUBLE_EQ(l.localLines[0].wages, 110);
    EXPECT_DOUBLE_EQ(l.localLines[0].withheld, 5);
    EXPECT_EQ(std::string(l.localLines[0].code2), "PA-PHI1");
    ASSERT_EQ(l.localTotals.size(), 2u);
    EXPECT_EQ(l.localTotals[0].formCount, 2);
    EXPECT_EQ(std::string(l.localTotals[0].stateCode), "PA");

    F1099Lines filtered;
    filtered.localFilter = "PA-PHI1";
    filtered.AddLocalLine("PA-PHI1N", "PA", "PA-PHI1N", "x", 50, 2);
    filtered.stateFilter = "NJ";
    filtered.AddLocalLine("PA-PHI1", "PA", "PA-PHI1", "x", 50, 2);
    EXPECT_TRUE(filtered.localLines.empty());
    EXPECT_TRUE(filtered.localTotals.empty());
}

TEST(F1099Adders, TheCompanyTotalsAddEveryBox) {
    F1099Lines l;
    C1099MInfo a, b;
    a.boxAmounts[0] = 100.10;
    a.boxAmounts[15] = 1;
    b.boxAmounts[0] = 0.20;
    l.AddToMiscNecTotals(a);
    l.AddToMiscNecTotals(b);
    EXPECT_DOUBLE_EQ(l.miscNecTotals.boxAmounts[0], 100.30);
    EXPECT_DOUBLE_EQ(l.miscNecTotals.boxAmounts[15], 1);
    C1099RInfo r;
    r.grossDistribution = 1000;
    r.amountAllocableToIrr = 7;
    r.totalDistributionPercent = 50;
    l.AddToRTotals(r);
    l.AddToRTotals(r);
    EXPECT_DOUBLE_EQ(l.rTotals.grossDistribution, 2000);
    EXPECT_DOUBLE_EQ(l.rTotals.amountAllocableToIrr, 14);
    EXPECT_DOUBLE_EQ(l.rTotals.totalDistributionPercent, 100);
}

TEST(F1099Rules, FilingMinimumsByBoxAndYear) {
    struct Case {
        int box;  // index of the box
        double amount;
        int year;
        double kept;
        const char* line;  // the info line, or null
    };
    const std::vector<Case> cases = {
        {1, 9.99, 2024, 0, "Box 2 (royalties): $9.99 below minimum of $10.00 - skipping"},
        {1, 10.00, 2024, 10.00, nullptr},
        {0, 0, 2024, 0, nullptr},  // nothing to report is not reported
        {6, 599, 2019, 0, "Box 7 (non-empl): $599.00 below minimum of $600.00 - skipping"},
        {6, 599, 2020, 599, nullptr},
        {6, 600, 2019, 600, nullptr},
        {8, 100, 2020, 0, "Box 9 (crops): $100.00 below minimum of $600.00 - skipping"},
        {8, 100, 2019, 100, nullptr},
        {9, 100, 2019, 0, "Box 10 (crops): $100.00 below minimum of $600.00 - skipping"},
        {11, 599.99, 2021, 0, "Box 12 (Section 409a Deferrals): $599.99 below minimum of $600.00 - skipping"},
        {14, 50, 2019, 0, "Box 15a (Section 409a Deferrals): $50.00 below minimum of $600.00 - skipping"},
        {14, 50, 2020, 50, nullptr},
        {7, 9.5, 2024, 0, "Box 8 (substitute): $9.50 below minimum of $10.00 - skipping"},
    };
    for (const Case& c : cases) {
        std::array<double, 16> boxes{};
        boxes[static_cast<std::size_t>(c.box)] = c.amount;
        std::vector<CString> lines = ApplyMinimums(c.year, boxes);
        EXPECT_DOUBLE_EQ(boxes[static_cast<std::size_t>(c.box)], c.kept) << c.box << " " << c.amount << " " << c.year;
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u) << c.line;
            EXPECT_EQ(std::string(lines[0]), c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << c.box << " " << c.amount << " " << c.year;
        }
    }
}

TEST(F1099Rules, TheDirectSalesMark) {
    auto marked = [](const char* form, int year, int box, double amount) {
        std::array<double, 16> boxes{};
        boxes[static_cast<std::size_t>(box)] = amount;
        return DirectSalesMarked(form, year, boxes);
    };
    EXPECT_TRUE(marked("1099NEC", 2021, 1, 5000.00));
    EXPECT_FALSE(marked("1099NEC", 2021, 1, 4999.99));
    EXPECT_FALSE(marked("1099NEC", 2020, 1, 5000.00));
    EXPECT_FALSE(marked("1099M", 2021, 1, 5000.00));  // box 2 of a 1099-MISC is royalties
    EXPECT_TRUE(marked("1099M", 2020, 6, 5000.00));
    EXPECT_FALSE(marked("1099M", 2019, 6, 5000.00));
}

TEST(F1099Rules, TheSortKey) {
    const std::map<std::string, std::string> fields = {{"LASTNAME", " Brandt "}, {"FIRSTNAME", "Tobias"}, {"TAXFORM", "1099NEC"}};
    auto read = [&](const CString& name) -> std::optional<CString> {
        auto f = fields.find(name.str());
        if (f == fields.end()) return std::nullopt;
        return CString(f->second.c_str());
    };
    EXPECT_EQ(std::string(*SortKey("lastname, firstname", "1099M", read)), "1099M Brandt Tobias ");
    EXPECT_EQ(std::string(*SortKey("taxform, lastname desc", "1099M", read)), "1099NEC Brandt ");
    // "taxform asc" does not name the tax form alone: the prefix stays.
    EXPECT_EQ(std::string(*SortKey(" TaxForm ASC,lastname", "1099R", read)), "1099R 1099NEC Brandt ");
    EXPECT_FALSE(SortKey("lastname, shoesize", "1099M", read).has_value());
}

TEST(F1099Rules, TheContactLineAndTheFormName) {
    EXPECT_EQ(std::string(ContactText("Ann Lee", "555-0100")), "For questions contact: Ann Lee at 555-0100");
    EXPECT_EQ(std::string(ContactText("", "555-0100")), "For questions contact: 555-0100");
    EXPECT_EQ(std::string(ContactText("Ann", "None")), "");
    EXPECT_EQ(std::string(ContactText("Ann", "NONE")), "");
    EXPECT_EQ(std::string(FormDisplayName("1099M")), "1099-MISC");
    EXPECT_EQ(std::string(FormDisplayName("1099NEC")), "1099-NEC");
    EXPECT_EQ(std::string(FormDisplayName("1099m")), "");
}

TEST(F1099Rules, TheDocumentsNames) {
    struct Case {
        F1099CopyFlags copies;
        bool batch, corrections;
        const char *state, *local, *tag, *text, *title;
    };
    const std::vector<Case> cases = {
        {{true, false, false, false}, false, false, "", "", "12_EE", "employee", "1099M 12 2024 Employee Copies"},
        {{false, true, false, false}, false, false, "", "", "12_ER", "employer", "1099M 12 2024 Employer Copies"},
        {{false, false, true, false}, false, false, "", "", "12_RED", "IRS red", "1099M 12 2024 IRS Red Copies"},
        {{false, false, false, true}, false, false, "NJ", "", "12_STATE_NJ", "State Copy: NJ",
         "1099M 12 2024 NJ State Copy"},
        {{false, false, false, true}, false, false, "", "PA-PHI", "12_LOCAL_PA-PHI", "Local Copy: PA-PHI",
         "1099M 12 2024 PA-PHI Local Copy"},
        {{}, true, false, "", "", "12_BATCH", "Company", "1099M 12 2024 Batch"},
        // A corrections run keeps its copy type's tag and text, marked as corrected.
        {{true, false, false, false}, false, true, "", "", "12_EE_C", "employee (corrected)", "12 1099C forms for 2024"},
        {{}, false, false, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        F1099DocumentName n = DocumentNameFor(c.copies, c.batch, c.corrections, "1099M", "12", 2024, c.state, c.local);
        EXPECT_EQ(std::string(n.tag), c.tag);
        EXPECT_EQ(std::string(n.copiesText), c.text);
        EXPECT_EQ(std::string(n.title), c.title);
    }
    EXPECT_EQ(std::string(DocumentFileName("1099M", 2024, "12_EE", "20250115093000")), "1099M24_12_EE_20250115093000.PDF");
    EXPECT_EQ(std::string(PortalFileName("12", "1099NEC", 2024, "12_EE", "20250115093000")),
              "12_1099NEC_2024_12_EE_20250115093000.PDF");
}

}  // namespace

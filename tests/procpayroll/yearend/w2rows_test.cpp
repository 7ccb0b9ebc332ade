// The federal rows of the W-2: which boxes a year-to-date tax line reaches, the third party sick pay
// twins, the social security credit mark, boxes without a definition, and the third party sick pay
// earning test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "procpayroll/yearend/w2calc/W2FederalRows.h"

using namespace vosk::yearend;

namespace {

using Entries = std::map<std::string, std::string>;

Entries All(const CPropertiesBlock& block) {
    Entries out;
    for (int i = 0; i < block.GetCount(); ++i)
        out[static_cast<const char*>(block.GetKeyAt(i))] = static_cast<const char*>(block.GetValueAt(i));
    return out;
}

// Box definitions as a year's table would hold them; `missing` boxes have none in force.
W2BoxKeyLookup Boxes(std::string missing = "", std::string emptyKey = "") {
    return [missing, emptyKey](const char* box) -> std::optional<CString> {
        static const std::map<std::string, const char*> keys = {
            {"1", "W2Wages"},    {"2", "W2FedWithheld"}, {"3", "W2SSWages"}, {"4", "W2SSWithheld"},
            {"5", "W2MedWages"}, {"6", "W2MedWithheld"}, {"9", "W2EIC"}};
        if (missing.find(box) != std::string::npos) return std::nullopt;
        if (emptyKey.find(box) != std::string::npos) return CString();
        return CString(keys.at(box));
    };
}

struct RowCase {
    const char* code;
    double taxable, amount, hours;
    int year;
    Entries federal;
    bool placed;
    bool credit;
};

class W2FederalRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(W2FederalRows, PostsTheLineToItsBoxes) {
    const RowCase& c = GetParam();
    CPropertiesBlock federal;
    std::vector<std::string> warnings;
    W2FederalOutcome out =
        CalcW2PostFederalTaxLine(federal, {c.code, c.taxable, c.amount, c.hours}, c.year, Boxes(),
                                 [&](const CString& w) { warnings.push_back(static_cast<const char*>(w)); });
    EXPECT_EQ(All(federal), c.federal) << c.code;
    EXPECT_EQ(out.placed, c.placed) << c.code;
    EXPECT_EQ(out.socialSecurityCredit, c.credit) << c.code;
    EXPECT_TRUE(warnings.empty()) << c.code;
}

// Hand-computed: each line alone on an empty federal block.
INSTANTIATE_TEST_SUITE_P(
    Codes, W2FederalRows,
    ::testing::Values(
        RowCase{"FITW",
                50000,
                5000,
                0,
                2024,
                {{"W2FedWithheld", "5000.00"}, {"W2Wages", "50000.00"}},
                true,
                false},
        RowCase{"FITW3P",
                1000,
                100,
                0,
                2024,
                {{"W2Wages", "-1000.00"}, {"W2Wages3PSP", "1000.00"}, {"W2FedWithheld3PSP", "100.00"}},
                true,
                false},
        RowCase{"SS",
                40000,
                2480,
                0,
                2024,
                {{"W2SSWithheld", "2480.00"}, {"W2SSWages", "40000.00"}},
                true,
                false},
        RowCase{"SS3P",
                1000,
                62,
                0,
                2024,
                {{"W2SSWages", "-1000.00"}, {"W2SSWages3PSP", "1000.00"}, {"W2SSWithheld3PSP", "62.00"}},
                true,
                false},
        RowCase{"SSPE", 300, 0, 0, 2024, {{"W2SSWages", "-300.00"}}, true, false},
        RowCase{"MED",
                40000,
                580,
                0,
                2024,
                {{"W2MedWithheld", "580.00"}, {"W2MedWages", "40000.00"}},
                true,
                false},
        RowCase{"MED-HI", 250000, 450, 0, 2024, {{"W2MedWithheld", "450.00"}}, true, false},
        RowCase{"MED3P",
                1000,
                14.5,
                0,
                2024,
                {{"W2MedWages", "-1000.00"}, {"W2MedWages3PSP", "1000.00"}, {"W2MedWithheld3PSP", "14.50"}},
                true,
                false},
        RowCase{"MED-HI3P", 1000, 9, 0, 2024, {{"W2MedWithheld3PSP", "9.00"}}, true, false},
        RowCase{"MEDPE", 300, 0, 0, 2024, {{"W2MedWages", "-300.00"}}, true, false},
        RowCase{"EIC", 0, -120, 0, 2010, {{"W2EIC", "120.00"}}, true, false},
        RowCase{"EIC", 0, -120, 0, 2011, {}, false, false},
        RowCase{"NYSUI",
                7000,
                280,
                52000,
                2024,
                {{"NYSUICappedWages", "7000.00"}, {"NYSUITotalWages", "52000.00"}},
                true,
                false},
        // Social security credits are marked; one without "-R" is still social security wages.
        RowCase{"SS-RCR", 5000, 310, 0, 2024, {}, false, true},
        RowCase{
            "SSCR", 5000, 310, 0, 2024, {{"W2SSWithheld", "310.00"}, {"W2SSWages", "5000.00"}}, true, true},
        // Not federal box lines: they go on to the state and local columns.
        RowCase{"SS-R", 5000, 310, 0, 2024, {}, false, false},
        RowCase{"MED-R", 5000, 72.5, 0, 2024, {}, false, false},
        RowCase{"FITWPE", 5000, 0, 0, 2024, {}, false, false},
        RowCase{"FITW-R", 5000, 10, 0, 2024, {}, false, false},
        RowCase{"FITW3PX", 5000, 10, 0, 2024, {}, false, false},
        RowCase{"fitw", 5000, 10, 0, 2024, {}, false, false},
        RowCase{"med3p", 5000, 10, 0, 2024, {}, false, false},
        RowCase{"CA", 50000, 2000, 0, 2024, {}, false, false},
        RowCase{"CASDI-E", 50000, 550, 0, 2024, {}, false, false}));

TEST(W2FederalRowsTotals, AddsUpOverTheYearRoundedToTheCent) {
    CPropertiesBlock federal;
    auto post = [&](const char* code, double taxable, double amount) {
        CalcW2PostFederalTaxLine(federal, {code, taxable, amount, 0}, 2024, Boxes(), nullptr);
    };
    // A reduction before the wages it reduces gives the same box.
    post("SSPE", 1200.00, 0);
    post("SS", 30000.004, 1860.00);
    post("SS", 10000.00, 620.00);
    post("MED3P", 2000.00, 29.00);
    post("MED", 40000.00, 580.00);
    post("MED3P", 500.00, 7.25);
    EXPECT_EQ(federal.GetValue("W2SSWages"), CString("38800.00"));
    EXPECT_EQ(federal.GetValue("W2SSWithheld"), CString("2480.00"));
    EXPECT_EQ(federal.GetValue("W2MedWages"), CString("37500.00"));
    EXPECT_EQ(federal.GetValue("W2MedWages3PSP"), CString("2500.00"));
    EXPECT_EQ(federal.GetValue("W2MedWithheld"), CString("580.00"));
    EXPECT_EQ(federal.GetValue("W2MedWithheld3PSP"), CString("36.25"));
}

TEST(W2FederalRowsBoxes, AMissingDefinitionLosesOnlyItsAmountAndIsNamed) {
    struct Case {
        const char* code;
        const char* missing;
        Entries federal;
        const char* warning;
    };
    const Case cases[] = {
        {"SS",
         "4",
         {{"W2SSWages", "40000.00"}},
         "W-2 box 4 has no definition in force on the year end: 2480.00 of tax SS is not reported."},
        {"SS",
         "3",
         {{"W2SSWithheld", "2480.00"}},
         "W-2 box 3 has no definition in force on the year end: 40000.00 of tax SS is not reported."},
        {"MEDPE",
         "5",
         {},
         "W-2 box 5 has no definition in force on the year end: -40000.00 of tax MEDPE is not reported."},
        {"EIC",
         "9",
         {},
         "W-2 box 9 has no definition in force on the year end: -2480.00 of tax EIC is not reported."},
        {"MED3P",
         "5",
         {{"W2MedWithheld3PSP", "2480.00"}},
         "W-2 box 5 has no definition in force on the year end: 40000.00 of tax MED3P is not reported."},
    };
    for (const Case& c : cases) {
        CPropertiesBlock federal;
        std::vector<std::string> warnings;
        CalcW2PostFederalTaxLine(federal, {c.code, 40000, 2480, 0}, 2010, Boxes(c.missing),
                                 [&](const CString& w) { warnings.push_back(static_cast<const char*>(w)); });
        EXPECT_EQ(All(federal), c.federal) << c.code << " without box " << c.missing;
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.code;
    }

    // Hospital insurance has no wages in box 5: its missing definition does not matter.
    CPropertiesBlock federal;
    std::vector<std::string> warnings;
    CalcW2PostFederalTaxLine(federal, {"MED-HI3P", 1000, 9, 0}, 2024, Boxes("5"),
                             [&](const CString& w) { warnings.push_back(static_cast<const char*>(w)); });
    EXPECT_EQ(All(federal), (Entries{{"W2MedWithheld3PSP", "9.00"}}));
    EXPECT_TRUE(warnings.empty());

    // A definition with an empty key name writes nothing for its box, without a warning.
    CPropertiesBlock quiet;
    CalcW2PostFederalTaxLine(quiet, {"FITW", 50000, 5000, 0}, 2024, Boxes("", "2"),
                             [&](const CString&) { ADD_FAILURE() << "no warning expected"; });
    EXPECT_EQ(All(quiet), (Entries{{"W2Wages", "50000.00"}}));
}

TEST(W2ThirdPartySickPayEarning, MatchesTheThreePrefixesExactly) {
    const std::pair<const char*, bool> cases[] = {
        {"3rd Party Sick", true}, {"3PSP", true},      {"3PSP Memo", true},  {"Memo 3PSP", true},
        {"3rd", false},           {"3rdParty", false}, {"3rd-party", false}, {"Memo 3P", false},
        {"Memo X", false},        {"3psp", false},     {"3RD party", false}, {"", false},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(CalcW2IsThirdPartySickPayEarning(code), expected) << code;
}

}  // namespace

// The W-3's and the 1096's totals on their own: W-2 and 1099 records as packed texts in, the
// boxes out, each figure worked by hand from the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procpayroll/forms/transmittal/Form1096.h"
#include "procpayroll/forms/transmittal/W3Totals.h"

namespace vosk::forms {
namespace {

// The W-2 box definitions of a year: boxes 1 to 6, box 12 codes D and CC, and a box 14 line.
const std::vector<W2BoxDefinition> kBoxes = {
    {"1", "FedWages"},  {"2", "FedWithheld"}, {"3", "SSWages"}, {"4", "SSWithheld"},
    {"5", "MedWages"},  {"6", "MedWithheld"}, {"7", "SSTips"},  {"12D", "Box12D"},
    {"12CC", "Box12CC"}, {"12", "Box12"},
};
const std::vector<W2BoxDefinition> kWithBox14 = [] {
    std::vector<W2BoxDefinition> all = kBoxes;
    all.push_back({"14", "FedWages"});  // box 14 definitions match no W-3 box
    return all;
}();

W3Boxes Boxes(const W3Totals& totals) {
    return totals.ComputeBoxes(kWithBox14, [](const std::string& state) { return "EIN-" + state; }, nullptr);
}

TEST(W3Totals, BoxesAreTheSumsOfTheRecordsAndCountOnlyFormsWithAPositiveAmount) {
    W3Totals t(false);
    t.AddRecord({"FedWages=1000.10&FedWithheld=100.05&SSWages=1000.10&Box12D=50&Box12CC=7&Box12=1", "", ""}, kBoxes,
                nullptr);
    t.AddRecord({"FedWages=2000.20&FedWithheld=200.10&SSTips=0.1&Box12D=25.5", "", ""}, kBoxes, nullptr);
    // All amounts zero: not a form, but its amounts still count.
    t.AddRecord({"FedWages=0&FedWithheld=0&Box12D=-0.50", "", ""}, kBoxes, nullptr);
    // A Puerto Rico W-2 adds nothing at all.
    t.AddRecord({"HasPuertoRico=1&FedWages=99999", "State1=CA&CAWages=5&CAWithheld=1", ""}, kBoxes, nullptr);
    EXPECT_EQ(t.w2Count(), 2);
    EXPECT_EQ(t.refusedCount(), 0);
    W3Boxes b = Boxes(t);
    EXPECT_DOUBLE_EQ(b.box[1], 3000.30);  // 1000.10 + 2000.20
    EXPECT_DOUBLE_EQ(b.box[2], 300.15);
    EXPECT_DOUBLE_EQ(b.box[3], 1000.10);
    EXPECT_DOUBLE_EQ(b.box[7], 0.10);
    EXPECT_DOUBLE_EQ(b.box12a, 75.00);  // D 50 + 25.5 - 0.5; a "12" without a code is no deferral
    EXPECT_DOUBLE_EQ(b.box12b, 7.00);
    EXPECT_DOUBLE_EQ(b.box14, 0);
    EXPECT_FALSE(b.thirdPartySickPay);
    EXPECT_EQ(b.box15, "");
    EXPECT_DOUBLE_EQ(b.box16, 0);
}

// Box 12a is deferred compensation: the ten codes of elective deferrals and designated Roth
// contributions, and no other box 12 code (IRS, General Instructions for Forms W-2 and W-3 (2025),
// "Box 12a—Deferred compensation").
TEST(W3Totals, Box12aTotalsTheDeferralsOnly) {
    const char* const codes[] = {"A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M", "N", "P", "Q", "R",
                                 "S", "T", "V", "W", "Y", "Z", "AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH"};
    std::vector<W2BoxDefinition> definitions;
    for (const char* code : codes) definitions.push_back({std::string("12") + code, std::string("Box12") + code});
    struct Case {
        const char* name;
        std::vector<std::string> records;
        double box12a, box12b;
    };
    const Case cases[] = {
        {"codes B, C, DD and W are not deferred compensation",
         {"Box12B=0.05&Box12C=120.00&Box12DD=6000.00&Box12W=500.00"},
         0,
         0},
        // 1 + 2 + 4 + ... + 512 cents: each code's own bit, so a code missed or counted twice shows.
        {"each of the ten deferral codes counts once",
         {"Box12D=0.01&Box12E=0.02&Box12F=0.04&Box12G=0.08&Box12H=0.16",
          "Box12S=0.32&Box12Y=0.64&Box12AA=1.28&Box12BB=2.56&Box12EE=5.12"},
         10.23,
         0},
        {"a 401(k) beside uncollected Medicare tax on tips",
         {"Box12D=3675.00&Box12B=0.09", "Box12D=100.00&Box12A=1.00&Box12CC=7.00"},
         3775.00,
         7.00},
    };
    for (const Case& c : cases) {
        W3Totals t(false);
        for (const std::string& record : c.records) t.AddRecord({record, "", ""}, definitions, nullptr);
        W3Boxes b = t.ComputeBoxes(definitions, [](const std::string&) { return std::string(); }, nullptr);
        EXPECT_DOUBLE_EQ(b.box12a, c.box12a) << c.name;
        EXPECT_DOUBLE_EQ(b.box12b, c.box12b) << c.name;
    }
}

TEST(W3Totals, NoRecordsGiveAnEmptyForm) {
    W3Totals t(true);
    W3Boxes b = Boxes(t);
    EXPECT_EQ(t.w2Count(), 0);
    for (int n = 1; n <= 11; ++n) EXPECT_EQ(b.box[n], 0) << n;
    EXPECT_EQ(b.box15, "");
    EXPECT_FALSE(b.thirdPartySickPay);
    EXPECT_EQ(std::string(t.Totals().GetValue("ThirdPartySickPay")), "0");
}

TEST(W3Totals, ThirdPartySickPay) {
    const W2RecordTexts record{
        "FedWages=100&FedWages3PSP=40&FedWithheld=10&FedWithheld3PSP=4&SSTips3PSP=9&MedWages=10&MedWages3PSP=-2",
        "State1=CA&CAWages=100&CAWithheld=5&CAWages3PSP=40&CAWithheld3PSP=2", ""};
    struct Case {
        bool include;
        double box1, box2, box5, box7, box14, box16, box17;
        bool flag;
    };
    const Case cases[] = {
        // Without 3PSP no twin is read: the regular amounts alone.
        {false, 100, 10, 10, 0, 0, 100, 5, false},
        // With it, boxes 1 to 6 take their twins (a negative one too, and it sets the flag), box 2's
        // twin is also box 14; box 7's twin is never read; the state line takes its twins.
        {true, 140, 14, 8, 0, 4, 140, 7, true},
    };
    for (const Case& c : cases) {
        W3Totals t(c.include);
        t.AddRecord(record, kBoxes, nullptr);
        W3Boxes b = Boxes(t);
        EXPECT_DOUBLE_EQ(b.box[1], c.box1) << c.include;
        EXPECT_DOUBLE_EQ(b.box[2], c.box2) << c.include;
        EXPECT_DOUBLE_EQ(b.box[5], c.box5) << c.include;
        EXPECT_DOUBLE_EQ(b.box[7], c.box7) << c.include;
        EXPECT_DOUBLE_EQ(b.box14, c.box14) << c.include;
        EXPECT_DOUBLE_EQ(b.box16, c.box16) << c.include;
        EXPECT_DOUBLE_EQ(b.box17, c.box17) << c.include;
        EXPECT_EQ(b.thirdPartySickPay, c.flag) << c.include;
        EXPECT_EQ(t.w2Count(), 1);
    }
}

// A W-2 with a box below zero is printed by no W-2 run: the W-3 sends no form of it, so it adds
// nothing of it (its state and local lines neither) and names him as the W-2 print does; with the
// sick pay twins, the box is the sum the form would print.
TEST(W3Totals, AW2RefusedForANegativeBoxAddsNothing) {
    W3Totals t(true);
    std::vector<std::string> warnings;
    const W3Warning warn = [&](const char* text) { warnings.push_back(text); };
    t.AddRecord({"FedWages=1000&SSWages=1000", "State1=CA&CAWages=1000&CAWithheld=30", "", "E1", "co_name=Bakery"},
                kBoxes, warn);
    t.AddRecord({"FedWages=500&SSWages=-35.10&FedWithheld=-2", "State1=CA&CAWages=500&CAWithheld=10",
                 "Local1=OHCOL&OHCOLWages=50&OHCOLWithheld=1", "E2", "co_name=Bakery"},
                kBoxes, warn);
    t.AddRecord({"FedWages=200&FedWages3PSP=-250", "State1=CA&CAWages=200&CAWithheld=5", "", "E3", "co_name=Bakery"},
                kBoxes, warn);
    EXPECT_EQ(t.w2Count(), 1);
    EXPECT_EQ(t.refusedCount(), 2);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Company: Bakery, Employee ID: E2 has a negative amount in box(es):  2, 3 skipping employee!",
                            "Company: Bakery, Employee ID: E3 has a negative amount in box(es):  1 skipping employee!"}));
    W3Boxes b = Boxes(t);
    EXPECT_DOUBLE_EQ(b.box[1], 1000);
    EXPECT_DOUBLE_EQ(b.box[3], 1000);
    EXPECT_DOUBLE_EQ(b.box16, 1000);
    EXPECT_DOUBLE_EQ(b.box17, 30);
    EXPECT_DOUBLE_EQ(b.box18, 0);
    ASSERT_EQ(t.states().size(), 1u);
    EXPECT_EQ(t.states()[0].formCount, 1);
}

TEST(W3Totals, StateAndLocalLines) {
    W3Totals t(false);
    // Local lines 1 and 3: the gap ends the lines, so line 3 is never read.
    t.AddRecord({"FedWages=10", "State1=CA&CAWages=100&CAWithheld=3",
                 "Local1=OHCOL&OHCOLWages=50&OHCOLWithheld=1&Local1Description=Columbus&"
                 "Local3=OHCLE&OHCLEWages=70&OHCLEWithheld=2"},
                kBoxes, nullptr);
    // The same locality on a second record: one entry, the first description kept; a state line
    // with nothing on it adds no entry.
    t.AddRecord({"FedWages=10", "State1=CA&CAWages=200.5&CAWithheld=4&State2=NV&NVWages=0&NVWithheld=0",
                 "Local1=OHCOL&OHCOLWages=25&OHCOLWithheld=0.5&Local1Description=City of Columbus"},
                kBoxes, nullptr);
    ASSERT_EQ(t.states().size(), 1u);
    EXPECT_EQ(t.states()[0].state, "CA");
    EXPECT_EQ(t.states()[0].formCount, 2);
    ASSERT_EQ(t.locals().size(), 1u);
    EXPECT_EQ(t.locals()[0].code, "OHCOL");
    EXPECT_EQ(t.locals()[0].state, "OH");
    EXPECT_EQ(t.locals()[0].description, "Columbus");
    EXPECT_EQ(t.locals()[0].formCount, 2);
    W3Boxes one = Boxes(t);
    EXPECT_EQ(one.box15, "CA    EIN-CA") << "one state: its code, four blanks, its number";
    EXPECT_DOUBLE_EQ(one.box16, 300.50);
    EXPECT_DOUBLE_EQ(one.box17, 7);
    EXPECT_DOUBLE_EQ(one.box18, 75);
    EXPECT_DOUBLE_EQ(one.box19, 1.50);

    t.AddRecord({"FedWages=10", "State1=OR&ORWages=1&ORWithheld=0", ""}, kBoxes, nullptr);
    EXPECT_EQ(Boxes(t).box15, "X") << "two states";

    // A state the company keeps no number for: the warning, and the code alone.
    W3Totals lone(false);
    lone.AddRecord({"FedWages=10", "State1=AZ&AZWages=1", ""}, kBoxes, nullptr);
    std::vector<std::string> warnings;
    W3Boxes b = lone.ComputeBoxes(
        kWithBox14, [](const std::string&) -> std::string { throw 1; },
        [&](const char* text) { warnings.push_back(text); });
    EXPECT_EQ(b.box15, "AZ");
    EXPECT_EQ(warnings, std::vector<std::string>{"Error getting state totals information."});
}

// The Kentucky credits add tax only: the state parts (…S) to Kentucky's state line, the local
// parts (…C) as localities of their own; the line's wages are counted once, in box 16.
TEST(W3Totals, KentuckyCreditsAddTaxOnly) {
    W3Totals t(false);
    t.AddRecord({"FedWages=1000&KREDAS=12&KREDAC=3&KJDAC=0&KJDAS=2",
                 "State1=KY&KYWages=1000&KYWithheld=40", ""},
                kBoxes, nullptr);
    // A Kentucky line with nothing on it still takes the credits.
    t.AddRecord({"FedWages=500&KJDAC=1.5", "State1=KY&KYWages=0&KYWithheld=0", ""}, kBoxes, nullptr);
    W3Boxes b = Boxes(t);
    EXPECT_DOUBLE_EQ(b.box16, 1000);
    EXPECT_DOUBLE_EQ(b.box17, 54);  // 40 + KREDAS 12 + KJDAS 2
    EXPECT_DOUBLE_EQ(b.box18, 0);
    EXPECT_DOUBLE_EQ(b.box19, 4.5);  // KREDAC 3 + KJDAC 1.5
    ASSERT_EQ(t.locals().size(), 2u);
    EXPECT_EQ(t.locals()[0].code, "KREDAC");
    EXPECT_EQ(t.locals()[0].description, "KY-KREDAC");
    EXPECT_EQ(t.locals()[0].state, "KY");
    EXPECT_EQ(t.locals()[1].code, "KJDAC");
    EXPECT_EQ(b.box15, "KY    EIN-KY");
}

TEST(W3Totals, TheEmployeeFilter) {
    EXPECT_EQ(W3EmployeeFilter("", false, "ABC", 2023), " IsNull( taxForm, 'W2') = 'W2'");
    EXPECT_EQ(W3EmployeeFilter("empStatus = 'A'", true, "ABC", 2023),
              "empStatus = 'A' AND  IsNull( taxForm, 'W2') = 'W2' AND  id NOT IN (SELECT id FROM EServices WHERE co = "
              "'ABC' AND active = 1 AND service = 'Web W2s' and startDate <= '12/31/2023' AND endDate >= "
              "'12/31/2023') ");
    EXPECT_NE(W3EmployeeFilter("", true, "O'B", 2023).find("co = 'O''B'"), std::string::npos);
}

// ------------------------------------------------------------------------------------- 1096

const std::vector<Form1096Field> kMiscFields = {
    {"1", "Box1"}, {"2", "Box2"}, {"4", "Box4"}, {"7", "Box7"}, {"15a", "Box15a"}, {"15b", "Box15b"}, {"3", ""},
};

TEST(Form1096Totals, OneEmployeeAtATime) {
    struct Case {
        const char* name;
        const char* form;
        bool minimums, showFitw;
        std::vector<std::string> records;
        int count;
        double fitw, total;
        bool box7;
    };
    const Case cases[] = {
        {"box 1 below its minimum", "1099M", true, false, {"Box1=599.99"}, 0, 0, 0, false},
        {"box 1 at its minimum", "1099M", true, false, {"Box1=600.00"}, 1, 0, 600, false},
        {"box 2 at its minimum", "1099M", true, false, {"Box2=10.00"}, 1, 0, 10, false},
        {"only amounts below their minimums", "1099M", true, false, {"Box1=100&Box2=9.99"}, 0, 0, 0, false},
        {"15a and 15b count but are not summed", "1099M", true, false, {"Box15a=700&Box15b=5"}, 1, 0, 0, false},
        {"no minimums: a negative amount counts and is summed", "1099M", false, false, {"Box1=-25"}, 1, 0, -25, false},
        {"minimums: a negative amount is passed over", "1099M", true, false, {"Box1=-25&Box4=-1"}, 0, 0, 0, false},
        {"withheld tax not shown", "1099M", false, false, {"Box4=50"}, 0, 0, 0, false},
        {"withheld tax shown goes to box 4 only", "1099M", false, true, {"Box4=50&Box1=10"}, 1, 50, 10, false},
        {"box 7 marks the 1099-MISC", "1099M", false, false, {"Box7=1"}, 1, 0, 1, true},
        {"box 7 of a 1099-NEC marks nothing", "1099NEC", false, false, {"Box7=1"}, 1, 0, 1, false},
        {"each employee once", "1099M", false, false, {"Box1=1&Box2=2", "Box7=3"}, 2, 0, 6, true},
    };
    for (const Case& c : cases) {
        Form1096Totals t(c.form, {c.minimums, c.showFitw});
        for (const std::string& r : c.records) t.AddRecord(r, kMiscFields);
        EXPECT_EQ(t.formCount(), c.count) << c.name;
        EXPECT_DOUBLE_EQ(t.federalTaxWithheld(), c.fitw) << c.name;
        EXPECT_DOUBLE_EQ(t.totalAmount(), c.total) << c.name;
        EXPECT_EQ(t.necInBox7(), c.box7) << c.name;
    }
}

TEST(Form1096Totals, OptionsFiltersAndNames) {
    EXPECT_TRUE(Form1096ReadOptions("1099M", "filterMinimums=1&ShowFitw=0").filterMinimums);
    EXPECT_FALSE(Form1096ReadOptions("1099M", "filterMinimums=1&ShowFitw=0").showFitw);
    EXPECT_TRUE(Form1096ReadOptions("1099NEC", "FILTERMINIMUMS=1").filterMinimums);
    EXPECT_FALSE(Form1096ReadOptions("1099R", "FILTERMINIMUMS=1&SHOWFITW=1").filterMinimums)
        << "the 1099-R never has minimums";
    EXPECT_TRUE(Form1096ReadOptions("1099R", "FILTERMINIMUMS=1&SHOWFITW=1").showFitw);

    EXPECT_EQ(Form1096FieldFilter("1099NEC", "12/31/2023"),
              "startDate <= '12/31/2023' and endDate >= '12/31/2023' AND taxForm = '1099NEC' and fieldCode in "
              "('4','1')");
    EXPECT_EQ(Form1096FieldFilter("1099M", "12/31/2023"),
              "startDate <= '12/31/2023' and endDate >= '12/31/2023' AND taxForm = '1099M' and fieldCode in ('4', "
              "'1','2','3','5','6','7','8','10','13','14','15a','15b')");
    EXPECT_EQ(Form1096EmployeeFilter("", "1099NEC"), " IsNull( taxform, 'W2') = '1099NEC'");
    EXPECT_EQ(Form1096EmployeeFilter("empStatus = 'A' ", "1099R"), "empStatus = 'A' AND  IsNull( taxform, 'W2') = '1099R'");

    Form1096Names n = BuildForm1096Names("ABC", "1099NEC", 2023, 12, 31, "pdf");
    EXPECT_EQ(n.pdfName, "ABC_1099NEC1096_2023.pdf");
    EXPECT_EQ(n.storeroomFile, "ABC_1099NEC_Summary_2023123199_Form_1096.pdf");
    EXPECT_EQ(n.storeroomTitle, "IRS Form 1096 For 1099NEC (12/31/2023)");
    EXPECT_EQ(BuildForm1096Names("ABC", "1099X", 2023, 12, 31, "pdf").pdfName, "");
    EXPECT_EQ(Form1096BackgroundFile(2023), "23B1096.EMF");
    EXPECT_EQ(Form1096BackgroundFile(2009), "09B1096.EMF");
}

}  // namespace
}  // namespace vosk::forms

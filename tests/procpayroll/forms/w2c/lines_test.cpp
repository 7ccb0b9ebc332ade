// The corrected W-2 as plain values: the identity and boxes 1 to 11 of both records, the box 12 and
// box 14 pairs, the state and local lines of both records, their groups on forms, the correction
// check and the form records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "procpayroll/forms/w2/W2cLines.h"

using namespace vosk::w2print;

namespace {

CPropertiesBlock B(const char* packed) { return CPropertiesBlock(packed, 10, 0, 1); }

std::string N(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The box definitions of boxes 1 to 11 in force in 2024: box 9 has none.
const std::map<std::string, std::string> kKeys = {
    {"1", "FedWages"}, {"2", "FedWithheld"}, {"3", "SSWages"}, {"4", "SSWithheld"},       {"5", "MedWages"},
    {"6", "MedWithheld"}, {"7", "SSTips"}, {"8", "AllocatedTips"}, {"10", "DependentCare"}, {"11", "NonqualifiedPlans"}};

W2BoxKeyLookup Keys(const std::map<std::string, std::string>& keys = kKeys) {
    return [keys](const char* code) -> std::optional<CString> {
        auto at = keys.find(code);
        if (at == keys.end()) return std::nullopt;
        return CString(at->second.c_str());
    };
}

// "previous/correct" of each box that is not 0 and 0.
std::string Boxes(const CW2CFormData& f) {
    std::string out;
    for (std::size_t b = 0; b < 11; ++b)
        if (f.PreviousBox[b] != 0 || f.CorrectBox[b] != 0)
            out += "[" + std::to_string(b + 1) + " " + N(f.PreviousBox[b]) + "/" + N(f.CorrectBox[b]) + "]";
    return out;
}

std::string States(const W2Adders& a) {
    std::string out;
    for (const auto& s : a.StateLinesC)
        out += "[" + std::string(s.State) + " " + std::string(s.PreviousStateId) + "/" + std::string(s.CorrectStateId) +
               (s.Label.IsEmpty() ? "" : " " + std::string(s.Label)) + " w" + N(s.PreviousWages) + "/" +
               N(s.CorrectWages) + " t" + N(s.PreviousTax) + "/" + N(s.CorrectTax) + (s.HasLocal ? " L" : "") + "]";
    return out;
}

std::string Locals(const W2Adders& a) {
    std::string out;
    for (const auto& l : a.LocalLinesC)
        out += "[" + std::string(l.Code) + " " + std::string(l.State) + " " + std::string(l.ReportWith) + " w" +
               N(l.PreviousWages) + "/" + N(l.CorrectWages) + " t" + N(l.PreviousTax) + "/" + N(l.CorrectTax) + "]";
    return out;
}

W2Adders::CStateTaxInfoC State(const char* code, double previousTax, double correctTax, const char* id = "",
                               const char* correctId = nullptr) {
    W2Adders::CStateTaxInfoC s;
    s.State = code;
    s.PreviousStateId = id;
    s.CorrectStateId = correctId ? correctId : id;
    s.PreviousWages = s.CorrectWages = 1000;
    s.PreviousTax = previousTax;
    s.CorrectTax = correctTax;
    return s;
}

W2Adders::LocalTaxInfoW2C Local(const char* code, const char* state, const char* reportWith = nullptr) {
    W2Adders::LocalTaxInfoW2C l;
    l.Code = code;
    l.State = state;
    l.ReportWith = reportWith ? reportWith : code;
    l.Description = code;
    l.PreviousTax = l.CorrectTax = 5;
    return l;
}

// The groups as "state state | locality locality" a form, the previous side.
std::string Groups(const W2cGroups& g) {
    std::string out;
    for (const auto& q : g.previous)
        out += "(" + std::string(q.StateText[0]) + " " + std::string(q.StateText[1]) + " | " +
               std::string(q.LocalityName[0]) + " " + std::string(q.LocalityName[1]) + ")";
    return out;
}

}  // namespace

TEST(W2cIdentity, TheReportedSsnAndNameStandBesideTheCorrectOnes) {
    struct Case {
        const char* employee;
        bool ssnCorrected;
        const char* firstName;
        const char* previousName;
    };
    const Case cases[] = {
        {"ssn=123-45-6789&firstname=Ann&middlename=Quinn&lastname=Baker&IncorrectSSN=123456780", true, "Ann Q", ""},
        // A part not reported takes the current one, the middle name cut to its initial.
        {"firstname=Ann&middlename=Quinn&lastname=Baker&incorrectlastname=Smith", false, "Ann Q", "Ann Q Smith"},
        {"firstname=Ann&lastname=Baker&incorrectfirstname=Anne", false, "Ann ", "Anne  Baker"},
        {"firstname=Ann&lastname=Baker", false, "Ann ", ""},
    };
    for (const Case& c : cases) {
        W2cRecords r;
        r.correctEmployee = B(c.employee);
        r.correctCompany = B("co_ein=12-3456789&co_name=Test Bakery&co_city=Trenton&co_state=NJ&co_zip=08608");
        r.previousFederal = B("PensionPlan=1&Statutory=0");
        r.correctFederal = B("PensionPlan=0&ThirdPartySickPay=1");
        CW2CFormData f;
        EXPECT_EQ(W2cIdentity(r, f), c.ssnCorrected) << c.employee;
        EXPECT_EQ(std::string(f.EmployeeFirstName), c.firstName) << c.employee;
        EXPECT_EQ(std::string(f.PreviousName), c.previousName) << c.employee;
        EXPECT_EQ(std::string(f.EmployerName), "Test Bakery");
        EXPECT_EQ(std::string(f.EmployerZip), "08608");
        EXPECT_EQ(f.PreviousRetirementPlan, 1);
        EXPECT_EQ(f.CorrectRetirementPlan, 0);
        EXPECT_EQ(f.CorrectThirdPartySickPay, 1);
    }
}

TEST(W2cBoxes, EachSideReadsTheBoxesItsBlockHolds) {
    struct Case {
        const char* note;
        const char* previous;
        const char* correct;
        const char* previousCompany;
        const char* correctCompany;
        const char* boxes;
    };
    const Case cases[] = {
        {"box 1 to nothing", "FedWages=1000.00&FedWithheld=100.00", "FedWages=0.00&FedWithheld=100.00", "", "",
         "[1 1000/0][2 100/100]"},
        {"a key that opens the text is found", "FedWages=5.00", "FedWages=7.00", "", "", "[1 5/7]"},
        {"a key that only ends another's name is not the box", "XFedWages=5.00", "XFedWages=6.00", "", "", ""},
        {"the box on the previous record only", "SSTips=30.00", "", "", "", "[7 30/0]"},
        // Each side adds its own sick pay to boxes 1 to 6, never to 7 to 11.
        {"sick pay on the correction only", "SSWages=100.00&SSWages3PSP=5.00&SSTips=2.00&SSTips3PSP=1.00",
         "SSWages=100.00&SSWages3PSP=5.00&SSTips=2.00&SSTips3PSP=1.00", "co_w2Include3PSP=0", "co_w2Include3PSP=1",
         "[3 100/105][7 2/2]"},
        {"sick pay without the box's own entry is no box", "MedWages3PSP=9.00", "MedWages3PSP=9.00",
         "co_w2Include3PSP=1", "co_w2Include3PSP=1", ""},
    };
    for (const Case& c : cases) {
        W2cRecords r;
        r.previousFederal = B(c.previous);
        r.correctFederal = B(c.correct);
        r.previousCompany = B(c.previousCompany);
        r.correctCompany = B(c.correctCompany);
        CW2CFormData f;
        std::vector<CString> warnings;
        W2cReadBoxes(r, Keys(), f, warnings);
        EXPECT_EQ(Boxes(f), c.boxes) << c.note;
        // The year's definitions have no box 9: its forms have none, and nothing is missing.
        EXPECT_TRUE(warnings.empty()) << c.note;
    }

    // A box without a definition warns once and keeps 0 and 0; a box whose key is empty is silent.
    std::map<std::string, std::string> keys = kKeys;
    keys.erase("8");
    keys["9"] = "";
    W2cRecords r;
    r.previousFederal = r.correctFederal = B("AllocatedTips=8.00&DependentCare=10.00");
    CW2CFormData f;
    std::vector<CString> warnings;
    W2cReadBoxes(r, Keys(keys), f, warnings);
    EXPECT_EQ(Boxes(f), "[10 10/10]");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(std::string(warnings[0]), "Encountered an error getting corrected box 8 information.");
}

TEST(W2cBox12And14, PairsComeFromBothRecords) {
    W2cRecords r;
    r.previousFederal = B("Box12D=10.00&Box12E=5.00&Box12W=30.00&Box12C=0.00");
    r.correctFederal = B("Box12D=4.00&Box12E=0.00&Box12C=0.00&Box12AA=3.00");
    const std::vector<W2Box12Definition> definitions = {
        {"12D", "Box12D"}, {"12 D", "Box12E"}, {"12W", "Box12W"}, {"12C", "Box12C"}, {"12AA", ""}, {"12G", "Box12G"}};
    W2Adders a;
    W2cReadBox12(r, definitions, a);
    // Two definitions of one code add up; a code on the previous record only is corrected to 0; both
    // 0, an empty key and a key on neither record give nothing.
    ASSERT_EQ(a.W2CBox12Entries.size(), 2u);
    EXPECT_EQ(std::string(a.W2CBox12Entries[0].Code), "D");
    EXPECT_EQ(a.W2CBox12Entries[0].PreviousAmount, 15);
    EXPECT_EQ(a.W2CBox12Entries[0].CorrectAmount, 4);
    EXPECT_EQ(std::string(a.W2CBox12Entries[1].Code), "W");
    EXPECT_EQ(a.W2CBox12Entries[1].PreviousAmount, 30);
    EXPECT_EQ(a.W2CBox12Entries[1].CorrectAmount, 0);

    r.previousBox14 = B("code1=CASDI&CASDI=12.00&code2=UNION&UNION=40.00&code3=DI P.P.#&DI P.P.#=PLAN-1");
    r.correctBox14 = B("code1=CASDI&CASDI=20.00&code2=CASDI&code3=DI P.P.#&code4=VTCCC&VTCCC=0.00");
    W2cReadBox14(r, a);
    std::string box14;
    for (const auto& e : a.W2CBox14Entries)
        box14 += "[" + std::string(e.Code) + " " + N(e.PreviousAmount) + "/" + N(e.CorrectAmount) + " " +
                 std::string(e.PreviousText) + "/" + std::string(e.CorrectText) + "]";
    // A label the previous record alone lists shows its amount against 0; a plan number on one
    // record only is kept; a label 0 on both records gives nothing.
    EXPECT_EQ(box14, "[CASDI 12/20 /][DI P.P.# 0/0 PLAN-1/][UNION 40/0 /]");

    // The box 14 amounts of a label are replaced, the box 12 amounts of a code added.
    SetW2CBox14Amounts(a, "CASDI", 1, 2);
    SetW2CBox14Texts(a, "DI P.P.#", "P-1", "P-2");
    AddW2CBox12Amounts(a, "W", 1, 2);
    EXPECT_EQ(a.W2CBox14Entries[0].PreviousAmount, 1);
    EXPECT_EQ(a.W2CBox14Entries[0].CorrectAmount, 2);
    EXPECT_EQ(std::string(a.W2CBox14Entries[1].CorrectText), "P-2");
    EXPECT_EQ(a.W2CBox12Entries[1].PreviousAmount, 31);
}

TEST(W2cStateAndLocalLines, BothRecordsPutTheirValuesOnTheirOwnSide) {
    struct Case {
        const char* note;
        const char* filterState;
        const char* previousState;
        const char* correctState;
        const char* previousLocal;
        const char* correctLocal;
        const char* previousFederal;
        const char* correctFederal;
        const char* states;
        const char* locals;
    };
    const Case cases[] = {
        {"the same state on both records", "", "State1=NJ&NJWages=900&NJWithheld=30&NJEIN=N-1",
         "State1=NJ&NJWages=900&NJWithheld=30&NJEIN=N-1", "", "", "", "", "[NJ N-1/N-1 w900/900 t30/30]", ""},
        {"a state on the correction only, and a state ID changed", "", "State1=PA&PAWages=10&PAEIN=P-1",
         "State1=PA&PAWages=10&PAEIN=P-2&State2=NJ&NJWages=5&NJEIN=N-1", "", "", "", "",
         "[PA P-1/P-2 w10/10 t0/0][NJ /N-1 w0/5 t0/0]", ""},
        // New York's wages are box 1 of each side, whatever the state keys say.
        {"New York", "", "State1=NY&NYWages=1&NYWithheld=20", "State1=NY&NYWages=1&NYWithheld=20", "", "", "", "",
         "[NY / w1000/1200 t20/20]", ""},
        {"New Jersey's private plan", "", "State1=NJ&NJWages=900&NJFLIEPWithheld=12&NJFLIEPPlanNumber=PP-7",
         "State1=NJ&NJWages=900&NJFLIEPWithheld=14&NJFLIEPPlanNumber=PP-7", "", "", "", "",
         "[NJFLI PP-7/PP-7 FLI P.P.# w0/0 t12/14][NJ / w900/900 t0/0]", ""},
        {"an NJ copy keeps the private plan's line", "NJ",
         "State1=NY&NYWithheld=3&State2=NJ&NJWages=900&NJFLIEPWithheld=12&NJFLIEPPlanNumber=PP-7",
         "State1=NJ&NJWages=900&NJFLIEPWithheld=12&NJFLIEPPlanNumber=PP-7", "", "", "", "",
         "[NJFLI PP-7/PP-7 FLI P.P.# w0/0 t12/12][NJ / w900/900 t0/0]", ""},
        // Kentucky: the state part of a credit adds to the state tax, the local part to the first
        // Kentucky locality with wages and tax, else to a line of its own.
        {"a credit taken by a locality", "", "State1=KY&KYWages=500&KYWithheld=10&KYEIN=K-1",
         "State1=KY&KYWages=500&KYWithheld=10&KYEIN=K-1",
         "Local1=KYLEX&KYLEXWages=0&KYLEXWithheld=3&Local2=KYLOU&KYLOUWages=500&KYLOUWithheld=4&Local2ReportWith=KYLOU",
         "Local1=KYLEX&KYLEXWages=0&KYLEXWithheld=3&Local2=KYLOU&KYLOUWages=500&KYLOUWithheld=4&Local2ReportWith=KYLOU",
         "KREDAC=10&KREDAS=2", "KREDAS=2", "[KY K-1/K-1 w500/500 t12/12 L]",
         "[KYLEX KY  w0/0 t3/3][KYLOU KY KYLOU w500/500 t14/4]"},
        {"a credit no locality takes", "", "State1=KY&KYWages=500", "State1=KY&KYWages=500", "", "", "KREDAC=10",
         "KREDAC=10", "[KY / w500/500 t0/0 L]", "[KY-KREDAC KY KY-KREDAC w0/0 t10/10]"},
        {"credits of a record without a Kentucky state line", "", "State1=OH&OHWages=5", "State1=OH&OHWages=5", "", "",
         "KREDAS=2&KJDAC=3", "KREDAS=2&KJDAC=3", "[OH / w5/5 t0/0][KY / w0/0 t2/2 L]",
         "[KY-KJDAC KY KY-KJDAC w0/0 t3/3]"},
        // The Yonkers localities' wages are box 1 of each side; a locality without amounts is no line.
        {"Yonkers", "", "", "",
         "Local1=NYYON&Local1Description=NY-Yonkers, NY (Res)&NYYONWithheld=7&Local2=NYNYC&NYNYCWages=0",
         "Local1=NYYON&Local1Description=NY-Yonkers, NY (Res)&NYYONWithheld=8&NYYONWages3PSP=50", "", "",
         "[NY / w0/0 t0/0 L]", "[NYYON NY  w1000/1200 t7/8]"},
    };
    for (const Case& c : cases) {
        W2Adders a;
        a.LineFilters.State = c.filterState;
        W2cRecords r;
        r.previousState = B(c.previousState);
        r.correctState = B(c.correctState);
        r.previousLocal = B(c.previousLocal);
        r.correctLocal = B(c.correctLocal);
        r.previousFederal = B(c.previousFederal);
        r.correctFederal = B(c.correctFederal);
        r.previousCompany = r.correctCompany = B("co_w2Include3PSP=1");
        CW2CFormData form;
        form.PreviousBox[0] = 1000;
        form.CorrectBox[0] = 1200;
        BuildW2cStateLocalLines(a, form, r);
        EXPECT_EQ(States(a), c.states) << c.note;
        EXPECT_EQ(Locals(a), c.locals) << c.note;
    }
}

TEST(W2cStateAndLocalLines, FiltersKeepTheirOwnStateAndLocality) {
    W2Adders a;
    a.LineFilters.Local = "PA-PHI";
    AddStateLineC(a, "NJ", 1, 2, 3, 4, "N-1", "N-1");
    AddLocalLineC(a, "PA-PIT", "PA", "PA-PIT", "Pittsburgh", 1, 1, 1, 1);
    AddLocalLineC(a, "PA-PHN", "PA", "PA-PHI", "Philadelphia N", 10, 10, 1, 2);
    AddLocalLineC(a, "PA-PHN", "PA", "PA-PHI", "Philadelphia N", 5, 5, 0, 0);
    EXPECT_EQ(States(a), "[PA / w0/0 t0/0 L]");
    EXPECT_EQ(Locals(a), "[PA-PHN PA PA-PHI w15/15 t1/2]");
}

TEST(W2cGroups, DifferingStatesAndTheirLocalitiesFillTwoSlotsAForm) {
    struct Case {
        const char* note;
        std::vector<W2Adders::CStateTaxInfoC> states;
        std::vector<W2Adders::LocalTaxInfoW2C> locals;
        const char* groups;
    };
    const Case cases[] = {
        {"one state and its locality", {State("OH", 1, 2)}, {Local("OHCOL", "OH")}, "(OH  | OHCOL )"},
        {"two", {State("AA", 1, 2), State("BB", 1, 2)}, {}, "(AA BB |  )"},
        {"three", {State("AA", 1, 2), State("BB", 1, 2), State("CC", 1, 2)}, {}, "(AA BB |  )(CC  |  )"},
        {"four: the fourth moves up", {State("AA", 1, 2), State("BB", 1, 2), State("CC", 1, 2), State("DD", 1, 2)}, {},
         "(AA BB |  )(CC DD |  )"},
        {"a third locality opens a form",
         {State("OH", 1, 2)},
         {Local("OH1", "OH"), Local("OH2", "OH"), Local("OH3", "OH")},
         "(OH  | OH1 OH2)(  | OH3 )"},
        {"an unchanged state's locality moves up",
         {State("AA", 1, 2), State("BB", 1, 2), State("CC", 1, 1)},
         {Local("CC1", "CC")},
         "(AA BB | CC1 )"},
        // A form holding nothing is never made, and the last form is printed however it closes.
        {"an unchanged last state", {State("AA", 1, 2), State("BB", 1, 2), State("CC", 1, 1)}, {}, "(AA BB |  )"},
        {"only the second of two differs", {State("AA", 1, 1), State("BB", 1, 2)}, {}, "(BB  |  )"},
        {"a changed state ID", {State("AA", 1, 1, "A-1", "A-2"), State("BB", 1, 1)}, {}, "(AA  |  )"},
        {"nothing differs", {State("AA", 1, 1)}, {}, ""},
        // Localities reported with another come in the run of that one, in the lines' order; one
        // whose report-with names no locality of its own is never placed.
        {"reported with",
         {State("PA", 1, 2)},
         {Local("PAB", "PA", "PAA"), Local("PAA", "PA"), Local("PAX", "PA", "PAZ")},
         "(PA  | PAB PAA)"},
    };
    for (const Case& c : cases) {
        W2cGroups g = W2cGroupLines(c.states, c.locals);
        W2cCompactGroups(g);
        EXPECT_EQ(Groups(g), c.groups) << c.note;
        EXPECT_EQ(g.previous.size(), g.correct.size()) << c.note;
    }
}

namespace {

// The lists of a correction whose box 1 changed, with `box12` changed box 12 codes and `box14`
// changed box 14 labels.
struct Correction {
    CW2CFormData working;
    W2Adders a;
    Correction(int box12 = 0, int box14 = 0) {
        working.PreviousBox[0] = 1000;
        working.CorrectBox[0] = 1000;
        for (int k = 0; k < box12; ++k) AddW2CBox12Amounts(a, CString(std::string(1, char('A' + k)).c_str()), k, k + 1);
        for (int k = 0; k < box14; ++k)
            SetW2CBox14Amounts(a, CString(("L" + std::to_string(k + 1)).c_str()), k, k + 1);
    }
};

std::string Box12(const CW2CFormData& f) {
    std::string out;
    for (const auto& l : f.Box12Lines) out += std::string(l.Code.IsEmpty() ? "-" : l.Code);
    return out;
}

}  // namespace

TEST(W2cForms, NothingDifferentPrintsNothing) {
    Correction c;
    c.a.StateLinesC.push_back(State("NJ", 30, 30, "N-1"));
    c.a.LocalLinesC.push_back(Local("NJNEW", "NJ"));
    SetW2CBox14Texts(c.a, "DI P.P.#", "P-1", "P-1");
    AddW2CBox12Amounts(c.a, "D", 5, 5);
    EXPECT_FALSE(W2cFormRecords(c.working, false, c.a).needed);
    // The SSN, a name reported before, a box 13 mark or a local amount is a correction.
    EXPECT_TRUE(W2cFormRecords(c.working, true, c.a).needed);
    CW2CFormData named = c.working;
    named.PreviousName = "Ann  Smith";
    EXPECT_TRUE(W2cFormRecords(named, false, c.a).needed);
    CW2CFormData marked = c.working;
    marked.CorrectStatutory = 1;
    EXPECT_TRUE(W2cFormRecords(marked, false, c.a).needed);
    c.a.LocalLinesC[0].CorrectWages = 1;
    EXPECT_TRUE(W2cFormRecords(c.working, false, c.a).needed);
}

TEST(W2cForms, OnlyBox1ChangedIsOneFormWithoutStateLines) {
    Correction c;
    c.working.CorrectBox[0] = 0;
    c.a.StateLinesC.push_back(State("NJ", 30, 30, "N-1"));
    const W2cForms made = W2cFormRecords(c.working, false, c.a);
    EXPECT_TRUE(made.needed);
    ASSERT_EQ(made.forms.size(), 1u);
    EXPECT_EQ(made.forms[0].CorrectBox[0], 0);
    EXPECT_EQ(made.forms[0].PreviousBox[0], 1000);
    EXPECT_TRUE(made.forms[0].StateCode[0].IsEmpty());
    EXPECT_TRUE(made.forms[0].LocalityName[0].IsEmpty());
}

TEST(W2cForms, Box12And14EntriesSpreadOverFormsOfEachGroup) {
    // Five changed box 12 codes: two forms, the second with the fifth in its first slot.
    Correction five(5);
    W2cForms made = W2cFormRecords(five.working, false, five.a);
    ASSERT_EQ(made.forms.size(), 2u);
    EXPECT_EQ(Box12(made.forms[0]), "ABCD");
    EXPECT_EQ(Box12(made.forms[1]), "E---");
    EXPECT_EQ(made.forms[1].Box12Lines[0].Correct, 5);
    EXPECT_EQ(made.forms[1].Box12Lines[0].Previous, 4);

    // Seven box 14 labels and two groups: four forms, group by group, each group's forms with the
    // entries from the first.
    Correction seven(0, 7);
    for (const char* s : {"AA", "BB", "CC"}) seven.a.StateLinesC.push_back(State(s, 1, 2));
    made = W2cFormRecords(seven.working, false, seven.a);
    ASSERT_EQ(made.forms.size(), 4u);
    const char* states[] = {"AA", "AA", "CC", "CC"};
    const char* firstLabels[] = {"L1", "L7", "L1", "L7"};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(std::string(made.forms[k].StateCode[0]), states[k]) << k;
        EXPECT_EQ(std::string(made.forms[k].Box14Lines[0].Code), firstLabels[k]) << k;
    }
    EXPECT_EQ(std::string(made.forms[0].StateCode[1]), "BB");

    // A state copy prints the first group alone.
    seven.a.LineFilters.State = "AA";
    EXPECT_EQ(W2cFormRecords(seven.working, false, seven.a).forms.size(), 2u);
}

TEST(W2cForms, APlanNumberGoesWithItsChangedDisabilityLine) {
    Correction c;
    SetW2CBox14Texts(c.a, "DI P.P.#", "P-1", "P-1");
    SetW2CBox14Amounts(c.a, "CASDI", 1, 2);
    SetW2CBox14Amounts(c.a, "DI", 10, 12);
    SetW2CBox14Amounts(c.a, std::string(60, 'X').c_str(), 1, 2);
    W2cForms made = W2cFormRecords(c.working, false, c.a);
    ASSERT_EQ(made.forms.size(), 1u);
    const auto& lines = made.forms[0].Box14Lines;
    EXPECT_EQ(std::string(lines[0].Code), "CASDI");
    EXPECT_EQ(std::string(lines[1].Code), "DI P.P.#");
    EXPECT_EQ(std::string(made.forms[0].Box14Texts[1].Correct), "P-1");
    EXPECT_EQ(std::string(lines[2].Code), "DI");
    EXPECT_EQ(std::string(lines[3].Code), std::string(50, 'X'));

    // A changed plan number is listed once, where it stands.
    Correction changed;
    SetW2CBox14Amounts(changed.a, "DI", 10, 12);
    SetW2CBox14Texts(changed.a, "DI P.P.#", "P-1", "P-2");
    made = W2cFormRecords(changed.working, false, changed.a);
    EXPECT_EQ(std::string(made.forms[0].Box14Lines[0].Code), "DI");
    EXPECT_EQ(std::string(made.forms[0].Box14Lines[1].Code), "DI P.P.#");
    EXPECT_TRUE(made.forms[0].Box14Lines[2].Code.IsEmpty());
}

TEST(W2cForms, AStateIdGivenOnOneSideShowsOnBoth) {
    Correction c;
    W2Adders::CStateTaxInfoC nj = State("NJ", 1, 2);
    nj.PreviousStateId = "N-1";
    c.a.StateLinesC.push_back(nj);
    W2Adders::CStateTaxInfoC pa = State("PA", 1, 2);
    pa.CorrectStateId = "P-9";
    c.a.StateLinesC.push_back(pa);
    const W2cForms made = W2cFormRecords(c.working, false, c.a);
    ASSERT_EQ(made.forms.size(), 1u);
    EXPECT_EQ(std::string(made.forms[0].CorrectStateId[0]), "N-1");
    EXPECT_EQ(std::string(made.forms[0].PreviousStateId[1]), "P-9");
    EXPECT_EQ(made.forms[0].PreviousStateTax[1], 1);
    EXPECT_EQ(made.forms[0].CorrectStateTax[1], 2);
}

TEST(W2cForms, CopyLetters) {
    EXPECT_EQ(W2cCopyLetter(true, true, true), 'A');
    EXPECT_EQ(W2cCopyLetter(false, true, true), '1');
    EXPECT_EQ(W2cCopyLetter(false, false, true), 'D');
    EXPECT_EQ(W2cCopyLetter(false, false, false), 'C');
}

// One employee's W-2 values read from the blocks of his tax-form record: employer lines,
// identity, addresses, boxes 1 to 11, box 12 and 14, state and local lines, and the amount checks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "procpayroll/forms/w2/W2Lines.h"

using namespace vosk::w2print;

namespace {

CPropertiesBlock Block(std::vector<std::pair<const char*, const char*>> entries) {
    CPropertiesBlock b;
    for (const auto& [k, v] : entries) b.SetAt(k, v);
    return b;
}

std::string Joined(const std::array<CString, 6>& lines) {
    std::string out;
    for (const CString& l : lines) out += "[" + std::string(l) + "]";
    return out;
}

W2BoxKeyLookup Keys(std::map<std::string, std::string> keys) {
    return [keys](const char* code) -> std::optional<CString> {
        auto at = keys.find(code);
        if (at == keys.end()) return std::nullopt;
        return CString(at->second.c_str());
    };
}

const std::map<std::string, std::string> kAllBoxes = {
    {"1", "K"},     {"2", "FedWithheld"}, {"3", "SSWages"}, {"4", "SSWithheld"}, {"5", "MedWages"},
    {"6", "MedWithheld"}, {"7", "SSTips"}, {"8", "AllocatedTips"}, {"9", ""},   {"10", "DependentCare"},
    {"11", "N11"},  {"11a", "N11a"},      {"11b", "N11b"}};

}  // namespace

TEST(W2EmployerLines, TheSourcesReplaceTheRecordsCompanyEntriesInOrder) {
    const CPropertiesBlock company = Block({{"co_ein", "12-3456789"},
                                            {"co_name", "Row Co"},
                                            {"co_address1", "1 Row St"},
                                            {"co_city", "Springfield"},
                                            {"co_state", "IL"},
                                            {"co_zip", "62701"}});
    const W2AddressTexts form{"Form Co", "2 Form St", "Suite 2", "Fresno", "CA", "93701"};
    const W2AddressTexts formNoName{"", "3 Form St", "", "Fresno", "CA", "93702"};
    const W2AddressTexts own{"Own Co", "4 Own St", "", "Sacramento", "CA", "95814"};
    const W2AddressTexts mailer{"Mail Co", "5 Mail St", "", "Oakland", "CA", "94601"};
    const W2AddressTexts mailerNoName{"", "6 Mail St", "", "Oakland", "CA", "94602"};
    const W2AddressTexts bare{"Bare Co", "", "", "", "", ""};
    struct Case {
        const W2AddressTexts* form;
        const W2AddressTexts* own;
        const W2AddressTexts* mailer;
        const char* lines;   // box c
        const char* mailed;  // the mailer page's employer block
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "Row Co|1 Row St||Springfield, IL 62701", "Row Co|1 Row St||Springfield, IL 62701"},
        {&form, nullptr, nullptr, "Form Co|2 Form St|Suite 2|Fresno, CA 93701", "Form Co|2 Form St|Suite 2|Fresno, CA 93701"},
        {&formNoName, nullptr, nullptr, "Row Co|3 Form St||Fresno, CA 93702", "Row Co|3 Form St||Fresno, CA 93702"},
        {&bare, nullptr, nullptr, "Bare Co|||,  ", "Bare Co|||,  "},
        {&form, &own, nullptr, "Own Co|4 Own St||Sacramento, CA 95814", "Own Co|4 Own St||Sacramento, CA 95814"},
        {&form, &own, &mailerNoName, "Own Co|4 Own St||Sacramento, CA 95814", "Own Co|6 Mail St||Oakland, CA 94602"},
        {&formNoName, nullptr, &mailerNoName, "Row Co|3 Form St||Fresno, CA 93702", "Row Co|6 Mail St||Oakland, CA 94602"},
        {&form, nullptr, &mailerNoName, "Form Co|2 Form St|Suite 2|Fresno, CA 93701", "Form Co|6 Mail St||Oakland, CA 94602"},
        {nullptr, nullptr, &mailer, "Row Co|1 Row St||Springfield, IL 62701", "Mail Co|5 Mail St||Oakland, CA 94601"},
    };
    for (const Case& c : cases) {
        W2FormValues v;
        W2EmployerLines(company, c.form, c.own, c.mailer, v);
        EXPECT_EQ(v.employerEin, "12-3456789");
        EXPECT_EQ(std::string(v.employerName + "|" + v.employerAddress1 + "|" + v.employerAddress2 + "|" +
                              v.employerCityStateZip),
                  c.lines);
        EXPECT_EQ(std::string(v.mailerEmployerName + "|" + v.mailerEmployerAddress1 + "|" + v.mailerEmployerAddress2 +
                              "|" + v.mailerEmployerCityStateZip),
                  c.mailed);
    }
    W2FormValues empty;
    W2EmployerLines(CPropertiesBlock(), nullptr, nullptr, nullptr, empty);
    EXPECT_EQ(empty.employerCityStateZip, ",  ");
}

TEST(W2Identity, NameLinesAndControlNumbers) {
    struct Case {
        const char* first;
        const char* middle;
        const char* last;
        bool red;
        const char* name;
        const char* suffix = "";
    };
    const Case cases[] = {
        {"Mary", "Ann", "Smith", false, "Mary A   Smith"},
        {"Mary", "Ann", "Smith", true, "Mary A                   Smith"},
        {"Mary", "", "Smith", false, "Mary   Smith"},
        {"Mary", "", "Smith", true, "Mary                     Smith"},
        {"Mary  ", "Ann", "Smith ", false, "Mary A   Smith "},
        {"Mary  ", "Ann", "Smith", true, "Mary   A                 Smith"},
        {"Mary", " Ann", "Smith", false, "Mary   Smith"},
        {"", "Ann", "Smith", false, " A   Smith"},
        {"Maximiliana-Josephine-Ann", "B", "Smith", true, "Maximiliana-Josephine-Ann BSmith"},
        // The employee's suffix after the last name.
        {"Liam", "", "O'Brien", false, "Liam   O'Brien Jr.", "Jr."},
        {"Liam", "", "O'Brien ", true, "Liam                     O'Brien III", "III "},
        {"Liam", "", "O'Brien", false, "Liam   O'Brien", "  "},
    };
    for (const Case& c : cases) {
        W2FormValues v;
        v.employeeId = " 1042";
        W2Identity(Block({{"firstname", c.first}, {"middlename", c.middle}, {"lastname", c.last}, {"suffix", c.suffix},
                          {"ssn", "123-45-6789"}}),
                   "DEMO", c.red, v);
        EXPECT_EQ(v.employeeName, c.name) << c.first << "/" << c.middle << "/" << c.red;
        EXPECT_EQ(v.controlNumber, "DEMO 1042");
        EXPECT_EQ(v.employeeSsn, "123-45-6789");
    }
    W2FormValues v;
    v.employeeId = "";
    W2Identity(CPropertiesBlock(), "", false, v);
    EXPECT_EQ(v.controlNumber, " ");
}

TEST(W2Identity, SocialSecurityNumbersByTheirDigits) {
    EXPECT_EQ(W2SsnDigits("123-45-6789"), W2SsnDigits("123456789"));
    EXPECT_NE(W2SsnDigits("45-6789"), W2SsnDigits("123-45-6789"));
    EXPECT_EQ(W2MaskedSsn("123-45-6789"), "XXX-XX-6789");
    EXPECT_EQ(W2MaskedSsn("123456789"), "XXX-XX-6789");
    EXPECT_EQ(W2MaskedSsn(" 123 45 6789"), "XXX-XX-6789");
}

TEST(W2AddressLines, DomesticAndForeignBlocks) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> entries;
        const char* employee;
        int employeeForeign;
        const char* mailing;
        int mailingForeign;
    };
    const Case cases[] = {
        {{}, "[][][ ][][][]", 0, "[][][ ][][][]", 0},
        {{{"address1", "1 Elm"}, {"city", "Fresno  "}, {"state", "CA"}, {"zip", "93701"}, {"mailing_city", "Fresno  "},
          {"mailing_state", "CA"}},
         "[1 Elm][][Fresno, CA 93701][][][]", 0, "[][][Fresno  , CA ][][][]", 0},
        {{{"city", "Fresno"}}, "[][][Fresno,  ][][][]", 0, "[][][ ][][][]", 0},
        {{{"city", "   "}, {"state", "CA"}, {"zip", "93701"}, {"mailing_city", "   "}},
         "[][][CA 93701][][][]", 0, "[][][   ,  ][][][]", 0},
        {{{"foreign_country", "Canada"}, {"foreign_address1", "9 Bay St"}, {"foreign_address2", "Apt 4"},
          {"foreign_city", "Toronto"}, {"foreign_province", "ON"}, {"foreign_postalCode", "M5J 2N8"}},
         "[9 Bay St][Apt 4][Toronto][ON][M5J 2N8][Canada]", 1, "[][][ ][][][]", 0},
        // An empty second line: the city moves up, and no domestic city line stays behind.
        {{{"city", "Fresno"}, {"state", "CA"}, {"foreign_country", "Canada"}, {"foreign_address1", "9 Bay St"},
          {"foreign_city", "Toronto"}, {"foreign_province", "ON"}, {"foreign_postalCode", "M5J 2N8"}},
         "[9 Bay St][Toronto][ON][M5J 2N8][Canada][]", 1, "[][][ ][][][]", 0},
        {{{"foreign_country", "Canada"}, {"foreign_address1", "9 Bay St"}, {"foreign_address2", "Apt 4"},
          {"foreign_postalCode", "M5J 2N8"}},
         "[9 Bay St][Apt 4][][M5J 2N8][Canada][]", 1, "[][][ ][][][]", 0},
        {{{"foreign_country", "Canada"}, {"foreign_address1", "9 Bay St"}, {"foreign_address2", "Apt 4"},
          {"foreign_city", "Toronto"}, {"foreign_postalCode", "M5J 2N8"}},
         "[9 Bay St][Apt 4][Toronto][M5J 2N8][Canada][]", 1, "[][][ ][][][]", 0},
        // A country without a first foreign line keeps the domestic lines, flagged foreign.
        {{{"address1", "1 Elm"}, {"foreign_country", "Canada"}}, "[1 Elm][][ ][][][]", 1, "[][][ ][][][]", 0},
        {{{"foreign_country", "  "}, {"foreign_address1", "9 Bay St"}}, "[9 Bay St][][][][  ][]", 1, "[][][ ][][][]", 0},
        // The mailing block needs both its country and its first foreign line.
        {{{"mailing_address1", "PO Box 7"}, {"mailing_foreign_country", "Mexico"}}, "[][][ ][][][]", 0,
         "[PO Box 7][][ ][][][]", 0},
        {{{"address1", "1 Elm"}, {"mailing_foreign_country", "Mexico"}, {"mailing_foreign_address1", "Calle 5"},
          {"mailing_foreign_city", "Tijuana"}},
         "[1 Elm][][ ][][][]", 0, "[Calle 5][Tijuana][][][Mexico][]", 1},
    };
    for (const Case& c : cases) {
        W2FormValues v;
        W2AddressLines(Block(c.entries), v);
        EXPECT_EQ(Joined(v.employeeAddress), c.employee);
        EXPECT_EQ(v.employeeAddressIsForeign, c.employeeForeign) << c.employee;
        EXPECT_EQ(Joined(v.mailingAddress), c.mailing);
        EXPECT_EQ(v.mailingAddressIsForeign, c.mailingForeign) << c.mailing;
    }
}

TEST(W2ReadBoxes, BoxesByTheirDefinitionsWithSickPayAndBox11Parts) {
    const CPropertiesBlock federal = Block({{"K", "1000.25"},
                                            {"K3PSP", "40"},
                                            {"SSWithheld", "62"},
                                            {"SSWithheld3PSP", "2.48"},
                                            {"SSTips", "30"},
                                            {"SSTips3PSP", "9"},
                                            {"N11", "100"},
                                            {"N11a", "20"},
                                            {"N11b", "3"},
                                            {"MedWages", "-5"},
                                            {"ThirdPartySickPay", "1"},
                                            {"PensionPlan", "1"}});
    std::vector<CString> warnings;
    W2FormValues v;
    W2ReadBoxes(federal, Keys(kAllBoxes), false, v, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(v.boxes, (std::array<double, 11>{1000.25, 0, 0, 62, -5, 0, 30, 0, 0, 0, 123}));
    EXPECT_EQ(v.thirdPartySickPayChecked, 1);
    EXPECT_EQ(v.pensionPlanChecked, 1);
    EXPECT_EQ(v.statutoryChecked, 0);

    W2ReadBoxes(federal, Keys(kAllBoxes), true, v, warnings);
    EXPECT_DOUBLE_EQ(v.boxes[0], 1040.25);
    EXPECT_DOUBLE_EQ(v.boxes[3], 64.48);
    EXPECT_DOUBLE_EQ(v.boxes[6], 30);  // boxes 7 to 11b never take sick pay

    // A missing definition of a box every form has warns once and leaves its box out; box 9 and
    // the parts of box 11 are on some years' forms only, and an empty key is no amount: both silent.
    std::map<std::string, std::string> some = kAllBoxes;
    some.erase("11a");
    some.erase("9");
    some.erase("5");
    some["1"] = "";
    W2ReadBoxes(federal, Keys(some), true, v, warnings);
    EXPECT_EQ(warnings, (std::vector<CString>{"Encountered an error getting box 5 information."}));
    EXPECT_DOUBLE_EQ(v.boxes[0], 0);
    EXPECT_DOUBLE_EQ(v.boxes[4], 0);
    EXPECT_DOUBLE_EQ(v.boxes[10], 103);
}

TEST(W2ReadBox12And14, EntriesByCodeWithTheJMarkAndBox14LocalLines) {
    const CPropertiesBlock federal = Block({{"Box12D", "10"}, {"Box12D2", "5"}, {"Box12J", "40"}, {"Box12j", "40"},
                                            {"Box12E", "-25"}, {"Box12Zero", "0"}});
    W2Adders a;
    const bool j = W2ReadBox12(federal,
                               {{"12D", "Box12D"}, {"12J", "Box12j"}, {"12 D", "Box12D2"}, {"12E", "Box12E"},
                                {"12G", ""}, {"12Z", "Box12Zero"}, {"12j", "Box12J"}},
                               a);
    EXPECT_TRUE(j);
    ASSERT_EQ(a.Box12Entries.size(), 4u);
    EXPECT_EQ(a.Box12Entries[0].Code, "D");
    EXPECT_DOUBLE_EQ(a.Box12Entries[0].Amount, 15);
    EXPECT_EQ(a.Box12Entries[2].Code, "E");
    EXPECT_DOUBLE_EQ(a.Box12Entries[2].Amount, -25);
    EXPECT_EQ(a.Box12Entries[3].Code, "j");

    W2Adders lower;
    EXPECT_FALSE(W2ReadBox12(federal, {{"12j", "Box12J"}}, lower));
    W2Adders sum;
    EXPECT_TRUE(W2ReadBox12(Block({{"A", "50"}, {"B", "-80"}}), {{"12J", "A"}, {"12J", "B"}}, sum));
    EXPECT_DOUBLE_EQ(sum.Box12Entries[0].Amount, -30);

    const CPropertiesBlock box14 = Block({{"code1", "CASDI"},
                                          {"code2", "DI P.P.#"},
                                          {"code3", "CASDI"},
                                          {"code5", "NEVER"},
                                          {"CASDI", "10"},
                                          {"DI P.P.#", "PLAN-9"},
                                          {"NEVER", "1"}});
    W2Adders b;
    W2ReadBox14(box14, b);
    ASSERT_EQ(b.Box14Entries.size(), 2u);
    EXPECT_DOUBLE_EQ(b.Box14Entries[0].Amount, 20);
    EXPECT_EQ(b.Box14Entries[1].Text, "PLAN-9");
    EXPECT_TRUE(b.Box14LocalLines.empty());

    W2Adders noPlan;
    W2ReadBox14(Block({{"code1", "DI P.P.#"}}), noPlan);
    EXPECT_TRUE(noPlan.Box14Entries.empty());

    // A state copy of the label's state shows it also as a box 14 local line.
    W2Adders state;
    state.LineFilters.State = "CA";
    W2ReadBox14(Block({{"code1", "CASDI"}, {"CASDI", "7"}, {"code2", "CAZERO"}, {"CAZERO", "0"}}), state);
    ASSERT_EQ(state.Box14LocalLines.size(), 1u);
    EXPECT_DOUBLE_EQ(state.Box14LocalLines[0].Tax, 7);
    EXPECT_DOUBLE_EQ(state.Box14LocalLines[0].Wages, 0);
    EXPECT_EQ(state.Box14LocalLines[0].DepositWith, "CA");
    ASSERT_EQ(state.StateLines.size(), 1u);
    EXPECT_EQ(state.StateLines[0].HasBox14Local, 1);
}

TEST(W2ReadStateAndLocalLines, LinesOfTheStateAndLocalBlocks) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> state, local, federal;
        bool sickPay;
        const char* stateLines;
        const char* localLines;
        std::vector<CString> info;
    };
    const Case cases[] = {
        {"a list ends at its first empty number",
         {{"State2", "CA"}, {"CAWages", "10"}},
         {{"Local2", "OHCOL"}, {"OHCOLWages", "10"}},
         {},
         false,
         "",
         "",
         {}},
        {"New York's wages are box 1's; a state without amounts has no line",
         {{"State1", "NY"}, {"NYWages", "900"}, {"State2", "CT"}, {"CTWages", "0"}},
         {},
         {},
         false,
         "[NY|1000/0]",
         "",
         {}},
        {"sick pay is added only when included",
         {{"State1", "CA"}, {"CAWages", "10"}, {"CAWages3PSP", "5"}, {"CAWithheld", "1"}, {"CAWithheld3PSP", "2"}},
         {},
         {},
         true,
         "[CA|15/3]",
         "",
         {}},
        {"the private-plan line comes before New Jersey's",
         {{"State1", "NJ"}, {"NJWages", "100"}, {"NJWithheld", "4"}, {"NJEIN", "NJ-1"}, {"NJFLIEPWithheld", "2"},
          {"NJFLIEPPlanNumber", "P-7"}},
         {},
         {},
         false,
         "[|P-7|FLI P.P.#|0/2][NJ|NJ-1|100/4]",
         "",
         {}},
        {"Kentucky's credits: the state's on its line, the locality's on the first with an amount",
         {{"State1", "KY"}, {"KYWages", "100"}, {"KYWithheld", "5"}, {"KYEIN", "K-1"}},
         {{"Local1", "KYZERO"}, {"Local2", "KYLOU"}, {"KYLOUWages", "100"}, {"KYLOUWithheld", "1"}},
         {{"KREDAS", "3"}, {"KJDAS", "-2"}, {"KREDAC", "10"}, {"KJDAC", "20"}},
         false,
         "[KY|K-1|100/5 L][KY|0/3 L]",
         "[KYLOU 100/31]",
         {"Local KYLOU will include the KREDA local tax credits", "Local KYLOU will include the KJDA local tax credits"}},
        {"a credit no locality takes gets a line of its own",
         {},
         {},
         {{"KREDAC", "10"}},
         false,
         "[KY|0/0 L]",
         "[KY-KREDAC 0/10]",
         {}},
        {"Yonkers' wages are box 1's; a Pennsylvania deposit-with ending in C replaces the code",
         {},
         {{"Local1", "NYYON"}, {"Local1Description", "NY-Yonkers, NY (Res) City"}, {"NYYONWages", "5"},
          {"Local2", "PAPHI"}, {"Local2DepositWith", "PA-PHI001C"}, {"PAPHIWages", "50"}, {"PAPHIWithheld", "2"},
          {"Local3", "NYYO2"}, {"Local3Description", "ny-Yonkers, NY (Non)"}, {"NYYO2Wages", "5"},
          {"Local4", "PAPIT"}, {"Local4DepositWith", "PA-PIT001N"}, {"PAPITWages", "7"}},
         {},
         false,
         "[NY|0/0 L][PA|0/0 L]",
         "[NYYON 1000/0][PA-PHI001C 50/2][NYYO2 5/0][PAPIT 7/0]",
         {}},
    };
    for (const Case& c : cases) {
        W2Adders a;
        std::vector<CString> info;
        W2ReadStateAndLocalLines(Block(c.state), Block(c.local), Block(c.federal), 1000, c.sickPay, a, info);
        std::string states, locals;
        for (const auto& s : a.StateLines) {
            states += "[" + std::string(s.State) + "|";
            if (!s.StateId.IsEmpty()) states += std::string(s.StateId) + "|";
            if (!s.Label.IsEmpty()) states += std::string(s.Label) + "|";
            states += std::to_string(static_cast<int>(s.Wages)) + "/" + std::to_string(static_cast<int>(s.Tax)) +
                      (s.HasLocal ? " L]" : "]");
        }
        for (const auto& l : a.LocalLines)
            locals += "[" + std::string(l.Code) + " " + std::to_string(static_cast<int>(l.Wages)) + "/" +
                      std::to_string(static_cast<int>(l.Tax)) + "]";
        EXPECT_EQ(states, c.stateLines) << c.what;
        EXPECT_EQ(locals, c.localLines) << c.what;
        EXPECT_EQ(info, c.info) << c.what;
    }
    // The closing Kentucky lines only for every state or Kentucky's.
    W2Adders other;
    other.LineFilters.State = "OH";
    std::vector<CString> info;
    W2ReadStateAndLocalLines(CPropertiesBlock(), CPropertiesBlock(), Block({{"KREDAC", "10"}}), 0, false, other, info);
    EXPECT_TRUE(other.LocalLines.empty());
}

TEST(W2ReadStateAndLocalLines, TheOverrideFlagIsFoundByEitherSpelling) {
    for (const char* key : {"Local1OVDepWith", "Local1OvDepWith"}) {
        W2Adders a;
        std::vector<CString> info;
        W2ReadStateAndLocalLines(CPropertiesBlock(),
                                 CPropertiesBlock(Block({{"Local1", "OHCOL"}, {"OHCOLWages", "5"}, {key, "1"}}).Pack()),
                                 CPropertiesBlock(), 0, false, a, info);
        ASSERT_EQ(a.LocalLines.size(), 1u) << key;
        EXPECT_EQ(a.LocalLines[0].OverrideDepositWith, 1) << key;
    }
}

TEST(W2CheckAmounts, DecisionsWarningsErrorLinesAndTotals) {
    struct Case {
        const char* what;
        std::array<double, 11> boxes;
        std::vector<std::pair<const char*, double>> box12, box14;
        std::vector<std::pair<const char*, std::pair<double, double>>> states, locals;
        bool j, named;
        const char* stateFilter;
        bool accepted;
        std::vector<CString> warnings;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"boxes 3 and 7 negative",
         {100, 0, -1, 0, 0, 0, -2, 0, 0, 0, 0},
         {{"D", -5}},
         {},
         {},
         {},
         false,
         false,
         "",
         false,
         {"Company: Row Co, Employee ID: 1042 has a negative amount in box(es):  3, 7 skipping employee!"},
         {"3 -1", "7 -2"}},
        {"a negative box 12 only",
         {100},
         {{"D", -5}},
         {},
         {},
         {},
         false,
         false,
         "",
         true,
         {"Company: Row Co, Employee ID: 1042 has a negative amount in box 12!"},
         {"12-D -5"}},
        {"negative state and local amounts",
         {100},
         {},
         {{"CASDI", -1}},
         {{"NJ", {-10, -1}}},
         {{"OHCOL", {-3, 0}}},
         false,
         false,
         "",
         true,
         {"Company: Row Co, Employee ID: 1042 has a negative amount in box 14!",
          "Company: Row Co, Employee ID: 1042 has a negative amount in one or more state taxes!",
          "Company: Row Co, Employee ID: 1042 has a negative amount in one or more local taxes!"},
         {"14-CASDI -1", "State Tax NJ Wages -10", "State Tax NJ Withheld -1", "Local Tax OHCOL Wages -3"}},
        {"nothing to print", {}, {}, {}, {}, {}, false, false, "", false, {}, {}},
        {"nothing to print but one named form", {}, {}, {}, {}, {}, false, true, "", true, {}, {}},
        {"nothing to print but a J entry", {}, {}, {}, {}, {}, true, false, "", true, {}, {}},
        {"a state filter without a state line", {100}, {}, {}, {}, {}, false, false, "NJ", false, {}, {}},
    };
    for (const Case& c : cases) {
        W2Adders a;
        a.LineFilters.State = c.stateFilter;
        for (const auto& [code, amount] : c.box12) a.Box12Entries.push_back({code, amount});
        for (const auto& [code, amount] : c.box14) a.Box14Entries.push_back({code, amount, CString()});
        for (const auto& [state, amounts] : c.states)
            a.StateLines.push_back({state, CString(), CString(), amounts.first, amounts.second, 0, 0});
        for (const auto& [code, amounts] : c.locals) {
            W2Adders::LocalTaxInfo l;
            l.Code = code;
            l.State = CString(code).Left(2);
            l.Wages = amounts.first;
            l.Tax = amounts.second;
            a.LocalLines.push_back(l);
        }
        W2FormValues v;
        v.employeeId = "1042";
        v.boxes = c.boxes;
        double totals[11] = {};
        int count = 0;
        const W2Acceptance out = W2CheckAmounts(v, c.j, c.named, "Row Co", "Smith, Mary", a, totals, count);
        EXPECT_EQ(out.accepted, c.accepted) << c.what;
        EXPECT_EQ(out.warnings, c.warnings) << c.what;
        std::vector<std::string> errors;
        for (const auto& e : a.TaxFormErrors) {
            EXPECT_EQ(e.EmployeeName, "Smith, Mary");
            errors.push_back(std::string(e.Box) + " " + std::to_string(static_cast<int>(e.Amount)));
        }
        EXPECT_EQ(errors, c.errors) << c.what;
        EXPECT_EQ(count, c.accepted ? 1 : 0) << c.what;
        EXPECT_DOUBLE_EQ(totals[0], c.accepted ? c.boxes[0] : 0) << c.what;
    }
}

// The year-end form-data routines on property blocks: state, local and code slots, amounts, third
// party sick pay, the correction comparison and the company block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procpayroll/yearend/YearEndAmounts.h"
#include "procpayroll/yearend/YearEndBlocks.h"

using namespace vosk::yearend;

namespace {

TaxCodeFacts Tax(const char* code, const char* type, const char* state, const char* ein = "", LONG local = 0,
                 LONG employee = 1, const char* description = "") {
    TaxCodeFacts t;
    t.code = code;
    t.taxType = type;
    t.state = state;
    t.ein = ein;
    t.localFlag = local;
    t.employeeTaxFlag = employee;
    t.description = description;
    return t;
}

ToDateLine Line(const char* code, double amount, double taxable) {
    ToDateLine l;
    l.det = "T";
    l.detCode = code;
    l.amount = amount;
    l.taxable = taxable;
    return l;
}

std::string Packed(const CPropertiesBlock& b) {
    return static_cast<const char*>(b.Pack());
}

struct StateCase {
    const char* name;
    std::vector<std::pair<TaxCodeFacts, ToDateLine>> taxes;
    std::string expected;  // the packed block
};

}  // namespace

TEST(YearEndStateColumns, SlotsAndKeysPerTax) {
    const StateCase cases[] = {
        {"second tax of one state adds to its slot and writes the account number once",
         {{Tax("NY", "SITW", "NY", "NY-1"), Line("NY", 100, 2000)},
          {Tax("NY", "SITW", "NY", "NY-2"), Line("NY", 50.255, 1000.105)}},
         "State1=NY&NYEIN=NY-1&NYWages=3000.11&NYWithheld=150.26"},
        {"federal tax changes nothing", {{Tax("FITW", "FED", "US", "11-1"), Line("FITW", 10, 100)}}, ""},
        {"two states keep the order they came in",
         {{Tax("CA", "SITW", "CA", "C"), Line("CA", 1, 10)},
          {Tax("OR", "SITW", "OR", "O"), Line("OR", 2, 20)},
          {Tax("CA", "SITW", "CA", "C"), Line("CA", 1, 10)}},
         "State1=CA&CAEIN=C&CAWages=20.00&CAWithheld=2.00&State2=OR&OREIN=O&ORWages=20.00&ORWithheld=2.00"},
        {"Massachusetts family and medical leave share one slot, withholding only",
         {{Tax("MAFLC-E", "SITW", "MA", "M"), Line("MAFLC-E", 3.5, 700)},
          {Tax("MAMLC-E", "SITW", "MA", "M"), Line("MAMLC-E", 1.25, 700)}},
         "State1=MAPFML&MAPFMLWithheld=4.75"},
        {"third party sick pay moves its wages and withholding to the 3PSP keys",
         {{Tax("NY3P", "SITW", "NY", "N"), Line("NY3P", 12, 400)}},
         "State1=NY&NYEIN=N&NYWithheld3PSP=12.00&NYWages3PSP=400.00&NYWages=-400.00"},
        {"a local-reporting tax goes under its state without wages",
         {{Tax("OHCOL", "LOCAL", "OH", "L", 1, 1), Line("OHCOL", 20, 1000)}},
         "State1=OH&OHWithheld=20.00"},
    };
    for (const auto& c : cases) {
        CPropertiesBlock block;
        for (const auto& [tax, line] : c.taxes) YearEndAddStateTaxColumns(block, tax, line);
        EXPECT_EQ(Packed(block), c.expected) << c.name;
    }
}

TEST(YearEndStateColumns, W2VariantDiffersWhereItSays) {
    const struct {
        const char* name;
        TaxCodeFacts tax;
        ToDateLine line;
        bool thirdParty;
        std::string expected;
    } cases[] = {
        {"CA592 is reported as CA", Tax("CA592", "SITW", "CA", "CA-9"), Line("CA592", 30, 600), false,
         "State1=CA&CAEIN=CA-9&CAWages=600.00&CAWithheld=30.00"},
        {"FED is not excluded", Tax("FED", "FED", "US", "F"), Line("FED", 1, 2), false,
         "State1=FED&FEDEIN=F&FEDWages=2.00&FEDWithheld=1.00"},
        {"third party by the caller's flag", Tax("NY", "SITW", "NY", "N"), Line("NY", 5, 100), true,
         "State1=NY&NYEIN=N&NYWages=-100.00&NYWages3PSP=100.00&NYWithheld3PSP=5.00"},
        {"third party without wages adds only its withholding", Tax("NYC", "LOCAL", "NY", "N", 1, 1),
         Line("NYC", 5, 100), true, "State1=NY&NYWithheld3PSP=5.00"},
        {"Massachusetts leave has no key of its own", Tax("MAFLC-E", "SITW", "MA", "M"),
         Line("MAFLC-E", 2, 9), false, "State1=MAFLC-E&MAFLC-EEIN=M&MAFLC-EWages=9.00&MAFLC-EWithheld=2.00"},
    };
    for (const auto& c : cases) {
        CPropertiesBlock block;
        YearEndAddW2StateTaxColumns(block, c.tax, c.line, c.thirdParty);
        EXPECT_EQ(Packed(block), c.expected) << c.name;
    }
}

TEST(YearEndLocalColumns, OnlyTaxesWithBothFlagsTakeASlot) {
    const struct {
        const char* name;
        LONG local, employee;
        std::string expected;
    } cases[] = {
        {"both flags 1", 1, 1, "Local1=PHL&Local1Description=Philadelphia&PHLWages=500.00&PHLWithheld=19.36"},
        {"local flag only", 1, 0, ""},
        {"employee flag only", 0, 1, ""},
        {"neither", 0, 0, ""},
    };
    for (const auto& c : cases) {
        CPropertiesBlock block;
        YearEndAddLocalTaxColumns(block, Tax("PHL", "LOCAL", "PA", "", c.local, c.employee, "Philadelphia"),
                                  Line("PHL", 19.36, 500));
        EXPECT_EQ(Packed(block), c.expected) << c.name;
    }
    CPropertiesBlock two;
    TaxCodeFacts phl = Tax("PHL", "LOCAL", "PA", "", 1, 1, "Philadelphia");
    TaxCodeFacts pit = Tax("PIT", "LOCAL", "PA", "", 1, 1, "Pittsburgh");
    YearEndAddLocalTaxColumns(two, phl, Line("PHL", 1, 10));
    YearEndAddLocalTaxColumns(two, pit, Line("PIT", 2, 20));
    YearEndAddLocalTaxColumns(two, phl, Line("PHL", 1, 10));
    EXPECT_EQ(Packed(two),
              "Local1=PHL&Local1Description=Philadelphia&PHLWages=20.00&PHLWithheld=2.00&Local2=PIT&"
              "Local2Description=Pittsburgh&PITWages=20.00&PITWithheld=2.00");
}

TEST(YearEndAmounts, AddAmountAndTaxAmounts) {
    CPropertiesBlock block;
    YearEndAddAmount(block, 5, "");
    EXPECT_EQ(block.GetCount(), 0);
    block.SetAt("Box1", "not a number");
    YearEndAddAmount(block, 0.005, "Box1");
    EXPECT_EQ(Packed(block), "Box1=0.01");
    YearEndAddAmount(block, 0.1, "Box1");
    YearEndAddAmount(block, 0.2, "Box1");
    EXPECT_EQ(std::string(block.GetValue("Box1")), "0.31");

    CPropertiesBlock tax;
    YearEndAddTaxAmounts(tax, Line("FITW", 24, 100), "", "FedWithheld");
    EXPECT_EQ(Packed(tax), "FedWithheld=24.00");
}

TEST(YearEndCodes, SlotsKeepFirstOrderAndEndOnForeignBlocks) {
    CPropertiesBlock block;
    YearEndSetCodedValue(block, "D", "1");
    YearEndSetCodedValue(block, "D", "2");
    EXPECT_EQ(Packed(block), "code1=D&D=2");

    CPropertiesBlock sums;
    YearEndAddCodedAmount(sums, "DD", 10);
    YearEndAddCodedAmount(sums, "D", 1);
    YearEndAddCodedAmount(sums, "DD", 5.5);
    EXPECT_EQ(Packed(sums), "code1=DD&DD=15.50&code2=D&D=1.00");

    // A value written under a code that no slot lists: the code takes the first empty slot.
    CPropertiesBlock foreign("code1=DD&DD=1.00&W=7.00");
    YearEndAddCodedAmount(foreign, "W", 1);
    EXPECT_EQ(Packed(foreign), "code1=DD&DD=1.00&W=8.00&code2=W");
    CPropertiesBlock foreignValue("X=old");
    YearEndSetCodedValue(foreignValue, "X", "new");
    EXPECT_EQ(Packed(foreignValue), "X=new&code1=X");
}

TEST(YearEndThirdPartySickPay, MoveOrOnlyAdd) {
    CPropertiesBlock block("FedWages=1000.00");
    YearEndAddThirdPartySickPay(block, 200, "FedWages", true);
    YearEndAddThirdPartySickPay(block, 50, "FedWages", false);
    YearEndAddThirdPartySickPay(block, 50, "", true);
    EXPECT_EQ(Packed(block), "FedWages=800.00&FedWages3PSP=250.00");
}

TEST(YearEndCorrectionText, ReportsDifferencesOnce) {
    const struct {
        const char* name;
        const char* previous;
        const char* next;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"letter case only", "lastname=Smith&city=ALBANY", "lastname=SMITH&city=Albany", 0, {}},
        {"changed value",
         "Box1=100.00&state=NY",
         "Box1=150.00&state=NY",
         1,
         {"\t\tBox1 previously reported: 100.00 - correct information: 150.00"}},
        {"new-only key with a longer new block",
         "Box1=1.00",
         "Box1=1.00&Box4=2.00",
         1,
         {"\t\tBox4 previously reported:  - correct information: 2.00"}},
        {"keys of either side in blocks of the same length",
         "Box1=1.00&Box2=3.00",
         "Box1=1.00&Box4=2.00",
         1,
         {"\t\tBox2 previously reported: 3.00 - correct information: ",
          "\t\tBox4 previously reported:  - correct information: 2.00"}},
        {"a new-only key beside an old key held empty",
         "Box1=1.00&Box2=",
         "Box1=1.00&Box4=2.00",
         1,
         {"\t\tBox4 previously reported:  - correct information: 2.00"}},
        {"an empty key one side lacks is no difference", "Box1=1.00&Box9=", "Box1=1.00&Box8=", 0, {}},
        {"a key reported in the first pass is not reported again",
         "Box1=1.00",
         "Box1=2.00&Box4=2.00",
         1,
         {"\t\tBox1 previously reported: 1.00 - correct information: 2.00",
          "\t\tBox4 previously reported:  - correct information: 2.00"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        CPropertiesBlock previous(c.previous), next(c.next);
        int result = YearEndWriteCorrectionText(
            previous, next, [&](const CString& line) { lines.emplace_back(line.GetString()); });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(Packed(previous), Packed(CPropertiesBlock(c.previous))) << c.name;
    }
}

TEST(YearEndCompanyBlock, OverrideAddressReplacesWhatItHolds) {
    CompanyFacts facts;
    facts.ein = "12-3456789";
    facts.name = "Acme";
    facts.address1 = "1 Main St";
    facts.city = "Albany";
    facts.state = "NY";
    facts.zip = "12207";
    facts.phone = "5185550100";
    facts.employerKind = "N";
    facts.include3PSP = true;
    const std::string own =
        "co_ein=12-3456789&co_name=Acme&co_address1=1 Main St&co_address2=&co_city=Albany&co_state=NY&"
        "co_zip=12207&co_phone=5185550100&co_employerKind=N&co_w2Include3PSP=1";

    OverrideAddress nameOnly;
    nameOnly.enabled = 1;
    nameOnly.name = "Acme Payroll";
    nameOnly.city = "Troy";  // without a first line the address stays the company's
    OverrideAddress disabled = nameOnly;
    disabled.enabled = 0;
    OverrideAddress full;
    full.enabled = 1;
    full.address1 = "PO Box 9";
    full.city = "Troy";
    full.state = "NY";
    full.zip = "12180";
    const struct {
        const char* name;
        const OverrideAddress* address;
        std::string expected;
    } cases[] = {
        {"no address", nullptr, own},
        {"disabled address", &disabled, own},
        {"empty first line changes only the name", &nameOnly,
         "co_ein=12-3456789&co_name=Acme Payroll&co_address1=1 Main "
         "St&co_address2=&co_city=Albany&co_state=NY&"
         "co_zip=12207&co_phone=5185550100&co_employerKind=N&co_w2Include3PSP=1"},
        {"full address, empty phone kept", &full,
         "co_ein=12-3456789&co_name=Acme&co_address1=PO Box 9&co_address2=&co_city=Troy&co_state=NY&"
         "co_zip=12180&co_phone=5185550100&co_employerKind=N&co_w2Include3PSP=1"},
    };
    for (const auto& c : cases) {
        CPropertiesBlock block;
        YearEndWriteCompanyBlock(block, facts, c.address);
        EXPECT_EQ(Packed(block), c.expected) << c.name;
    }
}

TEST(YearEndNames, PunctuationRemovedBlanksAndApostrophesKept) {
    EXPECT_EQ(std::string(RemoveNamePunctuation("J. R.")), "J R");
    EXPECT_EQ(std::string(RemoveNamePunctuation("O'Neil-Smith")), "O'NeilSmith");
}

// The "Add" cut keeps the cents a decimal amount shows and drops only what lies past them.
TEST(YearEndAmounts, AddCutKeepsWholeCents) {
  const struct { double in, out; } cases[] = {
      {1.15, 1.15}, {19.99, 19.99}, {8.2, 8.2}, {-0.29, 0.29}, {12.349, 12.34},
      {-12.349, 12.34}, {0.0, 0.0}, {0.009, 0.0}, {123456789.99, 123456789.99}, {4294967.30, 4294967.30}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(vosk::yearend::AddCut(c.in), c.out) << c.in;
}

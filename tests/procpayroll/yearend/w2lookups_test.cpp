// The W-2 calculation's code lookups against the home's database and the outside components: the
// year-end code of a system tax code, the company tax of a code across its dates, and the
// consolidating parent company standing in for the company.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Late.h"
#include "procpayroll/yearend/w2calc/W2CodeLookups.h"
#include "tests/fixtures/fixtures.h"

using namespace vosk::procpayroll;
using vosk::fixtures::RunSql;
using vosk::yearend::W2CodeLookups;

namespace {

const char* const kWorld = R"SQL(
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
UPDATE STaxCode SET yearEndCode = 'CA' WHERE tcode = 'CASIT'
UPDATE STaxCode SET yearEndCode = 'CASDI-E' WHERE tcode = 'CASDI'
UPDATE STaxCode SET ficaFamilyCode = 'SS-R' WHERE tcode = 'SSER'
UPDATE STaxCode SET ficaFamilyCode = 'MED-R', yearEndCode = '' WHERE tcode = 'MEDER'
INSERT INTO Company (co, name) VALUES ('PAR', 'Parent company')
INSERT INTO CTax (co, tcode, startDate, description, priority, taxId) VALUES ('PAR', 'FIT', '2020-01-01', 'Federal income tax', 10, 'PAR-FIT')
UPDATE Company SET parentCo = 'PAR', consolidationOption = 1 WHERE co = 'TST'
INSERT INTO CTax (co, tcode, startDate, endDate, description, priority) VALUES ('TST', 'CASDI', '2019-01-01', '2021-12-31', 'Disability to 2021', 61)
INSERT INTO CTax (co, tcode, startDate, endDate, description, priority) VALUES ('TST', 'CASDI', '2022-01-01', '2022-12-31', 'Disability 2022', 62)
INSERT INTO CTax (co, tcode, startDate, endDate, description, priority, taxId) VALUES ('PAR', 'FUTA', '2020-01-01', '2023-12-31', 'Federal unemployment old', 40, 'PAR-OLD')
INSERT INTO CTax (co, tcode, startDate, description, priority, taxId) VALUES ('PAR', 'FUTA', '2024-01-01', 'Federal unemployment', 40, 'PAR-FUTA')
)SQL";

DATE Day(int y, int m, int d) {
    return COleDateTime(y, m, d, 0, 0, 0);
}

class W2Lookups : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany("TST");
        RunSql(kWorld);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.System", &clsid), S_OK);
        IDispatch* s = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&s)),
                  S_OK);
        system.Attach(s);
    }
    IDispatchPtr Company(const char* co) {
        return Object(system, "GetEntity", {Var("VoskCompany.Company"), Var(co), _variant_t(LONG(0))});
    }
    vosk::fixtures::TestHome home;
    IDispatchPtr system;
};

TEST_F(W2Lookups, AYearEndCodeIsTheCodesOwnElseItsFamilyElseItself) {
    W2CodeLookups lookups(system, Company("TST"));
    const std::pair<const char*, const char*> cases[] = {
        {"FIT", "FITW"},     {"CASIT", "CA"},  {"CASDI", "CASDI-E"}, {"SSER", "SS-R"},
        {"MEDER", "MED-R"},  {"SS", "SS"},     {"MED", "MED"},       {"CASUI", "CASUI"},
        {"FIT3P", "FITW3P"}, {"SS3P", "SS3P"}, {"NOSUCH", "NOSUCH"}, {"fit", "fit"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(std::string(lookups.YearEndCode(code)), expected) << code;
    // Asked again, the same answers (kept for the run).
    EXPECT_EQ(std::string(lookups.YearEndCode("FIT")), "FITW");
}

TEST_F(W2Lookups, ACompanyTaxIsTheOneWithTheLatestEndWhateverTheYear) {
    W2CodeLookups lookups(system, Company("TST"));
    // An open end is the latest.
    IDispatchPtr sui = lookups.FindCompanyTax("CASUI");
    ASSERT_TRUE(sui);
    EXPECT_EQ(FieldLong(sui, "priority"), 65);
    // Both ended before any year asked for: the later end.
    IDispatchPtr sdi = lookups.FindCompanyTax("CASDI");
    ASSERT_TRUE(sdi);
    EXPECT_EQ(std::string(FieldText(sdi, "description")), "Disability 2022");
    // The company's own tax stands before the parent's.
    IDispatchPtr fit = lookups.FindCompanyTax("FIT");
    ASSERT_TRUE(fit);
    EXPECT_EQ(std::string(FieldText(fit, "co")), "TST");
    // Codes compare exactly.
    EXPECT_FALSE(lookups.FindCompanyTax("fit"));
}

TEST_F(W2Lookups, OnlyAConsolidatingParentStandsInAndItIsLoadedOnce) {
    W2CodeLookups lookups(system, Company("TST"));
    IDispatchPtr futa = lookups.FindCompanyTax("FUTA");
    ASSERT_TRUE(futa);
    EXPECT_EQ(std::string(FieldText(futa, "taxId")), "PAR-FUTA");
    IDispatch* parent = lookups.Parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(std::string(FieldText(parent, "co")), "PAR");
    EXPECT_TRUE(lookups.FindCompanyTax("FUTA"));
    EXPECT_EQ(lookups.Parent(), parent);
    EXPECT_FALSE(lookups.FindCompanyTax("NOSUCH"));

    struct Case {
        const char* sql;
        const char* why;
    };
    const Case without[] = {
        {"UPDATE Company SET consolidationOption = 0 WHERE co = 'TST'", "not consolidating"},
        {"UPDATE Company SET parentCo = 'TST' WHERE co = 'TST'", "its own parent"},
        {"UPDATE Company SET parentCo = 'GONE' WHERE co = 'TST'", "a parent that does not exist"},
        {"UPDATE Company SET parentCo = NULL WHERE co = 'TST'", "no parent"},
    };
    for (const Case& c : without) {
        RunSql("UPDATE Company SET parentCo = 'PAR', consolidationOption = 1 WHERE co = 'TST'");
        RunSql(c.sql);
        W2CodeLookups alone(system, Company("TST"));
        EXPECT_FALSE(alone.FindCompanyTax("FUTA")) << c.why;
        EXPECT_EQ(alone.Parent(), nullptr) << c.why;
    }
}

TEST_F(W2Lookups, ACompanyCodeIsFoundByKindCodeAndDate) {
    W2CodeLookups lookups(system, Company("TST"));
    IDispatchPtr sui2023 = lookups.FindCompanyCode("T", "CASUI", Day(2023, 6, 30));
    IDispatchPtr sui2024 = lookups.FindCompanyCode("T", "CASUI", Day(2024, 12, 31));
    ASSERT_TRUE(sui2023);
    ASSERT_TRUE(sui2024);
    EXPECT_EQ(FieldLong(sui2023, "priority"), 60);
    EXPECT_EQ(FieldLong(sui2024, "priority"), 65);
    IDispatchPtr united = lookups.FindCompanyCode("D", "UW", 0);
    ASSERT_TRUE(united);
    EXPECT_EQ(std::string(FieldText(united, "description")), "United Way");
    EXPECT_FALSE(lookups.FindCompanyCode("X", "UW", 0));
    // A code the company does not keep is refused by its collection: the parent's stands in.
    IDispatchPtr futa = lookups.FindCompanyCode("T", "FUTA", Day(2024, 12, 31));
    ASSERT_TRUE(futa);
    EXPECT_EQ(std::string(FieldText(futa, "taxId")), "PAR-FUTA");
    EXPECT_FALSE(lookups.FindCompanyCode("T", "NOSUCH", Day(2024, 12, 31)));
    EXPECT_FALSE(lookups.FindCompanyCode("T", "cAsUi", Day(2024, 12, 31)));
}

}  // namespace

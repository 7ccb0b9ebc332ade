// The members of the company's deduction and earning codes that the employee's deductions and
// earnings follow and the paycheck's stages read: read through the code's own interface they
// answer what the code holds and what the same member asked by name answers.
//
// Two codes of each kind, CMA and CMB, hold opposite flags and texts of their own, so that a
// member answered by another member's getter shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/CompanyLookups.h"
#include "outside/components/company/VoskCompany.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

namespace links = vosk::paysetup;
using vosk::fixtures::RunSql;
using vosk::paycheck::taxreads::CompanyCodeMembers;
using EntityPtr = _com_ptr_t<IKVTEntity>;

class CodeMembersWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        RunSql(R"SQL(
INSERT INTO CDed (co, dcode, description, calcCode, rate, frequency, agency, minimum, maximum, annualMaximum,
    calcCodeLocked, tabled, frequencyLocked, agencyLocked, minimumLocked, maximumLocked, annualMaximumLocked,
    pretax, usePayPeriod, compensationLimit, paidViaDirectDeposit, dedType, calendarCode)
  VALUES ('TST', 'CMA', 'Members A', 'PCT', 2.5, 'E', 'AGA', 5, 50, 500,
    1, 0, 1, 0, 1, 0, 1,   1, 1, 0, 0, '401K', 'BW')
INSERT INTO CDed (co, dcode, description, calcCode, rate, frequency, agency, minimum, maximum, annualMaximum,
    calcCodeLocked, tabled, frequencyLocked, agencyLocked, minimumLocked, maximumLocked, annualMaximumLocked,
    pretax, usePayPeriod, compensationLimit, paidViaDirectDeposit, dedType, calendarCode)
  VALUES ('TST', 'CMB', 'Members B', 'FLAT', 7.75, 'W', 'AGB', 6, 60, 600,
    0, 1, 0, 1, 0, 1, 0,   1, 0, 1, 0, 'Loan', 'MO')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, units, amount, frequency, minimum, maximum, annualMaximum,
    agency, calcCodeLocked, tabled, unitsLocked, amountLocked, frequencyLocked, minimumLocked, maximumLocked,
    annualMaximumLocked, agencyLocked, usePayPeriod, calendarCode, multiplier, rateAdder)
  VALUES ('TST', 'CMA', 'Members A', 'HRS', 12.5, 3, 40, 'E', 1, 10, 100,
    'AGA', 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 'BW', 1.5, 2.25)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, units, amount, frequency, minimum, maximum, annualMaximum,
    agency, calcCodeLocked, tabled, unitsLocked, amountLocked, frequencyLocked, minimumLocked, maximumLocked,
    annualMaximumLocked, agencyLocked, usePayPeriod, calendarCode, multiplier, rateAdder)
  VALUES ('TST', 'CMB', 'Members B', 'FLAT', 13.5, 4, 45, 'W', 2, 20, 200,
    'AGB', 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 'MO', 2, 0.5)
)SQL");
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    EntityPtr Code(links::CompanyList list, const char* key) {
        IKVTEntity* raw = nullptr;
        EXPECT_EQ(links::CompanyListItem(company_, list, _bstr_t(key), nullptr, &raw), S_OK) << key;
        return EntityPtr(raw, false);
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

// What a member holds in CMA and CMB: a text, a number or a flag, as `kind` says.
struct Held {
    const char* member;
    char kind;  // 'T' text, 'N' number, 'F' flag
    const char* a;
    const char* b;
};

std::string Shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The member as the code's interface answers it, and by name.
std::string ThroughInterface(IKVTEntity* code, const IID& iid, const Held& m) {
    switch (m.kind) {
        case 'T': return links::CodeMemberText(code, iid, m.member).GetString();
        case 'N': return Shown(links::CodeMemberDouble(code, iid, m.member));
        default: return std::to_string(links::CodeMemberLong(code, iid, m.member));
    }
}
std::string ByName(IKVTEntity* code, const Held& m) {
    const _variant_t v = links::LateCall(code, m.member);
    switch (m.kind) {
        case 'T': return links::AsText(v).GetString();
        case 'N': return Shown(links::AsDouble(v));
        default: return std::to_string(links::AsLong(v));
    }
}

TEST_F(CodeMembersWorld, EveryListedMemberOfACodeAnswersThroughItsInterfaceAsByName) {
    const Held deductions[] = {
        {"calcCode", 'T', "PCT", "FLAT"},   {"rate", 'N', "2.5", "7.75"},
        {"frequency", 'T', "E", "W"},       {"agency", 'T', "AGA", "AGB"},
        {"minimum", 'N', "5", "6"},         {"maximum", 'N', "50", "60"},
        {"annualMaximum", 'N', "500", "600"}, {"calcCodeLocked", 'F', "1", "0"},
        {"tabled", 'F', "0", "1"},          {"frequencyLocked", 'F', "1", "0"},
        {"agencyLocked", 'F', "0", "1"},    {"minimumLocked", 'F', "1", "0"},
        {"maximumLocked", 'F', "0", "1"},   {"annualMaximumLocked", 'F', "1", "0"},
        {"pretax", 'F', "1", "1"},          {"UsePayPeriod", 'F', "1", "0"},
        {"compensationLimit", 'F', "0", "1"}, {"paidViaDirectDeposit", 'F', "0", "0"},
        {"DedType", 'T', "401K", "Loan"},   {"CalendarCode", 'T', "BW", "MO"},
        {"DefaultAgency", 'T', "AGA", "AGB"},
    };
    const Held earnings[] = {
        {"calcCode", 'T', "HRS", "FLAT"},   {"rate", 'N', "12.5", "13.5"},
        {"units", 'N', "3", "4"},           {"amount", 'N', "40", "45"},
        {"frequency", 'T', "E", "W"},       {"minimum", 'N', "1", "2"},
        {"maximum", 'N', "10", "20"},       {"annualMaximum", 'N', "100", "200"},
        {"agency", 'T', "AGA", "AGB"},      {"calcCodeLocked", 'F', "1", "0"},
        {"tabled", 'F', "0", "1"},          {"unitsLocked", 'F', "1", "0"},
        {"amountLocked", 'F', "0", "1"},    {"frequencyLocked", 'F', "1", "0"},
        {"minimumLocked", 'F', "0", "1"},   {"maximumLocked", 'F', "1", "0"},
        {"annualMaximumLocked", 'F', "0", "1"}, {"agencyLocked", 'F', "1", "0"},
        {"UsePayPeriod", 'F', "1", "0"},    {"CalendarCode", 'T', "BW", "MO"},
        {"DefaultAgency", 'T', "AGA", "AGB"}, {"Multiplier", 'N', "1.5", "2"},
        {"OvertimeFactor", 'N', "1.5", "2"}, {"RateAdder", 'N', "2.25", "0.5"},
    };
    for (const bool first : {true, false}) {
        const char* key = first ? "CMA" : "CMB";
        const EntityPtr ded = Code(links::CompanyList::DeductionCodes, key);
        const EntityPtr earn = Code(links::CompanyList::EarningCodes, key);
        ASSERT_TRUE(ded && earn) << key;
        for (const Held& m : deductions) {
            ASSERT_NE(links::DeductionCodeGetter(m.member), nullptr) << m.member;
            EXPECT_EQ(ThroughInterface(ded, IID_IKVTCDed, m), first ? m.a : m.b) << key << " " << m.member;
            EXPECT_EQ(ByName(ded, m), first ? m.a : m.b) << key << " " << m.member;
        }
        for (const Held& m : earnings) {
            ASSERT_NE(links::EarningCodeGetter(m.member), nullptr) << m.member;
            EXPECT_EQ(ThroughInterface(earn, IID_IKVTCEarn, m), first ? m.a : m.b) << key << " " << m.member;
            EXPECT_EQ(ByName(earn, m), first ? m.a : m.b) << key << " " << m.member;
        }
        // A code asked for with the other kind's interface, which it lacks, is asked by name.
        EXPECT_EQ(links::CodeMemberText(ded, IID_IKVTCEarn, "calcCode"), first ? "PCT" : "FLAT");
        EXPECT_EQ(links::CodeMemberLong(earn, IID_IKVTCDed, "tabled"), first ? 0 : 1);
    }
    EXPECT_EQ(links::DeductionCodeGetter("Multiplier"), nullptr);
    EXPECT_EQ(links::EarningCodeGetter("pretax"), nullptr);
}

// The stages' reads by member (CompanyCodeMembers) reach the same getters; a member the code's
// kind lacks is asked by name.
TEST_F(CodeMembersWorld, TheStagesReadsOfACodeAnswerAsTheMemberByName) {
    using Flag = CompanyCodeMembers::Flag;
    using Text = CompanyCodeMembers::Text;
    using Number = CompanyCodeMembers::Number;
    for (const bool first : {true, false}) {
        const char* key = first ? "CMA" : "CMB";
        const EntityPtr ded = Code(links::CompanyList::DeductionCodes, key);
        const EntityPtr earn = Code(links::CompanyList::EarningCodes, key);
        ASSERT_TRUE(ded && earn) << key;
        const CompanyCodeMembers dedOf(ded);
        const CompanyCodeMembers earnOf(earn);
        EXPECT_TRUE(dedOf.IsDeductionCode());
        EXPECT_FALSE(earnOf.IsDeductionCode());
        EXPECT_EQ(dedOf.Long(Flag::Pretax), 1) << key;
        EXPECT_EQ(dedOf.Long(Flag::UsePayPeriod), first ? 1 : 0) << key;
        EXPECT_EQ(dedOf.Long(Flag::CompensationLimit), first ? 0 : 1) << key;
        EXPECT_EQ(dedOf.Long(Flag::PaidViaDirectDeposit), 0) << key;
        EXPECT_EQ(dedOf.Read(Text::DedType), first ? "401K" : "Loan");
        EXPECT_EQ(dedOf.Read(Text::CalendarCode), first ? "BW" : "MO");
        EXPECT_EQ(dedOf.Read(Text::DefaultAgency), first ? "AGA" : "AGB");
        EXPECT_EQ(earnOf.Long(Flag::UsePayPeriod), first ? 1 : 0) << key;
        EXPECT_EQ(earnOf.Read(Text::CalendarCode), first ? "BW" : "MO");
        EXPECT_EQ(earnOf.Read(Text::DefaultAgency), first ? "AGA" : "AGB");
        EXPECT_EQ(earnOf.Figure(Number::Multiplier), first ? 1.5 : 2);
        EXPECT_EQ(earnOf.Figure(Number::OvertimeFactor), first ? 1.5 : 2);
        EXPECT_EQ(earnOf.Figure(Number::RateAdder), first ? 2.25 : 0.5);
        // An earning code has no deduction type: asked by name, it fails as the code answers.
        EXPECT_THROW(earnOf.Read(Text::DedType), _com_error);
    }
}

}  // namespace

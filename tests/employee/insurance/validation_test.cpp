// Whether an enrolment may be saved: its dates, a flexible-spending election and an override
// coverage against the plan's annual bounds (a short enrolment's minimum is its share of the
// year), and the 3rd party bank data a plan can require. Employee 100 is paid weekly, 52 times a
// year; the figures in the expected texts are worked out by hand beside each case.
#include <gtest/gtest.h>

#include <string>

#include "tests/employee/insurance/insurance_world.h"

namespace {

using namespace vosk::test::insurance;
using vosk::test::Take;

class SaveChecks : public InsuranceWorld {
protected:
    void TearDown() override {
        RunSql("UPDATE CInsPlan SET minimumAmount = 0, maximumAmount = 0 WHERE co = 'TST'");
        InsuranceWorld::TearDown();
    }
    struct Verdict {
        HRESULT hr = E_UNEXPECTED;
        LONG canSave = -1;
        std::string error, extended;
    };
    Verdict Check(const InsPtr& ins) {
        Verdict v;
        EntityPtr entity(ins);
        v.hr = entity->get_CanSaveChanges(&v.canSave);
        BSTR text = nullptr;
        entity->get_LastError(&text);
        v.error = Take(text);
        entity->get_LastErrorExtended(&text);
        v.extended = Take(text);
        return v;
    }
    static void Enrol(const std::string& icode, const std::string& start, const std::string& end,
                      const std::string& more, const std::string& values) {
        RunSql("INSERT INTO EIns (co, ID, icode, startDate, endDate, deduct, s125, priority" + more +
               ") VALUES ('TST', '100', '" + icode + "', '" + start + "', '" + end + "', 1, 0, 1" + values + ")");
    }
};

TEST_F(SaveChecks, EachRuleWithItsText) {
    struct Case {
        const char* name;
        const char* plan;  // FLEX is a flexible-spending plan, MEDP a medical one
        double minimum, maximum;
        long bankRequired;
        const char* start;
        const char* end;
        const char* columns;  // more EIns columns, and their values
        const char* values;
        LONG canSave;
        const char* error;
        const char* extended;
    } cases[] = {
        // A whole year is held against the employee's 52 pay dates: 520 / 52 = 10, 2600 / 52 = 50.
        {"election at the bounds", "FLEX", 520, 2600, 0, "2026-01-01", "2100-12-31",
         ", ovPremiumAmount", ", 10", 1, "", ""},
        {"election at the maximum", "FLEX", 520, 2600, 0, "2026-01-01", "2100-12-31",
         ", ovPremiumAmount", ", 50", 1, "", ""},
        {"election too low", "FLEX", 520, 2600, 0, "2026-01-01", "2100-12-31", ", ovPremiumAmount", ", 9.99", 0,
         "Premium amount is too low. Minimum amount is 520.00 per year or 10.00 per pay period.", ""},
        {"election too high", "FLEX", 520, 2600, 0, "2026-01-01", "2100-12-31", ", ovPremiumAmount", ", 50.01", 0,
         "Premium amount is too high. Maximum amount is 2600.00 per year or 50.00 per pay period", ""},
        {"no bounds", "FLEX", 0, 0, 0, "2026-01-01", "2100-12-31", ", ovPremiumAmount", ", 0", 1, "", ""},
        // 1 July to 31 December 2026: 183 of 365 days, 26 pay dates (183 / (365 / 52) = 26.07).
        // The minimum is prorated, 730 x 183 / 365 = 366.00, 366 / 26 = 14.08; the maximum is not,
        // 2600 / 26 = 100.00.
        {"short year too low", "FLEX", 730, 2600, 0, "2026-07-01", "2026-12-31", ", ovPremiumAmount", ", 14", 0,
         "Premium amount is too low. Minimum amount is 366.00 per year or 14.08 per pay period (prorated).", ""},
        {"short year too high", "FLEX", 730, 2600, 0, "2026-07-01", "2026-12-31", ", ovPremiumAmount", ", 100.01", 0,
         "Premium amount is too high. Maximum amount is 2600.00 per year or 100.00 per pay period (prorated)", ""},
        // 1 January to 31 December is 364 days after the start, still less than a year: 730 x 364
        // / 365 = 728.00 over 52 pay dates = 14.00, so 14 passes where the unprorated 14.04 would not.
        {"1 January to 31 December is prorated", "FLEX", 730, 0, 0, "2026-01-01", "2026-12-31",
         ", ovPremiumAmount", ", 14", 1, "", ""},
        // 29 to 31 December: 2 days, no whole pay period; the per-period bound is the yearly one,
        // 730 x 2 / 365 = 4.00, not a division by zero.
        {"shorter than a pay period", "FLEX", 730, 0, 0, "2026-12-29", "2026-12-31", ", ovPremiumAmount", ", 3", 0,
         "Premium amount is too low. Minimum amount is 4.00 per year or 4.00 per pay period (prorated).", ""},
        // Another plan type's premium override is never held against the bounds; its override
        // coverage is, only while the override is on: 500 / 52 = 9.62, 1000 / 52 = 19.23.
        {"medical premium override", "MEDP", 500, 1000, 0, "2026-01-01", "2100-12-31",
         ", ovPremium, ovPremiumAmount", ", 1, 1", 1, "", ""},
        {"coverage override off", "MEDP", 500, 1000, 0, "2026-01-01", "2100-12-31",
         ", ovCoverage, ovCoverageAmount", ", 0, 100", 1, "", ""},
        {"coverage too low", "MEDP", 500, 1000, 0, "2026-01-01", "2100-12-31",
         ", ovCoverage, ovCoverageAmount", ", 1, 100", 0,
         "Override Coverage Amount is too low. Minimum amount is 500.00 per year or 9.62 per pay period.", ""},
        {"coverage too high", "MEDP", 500, 1000, 0, "2026-01-01", "2100-12-31",
         ", ovCoverage, ovCoverageAmount", ", 1, 1500", 0,
         "Override Coverage Amount is too high. Maximum amount is 1000.00 per year or 19.23 per pay period", ""},
        // A short flexible-spending year holds the coverage against the prorated minimum, 366.
        {"coverage against the prorated minimum", "FLEX", 730, 0, 0, "2026-07-01", "2026-12-31",
         ", ovPremiumAmount, ovCoverage, ovCoverageAmount", ", 20, 1, 400", 1, "", ""},
        // 3rd party bank data; the framework's check of a missing field ends its text with a line
        // break. 011000015 is a good routing number, 123456789 is not.
        {"bank data complete", "MEDP", 0, 0, 1, "2026-01-01", "2100-12-31",
         ", bankAccount3rdParty, bankTransit3rdParty, same3rdPartyAccount", ", 'A1', '011000015', 1", 1, "", ""},
        {"bank data all missing", "MEDP", 0, 0, 1, "2026-01-01", "2100-12-31", ", same3rdPartyAccount", ", 0", 0,
         "3rd Party Account information is Required.\n3rd Party Transit information is Required.\n"
         "Employer Contribution 3rd Party Account information is Required.\n"
         "Employer Contribution 3rd Party Transit information is Required.\n",
         "bankAccount3rdParty,bankTransit3rdParty,bankAccount3rdPartyER,bankTransit3rdPartyER,"},
        {"employer transit bad though the accounts are the same", "MEDP", 0, 0, 1, "2026-01-01", "2100-12-31",
         ", bankTransit3rdParty, same3rdPartyAccount, bankTransit3rdPartyER", ", '011000015', 1, '123456789'", 0,
         "3rd Party Account information is Required.\n"
         "The Employer Contribution EFT Agency's Transit Routing Number 123456789 is invalid.",
         "bankAccount3rdParty,bankTransit3rdPartyER,"},
        {"employee transit bad", "MEDP", 0, 0, 1, "2026-01-01", "2100-12-31",
         ", bankAccount3rdParty, bankTransit3rdParty, same3rdPartyAccount", ", 'A1', '123456789', 1", 0,
         "The EFT Agency's Transit Routing Number 123456789 is invalid.", "bankTransit3rdParty,"},
        // Every failing rule speaks, in order.
        {"several rules fail", "FLEX", 520, 1000, 1, "2026-01-01", "2100-12-31",
         ", ovPremiumAmount, ovCoverage, ovCoverageAmount, bankAccount3rdParty, bankTransit3rdParty, "
         "same3rdPartyAccount",
         ", 5, 1, 2000, 'A1', '011000015', 1", 0,
         "Premium amount is too low. Minimum amount is 520.00 per year or 10.00 per pay period."
         "Override Coverage Amount is too high. Maximum amount is 1000.00 per year or 19.23 per pay period",
         ""},
        // An election below the minimum and a bad transit: both texts, in check order, with nothing
        // between them; only the transit names its field.
        {"election and transit fail", "FLEX", 520, 0, 1, "2026-01-01", "2100-12-31",
         ", ovPremiumAmount, bankAccount3rdParty, bankTransit3rdParty, same3rdPartyAccount",
         ", 5, 'A1', '123456789', 1", 0,
         "Premium amount is too low. Minimum amount is 520.00 per year or 10.00 per pay period."
         "The EFT Agency's Transit Routing Number 123456789 is invalid.",
         "bankTransit3rdParty,"},
        // A waived enrolment is not held to its plan at all.
        {"waived", "FLEX", 520, 1000, 1, "2026-01-01", "2100-12-31", ", ovDepPlan, ovPremiumAmount", ", 'waived', 1", 1,
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nUPDATE CInsPlan SET minimumAmount = " + std::to_string(c.minimum) +
               ", maximumAmount = " + std::to_string(c.maximum) +
               ", bankAccountRequired = " + std::to_string(c.bankRequired) + " WHERE icode = '" + c.plan + "'");
        Enrol(c.plan, c.start, c.end, c.columns, c.values);
        Verdict v = Check(Enrolment());
        EXPECT_EQ(v.hr, S_OK);
        EXPECT_EQ(v.canSave, c.canSave);
        EXPECT_EQ(v.error, c.error);
        EXPECT_EQ(v.extended, c.extended);
        RunSql(std::string("UPDATE CInsPlan SET bankAccountRequired = 0 WHERE icode = '") + c.plan + "'");
    }
}

TEST_F(SaveChecks, DatesOutOfOrderStopTheOtherRules) {
    RunSql("UPDATE CInsPlan SET minimumAmount = 520 WHERE icode = 'FLEX'");
    Enrol("FLEX", "2026-07-01", "2026-06-30", ", ovPremiumAmount", ", 1");
    Verdict v = Check(Enrolment());
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.canSave, 0);
    EXPECT_EQ(v.error, "The end date cannot be before the start date.\n");
}

TEST_F(SaveChecks, APlanNotInForceFailsTheCheck) {
    Enrol("NOPLAN", "2026-01-01", "2100-12-31", "", "");
    Verdict v = Check(Enrolment());
    EXPECT_EQ(v.hr, E_FAIL);
    EXPECT_EQ(v.error, "");
}

}  // namespace

// A paycheck whose filled calculation stages answer the paycheck's stage hook, as the stages not
// yet filled do: tests of the driver, the commit and the lines then see the stage order and their
// own work without every other stage's (a hook may still run a real stage through Base::).
#pragma once

#include <gtest/gtest.h>

#include "employee/paycheck/EPaycheck.h"
#include "tests/employee/common/dates.h"
#include "tests/fixtures/bstr.h"

template <class Base = CEPaycheck>
class HookedStages : public Base {
public:
    HRESULT PostRecurring(LONG bOther) override { return this->HookedStage("PostRecurring", bOther); }
    HRESULT EvaluateAccrualUsage() override { return this->HookedStage("EvaluateAccrualUsage"); }
    HRESULT CalculatePay() override { return this->HookedStage("CalculatePay"); }
    HRESULT CheckCovidSickCredit() override { return this->HookedStage("CheckCovidSickCredit"); }
    HRESULT CheckCovidFamilyCredit() override { return this->HookedStage("CheckCovidFamilyCredit"); }
    HRESULT CheckCovidArpaSickCredit() override { return this->HookedStage("CheckCovidArpaSickCredit"); }
    HRESULT CheckCovidArpaFamilyCredit() override { return this->HookedStage("CheckCovidArpaFamilyCredit"); }
    HRESULT PostSpecialPays() override { return this->HookedStage("PostSpecialPays"); }
    HRESULT RropOvertimePremium(CString, CString, CString) override {
        return this->HookedStage("RropOvertimePremium");
    }
    HRESULT PrevailingWage() override { return this->HookedStage("PrevailingWage"); }
    HRESULT AutoDistribution() override { return this->HookedStage("AutoDistribution"); }
    HRESULT PostMatchingDeductions() override { return this->HookedStage("PostMatchingDeductions"); }
    HRESULT PostDeductions(LONG bPretax) override { return this->HookedStage("PostDeductions", bPretax); }
    HRESULT PostInsurance(LONG bPretax) override { return this->HookedStage("PostInsurance", bPretax); }
    HRESULT CalculateTaxes(LONG bTaxesOnly) override { return this->HookedStage("CalculateTaxes", bTaxesOnly); }
    HRESULT MakeupShortfall() override { return this->HookedStage("MakeupShortfall"); }
    HRESULT DirectDeposits() override { return this->HookedStage("DirectDeposits"); }
    HRESULT Do401kMatch() override { return this->HookedStage("Do401kMatch"); }
    HRESULT UpdateBalances() override { return this->HookedStage("UpdateBalances"); }
    HRESULT FindAgencies(IDispatch*) override { return this->HookedStage("FindAgencies"); }
    HRESULT UpdateYearToDates(LONG taxesOnly) override { return this->HookedStage("UpdateYearToDates", taxesOnly); }
    HRESULT DoWC() override { return this->HookedStage("DoWC"); }
    HRESULT BuildLaborDistribution(IDispatch*) override { return this->HookedStage("BuildLaborDistribution"); }
    // Workers' compensation records are left out: they build nothing here.
    HRESULT BuildWorkersComp(IDispatch*) override { return S_OK; }
    HRESULT BuildWorkersCompEntries(IDispatch*, CString) override { return S_OK; }
};

// Puts the keys of employee 100's check numbered `checkNumber` on the TST company's calendar entry
// of 12 January 2024 (pay period 1-7 January, batch A) on a new paycheck.
template <class Paycheck>
void PutFirstJanuaryCheckKeys(Paycheck* p, LONG checkNumber) {
    EXPECT_EQ(p->put_co(vosk::test::B("TST")), S_OK);
    EXPECT_EQ(p->put_ID(vosk::test::B("100")), S_OK);
    EXPECT_EQ(p->put_calendarId(vosk::test::B("TST-2024-01")), S_OK);
    EXPECT_EQ(p->put_batch(vosk::test::B("A")), S_OK);
    EXPECT_EQ(p->put_checkDate(vosk::test::Day(2024, 1, 12)), S_OK);
    EXPECT_EQ(p->put_beginDate(vosk::test::Day(2024, 1, 1)), S_OK);
    EXPECT_EQ(p->put_endDate(vosk::test::Day(2024, 1, 7)), S_OK);
    EXPECT_EQ(p->put_checkNumber(checkNumber), S_OK);
}

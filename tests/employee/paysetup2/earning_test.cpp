// The employee's earnings: fields the company code controls, defaults and set-up, the due test
// with the code's begin-date flag, balances, texts and the save check.
#include "tests/employee/paysetup2/paysetup2_test.h"

namespace paysetup2_test {
namespace {

using vosk::fixtures::RunSql;

class EarningTest : public PaySetupTest {
protected:
    Ref<CEFringe> NewFringe(const char* ecode, LONG tabled = 0) {
        Ref<IKVTEntity> employee = Employee();
        Ref<CEFringe> fringe = NewUnder<CEFringe>(employee.get());
        EXPECT_EQ(fringe->put_ecode(B(ecode)), S_OK);
        EXPECT_EQ(fringe->put_tabled(tabled), S_OK);
        return fringe;
    }
};

TEST_F(EarningTest, ControlledFieldsFollowTheCode) {
    // Tabled: the units are the code's, stored and read, and follow a later change of the code.
    Ref<CEFringe> tabled = NewFringe("REG", 1);
    ASSERT_EQ(tabled->put_units(8), S_OK);
    EXPECT_EQ(Stored(tabled.get(), "units"), 0);
    RunSql("UPDATE CEarn SET units = 40, amountLocked = 1, amount = 75 WHERE co = 'TST' AND ecode = 'REG'");
    double units = 0;
    ASSERT_EQ(tabled->get_units(&units), S_OK);
    EXPECT_EQ(units, 40);
    LONG rights = -1;
    ASSERT_EQ(tabled->get_FieldRights(B("Maximum"), &rights), S_OK);
    EXPECT_EQ(rights, 1);

    // Untabled with only the amount locked: the amount follows the code, rate and units are own.
    Ref<CEFringe> locked = NewFringe("REG", 0);
    ASSERT_EQ(locked->put_amount(10), S_OK);
    ASSERT_EQ(locked->put_rate(22), S_OK);
    ASSERT_EQ(locked->put_FieldDouble(B("UNITS"), 3), S_OK);
    double amount = 0, rate = 0;
    ASSERT_EQ(locked->get_amount(&amount), S_OK);
    ASSERT_EQ(locked->get_rate(&rate), S_OK);
    ASSERT_EQ(locked->get_FieldDouble(B("units"), &units), S_OK);
    EXPECT_EQ(amount, 75);
    EXPECT_EQ(rate, 22);
    EXPECT_EQ(units, 3);
    ASSERT_EQ(locked->get_FieldRights(B("maximum"), &rights), S_OK);
    EXPECT_EQ(rights, 2);
    ASSERT_EQ(locked->get_FieldRights(B("AMOUNT"), &rights), S_OK);
    EXPECT_EQ(rights, 1);

    // A locked calculation code: an empty one is stored, the getter still answers the code's.
    Ref<CEFringe> overtime = NewFringe("OT", 0);
    ASSERT_EQ(overtime->put_calcCode(B("")), S_OK);
    EXPECT_EQ(Text(overtime.get(), &CEFringe::get_calcCode), "HRS");
    LONG dependent = -1;
    ASSERT_EQ(overtime->get_IsDependent(&dependent), S_OK);
    EXPECT_EQ(dependent, 1);
    EXPECT_TRUE(FAILED(NewFringe("ZZ")->put_calcCode(B("X"))));
}

TEST_F(EarningTest, DefaultsAndSetup) {
    RunSql(
        "UPDATE Company SET autoPayStartDateOption = 'HIRE DATE' WHERE co = 'TST'\n"
        "UPDATE CEarn SET tabled = 2 WHERE co = 'TST' AND ecode = 'OT'");
    Ref<CEFringe> fringe = NewFringe("", 0);
    DATE start = 0, end = 0;
    ASSERT_EQ(fringe->get_startDate(&start), S_OK);
    ASSERT_EQ(fringe->get_endDate(&end), S_OK);
    EXPECT_EQ(start, Day(2021, 3, 15));
    EXPECT_EQ(end, Day(2100, 12, 31));

    ASSERT_EQ(fringe->SetupNewEarning(B("OT")), S_OK);
    LONG tabled = -1;
    ASSERT_EQ(fringe->get_tabled(&tabled), S_OK);
    EXPECT_EQ(tabled, 1);
    EXPECT_EQ(Stored(fringe.get(), "rate"), 1.5);
    ASSERT_EQ(fringe->SetupNewEarning(B("BON")), S_OK);
    ASSERT_EQ(fringe->get_tabled(&tabled), S_OK);
    EXPECT_EQ(tabled, 0);
    EXPECT_EQ(Stored(fringe.get(), "amount"), 100);
    EXPECT_EQ(Stored(fringe.get(), "annualMaximum"), 2000);
    EXPECT_EQ(Text(fringe.get(), &CEFringe::get_description), "Bonus");
    EXPECT_TRUE(FAILED(fringe->SetupNewEarning(B("ZZ"))));
}

// The code's begin-date flag tests the period's begin date for being in force; a frequency code
// the company lacks makes the earning due whenever it is in force.
TEST_F(EarningTest, DueTest) {
    struct Case {
        const char* ecode;  // REG: check date tested; BON: begin date tested
        DATE start;
        LONG expected;
    } cases[] = {
        {"REG", Day(2024, 1, 10), 1},
        {"REG", Day(2024, 1, 20), 0},
        {"BON", Day(2024, 1, 10), 0},
        {"BON", Day(2024, 1, 8), 1},
    };
    for (const Case& c : cases) {
        Ref<CEFringe> fringe = NewFringe(c.ecode, 0);
        ASSERT_EQ(fringe->put_frequency(B("NOPE")), S_OK);
        ASSERT_EQ(fringe->put_startDate(c.start), S_OK);
        LONG due = -1;
        ASSERT_EQ(fringe->get_IsTimeForEvent(Day(2024, 1, 19), Day(2024, 1, 8), Day(2024, 1, 14), &due),
                  S_OK);
        EXPECT_EQ(due, c.expected) << c.ecode;
    }
    LONG due = -1;
    EXPECT_TRUE(FAILED(
        NewFringe("ZZ")->get_IsTimeForEvent(Day(2024, 1, 19), Day(2024, 1, 8), Day(2024, 1, 14), &due)));
}

TEST_F(EarningTest, BalancesTextsAndSaveCheck) {
    const DATE check = Day(2024, 2, 2);
    struct Case {
        double goal, paid, amount;
        LONG updateLast;
        double expectedPaid;
        DATE expectedLast;
    } cases[] = {
        {300, 100, 0, 1, 100, 0},
        {0, 0, 75, 1, 0, check},
        {300, 100, 75, 0, 175, 0},
    };
    for (const Case& c : cases) {
        Ref<CEFringe> fringe = NewFringe("REG");
        ASSERT_EQ(fringe->put_goal(c.goal), S_OK);
        ASSERT_EQ(fringe->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(fringe->UpdateBalances(check, c.amount, c.updateLast), S_OK);
        double paid = -1;
        DATE last = -1;
        ASSERT_EQ(fringe->get_paidTowardsGoal(&paid), S_OK);
        ASSERT_EQ(fringe->get_lastDate(&last), S_OK);
        EXPECT_EQ(paid, c.expectedPaid);
        EXPECT_EQ(last, c.expectedLast);
    }
    Ref<CEFringe> fringe = NewFringe("REG");
    ASSERT_EQ(fringe->put_goal(300), S_OK);
    ASSERT_EQ(fringe->put_GoalBalance(50), S_OK);
    double paid = -1;
    ASSERT_EQ(fringe->get_paidTowardsGoal(&paid), S_OK);
    EXPECT_EQ(paid, 250);

    struct TextCase {
        double goal, paid;
        const char* agency;
        const char* misc;
        const char* expected;
    } comments[] = {
        {500, 200, "ACME", "", "300.00 remaining of original goal amount (500.00) Paid to ACME "},
        {500, 200, "", "", "300.00 remaining of original goal amount (500.00)  "},
        {0, 0, "ACME", "Policy 7", "Paid to ACME, re:Policy 7 "},
        {0, 0, "", "", ""},
    };
    for (const TextCase& c : comments) {
        ASSERT_EQ(fringe->put_goal(c.goal), S_OK);
        ASSERT_EQ(fringe->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(fringe->put_agency(B(c.agency)), S_OK);
        ASSERT_EQ(fringe->put_miscInfo(B(c.misc)), S_OK);
        EXPECT_EQ(Text(fringe.get(), &CEFringe::get_Comment), c.expected);
    }
    ASSERT_EQ(fringe->put_calcCode(B("%GROSS")), S_OK);
    ASSERT_EQ(fringe->put_rate(7.5), S_OK);
    ASSERT_EQ(fringe->put_frequency(B("M1")), S_OK);
    EXPECT_EQ(Text(fringe.get(), &CEFringe::get_RateText), "8%/M1");

    struct SaveCase {
        const char* ecode;
        LONG expected;
        const char* texts;
    } saves[] = {
        {"", 0, "You cannot save a blank earning code\n|ecode,"},
        {"ZZ", 0, "ZZ is an invalid earning code\n|ecode,"},
        {"REG", 1, "|"},
    };
    for (const SaveCase& c : saves) {
        Ref<CEFringe> f = NewFringe(c.ecode);
        ASSERT_EQ(f->put_co(B("")), S_OK);  // the earning checks its code only
        LONG canSave = -1;
        ASSERT_EQ(f->get_CanSaveChanges(&canSave), S_OK);
        BSTR a = nullptr, b = nullptr;
        f->get_LastError(&a);
        f->get_LastErrorExtended(&b);
        EXPECT_EQ(Take(a) + "|" + Take(b), c.texts);
        EXPECT_EQ(canSave, c.expected);
    }
}

}  // namespace
}  // namespace paysetup2_test

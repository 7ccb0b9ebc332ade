// The employee's deductions: fields the company code controls, limits and goals (with the
// earnings' twins in one table), balances after a check, texts, defaults and the save checks.
#include "tests/employee/paysetup2/paysetup2_test.h"

namespace paysetup2_test {
namespace {

using vosk::fixtures::RunSql;

class DeductionTest : public PaySetupTest {
protected:
    // A new deduction of the employee pointed at `dcode` with `tabled`.
    Ref<CEDed> NewDed(const char* dcode, LONG tabled = 0) {
        Ref<IKVTEntity> employee = Employee();
        Ref<CEDed> ded = NewUnder<CEDed>(employee.get());
        EXPECT_EQ(ded->put_dcode(B(dcode)), S_OK);
        EXPECT_EQ(ded->put_tabled(tabled), S_OK);
        return ded;
    }
    static std::string StoredText(IKVTEntity* e, const char* column) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(e->get_FieldV(B(column), &v), S_OK);
        std::string s = v.vt == VT_BSTR ? vosk::BstrToAnsi(v.bstrVal) : "";
        VariantClear(&v);
        return s;
    }
    static LONG Rights(IKVTEntity* e, const char* field) {
        LONG r = -1;
        EXPECT_EQ(e->get_FieldRights(B(field), &r), S_OK);
        return r;
    }
};

// A tabled deduction stores the code's rate whatever is put and reads the code's current rate;
// the row keeps what was last stored. Untabled and unlocked, the employee's own value stands.
TEST_F(DeductionTest, TabledFieldsFollowTheCompanyCode) {
    Ref<CEDed> ded = NewDed("UW", 1);
    ASSERT_EQ(ded->put_rate(99), S_OK);
    ASSERT_EQ(ded->put_agency(B("OTHER")), S_OK);
    ASSERT_EQ(ded->put_annualMaximum(1234), S_OK);
    double rate = 0;
    ASSERT_EQ(ded->get_rate(&rate), S_OK);
    EXPECT_EQ(rate, 5);
    EXPECT_EQ(Stored(ded.get(), "rate"), 5);
    EXPECT_EQ(StoredText(ded.get(), "agency"), "UWAY");
    EXPECT_EQ(Stored(ded.get(), "annualMaximum"), 0);

    RunSql("UPDATE CDed SET rate = 7.25, agency = 'UWAY2' WHERE co = 'TST' AND dcode = 'UW'");
    ASSERT_EQ(ded->get_rate(&rate), S_OK);
    EXPECT_EQ(rate, 7.25);
    EXPECT_EQ(Text(ded.get(), &CEDed::get_agency), "UWAY2");
    EXPECT_EQ(Stored(ded.get(), "rate"), 5);
    // The generic accessors with any letter case behave as the properties.
    double viaField = 0;
    ASSERT_EQ(ded->get_FieldDouble(B("RaTe"), &viaField), S_OK);
    EXPECT_EQ(viaField, 7.25);
    BSTR agency = nullptr;
    ASSERT_EQ(ded->get_Field(B("AGENCY"), &agency), S_OK);
    EXPECT_EQ(Take(agency), "UWAY2");
    EXPECT_EQ(std::string(ded->ControlledText("AGENCY").GetString()), "UWAY2");  // the paycheck's own read

    ASSERT_EQ(ded->put_tabled(0), S_OK);
    EXPECT_EQ(std::string(ded->ControlledText("agency").GetString()), "UWAY");
    ASSERT_EQ(ded->put_FieldDouble(B("RATE"), 99), S_OK);
    ASSERT_EQ(ded->get_rate(&rate), S_OK);
    EXPECT_EQ(rate, 99);
    EXPECT_EQ(Stored(ded.get(), "rate"), 99);
}

// A code locking one field controls that field only; an empty calculation code is stored at once
// while the getter keeps answering the code's.
TEST_F(DeductionTest, LockedFieldAndEmptyCalcCode) {
    Ref<CEDed> ded = NewDed("MED", 0);  // the code locks calcCode only
    ASSERT_EQ(ded->put_calcCode(B("OWN")), S_OK);
    EXPECT_EQ(StoredText(ded.get(), "calcCode"), "FLAT");
    ASSERT_EQ(ded->put_rate(12), S_OK);
    double rate = 0;
    ASSERT_EQ(ded->get_rate(&rate), S_OK);
    EXPECT_EQ(rate, 12);
    ASSERT_EQ(ded->put_calcCode(B("")), S_OK);
    EXPECT_EQ(StoredText(ded.get(), "calcCode"), "");
    EXPECT_EQ(Text(ded.get(), &CEDed::get_calcCode), "FLAT");
}

// Rights drop from 2 to 1 for the controlled fields only.
TEST_F(DeductionTest, ControlledFieldsAreReadOnly) {
    Ref<CEDed> tabled = NewDed("UW", 1);
    Ref<CEDed> locked = NewDed("MED", 0);
    struct Case {
        CEDed* ded;
        const char* field;
        LONG expected;
    } cases[] = {
        {tabled.get(), "rate", 1},          {tabled.get(), "ANNUALMAXIMUM", 1}, {tabled.get(), "agency", 1},
        {tabled.get(), "calcCode", 1},      {tabled.get(), "goal", 2},          {tabled.get(), "dcode", 2},
        {tabled.get(), "GUIDFIELD", 1},     {locked.get(), "calcCode", 1},      {locked.get(), "rate", 2},
        {locked.get(), "annualMaximum", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Rights(c.ded, c.field), c.expected) << c.field;
}

// A deduction answers by the code it found last only while nothing behind it changed: a change of
// its own code column, of the company's code in memory (a figure, the code's key) and of the code
// table are each followed at the next read.
TEST_F(DeductionTest, TheCodeFoundFollowsTheRecordAndTheCompany) {
    Ref<CEDed> ded = NewDed("UW", 1);
    auto rate = [&] {
        double r = 0;
        return SUCCEEDED(ded->get_rate(&r)) ? r : -1.0;  // -1: the code cannot be found
    };
    EXPECT_EQ(rate(), 5);
    EXPECT_EQ(rate(), 5);
    ASSERT_EQ(ded->put_dcode(B("MED")), S_OK);
    EXPECT_EQ(rate(), 45);
    ASSERT_EQ(ded->put_dcode(B("UW")), S_OK);
    EXPECT_EQ(rate(), 5);

    Ref<IKVTEntity> code;
    ASSERT_EQ(ded->get_CDed(code.out()), S_OK);
    ASSERT_EQ(code->put_FieldDouble(B("rate"), 6), S_OK);
    EXPECT_EQ(rate(), 6);
    ASSERT_EQ(code->put_Field(B("dcode"), B("UX")), S_OK);
    EXPECT_EQ(rate(), -1);
    ASSERT_EQ(code->AbandonEdits(), S_OK);
    EXPECT_EQ(rate(), 5);

    RunSql("UPDATE CDed SET rate = 8 WHERE co = 'TST' AND dcode = 'UW'");
    EXPECT_EQ(rate(), 8);
    RunSql("DELETE FROM CDed WHERE co = 'TST' AND dcode = 'UW'");
    EXPECT_EQ(rate(), -1);
}

// With no code to follow, controlled reads and writes fail and store nothing (a rate names the code
// that failed); an empty calculation code is still stored.
TEST_F(DeductionTest, NoCodeFailsControlledAccess) {
    Ref<CEDed> ded = NewDed("ZZ", 0);
    EXPECT_TRUE(FAILED(ded->put_rate(3)));
    BSTR text = nullptr;
    ded->get_LastError(&text);
    EXPECT_EQ(Take(text), "Failed to retrieve CDed with dcode='ZZ'");
    EXPECT_TRUE(FAILED(ded->put_calcCode(B("X"))));
    EXPECT_EQ(StoredText(ded.get(), "calcCode"), "");
    EXPECT_EQ(Stored(ded.get(), "rate"), 0);
    EXPECT_EQ(ded->put_calcCode(B("")), S_OK);
    double rate = 0;
    EXPECT_TRUE(FAILED(ded->get_rate(&rate)));
    LONG rights = -1;
    EXPECT_EQ(ded->get_FieldRights(B("rate"), &rights), S_OK);
    EXPECT_EQ(rights, 2);
    IKVTEntity* code = reinterpret_cast<IKVTEntity*>(1);
    EXPECT_TRUE(FAILED(ded->get_CDed(&code)));
}

// The per-check and yearly limits of deductions and earnings, as one table.
TEST_F(DeductionTest, LimitsOfDeductionsAndEarnings) {
    Ref<IKVTEntity> employee = Employee();
    Ref<CEDed> ded = NewUnder<CEDed>(employee.get());
    Ref<CEFringe> fringe = NewUnder<CEFringe>(employee.get());
    ASSERT_EQ(ded->put_dcode(B("UW")), S_OK);  // locks nothing
    ASSERT_EQ(fringe->put_ecode(B("REG")), S_OK);
    struct Case {
        double minimum, maximum, goal, paid, annualMaximum;
        bool yearToDate;
        double amount, ytd, expected;
    } cases[] = {
        {25, 0, 100, 90, 0, false, 10, 0, 10},  // the minimum raises it, the goal lowers it again
        {0, 0, 100, 120, 0, false, 50, 0, 0},
        {0, 0, 0, 500, 0, false, 50, 0, 50},  // no goal: paid is ignored
        {0, 30, 200, 185, 0, false, 40, 0, 15},
        {0, 30, 200, 200, 0, false, 40, 0, 0},
        {20, 0, 0, 0, 0, false, 5, 0, 20},
        {0, 0, 0, 0, 1000, true, 50, 980, 20},
        {0, 0, 0, 0, 1000, true, 50, 1000, 0},
        {0, 0, 0, 0, 0, true, 50, 5000, 50},
        {0, 0, 0, 0, 1500, true, 100, 1450, 50},
        {0, 0, 0, 0, 1500, true, 100, 1500, 0},
        {0, 0, 0, 0, 1500, true, 100, 1400, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.amount << " min " << c.minimum << " max " << c.maximum << " goal " << c.goal << "/"
                     << c.paid << " annual " << c.annualMaximum << " ytd " << c.ytd);
        double got = -1;
        ASSERT_EQ(ded->put_minimum(c.minimum), S_OK);
        ASSERT_EQ(ded->put_maximum(c.maximum), S_OK);
        ASSERT_EQ(ded->put_goal(c.goal), S_OK);
        ASSERT_EQ(ded->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(ded->put_annualMaximum(c.annualMaximum), S_OK);
        ASSERT_EQ(c.yearToDate ? ded->CheckYearToDateBounds(c.amount, c.ytd, &got)
                               : ded->CheckCurrentAmountBounds(c.amount, &got),
                  S_OK);
        EXPECT_EQ(got, c.expected) << "deduction";
        ASSERT_EQ(fringe->put_minimum(c.minimum), S_OK);
        ASSERT_EQ(fringe->put_maximum(c.maximum), S_OK);
        ASSERT_EQ(fringe->put_goal(c.goal), S_OK);
        ASSERT_EQ(fringe->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(fringe->put_annualMaximum(c.annualMaximum), S_OK);
        ASSERT_EQ(c.yearToDate ? fringe->CheckYearToDateBounds(c.amount, c.ytd, &got)
                               : fringe->CheckCurrentAmountBounds(c.amount, &got),
                  S_OK);
        EXPECT_EQ(got, c.expected) << "earning";
    }
}

// The paycheck's one bound of a deduction's amount: the per-check limits and the goal, then the
// annual maximum against the year to date, which is asked only when there is an annual maximum.
// A deduction without its company code fails as the separate checks do.
TEST_F(DeductionTest, OneBoundOfTheCheckAndTheYear) {
    Ref<CEDed> ded = NewDed("UW");  // locks nothing
    struct Case {
        double minimum, maximum, goal, paid, annualMaximum;
        double amount, ytd, expected;
        int ytdAsked;
    } cases[] = {
        {25, 0, 0, 0, 1000, 10, 990, 10, 1},    // the minimum raises it to 25, the year leaves 10
        {0, 30, 0, 0, 1000, 40, 900, 30, 1},    // the maximum's 30 fits in the 100 left
        {0, 0, 100, 90, 0, 50, 5000, 10, 0},    // the goal leaves 10; no annual maximum to ask for
        {0, 0, 0, 0, 500, 60, 500, 0, 1},       // the year is full
        {0, 30, 200, 200, 1000, 40, 0, 0, 1},   // the goal is met
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " min " << c.minimum << " max " << c.maximum << " goal "
                                        << c.goal << "/" << c.paid << " annual " << c.annualMaximum << " ytd " << c.ytd);
        ASSERT_EQ(ded->put_minimum(c.minimum), S_OK);
        ASSERT_EQ(ded->put_maximum(c.maximum), S_OK);
        ASSERT_EQ(ded->put_goal(c.goal), S_OK);
        ASSERT_EQ(ded->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(ded->put_annualMaximum(c.annualMaximum), S_OK);
        int asked = 0;
        double got = -1;
        ASSERT_EQ(ded->BoundAmount(c.amount, [&] { ++asked; return c.ytd; }, &got), S_OK);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(asked, c.ytdAsked);
    }
    Ref<CEDed> lost = NewDed("ZZ");
    double got = -1;
    EXPECT_TRUE(FAILED(lost->BoundAmount(50, [] { return 0.0; }, &got)));
    EXPECT_TRUE(FAILED(lost->CheckCurrentAmountBounds(50, &got)));
}

// The balances after a check: the goal, arrears cleared when the goal or the annual maximum is met
// (in cents), dropped amounts owed when the code keeps arrears, and the prenote date of the first
// electronic payment.
TEST_F(DeductionTest, UpdateBalances) {
    const DATE check = Day(2024, 2, 2);
    struct Case {
        const char* dcode;
        double goal, paid, arrear, annualMaximum;
        const char* account;
        DATE prenote;
        double amount, dropped;
        LONG updateLast;
        double expectedPaid, expectedArrear;
        DATE expectedLast, expectedPrenote;
    } cases[] = {
        // Goal met: the arrear is cleared and nothing dropped is added.
        {"UW", 100, 90, 12, 0, "", 0, 10, 5, 1, 100, 0, check, 0},
        // Goal missed by 0.50: the dropped amount is owed on top.
        {"UW", 100, 90.5, 12, 0, "", 0, 10, 5, 1, 100.5, 17, check, 0},
        // 0.1 + 0.2 reaches a goal of 0.3 although the doubles differ.
        {"UW", 0.3, 0.1, 12, 0, "", 0, 0.2, 5, 1, 0.1 + 0.2, 0, check, 0},
        // No goal: the dropped amount is owed; the last date stays when not asked for.
        {"UW", 0, 0, 0, 0, "", 0, 30, 20, 0, 0, 20, 0, 0},
        // Nothing taken and nothing dropped: nothing changes.
        {"UW", 0, 0, 3, 0, "", 0, 0, 0, 1, 0, 3, 0, 0},
        // The annual maximum reached this check clears the arrear.
        {"UW", 0, 0, 10, 50, "", 0, 50, 0, 1, 0, 0, check, 0},
        // A code without arrears owes nothing for what was dropped.
        {"MED", 0, 0, 0, 0, "", 0, 30, 20, 1, 0, 0, check, 0},
        // The first electronic payment sets the prenote date; a later one or a set date stays.
        {"401K", 0, 0, 0, 0, "12345678", 0, 40, 0, 1, 0, 0, check, check},
        {"401K", 0, 0, 0, 0, "12345678", Day(2023, 5, 5), 40, 0, 1, 0, 0, check, Day(2023, 5, 5)},
        {"401K", 0, 0, 0, 0, "12345678", Day(1949, 12, 31), 40, 0, 1, 0, 0, check, check},
        {"401K", 0, 0, 0, 0, "", 0, 40, 0, 1, 0, 0, check, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dcode << " goal " << c.goal << "/" << c.paid << " arrear "
                                        << c.arrear << " take " << c.amount << " drop " << c.dropped);
        Ref<CEDed> ded = NewDed(c.dcode, 0);
        ASSERT_EQ(ded->put_goal(c.goal), S_OK);
        ASSERT_EQ(ded->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(ded->put_arrear(c.arrear), S_OK);
        ASSERT_EQ(ded->put_annualMaximum(c.annualMaximum), S_OK);
        ASSERT_EQ(ded->put_bankAccount3rdParty(B(c.account)), S_OK);
        ASSERT_EQ(ded->put_prenoteDate(c.prenote), S_OK);
        ASSERT_EQ(ded->UpdateBalances(check, c.amount, c.dropped, c.updateLast), S_OK);
        double paid = -1, arrear = -1;
        DATE last = -1, prenote = -1;
        ASSERT_EQ(ded->get_paidTowardsGoal(&paid), S_OK);
        ASSERT_EQ(ded->get_arrear(&arrear), S_OK);
        ASSERT_EQ(ded->get_lastDate(&last), S_OK);
        ASSERT_EQ(ded->get_prenoteDate(&prenote), S_OK);
        EXPECT_DOUBLE_EQ(paid, c.expectedPaid);
        EXPECT_DOUBLE_EQ(arrear, c.expectedArrear);
        EXPECT_EQ(last, c.expectedLast);
        EXPECT_EQ(prenote, c.expectedPrenote);
    }
}

// A deduction whose code the company no longer carries still takes a check: with no arrear to
// clear, the annual maximum (which would be the code's) is not asked for.
TEST_F(DeductionTest, UpdateBalancesWithoutAnArrearNeedsNoCompanyCode) {
    const DATE check = Day(2024, 2, 2);
    Ref<CEDed> ded = NewDed("GONE", 0);
    ASSERT_EQ(ded->UpdateBalances(check, 30, 0, 1), S_OK);
    DATE last = -1;
    double arrear = -1;
    ASSERT_EQ(ded->get_lastDate(&last), S_OK);
    ASSERT_EQ(ded->get_arrear(&arrear), S_OK);
    EXPECT_EQ(last, check);
    EXPECT_EQ(arrear, 0);
}

// The comment and rate texts, blanks included.
TEST_F(DeductionTest, CommentAndRateText) {
    struct Case {
        double goal, paid, arrear;
        const char* agency;
        const char* misc;
        const char* expected;
    } comments[] = {
        {0, 0, 12.5, "", "", "$12.50 owed by employee will be made up at first opportunity"},
        {100, 40, 12.5, "", "",
         "60.00 remaining of original goal amount (100.00)  $12.50 owed by employee will be made up at first "
         "opportunity"},
        {100, 40, 0, "", "", "60.00 remaining of original goal amount (100.00)  "},
        {0, 0, 0, "UWAY", "", "Paid to UWAY "},
        {0, 0, 0, "UWAY", "Campaign 24", "Paid to UWAY, re:Campaign 24 "},
        {100, 40, 1, "UWAY", "",
         "60.00 remaining of original goal amount (100.00) Paid to UWAY $1.00 owed by "
         "employee will be made up at first opportunity"},
        {100, 100, 0, "", "", ""},
    };
    Ref<CEDed> ded = NewDed("UW", 0);
    for (const Case& c : comments) {
        ASSERT_EQ(ded->put_goal(c.goal), S_OK);
        ASSERT_EQ(ded->put_paidTowardsGoal(c.paid), S_OK);
        ASSERT_EQ(ded->put_arrear(c.arrear), S_OK);
        ASSERT_EQ(ded->put_agency(B(c.agency)), S_OK);
        ASSERT_EQ(ded->put_miscInfo(B(c.misc)), S_OK);
        EXPECT_EQ(Text(ded.get(), &CEDed::get_Comment), c.expected);
    }
    struct RateCase {
        const char* calcCode;
        double rate;
        const char* frequency;
        const char* expected;
    } rates[] = {{"%GROSS", 5, "E", "5%/E"}, {"FLAT", 12.5, "", "12.50"}, {"FLAT", 3, "M1", "3.00/M1"}};
    for (const RateCase& c : rates) {
        ASSERT_EQ(ded->put_calcCode(B(c.calcCode)), S_OK);
        ASSERT_EQ(ded->put_rate(c.rate), S_OK);
        ASSERT_EQ(ded->put_frequency(B(c.frequency)), S_OK);
        EXPECT_EQ(Text(ded.get(), &CEDed::get_RateText), c.expected);
    }
}

TEST_F(DeductionTest, SaveChecks) {
    struct Case {
        const char* dcode;
        const char* account;
        const char* transit;
        LONG expected;
        const char* texts;
    } cases[] = {
        {"", "", "", 0, "dcode is required.\nYou cannot save a blank deduction code\n|dcode,dcode,"},
        {"ZZ", "", "", 0, "ZZ is an invalid deduction code\n|dcode,"},
        {"UW", "", "", 1, "|"},
        {"401K", "", "", 0,
         "bankAccount3rdParty is required.\nbankTransit3rdParty is "
         "required.\n|bankAccount3rdParty,bankTransit3rdParty,"},
        {"401K", "998877", "123456789", 0,
         "The EFT Agency's Transit Routing Number 123456789 is invalid.|bankTransit3rdParty,"},
        {"401K", "998877", "121000358", 1, "|"},
        {"401K", "12345678901234567890", "121000358", 0,
         "The EFT Agency's Account Number 12345678901234567890 of employee 100 is longer than 17 "
         "characters.|bankAccount3rdParty,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dcode);
        Ref<CEDed> ded = NewDed(c.dcode, 0);
        ASSERT_EQ(ded->put_bankAccount3rdParty(B(c.account)), S_OK);
        ASSERT_EQ(ded->put_bankTransit3rdParty(B(c.transit)), S_OK);
        LONG canSave = -1;
        ASSERT_EQ(ded->get_CanSaveChanges(&canSave), S_OK);
        BSTR a = nullptr, b = nullptr;
        ded->get_LastError(&a);
        ded->get_LastErrorExtended(&b);
        EXPECT_EQ(Take(a) + "|" + Take(b), c.texts);
        EXPECT_EQ(canSave, c.expected);
    }
}

// A new deduction's defaults, set-up from a code, the code's flags, insurance records and the due
// test with a frequency the company lacks.
TEST_F(DeductionTest, DefaultsSetupAndFlags) {
    RunSql(
        "UPDATE Company SET dedStartDateOption = 'HIRE DATE' WHERE co = 'TST'\n"
        "UPDATE CDed SET priority = 3.99, tabled = 2 WHERE co = 'TST' AND dcode = 'UW'");
    Ref<CEDed> ded = NewDed("", 0);
    DATE start = 0, end = 0;
    LONG checking = -1;
    ASSERT_EQ(ded->get_startDate(&start), S_OK);
    ASSERT_EQ(ded->get_endDate(&end), S_OK);
    ASSERT_EQ(ded->get_bankChecking(&checking), S_OK);
    EXPECT_EQ(start, Day(2021, 3, 15));
    EXPECT_EQ(end, Day(2100, 12, 31));
    EXPECT_EQ(checking, 1);
    EXPECT_EQ(StoredText(ded.get(), "calcCode"), "");
    EXPECT_EQ(Text(ded.get(), &CEDed::get_jobCode), "");

    ASSERT_EQ(ded->SetupNewDeduction(B("UW")), S_OK);
    LONG priority = -1, tabled = -1;
    ASSERT_EQ(ded->get_priority(&priority), S_OK);
    ASSERT_EQ(ded->get_tabled(&tabled), S_OK);
    EXPECT_EQ(priority, 3);
    EXPECT_EQ(tabled, 1);
    EXPECT_EQ(Stored(ded.get(), "rate"), 5);
    EXPECT_EQ(StoredText(ded.get(), "agency"), "UWAY");
    EXPECT_EQ(Text(ded.get(), &CEDed::get_description), "United Way");
    EXPECT_EQ(ded->SetupNewDeduction(B("ZZ")) == S_OK, false);
    EXPECT_EQ(Text(ded.get(), &CEDed::get_dcode), "ZZ");

    Ref<CEDed> k401 = NewDed("401K", 0);
    LONG is401k = -1, pretax = -1;
    ASSERT_EQ(k401->get_Is401k(&is401k), S_OK);
    ASSERT_EQ(k401->get_IsPretax(&pretax), S_OK);
    EXPECT_EQ(is401k, 1);
    EXPECT_EQ(pretax, 1);

    // A record standing for an insurance enrolment never counts as changed.
    LONG dirty = -1;
    ASSERT_EQ(k401->get_IsDirty(&dirty), S_OK);
    EXPECT_EQ(dirty, 1);
    ASSERT_EQ(k401->put_IsInsurance(1), S_OK);
    ASSERT_EQ(k401->put_goal(10), S_OK);
    ASSERT_EQ(k401->get_IsDirty(&dirty), S_OK);
    EXPECT_EQ(dirty, 0);

    // Due on every check inside its dates when the company lacks its frequency code.
    ASSERT_EQ(k401->put_frequency(B("NOPE")), S_OK);
    ASSERT_EQ(k401->put_startDate(Day(2024, 1, 1)), S_OK);
    ASSERT_EQ(k401->put_endDate(Day(2024, 6, 30)), S_OK);
    struct Due {
        DATE date;
        LONG expected;
    } dues[] = {{Day(2024, 1, 1), 1}, {Day(2024, 6, 30), 1}, {Day(2023, 12, 31), 0}, {Day(2024, 7, 1), 0}};
    for (const Due& d : dues) {
        LONG due = -1;
        ASSERT_EQ(k401->get_IsTimeForEvent(d.date, d.date - 6, d.date, &due), S_OK);
        EXPECT_EQ(due, d.expected);
    }
}

// A frequency the company lacks leaves the deduction due on every check until the company's
// frequency codes change: a code of that name added by another writer is followed at the next
// check (the first week of the month only).
TEST_F(DeductionTest, AFrequencyTheCompanyLacksIsFollowedOnceAdded) {
    Ref<CEDed> ded = NewDed("UW", 0);
    ASSERT_EQ(ded->put_frequency(B("WK1")), S_OK);
    ASSERT_EQ(ded->put_startDate(Day(2024, 1, 1)), S_OK);
    ASSERT_EQ(ded->put_endDate(Day(2024, 12, 31)), S_OK);
    auto due = [&](DATE check) {
        LONG d = -1;
        EXPECT_EQ(ded->get_IsTimeForEvent(check, check - 6, check, &d), S_OK);
        return d;
    };
    EXPECT_EQ(due(Day(2024, 3, 20)), 1);
    EXPECT_EQ(due(Day(2024, 3, 20)), 1);
    RunSql("INSERT INTO CFrequencyCode (co, code, description, periodInMonth) VALUES ('TST', 'WK1', 'First week', 1)");
    EXPECT_EQ(due(Day(2024, 3, 20)), 0);
    EXPECT_EQ(due(Day(2024, 3, 5)), 1);
    RunSql("DELETE FROM CFrequencyCode WHERE co = 'TST' AND code = 'WK1'");
    EXPECT_EQ(due(Day(2024, 3, 20)), 1);
}

}  // namespace
}  // namespace paysetup2_test

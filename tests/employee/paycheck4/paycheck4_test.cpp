// A paycheck's lines: AddDetail, CopyDetail and AddTransaction; the lines posted from the
// employee's set-up records and from taxes; the to-date lookups over stored history.
#include "tests/employee/paycheck4/lines_world.h"

namespace paycheck4_test {
namespace {

// ------------------------------------------------------------------------------ detail lines

TEST_F(LinesWorld, AddDetailChecksTheCodeAndRoundsHoursAndAmount) {
    struct Case {
        const char* det;
        const char* code;
        bool made;
    } cases[] = {
        {"e", "REG", true},     // the kind is checked in upper case and stored as given
        {"D", "PPD22", true},   // deposit codes need no company code
        {"D", "ppd22", false},  // a lower-case deposit code is looked up, and the company lacks it
        {"D", "UW", true},
        {"T", "SS", true},
        {"E", "XYZ", false},
        {"X", "REG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.det) + "-" + c.code);
        auto* p = NewPaycheck();
        if (c.made) {
            DetailPtr line = p->AddDetail(c.det, c.code, 1.23456, 10.1234);
            EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_det), c.det);
            EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_detCode), c.code);
            EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_hours), 1.2346);
            EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_amount), 10.12);
            EXPECT_EQ(LineCount(p), 1);
        } else {
            try {
                p->AddDetail(c.det, c.code, 1, 1);
                ADD_FAILURE() << "no error";
            } catch (const _com_error& e) {
                EXPECT_EQ(e.Error(), E_FAIL);
            }
            EXPECT_EQ(LineCount(p), 0);
            EXPECT_EQ(LastError(p), "Invalid deduction/earning/tax  ");
        }
    }
}

TEST_F(LinesWorld, AddDetailRoundsMoneyHalfAwayFromZero) {
    auto* p = NewPaycheck();
    EXPECT_DOUBLE_EQ(Num(p->AddDetail("E", "REG", 0, 2.675), &IKVTEPaycheckDetail::get_amount), 2.68);
    EXPECT_DOUBLE_EQ(Num(p->AddDetail("E", "REG", 0, -2.675), &IKVTEPaycheckDetail::get_amount), -2.68);
    EXPECT_DOUBLE_EQ(Num(p->AddDetail("E", "REG", 0.00005, 0), &IKVTEPaycheckDetail::get_hours), 0.0001);
}

TEST_F(LinesWorld, CopyDetailCopiesMarkAgencyAndCodesButNotTheBankAbroadNorTheNumber) {
    auto* p = NewPaycheck();
    DetailPtr source = p->AddDetail("D", "UW", 0, 5);
    ASSERT_EQ(source->put_TransType(B("M")), S_OK);
    ASSERT_EQ(source->put_agency(B("UWAY")), S_OK);
    ASSERT_EQ(source->put_rate(0.123456), S_OK);
    ASSERT_EQ(source->put_cc3(B("SF")), S_OK);
    ASSERT_EQ(source->put_Comment(B("pledge")), S_OK);
    ASSERT_EQ(source->put_agencyProcess(7), S_OK);
    ASSERT_EQ(source->put_isInternational(1), S_OK);
    ASSERT_EQ(source->put_foreignBankName(B("Banque")), S_OK);
    DetailPtr copy = p->CopyDetail(source);
    EXPECT_EQ(Show(copy), "D-UW 0.0000 5.00 M");
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_agency), "UWAY");
    EXPECT_DOUBLE_EQ(Num(copy, &IKVTEPaycheckDetail::get_rate), 0.123456);
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_cc3), "SF");
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_Comment), "pledge");
    LONG n = 0;
    EXPECT_EQ(copy->get_agencyProcess(&n), S_OK);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(copy->get_isInternational(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_foreignBankName), "");
    LONG first = 0, second = 0;
    source->get_subTrans(&first);
    copy->get_subTrans(&second);
    EXPECT_EQ(second, first + 1);
}

TEST_F(LinesWorld, AddTransactionAnswersTheNewLinesIndexAndNumbersItAfterTheHighest) {
    auto* p = NewPaycheck();
    p->AddDetail("E", "REG", 40, 800);
    DetailPtr numbered = p->AddDetail("E", "OT", 2, 60);
    ASSERT_EQ(numbered->put_subTrans(9), S_OK);
    p->AddDetail("D", "UW", 0, 5);
    LONG index = -1;
    ASSERT_EQ(p->AddTransaction(B("t"), B("SS"), 1.23456, 49.6049, &index), S_OK);
    EXPECT_EQ(index, 3);
    DetailPtr line = Line(p, 3);
    EXPECT_EQ(Show(line), "t-SS 1.2346 49.60 ");
    LONG subTrans = 0;
    EXPECT_EQ(line->get_subTrans(&subTrans), S_OK);
    EXPECT_EQ(subTrans, 11);
}

TEST_F(LinesWorld, AddTransactionRefusesAnUnknownCodeWithItsOwnTextAndAddsNothing) {
    auto* p = NewPaycheck();
    p->AddDetail("E", "REG", 40, 800);
    LONG index = 5;
    EXPECT_EQ(p->AddTransaction(B("E"), B("XYZ"), 0, 1, &index), E_FAIL);
    EXPECT_EQ(LastError(p), "The call to AddTransaction failed.  The code 'E-XYZ' does not exist");
    EXPECT_EQ(LineCount(p), 1);
    EXPECT_EQ(p->AddTransaction(B("E"), B("REG"), 0, 1, nullptr), E_POINTER);
    EXPECT_EQ(LineCount(p), 1);
}

// ------------------------------------------------------------------------------ posting

TEST_F(LinesWorld, ADeductionPostsItsRateRoundedAndItsAgencyAsAccountAndAgency) {
    auto* p = NewPaycheck();
    auto ded = NewRecord<IKVTEDed>(&IKVTEmployee::get_Deductions);
    ASSERT_EQ(ded->put_dcode(B("UW")), S_OK);
    ASSERT_EQ(ded->put_rate(25.004999), S_OK);
    ASSERT_EQ(ded->put_agency(B("UWAY")), S_OK);
    ASSERT_EQ(ded->put_otc2(B("CASIT")), S_OK);
    ASSERT_EQ(ded->put_cc1(B("100")), S_OK);
    ASSERT_EQ(ded->put_jobCode(B("BAKER")), S_OK);
    ASSERT_EQ(ded->put_miscInfo(B("pledge 2026")), S_OK);
    DetailPtr line = p->AddDeductionDetail(ded);
    // 25.004999 is meant as 25.005: it rounds up to the cent.
    EXPECT_EQ(Show(line), "D-UW 0.0000 25.01 ");
    EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_rate), 25.004999);
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "UWAY");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), "UWAY");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_tcode2), "CASIT");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_cc1), "100");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_jobCode), "BAKER");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), "pledge 2026");
}

// A payee account without a prenote date (none, or one before 1950) is prenoted; a dated account,
// 1 January 1950 included, takes the deposit.
TEST_F(LinesWorld, ADeductionPaidToAPayeeAccountIsAMemoDepositWithThePrenoteRule) {
    struct Case {
        LONG checking;
        DATE prenote;
        const char* code;
    } cases[] = {
        {0, Day(2024, 3, 1), "PPD32"}, {0, 0, "PPD33"},  {0, Day(1950, 1, 1), "PPD32"},
        {1, Day(1950, 1, 2), "PPD22"}, {1, 0, "PPD23"},  {1, Day(1949, 12, 31), "PPD23"},
        {1, Day(1950, 1, 1), "PPD22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto* p = NewPaycheck();
        auto ded = NewRecord<IKVTEDed>(&IKVTEmployee::get_Deductions);
        ASSERT_EQ(ded->put_dcode(B("UW")), S_OK);
        ASSERT_EQ(ded->put_bankChecking(c.checking), S_OK);
        ASSERT_EQ(ded->put_prenoteDate(c.prenote), S_OK);
        ASSERT_EQ(ded->put_bankTransit3rdParty(B("121000358")), S_OK);
        ASSERT_EQ(ded->put_bankAccount3rdParty(B("88001")), S_OK);
        ASSERT_EQ(ded->put_agency(B("UWAY")), S_OK);
        DetailPtr line = p->AddDeductionDirectDepositDetail(ded);
        EXPECT_EQ(Show(line), std::string("D-") + c.code + " 0.0000 0.00 M");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_dirDepTransit), "121000358");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "88001");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), "UWAY");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), EmployeeDescription());
        LONG memo = 0;
        EXPECT_EQ(line->get_IsMemo(&memo), S_OK);
        EXPECT_EQ(memo, 1);
    }
}

TEST_F(LinesWorld, ADirectDepositPostsTheAccountKindNeverAPrenoteAndTheNameOnTheAccount) {
    auto* p = NewPaycheck();
    auto dd = NewRecord<IKVTEDirDep>(&IKVTEmployee::get_DirectDeposits);
    ASSERT_EQ(dd->put_checking(1), S_OK);
    ASSERT_EQ(dd->put_prenoteDate(Day(2026, 6, 1)), S_OK);
    ASSERT_EQ(dd->put_transit(B("026009593")), S_OK);
    ASSERT_EQ(dd->put_account(B("4411")), S_OK);
    ASSERT_EQ(dd->put_nameOnAccount(B("Ada L. Quill")), S_OK);
    ASSERT_EQ(dd->put_isInternational(1), S_OK);
    ASSERT_EQ(dd->put_foreignBankName(B("Banque Alpine")), S_OK);
    DetailPtr line = p->AddDirectDepositDetail(dd);
    EXPECT_EQ(Show(line), "D-PPD22 0.0000 0.00 ");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_dirDepTransit), "026009593");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "4411");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), "Ada L. Quill");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_foreignBankName), "Banque Alpine");
    LONG international = 0;
    EXPECT_EQ(line->get_isInternational(&international), S_OK);
    EXPECT_EQ(international, 1);
    ASSERT_EQ(dd->put_checking(0), S_OK);
    EXPECT_EQ(Show(p->AddDirectDepositDetail(dd)), "D-PPD32 0.0000 0.00 ");
}

TEST_F(LinesWorld, AFringePostsAnEarningWithItsUnitsAmountRateAndCodes) {
    auto* p = NewPaycheck();
    auto fringe = NewRecord<IKVTEFringe>(&IKVTEmployee::get_FringeBenefits);
    ASSERT_EQ(fringe->put_ecode(B("BON")), S_OK);
    ASSERT_EQ(fringe->put_units(2.5), S_OK);
    ASSERT_EQ(fringe->put_amount(40), S_OK);
    ASSERT_EQ(fringe->put_rate(16), S_OK);
    ASSERT_EQ(fringe->put_rateCode(B("R1")), S_OK);
    ASSERT_EQ(fringe->put_agency(B("SELF")), S_OK);
    DetailPtr line = p->AddFringeEarningDetail(fringe);
    EXPECT_EQ(Show(line), "E-BON 2.5000 40.00 ");
    EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_rate), 16);
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_rateCode), "R1");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "SELF");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), "SELF");
    // An earning code the company lacks is refused, and the record's failure reaches the stage.
    ASSERT_EQ(fringe->put_ecode(B("NOPE")), S_OK);
    EXPECT_THROW(p->AddFringeEarningDetail(fringe), _com_error);
}

TEST_F(LinesWorld, InsuranceSharesGoToTheirPayeeAccountsWithTheAgencyOfTheCompanyCode) {
    auto ins = NewRecord<IKVTEIns>(&IKVTEmployee::get_Insurance);
    auto set = [&](const char* name, const char* value) { ASSERT_EQ(ins->put_Field(B(name), B(value)), S_OK); };
    set("icode", "HMO");
    set("bankChecking", "1");
    set("bankTransit3rdParty", "111000025");
    set("bankAccount3rdParty", "EE-ACCT");
    set("bankCheckingER", "0");
    set("bankTransit3rdPartyER", "222000111");
    set("bankAccount3rdPartyER", "ER-ACCT");
    set("same3rdPartyAccount", "0");
    ASSERT_EQ(ins->put_FieldDate(B("prenoteDate"), Day(2026, 5, 1)), S_OK);
    struct Case {
        LONG employer;
        const char* same;
        const char* companyCode;
        const char* line;
        const char* account;
        const char* agency;
    } cases[] = {
        {0, "0", "UW", "D-PPD22 0.0000 0.00 M", "EE-ACCT", "UWAY"},   // the deduction code's agency
        {0, "0", "HMOEE", "D-PPD22 0.0000 0.00 M", "EE-ACCT", "EE_HMO"},  // a code without one
        {1, "0", "ERHMO", "D-PPD32 0.0000 0.00 M", "ER-ACCT", "ER_HMO"},  // the employer's own account
        {1, "0", "OT", "D-PPD32 0.0000 0.00 M", "ER-ACCT", "LEAVE"},
        {1, "1", "ERHMO", "D-PPD22 0.0000 0.00 M", "EE-ACCT", "ER_HMO"},  // one account for both shares
        {1, "0", "NOPE", "D-PPD32 0.0000 0.00 M", "ER-ACCT", ""},         // not a company code
        {0, "0", "", "D-PPD22 0.0000 0.00 M", "EE-ACCT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.companyCode) + " employer " + std::to_string(c.employer) + " same " + c.same);
        set("same3rdPartyAccount", c.same);
        auto* p = NewPaycheck();
        DetailPtr line = p->AddInsuranceDetail(ins, c.employer, c.companyCode);
        EXPECT_EQ(Show(line), c.line);
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), c.account);
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), c.agency);
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), EmployeeDescription());
    }
    // An enrolment whose payee accounts were never prenoted gets the prenote of the share's account.
    ASSERT_EQ(ins->put_FieldDate(B("prenoteDate"), 0), S_OK);
    set("same3rdPartyAccount", "0");
    EXPECT_EQ(Show(NewPaycheck()->AddInsuranceDetail(ins, 0, "UW")), "D-PPD23 0.0000 0.00 M");
    EXPECT_EQ(Show(NewPaycheck()->AddInsuranceDetail(ins, 1, "ERHMO")), "D-PPD33 0.0000 0.00 M");
}

// ------------------------------------------------------------------------------ tax lines

TEST_F(LinesWorld, TaxLinesAreCalculatedEmployerTaxesMarkedAndThirdPartyChecksCarryTheirPair) {
    auto tax = NewRecord<IKVTETax>(&IKVTEmployee::get_Taxes);
    auto post = [&](CEPaycheck* p, const char* code, double amount) {
        ASSERT_EQ(tax->put_tcode(B(code)), S_OK);
        DetailPtr line = p->AddTaxDetail(tax, 1000.00004, 0.062, amount, "comment");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), "comment");
        EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_rate), 0.062);
        // Made by the calculation, an employer's line ("R") as much as any other.
        LONG calculated = 0;
        ASSERT_EQ(line->get_IsCalculated(&calculated), S_OK);
        EXPECT_EQ(calculated, 1);
    };
    struct Case {
        const char* kind;
        std::vector<std::pair<const char*, double>> posts;
        Log lines;
    } cases[] = {
        {"", {{"FUTA", 6.0}}, {"T-FUTA 1000.0000 6.00 R"}},
        {"3Pty", {{"FUTA", 6.0}}, {"T-FUTA 1000.0000 6.00 R"}},
        {"", {{"SS", 62.0}}, {"T-SS 1000.0000 62.00 C"}},
        {"3Pty",
         {{"SS", 62.0}, {"SS", 1.5}},
         {"T-SS 1000.0000 62.00 C", "T-SS3P 1000.0000 62.00 C", "T-SS 1000.0000 1.50 C"}},
        {"3Pty", {{"MED3P", 14.5}}, {"T-MED3P 1000.0000 14.50 C", "T-MED 1000.0000 0.00 C"}},
        // The company has no "FIT3P": the check carries the one line, and nothing fails.
        {"3Pty", {{"FIT", 120.0}}, {"T-FIT 1000.0000 120.00 C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.posts[0].first);
        auto* p = NewPaycheck(c.kind);
        for (const auto& [code, amount] : c.posts) post(p, code, amount);
        EXPECT_EQ(Shown(p), c.lines);
    }
    // A code the company lacks is refused and makes no line.
    auto* p = NewPaycheck();
    ASSERT_EQ(tax->put_tcode(B("NYSIT")), S_OK);
    EXPECT_THROW(p->AddTaxDetail(tax, 0, 0, 1, ""), _com_error);
    EXPECT_EQ(LineCount(p), 0);
}

// ------------------------------------------------------------------------------ to-date lookups

TEST_F(LinesWorld, PeriodLookupsReadTheCheckDatesPeriodAndRoundTheSumOnce) {
    auto* p = NewPaycheck();
    RawLine(p, "E", "BON", 0.005);
    RawLine(p, "E", "REG", 100.0);
    using K = kvt_bstr_t;
    // History of employee 100: 9 Jan (REG 40 h 800), 29 May (REG 40 h 820 taxable 810, BON
    // 100.004, OT 2 h 60), 5 Jun (REG 8 h 161); 19 Dec 2025 (OT 31).
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("REG"), false), 1781.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("REG"), true), 1881.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("BON"), false), 100.00);
    // 100.004 and the current 0.005 (which the paycheck's own sum gives as 0.01).
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("BON"), true), 100.01);
    EXPECT_DOUBLE_EQ(p->GetYtdHours(K("E"), K("REG"), false), 88);
    EXPECT_DOUBLE_EQ(p->GetQtdAmount(K("E"), K("REG"), false), 981.00);
    EXPECT_DOUBLE_EQ(p->GetQtdTaxable(K("E"), K("REG")), 971.00);
    EXPECT_DOUBLE_EQ(p->GetMtdAmount(K("E"), K("REG"), false), 161.00);
    EXPECT_DOUBLE_EQ(p->GetMtdHours(K("E"), K("OT"), false), 0);
    EXPECT_DOUBLE_EQ(p->GetDtdAmount(K("E"), K("REG"), false), 161.00);
    // A pair without history: only what the paycheck carries.
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("D"), K("UW"), false), 0);
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("OT"), false), 60.00);
    // The month of a given date, whatever the check date; codes are taken as given.
    EXPECT_DOUBLE_EQ(p->GetMtdAmountAsOf(COleDateTime(2026, 5, 31, 0, 0, 0), K("E"), K("REG")), 820.00);
    EXPECT_DOUBLE_EQ(p->GetMtdAmountAsOf(COleDateTime(2025, 12, 31, 0, 0, 0), K("E"), K("OT")), 31.00);

    auto* nextDay = NewPaycheck("", Day(2026, 6, 6));
    EXPECT_DOUBLE_EQ(nextDay->GetDtdAmount(K("E"), K("REG"), false), 0);
    EXPECT_DOUBLE_EQ(nextDay->GetMtdAmount(K("E"), K("REG"), false), 161.00);
}

TEST_F(LinesWorld, TheCompanySwitchOfOneSelectsTheTotalsOfTheSocialSecurityNumber) {
    for (int value : {0, 2, 1}) {
        SCOPED_TRACE(value);
        RunSql("UPDATE Company SET useSSYTD = " + std::to_string(value) + " WHERE co = 'TST'");
        company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
        auto* p = NewPaycheck();
        // Employee 102 shares 100's number and was paid 250 of REG in February.
        double expected = value == 1 ? 2031.00 : 1781.00;
        EXPECT_DOUBLE_EQ(p->GetYtdAmount(kvt_bstr_t("E"), kvt_bstr_t("REG"), false), expected);
    }
    RunSql("UPDATE Company SET useSSYTD = 0 WHERE co = 'TST'");
}

TEST_F(LinesWorld, EarnTypeSumsAddEveryCodeOfTheTypeAndTheFinderTakesTheFirst) {
    auto* p = NewPaycheck();
    // BON (100.004) and OT (60) are of "FMLA"; ERHMO is "fmla" and never matches it.
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnTypeAtCheckDate("FMLA"), 160.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnType("FMLA", COleDateTime(2025, 3, 1, 0, 0, 0)), 31.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnTypeAtCheckDate("Fmla"), 0);
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnTypeAtCheckDate(""), 0);

    EntityPtr first = p->FindEarningByEarnType("FMLA");
    BSTR key = nullptr;
    ASSERT_EQ(first->get_KeyFieldValue(&key), S_OK);
    EXPECT_EQ(Take(key), "BON");  // the company lists its codes in code order
    for (const char* type : {"", "Fmla", "Vacation"}) {
        SCOPED_TRACE(type);
        try {
            p->FindEarningByEarnType(type);
            ADD_FAILURE() << "found";
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_FAIL);
        }
        EXPECT_EQ(LastError(p), std::string("Could not find CEarn with earnType: ") + type);
    }
}

// An employee whose year-to-date totals cannot be read, as when their query fails.
class CFailingTotalsEmployee : public CEmployee {
public:
    HRESULT get_YTD(DATE, IKVTCollection** pVal) override {
        if (pVal) *pVal = nullptr;
        return Error(E_FAIL, "The totals are not available.", "");
    }
};

TEST_F(LinesWorld, ATotalThatCannotBeReadFailsTheStageInsteadOfCountingZero) {
    CComObject<CFailingTotalsEmployee>* employee = nullptr;
    ASSERT_EQ(CComObject<CFailingTotalsEmployee>::CreateInstance(&employee), S_OK);
    _com_ptr_t<IKVTEmployee> held(static_cast<IKVTEmployee*>(employee));
    ASSERT_EQ(employee->put_Parent(company_), S_OK);
    ASSERT_EQ(employee->Load(B("100"), 0), S_OK);
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_Parent(EntityPtr(held)), S_OK);
    RawLine(p, "E", "REG", 100.0);
    hook_ = [](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage != "CalculateTaxes") return S_OK;
        return vosk::paysetup::Guard([&] {
            paycheck.GetYtdAmount(kvt_bstr_t("E"), kvt_bstr_t("REG"), false);
            return S_OK;
        });
    };
    EXPECT_EQ(Calc(p), E_FAIL);
    Log errors;
    for (const std::string& line : progress_)
        if (line.rfind("E:", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, (Log{"E:Could not read the year-to-date amount of E-REG: The totals are not available.",
                           "E:Failed to calculate taxes.", "E:Failed to calculate paycheck!",
                           "E:Last Error Code 0x80004005"}));
    // Outside a calculation the failure reaches the caller the same way; the other periods read.
    EXPECT_THROW(p->GetYtdHours(kvt_bstr_t("E"), kvt_bstr_t("REG"), true), _com_error);
    EXPECT_THROW(p->GetYtdAmountByEarnTypeAtCheckDate("FMLA"), _com_error);
    EXPECT_DOUBLE_EQ(p->GetQtdAmount(kvt_bstr_t("E"), kvt_bstr_t("REG"), false), 981.00);
}

}  // namespace
}  // namespace paycheck4_test

// A paycheck's limits on its figures; script calculation codes and insurance expressions during a
// calculation; automatic pays; the pay type's settings; the pre-calculation entry points.
#include "tests/employee/paycheck4/lines_world.h"

namespace paycheck4_test {
namespace {

// ------------------------------------------------------------------------------ limits

// An amount beyond what a paycheck keeps to the cent, or hours beyond what a line may carry in a
// period, is refused naming the line: at entry (the line cannot be saved) and at calculation
// (the check is not calculated). The company's MaxHoursPerPeriod raises the hours' bound.
TEST_F(LinesWorld, FiguresBeyondWhatAPaycheckHoldsAreRefusedNamingTheLine) {
    const struct {
        double amount, hours;
        const char* error;
    } cases[] = {
        {1e15, 0, "Earning line REG: the amount 1000000000000000.00 is beyond the largest a paycheck holds "
                  "(90071992547409.91)."},
        {-1e15, 0, "Earning line REG: the amount -1000000000000000.00 is beyond the largest a paycheck holds "
                   "(90071992547409.91)."},
        {100, 1e9, "Earning line REG: 1000000000.00 hours are beyond the 8784.00 a line may carry in a pay "
                   "period (the company's MaxHoursPerPeriod raises it)."},
        {100, 9.3e18, "Earning line REG: 9300000000000000000.00 hours are beyond the 8784.00 a line may carry "
                      "in a pay period (the company's MaxHoursPerPeriod raises it)."},
        {100, 8785, "Earning line REG: 8785.00 hours are beyond the 8784.00 a line may carry in a pay period "
                    "(the company's MaxHoursPerPeriod raises it)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto* p = NewPaycheck();
        DetailPtr line = RawLine(p, "E", "REG", c.amount);
        ASSERT_EQ(line->put_hours(c.hours), S_OK);
        LONG canSave = 1;
        ASSERT_EQ(EntityPtr(line)->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 0);
        BSTR why = nullptr;
        ASSERT_EQ(EntityPtr(line)->get_LastError(&why), S_OK);
        EXPECT_EQ(Take(why), std::string(c.error) + "\n");

        progress_.clear();
        EXPECT_EQ(Calc(p), E_INVALIDARG);
        EXPECT_NE(std::find(progress_.begin(), progress_.end(), std::string("E:") + c.error), progress_.end());
    }

    // The largest figures pass the line's check; the company raises the hours' bound.
    {
        auto* p = NewPaycheck();
        DetailPtr line = RawLine(p, "E", "REG", 90071992547409.91);
        ASSERT_EQ(line->put_hours(-8784), S_OK);
        LONG canSave = 0;
        ASSERT_EQ(EntityPtr(line)->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 1);
    }
    RunSql("UPDATE Company SET maxHoursPerPeriod = 20000 WHERE co = 'TST'");
    ASSERT_EQ(company_->Refresh(), S_OK);
    EXPECT_EQ(vosk::paycheck::limits::MaxHours(company_), 20000);
    auto* p = NewPaycheck();
    DetailPtr line = RawLine(p, "E", "REG", 100);
    ASSERT_EQ(line->put_hours(10000), S_OK);
    LONG canSave = 0;
    ASSERT_EQ(EntityPtr(line)->get_CanSaveChanges(&canSave), S_OK);
    EXPECT_EQ(canSave, 1);
    RunSql("UPDATE Company SET maxHoursPerPeriod = NULL WHERE co = 'TST'");
    ASSERT_EQ(company_->Refresh(), S_OK);
    EXPECT_EQ(vosk::paycheck::limits::MaxHours(company_), 8784);
}

// ------------------------------------------------------------------------------ script codes

TEST_F(LinesWorld, CalcCodesGoToTheRunnerWithTheirPrefixAndToTheScriptWithTheLinesIndex) {
    auto* p = NewPaycheck();
    RawLine(p, "E", "REG", 100.0);
    hook_ = [](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage != "DirectDeposits") return S_OK;
        return vosk::paysetup::Guard([&] {
            CEPaycheck::DetailPtr line = paycheck.AddDetail("D", "PPD22", 0, 55.5);
            paycheck.EvaluateScriptCalcCode(line, "PPD", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "S_PPD", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "S_", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "s_PPD", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "", nullptr);
            return S_OK;
        });
    };
    ASSERT_EQ(Calc(p), S_OK);
    EXPECT_EQ(log_, (Log{"script:PPD|1|D|PPD22|0|0|55.5", "runner:S_PPD||||||", "runner:S_||||||",
                         "script:s_PPD|1|D|PPD22|0|0|55.5"}));

    // Outside a calculation a script code runs nothing; a runner code still runs.
    log_.clear();
    CEPaycheck::DetailPtr line = p->AddDetail("E", "REG", 1, 1);
    EXPECT_EQ(p->EvaluateScriptCalcCode(line, "PPD", nullptr), S_OK);
    EXPECT_EQ(p->EvaluateScriptCalcCode(line, "S_PPD", nullptr), S_OK);
    EXPECT_EQ(log_, (Log{"runner:S_PPD||||||"}));
}

TEST_F(LinesWorld, AnInsuranceExpressionsNumberBecomesADeductionLineAndAnythingElseNone) {
    _variant_t answer;
    host_.object->add(u"EvalFn", [&answer](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        if (args.size() != 2 || args[1]->vt != (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return VariantCopy(args[1]->pvarVal, &answer);
    });
    struct Case {
        _variant_t value;
        Log lines;
    } cases[] = {
        {_variant_t(12.3456), {"D-MED 0.0000 12.35 I"}},
        {_variant_t(static_cast<LONG>(-5)), {"D-MED 0.0000 -5.00 I"}},
        {_variant_t(static_cast<short>(7)), {"D-MED 0.0000 7.00 I"}},
        {_variant_t(2.5f), {"D-MED 0.0000 2.50 I"}},
        {_variant_t(0.0), {}},
        {_variant_t(), {}},
        {_variant_t(_bstr_t("12")), {}},
        {_variant_t(true), {}},  // a yes/no answer is no amount
    };
    RunSql("UPDATE CInsPlan SET scriptFunction = 'PlanShare()' WHERE co = 'TST' AND icode = 'HMO'");
    EntityPtr plan;
    {
        IDispatch* raw = nullptr;
        ASSERT_EQ(company_->GetEntity(B("VoskCompany.CInsPlan"), B("HMO"), 0, &raw), S_OK);
        plan = EntityPtr(_com_ptr_t<IDispatch>(raw, false));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(Text(&c.value));
        answer = c.value;
        auto* p = NewPaycheck();
        RawLine(p, "E", "REG", 100.0);
        Log seen;
        hook_ = [&](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
            if (stage != "PostInsurance") return S_OK;
            return vosk::paysetup::Guard([&] {
                LONG before = LineCount(&paycheck);
                paycheck.EvaluateScriptFunction(nullptr, plan, "PlanShare()", "MED", "", nullptr);
                for (LONG i = before; i < LineCount(&paycheck); ++i) {
                    seen.push_back(Show(Line(&paycheck, i)));
                    EXPECT_EQ(Str(Line(&paycheck, i), &IKVTEPaycheckDetail::get_Comment), "PlanShare()");
                }
                return S_OK;
            });
        };
        ASSERT_EQ(Calc(p), S_OK);
        // Pretax and regular insurance each evaluate it.
        Log expected = c.lines;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(seen, expected);
    }
}

// ------------------------------------------------------------------------------ automatic pays

class AutoPayWorld : public LinesWorld {
protected:
    static void SetUpTestSuite() {
        LinesWorld::SetUpTestSuite();
        RunSql(R"SQL(
DELETE FROM CAutoPost WHERE co = 'TST'
INSERT INTO CAutoPost (co, det, detCode, hours, amount, checkAttributes) VALUES ('TST', 'E', 'BON', 1.23456, 25.125, '')
INSERT INTO CAutoPost (co, det, detCode, amount, checkAttributes) VALUES ('TST', 'D', 'UW', 3, 'Bonus')
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, hours, rate, amount, rateCode, otc4, cc2, jobCode, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-06-05', '2026-12-31', 'E', 'REG', 4, 20, 80, 'R1', 'CASIT', 'SF', 'BAKER', '', 1)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-01-01', '2026-06-05', 'D', 'UW', 2, '', 2)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-01-01', '2026-06-04', 'D', 'MED', 9, '', 3)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-06-06', '2026-12-31', 'D', 'MED', 8, '', 4)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-01-01', '2026-12-31', 'E', 'BON', 50, 'Bonus', 5)
)SQL");
    }
};

TEST_F(AutoPayWorld, CompanyPostsComeFirstThenThePaysInForceOnTheCheckDateOfItsPayType) {
    struct Case {
        const char* kind;
        Log lines;
    } cases[] = {
        {"", {"E-BON 1.2346 25.13 ", "D-UW 0.0000 2.00 ", "E-REG 4.0000 80.00 "}},
        {"Bonus",
         {"D-UW 0.0000 3.00 ", "E-BON 1.2346 25.13 ", "D-UW 0.0000 2.00 ", "E-BON 0.0000 50.00 ",
          "E-REG 4.0000 80.00 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto* p = NewPaycheck(c.kind);
        ASSERT_EQ(p->ApplyAutoPays(), S_OK);
        EXPECT_EQ(Shown(p), c.lines);
    }
    auto* p = NewPaycheck();
    ASSERT_EQ(p->ApplyAutoPays(), S_OK);
    DetailPtr post = Line(p, 0), pay = Line(p, 2);
    EXPECT_DOUBLE_EQ(Num(post, &IKVTEPaycheckDetail::get_rate), 0.0);
    EXPECT_DOUBLE_EQ(Num(pay, &IKVTEPaycheckDetail::get_rate), 20);
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_rateCode), "R1");
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_tcode4), "CASIT");
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_cc2), "SF");
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_jobCode), "BAKER");
    // Each call adds the lines again.
    ASSERT_EQ(p->ApplyAutoPays(), S_OK);
    EXPECT_EQ(LineCount(p), 6);
}

TEST_F(AutoPayWorld, ARefusedPostEndsTheCallWithTheLinesBeforeIt) {
    RunSql("INSERT INTO CAutoPost (co, det, detCode, amount, checkAttributes) VALUES ('TST', 'E', 'GONE', 1, '')");
    auto* p = NewPaycheck();
    EXPECT_EQ(p->ApplyAutoPays(), E_FAIL);
    RunSql("DELETE FROM CAutoPost WHERE co = 'TST' AND detCode = 'GONE'");
    EXPECT_EQ(Shown(p), (Log{"E-BON 1.2346 25.13 "}));
}

// ------------------------------------------------------------------------------ pay type settings

TEST_F(LinesWorld, ThePayTypesSettingsOverwriteSomeFieldsAndFillOnlyTheEmptyOthers) {
    RunSql(R"SQL(
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('TST', 'Holiday', 'Holiday pay', 'TST-CA-HOL')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, specialCheck, taxFrequency, deductionMultiplier,
    dedBlocks, earnBlocks, taxBlocks, dirDepBlocked, accrualsBlocked, distributionsBlocked, userMemo, checkstubMemo,
    blockInsurance, dirDepBlocks, ovFITWPercent, ovSITWPercent, weeksWorkedBlocked, blockAdditionalTax)
  VALUES ('TST', 'TST-CA-HOL', 'Holiday', 1, 'M', 0, 'UW', 'OT', 'CASDI', 1, 1, 1, 'holiday', 'Happy holidays',
    1, 'PPD22', 10, 5, 1, 1)
)SQL");
    auto* p = NewPaycheck("Holiday");
    // Values the paycheck has: the "when empty" ones keep theirs, the others are overwritten.
    ASSERT_EQ(p->put_taxFrequency(B("W")), S_OK);
    ASSERT_EQ(p->put_userMemo(B("mine")), S_OK);
    ASSERT_EQ(p->put_ovFITWPercent(20), S_OK);
    ASSERT_EQ(p->put_deductionMultiplier(2), S_OK);
    ASSERT_EQ(p->put_taxBlocks(B("FIT")), S_OK);
    p->LoadCheckAttributes();
    auto text = [&](HRESULT (IKVTEPaycheck::*get)(BSTR*)) {
        BSTR raw = nullptr;
        EXPECT_EQ((p->*get)(&raw), S_OK);
        return Take(raw);
    };
    auto number = [&](HRESULT (IKVTEPaycheck::*get)(LONG*)) {
        LONG v = -1;
        EXPECT_EQ((p->*get)(&v), S_OK);
        return v;
    };
    auto real = [&](HRESULT (IKVTEPaycheck::*get)(double*)) {
        double v = -1;
        EXPECT_EQ((p->*get)(&v), S_OK);
        return v;
    };
    using P = IKVTEPaycheck;
    EXPECT_EQ(number(&P::get_specialCheck), 1);
    EXPECT_EQ(text(&P::get_taxFrequency), "W");
    EXPECT_EQ(number(&P::get_deductionMultiplier), 0);
    EXPECT_EQ(text(&P::get_dedBlocks), "UW");
    EXPECT_EQ(text(&P::get_earnBlocks), "OT");
    EXPECT_EQ(text(&P::get_taxBlocks), "CASDI");
    EXPECT_EQ(number(&P::get_dirDepBlocked), 1);
    EXPECT_EQ(number(&P::get_accrualsBlocked), 1);
    EXPECT_EQ(number(&P::get_distributionsBlocked), 1);
    EXPECT_EQ(text(&P::get_userMemo), "holiday");
    EXPECT_EQ(text(&P::get_checkstubMemo), "Happy holidays");
    EXPECT_EQ(number(&P::get_blockInsurance), 1);
    EXPECT_EQ(text(&P::get_dirDepBlocks), "PPD22");
    EXPECT_DOUBLE_EQ(real(&P::get_ovFITWPercent), 20);
    EXPECT_DOUBLE_EQ(real(&P::get_ovSITWPercent), 5);
    EXPECT_EQ(number(&P::get_wwType), 99);
    EXPECT_EQ(number(&P::get_blockAdditionalTax), 1);

    // Through a calculation the weeks-worked block is reported; without it wwType goes back to 0.
    RawLine(p, "E", "REG", 100.0);
    ASSERT_EQ(Calc(p), S_OK);
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), "N:Blocking weeks worked on paycheck."), progress_.end());
    RunSql("UPDATE CCheckAttributeDetail SET weeksWorkedBlocked = 0 WHERE checkAttributeID = 'TST-CA-HOL'");
    auto* plain = NewPaycheck("Holiday");
    ASSERT_EQ(plain->put_wwType(99), S_OK);
    plain->LoadCheckAttributes();
    LONG ww = -1;
    EXPECT_EQ(plain->get_wwType(&ww), S_OK);
    EXPECT_EQ(ww, 0);
}

// ------------------------------------------------------------------------------ pre-calculation

TEST_F(LinesWorld, PreCalculateStoresTheCalculatedCheckAndAFailedOneNot) {
    // A stored entry paycheck with one line.
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_Mode(PaycheckCalculateModeEntry), S_OK);
    ASSERT_EQ(p->put_calendarId(B("TST-2024-02")), S_OK);
    ASSERT_EQ(p->put_batch(B("A")), S_OK);
    RawLine(p, "E", "REG", 100.0);
    ASSERT_EQ(p->SaveChanges(), S_OK) << LastError(p);
    ASSERT_EQ(Details(p)->Save(), S_OK);

    hook_ = [](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage != "PostDeductions") return S_OK;
        return vosk::paysetup::Guard([&] {
            paycheck.AddDetail("D", "UW", 0, 5);
            return S_OK;
        });
    };
    ASSERT_EQ(p->PreCalculate(nullptr), S_OK);
    LONG mode = -1;
    EXPECT_EQ(p->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, PaycheckCalculateModePrecalc);
    EXPECT_EQ(LineCount(p), 3);  // REG, and UW from both deduction stages

    // A failing calculation stores nothing and says so.
    auto* failing = NewPaycheck();
    RawLine(failing, "E", "REG", 100.0);
    hook_ = [](CEPaycheck&, const std::string& stage, LONG) { return stage == "CalculateTaxes" ? E_FAIL : S_OK; };
    EXPECT_EQ(failing->PreCalculate(nullptr), E_FAIL);
    LONG isNew = 0;
    EXPECT_EQ(failing->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);
}

TEST_F(LinesWorld, PrecalcLaborMovesThePaycheckToTheStoredPrecalculationAndBuildsItsLabor) {
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_Mode(PaycheckCalculateModeEntry), S_OK);
    Log built;
    hook_ = [&](CEPaycheck&, const std::string& stage, LONG) {
        built.push_back(stage);
        return stage == "BuildLaborDistribution" ? S_FALSE : S_OK;
    };
    EXPECT_EQ(p->PrecalcLabor(lines_.get()), S_FALSE);
    EXPECT_EQ(built, (Log{"BuildLaborDistribution"}));
    LONG mode = -1, isNew = -1;
    EXPECT_EQ(p->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, PaycheckCalculateModePrecalc);
    EXPECT_EQ(p->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0);
}

}  // namespace
}  // namespace paycheck4_test

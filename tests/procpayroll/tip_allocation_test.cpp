// Tip allocation: the step's call, its result lines and result codes, the procedure's allocation
// over payroll C1 of the small history, and the properties dialog.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "procpayroll/run/TipAllocation.h"
#include "tests/procpayroll/ytd_world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

// Payroll C1 (process 7): "   123" took 5,000.00 of gross receipts and reported 100.00 of tips in
// 40 hours; "   124" took 3,000.00 and reported 100.00 in 20 hours. At 8% the shortfall is
// 640.00 - 200.00 = 440.00.
constexpr const char* kTipsSql =
    "INSERT INTO CEarn (co, ecode, earnType, hoursWorked) VALUES ('A1', 'REG', 'Reg', 1)\n"
    "INSERT INTO CEarn (co, ecode, earnType, hoursWorked) VALUES ('A1', 'RCPT', 'MemoGrsRecpt', 0)\n"
    "INSERT INTO CEarn (co, ecode, earnType, hoursWorked) VALUES ('A1', 'TIPS', 'Tips', 0)\n"
    "INSERT INTO CEarn (co, ecode, earnType, hoursWorked) VALUES ('A1', 'TALLOC', 'MemoTipAlloc', 0)\n"
    "INSERT INTO CCalendar (co, calendarId, checkDate) VALUES ('A1', 'C1', '2023-02-10')\n"
    "UPDATE CCalendar SET process = 7 WHERE calendarId = 'C1'\n"
    "INSERT INTO CService (co, serviceCode, startDate) VALUES ('A1', 'TipAllocation', '2020-01-01')\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('11111111-1111-1111-1111-111111111111', 'A1', 3, 'E', 'RCPT', 0, 0, 5000)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('11111111-1111-1111-1111-111111111111', 'A1', 4, 'E', 'TIPS', 0, 0, 100)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('22222222-1111-1111-1111-111111111111', 'A1', 2, 'E', 'RCPT', 0, 0, 3000)\n"
    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, rate, amount) VALUES "
    "('22222222-1111-1111-1111-111111111111', 'A1', 3, 'E', 'TIPS', 0, 0, 100)\n";

class TipAllocation : public HistoryWorld {
protected:
    void SetUp() override {
        HistoryWorld::SetUp();
        RunSql(kTipsSql);
    }
    StepRun Tip(std::initializer_list<std::pair<const char*, const char*>> extra) {
        CPropertiesBlock block;
        block.SetAt("CalendarId", "C1");
        block.SetAt("Level", "Calculated");
        block.SetAt("Rate", "0.08");
        for (const auto& [k, v] : extra) block.SetAt(k, v);
        return Run("VoskProcPayroll.TipAllocation", "A1", static_cast<const char*>(block.Pack()));
    }
    // The allocation lines: employee, amount, stamp.
    static std::string Lines() {
        return Rows("SELECT h.id, d.amount, d.agencyProcess FROM EPayHistDetail d "
                    "JOIN EPayHist h ON CAST(h.TRANS AS varchar(40)) = d.TRANS "
                    "WHERE d.detCode = 'TALLOC' ORDER BY h.id, d.subTrans");
    }
};

TEST(TipAllocationText, CallAndResultLines) {
    EXPECT_EQ(std::string(CTipAllocation::CallText("C1", 0.08f, 1, 0)),
              "{? = call KVT_TipAllocation('C1',0.080000,1,0)}");
    EXPECT_EQ(std::string(CTipAllocation::CallText("O'K", 0.0f, 0, 1)),
              "{? = call KVT_TipAllocation('O''K',0.000000,0,1)}");
    struct Case {
        long code;
        const char* line;
        int kind;
    };
    const Case cases[] = {
        {0, "Result Msg: Okay", 0},
        {2, "Result Msg: No hours found", 0},
        {3, "Result Msg: The allocation rate is zero", 1},
        {4, "Result Msg: No trans number for employee", 2},
        {5, "Result Msg: Company has no tip allocation service", 1},
        {7, "Result Msg: Shortfall total was zero", 0},
        {8, "Result Msg: No tip allocation memo code. Setup a company earning code with a type of MemoTipAlloc", 2},
        {12, "Result Value: 12", 2},
        {-3, "Result Value: -3", 2},
    };
    for (const Case& c : cases) {
        int kind = -1;
        EXPECT_EQ(std::string(CTipAllocation::ResultLine(c.code, &kind)), c.line);
        EXPECT_EQ(kind, c.kind) << c.code;
    }
}

TEST_F(TipAllocation, ByReceiptsAndByHoursToTheCent) {
    StepRun run = Tip({{"AllocationMethod", "1"}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"TipAllocation"});
    EXPECT_EQ(run.Texts("action"), (Texts{"Using Calendar ID: C1", "Allocation Rate: 0.08", "Not Recalcing Voids",
                                          "Distributed by Receipts", "Result Msg: Okay"}));
    EXPECT_EQ(run.code, 0);
    // Shares 400 - 100 = 300 and 240 - 100 = 140 of the 440.00.
    EXPECT_EQ(Lines(), "   123 300 7 |    124 140 7");

    // By hours: 640 x 40/60 - 100 = 326.67 and 640 x 20/60 - 100 = 113.33; run again, the payroll's
    // own lines are replaced, not added to.
    run = Tip({{"AllocationMethod", "0"}});
    EXPECT_EQ(run.Texts("action")[3], "Distributed by Hours");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Lines(), "   123 326.67 7 |    124 113.33 7");
    EXPECT_EQ(QueryText("SELECT CAST(SUM(amount) AS varchar) FROM ELaborDist WHERE detCode = 'TALLOC'"), "440");
}

TEST_F(TipAllocation, CountedChecksCarryTheAllocationIntoTheirYearToDates) {
    StepRun run = Run("A1", Block({{"Recalc", "1"}, {"year", "2023"}}));
    ASSERT_EQ(run.code, 0);
    Tip({{"AllocationMethod", "1"}});
    EXPECT_EQ(Rows("SELECT ID, aamount, qamount1 FROM EYtd WHERE detCode = 'TALLOC' ORDER BY ID"),
              "   123 300 300 |    124 140 140");
    // A rebuild from history gives the same rows.
    Run("A1", Block({{"Recalc", "1"}, {"year", "2023"}}));
    EXPECT_EQ(Rows("SELECT ID, aamount, qamount1 FROM EYtd WHERE detCode = 'TALLOC' ORDER BY ID"),
              "   123 300 300 |    124 140 140");
    // With nothing to allocate the payroll's own lines go, from history and the totals alike.
    RunSql("UPDATE EPayHistDetail SET amount = 1000 WHERE detCode = 'TIPS'");
    run = Tip({{"AllocationMethod", "1"}});
    EXPECT_EQ(run.Texts("action").back(), "Result Msg: Shortfall total was zero");
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(Lines(), "");
    EXPECT_EQ(Rows("SELECT ID, aamount FROM EYtd WHERE detCode = 'TALLOC' ORDER BY ID"), "   123 0 |    124 0");
}

TEST_F(TipAllocation, RefusalsEndWithTheProcedureCode) {
    struct Case {
        const char* setup;
        const char* rate;
        const char* kind;
        const char* line;
        long code;
    };
    const Case cases[] = {
        {"DELETE FROM CService", "0.08", "warning", "Result Msg: Company has no tip allocation service", 5},
        {"", "x", "warning", "Result Msg: The allocation rate is zero", 3},
        {"DELETE FROM CEarn WHERE ecode = 'TALLOC'", "0.08", "error",
         "Result Msg: No tip allocation memo code. Setup a company earning code with a type of MemoTipAlloc", 8},
        {"DELETE FROM EPayHistDetail WHERE detCode = 'RCPT'", "0.08", "warning", "Result Msg: No gross receipts found",
         6},
        {"UPDATE EInfo SET tipped = NULL", "0.08", "action", "Result Msg: No employees found", 1},
        {"DROP PROCEDURE dbo.KVT_TipAllocation\nGO\nCREATE PROCEDURE dbo.KVT_TipAllocation @c varchar(40), @r float, "
         "@m int, @v int AS RETURN 12",
         "0.08", "error", "Result Value: 12", 12},
    };
    for (const Case& c : cases) {
        vosk::fixtures::TestHome fresh;
        ASSERT_EQ(RegisterProcessors(fresh.path()).status, 0);
        RunSql(kHistorySql);
        RunSql(kTipsSql);
        if (*c.setup) RunSql(c.setup);
        StepRun run = Tip({{"Rate", c.rate}});
        EXPECT_EQ(run.Texts(c.kind).back(), c.line) << c.setup;
        EXPECT_TRUE(run.goodbye);
        EXPECT_EQ(run.code, c.code) << c.line;
        EXPECT_EQ(Lines(), "") << c.line;
    }
}

TEST_F(TipAllocation, AManualLevelOrAFailedCallRunsNothing) {
    for (const char* level : {"", "calculated", "Manual"}) {
        StepRun run = Tip({{"Level", level}});
        EXPECT_EQ(run.Texts("action"), Texts{"Manual tip allocation"}) << level;
        EXPECT_EQ(run.code, 0);
    }
    EXPECT_EQ(Lines(), "");

    RunSql("DROP PROCEDURE dbo.KVT_TipAllocation");
    StepRun run = Tip({});
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("KVT_TipAllocation"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "Result Value: -1");
    EXPECT_EQ(run.code, -1);
}

TEST_F(TipAllocation, RecalculatingVoidsAdjustsTheVoidedChecksPayroll) {
    Tip({{"AllocationMethod", "1"}});
    // Payroll C4 (process 9) voids the check of "   124" in C1: C1 is allocated again over the
    // checks still standing, the change stamped with C4's process.
    RunSql("INSERT INTO CCalendar (co, calendarId, checkDate) VALUES ('A1', 'C4', '2023-03-10')\n"
           "UPDATE CCalendar SET process = 9 WHERE calendarId = 'C4'\n"
           "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS, IsVoid, VOIDEDTRANS) VALUES "
           "('A1', '   124', '2023-03-10', 'C4', '77777777-1111-1111-1111-111111111111', 1, "
           "'22222222-1111-1111-1111-111111111111')");
    CPropertiesBlock block;
    block.SetAt("CalendarId", "C4");
    block.SetAt("Level", "Calculated");
    block.SetAt("Rate", "0.08");
    block.SetAt("RecalcVoids", "1");
    block.SetAt("AllocationMethod", "1");
    StepRun run = Run("VoskProcPayroll.TipAllocation", "A1", static_cast<const char*>(block.Pack()));
    EXPECT_EQ(run.Texts("action")[2], "Recalcing Voids");
    // C4 itself has no tipped standing check; C1 now has 400 - 100 = 300.00 to allocate, all to
    // "   123", who holds it already: nothing changes for him, and "   124"'s voided check keeps its line.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Lines(), "   123 300 7 |    124 140 7");

    // Without receipts of its own, "   123"'s line is taken back by C4's process.
    RunSql("UPDATE EPayHistDetail SET amount = 3000 WHERE detCode = 'RCPT' AND "
           "TRANS = '11111111-1111-1111-1111-111111111111'");
    run = Run("VoskProcPayroll.TipAllocation", "A1", static_cast<const char*>(block.Pack()));
    EXPECT_EQ(Lines(), "   123 300 7 |    123 -160 9 |    124 140 7");
}

// ------------------------------------------------------------------------------------ dialog

std::string Edit(IKVTProcessor* processor, const std::string& text, VARIANT_BOOL* result) {
    BSTR props = vosk::AllocBstrFromAnsi(text);
    EXPECT_EQ(processor->EditProperties(nullptr, nullptr, 1, &props, result), S_OK);
    std::string out = vosk::BstrToAnsi(props);
    SysFreeString(props);
    return out;
}

TEST(TipAllocationDialog, OkKeepsTheOtherKeysAndShowsWhatRuns) {
    vosk::fixtures::TestHome home;
    ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
    IKVTProcessor* processor = CreateProcessor("VoskProcPayroll.TipAllocation");
    ASSERT_NE(processor, nullptr);
    VARIANT_BOOL result = 0;
    std::string out = Edit(processor, Block({{"CalendarId", "C1"}, {"Level", "Calculated"}, {"Other", "x"}}), &result);
    EXPECT_EQ(result, 1);
    CPropertiesBlock block(out.c_str(), 10, 0, 1);
    EXPECT_EQ(std::string(block.GetValue("CalendarId")), "C1");
    EXPECT_EQ(std::string(block.GetValue("Level")), "Calculated");
    EXPECT_EQ(std::string(block.GetValue("Other")), "x");
    EXPECT_EQ(std::string(block.GetValue("Rate")), "0.08");  // the proposed rate
    // A block without the two keys runs with 0 for both, and the dialog shows and keeps 0.
    EXPECT_EQ(std::string(block.GetValue("RecalcVoids")), "0");
    EXPECT_EQ(std::string(block.GetValue("AllocationMethod")), "0");
    processor->Release();
}

TEST(TipAllocationDialog, TheUsersChangesOrCancel) {
    CPropertiesBlock block(Block({{"Rate", "0.1"}, {"RecalcVoids", "1"}, {"AllocationMethod", "1"}, {"Level", "Calculated"}})
                               .c_str(),
                           10, 0, 1);
    std::string before = static_cast<const char*>(block.Pack());
    CTipAllocationPropDlg::SetUser([](CTipAllocationPropDlg& d) {
        EXPECT_EQ(std::string(d.m_rate), "0.1");
        EXPECT_TRUE(d.m_recalcVoids);
        EXPECT_EQ(d.m_method, 1);
        d.m_rate = "0.07";
        return CTipAllocationPropDlg::kCancel;
    });
    CTipAllocationPropDlg cancelled(&block);
    EXPECT_EQ(cancelled.DoModal(), CTipAllocationPropDlg::kCancel);
    EXPECT_EQ(std::string(block.Pack()), before);

    CTipAllocationPropDlg::SetUser([](CTipAllocationPropDlg& d) {
        d.m_rate = "0.07";
        d.m_recalcVoids = FALSE;
        d.m_method = 0;
        return CTipAllocationPropDlg::kOk;
    });
    CTipAllocationPropDlg changed(&block);
    EXPECT_EQ(changed.DoModal(), CTipAllocationPropDlg::kOk);
    CTipAllocationPropDlg::SetUser(nullptr);
    EXPECT_EQ(std::string(block.GetValue("Rate")), "0.07");
    EXPECT_EQ(std::string(block.GetValue("RecalcVoids")), "0");
    EXPECT_EQ(std::string(block.GetValue("AllocationMethod")), "0");
    EXPECT_EQ(std::string(block.GetValue("Level")), "Calculated");
}

}  // namespace
}  // namespace vosk::test

// The Puerto Rico W-2 from the W-2 calculation's own record: a Puerto Rico employee's year
// calculated through the registered server, then printed by the W-2 print run's Puerto Rico copies,
// so the keys the calculation writes are the ones the form reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/yearend/w2world.h"

using namespace vosk::test;
using namespace vosk::test::w2;
namespace fs = std::filesystem;

namespace {

// The company's Puerto Rico tax with its code groups, and a pension deduction paid in March.
const char* const kPuertoRico = R"SQL(
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'PR', '2003-01-01', 'Puerto Rico income tax', 60)
INSERT INTO CDed (co, dcode, description, calcCode, frequency, dedType) VALUES ('TST', 'PENS', 'Pension', 'FLAT', 'E', 'Other')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_box9', 'Wages')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_box9', 'E', 'REG')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'W2PR_pension', 'Pension')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'W2PR_pension', 'D', 'PENS')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TST', 'TST-PR-2024-03', 'M', '2024-03-01', '2024-03-31', '2024-03-15', 'Closed')
INSERT INTO ETax (co, ID, tcode, filingStatus, startDate) VALUES ('TST', 'P01', 'PR', 'S', '2020-01-01')
)SQL";

TEST_F(CalcW2Run, APuertoRicoEmployeesCalculatedYearPrintsOnHisW2PR) {
    RunSql(kPuertoRico);
    AddEmployee("P01", "Rivera", "",
                {"T FIT 900 20000", "T PR 500 20000", "T SS 1240 20000", "T MED 290 20000", "E REG 19700 0"});
    AddPaycheck("P01", "2024-03-15", "TST-PR-2024-03", {"E REG 300 0", "D PENS 50 0"}, 1);
    StepRun calc = Run("");
    ASSERT_EQ(calc.code, 0) << (calc.Texts("warning").empty() ? "" : calc.Texts("warning")[0]);

    const fs::path out = fs::path(home.path()) / "w2s";
    const StepRun run = RunStep("VoskProcPayroll.PrintW2", system, "TST",
                                Block({{"taxFormProcessId", "YE2024"},
                                       {"Stock", "W2-4UP"},
                                       {"YearEndDate", "12/31/2024"},
                                       {"PDF", "1"},
                                       {"PDFPath", (out / "pr.pdf").string().c_str()},
                                       {"copytype", "6"}}));
    ASSERT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(QueryText("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm WHERE id = 'P01'"),
              "yes");
    EXPECT_EQ(QueryText("SELECT CASE WHEN printedDate IS NULL THEN 'no' ELSE 'yes' END FROM CTaxForm WHERE id = 'W01'"),
              "no");

    const std::vector<PdfWord> words = PdfWords((out / "pr.pdf").string());
    auto copies = [&](int page, const std::string& text) {
        return std::count_if(words.begin(), words.end(),
                             [&](const PdfWord& w) { return w.page == page && w.text == text; });
    };
    EXPECT_EQ(copies(1, "Rivera"), 2);
    // Box 7 the Puerto Rico wages, box 9 the wages of the group, box 11 their sum; box 13 the tax;
    // boxes 17 to 20 social security and Medicare: each on both copies.
    EXPECT_EQ(copies(1, "20000.00"), 2 * 4) << "boxes 7, 9, 17 and 19";
    for (const char* amount : {"40000.00", "500.00", "1240.00", "290.00"}) EXPECT_EQ(copies(1, amount), 2) << amount;
    // The pension plan's start, the first check that paid the pension: 15 March 2024.
    const double x = (750 + 2750 + 100) * 0.072, top = (1750 + 150 - 80) * 0.072;
    for (const auto& [text, column] : std::vector<std::pair<std::string, int>>{{"15", 0}, {"03", 8}, {"2024", 14}})
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const PdfWord& w) {
            return w.page == 1 && w.text == text && std::fabs(w.xMin - (x + column * 4.8)) < 1.5 &&
                   std::fabs(w.yMin - top) < 1.5;
        })) << text;
    EXPECT_GE(copies(2, "COMPANY"), 2);  // the totals' page
}

}  // namespace

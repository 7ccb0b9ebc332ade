// The quarterly task steps' data on plain values: the schedule program's base, the quarters'
// frequency conditions and the words a needs script quotes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procpayroll/quarterly/tasks/TaskSchedule.h"

using namespace vosk::procpayroll::quarterly;

namespace {

TEST(Schedule, TheBaseProgramIsThirtyFiveLinesEndingWithAnEmptyOne) {
    const std::string base = kScheduleBaseScript;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = base.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(base.substr(from, at - from));
    EXPECT_EQ(from, base.size()) << "every line ends with a line feed";
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], "'SecurityScriptAdded");
    EXPECT_EQ(lines[15], "  periodEnd = task.periodEnd");
    EXPECT_EQ(lines[27], "  set tax = co.taxes.ItemByKeyDate( a, periodEnd)");
    EXPECT_EQ(lines[33], "End Function");
    EXPECT_EQ(lines[34], "");
}

TEST(Schedule, EachQuarterHasItsFrequencies) {
    EXPECT_EQ(ScheduleFrequencyCondition(1), "(frequency = 'Q' or frequency = 'Q1' or frequency = 'Q123')");
    EXPECT_EQ(ScheduleFrequencyCondition(2), "(frequency = 'Q' or frequency = 'Q2' or frequency = 'Q123')");
    EXPECT_EQ(ScheduleFrequencyCondition(3), "(frequency = 'Q' or frequency = 'Q3' or frequency = 'Q123')");
    EXPECT_EQ(ScheduleFrequencyCondition(4), "(frequency = 'Q' or frequency = 'A' or frequency = 'Q4')");
}

TEST(Schedule, TheWordsAreThoseBetweenPairsOfQuotes) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(QuotedWords("Needs_X = HasCurrentTax(\"CASUI\") Or HasCurrentTax(\"CASUI\")"), (Words{"CASUI", "CASUI"}));
    EXPECT_EQ(QuotedWords("a \"A\" b \"\" c \"B\" \"unpaired"), (Words{"A", "", "B"}));
    EXPECT_EQ(QuotedWords("Needs_X = True"), Words{});
}

}  // namespace

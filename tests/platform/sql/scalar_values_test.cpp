// The interpreter's conditions and assignments (IF, WHILE, SET) keep the value of an expression
// that depends on its variables alone and answer the next run with the same values from it. These
// tests run such expressions again and again with values that change, with values that differ
// only in kind, case or sign, and with expressions that read more than their variables (a table,
// the clock), and check that every run answers for its own values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sql/sql.h"
#include "tests/platform/sql/temp_database.h"

namespace {

using vosk::sql::Value;

class ScalarValuesTest : public TempDatabaseTest {
protected:
    ScalarValuesTest() : TempDatabaseTest("vosk-sql-scalar", "CREATE TABLE T (k int PRIMARY KEY, name varchar(20))") {}
    // The PRINT output of a batch.
    std::vector<std::string> Printed(const std::string& sql) { return conn_->Execute(sql).messages; }
};

TEST_F(ScalarValuesTest, ALoopsConditionAndAssignmentsFollowTheirVariables) {
    // The same IF, SET and WHILE condition run with a new value of @i each time round.
    auto printed = Printed(
        "DECLARE @i int, @d datetime, @s varchar(20)\n"
        "SET @i = 0\n"
        "WHILE @i < 4 BEGIN\n"
        "  SET @d = DATEADD(month, @i, '20240131')\n"
        "  IF @i % 2 = 0 SET @s = UPPER('even' + CAST(@i AS varchar(5))) ELSE SET @s = 'odd'\n"
        "  PRINT CONVERT(varchar(10), @d, 120) + ' ' + @s\n"
        "  SET @i = @i + 1\n"
        "END");
    std::vector<std::string> want = {"2024-01-31 EVEN0", "2024-02-29 odd", "2024-03-31 EVEN2", "2024-04-30 odd"};
    EXPECT_EQ(printed, want);
}

TEST_F(ScalarValuesTest, ValuesThatDifferOnlyInKindCaseOrSignAnswerApart) {
    struct Case {
        const char* value;  // what @v is set to, as written
        const char* type;   // @v's declared type
        const char* shown;  // what the expression prints
    };
    // One expression, run with each value in turn: equal to a comparison, unequal to the value
    // before it.
    const Case cases[] = {
        {"'abc'", "varchar(10)", "abc|1"},  {"'ABC'", "varchar(10)", "ABC|1"},
        {"'abd'", "varchar(10)", "abd|0"},  {"NULL", "varchar(10)", "none|0"},
        {"1", "int", "1|0"},                {"0.0", "float", "0|0"},
        {"-0.0", "float", "-0|0"},          {"'2024-01-31'", "datetime", "2024-01-31 00:00:00.000|0"},
    };
    for (const Case& c : cases) {
        auto printed = Printed(std::string("DECLARE @v ") + c.type + "\nSET @v = " + c.value +
                               "\nDECLARE @r varchar(40)\n"
                               "SET @r = ISNULL(CAST(@v AS varchar(30)), 'none') + '|' + "
                               "CASE WHEN CAST(@v AS varchar(30)) = 'abc' THEN '1' ELSE '0' END\n"
                               "PRINT @r");
        ASSERT_EQ(printed.size(), 1u) << c.value;
        EXPECT_EQ(printed[0], c.shown) << c.value;
    }
}

TEST_F(ScalarValuesTest, ExpressionsThatReadMoreThanTheirVariablesRunEachTime) {
    // A subquery reads the table as it is now, with the same (no) variables each time.
    auto printed = Printed(
        "DECLARE @i int, @n int\n"
        "SET @i = 0\n"
        "WHILE @i < 3 BEGIN\n"
        "  INSERT INTO T VALUES (@i, 'x')\n"
        "  SET @n = (SELECT COUNT(*) FROM T)\n"
        "  IF EXISTS (SELECT 1 FROM T WHERE k = 1) PRINT 'one ' + CAST(@n AS varchar(5))\n"
        "  ELSE PRINT 'none ' + CAST(@n AS varchar(5))\n"
        "  SET @i = @i + 1\n"
        "END");
    std::vector<std::string> want = {"none 1", "one 2", "one 3"};
    EXPECT_EQ(printed, want);
    // NEWID() gives another value on each run of the same SET.
    printed = Printed(
        "DECLARE @a varchar(40), @b varchar(40)\n"
        "SET @a = CAST(NEWID() AS varchar(40))\n"
        "SET @b = CAST(NEWID() AS varchar(40))\n"
        "IF @a = @b PRINT 'same' ELSE PRINT 'different'");
    EXPECT_EQ(printed, std::vector<std::string>{"different"});
}

TEST_F(ScalarValuesTest, AProcedureCalledAgainAnswersForItsOwnArguments) {
    conn_->Execute(
        "CREATE PROCEDURE Span @year int, @month int AS\n"
        "DECLARE @from datetime, @to datetime\n"
        "IF @year < 1753 OR @year > 9998 SET @year = NULL\n"
        "SET @from = DATEADD(month, ISNULL(@month, 1) - 1, DATEADD(year, ISNULL(@year, 1900) - 1900, '19000101'))\n"
        "SET @to = DATEADD(month, 1, @from)\n"
        "IF @year IS NULL SET @from = NULL\n"
        "SELECT @from AS f, @to AS t");
    struct Case {
        const char* args;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"2024, 2", "2024-02-01 00:00:00.000", "2024-03-01 00:00:00.000"},
        {"2024, 2", "2024-02-01 00:00:00.000", "2024-03-01 00:00:00.000"},
        {"2024, 12", "2024-12-01 00:00:00.000", "2025-01-01 00:00:00.000"},
        {"0, 12", "", "1901-01-01 00:00:00.000"},
        {"2023, NULL", "2023-01-01 00:00:00.000", "2023-02-01 00:00:00.000"},
        {"2024, 2", "2024-02-01 00:00:00.000", "2024-03-01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        auto r = conn_->Execute(std::string("EXEC Span ") + c.args);
        ASSERT_EQ(r.resultSets.size(), 1u) << c.args;
        ASSERT_EQ(r.resultSets[0].rows.size(), 1u) << c.args;
        EXPECT_EQ(r.resultSets[0].rows[0][0].AsText(), c.from) << c.args;
        EXPECT_EQ(r.resultSets[0].rows[0][1].AsText(), c.to) << c.args;
    }
}

TEST_F(ScalarValuesTest, AFailureIsRaisedOnEveryRun) {
    // A failing conversion is not kept as an answer: the same values fail again.
    for (int run = 0; run < 2; ++run) {
        try {
            conn_->Execute("DECLARE @t varchar(10), @d datetime\nSET @t = 'no date'\nSET @d = DATEADD(day, 1, @t)");
            ADD_FAILURE() << "run " << run << " did not fail";
        } catch (const vosk::sql::Error& e) {
            EXPECT_EQ(e.number, 241) << "run " << run;
        }
    }
}

}  // namespace

// The quarterly task step on the registered components over the small company's database: the
// quarter's figures as the quarterly data object reads them from the history and the tax money
// tables, and a payment task that deposits what the quarter owes once, with its check listed for
// the print job, whatever runs it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/run/Late.h"
#include "tests/procpayroll/quarterly/wagefile_world.h"
#include "tests/procpayroll/world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::test::quarterly::ReadFile;

namespace {

// TST's first quarter of 2024: Ada is paid twice and Ben once (his check is voided), CASUI and
// CAETT liabilities of the quarter (one of them deposited by a payroll already), one of April.
const char* const kQuarter = R"SQL(
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'CAETT', '2020-01-01', 'California training tax', 61)
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', '100', '2024-01-12', '2024-01-06', '2024-01-12', 1000, 'B0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', '100', '2024-03-29', '2024-03-23', '2024-03-29', 1500, 'B0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', '101', '2024-02-09', '2024-02-03', '2024-02-09', 700, 'B0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', '100', '2024-04-05', '2024-03-30', '2024-04-05', 900, 'B0000000-0000-0000-0000-000000000004')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'T', 'CASUI', 1000, 1000, 34)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'T', 'CAETT', 1000, 1000, 1)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000002', 'TST', 'T', 'CASUI', 1500, 1400, 47.6)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000003', 'TST', 'T', 'CASUI', 700, 700, 23.8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000004', 'TST', 'T', 'CASUI', 900, 900, 30.6)
INSERT INTO CTaxLiability (co, tcode, checkDate, amount, transtype) VALUES ('TST', 'CASUI', '2024-01-12', 34, 'T')
INSERT INTO CTaxLiability (co, tcode, checkDate, amount, transtype) VALUES ('TST', 'CASUI', '2024-03-29', 47.6, 'T')
INSERT INTO CTaxLiability (co, tcode, checkDate, amount, transtype, depositId) VALUES ('TST', 'CASUI', '2024-02-09', 23.8, 'T', 'DEPOSITED')
INSERT INTO CTaxLiability (co, tcode, checkDate, amount, transtype) VALUES ('TST', 'CAETT', '2024-01-12', 1, 'T')
INSERT INTO CTaxLiability (co, tcode, checkDate, amount, transtype) VALUES ('TST', 'CASUI', '2024-04-05', 30.6, 'T')
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, taxCodes, depositExpression, startDate)
  VALUES ('6a000000-0000-4000-8000-000000000001', 'CAPAY', 'California payment', 'Q', 'QtrTask', 'CASUI,CAETT',
          'TaxAmount(1) + TaxAmount(2)', '2020-01-01')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('PAY1', 'TST', 'CAPAY', '2024-03-31', 'Q', 'QtrTask', 'Payment', 'Ready')
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, taxCodes, startDate)
  VALUES ('6a000000-0000-4000-8000-000000000002', 'CARET', 'California return', 'Q', 'QtrTask', 'CASUI,CAETT', '2020-01-01')
INSERT INTO STaxScheduledForm (taskDefId, position, formCode) VALUES ('6a000000-0000-4000-8000-000000000002', 1, 'TOTALS')
INSERT INTO STaxScheduledForm (taskDefId, position, formCode) VALUES ('6a000000-0000-4000-8000-000000000002', 2, 'LIST')
INSERT INTO STaxFormDef (formCode, pageMode, pageCapacity) VALUES ('TOTALS', 0, 0)
INSERT INTO STaxFormDef (formCode, pageMode, pageCapacity) VALUES ('LIST', 1, 1)
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('TOTALS', 1, 'TaxFigure2(1)')
INSERT INTO STaxFormField (formCode, number, expression) VALUES ('TOTALS', 2, '"N/A"')
INSERT INTO STaxFormField (formCode, number, expression, notStored) VALUES ('LIST', 1, 'Employee(1).LastName', 1)
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('RET1', 'TST', 'CARET', '2024-03-31', 'Q', 'QtrTask', 'Client', 'Ready')
)SQL";

class RealTaxForms : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::AddSmallCompany();
        RunSql(kQuarter);
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
    }
    void TearDown() override {
        if (system) system->Release();
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

// The figures a form's fields and a payment's deposit expression read.
TEST_F(RealTaxForms, TheQuarterlyDataReadsTheQuartersHistoryAndWhatItOwes) {
    using vosk::procpayroll::Call;
    using vosk::procpayroll::Object;
    using vosk::procpayroll::Put;
    using vosk::procpayroll::Var;
    IDispatchPtr company = Object(system, "GetEntity", {Var("VoskCompany.Company"), Var("TST"), _variant_t(LONG(0))});
    IDispatchPtr defs = Object(Object(system, "TaxTasks"), "GetTaskDefinitions", {Var("taskCode = 'CAPAY'")});
    IDispatchPtr def = Object(defs, "ItemByIx", {_variant_t(LONG(0))});
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskHelp.HQtrData", &clsid), S_OK);
    IDispatchPtr data;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&data)), S_OK);
    Put(data, "Company", _variant_t(static_cast<IDispatch*>(company)));
    Put(data, "PeriodEnd", _variant_t(45382.0, VT_DATE));  // 2024-03-31
    Put(data, "TaskDefinition", _variant_t(static_cast<IDispatch*>(def)));
    auto number = [&](const char* member, LONG i) {
        _variant_t v = Call(data, member, {_variant_t(i)});
        v.ChangeType(VT_R8);
        return v.dblVal;
    };
    // Ada's and Ben's checks of the quarter; the April check is the next quarter's.
    EXPECT_DOUBLE_EQ(number("TaxFigure2", 1), 3200);  // subject wages: 1000 + 1500 + 700
    EXPECT_DOUBLE_EQ(number("TaxFigure1", 1), 3100);  // taxable: 1000 + 1400 + 700
    EXPECT_DOUBLE_EQ(number("TaxWithheld", 1), 105.4);
    EXPECT_DOUBLE_EQ(number("TaxFigure2", 2), 1000);
    // Owed: the quarter's liabilities that no deposit took (34 + 47.60; 1).
    EXPECT_DOUBLE_EQ(number("TaxAmount", 1), 81.6);
    EXPECT_DOUBLE_EQ(number("TaxAmount", 2), 1);
    EXPECT_DOUBLE_EQ(number("TaxAmount", 3), 0) << "an index past the tax code set";
    _variant_t records = Call(data, "RecordCount");
    EXPECT_EQ(records.lVal, 2);
    _variant_t due = Call(data, "DueDate");
    EXPECT_DOUBLE_EQ(due.date, 45412.0) << "April 30";

    // Pages of one employee each after a first page of none: Ben Marsh comes before Ada Quill.
    Put(data, "FirstPageCapacity", _variant_t(LONG(0)));
    Put(data, "NextPageCapacity", _variant_t(LONG(1)));
    _variant_t pages = Call(data, "PageCount");
    EXPECT_EQ(pages.lVal, 3);
    Put(data, "Position", _variant_t(LONG(2)));
    IDispatchPtr first = Object(data, "Employee", {_variant_t(LONG(1))});
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(vosk::procpayroll::Text(first, "LastName").GetString()), "Marsh");
    EXPECT_FALSE(Object(data, "Employee", {_variant_t(LONG(2))})) << "past the page's capacity";
    Put(data, "Position", _variant_t(LONG(3)));
    IDispatchPtr second = Object(data, "Employee", {_variant_t(LONG(1))});
    EXPECT_EQ(std::string(vosk::procpayroll::Text(second, "SSN").GetString()), "123-45-6789");
    _variant_t wages = Call(second, "Wages", {_variant_t(LONG(1))});
    EXPECT_DOUBLE_EQ(wages.dblVal, 2500);
}

TEST_F(RealTaxForms, APaymentTaskDepositsWhatTheQuarterOwesOnce) {
    const std::string props = Block({{"copyType", "Payment"}, {"taskId0", "PAY1"}, {"printer", "CHK"}});
    StepRun run = RunStep("VoskProcPayroll.QtrTask", system, "TST", props);
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    EXPECT_EQ(run.Texts("error"), std::vector<std::string>{});

    // One deposit of the quarter's 82.60, its check to print, the outstanding liabilities marked
    // with it and none of another quarter; the amount asked is what was owed, so no difference.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxDeposit WHERE co = 'TST'"), "1");
    EXPECT_EQ(QueryText("SELECT CAST(amount AS varchar(20)) FROM CTaxDeposit WHERE co = 'TST'"), "82.60");
    const std::string trans = QueryText("SELECT Trans FROM CTaxDeposit WHERE co = 'TST'");
    EXPECT_EQ(QueryText("SELECT status FROM CMiscCheckHist WHERE checkType = 'Tax' AND Trans = '" + trans + "'"), "T");
    EXPECT_NE(QueryText("SELECT printDate FROM CMiscCheckHist WHERE Trans = '" + trans + "'"), "");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxLiability WHERE depositId IS NULL"), "1") << "April's";
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxLiability WHERE transtype = 'D'"), "0");
    EXPECT_EQ(QueryText("SELECT lastResult FROM STaxTask WHERE taskId = 'PAY1'"), "Payment Made");
    EXPECT_EQ(QueryText("SELECT action FROM STaxTaskAction WHERE taskId = 'PAY1'"), "Done");

    // The check print job lists the deposit's check.
    std::string job = QueryText("SELECT CONVERT(varchar(4000), properties) FROM SJob WHERE jobClass = 'PrintTaxChecks'");
    CPropertiesBlock block(job.c_str(), 10, 0, 1);
    const std::string file = block.GetValue("PrintByTransFile").GetString();
    ASSERT_FALSE(file.empty());
    std::string listed = ReadFile(file);
    for (char& c : listed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string expected = trans + "\n";
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(listed, expected);

    // Run again: the deposit is found and its check printed again; nothing more is deposited.
    StepRun again = RunStep("VoskProcPayroll.QtrTask", system, "TST", props);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxDeposit WHERE co = 'TST'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE checkType = 'Tax'"), "1");
    EXPECT_EQ(QueryText("SELECT lastResult FROM STaxTask WHERE taskId = 'PAY1'"), "Payment Reprinted");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE jobClass = 'PrintTaxChecks'"), "2");
}

// A return's pages from the quarter's employees, its totals stored with the company and read
// back by the next run even after the history changed.
TEST_F(RealTaxForms, AReturnsPagesAreFilledAndItsTotalsKept) {
    const std::string props = Block({{"copyType", "Client"}, {"PDF", "1"}, {"taskId0", "RET1"}});
    StepRun run = RunStep("VoskProcPayroll.QtrTask", system, "TST", props);
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    CPropertiesBlock pages(QueryText("SELECT CONVERT(varchar(8000), formData) FROM STaxTaskAction WHERE taskId = 'RET1'").c_str(),
                           10, 0, 1);
    auto page = [&](const char* key) {
        CPropertiesBlock p(pages.GetValue(key), 10, 0, 1);
        return std::string(p.Pack().GetString());
    };
    EXPECT_EQ(page("0001"), "1=3200&2=N/A&TaxFormCode=TOTALS");
    EXPECT_EQ(page("0002"), "1=Marsh&TaxFormCode=LIST");
    EXPECT_EQ(page("0003"), "1=Quill&TaxFormCode=LIST");
    EXPECT_EQ(QueryText("SELECT value FROM CTaxFormValue WHERE co = 'TST' AND taskCode = 'CARET' AND expression = "
                        "'TaxFigure2(1)'"),
              "3200");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxFormValue"), "1") << "quoted texts and fields not stored";

    // Another check of the quarter: the stored total stands, the pages follow the employees.
    RunSql(
        "INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', '100', "
        "'2024-03-15', '2024-03-09', '2024-03-15', 100, 'B0000000-0000-0000-0000-000000000009')\n"
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES "
        "('B0000000-0000-0000-0000-000000000009', 'TST', 'T', 'CASUI', 100, 100, 3.4)");
    StepRun again = RunStep("VoskProcPayroll.QtrTask", system, "TST", props);
    EXPECT_EQ(again.code, 0);
    pages.Unpack(QueryText("SELECT CONVERT(varchar(8000), formData) FROM STaxTaskAction WHERE taskId = 'RET1' AND "
                           "created = (SELECT MAX(created) FROM STaxTaskAction WHERE taskId = 'RET1')")
                     .c_str());
    EXPECT_EQ(page("0001"), "1=3200&2=N/A&TaxFormCode=TOTALS");
}

}  // namespace

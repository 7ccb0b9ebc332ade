// The agency check step: the agency pass against the real company component and the home's
// database, and the payment of prenoting deductions against stand-in company and paycheck objects
// with a stand-in miscellaneous check that records what is written on it (the employees and their
// lines are the database's).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "outside/kvtmisc/database.h"
#include "platform/registry/registry.h"
#include "procpayroll/run/PrenotePayment.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::procpayroll::IsPrenotePaymentLine;
using vosk::procpayroll::PrenotePaymentCheck;
using vosk::procpayroll::PrenoteListing;
using Texts = std::vector<std::string>;

TEST(PrenoteLines, OnlyLiveDeductionLinesOfTheCodeToAPrenotingAccount) {
    const struct {
        const char *det, *detCode, *account, *transType;
        bool pays;
    } cases[] = {
        {"D", "CS", "PPD23", "", true},           // exactly the five characters
        {"D", "CS", "PPD33-778899", "", true},    // a longer account beginning with them
        {"D", "CS", "PPD22-778899", "", false},   // another prefix
        {"D", "CS", "ppd23-778899", "", false},   // compared exactly
        {"D", "CS", "PPD23-778899", "X", false},  // a dropped line
        {"E", "CS", "PPD23-778899", "", false},   // not a deduction line
        {"D", "cs", "PPD23-778899", "", false},   // another code (exact comparison)
        {"D", "CS", "PPD2", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPrenotePaymentLine(c.det, c.detCode, c.account, c.transType, "CS"), c.pays)
            << c.det << " " << c.detCode << " " << c.account << " " << c.transType;
}

TEST(PrenoteLines, ListingHasFixedColumns) {
    EXPECT_STREQ(PrenoteListing(false, "100", "123-45-6789", "Quill, Ada", 25, "ACCT-998877"),
                 "Empl # Emp Name          Amount Acct                                              \r\n\r\n"
                 "   100 Quill, Ada         25.00 ACCT-998877                                       \r\n");
    EXPECT_STREQ(PrenoteListing(true, "100", "123-45-6789", "Quill, Ada", -1234.5, "ACCT-998877"),
                 "Empl # Soc Sec Nbr Emp Name          Amount Acct                                              \r\n\r\n"
                 "   100 123-45-6789 Quill, Ada      -1234.50 ACCT-998877                                       \r\n");
    // Longer texts are cut to their column.
    CString cut = PrenoteListing(false, "1234567", "", "Abernathy-Quill, Adelaide", 1, std::string(60, 'A').c_str());
    EXPECT_STREQ(cut.Mid(cut.Find("\r\n\r\n") + 4),
                 ("123456 Abernathy-Qui       1.00 " + std::string(50, 'A') + "\r\n").c_str());
}

// ------------------------------------------------------------------ the agency pass, real records

class AgencyRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        employeeServer = dlopen(VOSK_EMPLOYEE_SERVER, RTLD_NOW);
        ASSERT_TRUE(employeeServer) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(employeeServer, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);
        vosk::fixtures::AddSmallCompany();
        vosk::fixtures::AddPaySetup();
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.System", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&system)),
                  S_OK);
        // CASDU is owed 50.25 + 30.10 (lines as the commit leaves them, stamped with the payroll's
        // process); the 12.00 of a voided check's copy is void-marked; United Way was paid this
        // month already; SELF is paid by the company itself.
        RunSql(R"(INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '100', 'TST-2024-02', 0, 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '101', 'TST-2024-02', 0, 'A0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 50.25, 'CASDU', '', 2024011901)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'D', 'GARN', '', 30.10, 'CASDU', '', 2024011901)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'D', 'GARN', '', 12, 'CASDU', 'VOID', -1)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'UW', '', 10, 'UWAY', '', 2024011901)
UPDATE CAgency SET lastCheckDate = '2024-01-12' WHERE co = 'TST' AND agency = 'UWAY'
INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId) VALUES ('TST', 'Agency', '2020-01-01', 'CASDU', 'TST-CHK'))");
    }
    void TearDown() override {
        if (system) system->Release();
    }
    StepRun Run() {
        return RunStep("VoskProcPayroll.GenAgencyChks", system, "TST", Block({{"CalendarId", "TST-2024-02"}}));
    }
    static std::string LastCheckDate(const char* agency) {
        return QueryText(std::string("SELECT ISNULL(CONVERT(varchar(10), lastCheckDate, 120), '-') FROM CAgency "
                                     "WHERE co = 'TST' AND agency = '") +
                         agency + "'");
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
    void* employeeServer = nullptr;
};

TEST_F(AgencyRun, ADueAgencyGetsOneCheckOfItsWithheldAmounts) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_TRUE(run.Texts("warning").empty()) << run.Texts("warning")[0];
    EXPECT_EQ(run.Texts("title"), Texts{"Generating Agency Checks"});
    EXPECT_EQ(run.Texts("action"), (Texts{"TST-2024-02", "TST-2024-02"}));
    // The agency's own line about its check comes through the step's progress sink.
    EXPECT_EQ(run.Texts("info"), (Texts{"Processing agency: CASDU",
                                        "Agency check 1 written for CASDU (State disbursement unit): 80.35 for 2 "
                                        "employee(s).",
                                        "Processing agency: SELF",
                                        "Not time for agency check (SELF) to be created", "Processing agency: UWAY",
                                        "Not time for agency check (UWAY) to be created"}));
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT code + '|' + CAST(amount AS varchar) FROM CMiscCheckHist"), "CASDU|80.35");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine k JOIN CMiscCheckHist c ON c.Trans = k.checkTrans "
                        "JOIN EPayHistDetail d ON d.GUIDFIELD = k.paidLine WHERE d.amount IN (50.25, 30.10)"),
              "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine"), "2");
    EXPECT_EQ(LastCheckDate("CASDU"), "2024-01-19");
    EXPECT_EQ(LastCheckDate("UWAY"), "2024-01-12");
    EXPECT_EQ(LastCheckDate("SELF"), "-");

    // The next run of the same payroll finds nothing due.
    run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "1");

    // The payroll's checks deleted with their marks (the deletion step's units), the next run of
    // the step pays the lines again.
    RunSql("DELETE FROM CAgencyCheckLine WHERE checkTrans IN (SELECT Trans FROM CMiscCheckHist WHERE calendarId = "
           "'TST-2024-02'); DELETE FROM CMiscCheckHist WHERE calendarId = 'TST-2024-02'; "
           "UPDATE CAgency SET lastCheckDate = NULL WHERE agency = 'CASDU'");
    run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT code + '|' + CAST(amount AS varchar) FROM CMiscCheckHist"), "CASDU|80.35");
}

// A line that an agency check paid is never paid again by the prenote payment, whatever its
// account says now.
TEST_F(AgencyRun, APrenotingLineAnAgencyCheckPaidIsNotPaidAgain) {
    RunSql(R"(INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, agency, payDuringPrenote) VALUES ('TST', 'GARN', 'Garnishment', 5, 'FLAT', 40, 'E', 'CASDU', 1)
INSERT INTO EDed (co, ID, dcode, startDate, rate, agency, bankTransit3rdParty, bankAccount3rdParty, prenoteDate) VALUES ('TST', '100', 'GARN', '2024-01-01', 40, 'CASDU', '322271627', '5500990417', '2024-01-19')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess, GUIDFIELD) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 40, 'CASDU', 'PPD23_CASDU', 2024011901, 'B0000000-0000-0000-0000-0000000000AA')
INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, amount, number, Trans) VALUES ('TST', 'TST-2024-01', 'CASDU', 'Agency', 40, 7, 'E0000000-0000-0000-0000-000000000001')
INSERT INTO CAgencyCheckLine (co, checkTrans, paidLine) VALUES ('TST', 'E0000000-0000-0000-0000-000000000001', 'B0000000-0000-0000-0000-0000000000AA'))");
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE paidLine IS NOT NULL"), "0");
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "Employee [100]: deduction GARN of this payroll was paid already by agency check 7."),
              info.end());
}

// The check that paid a line, found each way a line is marked paid: a prenote payment's paidLine
// (check 7), the agency check's own row (check 9), a row whose check is gone (0), another
// company's payment (0: marked, but by none of this company's checks); an unpaid line has none.
// The company's highest check (12) pays nothing and is never the answer.
TEST_F(AgencyRun, ThePaidLineLookUpNamesTheCheckThatPaidIt) {
    RunSql(R"(INSERT INTO CMiscCheckHist (co, code, checkType, number, Trans, paidLine) VALUES ('TST', 'CASDU', 'Agency', 7, 'E0000000-0000-0000-0000-000000000001', 'B0000000-0000-0000-0000-0000000000AA')
INSERT INTO CMiscCheckHist (co, code, checkType, number, Trans) VALUES ('TST', 'CASDU', 'Agency', 9, 'E0000000-0000-0000-0000-000000000002')
INSERT INTO CMiscCheckHist (co, code, checkType, number, Trans) VALUES ('TST', 'UWAY', 'Agency', 12, 'E0000000-0000-0000-0000-000000000003')
INSERT INTO CMiscCheckHist (co, code, checkType, number, Trans, paidLine) VALUES ('OTH', 'CASDU', 'Agency', 30, 'E0000000-0000-0000-0000-000000000004', 'B0000000-0000-0000-0000-0000000000DD')
INSERT INTO CAgencyCheckLine (co, checkTrans, paidLine) VALUES ('TST', 'E0000000-0000-0000-0000-000000000002', 'B0000000-0000-0000-0000-0000000000BB')
INSERT INTO CAgencyCheckLine (co, checkTrans, paidLine) VALUES ('TST', 'E0000000-0000-0000-0000-0000000000FF', 'B0000000-0000-0000-0000-0000000000CC'))");
    const struct {
        const char* line;
        const char* check;
    } cases[] = {
        {"B0000000-0000-0000-0000-0000000000AA", "7"}, {"B0000000-0000-0000-0000-0000000000BB", "9"},
        {"B0000000-0000-0000-0000-0000000000CC", "0"}, {"B0000000-0000-0000-0000-0000000000DD", "0"},
        {"B0000000-0000-0000-0000-0000000000EE", ""},
    };
    CKVTDatabase db("Vosk");
    for (const auto& c : cases) EXPECT_STREQ(PrenotePaymentCheck(db, "TST", c.line), c.check) << c.line;
}

// A check that could not be written leaves the agency due, so the next run writes it.
TEST_F(AgencyRun, AFailedCheckLeavesTheLastCheckDate) {
    RunSql("DELETE FROM CTransfer WHERE kind = 'Agency'");
    StepRun run = Run();
    EXPECT_EQ(run.Texts("warning"), Texts{"Error generating agency check for 'State disbursement unit' (CASDU)."});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(LastCheckDate("CASDU"), "-");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "0");

    RunSql("INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId) VALUES ('TST', 'Agency', '2020-01-01', "
           "'CASDU', 'TST-CHK')");
    run = Run();
    EXPECT_TRUE(run.Texts("warning").empty());
    EXPECT_EQ(LastCheckDate("CASDU"), "2024-01-19");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "1");
}

TEST_F(AgencyRun, BlockedPayrollsAndMissingEntriesWriteNothing) {
    RunSql("UPDATE CCalendar SET agencyChecksBlocked = 1 WHERE calendarId = 'TST-2024-02'");
    StepRun run = Run();
    EXPECT_EQ(run.Texts("info"), Texts{"Agency Checks are blocked for this payroll."});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "0");

    run = RunStep("VoskProcPayroll.GenAgencyChks", system, "TST", Block({{"CalendarId", "NO-SUCH"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Agency checks not created....  Was a company and calendar entry specified?"});
    EXPECT_EQ(run.code, -1) << "a payroll the step cannot find is a failed job";
}

// A garnishment whose payee account prenotes with this payroll: its line (account PPD23, stamped
// with the payroll's process at the commit) is paid by a check of its own, once. The agency's own
// check leaves it out, and a second run of the step finds the line paid.
TEST_F(AgencyRun, APrenotingPaymentIsPaidOnceWhenTheStepRunsTwice) {
    RunSql(R"(INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, agency, payDuringPrenote) VALUES ('TST', 'GARN', 'Garnishment', 5, 'FLAT', 40, 'E', 'CASDU', 1)
INSERT INTO EDed (co, ID, dcode, startDate, rate, agency, bankTransit3rdParty, bankAccount3rdParty, prenoteDate) VALUES ('TST', '100', 'GARN', '2024-01-01', 40, 'CASDU', '322271627', '5500990417', '2024-01-19')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess, GUIDFIELD) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 40, 'CASDU', 'PPD23_CASDU', 2024011901, 'B0000000-0000-0000-0000-0000000000AA'))");
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    const std::string payments = "SELECT COUNT(*) FROM CMiscCheckHist WHERE paidLine = 'B0000000-0000-0000-0000-0000000000AA'";
    EXPECT_EQ(QueryText(payments), "1");
    EXPECT_EQ(QueryText("SELECT CAST(amount AS varchar) FROM CMiscCheckHist WHERE paidLine IS NOT NULL"), "40.00");
    // The agency's own check is the other two garnishments only.
    EXPECT_EQ(QueryText("SELECT CAST(amount AS varchar) FROM CMiscCheckHist WHERE paidLine IS NULL"), "80.35");

    run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText(payments), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "2");
    const Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "Employee [100]: deduction GARN of this payroll was paid already by agency check 2."),
              info.end());

    // Deleting the payment (as the payroll's deletion does) leaves the line to be paid again.
    RunSql("DELETE FROM CMiscCheckHist WHERE paidLine IS NOT NULL");
    run = Run();
    EXPECT_EQ(QueryText(payments), "1");
}

// A prenote payment is made out to the employee as the employee record describes itself: a
// business by its name, else a business name when one is recorded, else "last, first middle" with
// the blank before an empty middle name kept and an empty column as no text.
TEST_F(AgencyRun, APrenotePaymentIsMadeOutToTheEmployeesOwnDescription) {
    RunSql(R"(INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, agency, payDuringPrenote) VALUES ('TST', 'GARN', 'Garnishment', 5, 'FLAT', 40, 'E', 'CASDU', 1)
INSERT INTO EDed (co, ID, dcode, startDate, rate, agency, bankTransit3rdParty, bankAccount3rdParty, prenoteDate) VALUES ('TST', '100', 'GARN', '2024-01-01', 40, 'CASDU', '322271627', '5500990417', '2024-01-19')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess, GUIDFIELD) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 40, 'CASDU', 'PPD23_CASDU', 2024011901, 'B0000000-0000-0000-0000-0000000000AA'))");
    const struct {
        const char* columns;  // IsBusiness, lastname, firstname, middleName, businessName
        const char* name;
    } kCases[] = {
        {"IsBusiness = 0, lastname = 'Quill', firstname = 'Ada', middleName = NULL, businessName = NULL", "Quill, Ada "},
        {"IsBusiness = 0, lastname = 'Quill', firstname = 'Ada', middleName = 'B', businessName = ''", "Quill, Ada B"},
        {"IsBusiness = 0, lastname = 'Quill', firstname = NULL, middleName = NULL, businessName = NULL", "Quill,  "},
        {"IsBusiness = 0, lastname = 'Quill', firstname = 'Ada', middleName = 'B', businessName = 'Quill Farms'",
         "Quill Farms"},
        {"IsBusiness = 1, lastname = 'Quill Farms LLC', firstname = 'Ada', middleName = NULL, businessName = 'Farms'",
         "Quill Farms LLC"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.columns);
        RunSql(std::string("DELETE FROM CMiscCheckHist WHERE paidLine IS NOT NULL\nUPDATE EInfo SET ") + c.columns +
               " WHERE co = 'TST' AND id = '100'");
        StepRun run = Run();
        EXPECT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
        EXPECT_EQ(QueryText("SELECT name FROM CMiscCheckHist WHERE paidLine = 'B0000000-0000-0000-0000-0000000000AA'"),
                  c.name);
    }
}

// The prenote payments are one transaction: a line the pass cannot pay (its agency is none of the
// company's) fails the step and leaves no payment of the pass, not even those before it; once the
// line is mended, the next run pays each line once.
TEST_F(AgencyRun, APassThatFailsLeavesNoPrenotePayment) {
    RunSql(R"(INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, agency, payDuringPrenote) VALUES ('TST', 'GARN', 'Garnishment', 5, 'FLAT', 40, 'E', 'CASDU', 1)
INSERT INTO EDed (co, ID, dcode, startDate, rate, agency, bankTransit3rdParty, bankAccount3rdParty, prenoteDate) VALUES ('TST', '100', 'GARN', '2024-01-01', 40, 'CASDU', '322271627', '5500990417', '2024-01-19')
INSERT INTO EDed (co, ID, dcode, startDate, rate, agency, bankTransit3rdParty, bankAccount3rdParty, prenoteDate) VALUES ('TST', '101', 'GARN', '2024-01-01', 40, 'CASDU', '322271627', '5500990418', '2024-01-19')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess, GUIDFIELD) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 40, 'CASDU', 'PPD23_CASDU', 2024011901, 'B0000000-0000-0000-0000-0000000000AA')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess, GUIDFIELD) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'D', 'GARN', '', 41, 'NOPE', 'PPD23_CASDU', 2024011901, 'B0000000-0000-0000-0000-0000000000BB'))");
    StepRun run = Run();
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE paidLine IS NOT NULL"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry WHERE entryType = 'MiscCheck' AND name LIKE '%Quill%'"), "0");

    RunSql("UPDATE EPayHistDetail SET agency = 'CASDU' WHERE GUIDFIELD = 'B0000000-0000-0000-0000-0000000000BB'\n"
           "UPDATE CBankAccount SET postGL = 1 WHERE co = 'TST'");
    run = Run();
    EXPECT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE paidLine IS NOT NULL"), "2");
    // Saved together, the payments continue the company's check numbers after the agency's own
    // check, and each has its ledger entry under its own identity and number.
    EXPECT_EQ(QueryText("SELECT CAST(MIN(number) AS varchar) + '-' + CAST(MAX(number) AS varchar) FROM CMiscCheckHist "
                        "WHERE paidLine IS NOT NULL"),
              "2-3");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry g JOIN CMiscCheckHist c ON CONVERT(varchar(40), c.Trans) = "
                        "g.Trans AND CAST(c.number AS varchar) = g.checkNumber AND c.amount = g.amount "
                        "WHERE g.entryType = 'MiscCheck' AND c.paidLine IS NOT NULL"),
              "2");
    run = Run();
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE paidLine IS NOT NULL"), "2");
}

// ------------------------------------------------------------------ prenote payments, stand-ins

// The miscellaneous check the step creates by ProgID: each one is a stand-in whose written
// members can be read back; its save gives it a Trans and a number.
class CheckFactory final : public TestClassObject {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto check = std::make_unique<Fake>();
        for (const char* name : {"Parent", "code", "checkType", "createdDate", "checkDate", "periodBegin",
                                 "periodEnd", "process", "date2", "flag", "name", "line1", "line2", "line3", "line4",
                                 "line5", "amount", "status", "amount3", "amount2", "calendarId", "listing",
                                 "bankAccount"})
            check->Field(name, _variant_t());
        int number = static_cast<int>(checks.size()) + 1;
        check->Field("paidLine", _variant_t());
        check->Field("Trans", _variant_t(("T-" + std::to_string(number)).c_str()))
            .Field("number", _variant_t(LONG(number)));
        check->Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        checks.push_back(std::move(check));
        return checks.back()->get()->QueryInterface(riid, ppv);
    }
    std::vector<std::unique_ptr<Fake>> checks;
};

class Prenote : public ::testing::Test {
protected:
    static constexpr DATE kCheckDate = 45310.0;  // 2024-01-19

    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        static constexpr CLSID kCheck = MakeGuid("6c2f9a3b-5d4e-4f80-9ba1-2c3d4e5f6071");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VoskCompany.CMiscCheckHist\\CLSID", &key), 0);
        const char* text = "{6C2F9A3B-5D4E-4F80-9BA1-2C3D4E5F6071}";
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  0);
        RegCloseKey(key);
        ASSERT_EQ(CoRegisterClassObject(kCheck, &factory, CLSCTX_INPROC_SERVER, 1, &cookie), S_OK);

        entry.Field("calendarId", _variant_t("C1"))
            .Field("checkDate", _variant_t(kCheckDate, VT_DATE))
            .Field("periodBegin", _variant_t(kCheckDate - 11, VT_DATE))
            .Field("periodEnd", _variant_t(kCheckDate - 5, VT_DATE))
            .Field("agencyChecksBlocked", _variant_t(LONG(0)))
            .Field("runType", _variant_t(""))
            .Field("processNumber", _variant_t(LONG(2024011901)));
        calendars.Add(entry);

        agency.Field("agency", _variant_t("CSA")).Field("name", _variant_t("Child support agency"));
        agency.Field("DescFieldValue", _variant_t("Child support agency"));
        agency.Field("payMethod", _variant_t("ACH")).Field("noNegativeChecks", _variant_t(LONG(0)));
        agency.Field("statusT", _variant_t(LONG(1))).Field("showSsn", _variant_t(LONG(0)));
        for (int i = 1; i <= 5; ++i)
            agency.Field("line" + std::to_string(i), _variant_t(("Line " + std::to_string(i)).c_str()));
        agency.Method("IsTimeForCheck", [](Args&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = 2;
            return S_OK;
        });
        agencies.Add(agency);

        setup.Field("bankAccount", _variant_t("TST-CHK"));
        setups.Method("FindTransfer", [this](Args& a, VARIANT* r) {
            transferAsked = AsText(a[0]) + "|" + AsText(a[8]);
            if (!transferFound) return S_OK;
            SetObject(r, setup.get());
            return S_OK;
        });
        bank.Field("accountId", _variant_t("TST-CHK")).Field("postGL", _variant_t(LONG(1)));
        banks.Add(bank);

        // One deduction prenoting with this payroll (a third of a second off the check date), and
        // the payroll's two paychecks of its employee with their lines, as the database holds them.
        RunSql("INSERT INTO EInfo (co, ID, ssn, lastname, firstname) VALUES ('TST', '100', '123-45-6789', 'Quill', 'Ada')\n"
               "INSERT INTO CDed (co, dcode, payDuringPrenote) VALUES ('TST', 'CS', 1)\n"
               "INSERT INTO EDed (co, ID, dcode, startDate, prenoteDate, bankAccount3rdParty) VALUES "
               "('TST', '100', 'CS', '2024-01-01', '2024-01-19 00:00:00.3', 'ACCT-998877')");
        Paycheck("100", "A0000000-0000-0000-0000-000000000001", 1);
        Paycheck("100", "A0000000-0000-0000-0000-000000000002", 2);
        Line("A0000000-0000-0000-0000-000000000001", 1, "D", "CS", "PPD23-998877", "", 25, "C0000000-0000-0000-0000-000000000D02");
        Line("A0000000-0000-0000-0000-000000000001", 2, "D", "CS", "PPD22-998877", "", 11, "C0000000-0000-0000-0000-000000000D12");
        Line("A0000000-0000-0000-0000-000000000001", 3, "D", "CS", "PPD23-998877", "X", 12, "C0000000-0000-0000-0000-000000000D22");
        Line("A0000000-0000-0000-0000-000000000001", 4, "E", "CS", "PPD23-998877", "", 13, "C0000000-0000-0000-0000-000000000E32");
        Line("A0000000-0000-0000-0000-000000000002", 1, "D", "CS", "PPD33", "", -25, "C0000000-0000-0000-0000-000000000D03");

        company.Field("co", _variant_t("TST"));
        company.Child("Calendars", calendars.get()).Child("Agencies", agencies.get());
        company.Child("TransferSetups", setups.get()).Child("BankAccounts", banks.get());
        ledger.Method("PostMiscCheck", [this](Args& a, VARIANT*) {
            std::string line;
            for (std::size_t i = 0; i < a.size(); ++i) line += (i ? "|" : "") + AsText(a[i]);
            posted.push_back(line);
            return S_OK;
        });
    }
    void TearDown() override { CoRevokeClassObject(cookie); }

    // A paycheck of the payroll (C1) on the check date, and a line of a paycheck.
    static void Paycheck(const char* id, const char* trans, int calcOrder) {
        RunSql(std::string("INSERT INTO EPayHist (co, id, CALENDARID, checkDate, calcOrder, IsVoid, TRANS) VALUES ('TST', '") +
               id + "', 'C1', '2024-01-19', " + std::to_string(calcOrder) + ", 0, '" + trans + "')");
    }
    static void Line(const char* trans, int subTrans, const char* det, const char* detCode, const char* account,
                     const char* transType, double amount, const char* guid) {
        RunSql(std::string("INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, account, TransType, amount, "
                           "agency, GUIDFIELD) VALUES ('") +
               trans + "', 'TST', " + std::to_string(subTrans) + ", '" + det + "', '" + detCode + "', '" + account +
               "', '" + transType + "', " + std::to_string(amount) + ", 'CSA', '" + guid + "')");
    }
    StepRun Run() {
        FakeSystem system("TST", company.get());
        system.object().Child("GeneralLedger", ledger.get());
        return RunStep("VoskProcPayroll.GenAgencyChks", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    }

    vosk::fixtures::TestHome home;
    CheckFactory factory;
    DWORD cookie = 0;
    Fake company, entry, agency, setup, setups, bank, ledger;
    FakeCollection calendars{"calendarId"}, agencies{"agency"}, banks{"accountId"};
    bool transferFound = true;
    std::string transferAsked;
    std::vector<std::string> posted;
};

TEST_F(Prenote, EachPrenotingLineIsPaidByACheckWithItsLedgerEntry) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(factory.checks.size(), 2u);
    EXPECT_EQ(transferAsked, "Agency|CSA");
    const std::string action =
        "Employee Quill, Ada  [100]: Generating Payment to Child support agency for Employee Deduction CS as "
        "DirectDeposit is prenoting with this payroll.";
    EXPECT_EQ(run.Texts("action"), (Texts{"C1", "C1", action, action}));
    const std::string warning = "Employee 100 [Quill, Ada ]: Agency CSA configured to pay as ACH.  Will be Paid Via Check.";
    EXPECT_EQ(run.Texts("warning"), (Texts{warning, warning}));

    Fake& check = *factory.checks[0];
    EXPECT_EQ(check.Text("code"), "CSA");
    EXPECT_EQ(check.Text("checkType"), "Agency");
    EXPECT_EQ(check.Text("name"), "Quill, Ada ");
    EXPECT_EQ(check.Text("line3"), "Line 3");
    EXPECT_EQ(check.Text("amount"), "25");
    EXPECT_EQ(check.Text("amount3"), "25");
    EXPECT_EQ(check.Text("amount2"), "0");
    EXPECT_EQ(check.Text("status"), "T");
    EXPECT_EQ(check.Text("process"), "2024011901");
    EXPECT_EQ(check.Text("calendarId"), "C1");
    EXPECT_EQ(check.Text("bankAccount"), "TST-CHK");
    EXPECT_EQ(check.Text("listing"), std::string(PrenoteListing(false, "100", "", "Quill, Ada ", 25, "ACCT-998877")));
    // Each check carries the line it pays.
    EXPECT_EQ(check.Text("paidLine"), "C0000000-0000-0000-0000-000000000D02");
    EXPECT_EQ(factory.checks[1]->Text("paidLine"), "C0000000-0000-0000-0000-000000000D03");
    // A negative line with an agency that takes negative checks is a negative check.
    EXPECT_EQ(factory.checks[1]->Text("amount"), "-25");
    EXPECT_EQ(posted, (Texts{"|T-1|C1|1/19/2024|25|TST-CHK|1|Quill, Ada |CSA|0|",
                             "|T-2|C1|1/19/2024|-25|TST-CHK|2|Quill, Ada |CSA|0|"}));
}

// Only a deduction prenoting at the check date's moment is paid: one prenoting on another
// payroll's date is not; one a moment before midnight of the day before is (it is a third of a
// second off the check date).
TEST_F(Prenote, OnlyDeductionsPrenotingAtTheCheckDateArePaid) {
    RunSql("INSERT INTO EInfo (co, ID) VALUES ('TST', '200')\n"
           "INSERT INTO EInfo (co, ID, lastname, firstname, middleName) VALUES ('TST', '300', 'Moment', 'Ivy', 'R')\n"
           "INSERT INTO EDed (co, ID, dcode, startDate, prenoteDate) VALUES ('TST', '200', 'CS', '2024-01-01', "
           "'2024-02-16')\n"
           "INSERT INTO EDed (co, ID, dcode, startDate, prenoteDate) VALUES ('TST', '300', 'CS', '2024-01-01', "
           "'2024-01-18 23:59:59.7')");
    Paycheck("200", "A0000000-0000-0000-0000-000000000200", 3);
    Paycheck("300", "A0000000-0000-0000-0000-000000000300", 4);
    Line("A0000000-0000-0000-0000-000000000200", 1, "D", "CS", "PPD23-1", "", 7, "C0000000-0000-0000-0000-000000000200");
    Line("A0000000-0000-0000-0000-000000000300", 1, "D", "CS", "PPD23-1", "", 9, "C0000000-0000-0000-0000-000000000300");
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(factory.checks.size(), 3u);
    EXPECT_EQ(factory.checks[2]->Text("paidLine"), "C0000000-0000-0000-0000-000000000300");
    EXPECT_EQ(factory.checks[2]->Text("name"), "Moment, Ivy R");
    EXPECT_EQ(factory.checks[2]->Text("amount"), "9");
}

TEST_F(Prenote, AgencyNotPaidByTheBureauGetsAnUnpaidCheckWithoutLedgerEntry) {
    agency.Field("payMethod", _variant_t("None"));
    agency.Field("noNegativeChecks", _variant_t(LONG(1)));
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(factory.checks.size(), 1u);
    EXPECT_EQ(factory.checks[0]->Text("status"), "Z");
    EXPECT_EQ(factory.checks[0]->Text("bankAccount"), "");
    EXPECT_TRUE(run.Texts("warning").empty());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(run.Texts("info").back(), "Skipping agency check CSA because it would be negative.");
}

TEST_F(Prenote, NoTransferSkipsThePaymentAndFailsTheJob) {
    transferFound = false;
    StepRun run = Run();
    EXPECT_EQ(run.Texts("error"), (Texts{"No Agency Check Transfer", "No Agency Check Transfer"}));
    EXPECT_TRUE(factory.checks.empty());
    EXPECT_EQ(run.code, -1);
}

TEST_F(Prenote, DeductionNotPrenotingOnThisCheckDateIsNotPaid) {
    RunSql("UPDATE EDed SET prenoteDate = '2024-01-19 00:00:01' WHERE ID = '100'");  // a second off
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(factory.checks.empty());
}

// A code that does not pay during the prenote, and a deduction whose code the company does not
// have (the step cannot look at it: it fails, and writes nothing).
TEST_F(Prenote, ACodeNotPayingDuringThePrenoteIsNotPaidAndAnUnknownCodeFailsTheStep) {
    RunSql("UPDATE CDed SET payDuringPrenote = 0 WHERE dcode = 'CS'");
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(factory.checks.empty());

    RunSql("DELETE FROM CDed WHERE dcode = 'CS'");
    run = Run();
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"Agency checks not created....  Was a company and calendar entry specified?"});
    EXPECT_TRUE(factory.checks.empty());
}

}  // namespace
}  // namespace vosk::test

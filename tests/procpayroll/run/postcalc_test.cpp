// The post-calculation clean-up on the home's database: the company's new history checks added
// into the stored year-to-date rows once, the payroll's voids marked, and the calculation's hold
// on "PaycheckCalc-SyncDown" ended with the entry's flag, also when the year-to-date update fails.
#include <gtest/gtest.h>

#include <cctype>

#include "outside/kvtmisc/dblock.h"
#include "procpayroll/run/PostCalc.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

constexpr const char* kJan = "C0000000-0000-0000-0000-000000000001";
constexpr const char* kFeb = "C0000000-0000-0000-0000-000000000002";
constexpr const char* kMar = "C0000000-0000-0000-0000-000000000003";
constexpr const char* kVoid = "C0000000-0000-0000-0000-000000000004";

class PostCalc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        user.Field("Text", _variant_t("Root"));
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get());
        system.Method("NumericSetting", [this](Args& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = AsText(a[0]) == "NewStoredProcedures" ? newProcedures : 0;
            return S_OK;
        });
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            if (AsText(a[0]) != "VoskCompany.Company" || AsText(a[1]) != "TST") return E_INVALIDARG;
            SetObject(r, company.get());
            return S_OK;
        });
        entry.Field("calendarId", _variant_t("C1")).Field("calcLock", _variant_t(LONG(1)));
        entry.Method("SaveChanges", [this](Args&, VARIANT*) {
            saved.push_back(entry.Text("calcLock"));
            return S_OK;
        });
        calendars.Add(entry);
        company.Field("co", _variant_t("TST")).Field("parentCo", _variant_t("PAR")).Child("Calendars", calendars.get());

        // Employee 100's checks of 2024: January and February not yet in the stored totals, March
        // in them already (its 200.00 of REG is the existing row); a void in C1 of the March check.
        RunSql(std::string(R"(INSERT INTO EInfo (co, id, ssn) VALUES ('TST', '100', '123-45-6789')
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, inytd, TRANS) VALUES ('TST', '100', 'C0', '2024-01-12', 0, ')") + kJan + R"(')
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, inytd, TRANS) VALUES ('TST', '100', 'C1', '2024-02-09', 0, ')" + kFeb + R"(')
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, inytd, TRANS) VALUES ('TST', '100', 'CM', '2024-03-08', 1, ')" + kMar + R"(')
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, inytd, IsVoid, VOIDEDTRANS, TRANS) VALUES ('TST', '100', 'C1', '2024-02-09', 0, 1, ')" + kMar + "', '" + kVoid + R"(')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES (')" + kJan + R"(', 'TST', 'E', 'REG', 40, 20, 800.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES (')" + kJan + R"(', 'TST', 'T', 'FIT', 800, 800, 62.50)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES (')" + kFeb + R"(', 'TST', 'E', 'REG', 40, 20, 800.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES (')" + kFeb + R"(', 'TST', 'E', 'OT', 5, 30, 150.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES (')" + kMar + R"(', 'TST', 'E', 'REG', 10, 20, 200.00)
INSERT INTO EYtd (co, ID, year, det, detCode, mhours3, mamount3, qhours1, qamount1, ahours, aamount) VALUES ('TST', '100', 2024, 'E', 'REG', 10, 200, 10, 200, 10, 200))");
        // The hold the batch calculation left.
        CKVTDatabaseSRMWLock calc("Vosk", "PaycheckCalc-SyncDown", FALSE);
        calc.SetAutoRelease(FALSE);
        ASSERT_TRUE(calc.TryAcquireLock(TRUE));
    }

    StepRun Run(const char* calendarId = "C1") {
        return RunStep("VoskProcPayroll.PostCalc", system.get(), "TST", Block({{"CalendarId", calendarId}}));
    }

    static std::string Ytd(const char* det, const char* code, const char* columns) {
        return QueryText(std::string("SELECT ") + columns + " FROM EYtd WHERE co = 'TST' AND ID = '100' AND year = 2024 AND det = '" +
                         det + "' AND detCode = '" + code + "'");
    }
    static std::string Holds() {
        return QueryText("SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PaycheckCalc-SyncDown'");
    }
    static std::string MarchVoided() {
        return QueryText(std::string("SELECT IsVoid FROM EPayHist WHERE TRANS = '") + kMar + "'");
    }

    vosk::fixtures::TestHome home;
    Fake user, system, company, entry;
    FakeCollection calendars{"calendarId"};
    LONG newProcedures = 0;
    std::vector<std::string> saved;
};

constexpr const char* kRegColumns =
    "CONVERT(varchar, mhours1) + '/' + CONVERT(varchar, mhours2) + '/' + CONVERT(varchar, mhours3) + ' ' + "
    "CONVERT(varchar, mamount1) + '/' + CONVERT(varchar, mamount2) + '/' + CONVERT(varchar, mamount3) + ' ' + "
    "CONVERT(varchar, qamount1) + ' ' + CONVERT(varchar, ahours) + ' ' + CONVERT(varchar, aamount)";

// The January and February checks are added by month, quarter and year; March stays as it was;
// a second run adds nothing. The void of the March check marks it voided.
TEST_F(PostCalc, AddsEachNewCheckOnceMarksVoidsAndEndsTheHold) {
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) entry.Field("calcLock", _variant_t(LONG(1)));
        StepRun run = Run();
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("title"), Texts{"Post Calc Cleanup"});
        EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
        EXPECT_EQ(run.code, 0);
        // REG: 40 h and 800.00 in January and February, 10 h and 200.00 in March (stored before).
        EXPECT_EQ(Ytd("E", "REG", kRegColumns), "40/40/10 800/800/200 1800 90 1800");
        EXPECT_EQ(Ytd("E", "OT", "CONVERT(varchar, mhours2) + ' ' + CONVERT(varchar, mamount2) + ' ' + CONVERT(varchar, aamount)"),
                  "5 150 150");
        // A tax line's taxable wages are its subject wages (its rate).
        EXPECT_EQ(Ytd("T", "FIT", "CONVERT(varchar, mtaxable1) + ' ' + CONVERT(varchar, mamount1) + ' ' + ssn"),
                  "800 62.5 123-45-6789");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHist WHERE inytd = 0"), "0");
        EXPECT_EQ(MarchVoided(), "1");
        EXPECT_EQ(Holds(), "0");
        if (pass == 0) {
            // The hold is gone: a synchronisation may take the lock alone.
            CKVTDatabaseSRMWLock sync("Vosk", "PaycheckCalc-SyncDown", FALSE);
            EXPECT_TRUE(sync.TryAcquireLock(FALSE));
        }
    }
    EXPECT_EQ(saved, (Texts{"0", "0"}));
}

// The checks the payroll's voids name are marked, however the void writes the check's key (in
// small letters here); a void of another payroll marks nothing.
TEST_F(PostCalc, MarksOnlyTheChecksThePayrollsVoidsName) {
    std::string jan = kJan;
    for (char& c : jan) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    RunSql(std::string("INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, VOIDEDTRANS, TRANS) VALUES ('TST', '100', 'C1', 1, '") +
           jan + "', 'C0000000-0000-0000-0000-000000000005')\n"
                 "INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, VOIDEDTRANS, TRANS) VALUES ('TST', '100', 'C2', 1, '" +
           kFeb + "', 'C0000000-0000-0000-0000-000000000006')");
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    const auto voided = [](const char* trans) {
        return QueryText(std::string("SELECT IsVoid FROM EPayHist WHERE TRANS = '") + trans + "'");
    };
    EXPECT_EQ(voided(kJan), "1");
    EXPECT_EQ(voided(kFeb), "0");
    EXPECT_EQ(voided(kMar), "1");
}

// With the new procedures set (any value but 0) the parent company's form runs: rows it makes
// carry the parent company.
TEST_F(PostCalc, TheNewProceduresRecordTheParentCompany) {
    newProcedures = 2;
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Ytd("E", "OT", "ISNULL(parentCompany, '-')"), "PAR");
}

// A failing year-to-date update (a tax line's subject wages beyond what money holds, met after the
// rows to write again were deleted): its error line, the stored rows as they were, no void
// marking, and still the flag cleared and the hold ended; the job fails, so the chain does not go
// on as if the totals were right.
TEST_F(PostCalc, AFailingYearToDateUpdateStillEndsTheHold) {
    RunSql(std::string("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('") + kFeb +
           "', 'TST', 'T', 'SIT', 0, 1e20, 1.00)");
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(run.Texts("action"), Texts{"Updating year to dates"});
    EXPECT_EQ(MarchVoided(), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHist WHERE inytd = 0"), "3");
    EXPECT_EQ(Ytd("E", "REG", kRegColumns), "0/0/10 0/0/200 200 10 200");
    EXPECT_EQ(saved, Texts{"0"});
    EXPECT_EQ(Holds(), "0");
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
}

// An entry the company does not know changes nothing; an entry whose flag is already 0 ends no
// hold (the hold left belongs to another payroll's calculation).
TEST_F(PostCalc, NoEntryOrNoFlagEndsNoHold) {
    StepRun run = Run("C9");
    EXPECT_EQ(run.Texts("error"), Texts{"Unable to retrieve calendar - CalendarId not specified or not found"});
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Holds(), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHist WHERE inytd = 0"), "3");

    entry.Field("calcLock", _variant_t(LONG(0)));
    run = Run();
    EXPECT_EQ(run.Texts("info"), Texts{"The calculation lock of payroll C1 was released before"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Holds(), "1");
    EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace vosk::test

// The job runner's objects: the progress object's record and its two printed forms, the job
// object seen through its interface and by name, the job rows, and the runner's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/jobs/runner.h"
#include "platform/com/bstr.h"
#include "platform/com/oleauto.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::jobs {
namespace {

using Texts = std::vector<std::string>;

std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

void Say(IKVTProgress* p, HRESULT (IKVTProgress::*member)(BSTR), const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text);
    ASSERT_EQ((p->*member)(b), S_OK);
    SysFreeString(b);
}

TEST(Progress, KeepsEveryMessageAndTheFirstResult) {
    Progress* p = Progress::Create();
    IKVTProgress* i = p;
    Say(i, &IKVTProgress::UpdateTitle, "Running");
    Say(i, &IKVTProgress::UpdateItem, "100");
    Say(i, &IKVTProgress::AddError, "Error calculating 100");
    EXPECT_EQ(i->Goodbye(-1), S_OK);
    EXPECT_EQ(i->Goodbye(0), S_OK);
    EXPECT_TRUE(p->HasGoodbye());
    EXPECT_EQ(p->GoodbyeCode(), -1);
    EXPECT_EQ(p->Texts("error"), Texts{"Error calculating 100"});
    EXPECT_EQ(p->Texts("result"), Texts{"failed (-1)"});
    EXPECT_EQ(p->Texts("warning"), Texts{"A second result (0) was ignored"});
    p->Release();
}

TEST(Progress, PlainLinesAreTimestampedWithProblemsOnTheErrorStream) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Progress* p = Progress::Create(ProgressOutput::Lines, out, err);
    IKVTProgress* i = p;
    ASSERT_EQ(i->put_Min(0), S_OK);
    ASSERT_EQ(i->put_Max(4), S_OK);
    Say(i, &IKVTProgress::UpdateTitle, "Processing Paychecks");
    Say(i, &IKVTProgress::UpdateInfo, "Company Id: TST\nCalendarId: C1");
    Say(i, &IKVTProgress::AddWarning, "check the rates");
    for (int k = 0; k < 4; ++k) ASSERT_EQ(i->Step(), S_OK);
    i->Goodbye(0);
    p->Release();

    std::string stdoutText = ReadAll(out), stderrText = ReadAll(err);
    const std::string ts = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "title +Processing Paychecks\n"))) << stdoutText;
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "info +Company Id: TST / CalendarId: C1\n"))) << stdoutText;
    // One line per quarter of the range crossed (each step crosses a tenth here).
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "pos +25%\n")));
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "pos +100%\n")));
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "result +finished\n")));
    EXPECT_EQ(stdoutText.find("check the rates"), std::string::npos);
    EXPECT_TRUE(std::regex_search(stderrText, std::regex(ts + "warning +check the rates\n"))) << stderrText;
    std::fclose(out);
    std::fclose(err);
}

TEST(Progress, BarRedrawsInPlace) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Progress* p = Progress::Create(ProgressOutput::Bar, out, err);
    IKVTProgress* i = p;
    i->put_Max(2);
    Say(i, &IKVTProgress::UpdateTitle, "GenLaborDist");
    i->Step();
    Say(i, &IKVTProgress::AddError, "broken");
    p->Close();
    p->Release();
    std::string text = ReadAll(out);
    EXPECT_NE(text.find("GenLaborDist\n"), std::string::npos);
    EXPECT_NE(text.find("\r\033[K[###############---------------]  50% GenLaborDist"), std::string::npos) << text;
    EXPECT_EQ(ReadAll(err), "error: broken\n");
    std::fclose(out);
    std::fclose(err);
}

TEST(Job, AnswersThroughItsInterfaceAndByName) {
    IKVTSJob* job = NewJob("TST", "CalendarId=C1&emps=100", "id-1", "VoskProcPayroll.CalcGL");
    BSTR b = nullptr;
    ASSERT_EQ(job->get_Properties(&b), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(b), "CalendarId=C1&emps=100");
    SysFreeString(b);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Co")};
    DISPID id = 0;
    ASSERT_EQ(job->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(job->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(v.bstrVal), "TST");
    VariantClear(&v);
    job->Release();
}

TEST(Job, IdentifiersAreGuids) {
    EXPECT_TRUE(LooksLikeJobId("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_TRUE(LooksLikeJobId("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    EXPECT_FALSE(LooksLikeJobId("VoskProcPayroll.CalcGL"));
    EXPECT_FALSE(LooksLikeJobId("0f8fad5b-d9cb-469f-a165-70867728950"));
}

TEST(JobStore, RowsFollowTheJob) {
    vosk::fixtures::TestHome home;
    JobStore store("Vosk");
    std::string job = store.Submit("VoskProcPayroll.CalcGL", "TST", "CalendarId=O'Brien");
    JobRow row;
    ASSERT_TRUE(store.Load(job, &row));
    EXPECT_EQ(row.jobClass, "VoskProcPayroll.CalcGL");
    EXPECT_EQ(row.co, "TST");
    EXPECT_EQ(row.state, "request");
    EXPECT_EQ(row.properties, "CalendarId=O'Brien");
    store.Start(job);
    store.Log(job, 1, "title", "Running CalcGL");
    store.Finish(job, false, -1);
    ASSERT_TRUE(store.Load(job, &row));
    EXPECT_EQ(row.state, "failed");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT CONVERT(varchar, result) FROM SJob WHERE job = '" + job + "'"), "-1");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT text FROM SJobLog WHERE job = '" + job + "' AND seq = 1"),
              "Running CalcGL");
    EXPECT_FALSE(store.Load("0f8fad5b-d9cb-469f-a165-70867728950e", &row));
}

TEST(Runner, RefusesWhatItCannotRun) {
    vosk::fixtures::TestHome home;
    vosk::fixtures::RegisterComponents();
    Progress* p = Progress::Create();
    RunRequest request;
    request.progId = "VoskProcPayroll.NoSuchStep";
    RunOutcome outcome = RunJob(request, p);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("The step VoskProcPayroll.NoSuchStep cannot be created"), std::string::npos)
        << outcome.message;
    // The job was recorded and ended as failed.
    JobStore store("Vosk");
    JobRow row;
    ASSERT_TRUE(store.Load(outcome.job, &row));
    EXPECT_EQ(row.state, "failed");

    RunRequest unknown;
    unknown.job = "0f8fad5b-d9cb-469f-a165-70867728950e";
    outcome = RunJob(unknown, p);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "There is no job 0f8fad5b-d9cb-469f-a165-70867728950e");
    p->Release();
}

}  // namespace
}  // namespace vosk::jobs

// The submission of a payroll against the real system and company components and the home's job
// queue: the rules that refuse it (the last failing one named), the hold notifications and their
// mail, the run job it queues and when a worker may take it, the batches it submits or moves on
// to the next payroll, and the road upstream from a site that does not calculate payrolls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/jobs/mail.h"
#include "outside/jobs/queue.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

constexpr const char* kEntry = "TST-2024-02";

std::string Value(const std::string& packed, const char* key) {
    CPropertiesBlock block(packed.c_str(), 10, 0, 1);
    return static_cast<const char*>(block.GetValue(key));
}

// The small company TST with its weekly payroll TST-2024-02 ready to submit: "Closed", paid on
// 15 January 2099, its batch A closed (batch VM1 was submitted before), a later weekly payroll
// TST-2024-04 to take open batches; two users with mail addresses.
class Submission : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        vosk::fixtures::AddPaySetup();
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        RunSql(R"(UPDATE CCalendar SET status = 'Closed', checkDate = '2099-01-15' WHERE calendarId = 'TST-2024-02'
UPDATE CCalendarDetail SET status = 'Closed', checkDate = '2099-01-15' WHERE calendarId = 'TST-2024-02' AND batch = 'A'
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status)
  VALUES ('TST', 'TST-2024-04', 'W', '2099-01-16', '2099-01-22', '2099-01-29', 'Scheduled')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status)
  VALUES ('TST', 'TST-2024-04', 'A', '2099-01-16', '2099-01-22', '2099-01-29', 'Scheduled')
INSERT INTO SUser (userName, fullName, email) VALUES ('ann', 'Ann Billing', 'ann@bureau.example')
INSERT INTO SUser (userName, fullName, email) VALUES ('tom', 'Tom Tax', 'tom@bureau.example')
INSERT INTO SUser (userName, fullName) VALUES ('nomail', 'No Address'))");
    }
    void TearDown() override {
        if (system) system->Release();
    }

    StepRun Submit(std::initializer_list<std::pair<const char*, const char*>> extra = {}) {
        CPropertiesBlock block;
        block.SetAt("CalendarId", kEntry);
        for (const auto& [k, v] : extra) block.SetAt(k, v);
        return RunStep("VoskProcPayroll.SubmitPayroll", system, "TST", static_cast<const char*>(block.Pack()));
    }
    static std::string Entry(const char* column, const char* entry = kEntry) {
        return QueryText(std::string("SELECT CONVERT(varchar(2000), ") + column + ") FROM CCalendar WHERE calendarId = '" +
                         entry + "'");
    }
    static std::string BatchStatus(const char* batch, const char* entry = kEntry) {
        return QueryText(std::string("SELECT status FROM CCalendarDetail WHERE calendarId = '") + entry +
                         "' AND batch = '" + batch + "'");
    }
    static std::string Job(const char* jobClass, const char* column) {
        return QueryText(std::string("SELECT CONVERT(varchar(4000), ") + column + ") FROM SJob WHERE jobClass = '" +
                         jobClass + "'");
    }
    static int Jobs(const char* jobClass = nullptr) {
        return std::stoi(QueryText(std::string("SELECT COUNT(*) FROM SJob") +
                                   (jobClass ? std::string(" WHERE jobClass = '") + jobClass + "'" : "")));
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

// Each rule on its own and the order among them: the text reported is the last failing rule's,
// and a refused submission saves nothing and queues nothing. Today is taken from the real clock,
// so the date cases set the check date relative to it.
TEST_F(Submission, RulesRefuseInOrderAndTheLastFailingOneIsNamed) {
    RunSql(R"(INSERT INTO SPayrollRunType (runType, description, overridesDateRules, allowSameDayPayroll,
                  allowBackdatedPayroll, ignoreHolds, ignoreClosedPeriod)
              VALUES ('NOHOLD', 'Holds ignored', 0, 0, 0, 1, 0)
INSERT INTO SPayrollRunType (runType, description, ignoreClosedPeriod) VALUES ('LATE', 'Closed period ignored', 1)
INSERT INTO SPayrollRunType (runType, description, overridesDateRules, allowSameDayPayroll, allowBackdatedPayroll)
  VALUES ('STRICT', 'Own date rules', 1, 0, 0))");
    const char* today = "CONVERT(datetime, CONVERT(varchar(10), getdate(), 120))";
    const struct {
        const char* what;
        std::string sql;  // applied to a fresh copy of the set-up
        const char* refusal;  // "" for a submission that passes
    } cases[] = {
        {"a closed payroll with no hold passes", "", ""},
        {"a submitted payroll passes again", "UPDATE CCalendar SET status = 'Submitted' WHERE calendarId = 'TST-2024-02'", ""},
        {"an open payroll", "UPDATE CCalendar SET status = 'Open' WHERE calendarId = 'TST-2024-02'",
         "Calendar is in the Open state"},
        {"billing and tax holds: the tax hold is named", "UPDATE Company SET billingHold = 1, taxHold = 1",
         "Company is on tax hold"},
        {"CSR hold", "UPDATE Company SET csrHold = 1", "Company is on CSR hold"},
        {"operations hold after the open state", "UPDATE Company SET operationsHold = 1 "
         "UPDATE CCalendar SET status = 'Open' WHERE calendarId = 'TST-2024-02'", "Company is on operations hold"},
        {"the entry's own hold", "UPDATE CCalendar SET calendarHold = 1 WHERE calendarId = 'TST-2024-02'",
         "Calendar is on hold"},
        {"a run type that ignores holds passes a billing hold",
         "UPDATE Company SET billingHold = 1 UPDATE CCalendar SET runType = 'NOHOLD' WHERE calendarId = 'TST-2024-02'",
         ""},
        {"but not the administrative hold",
         "UPDATE Company SET adminHold = 1 UPDATE CCalendar SET runType = 'NOHOLD' WHERE calendarId = 'TST-2024-02'",
         "Company is on administrative hold"},
        {"administrative hold comes after the entry's hold",
         "UPDATE Company SET adminHold = 1 UPDATE CCalendar SET calendarHold = 1 WHERE calendarId = 'TST-2024-02'",
         "Company is on administrative hold"},
        {"tax period closed through the check date", "UPDATE Company SET taxPeriodClosedThrough = '2099-01-15'",
         "Tax period has been closed"},
        {"tax period closed the day before", "UPDATE Company SET taxPeriodClosedThrough = '2099-01-14'", ""},
        {"a run type that ignores the closed period",
         "UPDATE Company SET taxPeriodClosedThrough = '2099-12-31' "
         "UPDATE CCalendar SET runType = 'LATE' WHERE calendarId = 'TST-2024-02'",
         ""},
        {"paid yesterday",
         std::string("UPDATE CCalendar SET checkDate = DATEADD(day, -1, ") + today + ") WHERE calendarId = 'TST-2024-02'",
         "Backdated payroll not allowed"},
        {"paid yesterday, backdated payrolls allowed",
         std::string("UPDATE Company SET allowBackdatedPayroll = 1 UPDATE CCalendar SET checkDate = DATEADD(day, -1, ") +
             today + ") WHERE calendarId = 'TST-2024-02'",
         ""},
        {"paid today", std::string("UPDATE CCalendar SET checkDate = ") + today + " WHERE calendarId = 'TST-2024-02'",
         "Same day payroll not allowed"},
        {"paid today, same-day payrolls allowed",
         std::string("UPDATE Company SET allowSameDayPayroll = 1 UPDATE CCalendar SET checkDate = ") + today +
             " WHERE calendarId = 'TST-2024-02'",
         ""},
        {"paid today: a run type with its own rules replaces the company's",
         std::string("UPDATE Company SET allowSameDayPayroll = 1 UPDATE CCalendar SET runType = 'STRICT', checkDate = ") +
             today + " WHERE calendarId = 'TST-2024-02'",
         "Same day payroll not allowed"},
        {"paid tomorrow", std::string("UPDATE CCalendar SET checkDate = DATEADD(day, 1, ") + today +
                              ") WHERE calendarId = 'TST-2024-02'",
         ""},
        {"a company prepared for deletion", "UPDATE Company SET status = 'Nolog'",
         "Company is prepared for deletion (verify company status)"},
        {"prepared for deletion and paid today: same day is last",
         std::string("UPDATE Company SET status = 'Nolog' UPDATE CCalendar SET checkDate = ") + today +
             " WHERE calendarId = 'TST-2024-02'",
         "Same day payroll not allowed"},
    };
    // Each case starts from the set-up, put back here.
    for (const auto& c : cases) {
        RunSql(R"(UPDATE Company SET billingHold = 0, csrHold = 0, taxHold = 0, operationsHold = 0, adminHold = 0,
    taxPeriodClosedThrough = NULL, allowBackdatedPayroll = 0, allowSameDayPayroll = 0, status = 'Active'
UPDATE CCalendar SET status = 'Closed', checkDate = '2099-01-15', calendarHold = 0, runType = 'Regular', runJobId = NULL
  WHERE calendarId = 'TST-2024-02'
UPDATE CCalendarDetail SET status = 'Closed' WHERE calendarId = 'TST-2024-02' AND batch = 'A'
DELETE FROM SJob)");
        if (!c.sql.empty()) RunSql(c.sql);
        std::string before = Entry("status");
        StepRun run = Submit();
        ASSERT_EQ(run.hr, S_OK) << c.what;
        Texts errors = run.Texts("error");
        if (*c.refusal == 0) {
            EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0]);
            EXPECT_EQ(run.code, 0) << c.what;
            EXPECT_EQ(Entry("status"), "Queued") << c.what;
            EXPECT_EQ(Jobs("PayrollProcess"), 1) << c.what;
        } else {
            EXPECT_EQ(errors, (Texts{"Cannot submit payroll:", c.refusal})) << c.what;
            EXPECT_EQ(run.code, -1) << c.what;
            EXPECT_EQ(Entry("status"), before) << c.what;
            EXPECT_EQ(BatchStatus("A"), "Closed") << c.what;
            EXPECT_EQ(Jobs(), 0) << c.what;
        }
    }
}

TEST_F(Submission, MoreThanOnePayrollServiceOnTheCheckDateStopsIt) {
    // The set-up has one Payroll service from 2024 on and one that ended in 2023; a second one in
    // force on the check date makes two.
    RunSql("INSERT INTO CService (co, serviceCode, startDate, endDate, serviceType) "
           "VALUES ('TST', 'Payroll', '2098-01-01', '2099-12-31', 'Full')");
    StepRun run = Submit();
    EXPECT_EQ(run.Texts("error"),
              (Texts{"Unable to submit the payroll.  Multiple payroll services were found active for this check "
                     "date.\nPlease correct the issue and resubmit this job.\n2 payroll services were found active "
                     "for this check date."}));
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Entry("status"), "Closed");
    EXPECT_EQ(Jobs(), 0);

    RunSql("UPDATE CService SET endDate = '2099-01-14' WHERE co = 'TST' AND startDate = '2098-01-01'");
    run = Submit();
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_EQ(Entry("status"), "Queued");
}

// Billing and tax holds: the refusal names the tax hold, both holds' notifications are logged and
// mailed to their recipients' addresses; running the mail jobs leaves one message file each.
// Notifications of other kinds, of holds that are off and of other entries stay silent; a
// recipient without an address is a warning.
TEST_F(Submission, HoldNotificationsAreLoggedAndMailed) {
    RunSql(R"(UPDATE Company SET billingHold = 1, taxHold = 1 WHERE co = 'TST'
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, mailBody, recipient)
  VALUES ('TST', 'N1', 'Hold', 'Billing', 'Billing hold: invoices overdue', 'Invoices are overdue.', 'ann')
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, mailBody, recipient)
  VALUES ('TST', 'N2', 'Hold', 'Tax', 'Tax hold: set-up under review', 'The tax set-up is under review.', 'tom')
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, recipient)
  VALUES ('TST', 'N3', 'Hold', 'Operations', 'Operations hold', 'ann')
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, recipient)
  VALUES ('TST', 'N4', 'Info', 'Billing', 'Not a hold notification', 'ann')
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, recipient, calendarId)
  VALUES ('TST', 'N5', 'Hold', 'Payroll', 'Another payroll on hold', 'ann', 'TST-2024-03')
INSERT INTO CNotification (co, notificationId, kind, holdType, logText, recipient)
  VALUES ('TST', 'N6', 'Hold', 'Tax', 'Tax hold, told to a user without an address', 'nomail')
UPDATE CCalendar SET calendarHold = 1 WHERE calendarId = 'TST-2024-03')");
    StepRun run = Submit();
    EXPECT_EQ(run.Texts("error"), (Texts{"Cannot submit payroll:", "Company is on tax hold",
                                          "Billing hold: invoices overdue", "Tax hold: set-up under review",
                                          "Tax hold, told to a user without an address"}));
    EXPECT_EQ(run.Texts("warning"), (Texts{"No hold warning was mailed to nomail: the user has no mail address"}));
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Entry("status"), "Closed");
    EXPECT_EQ(Jobs("PayrollProcess"), 0);
    ASSERT_EQ(Jobs("MailClient"), 2);

    std::vector<std::string> ids;
    for (int n = 1; n <= 2; ++n)
        ids.push_back(QueryText("SELECT v FROM (SELECT CONVERT(varchar(40), job) AS v, ROW_NUMBER() OVER (ORDER BY "
                                "submitOrder) AS rn FROM SJob WHERE jobClass = 'MailClient') x WHERE rn = " +
                                std::to_string(n)));
    const struct {
        const char* to;
        const char* subject;
        const char* body;
    } mails[] = {
        {"ann@bureau.example", "Payroll Submission Warning for TST - Billing HOLD", "Invoices are overdue."},
        {"tom@bureau.example", "Payroll Submission Warning for TST - Tax HOLD", "The tax set-up is under review."},
    };
    for (int i = 0; i < 2; ++i) {
        std::string props = QueryText("SELECT CONVERT(varchar(4000), properties) FROM SJob WHERE job = '" + ids[i] + "'");
        EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + ids[i] + "'"), "active");
        EXPECT_EQ(QueryText("SELECT co FROM SJob WHERE job = '" + ids[i] + "'"), "TST");
        // The "To" block holds the address as key and value; the class's default sender stays.
        EXPECT_EQ(Value(Value(props, "To"), mails[i].to), mails[i].to);
        EXPECT_EQ(Value(props, "Subject"), mails[i].subject);
        EXPECT_EQ(Value(props, "Body"), mails[i].body);
        EXPECT_EQ(Value(props, "From"), "payroll@localhost");
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        vosk::jobs::RunMailJob(ids[i], props, progress);
        EXPECT_EQ(progress->GoodbyeCode(), 0);
        progress->Release();
    }
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(home.path() + "/outbox"))
        if (f.path().extension() == ".eml") files.push_back(f.path().string());
    ASSERT_EQ(files.size(), 2u);
    std::string all;
    for (const std::string& f : files) {
        std::ifstream in(f);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    EXPECT_NE(all.find("To: ann@bureau.example"), std::string::npos) << all;
    EXPECT_NE(all.find("To: tom@bureau.example"), std::string::npos) << all;
}

// A clean submission at a processing site queues the run job in "request", stores it in the entry
// and lets it go after the company's start delay; approval forced or a negative delay keep it.
TEST_F(Submission, TheRunJobStartsAfterTheCompanysDelay) {
    RunSql("INSERT INTO SPayrollRunType (runType, description, forceApproval) VALUES ('APPROVE', 'Approval', 1)");
    const struct {
        const char* what;
        LONG localDelay, delay;
        const char* local;
        const char* runType;
        const char* state;
        int minutes;  // -1: no start time
        const char* info;
    } cases[] = {
        {"delay 90 for other submissions", 5, 90, "0", "Regular", "active", 90, nullptr},
        {"local submissions take the local delay", 30, 90, "1", "Regular", "active", 30, nullptr},
        {"no delay: active at once", 0, 0, "0", "Regular", "active", -1, nullptr},
        {"a negative delay waits in request, without a word", 0, -1, "0", "Regular", "request", -1, nullptr},
        {"approval forced", 0, 0, "0", "APPROVE", "request", -1,
         "Payroll is being forced into the Request state for approval."},
    };
    for (const auto& c : cases) {
        RunSql("DELETE FROM SJob UPDATE CCalendar SET status = 'Closed', runJobId = NULL, runType = '" +
               std::string(c.runType) + "' WHERE calendarId = 'TST-2024-02' " +
               "UPDATE CCalendarDetail SET status = 'Closed' WHERE calendarId = 'TST-2024-02' AND batch = 'A' " +
               "UPDATE Company SET localStartDelay = " + std::to_string(c.localDelay) +
               ", startDelay = " + std::to_string(c.delay));
        StepRun run = Submit({{"Local", c.local}});
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_TRUE(run.Texts("error").empty()) << c.what;
        ASSERT_EQ(Jobs(), 1) << c.what;
        std::string job = Job("PayrollProcess", "job");
        EXPECT_EQ(Entry("status"), "Queued") << c.what;
        EXPECT_EQ(Entry("runJobId"), job) << c.what;
        EXPECT_EQ(Job("PayrollProcess", "state"), c.state) << c.what;
        EXPECT_EQ(Job("PayrollProcess", "co"), "TST") << c.what;
        std::string props = Job("PayrollProcess", "properties");
        EXPECT_EQ(props, "CalendarId=TST-2024-02&Batch0=A") << c.what;
        if (c.minutes < 0)
            EXPECT_EQ(Job("PayrollProcess", "startAfter"), "") << c.what;
        else
            EXPECT_EQ(Job("PayrollProcess", "DATEDIFF(second, submitTime, startAfter)"),
                      std::to_string(c.minutes * 60))
                << c.what;
        Texts infos = run.Texts("info");
        EXPECT_EQ(std::count(infos.begin(), infos.end(), std::string(c.info ? c.info : "")), c.info ? 1 : 0)
            << c.what;
        // A worker takes the job only when it is active and its start time has come.
        vosk::jobs::JobQueue queue("");
        vosk::jobs::ClaimedJob taken;
        bool runsNow = std::string(c.state) == "active" && c.minutes < 0;
        EXPECT_EQ(queue.Claim(vosk::jobs::WorkerId::Self(), {"PayrollProcess"}, 60, &taken), runsNow) << c.what;
    }
}

// The batches: closed ones are submitted and named in the run job; open and scheduled ones move
// on to the next weekly payroll with their pay entries (joining a batch it already has, or
// moving whole with its dates); a payroll with no later one to take them logs why and keeps them.
TEST_F(Submission, OpenBatchesMoveOnToTheNextPayroll) {
    RunSql(R"(INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status)
  VALUES ('TST', 'TST-2024-02', 'B', '2099-01-09', '2099-01-15', '2099-01-15', 'Open')
INSERT INTO CCalendarDetail (co, calendarId, batch, periodBegin, periodEnd, checkDate, status)
  VALUES ('TST', 'TST-2024-02', 'C', '2099-01-09', '2099-01-15', '2099-01-15', 'Closed')
UPDATE CCalendarDetail SET status = 'Scheduled' WHERE calendarId = 'TST-2024-02' AND batch = 'A'
INSERT INTO EPayEntry (co, id, CALENDARID, batch, checkDate) VALUES ('TST', '100', 'TST-2024-02', 'A', '2099-01-15')
INSERT INTO EPayEntry (co, id, CALENDARID, batch, checkDate) VALUES ('TST', '100', 'TST-2024-02', 'B', '2099-01-15')
INSERT INTO EPayEntry (co, id, CALENDARID, batch, checkDate) VALUES ('TST', '100', 'TST-2024-02', 'C', '2099-01-15'))");
    StepRun run = Submit();
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.code, 0);
    Texts actions = run.Texts("action");
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Moving open or scheduled batches forward..."), actions.end());
    EXPECT_EQ(Job("PayrollProcess", "properties"), "CalendarId=TST-2024-02&Batch0=C");
    EXPECT_EQ(BatchStatus("C"), "Submitted");
    EXPECT_EQ(BatchStatus("VM1"), "Submitted");
    // A joined the next payroll's own batch A; B moved whole, with the next payroll's dates.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CCalendarDetail WHERE calendarId = 'TST-2024-02' AND batch IN ('A', 'B')"), "0");
    EXPECT_EQ(BatchStatus("A", "TST-2024-04"), "Scheduled");
    EXPECT_EQ(BatchStatus("B", "TST-2024-04"), "Open");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), checkDate, 120) FROM CCalendarDetail WHERE calendarId = "
                        "'TST-2024-04' AND batch = 'B'"),
              "2099-01-29");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayEntry WHERE CALENDARID = 'TST-2024-04' AND batch IN ('A', 'B') "
                        "AND checkDate = '2099-01-29'"),
              "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayEntry WHERE CALENDARID = 'TST-2024-02' AND batch = 'C'"), "1");

    // The last weekly payroll: nothing can take the open batch, which stays with its entries.
    RunSql(R"(DELETE FROM SJob
DELETE FROM CCalendar WHERE calendarId = 'TST-2024-04'
UPDATE CCalendar SET status = 'Closed' WHERE calendarId = 'TST-2024-02'
INSERT INTO CCalendarDetail (co, calendarId, batch, checkDate, status) VALUES ('TST', 'TST-2024-02', 'D', '2099-01-15', 'Open')
INSERT INTO EPayEntry (co, id, CALENDARID, batch, checkDate) VALUES ('TST', '100', 'TST-2024-02', 'D', '2099-01-15'))");
    run = Submit();
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No later payroll of calendar entry TST-2024-02 can take its open batches"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(BatchStatus("D"), "Open");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayEntry WHERE CALENDARID = 'TST-2024-02' AND batch = 'D'"), "1");
    // The closed batches went on all the same.
    EXPECT_EQ(Entry("status"), "Queued");
}

// AutoRun closes the open entry itself, notes it, and submits every batch, so nothing moves.
TEST_F(Submission, AutoRunClosesTheOpenPayrollAndSubmitsEveryBatch) {
    RunSql(R"(UPDATE Company SET inputTime = '10:00 AM'
UPDATE CCalendar SET status = 'Open', note = 'Bonus week' WHERE calendarId = 'TST-2024-02'
UPDATE CCalendarDetail SET status = 'Open' WHERE calendarId = 'TST-2024-02' AND batch = 'A')");
    StepRun run = Submit({{"AutoRun", "1"}});
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_EQ(Entry("status"), "Queued");
    EXPECT_EQ(Entry("note"), "Auto Process Payroll Submission\nInput Time: 10:00 AM\nBonus week");
    EXPECT_EQ(Job("PayrollProcess", "properties"), "CalendarId=TST-2024-02&Batch0=A&Batch1=VM1");
    EXPECT_EQ(BatchStatus("A"), "Submitted");
    Texts actions = run.Texts("action");
    EXPECT_EQ(std::find(actions.begin(), actions.end(), "Moving open or scheduled batches forward..."), actions.end());
}

// A site that does not calculate payrolls checks no rule, ignores AutoRun, and sends the payroll
// upstream: through the company's Z8Sync service, else the upstream server; with neither it
// refuses before it changes anything.
TEST_F(Submission, ASiteThatDoesNotProcessSendsThePayrollUpstream) {
    RunSql(R"(UPDATE SSiteSettings SET processingSite = 0
UPDATE Company SET billingHold = 1
UPDATE CCalendar SET status = 'Open' WHERE calendarId = 'TST-2024-02'
INSERT INTO CCalendarDetail (co, calendarId, batch, checkDate, status) VALUES ('TST', 'TST-2024-02', 'B', '2099-01-15', 'Open'))");

    // Nowhere to go: refused before anything changes.
    StepRun run = Submit({{"AutoRun", "1"}});
    ASSERT_FALSE(run.Texts("error").empty());
    EXPECT_EQ(run.Texts("error")[0], "Nowhere to sync to!");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Entry("status"), "Open");
    EXPECT_EQ(BatchStatus("A"), "Closed");
    EXPECT_EQ(BatchStatus("B"), "Open");
    EXPECT_EQ(Jobs(), 0);

    // An upstream server: no rule is checked (the billing hold, the open entry) and AutoRun is
    // ignored: the closed batch is submitted, the open one moves on; a SyncUp job for the company.
    RunSql(R"(INSERT INTO SSyncServer (serverName, address, upstream) VALUES ('peer', 'peer.example', 0)
INSERT INTO SSyncServer (serverName, address, upstream) VALUES ('up', 'up.example', 1))");
    run = Submit({{"AutoRun", "1"}});
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Entry("status"), "Submitted");
    EXPECT_EQ(BatchStatus("A"), "Submitted");
    EXPECT_EQ(BatchStatus("B", "TST-2024-04"), "Open");
    EXPECT_EQ(Jobs(), 1);
    EXPECT_EQ(Job("SyncUp", "properties"), "SubmitCompanies=TST");
    EXPECT_EQ(Job("SyncUp", "state"), "active");
    Texts infos = run.Texts("info");
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Job Id " + Job("SyncUp", "job") + " was submitted"), infos.end());

    // A Z8Sync service comes first: its properties, the run job's keys and the command.
    RunSql(R"(DELETE FROM SJob
UPDATE CCalendar SET status = 'Closed' WHERE calendarId = 'TST-2024-02'
UPDATE CCalendarDetail SET status = 'Closed' WHERE calendarId = 'TST-2024-02' AND batch = 'A'
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('TST', 'Z8Sync', '2020-01-01', 'Full', 'Server=up.example&Command=Receive'))");
    run = Submit();
    EXPECT_EQ(Entry("status"), "Submitted");
    ASSERT_EQ(Jobs(), 1);
    std::string props = Job("Z8Sync", "properties");
    EXPECT_EQ(props, "Server=up.example&Command=Transmit&CalendarId=TST-2024-02&Batch0=A");
    EXPECT_EQ(Job("Z8Sync", "state"), "active");
    EXPECT_EQ(Job("Z8Sync", "co"), "TST");
}

TEST_F(Submission, AMissingEntryIsReported) {
    RunSql("DELETE FROM CCalendar WHERE calendarId = 'TST-2024-02'");
    StepRun run = Submit();
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), (Texts{"Calendar entry not specified or not found"}));
    EXPECT_EQ(Jobs(), 0);
}

}  // namespace
}  // namespace vosk::test

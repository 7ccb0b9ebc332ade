// The new-hire step's run: which of its three modes a job's properties choose, and what each
// marking procedure stamps in the database (whole set-up codes only, quotes kept as characters,
// each employee once), how a failing marking ends, and which output the set-up chooses.
#include <algorithm>

#include "tests/procpayroll/filing/newhire/newhire_world.h"

using namespace vosk::test;
using namespace vosk::test::newhire;

namespace {

bool Holds(const Texts& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Companies A (set up "X"), B ("X2"), C (no options), Q (a code with a quote) and N (no new-hire
// service), all taking the service since 2020; the set "SET1" holds A and B. In each company:
// hires E1 and E2 never reported, E3 reported in January, E4 a contractor marked as not to be
// reported; A's E5 has no hire date; A's E6 was hired after the payroll's check date (and after
// the run's day).
const char* const kPeople = R"SQL(
INSERT INTO CService (co, serviceCode, startDate, serviceType, serviceLevel, options) VALUES ('A', 'NewHire', '2020-01-01', 'Full', 'Full', 'newhireSetupCode=X')
INSERT INTO CService (co, serviceCode, startDate, serviceType, serviceLevel, options) VALUES ('B', 'NewHire', '2020-01-01', 'Full', 'Full', 'SB=0&newhireSetupCode=X2')
INSERT INTO CService (co, serviceCode, startDate, serviceType, serviceLevel, options) VALUES ('C', 'NewHire', '2020-01-01', 'Full', 'Full', '')
INSERT INTO CService (co, serviceCode, startDate, serviceType, serviceLevel, options) VALUES ('Q', 'NewHire', '2020-01-01', 'Full', 'Full', 'newhireSetupCode=O''Hara')
INSERT INTO CCompanySet (setCode, co) VALUES ('SET1', 'A')
INSERT INTO CCompanySet (setCode, co) VALUES ('SET1', 'B')
INSERT INTO CCalendar (co, calendarId, checkDate, status) VALUES ('A', 'CAL1', '2024-03-15', 'Processing')
)SQL";

void AddPeople() {
    vosk::fixtures::RunSql(kPeople);
    for (const char* co : {"A", "B", "C", "Q", "N"}) {
        const std::string c = co;
        vosk::fixtures::RunSql(
            "INSERT INTO EInfo (co, ID, lastname, ssn, hireDate, empStatus) VALUES ('" + c + "', 'E1', 'One', '601-00-0001', '2024-03-01', 'A')\n"
            "INSERT INTO EInfo (co, ID, lastname, ssn, hireDate, empStatus) VALUES ('" + c + "', 'E2', 'Two', '601-00-0002', '2024-02-10', 'T')\n"
            "INSERT INTO EInfo (co, ID, lastname, ssn, hireDate, newhireReportDate) VALUES ('" + c + "', 'E3', 'Three', '601-00-0003', '2023-12-01', '2024-01-10')\n"
            "INSERT INTO EInfo (co, ID, lastname, ssn, hireDate, newHireCalendarId) VALUES ('" + c + "', 'E4', 'Four', '601-00-0004', '2024-03-01', '10991099-1099-1099-1099-109910991099')");
    }
    vosk::fixtures::RunSql(
        "INSERT INTO EInfo (co, ID, lastname, ssn) VALUES ('A', 'E5', 'Five', '601-00-0005')\n"
        "INSERT INTO EInfo (co, ID, lastname, ssn, hireDate) VALUES ('A', 'E6', 'Six', '601-00-0006', '2024-03-20')");
}

// The employees stamped with the batch, as "co/ID".
Texts Stamped(const char* batch = "2024-03-15 10:30:15") {
    return Rows(std::string("SELECT co + '/' + ID FROM EInfo WHERE CONVERT(varchar(19), newhireReportDate, 120) = '") +
                batch + "' ORDER BY co, ID");
}

TEST_F(NewHireWorld, TheJobsPropertiesChooseTheMode) {
    AddCompany("SBC", "SB=1&newhireSetupCode=X");
    AddCompany("PLAIN", "newhireSetupCode=X");
    AddCompany("NOSVC");
    AddSetup("X", "KVT_7201", 0);
    struct Case {
        const char* what;
        const char* co;
        const char* isEVS;
        const char* sb;
        const char* jobClassSays;  // nullptr: no job class "NewHire"
        const char* mode;          // the line the chosen mode begins with
    } cases[] = {
        {"employment verification wins over SB", "PLAIN", "1", "1", nullptr, "evs"},
        {"the company's service says it runs in payroll", "SBC", "0", "1", nullptr, "In Payroll Process"},
        {"the job class says it runs in payroll", "PLAIN", "0", "1", "SB=1", "In Payroll Process"},
        {"no service in force: the job class is not asked", "NOSVC", "0", "1", "SB=1",
         "Service Bureau New Hire Reporting"},
        {"a service bureau run", "PLAIN", "0", "1", "SB=0", "Service Bureau New Hire Reporting"},
        {"no company and no SB: in payroll", "", "0", "0", nullptr, "In Payroll Process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jobClasses.clear();
        if (c.jobClassSays) AddJobClassSaying(c.jobClassSays);
        StepRun run = Process(c.co, {{"IsEVS", c.isEVS}, {"SB", c.sb}, {"newhireSetupCode", "X"}, {"CalendarId", "NONE"}});
        EXPECT_EQ(run.hr, S_OK);
        if (std::string(c.mode) == "evs") {
            EXPECT_EQ(run.Texts("title"), (Texts{"Employment Verification Reporting", "Processing Employees"}));
        } else {
            EXPECT_EQ(run.Texts("title"), Texts{"New Hire Reporting"});
            EXPECT_TRUE(Holds(run.Texts("info"), c.mode));
        }
    }
}

TEST_F(NewHireWorld, NoCompanyRunsInPayrollMarkingNobodyWithoutAMessage) {
    AddPeople();
    StepRun run = Process("", {});
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info"), Texts{"In Payroll Process"});
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.Texts("warning"), Texts{});
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EInfo WHERE newHireCalendarId = 'CAL1'"), "0");
}

TEST_F(NewHireWorld, ServiceBureauStampsOnlyTheCompaniesOfTheWholeSetupCode) {
    AddPeople();
    AddSetup("X", "KVT_7201", 0);
    StepRun run = Process("", {{"SB", "1"}, {"newhireSetupCode", "X"}});
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("error"), Texts{});
    // A's hires never reported: not B's "X2", not the contractor, nobody without a hire date or
    // hired after the run's day, and no one reported before.
    EXPECT_EQ(Stamped(), (Texts{"A/E1", "A/E2"}));
    EXPECT_EQ(ReportDate("A", "E3"), "2024-01-10 00:00:00");
    EXPECT_TRUE(Holds(run.Texts("item"), "New Hire Setup Code: X"));
    EXPECT_TRUE(Holds(run.Texts("item"), "Finished marking employee's to be reported."));

    // A second batch finds nobody left to stamp.
    vosk::SetClockForTesting([] { return kNow + 1; });
    StepRun again = Process("", {{"SB", "1"}, {"newhireSetupCode", "X"}});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(Stamped("2024-03-16 10:30:15"), Texts{});
}

TEST_F(NewHireWorld, ServiceBureauValuesStayValues) {
    AddPeople();
    AddSetup("O'Hara", "KVT_7201", 0);
    AddSetup("X", "KVT_7201", 0);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> props;
        Texts stamped;
        Texts warnings;
    } cases[] = {
        {"a set-up code holding a quote", {{"newhireSetupCode", "O'Hara"}}, {"Q/E1", "Q/E2"}, {}},
        {"a company code holding a quote limits to no company: nobody to report, nothing run",
         {{"newhireSetupCode", "X"}, {"co", "A' OR ''='"}},
         {},
         {}},
        {"a company set", {{"newhireSetupCode", "X"}, {"companySet", "SET1"}}, {"A/E1", "A/E2"}, {}},
        {"no set-up code: the companies without options",
         {},
         {"C/E1", "C/E2"},
         {"No New Hire Setup Code Found.",
          "To stop getting this warning, you must setup a New Hire Setup code on All Companies."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vosk::fixtures::RunSql("UPDATE EInfo SET newhireReportDate = NULL WHERE ID <> 'E3'");
        CPropertiesBlock block;
        block.SetAt("SB", "1");
        for (auto [k, v] : c.props) block.SetAt(k, v);
        StepRun run = RunStep("VoskProcPayroll.NewHire", system.get(), "", static_cast<const char*>(block.Pack()));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.Texts("error"), Texts{});
        EXPECT_EQ(run.Texts("warning"), c.warnings);
        EXPECT_EQ(Stamped(), c.stamped);
    }
}

TEST_F(NewHireWorld, AGivenBatchIsReportedAgainWithoutMarking) {
    AddPeople();
    AddSetup("X", "KVT_7201", 0);
    StepRun run = Process("", {{"SB", "1"}, {"co", "A"}, {"companySet", "SET1"}, {"NewHireBatch", "01/10/2024"}});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Stamped(), Texts{});
    EXPECT_EQ(run.Texts("warning"), (Texts{"Invalid Company Code: A\nRunning Report Without Company Filter."}));
    for (const char* line : {"Company Code: A", "Company Set: SET1", "Finished marking employee's to be reported."})
        EXPECT_FALSE(Holds(run.Texts("item"), line)) << line;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(definition.Text("additionalFormulas"), "YYYNewHireReportDate=01/10/2024&YYYEVSReportDate=");
}

TEST_F(NewHireWorld, InPayrollMarksThePayrollsHiresOnce) {
    AddPeople();
    AddCompany("A", "newhireSetupCode=X");
    StepRun run = Process("A", {{"CalendarId", "CAL1"}});
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(Rows("SELECT ID, newhireSB FROM EInfo WHERE co = 'A' AND newHireCalendarId = 'CAL1' ORDER BY ID"),
              (Texts{"E1|1", "E2|1"}));
    EXPECT_EQ(Stamped(), Texts{});

    // A company that does not take the service marks nobody and says nothing.
    AddCompany("N");
    StepRun none = Process("N", {{"CalendarId", "CAL1"}});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.Texts("error"), Texts{});
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'N' AND newHireCalendarId IS NOT NULL "
                                        "AND newHireCalendarId NOT LIKE '1099%'"),
              "0");
}

TEST_F(NewHireWorld, AFailingMarkingIsAnErrorAndAFailedRun) {
    AddPeople();
    AddCompany("A", "newhireSetupCode=X");
    AddSetup("X", "KVT_7201", 0);
    vosk::fixtures::RunSql("DROP PROCEDURE KVT_NewHire_Mark_Inprocess\nDROP PROCEDURE KVT_NewHire_Mark_SB_Version2\n"
                           "DROP PROCEDURE Dunmarsh_EVS_MarkEmployees");
    struct Case {
        const char* what;
        const char* co;
        std::initializer_list<std::pair<const char*, const char*>> props;
    } cases[] = {
        {"in payroll", "A", {{"CalendarId", "CAL1"}}},
        {"service bureau", "", {{"SB", "1"}, {"newhireSetupCode", "X"}}},
        {"employment verification", "", {{"IsEVS", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun run = Process(c.co, c.props);
        EXPECT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.code, -1);
        ASSERT_EQ(run.Texts("error").size(), 1u);
        EXPECT_NE(run.Texts("error")[0].find("Could not find stored procedure"), std::string::npos)
            << run.Texts("error")[0];
        EXPECT_TRUE(queued.empty());
    }
    // A payroll whose calendar entry does not exist is reported, not passed over.
    StepRun run = Process("A", {{"CalendarId", "NOPE"}});
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), Texts{"Calendar entry not specified or not found"});
}

TEST_F(NewHireWorld, EmploymentVerificationStampsTheDayOnceAndReportsIt) {
    AddPeople();
    vosk::fixtures::RunSql(
        "INSERT INTO EPayHist (co, id, checkDate, gross, IsVoid, TRANS) VALUES ('A', 'E2', '2024-02-16', 100, 0, "
        "'C0000000-0000-0000-0000-000000000001')");
    AddSetup("EV", "", 1);
    AddSpec("EVS", "S-EVS");
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> props;
        Texts stamped;
    } cases[] = {
        {"one company's active employees",
         {{"EVS_SingleCompany", "A"}, {"EVS_StatusType", "A"}, {"NewHireBatch", "01/01/2020"}},
         {"A/E1"}},
        {"the paid employees of a set", {{"EVS_CompanySet", "SET1"}, {"EVS_Paid", "1"}}, {"A/E2"}},
        {"a quote in the single company is a value", {{"EVS_SingleCompany", "A' OR 'x'='x"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vosk::fixtures::RunSql("DELETE FROM EVSReport");
        queued.clear();
        CPropertiesBlock block;
        block.SetAt("IsEVS", "1");
        block.SetAt("NewHireSetupCode", "EV");
        for (auto [k, v] : c.props) block.SetAt(k, v);
        StepRun run = RunStep("VoskProcPayroll.NewHire", system.get(), "", static_cast<const char*>(block.Pack()));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.Texts("error"), Texts{});
        EXPECT_EQ(Rows("SELECT co + '/' + id FROM EVSReport WHERE reportDate = '2024-03-15' ORDER BY co, id"), c.stamped);
        // The day is the batch, whatever the job named.
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].Value("newhirebatch"), "03/15/2024");
        EXPECT_TRUE(Holds(run.Texts("info"), "Using EVS Spec"));
    }
    // The same day again stamps nobody twice.
    Process("", {{"IsEVS", "1"}, {"NewHireSetupCode", "EV"}, {"EVS_SingleCompany", "A"}});
    StepRun again = Process("", {{"IsEVS", "1"}, {"NewHireSetupCode", "EV"}, {"EVS_SingleCompany", "A"}});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EVSReport WHERE co = 'A'"), "6");
}

TEST_F(NewHireWorld, TheSetupChoosesTheOutput) {
    vosk::fixtures::RunSql("INSERT INTO EInfo (co, ID, lastname, ssn, hireDate, newhireReportDate) VALUES ('A', 'E1', "
                           "'One', '601-00-0001', '2024-03-01', '2024-03-15 10:30:15')");
    AddSetup("FILE", "", 1, "CA");
    AddSetup("FILENY", "", 1, "NY");
    AddSetup("REP", "", 0, "CA");
    AddSetup("REPNY", "", 0, "NY");
    AddSetup("NOSTATE", "", 1, "TX");
    AddInfo("CA", "CANH", "CAREPORT");
    AddInfo("NY", "", "");
    AddInfo("TX", "", "");
    AddSpec("CANH", "S-CA");
    reports["CAREPORT"] = "";
    struct Case {
        const char* what;
        const char* code;
        const char* chose;  // the specification's or the report's name; empty: no output
        Texts errors, warnings;
    } cases[] = {
        {"a file set-up without a specification takes the state's", "FILE", "spec CANH", {}, {}},
        {"a report set-up without a report takes the state's report", "REP", "report CAREPORT", {}, {}},
        {"a report set-up of a state without one: the new-hire list", "REPNY", "report KVT_7201", {},
         {"Unable to determine New Hire Report, using KVT_7201"}},
        {"a file set-up of a state without a specification", "NOSTATE", "",
         {"No specification is set up for NewHire Setup code: NOSTATE, nor for its state; nothing was produced."}, {}},
        {"a code that names no set-up", "NOPE", "", {"Invalid New Hire Setup Code: NOPE"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queued.clear();
        askedReports.clear();
        StepRun run = Process("", {{"SB", "1"}, {"newhireSetupCode", c.code}, {"NewHireBatch", kBatch}});
        // A run that cannot make its output fails.
        EXPECT_EQ(run.code, c.errors.empty() ? 0 : -1);
        EXPECT_EQ(run.Texts("error"), c.errors);
        EXPECT_EQ(run.Texts("warning"), c.warnings);
        std::string chose;
        if (!queued.empty() && queued[0].jobClass == "SpecRunner") chose = "spec " + queued[0].Value("specid");
        if (!queued.empty() && queued[0].jobClass == "report") chose = "report " + askedReports.back();
        if (chose == "spec S-CA") chose = "spec CANH";
        EXPECT_EQ(chose, c.chose);
        EXPECT_TRUE(Holds(run.Texts("item"), "Determing output type."));
    }
    // The state's record is the one in force on the batch, the batch a quoted value.
    EXPECT_TRUE(Holds(infoFilters, "startdate <= '03/15/2024 10:30:15' and enddate >= '03/15/2024 10:30:15'"));
    Process("", {{"SB", "1"}, {"newhireSetupCode", "FILENY"}, {"NewHireBatch", "x' OR '1'='1"}});
    EXPECT_TRUE(Holds(infoFilters, "startdate <= 'x'' OR ''1''=''1' and enddate >= 'x'' OR ''1''=''1'"));
}

}  // namespace

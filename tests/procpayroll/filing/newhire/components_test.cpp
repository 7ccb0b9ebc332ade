// What the new-hire step reads of the real system component (its set-ups, the states' defaults,
// the specifications by name, the subscriptions, the report helper whose reports run as
// "ReportPrint" jobs), and the "SpecRunner" job run by the job system over a batch of new hires.
#include <strings.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "outside/jobs/runner.h"
#include "procpayroll/run/Late.h"
#include "tests/procpayroll/filing/newhire/newhire_world.h"

using namespace vosk::test;
using namespace vosk::test::newhire;
using vosk::procpayroll::Call;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::Text;
using vosk::procpayroll::Var;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A specification of the category "NEWHIRE" that writes a line per employee of the batch.
const char* const kLines = R"VBS(
Sub FileHeader(c)
  specHelper.AppendReportData "OUTPUTFILE1", "HDR " & (InStr(c, "newhirebatch=") > 0) & vbCrLf
End Sub
Sub Detail(c)
  specHelper.AppendReportData "OUTPUTFILE1", Employee.co & "|" & Employee.ID & "|" & Employee.lastname & "|" & _
    Year(Employee.hireDate) & "|" & IsNull(Employee.middleName) & vbCrLf
End Sub
Sub FileFooter(c)
  specHelper.AppendReportData "OUTPUTFILE1", "TRL caf" & Chr(233) & vbCrLf
End Sub
)VBS";

class NewHireComponents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(vosk::fixtures::RegisterComponents());
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        vosk::fixtures::RunSql(R"SQL(
INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options) VALUES ('NY', 'New York', 'NY', '', 0, 'pdf=1')
INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options) VALUES ('CANH', 'California', 'CA', 'NEWHIRE', 1, 'file=x.txt')
INSERT INTO SNewHireInfo (state, startDate, endDate, defaultSpec, defaultReport) VALUES ('CA', '2000-01-01', '2023-12-31', 'OLD', 'OLDREP')
INSERT INTO SNewHireInfo (state, startDate, defaultSpec, defaultReport) VALUES ('CA', '2024-01-01', 'NEWHIRE', 'KVT_7201')
INSERT INTO SSubscription (code, description) VALUES ('TAX', 'Tax notices')
INSERT INTO SSpec (specId, name, category, startDate, endDate, Label) VALUES ('5a1c0000-0000-4000-8000-0000000000e1', 'NEWHIRE', 'NEWHIRE', '2000-01-01', '2001-01-01', 'Expired')
)SQL");
    }
    void TearDown() override {
        if (system) system->Release();
    }
    void AddSpec(const char* id, const char* category, const char* program) {
        std::string quoted;
        for (const char* p = program; *p; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
        vosk::fixtures::RunSql(std::string("INSERT INTO SSpec (specId, name, category, startDate, Label, script) VALUES ('") +
                               id + "', 'NEWHIRE', '" + category + "', '2020-01-01', 'Lines', '" + quoted + "')");
    }
    Queued LastJob(const char* jobClass) {
        Texts rows = Rows(std::string("SELECT co, properties FROM SJob WHERE jobClass = '") + jobClass + "'");
        Queued q;
        if (rows.empty()) return q;
        q.jobClass = jobClass;
        q.co = rows.back().substr(0, rows.back().find('|'));
        q.properties = rows.back().substr(rows.back().find('|') + 1);
        return q;
    }
    vosk::jobs::RunOutcome RunSpecRunner(const std::string& properties, Texts* errors = nullptr) {
        vosk::jobs::RunRequest request;
        request.progId = "VoskJobs.SpecRunner";
        request.properties = properties;
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        vosk::jobs::RunOutcome outcome = vosk::jobs::RunJob(request, progress);
        if (errors)
            for (const auto& e : progress->Events())
                if (e.kind == "error") errors->push_back(e.text);
        progress->Release();
        return outcome;
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

TEST_F(NewHireComponents, TheSystemListsWhatTheStepReads) {
    IDispatchPtr setups = Object(system, "newHireSetups", {Var(""), Var("")});
    ASSERT_EQ(Long(setups, "Count"), 2);
    IDispatchPtr ca = Object(setups, "ItemByKey", {Var("canh")});
    EXPECT_EQ(std::string(Text(ca, "spec")), "NEWHIRE");
    EXPECT_EQ(Long(ca, "outputType"), 1);
    EXPECT_EQ(std::string(Text(ca, "options")), "file=x.txt");

    IDispatchPtr infos = Object(system, "newHireInfos",
                                {Var("startdate <= '03/15/2024 10:30:15' and enddate >= '03/15/2024 10:30:15'"), Var("")});
    EXPECT_EQ(std::string(Text(Object(infos, "ItemByKey", {Var("CA")}), "defaultSpec")), "NEWHIRE");

    AddSpec("5a1c0000-0000-4000-8000-0000000000e2", "NEWHIRE", kLines);
    AddSpec("5a1c0000-0000-4000-8000-0000000000e3", "EVS", kLines);
    IDispatchPtr specs = Object(
        system, "specs", {Var("category = 'NEWHIRE' and startdate <= getdate() AND enddate >= getdate()"), Var("ORDER BY Label")});
    EXPECT_EQ(Long(specs, "Count"), 1);
    EXPECT_EQ(strcasecmp(Text(Object(specs, "ItemByKey", {Var("NEWHIRE")}), "specId"),
                         "5a1c0000-0000-4000-8000-0000000000e2"),
              0);

    IDispatchPtr subscriptions = Object(system, "subscriptions");
    EXPECT_EQ(std::string(Text(Object(subscriptions, "ItemByIx", {_variant_t(0L)}), "description")), "Tax notices");
    IDispatchPtr temp = Object(Object(system, "directories"), "ItemByKey", {Var("Temp")});
    EXPECT_EQ(std::string(Text(temp, "Folder")), home.path() + "/tmp/");
}

TEST_F(NewHireComponents, TheNewHireListIsAReportOfTheLibrary) {
    vosk::fixtures::RunSql(R"SQL(
INSERT INTO EInfo (co, ID, lastname, firstname, ssn, hireDate, newhireReportDate) VALUES ('A', 'E9', 'Able', 'Ann', '111-22-3333', '2024-03-01', '2024-03-15 10:30:15')
INSERT INTO EInfo (co, ID, lastname, firstname, hireDate, newhireReportDate) VALUES ('A', 'E1', 'Other', 'Otto', '2024-01-01', '2024-03-15 10:30:16')
INSERT INTO EInfo (co, ID, lastname, firstname, hireDate) VALUES ('B', 'E2', 'Baker', 'Bea', '2024-02-01')
INSERT INTO EVSReport (co, id, reportDate) VALUES ('B', 'E2', '2024-03-15')
)SQL");
    IDispatchPtr helper = Object(system, "reportHelper");
    IDispatchPtr report = Object(helper, "GetReport", {Var("KVT_7201")});
    ASSERT_TRUE(report);
    IDispatchPtr definition = Object(report, "definition");
    EXPECT_EQ(std::string(Text(definition, "additionalFormulas")), "YYYNewHireReportDate=&YYYEVSReportDate=");
    struct Case {
        const char* what;
        const char* formulas;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"a new-hire batch", "YYYNewHireReportDate=03/15/2024 10:30:15&YYYEVSReportDate=", "Able, Ann", "Other"},
        {"an employment-verification day", "YYYNewHireReportDate=&YYYEVSReportDate=03/15/2024", "Baker, Bea", "Able"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdf = home.path() + "/out/nh.pdf";
        vosk::procpayroll::Put(definition, "additionalFormulas", Var(c.formulas));
        vosk::procpayroll::Put(definition, "exportFormat", Var("PDF"));
        vosk::procpayroll::Put(definition, "exportFileName", Var("nh.pdf"));
        vosk::procpayroll::Put(definition, "exportOptionA", _variant_t(1L));
        vosk::procpayroll::Put(definition, "useExportDirectory", _variant_t(1L));
        vosk::procpayroll::Put(definition, "exportDirectory", Var((home.path() + "/out/").c_str()));
        _variant_t none;
        none.vt = VT_DISPATCH;
        none.pdispVal = nullptr;
        const std::string job = static_cast<const char*>(Text(report, "Submit", {none, Var("Corvanta PDF"), none}));
        ASSERT_FALSE(job.empty());
        vosk::jobs::RunRequest request;
        request.job = job;
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        vosk::jobs::RunOutcome outcome = vosk::jobs::RunJob(request, progress);
        progress->Release();
        ASSERT_TRUE(outcome.ok) << outcome.message;
        ASSERT_EQ(vosk::test::RunProgram("/usr/bin/pdftotext", {"-layout", pdf, pdf + ".txt"}, pdf + ".out").status, 0);
        const std::string text = ReadFile(pdf + ".txt");
        EXPECT_NE(text.find("New Hires Reported"), std::string::npos) << text;
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(text.find(c.hidden), std::string::npos) << text;
        fs::remove(pdf);
    }
    EXPECT_THROW(Object(helper, "GetReport", {Var("NOPE")}), _com_error);
}

TEST_F(NewHireComponents, TheSpecRunnerWritesTheBatchsEmployees) {
    AddSpec("5a1c0000-0000-4000-8000-0000000000e2", "NEWHIRE", kLines);
    vosk::fixtures::RunSql(R"SQL(
INSERT INTO EInfo (co, ID, lastname, middleName, hireDate, newhireReportDate) VALUES ('B', 'E2', 'Baker', 'Q', '2024-02-01', '2024-03-15 10:30:15')
INSERT INTO EInfo (co, ID, lastname, hireDate, newhireReportDate) VALUES ('A', 'E9', 'Able', '2023-12-01', '2024-03-15 10:30:15')
INSERT INTO EInfo (co, ID, lastname, hireDate, newhireReportDate) VALUES ('A', 'E1', 'Other', '2024-01-01', '2024-03-15 10:30:16')
)SQL");
    const std::string file = home.path() + "/out/nh.txt";
    CPropertiesBlock props;
    props.SetAt("specid", "5a1c0000-0000-4000-8000-0000000000e2");
    props.SetAt("newhirebatch", kBatch);
    props.SetAt("filename", file.c_str());
    Texts errors;
    vosk::jobs::RunOutcome outcome = RunSpecRunner(static_cast<const char*>(props.Pack()), &errors);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(errors, Texts{});
    EXPECT_EQ(ReadFile(file), "HDR True\r\nA|E9|Able|2023|True\r\nB|E2|Baker|2024|False\r\nTRL caf\xe9\r\n");
}

TEST_F(NewHireComponents, ASpecRunnerThatCannotRunWritesNoFile) {
    AddSpec("5a1c0000-0000-4000-8000-0000000000e2", "NEWHIRE", kLines);
    AddSpec("5a1c0000-0000-4000-8000-0000000000e4", "NEWHIRE", "Sub Detail(c)\n  x = 1 / 0\nEnd Sub\n");
    vosk::fixtures::RunSql("INSERT INTO EInfo (co, ID, lastname, hireDate, newhireReportDate) VALUES ('A', 'E9', 'Able', "
                           "'2023-12-01', '2024-03-15 10:30:15')");
    const std::string file = home.path() + "/out/nh.txt";
    struct Case {
        const char* what;
        const char* specId;
        const char* filename;
        const char* error;  // the beginning of the job's error line
    } cases[] = {
        {"no specification", "", file.c_str(), "The job names no specification (specid)."},
        {"no file", "5a1c0000-0000-4000-8000-0000000000e2", "", "The job names no file to write (filename)."},
        {"a specification the system lacks", "5a1c0000-0000-4000-8000-0000000000ff", file.c_str(),
         "There is no specification 5a1c0000-0000-4000-8000-0000000000ff."},
        {"a failing step", "5a1c0000-0000-4000-8000-0000000000e4", file.c_str(),
         "The step Detail failed for employee E9 of company A: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPropertiesBlock props;
        props.SetAt("specid", c.specId);
        props.SetAt("newhirebatch", kBatch);
        props.SetAt("filename", c.filename);
        Texts errors;
        vosk::jobs::RunOutcome outcome = RunSpecRunner(static_cast<const char*>(props.Pack()), &errors);
        EXPECT_FALSE(outcome.ok);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].substr(0, std::strlen(c.error)), c.error) << errors[0];
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(!fs::exists(home.path() + "/out") || fs::is_empty(home.path() + "/out"));
    }
}

}  // namespace

// The e-file step's world: the registered processors server and components (the specification
// engine and the quarterly data object are the real ones), the home's database with a small
// quarter of history and the specifications a test adds, and stand-ins for the system object (its
// preparers, tax task service and companies), the tax tasks and the task actions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"

namespace vosk::test::efile {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file below `dir`, as paths relative to it, sorted.
inline Texts FilesBelow(const std::string& dir) {
    Texts out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// A quarter (2024 Q1) of history: TST and TS2 share one account; TS3 has only applied for one.
// Ann (SSN shared by TST and TS2) has SUI wages in TST and state tax in both; Bob has state tax
// only (his "CA" row); Cy's SUI wages are -0.01; Eve and Fay have no SSN. Tax lines keep taxable
// wages in hours and subject wages in rate.
inline const char* const kHistory = R"SQL(
IF NOT EXISTS (SELECT * FROM STaxCode WHERE tcode = 'CASIT')
  INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('CASIT', 'California income tax', 'EE', 'CA', 1)
IF NOT EXISTS (SELECT * FROM STaxCode WHERE tcode = 'CASUI')
  INSERT INTO STaxCode (tcode, description, taxType, state) VALUES ('CASUI', 'California unemployment', 'SUI', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E1', 'Ann', 'Able', '111223333', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E2', 'Bob', 'Baker', '222334444', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E3', 'Cy', 'Neg', '333445555', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E6', 'Eve', 'Blank', '', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E7', 'Fay', 'Blank', '', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS2', 'F1', 'Ann', 'Able', '111223333', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS3', 'H1', 'Hal', 'Hope', '555667777', 'CA')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E1', '2024-01-19', '2024-01-06', '2024-01-19', 1000, 'B0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E2', '2024-03-15', '2024-03-02', '2024-03-15', 500, 'B0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E3', '2024-03-15', '2024-03-02', '2024-03-15', 0, 'B0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E6', '2024-02-16', '2024-02-03', '2024-02-16', 300, 'B0000000-0000-0000-0000-000000000004')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E7', '2024-02-16', '2024-02-03', '2024-02-16', 200, 'B0000000-0000-0000-0000-000000000005')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS2', 'F1', '2024-02-16', '2024-02-03', '2024-02-16', 400, 'B0000000-0000-0000-0000-000000000006')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS3', 'H1', '2024-01-19', '2024-01-06', '2024-01-19', 100, 'B0000000-0000-0000-0000-000000000007')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'T', 'CASUI', 1000, 1000, 34)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'T', 'CASIT', 1000, 1000, 20)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 'E', 'REG', 80, 1000)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000002', 'TST', 'T', 'CASIT', 500, 500, 5)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('B0000000-0000-0000-0000-000000000002', 'TST', 'E', 'REG', 40, 500)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000003', 'TST', 'T', 'CASUI', -0.01, -0.01, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000004', 'TST', 'T', 'CASUI', 300, 300, 10.2)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000005', 'TST', 'T', 'CASUI', 200, 200, 6.8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000006', 'TS2', 'T', 'CASUI', 400, 400, 13.6)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000006', 'TS2', 'T', 'CASIT', 400, 400, 8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('B0000000-0000-0000-0000-000000000006', 'TS2', 'E', 'REG', 30, 400)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('B0000000-0000-0000-0000-000000000007', 'TS3', 'T', 'CASUI', 100, 100, 3.4)
)SQL";

// The system component's task action class ("VoskSystem.STaxTaskAction").
inline const CLSID kActionClsid = ::MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4bc4");

// A specification's program that writes a line per step to output file 1: the step's name, with
// what it sees (the company, the record).
inline std::string TraceProgram(bool wageListing) {
    std::string p = R"VBS(
Dim current
Sub Log(text)
  specHelper.AppendReportData "OUTPUTFILE1", text & vbCrLf
End Sub
Sub SetWageDetail(d)
  Set current = d
End Sub
Function Record()
  Record = current.ein & "|" & current.ssn & "|" & current.ID & "|" & current.QSUIWages & _
    "|h " & current.QHours & "|g " & current.QGrossWages & "|sit " & current.QSITWWages & "/" & current.QSITWAmount & _
    "|in " & current.includeInFile
End Function
Sub SetupFileHeader(c) : Log "SetupFileHeader" & IIf(c = "", "", " with context") : End Sub
Sub SetupCompanyHeader(c) : Log "SetupCompanyHeader " & Company.Name : End Sub
Sub SetupDetail(c) : Log "SetupDetail " & current.ID : End Sub
Sub SetupCompanyFooter(c) : Log "SetupCompanyFooter" : End Sub
Sub SetupFileFooter(c) : Log "SetupFileFooter" : End Sub
Sub FileHeader(c) : Log "FileHeader" & IIf(InStr(c, "TaskListFile") > 0, " with context", "") : End Sub
Sub CompanyHeader(c) : Log "CompanyHeader " & Company.Name & " / " & HQtrData.company.Name : End Sub
Sub Detail(c) : Log "Detail " & Record() : End Sub
Sub CompanyFooter(c) : Log "CompanyFooter" : End Sub
Sub FileFooter(c) : Log "FileFooter" : End Sub
Function IIf(test, yes, no)
  If test Then IIf = yes Else IIf = no
End Function
)VBS";
    if (wageListing) p += "Function IsWageListing() : IsWageListing = True : End Function\n";
    return p;
}

class EFileWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        ASSERT_NO_THROW(vosk::fixtures::RegisterComponents());
        vosk::fixtures::RunSql(kHistory);
        dir = home.path() + "/out";
        fs::remove_all(dir);
        fs::create_directories(dir);

        AddCompany(tst, "TST", "Test Company", "ca-111-2222");
        AddCompany(ts2, "TS2", "Second Company", "CA-111-2222");
        AddCompany(ts3, "TS3", "Third Company", "applied 03/2024");
        AddCompany(ts4, "TS4", "Fourth Company", "CA-444-0000");

        preparer.Field("Code", _variant_t("BUREAU")).Field("Name", _variant_t("Payroll Bureau"));
        preparers.Add(preparer);
        AddSchedule("CAEF", 0);
        AddSchedule("NJEF", 0);
        AddSchedule("CAZP", 1);
        service.Method("GetEntity", [this](Args& a, VARIANT* r) {
            for (auto& t : tasks)
                if (t->Text("TaskId") == AsText(a[1])) {
                    SetObject(r, t->get());
                    return S_OK;
                }
            return E_INVALIDARG;
        });
        service.Method("GetTaskDefinitions", [this](Args& a, VARIANT* r) {
            scheduleQueries.push_back(AsText(a[0]));
            auto* found = new FakeCollection("TaskCode");
            for (auto& s : schedules)
                if (AsText(a[0]).find("'" + s->Text("TaskCode") + "'") != std::string::npos) found->Add(*s);
            answered.emplace_back(found);
            SetObject(r, found->get());
            return S_OK;
        });
        user.Field("Text", _variant_t("Root"));
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get());
        system.Child("TaxPreparers", preparers.get()).Child("TaxTasks", service.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            for (Fake* c : {&tst, &ts2, &ts3, &ts4})
                if (c->Text("Co") == AsText(a[1])) {
                    SetObject(r, c->get());
                    return S_OK;
                }
            return E_INVALIDARG;
        });

        // The task actions, created by ProgID as in production: this process's class object of the
        // system's action class stands in for it.
        ASSERT_EQ(CoRegisterClassObject(kActionClsid, new Factory([this] {
                                            actions.push_back(std::make_unique<Fake>());
                                            Fake& f = *actions.back();
                                            f.Field("Parent", _variant_t()).Field("Action", _variant_t(""));
                                            f.Field("jobProperties", _variant_t("")).Field("note", _variant_t("x"));
                                            f.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
                                            return static_cast<IUnknown*>(f.get());
                                        }),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    }
    void TearDown() override { CoRevokeClassObject(cookie); }

    void AddCompany(Fake& co, const char* code, const char* name, const char* account) {
        auto tax = std::make_unique<Fake>();
        tax->Field("TaxCode", _variant_t("CASUI")).Field("AccountNumber", _variant_t(account));
        auto coll = std::make_unique<FakeCollection>("TaxCode");
        coll->Add(*tax);
        co.Field("Co", _variant_t(code)).Field("Name", _variant_t(name)).Child("Taxes", coll->get());
        held.push_back(std::move(tax));
        heldCollections.push_back(std::move(coll));
    }
    void AddSchedule(const char* code, LONG zeroPays) {
        schedules.push_back(std::make_unique<Fake>());
        Fake& s = *schedules.back();
        s.Field("TaskCode", _variant_t(code)).Field("includeZeroPays", _variant_t(zeroPays));
    }
    Fake& AddTask(const char* id, const char* co, const char* status = "Ready") {
        tasks.push_back(std::make_unique<Fake>());
        Fake& t = *tasks.back();
        t.Field("TaskId", _variant_t(id)).Field("Co", _variant_t(co));
        t.Field("PeriodEnd", _variant_t(45382.0, VT_DATE)).Field("Status", _variant_t(status));
        t.Field("lastAction", _variant_t(""));
        t.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        return t;
    }
    // A specification of the e-file category in force for the first quarter of 2024.
    void AddSpec(const std::string& name, const std::string& program, int batchSize = 0, int fileSize = 0,
                 const std::string& batchArchive = "", const std::string& reportArchive = "") {
        std::string quoted;
        for (char c : program) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        vosk::fixtures::RunSql("INSERT INTO SSpec (name, category, startDate, Label, batchSize, fileSize, batchArchive, "
                               "reportArchive, script) VALUES ('" + name + "', 'EFILE', '2020-01-01', 'Test', " +
                               std::to_string(batchSize) + ", " + std::to_string(fileSize) + ", '" + batchArchive +
                               "', '" + reportArchive + "', '" + quoted + "')");
    }
    std::string WriteTaskList(const Texts& keys) {
        std::string path = dir + "/tasks.lst";
        std::ofstream out(path, std::ios::binary);
        for (const auto& k : keys) out << k << "\r\n";
        return path;
    }
    // The dispatcher's job block for the task code and the tasks.
    CPropertiesBlock Job(const std::string& taskCode, const Texts& keys, const std::string& preparerCode = "BUREAU") {
        CPropertiesBlock b;
        b.SetAt("taskCode", taskCode.c_str());
        b.SetAt("periodEnd", "03/31/2024");
        b.SetAt("preparer", preparerCode.c_str());
        b.SetAt("OutputFilename1", (dir + "/efile.txt").c_str());
        b.SetAt("OutputFilename2", (dir + "/efileB.txt").c_str());
        b.SetAt("TransmittalFilename", (dir + "/transmittal.txt").c_str());
        b.SetAt("MTDataFilename", (dir + "/mt.txt").c_str());
        b.SetAt("RootDirectory", (dir + "/reports/").c_str());
        b.SetAt("TaskListFile", WriteTaskList(keys).c_str());
        return b;
    }
    struct Run {
        StepRun step;
        LONG pos = 0;
        int results = 0;  // Goodbye calls
        Texts Infos() const { return step.Texts("info"); }
    };
    Run Process(const CPropertiesBlock& block) {
        Run run;
        IKVTProcessor* step = CreateProcessor("VoskProcPayroll.EFile");
        EXPECT_TRUE(step);
        if (!step) return run;
        IKVTSJob* job = vosk::jobs::NewJob("TST", static_cast<const char*>(block.Pack()));
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        run.step.hr = step->Process(system.get(), job, static_cast<IKVTProgress*>(progress));
        run.step.events = progress->Events();
        run.step.goodbye = progress->HasGoodbye();
        run.step.code = progress->GoodbyeCode();
        run.step.max = progress->MaxValue();
        run.pos = progress->Position();
        for (const auto& e : run.step.events) run.results += e.kind == "result";
        progress->Release();
        job->Release();
        step->Release();
        return run;
    }
    // The lines the trace program wrote to output file 1.
    Texts Trace() const {
        Texts lines;
        std::istringstream in(ReadFile(dir + "/efile.txt"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    Texts TaskStates() const {
        Texts out;
        for (auto& t : tasks) out.push_back(t->Text("TaskId") + ":" + t->Text("Status") + ":" + t->Text("lastAction"));
        return out;
    }

    vosk::fixtures::TestHome home;
    std::string dir;
    Fake system, user, service, preparer, tst, ts2, ts3, ts4;
    FakeCollection preparers{"Code"};
    std::vector<std::unique_ptr<Fake>> tasks, schedules, held, actions;
    std::vector<std::unique_ptr<FakeCollection>> heldCollections, answered;
    Texts scheduleQueries;
    DWORD cookie = 0;
};

}  // namespace vosk::test::efile

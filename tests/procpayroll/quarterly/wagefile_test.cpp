// The quarterly wage-file step through the registered server: the collection over a small
// quarter of history in the home's database, the writer run with a recording writer (call order,
// files byte for byte), and the refusals and failures that must leave no file and no task done.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "procpayroll/quarterly/wagefile/WageFileOutput.h"
#include "tests/procpayroll/quarterly/wagefile_world.h"

using namespace vosk::test;
using namespace vosk::test::quarterly;
using Texts = std::vector<std::string>;

namespace {

// A quarter (2024 Q1) of four companies. TST and TS2 share one account; TS3's account is only
// applied for; TS4 reports its wages as zero. Tax lines keep taxable wages in hours and subject
// wages in rate.
const char* const kHistory = R"SQL(
IF NOT EXISTS (SELECT * FROM STaxCode WHERE tcode = 'CASIT')
  INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) VALUES ('CASIT', 'California income tax', 'EE', 'CA', 1)
IF NOT EXISTS (SELECT * FROM STaxCode WHERE tcode = 'CASUI')
  INSERT INTO STaxCode (tcode, description, taxType, state) VALUES ('CASUI', 'California unemployment', 'SUI', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state, seasonal) VALUES ('TST', 'E1', 'Ann', 'Able', '111223333', 'CA', NULL)
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E2', 'Bob', 'Baker', '222334444', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E3', 'Cy', 'Neg', '333445555', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E4', 'Dan', 'Dual', '444556666', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TST', 'E5', 'Gus', 'Peach', '888990000', 'GA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS2', 'F1', 'Ann', 'Able', '111223333', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS2', 'G4', 'Dan', 'Dual', '444556666', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS3', 'H1', 'Hal', 'Hope', '555667777', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS4', 'Z1', 'Zed', 'Zero', '666778888', 'CA')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS4', 'Z2', 'Zoe', 'Zero', '777889999', 'CA')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E1', '2024-01-19', '2024-01-06', '2024-01-19', 1000, 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E1', '2024-02-16', '2024-02-03', '2024-02-16', 1200, 'A0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E2', '2024-03-15', '2024-03-02', '2024-03-15', 500, 'A0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E3', '2024-03-15', '2024-03-02', '2024-03-15', 0, 'A0000000-0000-0000-0000-000000000004')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E4', '2024-01-19', '2024-01-06', '2024-01-19', 300, 'A0000000-0000-0000-0000-000000000005')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, IsVoid, VOIDEDTRANS, TRANS) VALUES ('TST', 'E4', '2024-01-26', '2024-01-06', '2024-01-19', -300, 1, 'A0000000-0000-0000-0000-000000000005', 'A0000000-0000-0000-0000-00000000000d')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-00000000000d', 'TST', 'T', 'CASUI', -300, -300, -10.2)
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS2', 'F1', '2024-02-16', '2024-02-03', '2024-02-16', 400, 'A0000000-0000-0000-0000-000000000006')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS2', 'G4', '2024-03-15', '2024-03-02', '2024-03-15', 200, 'A0000000-0000-0000-0000-000000000007')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS3', 'H1', '2024-01-19', '2024-01-06', '2024-01-19', 100, 'A0000000-0000-0000-0000-000000000008')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS4', 'Z1', '2024-01-19', '2024-01-06', '2024-01-19', 0, 'A0000000-0000-0000-0000-000000000009')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS4', 'Z2', '2024-01-19', '2024-01-06', '2024-01-19', 700, 'A0000000-0000-0000-0000-00000000000a')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E1', '2024-04-12', '2024-03-30', '2024-04-12', 999, 'A0000000-0000-0000-0000-00000000000b')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TST', 'E5', '2024-01-19', '2024-01-06', '2024-01-19', 800, 'A0000000-0000-0000-0000-00000000000c')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-00000000000c', 'TST', 'T', 'GASUI', 800, 800, 21.6)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'T', 'CASUI', 1000, 1000, 34)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'T', 'CASIT', 1000, 1000, 20)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'E', 'REG', 80, 1000)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'T', 'CASUI', 1200, 1200, 40.8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'T', 'CASIT', 1200, 1200, 30)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'E', 'REG', 80, 1200)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000003', 'TST', 'T', 'CASIT', 500, 500, 5)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('A0000000-0000-0000-0000-000000000003', 'TST', 'E', 'REG', 40, 500)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000004', 'TST', 'T', 'CASUI', -0.01, -0.01, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000005', 'TST', 'T', 'CASUI', 300, 300, 10.2)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000006', 'TS2', 'T', 'CASIT', 400, 400, 8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('A0000000-0000-0000-0000-000000000006', 'TS2', 'E', 'REG', 30, 400)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000007', 'TS2', 'T', 'CASUI', 200, 200, 6.8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000008', 'TS3', 'T', 'CASUI', 100, 100, 3.4)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-000000000009', 'TS4', 'T', 'CASUI', -0.01, -0.01, 0)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-00000000000a', 'TS4', 'T', 'CASUI', 700, 700, 23.8)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('A0000000-0000-0000-0000-00000000000b', 'TST', 'T', 'CASUI', 999, 999, 1)
)SQL";

// Must carry the same digits as the text SetUp writes to the registry for
// VoskSystem.STaxTaskAction. The ProgID leads to the class through that text, and the class object
// is registered under this value, so a change to one of the two alone would leave the step unable
// to create its task actions.
const CLSID kActionClsid = ::MakeGuid("5d0e7c11-3a2b-4c6d-9e8f-0a1b2c3d4e5f");

// Stands in for the system around the step. SetUp loads the history and wires fake companies,
// preparers, tasks and file locations under one fake system. A test then adds its tasks, builds
// the job's properties with FileJob or by hand, and calls Process. What happened is read back from
// rec (the writer's calls and records), Files, TaskStatuses, actions and the run's own events.
// Tasks must be added before Process, as the fakes answer from what is there when they are called.
class WageFile : public ::testing::Test {
protected:
    // A failed ASSERT here only leaves SetUp, but gtest then skips the test body, so no test runs
    // against a half-built system. TearDown still runs and revokes just the cookies that were
    // collected up to that point.
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RunSql(kHistory);
        dir = home.path() + "/out";
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);

        // The companies and their California unemployment records.
        AddCompany(tst, "TST", "Test Company", "ca-111-2222", 0);
        // This account differs from TST's only in letter case. The records of both companies are
        // expected under CA-111-2222, so the tests that file the two together also prove that the
        // case of an account number does not split a group.
        AddCompany(ts2, "TS2", "Second Company", "CA-111-2222", 0);
        AddCompany(ts3, "TS3", "Third Company", "applied 03/2024", 0);
        // The 1 turns on ReportWagesAsZero. Zoe's check has 700 of CASUI wages, yet her record is
        // expected with SUI wages 0.00 while her gross stays 700.00.
        AddCompany(ts4, "TS4", "Zero Company", "CA-999-0000", 1);
        // kHistory has no checks for TS5. It serves as the company with nothing to file in the
        // refusals, and as an empty one that other tests fill with their own employees, so their
        // expected records hold nothing else.
        AddCompany(ts5, "TS5", "Quiet Company", "CA-555-0000", 0);

        preparer.Field("Code", _variant_t("BUREAU")).Field("Name", _variant_t("Payroll Bureau"));
        preparers.Add(preparer);
        // Two codes on purpose: the step takes the first of the list, CASUI, as the writer's tax
        // code. The screen mode test checks this through put_taxCode.
        codes.Field("Codes", _variant_t("CASUI,CAETT"));
        definition.Child("TaxCodeSet", codes.get());
        definitions.Add(definition);
        // Path answers with the name of a file, not of a folder; the screen run derives its data
        // file from it, so qtr.tmp leads to CA_qtr.txt beside it. The lambda reads dir when it is
        // called. The local variant is copied into the result because it is destroyed on return.
        temp.Field("Code", _variant_t("Temp")).Method("Path", [this](Args&, VARIANT* r) {
            _variant_t v((dir + "/qtr.tmp").c_str());
            return VariantCopy(r, &v);
        });
        locations.Add(temp);

        // The search goes through tasks at the time of the call, so tasks added after SetUp are
        // found. The ID is the second argument; the first is not looked at.
        service.Method("GetEntity", [this](Args& a, VARIANT* r) {
            for (auto& t : tasks)
                if (t->Text("TaskId") == AsText(a[1])) {
                    SetObject(r, t->get());
                    return S_OK;
                }
            // An ID that no test added fails the call instead of giving an empty object, so a step
            // asking for a wrong task cannot go on unnoticed.
            return E_INVALIDARG;
        });
        // Hands out every task added so far and ignores the arguments, so the step's selection is
        // not applied here. That is why a task of another code, such as CAQTRX, also reaches the
        // step in screen mode.
        service.Method("GetTaskList", [this](Args&, VARIANT* r) {
            SetObject(r, taskList.get());
            return S_OK;
        });
        // Keeps the text of each query before answering, so a test can compare the exact condition
        // the step asked for. The answer is the same one definition whatever the query says.
        service.Method("GetTaskDefinitions", [this](Args& a, VARIANT* r) {
            definitionQueries.push_back(AsText(a[0]));
            SetObject(r, definitions.get());
            return S_OK;
        });
        user.Field("Text", _variant_t("Root"));
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get());
        system.Child("TaxPreparers", preparers.get()).Child("TaxTasks", service.get());
        system.Child("FileLocations", locations.get());
        // Companies are looked up by code, first among the five members and then in extra, so a
        // further company needs a code of its own: one repeating TST would never be reached.
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            for (Fake* c : {&tst, &ts2, &ts3, &ts4, &ts5})
                if (c->Text("Co") == AsText(a[1])) {
                    SetObject(r, c->get());
                    return S_OK;
                }
            for (Fake* c : extra)
                if (c->Text("Co") == AsText(a[1])) {
                    SetObject(r, c->get());
                    return S_OK;
                }
            return E_INVALIDARG;
        });

        // The writers of this process, and the task actions, created by ProgID as in production.
        rec = std::make_shared<Recording>();
        // The factories take a copy of the shared pointer, so each writer they make reports into
        // the one recording. It outlives the writers, and the test can read the calls and records
        // after the step has let them go.
        auto r = rec;
        // One kind of writer stands behind both class IDs. Whether it behaves as Georgia's is set
        // by rec->georgia, not by the class the step created, so a Georgia test has to set that
        // flag itself.
        for (const CLSID* clsid : {&CLSID_QtrWageCA, &CLSID_QtrWageGA}) {
            DWORD cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(*clsid, new Factory([r] { return static_cast<IQtrWage*>(new RecordingWriter(r)); }),
                                            CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                      S_OK);
            cookies.push_back(cookie);
        }
        HKEY key = nullptr;
        // Under HKEY_CLASSES_ROOT a ProgID is resolved by the default value of its CLSID subkey.
        // The null value name passed to RegSetValueExA means that default value, and the size
        // counts the closing null, as REG_SZ data should.
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VoskSystem.STaxTaskAction\\CLSID", &key), 0);
        const char* text = "{5D0E7C11-3A2B-4C6D-9E8F-0A1B2C3D4E5F}";
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), std::strlen(text) + 1);
        RegCloseKey(key);
        DWORD cookie = 0;
        // Each creation appends one object to actions, so the length of that list is the number of
        // task actions the step made. The tests take an empty list as proof that no task was being
        // closed.
        ASSERT_EQ(CoRegisterClassObject(kActionClsid, new Factory([this] {
                                            actions.push_back(std::make_unique<Fake>());
                                            Fake& f = *actions.back();
                                            f.Field("Parent", _variant_t()).Field("Action", _variant_t(""));
                                            // Message starts as "x", so the empty Message a test
                                            // expects after a run can only come from the step
                                            // having written it.
                                            f.Field("Details", _variant_t("")).Field("Message", _variant_t("x"));
                                            f.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
                                            return static_cast<IUnknown*>(f.get());
                                        }),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        cookies.push_back(cookie);
    }
    void TearDown() override {
        // The factory of the task actions holds a pointer to this fixture. It has to be revoked
        // while the fixture still exists, or a later creation of that class in the same process
        // would write into a destroyed object.
        for (DWORD c : cookies) CoRevokeClassObject(c);
    }

    // Gives a company two tax records, CASUI with the given account and zero flag, and GASUI with
    // the same account for all companies. The records and their collection are moved into the held
    // lists at the end so that they outlive this call, even when co is a local of a test. Moving a
    // unique_ptr leaves the object where it is, so the references given out before the move stay
    // good.
    void AddCompany(Fake& co, const char* code, const char* name, const char* account, LONG zero) {
        auto tax = std::make_unique<Fake>();
        tax->Field("TaxCode", _variant_t("CASUI")).Field("AccountNumber", _variant_t(account));
        tax->Field("ReportWagesAsZero", _variant_t(zero));
        auto ga = std::make_unique<Fake>();
        ga->Field("TaxCode", _variant_t("GASUI")).Field("AccountNumber", _variant_t("GA-777"));
        ga->Field("ReportWagesAsZero", _variant_t(LONG(0)));
        auto coll = std::make_unique<FakeCollection>("TaxCode");
        coll->Add(*tax).Add(*ga);
        held.push_back(std::move(ga));
        co.Field("Co", _variant_t(code)).Field("Name", _variant_t(name)).Child("Taxes", coll->get());
        held.push_back(std::move(tax));
        heldCollections.push_back(std::move(coll));
    }
    // The period end 45382 is an OLE date: 45292 is 1 January 2024, and 90 days on is 31 March
    // 2024, the end of the quarter in kHistory. The task goes both into tasks, for lookup by ID,
    // and into taskList, for screen mode. The returned reference stays valid as further tasks are
    // added, because the vector holds pointers.
    Fake& AddTask(const char* id, const char* co, const char* status = "Ready", const char* code = "CAQTR") {
        tasks.push_back(std::make_unique<Fake>());
        Fake& t = *tasks.back();
        t.Field("TaskId", _variant_t(id)).Field("Co", _variant_t(co)).Field("TaskCode", _variant_t(code));
        t.Field("PeriodEnd", _variant_t(45382.0, VT_DATE)).Field("Status", _variant_t(status));
        t.Field("LastResult", _variant_t(""));
        t.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        taskList.Add(t);
        return t;
    }
    // One key to a line, closed by CR LF; binary mode keeps those bytes as written. The name is
    // the same on each call, so a second call in one test replaces the list of the first. The
    // stream closes on return, before the step opens the file.
    std::string WriteTaskList(const Texts& keys) {
        std::string path = dir + "/tasks.lst";
        std::ofstream out(path, std::ios::binary);
        for (const auto& k : keys) out << k << "\r\n";
        return path;
    }
    // The job's properties for the filing dispatcher's way in.
    std::string FileJob(const std::string& taskCode, const std::string& preparerCode = "BUREAU",
                        const Texts& keys = {"T1", "T2", "T5"}) {
        std::string list = WriteTaskList(keys);
        CPropertiesBlock b;
        b.SetAt("TaskCode", taskCode.c_str());
        b.SetAt("preparer", preparerCode.c_str());
        // The job asks for wage.dat, but the tests look for wage.txt: the step replaces the
        // extension by the one of the state's data file. The listing and the master transmittal
        // keep the names given here.
        b.SetAt("OutputFilename1", (dir + "/wage.dat").c_str());
        b.SetAt("TransmittalFilename", (dir + "/listing.txt").c_str());
        b.SetAt("MTDataFilename", (dir + "/master.txt").c_str());
        b.SetAt("TaskListFile", list.c_str());
        return static_cast<const char*>(b.Pack());
    }
    struct Run {
        StepRun step;
        LONG pos = 0;
    };
    Run Process(const std::string& props) {
        Run run;
        IKVTProcessor* step = CreateProcessor("VoskProcPayroll.QtrMagMedia");
        // This function returns a value, where gtest's ASSERT macros cannot be used. The failure
        // is recorded by EXPECT, and the early return below keeps the null pointer from being
        // called.
        EXPECT_TRUE(step);
        if (!step) return run;
        IKVTSJob* job = vosk::jobs::NewJob("TST", props);
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        run.step.hr = step->Process(system.get(), job, static_cast<IKVTProgress*>(progress));
        // The events, the goodbye and the position are read before progress is released, since the
        // object may be gone after that. The three objects made here are released once each.
        run.step.events = progress->Events();
        run.step.goodbye = progress->HasGoodbye();
        run.step.code = progress->GoodbyeCode();
        run.step.max = progress->MaxValue();
        run.pos = progress->Position();
        progress->Release();
        job->Release();
        step->Release();
        return run;
    }
    // The stored texts hold @DIR@ where a run prints its output folder, which depends on the
    // test's home. The 5 is the length of that mark. Each search starts again from the front, so
    // the loop ends only because the folder's own path does not contain the mark.
    std::string Golden(const char* name) {
        std::string text = ReadFile(std::string(VOSK_QUARTERLY_GOLDEN) + "/" + name);
        for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, dir);
        return text;
    }
    Texts TaskStatuses() {
        Texts out;
        for (auto& t : tasks) out.push_back(t->Text("TaskId") + ":" + t->Text("Status"));
        return out;
    }
    // Lists the output files present, in the fixed order of the two tables and not in that of the
    // folder, so a test can compare the whole result. The .part names show up output left under an
    // unfinished name. A file outside these tables goes unseen, as the records' working file does,
    // which its own test checks by name.
    Texts Files() {
        Texts out;
        for (const char* f : {"wage.txt", "listing.txt", "master.txt", "CA_qtr.txt", "GA_qtr.txt"})
            if (Exists(dir + "/" + f)) out.push_back(f);
        for (const char* f : {"wage.txt.part", "listing.txt.part", "master.txt.part", "CA_qtr.txt.part"})
            if (Exists(dir + "/" + f)) out.push_back(f);
        return out;
    }

    // Declared first, so it is made before the fakes and destroyed after them.
    vosk::fixtures::TestHome home;
    std::string dir;
    Fake system, user, service, preparer, definition, codes, temp, tst, ts2, ts3, ts4, ts5;
    FakeCollection preparers{"Code"}, definitions, locations{"Code"}, taskList, emptyTaxes{"TaxCode"};
    std::vector<Fake*> extra;  // further companies of a test
    // Pointers, not objects, so the addresses already handed to the step or to a test do not move
    // when a vector grows.
    std::vector<std::unique_ptr<Fake>> tasks, held, actions;
    std::vector<std::unique_ptr<FakeCollection>> heldCollections;
    std::vector<std::string> definitionQueries;
    std::shared_ptr<Recording> rec;
    std::vector<DWORD> cookies;
};

// Puts a record on one line so that a mismatch shows all its values at once. SUI is shown as
// subject/taxable wages, state tax as wages/tax, and m as the three months' flags side by side:
// 110 means the first and second month, not the third. Text beyond the 200-character buffer is cut
// off and would not be compared.
std::string Row(const Recording::Record& r) {
    char line[200];
    std::snprintf(line, sizeof line, "%s|%s|%s|sui %.2f/%.2f|sit %.2f/%.2f|h %.2f|w %.0f|g %.2f|m %ld%ld%ld|in %ld",
                  r.ein.c_str(), r.ssn.c_str(), r.id.c_str(), r.sui, r.suiTaxable, r.sitWages, r.sit, r.hours, r.weeks,
                  r.gross, static_cast<long>(r.m1), static_cast<long>(r.m2), static_cast<long>(r.m3),
                  static_cast<long>(r.include));
    return line;
}

TEST_F(WageFile, CollectsOneRecordPerAccountAndEmployeeFromTheQuartersHistory) {
    AddTask("T1", "TST");
    AddTask("T2", "TS2");
    AddTask("T4", "TS4");
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T1", "T2", "T4"}));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    EXPECT_TRUE(run.step.goodbye);
    EXPECT_EQ(run.step.code, 0);

    // Ann is paid by TST (SUI and state tax) and by TS2 (state tax only): one record under the
    // shared account. Bob has state tax only: a record without SUI wages. Dan's SUI wages of both
    // companies add up, less TST's January check, voided (it no longer counts for January's 12th
    // nor for weeks). Zoe's company reports zero wages. The April check lies outside the quarter.
    // Weeks: each biweekly period here is 14 days, 2 weeks; Ann's two TST periods are 4 weeks and
    // her TS2 period adds its 2 to the same record.
    Texts rows;
    for (const auto& r : rec->records) rows.push_back(Row(r));
    // Ann's line, worked out: state wages 1000 + 1200 + 400 = 2600, tax 20 + 30 + 8 = 58, hours 80
    // + 80 + 30 = 190. Her periods of 6-19 January and 3-16 February cover the 12th, hence 110.
    // She is filed as E1, the ID of the company met first, not F1. Dan's SUI wages are 300 - 300 +
    // 200 = 200. Gus, whose only tax line is GASUI, is not in a California file.
    EXPECT_EQ(rows, (Texts{
                        "CA-111-2222|111223333|E1|sui 2200.00/2200.00|sit 2600.00/58.00|h 190.00|w 6|g 2600.00|m 110|in 1",
                        "CA-111-2222|222334444|E2|sui 0.00/0.00|sit 500.00/5.00|h 40.00|w 2|g 500.00|m 001|in 1",
                        "CA-111-2222|444556666|E4|sui 200.00/200.00|sit 0.00/0.00|h 0.00|w 2|g 200.00|m 001|in 1",
                        "CA-999-0000|777889999|Z2|sui 0.00/0.00|sit 0.00/0.00|h 0.00|w 2|g 700.00|m 100|in 1",
                    }));
    // One cent below zero (-0.01 in the history) is enough to leave an employee out. Such an
    // employee costs a warning only, so the run still ends with code 0 and the company's task is
    // done.
    EXPECT_EQ(run.step.Texts("warning"),
              (Texts{"Company: TST, Employee: Cy Neg, ID: E3 has negative wages, skipping.",
                     "Company: TS4, Employee: Zed Zero, ID: Z1 has negative wages, skipping."}));
    // Two groups, each headed by the company that first used its account.
    Texts headers;
    // rfind with start 0 can match only at the front of the text, so this picks the calls that
    // begin with the name.
    for (const auto& c : rec->calls)
        if (c.rfind("DoCompanyHeader", 0) == 0) headers.push_back(c);
    // TS2 has no header of its own, as its employees stand in TST's group. Its task is closed all
    // the same.
    EXPECT_EQ(headers, (Texts{"DoCompanyHeader Test Company", "DoCompanyHeader Zero Company"}));
    EXPECT_EQ(TaskStatuses(), (Texts{"T1:Done", "T2:Done", "T4:Done"}));
}

// A company that cannot be filed is left out with the reason, its task stays open, and the other
// companies of the file are filed and closed: TS3 has only applied for its account, TS6 has no
// tax record of the code, TS7 an empty account, the writer fails on TS4 (as on a value too wide
// for its field), and TS8's only employee nets negative wages (a warning, as it is no error of
// the data).
TEST_F(WageFile, ACompanyThatCannotBeFiledFailsAloneAndTheOthersAreFiled) {
    vosk::fixtures::RunSql(R"SQL(
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS8', 'N1', 'Ned', 'Minus', '123454321', 'CA')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS8', 'N1', '2024-02-16', '2024-02-03', '2024-02-16', 0, 'D0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('D0000000-0000-0000-0000-000000000001', 'TS8', 'T', 'CASUI', -25, -25, 0)
)SQL");
    Fake ts6, ts7, ts8;
    ts6.Field("Co", _variant_t("TS6")).Field("Name", _variant_t("No Record Company")).Child("Taxes", emptyTaxes.get());
    // Two blanks, not an empty text: an account number of blanks only is expected to count as
    // none.
    AddCompany(ts7, "TS7", "Blank Account Company", "  ", 0);
    AddCompany(ts8, "TS8", "Minus Company", "CA-888-0000", 0);
    // extra keeps the addresses of these locals, so they must stay in scope for as long as Process
    // may run.
    extra = {&ts6, &ts7, &ts8};
    // The writer's failure is chosen by the company's name, not its code; this is TS4.
    rec->failCompany = "Zero Company";
    AddTask("T1", "TST");
    AddTask("T3", "TS3");
    AddTask("T4", "TS4");
    AddTask("T6", "TS6");
    AddTask("T7", "TS7");
    AddTask("T8", "TS8");
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T1", "T3", "T4", "T6", "T7", "T8"}));
    ASSERT_EQ(run.step.hr, S_OK);
    // The order shows when each company drops out. TS3, TS6 and TS7 fail while the data is
    // gathered, in the order of the task list. TS4 has passed that stage and fails only when the
    // writer is given its header, so it comes last although its task is the third.
    EXPECT_EQ(run.step.Texts("error"),
              (Texts{"Company TS3 has only applied for its account number for CASUI in force on 03/31/2024 (its tax "
                     "record says \"applied 03/2024\"): it is not in the CA wage file and its task stays open.",
                     "Company TS6 has no tax record for CASUI in force on 03/31/2024 (The parameter is incorrect. "
                     "(0x80070057)): it is not in the CA wage file and its task stays open.",
                     "Company TS7 has no account number for CASUI in force on 03/31/2024: it is not in the CA wage file "
                     "and its task stays open.",
                     "Company TS4 is not in the CA wage file and its task stays open: no tax record for the company "
                     "(0x80004005)"}));
    // The last line follows from the one before it: once Ned is skipped for his -25, TS8 has
    // nobody left to file. The company is then reported as a warning, not as an error, but its
    // task stays open like the others.
    EXPECT_EQ(run.step.Texts("warning"),
              (Texts{"Company: TST, Employee: Cy Neg, ID: E3 has negative wages, skipping.",
                     "Company: TS4, Employee: Zed Zero, ID: Z1 has negative wages, skipping.",
                     "Company: TS8, Employee: Ned Minus, ID: N1 has negative wages, skipping.",
                     "Company TS8 has no employee to file under CASUI for the quarter ending 03/31/2024: it is not in "
                     "the CA wage file and its task stays open."}));
    // The run ends with -1 although files were written and one task closed. A failing code alone
    // therefore does not mean that there is no file.
    EXPECT_EQ(run.step.code, -1);
    // The file holds TST alone, and says so.
    EXPECT_EQ(Files(), (Texts{"wage.txt", "listing.txt", "master.txt"}));
    Texts headers;
    for (const auto& c : rec->calls)
        if (c.rfind("DoCompanyHeader", 0) == 0) headers.push_back(c);
    EXPECT_EQ(headers, Texts{"DoCompanyHeader Test Company"});
    // The three records are E1, E2 and E4. Without TS2 in the job, Dan's check and its void come
    // to 300 - 300 = 0, which is not negative, so he keeps his record.
    EXPECT_NE(ReadFile(dir + "/listing.txt").find("Grand total of 1 company codes, 3 detail records processed."),
              std::string::npos);
    EXPECT_EQ(TaskStatuses(), (Texts{"T1:Done", "T3:Ready", "T4:Ready", "T6:Ready", "T7:Ready", "T8:Ready"}));
    // Only the closed task, T1, gets an action; open tasks are not given one of another kind.
    EXPECT_EQ(actions.size(), 1u);
}

// A payroll's committed checks keep no pay period of their own: their payroll's calendar entry (of
// the check's date and the employee's pay frequency) says whether they cover the 12th. Quinn's
// biweekly check of 24 January pays 6-19 January; Rory's weekly one of the same day pays 15-21
// January; Sam's has no entry and is not dated on a 12th.
TEST_F(WageFile, AChecksPayrollGivesItsPeriodWhenTheCheckKeepsNone) {
    // The checks are inserted without periodBegin and periodEnd. Both calendar entries have the
    // check date 24 January, so the date alone does not tell them apart: only the employee's
    // payFrequency leads to the right one.
    vosk::fixtures::RunSql(R"SQL(
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state, payFrequency) VALUES ('TS5', 'Q1', 'Quinn', 'Able', '123450001', 'CA', 'B')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state, payFrequency) VALUES ('TS5', 'Q2', 'Rory', 'Baker', '123450002', 'CA', 'W')
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state, payFrequency) VALUES ('TS5', 'Q3', 'Sam', 'Cole', '123450003', 'CA', 'M')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TS5', 'TS5-B-01', 'B', '2024-01-06', '2024-01-19', '2024-01-24', 'Processed')
INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) VALUES ('TS5', 'TS5-W-03', 'W', '2024-01-15', '2024-01-21', '2024-01-24', 'Processed')
INSERT INTO EPayHist (co, id, checkDate, gross, TRANS) VALUES ('TS5', 'Q1', '2024-01-24', 900, 'C0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, checkDate, gross, TRANS) VALUES ('TS5', 'Q2', '2024-01-24', 300, 'C0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, checkDate, gross, TRANS) VALUES ('TS5', 'Q3', '2024-01-24', 500, 'C0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('C0000000-0000-0000-0000-000000000001', 'TS5', 'T', 'CASUI', 900, 900, 30.6)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('C0000000-0000-0000-0000-000000000002', 'TS5', 'T', 'CASUI', 300, 300, 10.2)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('C0000000-0000-0000-0000-000000000003', 'TS5', 'T', 'CASUI', 500, 500, 17)
)SQL");
    AddTask("T5", "TS5");
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T5"}));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.code, 0);
    Texts flags;
    for (const auto& r : rec->records)
        flags.push_back(r.id + " " + std::to_string(r.m1) + std::to_string(r.m2) + std::to_string(r.m3));
    // Q1's period of 6-19 January covers the 12th, Q2's of 15-21 January does not. Were Rory
    // matched by the date alone, he could be given the biweekly entry and show 100. Sam, with no
    // entry to go by, keeps his record but has no month flagged.
    EXPECT_EQ(flags, (Texts{"Q1 100", "Q2 000", "Q3 000"}));
}

// The history may keep an employee's ID in other letter case or with trailing blanks (a check
// brought in from elsewhere): the database compares IDs so, and the employee keeps his wages,
// hours, weeks, gross and months all the same.
TEST_F(WageFile, AnIdTheHistoryKeepsInOtherLetterCaseIsTheEmployees) {
    // The check's ID 'q1 ' differs from the employee's 'Q1' both in case and by a trailing blank,
    // so a comparison of the bare texts in the step would miss on two counts.
    vosk::fixtures::RunSql(R"SQL(
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS5', 'Q1', 'Quinn', 'Able', '123450001', 'CA')
INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('TS5', 'q1 ', '2024-01-19', '2024-01-06', '2024-01-19', 900, 'C0000000-0000-0000-0000-000000000011')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('C0000000-0000-0000-0000-000000000011', 'TS5', 'T', 'CASUI', 900, 900, 30.6)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('C0000000-0000-0000-0000-000000000011', 'TS5', 'E', 'REG', 80, 900)
)SQL");
    AddTask("T5", "TS5");
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T5"}));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.code, 0);
    Texts rows;
    for (const auto& r : rec->records) rows.push_back(Row(r));
    // The ID in the record is the employee's own, Q1, not the spelling of the check. The hours,
    // weeks, gross and month flag are compared too, as losing any one of them would mean that its
    // lookup had missed the check.
    EXPECT_EQ(rows, (Texts{"CA-555-0000|123450001|Q1|sui 900.00/900.00|sit 0.00/0.00|h 80.00|w 2|g 900.00|m 100|in 1"}));
}

// Weeks are counted a block of employees at a time: a company of 1,001 employees, each paid one
// biweekly period (2 weeks), but the last employee of the first block (W0999, his second check
// kept under his ID in other letter case) paid a second period and the first of the next block
// (W1000) three. Every employee gets his weeks once, the edges of the blocks theirs alone.
TEST_F(WageFile, WeeksOfACompanyLargerThanABlockGoEachToItsEmployee) {
    // Each row holds check date, period begin, period end. Begin and end both count: 6 to 19
    // January is 14 days, or 2 weeks. The three periods do not overlap, so an employee paid c of
    // them has 2 * c weeks.
    static const char* const kPeriods[][3] = {{"2024-01-19", "2024-01-06", "2024-01-19"},
                                              {"2024-02-16", "2024-02-03", "2024-02-16"},
                                              {"2024-03-15", "2024-03-02", "2024-03-15"}};
    std::string sql;
    // The loop includes 1000, giving the employees W0000 to W1000, which is 1,001 of them and one
    // more than a block of 1,000.
    for (int i = 0; i <= 1000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "W%04d", i);
        sql += std::string("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('TS5', '") + id +
               "', 'Wes', 'Block', '" + std::to_string(700000000 + i) + "', 'CA')\n";
        const int periods = i == 999 ? 2 : i == 1000 ? 3 : 1;
        for (int c = 0; c < periods; ++c) {
            char trans[64];
            // The check's number c goes into the fourth group and the employee's i into the last,
            // so each check gets a TRANS of its own and its tax line joins to that check alone.
            std::snprintf(trans, sizeof trans, "B0000000-0000-0000-%04d-%012d", c, i);
            const std::string historyId = i == 999 && c == 1 ? "w0999 " : id;
            sql += std::string("INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES "
                               "('TS5', '") + historyId + "', '" + kPeriods[c][0] + "', '" + kPeriods[c][1] + "', '" +
                   kPeriods[c][2] + "', 1000, '" + trans + "')\n";
            sql += std::string("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('") +
                   trans + "', 'TS5', 'T', 'CASUI', 1000, 1000, 34)\n";
        }
    }
    vosk::fixtures::RunSql(sql);
    AddTask("T5", "TS5");
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T5"}));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.code, 0);
    // ASSERT, so that a wrong number of records stops the test here. The check of the weeks looks
    // only at records that exist, and would not notice a missing employee who has the usual 2
    // weeks.
    ASSERT_EQ(rec->records.size(), 1001u);
    Texts notTwo;
    for (const auto& r : rec->records)
        if (r.weeks != 2) notTwo.push_back(r.id + " " + std::to_string(static_cast<int>(r.weeks)));
    // Two periods give 4 weeks and three give 6. Weeks credited across the edge of the blocks, or
    // a block counted twice, would change these numbers or add a line for another employee.
    EXPECT_EQ(notTwo, (Texts{"W0999 4", "W1000 6"}));
}

// The records are kept in a working file through a cache of a few hundred: a company larger than
// the cache has every record handed on with its own texts and sums, and a second company under the
// same account adds to a record that left the cache long before.
TEST_F(WageFile, RecordsOfACompanyLargerThanTheCacheKeepTheirTextsAndSums) {
    std::string sql;
    // Adds one employee with one check and one CASUI line to sql. The wages serve as gross,
    // subject and taxable wages alike, so a single number per employee is enough to recognise his
    // record later. Nothing reaches the database until the collected text is run.
    auto pay = [&](const char* co, const std::string& id, const std::string& first, const std::string& ssn, int n,
                   double wages) {
        sql += std::string("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, state) VALUES ('") + co + "', '" + id +
               "', '" + first + "', 'Block', '" + ssn + "', 'CA')\n";
        char trans[64];
        std::snprintf(trans, sizeof trans, "C0000000-0000-0000-%s-%012d", co, n);
        sql += std::string("INSERT INTO EPayHist (co, id, checkDate, periodBegin, periodEnd, gross, TRANS) VALUES ('") +
               co + "', '" + id + "', '2024-02-16', '2024-02-03', '2024-02-16', " + std::to_string(wages) + ", '" +
               trans + "')\n";
        sql += std::string("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('") +
               trans + "', '" + co + "', 'T', 'CASUI', " + std::to_string(wages) + ", " + std::to_string(wages) +
               ", 1)\n";
    };
    for (int i = 0; i < 700; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "W%04d", i);
        // Wages of 100 + i and an SSN of 700000000 + i differ for each employee, so a record given
        // back with the texts or sums of another cannot pass the comparison below.
        pay("TS5", id, "Wes" + std::to_string(i), std::to_string(700000000 + i), i, 100 + i);
    }
    // TS8 files under TS5's account: it pays W0000's SSN again, and one employee of its own.
    pay("TS8", "X1", "Other", "700000000", 1, 50);
    // This SSN is above the 700 others, and the record is expected at the very end of the file.
    pay("TS8", "X2", "Xena", "799999998", 2, 75);
    vosk::fixtures::RunSql(sql);
    Fake ts8;
    AddCompany(ts8, "TS8", "Same Account Company", "CA-555-0000", 0);
    extra = {&ts8};
    AddTask("T5", "TS5");
    AddTask("T8", "TS8");
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T5", "T8"}));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    EXPECT_EQ(run.step.code, 0);
    // 700 records of TS5 and one for X2. X1 has the SSN of W0000 under the same account and adds
    // to that record without making one of its own.
    ASSERT_EQ(rec->records.size(), 701u);
    Texts wrong;
    for (size_t i = 0; i < 700; ++i) {
        const auto& r = rec->records[i];
        char id[16];
        std::snprintf(id, sizeof id, "W%04zu", i);
        // W0000 has 100 from TS5 and 50 from TS8, so 150; W0007, for example, has 107. These are
        // whole numbers, which a double holds exactly, so they may be compared without a
        // tolerance. The ID checked for the first record is still W0000, not X1, and m2 is 1
        // because the period of 3-16 February covers the 12th.
        const double sui = i == 0 ? 150 : 100 + double(i);
        if (r.id != id || r.ssn != std::to_string(700000000 + i) || r.ein != "CA-555-0000" || r.sui != sui ||
            r.suiTaxable != sui || r.m2 != 1 || r.include != 1)
            wrong.push_back(r.id + " " + r.ssn + " " + r.ein + " " + std::to_string(r.sui));
    }
    EXPECT_EQ(wrong, Texts{});
    EXPECT_EQ(rec->records[700].id + " " + rec->records[700].ssn + " " + std::to_string(rec->records[700].sui),
              "X2 799999998 75.000000");
}

// A record the working file cannot hold whole (here a file-size limit the process may not pass, as
// a full disk) fails the run: no file, no task closed. A working file a killed run left beside the
// data file is removed by the next run, which leaves none.
TEST_F(WageFile, RecordsTheWorkingFileCannotHoldFailTheRunAndNothingIsFiled) {
    AddTask("T1", "TST");
    AddTask("T4", "TS4");
    const std::string left = dir + "/wage.txt.records";
    // The temporary stream is closed at the end of the statement, so the leftover file is complete
    // before the run begins.
    std::ofstream(left) << "a killed run's records";
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T1", "T4"}));
    ASSERT_EQ(run.step.code, 0);
    EXPECT_FALSE(Exists(left));
    // The records are kept with a second working file, .amounts, which must be gone as well.
    EXPECT_FALSE(Exists(left + ".amounts"));
    // Puts back what the first run changed, for the child inherits this process's state and shares
    // its folder. Old actions, closed tasks or output files would make the child's own checks fail
    // even if its run had done the right thing.
    actions.clear();
    for (auto& t : tasks) t->Field("Status", _variant_t("Ready"));
    for (const char* f : {"wage.txt", "listing.txt", "master.txt"}) std::remove((dir + "/" + f).c_str());

    // Run in a child process, whose file-size limit leaves this one's alone.
    auto limited = [&] {
            // A write beyond the file-size limit raises SIGXFSZ, which ends the process by
            // default. With the signal ignored the write fails with EFBIG, the "File too large" in
            // the expected error, and the step gets the chance to report it.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is in bytes and holds for every file the child writes. The task list that
            // FileJob makes here is 8 bytes ("T1" and "T4", each with CR LF), so it still fits and
            // the run gets as far as the records.
            rlimit limit{64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            Run failed = Process(FileJob("CAQTR", "BUREAU", {"T1", "T4"}));
            const Texts errors = failed.step.Texts("error");
            // The child can hand back only its exit code, so all the conditions are joined into
            // one flag: a single error with the expected beginning, code -1, no output file, no
            // action and both tasks still Ready.
            const bool ok = errors.size() == 1 &&
                            errors[0].rfind("The CA wage file was not written: the wage records' working file " + left +
                                                " could not hold the records whole: File too large",
                                            0) == 0 &&
                            failed.step.code == -1 && Files().empty() && actions.empty() &&
                            TaskStatuses() == Texts{"T1:Ready", "T4:Ready"};
            // Goes to stderr because gtest shows a death test's stderr when the exit code is not
            // the expected one. It is flushed by hand, as _Exit need not flush the streams.
            for (const auto& e : errors) std::fprintf(stderr, "error: %s\n", e.c_str());
            std::fflush(stderr);
            // _Exit runs no destructors and no exit handlers, so the child does not tear down what
            // the parent still uses after the fork, such as the home folder.
            std::_Exit(ok ? 0 : 1);
    };
    // The empty pattern accepts any text on stderr; the exit code alone decides.
    EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "");
}

TEST_F(WageFile, WritesTheStatesFilesThroughTheWriterAndClosesTheTasks) {
    AddTask("T1", "TST");
    AddTask("T2", "TS2");
    // A second task for TST, already reset. Its company must not be gathered twice: the run is
    // expected to report the items TST and TS2 once each, and Ann's record is written once.
    AddTask("T5", "TST", "Reset Active");
    Run run = Process(FileJob("CAQTR"));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    EXPECT_EQ(run.step.code, 0);

    // The setup calls must all come before DoFileHeader. TST and TS2 share an account, so there is
    // one header and one trailer for the group, and Ann's pay from TS2 appears under E1 with no
    // detail for F1.
    EXPECT_EQ(rec->calls, (Texts{"put_progress", "put_QtrMagMediaProcessor", "put_STaxPrepInfo Payroll Bureau",
                                 "put_periodEnd 45382", "put_taxCode CASUI", "DoFileHeader",
                                 "DoCompanyHeader Test Company", "DoDetail E1", "DoDetail E2", "DoDetail E4",
                                 "DoCompanyTrailer", "DoFileTrailer"}));
    EXPECT_EQ(ReadFile(dir + "/wage.txt"), Golden("ca_wage.txt"));
    EXPECT_EQ(ReadFile(dir + "/listing.txt"), Golden("ca_listing.txt"));
    EXPECT_EQ(ReadFile(dir + "/master.txt"), Golden("ca_master.txt"));
    EXPECT_EQ(Files(), (Texts{"wage.txt", "listing.txt", "master.txt"}));
    EXPECT_EQ(run.step.Texts("item"), (Texts{"TST", "TS2"}));
    EXPECT_EQ(run.step.max, 8);
    EXPECT_EQ(run.pos, 6);

    // Every task gets its "Done" action with the job's properties; the reset task keeps its status.
    ASSERT_EQ(actions.size(), 3u);
    for (auto& a : actions) {
        EXPECT_EQ(a->Text("Action"), "Done");
        EXPECT_EQ(a->Text("Message"), "");
        // Looks for the name of one property only, as the full text holds paths that differ from
        // run to run.
        EXPECT_NE(a->Text("Details").find("TaskListFile"), std::string::npos);
        EXPECT_EQ(a->CallCount("SaveChanges"), 1);
    }
    EXPECT_EQ(TaskStatuses(), (Texts{"T1:Done", "T2:Done", "T5:Reset Active"}));
    EXPECT_EQ(tasks[0]->Text("LastResult"), "Done");
}

TEST_F(WageFile, ScreenModeTakesTheTasksQueryAndTheTemporaryFolder) {
    AddTask("T1", "TST", "Ready", "CAQTR");
    // Neither the company nor the code matches T1, yet this task is closed as well: the step works
    // on the tasks the service returns and does not pick among them again.
    AddTask("T2", "TS2", "Ready", "CAQTRX");
    // A file left at the temporary path, which the run has to remove.
    std::ofstream(dir + "/qtr.tmp") << "old";
    CPropertiesBlock b;
    // This job names no output files and no task list, which is what sends the step the way of the
    // screen. The key is spelled taskCode here and TaskCode in FileJob; both are expected to be
    // read.
    b.SetAt("taskCode", "CAQTR");
    b.SetAt("preparer", "BUREAU");
    b.SetAt("periodEnd", "03/31/2024");
    Run run = Process(static_cast<const char*>(b.Pack()));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    EXPECT_FALSE(Exists(dir + "/qtr.tmp"));
    // Only the data file is made in this mode. Its name is the temporary file's, with the state
    // put in front and the extension changed: qtr.tmp becomes CA_qtr.txt.
    EXPECT_EQ(Files(), Texts{"CA_qtr.txt"});
    // The tax code is the first code of the first task's definition.
    EXPECT_EQ(definitionQueries, Texts{"taskCode = 'CAQTR' and startDate <= '03/31/2024' and '03/31/2024' <= endDate"});
    // Index 4 is the fifth call, after the progress, the processor, the preparer and the period
    // end. An added or moved setup call would shift it.
    EXPECT_EQ(rec->calls[4], "put_taxCode CASUI");
    EXPECT_EQ(TaskStatuses(), (Texts{"T1:Done", "T2:Done"}));
}

TEST_F(WageFile, GeorgiaWritesTheMasterTransmittalOnly) {
    rec->georgia = true;
    // The job covers TST, whose employee E5 has the one GASUI line in the history, 800 of wages.
    // Its California checks must not count here.
    AddTask("T1", "TST", "Ready", "GAQTR");
    Run run = Process(FileJob("GAQTR", "BUREAU", {"T1"}));
    ASSERT_EQ(run.step.hr, S_OK);
    EXPECT_EQ(run.step.Texts("error"), Texts{});
    // FileJob names a data file and a listing too, but a Georgia run must not leave even empty
    // ones behind.
    EXPECT_EQ(Files(), Texts{"master.txt"});
    EXPECT_EQ(ReadFile(dir + "/master.txt"),
              "GA Wage File\r\n  GA header for GASUI\r\n  GA company Test Company\r\n"
              "  1 company codes, 1 detail records processed.\r\n");
    // The record is still handed to the writer, although no data file comes of it.
    EXPECT_EQ(rec->records.size(), 1u);
}

// Requests the step refuses do nothing they asked: the error line, Goodbye(-1), no file and no
// task touched.
TEST_F(WageFile, RefusalsFailWithoutFilesOrClosedTasks) {
    AddTask("T1", "TST");
    // T6 belongs to TS5, which has no checks in the quarter: a job that is in order but finds
    // nothing to file.
    AddTask("T6", "TS5");
    struct Case {
        std::string taskCode, preparer;
        Texts keys;
        std::string error;
        std::string first = "";  // an error before it
    };
    const Case cases[] = {
        {"CAQTR", "", {"T1"}, "Unable to process: No preparer/transmitter was selected"},
        {"CAQTR", "NOBODY", {"T1"}, "Unable to process: Unable to load tax preparer info."},
        {"CAQTR-CR", "BUREAU", {"T1"}, "There is no mag media file produced for task CAQTR-CR"},
        {"CAQTR", "BUREAU", {"T6"}, "There is no data to be inserted into the mag media file, job stopped."},
        // A task code no state has: no company has its tax record, so nothing is gathered.
        {"XXQTR", "BUREAU", {"T1"}, "There is no data to be inserted into the mag media file, job stopped.",
         "Company TST has no tax record for XXSUI in force on 03/31/2024 (The parameter is incorrect. (0x80070057)): "
         "it is not in the XX wage file and its task stays open."},
    };
    // The cases share one fixture, so whatever a refused run leaves behind is seen by the checks
    // of that case and by those after the loop. The message printed with a failure tells which
    // case it was.
    for (const auto& c : cases) {
        Run run = Process(FileJob(c.taskCode, c.preparer, c.keys));
        EXPECT_EQ(run.step.hr, S_OK) << c.error;
        EXPECT_EQ(run.step.Texts("error"), c.first.empty() ? Texts{c.error} : (Texts{c.first, c.error}));
        EXPECT_TRUE(run.step.goodbye);
        EXPECT_EQ(run.step.code, -1) << c.error;
        EXPECT_EQ(Files(), Texts{}) << c.error;
        // An empty preparer is refused before the system's services are asked anything.
        if (c.preparer.empty()) {
            // The counts add up over all the cases, and later cases do ask the system for these
            // services. The case with the empty preparer therefore has to stay first in the table.
            EXPECT_EQ(system.CallCount("TaxTasks") + system.CallCount("TaxPreparers"), 0);
        }
    }
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(TaskStatuses(), (Texts{"T1:Ready", "T6:Ready"}));
}

TEST_F(WageFile, GeorgiaFromTheScreenIsRefusedForItWouldMakeNoFile) {
    rec->georgia = true;
    AddTask("T1", "TST", "Ready", "GAQTR");
    // Replaces the California codes set in SetUp, so the definition fits the state and the refusal
    // is not due to a wrong tax code.
    codes.Field("Codes", _variant_t("GASUI"));
    CPropertiesBlock b;
    b.SetAt("taskCode", "GAQTR");
    b.SetAt("preparer", "BUREAU");
    Run run = Process(static_cast<const char*>(b.Pack()));
    EXPECT_EQ(run.step.Texts("error"), Texts{"There is no mag media file produced for task GAQTR"});
    EXPECT_EQ(run.step.code, -1);
    // The refusal has to come before the writer is used at all: not even its setup calls may be
    // recorded.
    EXPECT_TRUE(rec->calls.empty());
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(TaskStatuses(), Texts{"T1:Ready"});
}

TEST_F(WageFile, MissingTaskListIsRefused) {
    CPropertiesBlock b;
    b.SetAt("taskCode", "CAQTR");
    b.SetAt("preparer", "BUREAU");
    // The folder exists but the file does not, so the error comes from opening the list. The run
    // must not fall back on the task query of the screen.
    b.SetAt("TaskListFile", (dir + "/none.lst").c_str());
    Run run = Process(static_cast<const char*>(b.Pack()));
    EXPECT_EQ(run.step.Texts("error"), Texts{"Error, cannot open task file " + dir + "/none.lst"});
    EXPECT_EQ(run.step.code, -1);
}

// Failures of the writer that are no one company's, or of the files: the error names state,
// company and cause; no file is left and no task is done.
TEST_F(WageFile, WriterOrFileFailureLeavesNoFileAndNoTaskDone) {
    AddTask("T1", "TST");
    // T4 is not among the keys of these jobs. It is here to show that a task outside the job is
    // left alone.
    AddTask("T4", "TS4");
    rec->failCompany = "Test Company";
    Run run = Process(FileJob("CAQTR", "BUREAU", {"T1"}));
    ASSERT_EQ(run.step.hr, S_OK);
    // With the only company of the job refused by the writer, a file would hold no company at all.
    // A second error then says that nothing was written, unlike the run where TST remained and its
    // file was kept.
    EXPECT_EQ(run.step.Texts("error"),
              (Texts{"Company TST is not in the CA wage file and its task stays open: no tax record for the company "
                     "(0x80004005)",
                     "The CA wage file was not written: the writer took none of its companies."}));
    EXPECT_EQ(run.step.code, -1);
    EXPECT_EQ(Files(), Texts{});
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(TaskStatuses(), (Texts{"T1:Ready", "T4:Ready"}));

    // Lets the writer succeed again, so that the failures below can come only from the file names.
    rec->failCompany.clear();
    // Starts from the dispatcher's complete job and changes one property, so the folder that does
    // not exist is the only thing wrong with it.
    CPropertiesBlock b(FileJob("CAQTR", "BUREAU", {"T1"}).c_str(), 10, 0, 1);
    b.SetAt("OutputFilename1", (dir + "/missing/wage.dat").c_str());
    run = Process(static_cast<const char*>(b.Pack()));
    // ASSERT, because the next check reads the first error and needs it to exist. Only the
    // beginning of that error is compared, as its end is the system's own wording of the cause.
    ASSERT_EQ(run.step.Texts("error").size(), 1u);
    // The records' working file, made beside the data file, is the first thing the folder refuses.
    EXPECT_EQ(run.step.Texts("error")[0].rfind("The CA wage file was not written: the wage records' working file " +
                                                   dir + "/missing/wage.txt.records could not be made: ",
                                               0),
              0u)
        << run.step.Texts("error")[0];
    EXPECT_EQ(run.step.code, -1);
    EXPECT_EQ(Files(), Texts{});
    EXPECT_TRUE(actions.empty());

    // A dispatcher's job without the master transmittal's name.
    CPropertiesBlock unnamed(FileJob("CAQTR", "BUREAU", {"T1"}).c_str(), 10, 0, 1);
    // An empty value counts as a name not given. The run must fail as a whole and not file the
    // data without its transmittal.
    unnamed.SetAt("MTDataFilename", "");
    run = Process(static_cast<const char*>(unnamed.Pack()));
    EXPECT_EQ(run.step.Texts("error"), Texts{"The CA wage file was not written: the job names no MTDataFilename"});
    EXPECT_EQ(run.step.code, -1);
    EXPECT_EQ(Files(), Texts{});
    EXPECT_TRUE(actions.empty());
}

// The step passes itself to the writer as a sink, so its callbacks can be reached without a job.
// Here they are called with no run going on and must answer with a result code and not touch run
// data that is not there. The codes differ by callback: a warning and a record are refused, while
// text for the master transmittal is accepted.
TEST_F(WageFile, CallbacksOutsideARun) {
    IKVTProcessor* step = CreateProcessor("VoskProcPayroll.QtrMagMedia");
    ASSERT_TRUE(step);
    IQtrMagMedia* sink = nullptr;
    ASSERT_EQ(step->QueryInterface(IID_IQtrMagMedia, reinterpret_cast<void**>(&sink)), S_OK);
    BSTR text = vosk::AllocBstrFromAnsi("x");
    EXPECT_EQ(sink->ReportWarning(text), E_POINTER);
    EXPECT_EQ(sink->WriteToMasterTransmittal(text), S_OK);
    EXPECT_EQ(sink->WriteRecord(text), E_UNEXPECTED);
    SysFreeString(text);
    // QueryInterface added a reference of its own, so the sink and the step are released
    // separately.
    sink->Release();
    step->Release();
}

// These are plain functions of their arguments, so the test needs no fixture, database or
// registered class.
TEST(WageFileNames, FollowTheStateAndTheGivenName) {
    using namespace vosk::procpayroll::quarterly;
    struct Case {
        const char* in;
        const char* state;
        const char* out;
    };
    // The extension follows the state: .xml for NM, .txt for the other two. A dot in a folder's
    // name, as in run.1, must not be taken for the start of the extension. For the short name
    // "ab", with no extension to replace, nothing of the name is kept and only .txt remains.
    for (Case c : {Case{"wage.dat", "CA", "wage.txt"}, Case{"wage.dat", "NM", "wage.xml"}, Case{"ab", "CA", ".txt"},
                   Case{"/out/run.1/wage.dat", "TX", "/out/run.1/wage.txt"}})
        EXPECT_STREQ(ReplaceExtension(c.in, DataFileExtension(c.state)).GetString(), c.out) << c.in;
    EXPECT_STREQ(ScreenDataFileName("/home/payroll/tmp/wages.tmp", "CA").GetString(), "/home/payroll/tmp/CA_wages.txt");
    // With no folder in the name the state is not put in front: qtr.tmp becomes qtr.xml, whereas
    // the full path in the case before gains CA_.
    EXPECT_STREQ(ScreenDataFileName("qtr.tmp", "NM").GetString(), "qtr.xml");
    // The writer's name comes from the first two letters of the task code. A code ending in -CR
    // has no writer, but -CR further inside, as in CA-CR-X, does no harm. Lower-case letters and a
    // code too short to hold a state also give an empty name.
    for (auto [code, progId] : {std::pair{"CAQTR", "VoskProcPayroll.QtrWageCA"}, {"PRQTR", "VoskProcPayroll.QtrWagePR"},
                                {"CAQTR-CR", ""}, {"caQTR", ""}, {"CA-CR-X", "VoskProcPayroll.QtrWageCA"}, {"X", ""}})
        EXPECT_STREQ(WriterProgId(code).GetString(), progId) << code;
}

}  // namespace

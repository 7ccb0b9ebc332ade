// The tax-form engine's world: a fresh home with the components registered (the real script
// runner "VoskSystem.SVBScript" and generic collection), the processors server for the quarterly
// task step, and stand-ins for the rest of what the engine reaches: the system object (task
// service, preparers, file locations, bank accounts), tasks, definitions with their scheduled
// forms, form definitions and fields, the company with its stored form values, checks and
// deposits, and the quarterly data object and task actions, made by ProgID as in production.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/kvtmisc/errors.h"
#include "outside/jobs/progress.h"
#include "platform/registry/registry.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/quarterly/wagefile_world.h"
#include "tests/procpayroll/world.h"

namespace vosk::test::taxforms {

using vosk::test::quarterly::Factory;
using Texts = std::vector<std::string>;
using vosk::procpayroll::quarterly::CTaxFormProcess;

inline const CLSID kQtrDataClsid = ::MakeGuid("7a3f1c20-5b6d-4e8f-9a01-2b3c4d5e6f70");
inline const CLSID kActionClsid = ::MakeGuid("7a3f1c20-5b6d-4e8f-9a01-2b3c4d5e6f71");

// Points a ProgID of this home's registry (and its current version) at a class of the test.
inline void PointProgId(const char* progId, const char* clsidText) {
    for (const std::string& name : {std::string(progId), std::string(progId) + ".1"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (name + "\\CLSID").c_str(), &key), 0);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText), std::strlen(clsidText) + 1);
        RegCloseKey(key);
    }
}

inline _variant_t Date(int y, int m, int d) {
    COleDateTime t;
    t.SetDate(y, m, d);
    return _variant_t(static_cast<DATE>(t), VT_DATE);
}

// A record with the given fields; more can be added to the returned fake.
struct Bag {
    std::vector<std::unique_ptr<Fake>> fakes;
    std::vector<std::unique_ptr<FakeCollection>> collections;
    Fake& New() {
        fakes.push_back(std::make_unique<Fake>());
        return *fakes.back();
    }
    FakeCollection& NewCollection(const std::string& key = "") {
        collections.push_back(std::make_unique<FakeCollection>(key));
        return *collections.back();
    }
    // A text object (a definition's tax code set or script).
    Fake& Text(const std::string& codes) { return New().Field("Codes", _variant_t(codes.c_str())); }
};

class TaxForms : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        PointProgId("VoskHelp.HQtrData", "{7A3F1C20-5B6D-4E8F-9A01-2B3C4D5E6F70}");
        PointProgId("VoskSystem.STaxTaskAction", "{7A3F1C20-5B6D-4E8F-9A01-2B3C4D5E6F71}");
        dir = home.path() + "/tmp";
        std::filesystem::create_directories(dir);

        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(kQtrDataClsid, new Factory([this] { return NewQtrData(); }), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        cookies.push_back(cookie);
        ASSERT_EQ(CoRegisterClassObject(kActionClsid, new Factory([this] { return NewAction(); }), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        cookies.push_back(cookie);

        user.Field("Text", _variant_t("Root")).Field("UserId", _variant_t("Root"));
        temp.Field("Code", _variant_t("Temp")).Field("Folder", _variant_t((dir + "/").c_str()));
        temp.Method("Path", [this](Args&, VARIANT* r) {
            std::string path = dir + "/t" + std::to_string(++tempFiles) + ".tmp";
            if (badTempFrom > 0 && tempFiles >= badTempFrom) path = dir + "/missing/t" + std::to_string(tempFiles) + ".tmp";
            std::ofstream(path).put('\0');
            _variant_t v(path.c_str());
            return VariantCopy(r, &v);
        });
        locations.Add(temp);
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get()).Child("TaxTasks", service.get());
        system.Child("FileLocations", locations.get()).Child("TaxPreparers", preparers.get());
        system.Child("BankAccounts", bureauAccounts.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            if (AsText(a[0]) == "VoskCompany.Company" && AsText(a[1]) == company.Text("Co")) {
                SetObject(r, company.get());
                return S_OK;
            }
            return E_INVALIDARG;
        });
        service.Method("GetEntity", [this](Args& a, VARIANT* r) {
            const std::string type = AsText(a[0]), key = AsText(a[1]);
            auto& map = type == "VoskSystem.STaxTask" ? tasks : formDefs;
            auto found = map.find(key);
            if (found == map.end()) return E_INVALIDARG;
            if (type != "VoskSystem.STaxTask") ++formDefLoads;
            SetObject(r, found->second->get());
            return S_OK;
        });
        service.Method("GetTaskDefinitions", [this](Args& a, VARIANT* r) {
            definitionQueries.push_back(AsText(a[0]));
            SetObject(r, definitions.get());
            return S_OK;
        });

        // The company: TST, with a collection of stored form values.
        company.Field("Co", _variant_t("TST")).Field("Consolidated", _variant_t(LONG(0)));
        company.Field("ConsolidatedWith", _variant_t("TST"));
        company.Method("TaxFormValues", [this](Args&, VARIANT* r) {
            SetObject(r, StoredValues());
            return S_OK;
        });
        company.Method("CopySettings", [this](Args&, VARIANT* r) {
            if (copySettings) SetObject(r, copySettings->get());
            return S_OK;
        });
        company.Child("TransferSetups", transferSetups.get()).Child("BankAccounts", companyAccounts.get());
        company.Child("ServiceLevels", serviceLevels.get());
        TaxRecord(1, "CASUI");
    }
    void TearDown() override {
        for (DWORD c : cookies) CoRevokeClassObject(c);
    }

    // The quarterly data object: set-up values kept, pages by capacity, figures per tax index, and
    // a count of the script's calls of Figure(i) (what it answers: 10 times the index).
    IUnknown* NewQtrData() {
        Fake& q = made.New();
        qtrData = &q;
        for (const char* name : {"System", "Company", "TaskDefinition", "Progress", "Preparer"})
            q.Field(name, _variant_t());
        q.Field("PeriodEnd", _variant_t(0.0, VT_DATE)).Field("FirstPageCapacity", _variant_t(LONG(0)));
        q.Field("NextPageCapacity", _variant_t(LONG(0))).Field("Position", _variant_t(LONG(0)));
        q.Field("RecordCount", _variant_t(records)).Field("PeriodNumber", _variant_t(LONG(1)));
        q.Field("DueDate", Date(2024, 4, 30));
        q.Method("PageCount", [this, &q](Args&, VARIANT* r) {
            const LONG first = q.Value("FirstPageCapacity").lVal, next = q.Value("NextPageCapacity").lVal;
            LONG pages = 1;
            if (records > first && next > 0) pages += (records - first + next - 1) / next;
            r->vt = VT_I4;
            r->lVal = pages;
            return S_OK;
        });
        q.Method("Figure", [this](Args& a, VARIANT* r) {
            ++figureCalls;
            _variant_t i(*a[0]);
            i.ChangeType(VT_R8);
            r->vt = VT_R8;
            r->dblVal = 10 * i.dblVal;
            return S_OK;
        });
        auto indexed = [this](std::map<LONG, double>* values) {
            return [values](Args& a, VARIANT* r) {
                _variant_t i(*a[0]);
                i.ChangeType(VT_I4);
                r->vt = VT_R8;
                r->dblVal = values->count(i.lVal) ? values->at(i.lVal) : 0;
                return S_OK;
            };
        };
        q.Method("TaxAmount", indexed(&taxAmounts)).Method("TaxFigure1", indexed(&figure1));
        q.Method("TaxFigure2", indexed(&figure2));
        q.Method("TaxRecord", [this](Args& a, VARIANT* r) {
            _variant_t i(*a[0]);
            i.ChangeType(VT_I4);
            auto found = taxRecords.find(i.lVal);
            if (found != taxRecords.end()) SetObject(r, found->second->get());
            return S_OK;
        });
        q.Method("CurrentTax", [this](Args&, VARIANT* r) {
            if (taxRecords.count(1)) SetObject(r, taxRecords[1]->get());
            return S_OK;
        });
        return q.get();
    }
    IUnknown* NewAction() {
        Fake& a = made.New();
        a.Field("Parent", _variant_t()).Field("Action", _variant_t("")).Field("Message", _variant_t(""));
        a.Field("FormData", _variant_t(""));
        a.Method("SaveChanges", [this, &a](Args&, VARIANT*) {
            savedActions.push_back(&a);
            return S_OK;
        });
        return a.get();
    }
    // The stored values of the company: looked up by task code and expression, new ones added
    // by NewItem and kept once saved.
    IDispatch* StoredValues() {
        Fake& values = made.New();
        values.Method("ItemByKey2", [this](Args& a, VARIANT* r) {
            auto found = stored.find(AsText(a[1]));
            if (found == stored.end()) return E_INVALIDARG;
            SetObject(r, found->second->get());
            return S_OK;
        });
        values.Method("NewItem", [this](Args&, VARIANT* r) {
            Fake& v = made.New();
            for (const char* name : {"Co", "TaskCode", "Expression", "TaxCode", "Value"}) v.Field(name, _variant_t(""));
            for (const char* name : {"PeriodNumber", "Year"}) v.Field(name, _variant_t(LONG(0)));
            v.Field("PeriodEnd", _variant_t(0.0, VT_DATE)).Field("Created", _variant_t(0.0, VT_DATE));
            v.Field("IsNewObject", _variant_t(LONG(1)));
            v.Method("SaveChanges", [this, &v](Args&, VARIANT*) {
                v.Field("IsNewObject", _variant_t(LONG(0)));
                stored[v.Text("Expression")] = &v;
                return S_OK;
            });
            SetObject(r, v.get());
            return S_OK;
        });
        return values.get();
    }

    // A definition of task code `code` with a tax code set, an audit script and a script.
    Fake& Definition(const std::string& code, const std::string& codes, const std::string& audit = "",
                     const std::string& script = "", const std::string& deposit = "") {
        Fake& def = made.New();
        def.Field("TaskCode", _variant_t(code.c_str())).Field("Description", _variant_t("Return"));
        def.Field("DepositExpression", _variant_t(deposit.c_str()));
        def.Child("TaxCodeSet", made.Text(codes).get()).Child("AuditScript", made.Text(audit).get());
        def.Child("Script", made.Text(script).get()).Child("ScheduledForms", scheduled.get());
        definitions.Add(def);
        return def;
    }
    Fake& Scheduled(const std::string& formCode, const std::string& condition) {
        Fake& f = made.New();
        f.Field("FormCode", _variant_t(formCode.c_str())).Field("Condition", _variant_t(condition.c_str()));
        scheduled.Add(f);
        return f;
    }
    // A form definition and its fields (number, expression).
    Fake& FormDef(const std::string& code, LONG mode, LONG capacity,
                  const std::vector<std::pair<LONG, std::string>>& fields) {
        Fake& def = made.New();
        FakeCollection& list = made.NewCollection();
        for (const auto& [number, text] : fields) {
            // "!" before an expression marks the field not stored.
            const bool notStored = !text.empty() && text[0] == '!';
            const std::string expression = notStored ? text.substr(1) : text;
            Fake& f = made.New();
            f.Field("Number", _variant_t(number)).Field("Expression", _variant_t(expression.c_str()));
            f.Field("NotStored", _variant_t(LONG(notStored ? 1 : 0)));
            list.Add(f);
        }
        def.Field("PageMode", _variant_t(mode)).Field("PageCapacity", _variant_t(capacity)).Child("Fields", list.get());
        formDefs[code] = &def;
        return def;
    }
    Fake& Task(const std::string& key, const std::string& copyType, const std::string& code = "CAQTR",
               const std::string& frequency = "Q", _variant_t end = Date(2024, 3, 31)) {
        Fake& t = made.New();
        t.Field("TaskId", _variant_t(key.c_str())).Field("Co", _variant_t("TST"));
        t.Field("TaskCode", _variant_t(code.c_str())).Field("PeriodEnd", end);
        t.Field("Frequency", _variant_t(frequency.c_str())).Field("JobClass", _variant_t("QtrTask"));
        t.Field("CopyType", _variant_t(copyType.c_str())).Field("Status", _variant_t("Ready"));
        t.Field("LastResult", _variant_t(""));
        t.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        tasks[key] = &t;
        return t;
    }
    Fake& TaxRecord(LONG index, const std::string& code, const std::string& method = "Check") {
        Fake& t = made.New();
        t.Field("TaxCode", _variant_t(code.c_str())).Field("PaymentMethod", _variant_t(method.c_str()));
        taxRecords[index] = &t;
        return t;
    }

    // An engine on the stand-in system with its own progress object, and its log.
    struct Engine {
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        std::unique_ptr<CTaxFormProcess> engine;
        explicit Engine(IDispatch* system) : engine(std::make_unique<CTaxFormProcess>(system)) {
            engine->SetProgress(static_cast<IKVTProgress*>(progress));
            engine->SetPreparer("BUREAU");
        }
        ~Engine() {
            engine.reset();
            progress->Release();
        }
        CTaxFormProcess* operator->() { return engine.get(); }
        // Loads the task; a failure fails the test with its text.
        bool Load(const std::string& key) {
            try {
                engine->LoadTask(key.c_str());
                return true;
            } catch (const _com_error& e) {
                ADD_FAILURE() << "task " << key << ": " << GetErrorStringFromException(e).GetString();
                return false;
            }
        }
        Texts Log(const std::string& kind) const {
            Texts out;
            for (const auto& e : progress->Events())
                if (e.kind == kind) out.push_back(e.text);
            return out;
        }
    };

    vosk::fixtures::TestHome home;
    std::string dir;
    int tempFiles = 0;
    int badTempFrom = 0;  // from this read on, "Temp" names files in a folder that does not exist
    Bag made;
    Fake system, user, service, temp, company;
    FakeCollection locations{"Code"}, preparers{"Code"}, definitions, scheduled, bureauAccounts{"accountId"},
        companyAccounts{"accountId"}, serviceLevels{"serviceCode"};
    Fake transferSetups;
    Fake* copySettings = nullptr;
    Fake* qtrData = nullptr;
    std::map<std::string, Fake*> tasks, formDefs, stored;
    std::map<LONG, Fake*> taxRecords;
    std::map<LONG, double> taxAmounts, figure1, figure2;
    LONG records = 0;
    int figureCalls = 0, formDefLoads = 0;
    std::vector<Fake*> savedActions;
    Texts definitionQueries;
    std::vector<DWORD> cookies;
};

}  // namespace vosk::test::taxforms

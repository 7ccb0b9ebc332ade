// The new-hire step's world: the registered processors server over the home's database (the
// marking procedures run there on the employees a test adds), with stand-ins for the system
// object and what the step reads through it: companies with their "NewHire" service and calendar
// entries, the job class "NewHire", the new-hire set-ups, the states' defaults, the filing
// specifications, the "Temp" folder, the job queue and the report helper, each recording what the
// step asked and queued.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"

namespace vosk::test::newhire {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// 15 March 2024, 10:30:15: the clock of every run.
inline constexpr DATE kNow = 45366.0 + (10 * 3600 + 30 * 60 + 15) / 86400.0;

// The rows of a query on the home's database, each its columns' texts joined by "|".
inline Texts Rows(const std::string& sql) {
    CKVTDatabase db("Vosk");
    vosk::sql::BatchResult r = db.Run(sql.c_str());
    Texts out;
    if (r.resultSets.empty()) return out;
    for (const auto& row : r.resultSets[0].rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].AsText();
        out.push_back(line);
    }
    return out;
}

// The service-bureau batch of kNow, as the step writes it.
inline constexpr const char* kBatch = "03/15/2024 10:30:15";

// A job queued through the queue or the report helper.
struct Queued {
    std::string jobClass, co, properties, printer, company;
    std::string Value(const char* key) const {
        CPropertiesBlock b(properties.c_str(), 10, 0, 1);
        return static_cast<const char*>(b.GetValue(key));
    }
    bool Has(const char* key) const {
        CPropertiesBlock b(properties.c_str(), 10, 0, 1);
        return b.HasKey(key) != FALSE;
    }
};

class NewHireWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::SetClockForTesting([] { return kNow; });
        temp = home.path() + "/tmp/";
        fs::create_directories(temp);

        user.Field("Text", _variant_t("Root"));
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            const std::string kind = AsText(a[0]), key = AsText(a[1]);
            std::map<std::string, std::unique_ptr<Fake>>* found =
                kind == "VoskCompany.Company"       ? &companies
                : kind == "VoskSystem.SNewHireSetup" ? &setups
                : kind == "VoskSystem.SJobClass"     ? &jobClasses
                                                     : nullptr;
            if (!found || !found->count(key)) return E_INVALIDARG;
            SetObject(r, (*found)[key]->get());
            return S_OK;
        });
        system.Method("newHireInfos", [this](Args& a, VARIANT* r) {
            infoFilters.push_back(AsText(a[0]));
            SetObject(r, infos.get());
            return S_OK;
        });
        system.Method("specs", [this](Args& a, VARIANT* r) {
            specQueries.push_back(AsText(a[0]) + " | " + AsText(a[1]));
            SetObject(r, specs.get());
            return S_OK;
        });
        tempFolder.Field("folderName", _variant_t("Temp")).Field("path", _variant_t(temp.c_str()));
        folders.Add(tempFolder);
        system.Child("directories", folders.get());
        queue.Method("SubmitJob", [this](Args& a, VARIANT* r) {
            queued.push_back({AsText(a[0]), AsText(a[1]), AsText(a[2]), "", ""});
            r->vt = VT_BSTR;
            r->bstrVal = SysAllocString(u"J1");
            return S_OK;
        });
        system.Child("jobQueue", queue.get());
        helper.Method("GetReport", [this](Args& a, VARIANT* r) {
            const std::string name = AsText(a[0]);
            askedReports.push_back(name);
            if (!reports.count(name)) return E_INVALIDARG;
            SetObject(r, report.get());
            definition.Field("additionalFormulas", _variant_t(reports[name].c_str()));
            return S_OK;
        });
        system.Child("reportHelper", helper.get());
        for (const char* f : {"exportFormat", "exportFileName", "exportDirectory"}) definition.Field(f, _variant_t(""));
        for (const char* f : {"exportOptionA", "useExportDirectory", "exportOptionB"}) definition.Field(f, _variant_t(0L));
        report.Child("definition", definition.get());
        report.Method("Submit", [this](Args& a, VARIANT* r) {
            Queued q;
            q.jobClass = "report";
            q.company = a[0]->vt == VT_DISPATCH && a[0]->pdispVal ? "(company)" : "";
            if (!q.company.empty()) {
                for (auto& [code, c] : companies)
                    if (c->get() == a[0]->pdispVal) q.company = code;
            }
            q.printer = AsText(a[1]);
            q.properties = AsText(a[2]);
            queued.push_back(q);
            r->vt = VT_BSTR;
            r->bstrVal = SysAllocString(u"R1");
            return S_OK;
        });
        reports["KVT_7201"] = "YYYNewHireReportDate=&YYYEVSReportDate=";
    }
    void TearDown() override { vosk::SetClockForTesting(nullptr); }

    // A company whose "NewHire" service (when `options` is given) has those options and the
    // level "Full", with one calendar entry "CAL1" checked on 15 March 2024.
    Fake& AddCompany(const std::string& co, const char* options = nullptr) {
        auto company = std::make_unique<Fake>();
        auto services = std::make_unique<FakeCollection>("serviceCode");
        auto calendars = std::make_unique<FakeCollection>("calendarId");
        if (options) {
            held.push_back(std::make_unique<Fake>());
            held.back()->Field("serviceCode", _variant_t("NewHire")).Field("options", _variant_t(options));
            held.back()->Field("serviceLevel", _variant_t("Full"));
            services->Add(*held.back());
        }
        held.push_back(std::make_unique<Fake>());
        held.back()->Field("calendarId", _variant_t("CAL1")).Field("checkDate", _variant_t(45366.0, VT_DATE));
        calendars->Add(*held.back());
        company->Field("co", _variant_t(co.c_str())).Field("asOfDate", _variant_t(45366.0, VT_DATE));
        company->Field("IsNewObject", _variant_t(0L));
        company->Child("services", services->get()).Child("Calendars", calendars->get());
        heldCollections.push_back(std::move(services));
        heldCollections.push_back(std::move(calendars));
        Fake& f = *company;
        companies[co] = std::move(company);
        return f;
    }
    Fake& AddSetup(const std::string& code, const char* spec, LONG outputType, const char* state = "CA",
                   const char* options = "") {
        auto setup = std::make_unique<Fake>();
        setup->Field("code", _variant_t(code.c_str())).Field("spec", _variant_t(spec));
        setup->Field("outputType", _variant_t(outputType)).Field("state", _variant_t(state));
        setup->Field("options", _variant_t(options)).Field("IsNewObject", _variant_t(0L));
        Fake& f = *setup;
        setups[code] = std::move(setup);
        return f;
    }
    void AddInfo(const char* state, const char* defaultSpec, const char* defaultReport) {
        held.push_back(std::make_unique<Fake>());
        held.back()->Field("state", _variant_t(state)).Field("defaultSpec", _variant_t(defaultSpec));
        held.back()->Field("defaultReport", _variant_t(defaultReport));
        infos.Add(*held.back());
    }
    void AddSpec(const char* name, const char* specId) {
        held.push_back(std::make_unique<Fake>());
        held.back()->Field("name", _variant_t(name)).Field("specId", _variant_t(specId));
        specs.Add(*held.back());
    }
    void AddJobClassSaying(const char* properties) {
        auto jobClass = std::make_unique<Fake>();
        jobClass->Field("properties", _variant_t(properties));
        jobClasses["NewHire"] = std::move(jobClass);
    }

    StepRun Process(const std::string& co, std::initializer_list<std::pair<const char*, const char*>> values) {
        return RunStep("VoskProcPayroll.NewHire", system.get(), co, Block(values));
    }
    // The stamp of an employee: its report date as the database gives it back ("" when none).
    static std::string ReportDate(const char* co, const char* id) {
        return vosk::fixtures::QueryText(std::string("SELECT CONVERT(varchar(19), newhireReportDate, 120) FROM EInfo "
                                                     "WHERE co = '") + co + "' AND ID = '" + id + "'");
    }

    vosk::fixtures::TestHome home;
    std::string temp;
    Fake system, user, queue, helper, report, definition, tempFolder;
    FakeCollection folders{"folderName"}, infos{"state"}, specs{"name"};
    std::map<std::string, std::unique_ptr<Fake>> companies, setups, jobClasses;
    std::vector<std::unique_ptr<Fake>> held;
    std::vector<std::unique_ptr<FakeCollection>> heldCollections;
    std::map<std::string, std::string> reports;  // name to additional formulas
    std::vector<Queued> queued;
    Texts infoFilters, specQueries, askedReports;
};

}  // namespace vosk::test::newhire

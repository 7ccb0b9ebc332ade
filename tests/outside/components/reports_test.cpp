// What the system component hands the filing dispatcher: the tasks a tax package holds, new
// temporary files in its folders, and the report library, whose reports queue "ReportPrint" jobs
// carrying the values a caller set, below the caller's job and after the jobs it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/jobs/ReportPrint.h"
#include "outside/jobs/job.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/outside/components/world.h"

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

const char* const kTasks = R"SQL(
INSERT INTO STaxTaskDef (taskCode, description, frequency, taxCodes, isLocal, startDate)
  VALUES ('SFLOC', 'San Francisco payroll tax', 'Q', 'SFPAY', 1, '2020-01-01')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('A1', 'TST', 'CAQTR', '2024-03-31', 'QtrTask', 'Client', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('A2', 'TST', 'CAPAY', '2024-03-31', 'QtrTask', 'Payment', 'Done')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('A3', 'TST', 'SFLOC', '2024-03-31', 'QtrTask', 'Client', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('A4', 'TST', 'CAEF', '2024-03-31', 'EFile', 'EFile', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('B1', 'TS2', 'CAQTR', '2024-03-31', 'QtrTask', 'Client', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('C1', 'TST', 'CAQTR', '2023-12-31', 'QtrTask', 'Client', 'Ready')
INSERT INTO CService (co, serviceCode, startDate, serviceLevel) VALUES ('TST', 'Tax', '2020-01-01', 'Full')
)SQL";

std::vector<std::string> Keys(IKVTCollection* list) {
    std::vector<std::string> keys;
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        Ptr<IKVTEntity> item;
        EXPECT_EQ(list->get_ItemByIx(i, item.out()), S_OK);
        keys.push_back(FieldText(item.get(), "taskId"));
    }
    return keys;
}

class FilingServices : public World {};

TEST_F(FilingServices, ThePackageTasksChooseByPackageCopyTypeStatusAndLocality) {
    RunSql(kTasks);
    Ptr<IKVTSTaxTasks> service;
    ASSERT_EQ(system_->get_TaxTasks(service.out()), S_OK);
    struct Case {
        const char* what;
        const char* co;
        LONG full, includeDone;
        const char* package;
        const char* copyType;
        LONG includeLocal;
        Texts keys;
    };
    const Case cases[] = {
        {"every task of the period", "", 0, 1, "", "", 1, {"B1", "A4", "A2", "A1", "A3"}},
        {"one company's", "TST", 0, 1, "", "", 1, {"A4", "A2", "A1", "A3"}},
        {"a package of two task codes, any letter case", "", 0, 1, "caqtr, CAPAY", "", 1, {"B1", "A2", "A1"}},
        {"a copy type", "", 0, 1, "", "client", 1, {"B1", "A1", "A3"}},
        {"no done tasks", "", 0, 0, "", "", 1, {"B1", "A4", "A1", "A3"}},
        {"no local tasks", "", 0, 1, "", "", 0, {"B1", "A4", "A2", "A1"}},
        {"the full tax service", "", 1, 1, "", "", 1, {"A4", "A2", "A1", "A3"}},
    };
    for (const Case& c : cases) {
        Ptr<IKVTCollection> list;
        ASSERT_EQ(service->packageTasks(Bstr(c.co), Day(2024, 3, 31), c.full, 0, 0, c.includeDone, Bstr(""),
                                        Bstr(c.package), Bstr(c.copyType), c.includeLocal, list.out()),
                  S_OK)
            << c.what;
        EXPECT_EQ(Keys(list.get()), c.keys) << c.what;
    }
}

// Every call makes a file of its own in the folder, which it makes when missing.
TEST_F(FilingServices, EachFolderMakesNewTemporaryFiles) {
    Ptr<IKVTCollection> locations;
    ASSERT_EQ(system_->get_FileLocations(locations.out()), S_OK);
    for (const char* role : {"Temp", "EFile"}) {
        auto location = ItemByKey<IKVTSFileLocation>(locations.get(), role);
        ASSERT_TRUE(location) << role;
        BSTR folder = nullptr, a = nullptr, b = nullptr;
        ASSERT_EQ(location->get_Folder(&folder), S_OK);
        const std::string dir = Take(folder);
        fs::remove_all(dir);
        ASSERT_EQ(location->NewTempFile(&a), S_OK) << role;
        ASSERT_EQ(location->NewTempFile(&b), S_OK) << role;
        const std::string first = Take(a), second = Take(b);
        EXPECT_NE(first, second) << role;
        for (const std::string& f : {first, second}) {
            EXPECT_EQ(f.substr(0, dir.size() + 4), dir + "vosk") << role;
            EXPECT_EQ(f.substr(f.size() - 4), ".tmp") << role;
            EXPECT_TRUE(fs::is_regular_file(f) && fs::file_size(f) == 0) << f;
        }
    }
}

class ReportLibrary : public World {
protected:
    void SetUp() override {
        World::SetUp();
        ASSERT_EQ(system_->get_reportLibrary(library_.out()), S_OK);
        ASSERT_EQ(system_->get_reportHelper(helper_.out()), S_OK);
    }
    Ptr<IKVTReport> MasterTransmittal() {
        Ptr<IKVTReport> report;
        EXPECT_EQ(helper_->GetReport(Bstr("MasterTransmittal"), report.out()), S_OK);
        return report;
    }
    // The queued job's row: class, company, its block unpacked and the jobs it waits for.
    struct Queued {
        std::string jobClass, co;
        vosk::jobs::ReportJob values;
        std::string waitsFor;
    };
    static Queued Row(const std::string& job) {
        Queued q;
        q.jobClass = vosk::fixtures::QueryText("SELECT jobClass FROM SJob WHERE job = '" + job + "'");
        q.co = vosk::fixtures::QueryText("SELECT co FROM SJob WHERE job = '" + job + "'");
        q.values = vosk::jobs::ReportJob::Unpack(
            vosk::fixtures::QueryText("SELECT properties FROM SJob WHERE job = '" + job + "'"));
        q.waitsFor = vosk::fixtures::QueryText("SELECT COUNT(*) FROM SJobDependent WHERE job = '" + job + "'");
        return q;
    }
    Ptr<IKVTReportLibrary> library_;
    Ptr<IKVTReportHelper> helper_;
};

TEST_F(ReportLibrary, FindsReportsByPathAndByName) {
    Ptr<IKVTReportList> list;
    ASSERT_EQ(library_->ReportsAt(Bstr("/UIRoot/System/Tax/Filings/MasterTransmittal"), list.out()), S_OK);
    LONG count = 0;
    ASSERT_EQ(list->get_count(&count), S_OK);
    EXPECT_EQ(count, 1);
    Ptr<IKVTReport> first;
    ASSERT_EQ(list->get_first(first.out()), S_OK);
    BSTR name = nullptr;
    first->get_name(&name);
    EXPECT_EQ(Take(name), "MasterTransmittal");

    Ptr<IKVTReportList> none;
    ASSERT_EQ(library_->ReportsAt(Bstr("/UIRoot/Nowhere"), none.out()), S_OK);
    none->get_count(&count);
    EXPECT_EQ(count, 0);
    Ptr<IKVTReport> nothing;
    EXPECT_EQ(none->get_first(nothing.out()), S_OK);
    EXPECT_FALSE(nothing);
    EXPECT_EQ(none->get_Item(0, nothing.out()), E_INVALIDARG);

    Ptr<IKVTReport> missing;
    EXPECT_EQ(helper_->GetReport(Bstr("KVT_NONE"), missing.out()), E_INVALIDARG);
    EXPECT_TRUE(MasterTransmittal());
}

// The values set on a definition travel in the job; the library's row stays as it is.
TEST_F(ReportLibrary, SubmittedReportsQueueReportPrintJobsWithTheirValues) {
    IKVTSJob* submitter = vosk::jobs::NewJobSubmitter("");
    auto report = MasterTransmittal();
    Ptr<IKVTReportDefinition> definition;
    ASSERT_EQ(report->get_definition(definition.out()), S_OK);
    LONG exportA = -1;
    ASSERT_EQ(definition->get_exportOptionA(&exportA), S_OK);
    EXPECT_EQ(exportA, 0);
    ASSERT_EQ(definition->SetParameter(Bstr("InFile"), Bstr("/tmp/mt.lst")), S_OK);
    BSTR value = nullptr;
    ASSERT_EQ(definition->get_Parameter(Bstr("infile"), &value), S_OK);
    EXPECT_EQ(Take(value), "/tmp/mt.lst");
    ASSERT_EQ(definition->put_reportDate(Day(2024, 3, 31)), S_OK);

    // Printed after two jobs, below the caller's job.
    BSTR a = nullptr, b = nullptr, printed = nullptr;
    ASSERT_EQ(submitter->SubmitJob(Bstr("EFile"), Bstr(""), Bstr(""), 0, Bstr(""), Bstr("ready"), &a), S_OK);
    ASSERT_EQ(submitter->SubmitJob(Bstr("EFile"), Bstr(""), Bstr(""), 0, Bstr(""), Bstr("ready"), &b), S_OK);
    const std::string waits = Take(a) + "," + Take(b);
    ASSERT_EQ(report->SubmitPrinted(nullptr, Bstr("LASER"), Bstr(""), Bstr(waits), submitter, &printed), S_OK);
    Queued q = Row(Take(printed));
    EXPECT_EQ(q.jobClass, "ReportPrint");
    EXPECT_EQ(q.co, "");
    EXPECT_EQ(q.waitsFor, "2");
    EXPECT_EQ(q.values.report, "MasterTransmittal");
    EXPECT_EQ(q.values.libraryPath, "/UIRoot/System/Tax/Filings/MasterTransmittal");
    EXPECT_EQ(q.values.parameters, "InFile=/tmp/mt.lst");
    EXPECT_EQ(q.values.reportDate, Day(2024, 3, 31));
    EXPECT_EQ(q.values.printer, "LASER");
    EXPECT_FALSE(q.values.exported);

    // Exported to the Temp folder, or to the definition's own folder; nothing printed.
    Ptr<IKVTCollection> locations;
    ASSERT_EQ(system_->get_FileLocations(locations.out()), S_OK);
    BSTR temp = nullptr;
    ItemByKey<IKVTSFileLocation>(locations.get(), "Temp")->get_Folder(&temp);
    const std::string tempFolder = Take(temp);
    ASSERT_EQ(definition->put_exportFileName(Bstr("NewHire2024033101.pdf")), S_OK);
    BSTR exported = nullptr;
    ASSERT_EQ(report->SubmitExported(nullptr, Bstr(""), nullptr, &exported), S_OK);
    q = Row(Take(exported));
    EXPECT_TRUE(q.values.exported);
    EXPECT_EQ(q.values.exportFormat, "PDF");
    EXPECT_EQ(q.values.output, tempFolder + "NewHire2024033101.pdf");
    EXPECT_EQ(q.values.printer, "");
    EXPECT_EQ(q.waitsFor, "0");
    ASSERT_EQ(definition->put_useExportDirectory(1), S_OK);
    ASSERT_EQ(definition->put_exportDirectory(Bstr("/srv/reports")), S_OK);
    ASSERT_EQ(definition->put_exportOptionA(1), S_OK);
    // Submit exports as exportOptionA says, for the company of the entity given.
    BSTR forCompany = nullptr;
    ASSERT_EQ(report->Submit(company_.get(), Bstr("LASER"), submitter, &forCompany), S_OK);
    q = Row(Take(forCompany));
    EXPECT_EQ(q.co, "TST");
    EXPECT_EQ(q.values.company, "TST");
    EXPECT_EQ(q.values.output, "/srv/reports/NewHire2024033101.pdf");
    EXPECT_TRUE(q.values.exported);
    EXPECT_EQ(q.values.printer, "");
    submitter->Release();

    // The library still has the report's own values.
    Ptr<IKVTReportDefinition> fresh;
    ASSERT_EQ(MasterTransmittal()->get_definition(fresh.out()), S_OK);
    BSTR params = nullptr;
    fresh->get_parameters(&params);
    EXPECT_EQ(Take(params), "InFile=");
}

// An exported report's file is one entry of its folder: a file name that would name another folder
// (or make one on the way, or be cut short) is refused and no job is queued; a plain name is taken.
TEST_F(ReportLibrary, AnExportFileNameThatNamesAnotherFolderQueuesNoJob) {
    IKVTSJob* submitter = vosk::jobs::NewJobSubmitter("");
    auto report = MasterTransmittal();
    Ptr<IKVTReportDefinition> definition;
    ASSERT_EQ(report->get_definition(definition.out()), S_OK);
    ASSERT_EQ(definition->put_useExportDirectory(1), S_OK);
    ASSERT_EQ(definition->put_exportDirectory(Bstr("/srv/reports")), S_OK);
    const std::string before = vosk::fixtures::QueryText("SELECT COUNT(*) FROM SJob");
    for (const std::string& name : {std::string("../x.pdf"), std::string("a/b.pdf"), std::string("a\\b.pdf"),
                                    std::string(".."), std::string("x\x01.pdf"), std::string(300, 'n')}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(definition->put_exportFileName(Bstr(name)), S_OK);
        BSTR job = nullptr;
        EXPECT_NE(report->SubmitExported(nullptr, Bstr(""), submitter, &job), S_OK);
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM SJob"), before);
    }
    ASSERT_EQ(definition->put_exportFileName(Bstr("MT-2024.pdf")), S_OK);
    BSTR job = nullptr;
    ASSERT_EQ(report->SubmitExported(nullptr, Bstr(""), submitter, &job), S_OK);
    EXPECT_EQ(Row(Take(job)).values.output, "/srv/reports/MT-2024.pdf");
    submitter->Release();
}

}  // namespace

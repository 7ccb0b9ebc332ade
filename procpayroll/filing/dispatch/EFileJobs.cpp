// The e-file path of the filing dispatcher: file jobs by task code and job class, the day's
// sequence number taken under the database lock "FilingDispatch", each job's file names and task
// list, and the master transmittal report over the jobs' data files.
//
// The sequence file <EFile>FilingDispatch-<yymmdd>-<k>.log reserves number k for the day; the
// file names carry <yymmdd><k + 1>. Only the search for a free k and the creation of its file
// happen under the lock, which is waited for AcquireLockTimeoutTries (10) times
// LockRetrySeconds (60) at most: a run that cannot get it takes no number.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "outside/kvtmisc/dblock.h"
#include "procpayroll/filing/dispatch/FilingDispatch.h"
#include "procpayroll/run/ProcessBatches.h"

using vosk::procpayroll::Call;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Put;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;

namespace {

constexpr const char* kSequenceHelp = "Please verify that the Torvik EFile directory is setup correctly and is not full.";
constexpr const char* kMasterTransmittalPath = "/UIRoot/System/Tax/Filings/MasterTransmittal";

// Lines as a text-mode file on the filing side keeps them: each ended by CR LF.
bool WriteLines(const CString& file, const std::vector<CString>& lines) {
    std::ofstream out(file.GetString(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const CString& line : lines) out << line.GetString() << "\r\n";
    out.flush();
    return static_cast<bool>(out);
}

bool Readable(const CString& file) {
    std::ifstream in(file.GetString(), std::ios::binary);
    return static_cast<bool>(in);
}

}  // namespace

void CEFileDispatchJobData::AssignFileNames(const CString& efilePath, const CString& tempPath,
                                            const CString& dateFolder, const CString& sequence, int duplicates) {
    CString suffix = sequence;
    if (duplicates != 0) suffix.Format("%s-%i", sequence.GetString(), duplicates);
    const CString stem = efilePath + dateFolder + taskCode + "-" + suffix;
    outputFilenames[0] = stem + ".DAT";
    for (int i = 1; i < 10; ++i) outputFilenames[i] = stem + CString(static_cast<char>('A' + i)) + ".DAT";
    transmittalFilename = stem + "-transmittal.txt";
    dumpFilename = stem + "-dump.txt";
    mtDataFilename = tempPath + taskCode + "-" + suffix + "-MT.DAT";
    taskListFile = tempPath + taskCode + "-" + suffix + "-TL.DAT";
    rootDirectory = efilePath + dateFolder;
}

void CFilingDispatch::EFilePath() {
    ProcessorFrame& frame = *m_frame;
    std::vector<std::unique_ptr<CEFileDispatchJobData>> jobs;
    VisitTasks([&](IDispatch* task, bool reset) {
        if (reset) return;
        const CString code = Text(task, "taskCode"), cls = Text(task, "jobClass");
        for (auto& j : jobs)
            if (j->taskCode == code && j->jobClass == cls &&
                static_cast<int>(j->taskIds.size()) < CEFileDispatchJobData::kMaxTasks) {
                j->AddTaskId(Text(task, "taskId"));
                return;
            }
        auto made = std::make_unique<CEFileDispatchJobData>();
        made->taskCode = code;
        made->jobClass = cls;
        made->AddTaskId(Text(task, "taskId"));
        jobs.push_back(std::move(made));
    });

    CString line;
    line.Format("%i file jobs to be submitted", static_cast<int>(jobs.size()));
    frame.Action(line);
    Step(10);
    frame.Action("Assigning filenames...");
    const CString efile = Folder("EFile");
    const CString temp = Text(Use(m_temp), "Folder");
    const COleDateTime today = COleDateTime::GetCurrentTime();
    const CString day = today.Format("%y%m%d");
    const CString dateFolder = periodEnd.Format("%Y-%m-%d") + "/";
    {
        std::error_code ec;
        const std::filesystem::path folder((efile + dateFolder).GetString());
        // The EFile folder itself is made too when the installation has none yet, and the Temp
        // folder the task lists go to.
        std::filesystem::create_directories(temp.GetString(), ec);
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder))
            frame.Warning("Warning: Could not create EFile path " + efile + dateFolder + " - file creation may fail");
    }

    int free = -1;
    {
        CKVTDatabaseLockResource lock(frame.Dsn(), "FilingDispatch");
        LONG tries = 0;
        try {
            tries = Long(system, "NumericSetting", {Var("AcquireLockTimeoutTries")});
        } catch (const _com_error&) {
            tries = 0;
        }
        if (tries <= 0) tries = 10;
        const int seconds = vosk::procpayroll::LockRetrySeconds(system);
        if (!lock.Lock(static_cast<DWORD>(tries), static_cast<DWORD>(seconds)))
            Fail2("Unable to secure a sequence file for EFile production.", kSequenceHelp);
        for (int k = 0; k < CEFileDispatchJobData::kMaxTasks && free < 0; ++k) {
            CString name;
            name.Format("%sFilingDispatch-%s-%i.log", efile.GetString(), day.GetString(), k);
            if (!Readable(name)) free = k;
        }
        if (free < 0) Fail2("Unable to secure a sequence file for EFile production.", kSequenceHelp);
        CString name;
        name.Format("%sFilingDispatch-%s-%i.log", efile.GetString(), day.GetString(), free);
        if (!WriteLines(name, {"This is a temporary file produced by the FilingDispatch Job.",
                               "This file should not be deleted until AFTER " + today.Format("%m/%d/%y"),
                               "or MagMedia or EFiles may be inadvertently overwritten."}))
            Fail2("Unable to open sequence file for EFile production.", kSequenceHelp);
    }
    Step(10);
    CString sequence;
    sequence.Format("%s%i", day.GetString(), free + 1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        int duplicates = 0;
        for (std::size_t e = 0; e < i; ++e)
            if (jobs[e]->taskCode == jobs[i]->taskCode) ++duplicates;
        jobs[i]->AssignFileNames(efile, temp, dateFolder, sequence, duplicates);
    }

    for (auto& j : jobs) {
        Step(2);
        if (!WriteLines(j->taskListFile, j->taskIds)) {
            Fail2("Unable to open task list file " + j->taskListFile + " for EFile production.",
                  "Please verify that the Corvanta temp directory is setup correctly and is not full.");
        }
        CPropertiesBlock block(OwnProperties(), 10, 0, 1);
        for (int n = 0; n < 10; ++n) {
            CString key;
            key.Format("OutputFilename%d", n + 1);
            block.SetAt(key, j->outputFilenames[n]);
        }
        block.SetAt("TransmittalFilename", j->transmittalFilename);
        block.SetAt("DumpFilename", j->dumpFilename);
        block.SetAt("MTDataFilename", j->mtDataFilename);
        block.SetAt("TaskListFile", j->taskListFile);
        block.SetAt("taskCode", j->taskCode);
        block.SetAt("RootDirectory", j->rootDirectory);
        block.SetAt("PropertiesFile", "");
        j->jobId = Submit(j->jobClass, "", PrepareChildProperties(block.Pack()), "");
    }

    Step(10);
    const CString list = TryNewTempFile();
    std::vector<CString> names;
    CString ids;
    for (auto& j : jobs) {
        names.push_back(j->mtDataFilename);
        ids += (ids.IsEmpty() ? "" : ",") + j->jobId;
    }
    if (list.IsEmpty() || !WriteLines(list, names))
        Fail2("Unable to create temp file for the MasterTransmittal job.",
              "Please verify that the Corvanta TEMP directory is correct and is not full.");
    Step(10);
    frame.Info("Submitting Master Transmittal Report...");
    try {
        IDispatchPtr reports = Object(Use(Object(system, "reportLibrary")), "ReportsAt", {Var(kMasterTransmittalPath)});
        if (Long(Use(reports), "Count") != 1) {
            frame.Info("  report not found, look in the EFile directory for output files");
        } else {
            IDispatchPtr report = Object(reports, "first");
            IDispatchPtr definition = Object(Use(report), "definition");
            Call(Use(definition), "SetParameter", {Var("InFile"), Var(list)});
            Put(definition, "reportDate", _variant_t(static_cast<DATE>(periodEnd), VT_DATE));
            _variant_t none(static_cast<IDispatch*>(nullptr));
            _variant_t ownJob(static_cast<IDispatch*>(job));
            if (Long(definition, "exportOptionA") == 0)
                Call(report, "SubmitPrinted", {none, Var(printer), Var(""), Var(ids), ownJob});
            else
                Call(report, "SubmitExported", {none, Var(ids), ownJob});
            frame.Info("  report found and submitted to printer " + printer);
        }
    } catch (const _com_error&) {
        frame.Warning("  error running Master Transmittal, look in the EFile directory for output files");
    }
}

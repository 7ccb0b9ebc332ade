// CFilingDispatch ("VoskProcPayroll.FilingDispatch", job class "FilingDispatch"): turns one
// quarterly filing request (a period end, a choice of companies and tax tasks, a copy type) into
// child jobs. It files nothing itself: it chooses the tasks, names the files, writes the small
// control files its children read (task lists, file lists, the master transmittal list, the
// documents portal's descriptors) and queues the children with the jobs each waits for.
//
// - Package mode ("Mode" "Packages"): the tasks a tax package holds (TaxTasks.packageTasks); when
//   they carry two or more copy types, one child dispatcher a copy type, and nothing else.
// - "EFile" and "MagMedia": one file job per task code and job class (at most 9,999 tasks a job),
//   its files named after the day's sequence number (EFileJobs.cpp), and the master transmittal
//   report over the file jobs' data (the report library's "MasterTransmittal").
// - Any other copy type: "QtrTask" form jobs per company, or per task code in batches of 1,000,
//   framed by "PayrollReportRunner" jobs with "includeReports" (FormJobs.cpp); then the tax
//   packages, documents-portal descriptors and the combined, printed master file (Collation.cpp).
//
// A child's block is the dispatcher's own block with its keys; one of 5,000 characters or more
// travels in a file of the Temp folder named by its only key "PropertiesFile" (the children read
// it through RunProperties). A failure is an error line and Goodbye(-1); children queued before it
// stay queued. The run ends "Finished" and Goodbye(0).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

// One file job of the e-file path: its tasks (one task code and job class), the files it writes
// and the job it was queued as.
struct CEFileDispatchJobData {
    static constexpr int kMaxTasks = 9999;

    CString outputFilenames[10];
    CString transmittalFilename;
    CString dumpFilename;
    CString mtDataFilename;
    CString taskListFile;
    std::vector<CString> taskIds;
    CString jobId;
    CString jobClass;
    CString taskCode;
    CString rootDirectory;

    void AddTaskId(const CString& key) { taskIds.push_back(key); }
    // The job's file names: <efile><dateFolder><taskCode>-<suffix> with ".DAT", "B.DAT" ... "J.DAT",
    // "-transmittal.txt" and "-dump.txt"; the master transmittal data and the task list in the
    // Temp folder; the suffix is the sequence, with "-<n>" for the n-th earlier job of the task code.
    void AssignFileNames(const CString& efilePath, const CString& tempPath, const CString& dateFolder,
                         const CString& sequence, int duplicates);
};

class CFilingDispatch : public CProcessor<CFilingDispatch, &CLSID_FilingDispatch, IDR_FilingDispatch> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.FilingDispatch";
    // A child's packed block of at least this many characters goes through a properties file.
    static constexpr int kInlineLimit = 5000;

    void Run(vosk::procpayroll::ProcessorFrame& frame);

    bool IsFileCopyType() const { return copyType == "EFile" || copyType == "MagMedia"; }
    bool WantsOutputFiles() const { return collateForms != 0 || includeReports != 0; }
    void AddChildJobId(const CString& id) { childJobIds.push_back(id); }
    void AddOutputFile(const CString& file, const CString& company) {
        outputFiles.push_back(file);
        outputCompanies.push_back(company);
    }
    CString ChildJobIdAt(std::size_t i) const { return childJobIds.at(i); }
    CString OutputFileAt(std::size_t i) const { return outputFiles.at(i); }
    // The text a child is queued with: the packed block with "PropertiesFile" empty, or, from
    // kInlineLimit characters on, the block naming the Temp file that holds it. A file that
    // cannot be written is two error lines and ends the run (no child is queued with an empty
    // block).
    CString PrepareChildProperties(const CString& packed);
    // Queues a "PayrollReportRunner" job before (pre) or after the company's forms, writing to
    // `file`; answers its id.
    CString SubmitReportJob(const CString& company, const CString& file, bool pre, const CString& type);

    IKVTSJob* job = nullptr;
    IKVTProgress* progress = nullptr;
    IDispatch* system = nullptr;
    COleDateTime periodEnd{0.0};
    CString filter;
    CString jobCompany;
    CString copyType;
    CString taskCode;
    CString taxCode;
    CString printer;
    long includeDone = 0;
    long includeLocal = 0;
    CString coSet;
    long collateForms = 0;
    long includeReports = 0;
    CString mode;
    CString package;
    bool packageMode = false;
    long pdf = 0;
    long documentsPortal = 0;
    std::vector<CString> taskIds;
    std::vector<CString> pairCompanies;
    std::vector<CString> pairCopyTypes;
    std::vector<CString> childJobIds;
    std::vector<CString> outputFiles;
    std::vector<CString> outputCompanies;

private:
    // The run's end after a failure that has been logged: Goodbye(-1).
    struct Stop {};

    void Dispatch();
    // Package mode's steps; true when the run split into child dispatchers and is over.
    bool PackageSteps();
    void EFilePath();
    void FormPath();
    void ByCompany();
    void ByTaskCode();
    void Collate();
    void WriteDescriptor(const CString& portal, const CString& company, const CString& combineJob);

    // The tasks to file in order (the selected list, else the task keys), each with whether it is
    // a reset task; returns how many there are.
    long TaskCount();
    void VisitTasks(const std::function<void(IDispatch* task, bool reset)>& visit);
    // The job's own block (RunProperties) as text, and unpacked.
    CString OwnProperties();
    CString Submit(const char* jobClass, const CString& company, const CString& text, const CString& waitList);
    // The folder of a file location of the system, with its trailing "/".
    CString Folder(const char* role);
    // A new empty file of the Temp folder, named (it exists).
    CString NewTempFile();
    // The same, or an empty name when the folder gives none.
    CString TryNewTempFile();
    // A name in the Temp folder ending ".pdf": a new temp file deleted at once, its extension replaced.
    CString TempPdfName();
    CString PdfName(const CString& pdfPath, const CString& company, const CString& type) const;
    void Step(long n);
    [[noreturn]] void Fail2(const CString& first, const CString& second);
    // Stops the run ("Nothing was queued.") when `value`, which goes into a file name, is not a
    // plain name; an empty value names nothing.
    void RefuseNamePart(const CString& source, const CString& value);

    vosk::procpayroll::ProcessorFrame* m_frame = nullptr;
    IDispatchPtr m_temp;      // the Temp folder, held for the run
    IDispatchPtr m_taxTasks;  // the system's tax tasks
    IDispatchPtr m_tasks;     // the selected tasks, when the run selected them
    long m_pos = 0;
};

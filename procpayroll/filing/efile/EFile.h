// CEFile ("VoskProcPayroll.EFile"): the job step of an agency's electronic filing. It loads the
// quarterly tax tasks its task list file names, collects each task's quarter into wage detail
// records (procpayroll/quarterly/wagefile), runs the filing specification of the task code over
// them ("VoskSystem.SpecEngine"), writes what the specification produced (EFileOutput.h) and, once
// everything is written, records a "Done" action on every listed task and marks the tasks that
// were not reset "Done".
//
// Ends: a refusal (no preparer, a preparer that cannot be read, no task list) is an error line and
// Goodbye(0) with nothing collected and no task touched. A failure of the specification or of the
// files is an error line and Goodbye(-1): no task is touched and no file of the run is left.
//
// The run properties it reads: "taskCode" (else "TaskCode"), "periodEnd", "preparer",
// "OutputFilename1" to "OutputFilename10", "TransmittalFilename", "MTDataFilename",
// "RootDirectory" and "TaskListFile" (one task key a line); the dispatcher's other keys are not
// read. The task code's schedule is the task definition in force on "periodEnd" (with its
// includeZeroPays). A task whose status begins "Reset" is passed over. A company's account with
// the agency of the data tax code (<ST>SUI, or the specification's OverrideTaxCode) is the EIN of
// the filing; when the specification's IsWageListing answers True its employees become wage
// records (zero-pays mode through DunMarsh_CQMM_EInfo_ZeroPaysIncluded; New Jersey adds a record
// left out of the file). The specification is asked twice a task, before and after the company's
// EIN is found.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/filing/efile/EFileOutput.h"
#include "procpayroll/quarterly/wagefile/WageCollection.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CEFile : public CProcessor<CEFile, &CLSID_EFile, IDR_EFile> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.EFile";
    using CFileBatchInfo = vosk::procpayroll::filing::CFileBatchInfo;

    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // Collects one task's company: its account with the agency (the EIN of the filing) and, when
    // the specification wants a wage listing, its employees' wage records.
    void CollectTaskWages(IDispatch* task, LONG includeZeroPays);
    // Asks the specification whether it wants a wage listing and which tax code's data.
    void ProbeSpec();
    // Orders the records by EIN, then SSN, as folded for the files, neither minding letter case.
    void SortWageDetails();
    // Wage record `i` (in that order) read back, its texts folded as an agency's file carries them.
    CComPtr<IQWageDetail> WageRecord(size_t i);
    // Runs the specification over what was collected and writes its output; true when all of it
    // was written.
    bool RunSpec(IDispatch* taxSched);

private:
    // A new object of the class by ProgID; null when it cannot be made.
    static IDispatchPtr Create(const char* progId);
    // The schedule of the task code in force on `date` (null when there is none).
    IDispatchPtr Schedule(const COleDateTime& date);
    // A started engine with the specification loaded (null after a reported failure); the report
    // holder is read and let go on the way when `readHelper`.
    IDispatchPtr StartEngine(IDispatch* taxSched, bool readHelper);
    void RunCompanyMode(IDispatch* engine, IDispatch* quarter);
    void RunWageListingMode(IDispatch* engine, IDispatch* quarter);
    void CloseTasks(const std::vector<CString>& keys);

    vosk::procpayroll::ProcessorFrame* m_frame = nullptr;
    std::vector<CFileBatchInfo> m_batches;
    vosk::procpayroll::quarterly::WageDetailList m_details;
    std::map<CString, CString> m_einMap;  // EIN to the first company collected under it
    IDispatchPtr m_system;
    IDispatchPtr m_taxTasks;
    IDispatchPtr m_preparer;
    CString m_dataTaxCode;
    CString m_taskCode;
    CString m_jobProperties;
    COleDateTime m_periodEnd{0.0};
    bool m_wageListing = false;
    CString m_overrideTaxCode;
    vosk::procpayroll::filing::EFileNames m_names;
    std::unique_ptr<vosk::procpayroll::filing::EFileOutput> m_output;
    CString m_taskListFile;
};

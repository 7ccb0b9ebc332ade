// CDeleteProcess ("VoskProcPayroll.DeleteProcess"): takes back the payroll run of one calendar
// entry that was processed or is still processing. It refuses while another job of the run (or,
// when the run's job is not known, of the company) is running and cancels the run's queued jobs;
// it deletes what the run wrote (history, labor distribution, workers' compensation, journal
// entries, liabilities, checks and transfers, accrual history, statistics, invoice on request,
// aggregated data), undoes tip allocation lines the run posted into earlier payrolls, removes
// the run's archived reports, rolls back logged set-up changes on request, and returns the entry
// and its batches to "Open".
//
// The database work (every deletion and the archive's entries) is one transaction: a deletion
// that fails part-way leaves the payroll as it was, still "Processed", so that it can be deleted
// again. Archive files go only after that transaction commits. A failure of the entry's reset
// after the commit is reported and fails the job; a new run of the job finishes the reset.
#pragma once

#include "outside/kvtmisc/database.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CDeleteProcess : public CProcessor<CDeleteProcess, &CLSID_DeleteProcess, IDR_DeleteProcess> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.DeleteProcess";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // Undoes the logged changes of `table` of company `co` made between `from` and `thru` (for
    // the rows whose `keyColumn` holds `keyValue`, or all rows when it is empty) through the
    // database's DunMarsh_Rollback_Changes. A failure writes two errors and answers E_FAIL.
    static HRESULT RollbackChanges(const CString& co, const CString& table, const COleDateTime& from,
                                   const COleDateTime& thru, const CString& keyColumn,
                                   const CString& keyValue, vosk::procpayroll::ProcessorFrame& frame,
                                   CKVTDatabaseConnectionManager& connection);

    // The four archive file names of a payroll, in the archive's own form ('\' between folders):
    // report package first and second name, earning statements first and second name.
    struct ArchiveNames {
        CString package1, package2, earnings1, earnings2;
    };
    static ArchiveNames ArchiveFileNames(const CString& root, const CString& co, int year, LONG process);
};

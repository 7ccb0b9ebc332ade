// CNewHire ("VoskProcPayroll.NewHire", job class "NewHire"): reports new hires to the states, or
// employees for employment verification. A run marks employees through one of three procedures
// (db/schema/410), chosen by the job's properties:
//
// - in payroll (neither "SB" nor "IsEVS"): the payroll's new hires are marked as in process
//   (KVT_NewHire_Mark_Inprocess), and the run ends;
// - service bureau ("SB", unless the company's "NewHire" service options or the job class
//   "NewHire" say "SB" themselves, which makes the run an in-payroll one): every hire to report of
//   the companies set up with "newhireSetupCode" (hired by the run's day, not reported since that
//   hire, on a W-2, with a social security number: those without one are named and left out) is
//   stamped with the batch, the run's date and time (KVT_NewHire_Mark_SB_Version2); a given
//   "NewHireBatch" skips the marking and reports that batch again;
// - employment verification ("IsEVS"): the employees the "EVS_" keys select are stamped with the
//   day (Dunmarsh_EVS_MarkEmployees), which is the batch.
//
// A batch run makes its output by the new-hire set-up: a file written by a filing specification
// through a queued "SpecRunner" job (outputType 1), or a report queued through the system's report
// helper (NewHireOutput.cpp). The set-up, its specification or report and the state's record are
// found before anyone is stamped. A service bureau's file batch is whole or nothing: the stamps,
// the batch's row in SNewHireBatch and the file's name (one no other batch has) are one
// transaction under the named lock "NewHire"; the job is queued after it, and a run that died in
// between leaves the row without its job, which the next run queues first. Every value reaches
// the procedures as a quoted SQL literal.
//
// Ends: a finished run ends with Goodbye(0), also one that found nobody to report (nothing is
// queued then); a run that cannot make its output (no set-up, specification, state record or
// report, no free file name) or whose marking fails is an error line and Goodbye(-1), with
// nobody stamped.
//
// EditProperties runs CNewHirePropDlg (NewHirePropDlg.h) on the block.
#pragma once

#include <functional>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CNewHire : public CProcessor<CNewHire, &CLSID_NewHire, IDR_NewHire, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.NewHire";

    void Run(vosk::procpayroll::ProcessorFrame& frame);
    HRESULT EditProperties(IUnknown* pSystem, BSTR co, VARIANT_BOOL bAllowEdit, BSTR* pProperties,
                           VARIANT_BOOL* bResult) override;

    // "NewHire", or "EVS" in an employment-verification run: the word of the run's messages, of
    // the category of the specifications searched and of the generated file names.
    CString stepName;

private:
    // What a file output needs besides its name: the specification, the "SpecRunner" job's block
    // (the set-up's options with the run's keys) and where the file goes.
    struct FileJob {
        CString specId;
        CPropertiesBlock options;
        CString folder;  // the folder as a prefix of names, tokens replaced
        CString file;    // the set-up's file name, tokens replaced; empty: a numbered name
    };
    // The values one run carries from its marking to its output.
    struct RunValues {
        bool isEVS = false;
        CString companyCode;       // the job's company
        CString batch;             // the batch reported
        bool reportAgain = false;  // a service bureau's given batch, reported again unstamped
        CString setupCode;         // the new-hire set-up code (empty in payroll)
        CString outputCompany;     // "co" of a service-bureau run
        CString companySet;        // "companySet" of a service-bureau run
        IDispatchPtr setup;        // the set-up of the code, when there is one
        CString outputName;        // the specification or report that makes the output
        LONG outputType = 0;
        COleDateTime now;
        FileJob file;
    };

    // True when the company's "NewHire" service options or the job class "NewHire" say the run
    // is part of a payroll (their "SB"); a record that cannot be read says nothing.
    bool ServiceRunsInPayroll(vosk::procpayroll::ProcessorFrame& frame, const CString& co);
    void MarkInPayroll(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // False when the marking failed (reported, Goodbye(-1) sent).
    bool MarkVerifications(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // A service bureau's run, from its set-up to its output.
    void ServiceBureau(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // The stamping of a service bureau's batch with the batch's row (file output) in one
    // transaction; false when the run ends here (reported, Goodbye sent).
    bool MarkServiceBureau(vosk::procpayroll::ProcessorFrame& frame, RunValues& run, CKVTDatabase& db,
                           CString* fileName);
    // Queues the "SpecRunner" jobs of batches an earlier run stamped and died before queueing.
    void QueueUnqueuedBatches(vosk::procpayroll::ProcessorFrame& frame, CKVTDatabase& db);
    // Queues the job of the batch's file `fileName` and records it on the batch's row.
    void QueueBatchFile(vosk::procpayroll::ProcessorFrame& frame, CKVTDatabase& db, const CString& fileName,
                        const CString& co, const CString& properties);
    // Runs one marking statement on its own connection; false after a reported failure.
    bool Execute(vosk::procpayroll::ProcessorFrame& frame, const CString& sql);
    // Finds the set-up, the output name and the output type, and for a file the specification
    // and the file's folder; for a report that the report exists. False when the run cannot make
    // its output (reported, Goodbye(-1) sent).
    bool ChooseOutput(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // The name of the state's new-hire default of `member` ("defaultSpec", "defaultReport") for
    // the run's batch; raises _com_error when the state has no record.
    CString StateDefault(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run, const char* member);
    // The specification, the job's block and the folder of a file output (NewHireOutput.cpp);
    // false when there is none (reported, Goodbye(-1) sent).
    bool PrepareFile(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // The file's name: the set-up's, or the first numbered name of the day that `taken` does not
    // say is taken; empty when every one is (reported).
    CString NameFile(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run,
                     const std::function<bool(const CString&)>& taken);
    // The "SpecRunner" job's block for the file `fileName` of the run's batch.
    CString FileJobProperties(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run,
                              const CString& fileName);
    // An employment-verification run's file: named and queued.
    void OutputToFile(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run);
    void OutputReport(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run);
};

// CNewHire ("VoskProcPayroll.NewHire", job class "NewHire"): reports new hires to the states, or
// employees for employment verification. A run marks employees through one of three procedures
// (db/schema/410), chosen by the job's properties:
//
// - in payroll (neither "SB" nor "IsEVS"): the payroll's new hires are marked as in process
//   (KVT_NewHire_Mark_Inprocess), and the run ends;
// - service bureau ("SB", unless the company's "NewHire" service options or the job class
//   "NewHire" say "SB" themselves, which makes the run an in-payroll one): every hire not yet
//   reported of the companies set up with "newhireSetupCode" is stamped with the batch, the run's
//   date and time (KVT_NewHire_Mark_SB_Version2); a given "NewHireBatch" skips the marking and
//   reports that batch again;
// - employment verification ("IsEVS"): the employees the "EVS_" keys select are stamped with the
//   day (Dunmarsh_EVS_MarkEmployees), which is the batch.
//
// A batch run then makes its output by the new-hire set-up: a file written by a filing
// specification through a queued "SpecRunner" job (outputType 1), or a report queued through the
// system's report helper (NewHireOutput.cpp). Every value reaches the procedures as a quoted SQL
// literal.
//
// Ends: a finished run and a refusal (no set-up, no specification, no report) end with
// Goodbye(0), refusals with their error line; a marking that fails (the database, or a record
// the marking reads) is an error line and Goodbye(-1).
//
// EditProperties runs CNewHirePropDlg (NewHirePropDlg.h) on the block.
#pragma once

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
    // The values one run carries from its marking to its output.
    struct RunValues {
        bool isEVS = false;
        CString companyCode;    // the job's company
        CString batch;          // the batch reported
        CString setupCode;      // the new-hire set-up code (empty in payroll)
        CString outputCompany;  // "co" of a service-bureau run
        IDispatchPtr setup;     // the set-up of the code, when there is one
        CString outputName;     // the specification or report that makes the output
        LONG outputType = 0;
        COleDateTime now;
    };

    // True when the company's "NewHire" service options or the job class "NewHire" say the run
    // is part of a payroll (their "SB"); a record that cannot be read says nothing.
    bool ServiceRunsInPayroll(vosk::procpayroll::ProcessorFrame& frame, const CString& co);
    void MarkInPayroll(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // False when the marking failed (reported, Goodbye(-1) sent).
    bool MarkVerifications(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    bool MarkServiceBureau(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // Runs one marking statement on its own connection; false after a reported failure.
    bool Execute(vosk::procpayroll::ProcessorFrame& frame, const CString& sql);
    // Finds the set-up, the output name and the output type; false when the run has no output
    // (reported as the rules say).
    bool ChooseOutput(vosk::procpayroll::ProcessorFrame& frame, RunValues& run);
    // The name of the state's new-hire default of `member` ("defaultSpec", "defaultReport") for
    // the run's batch; raises _com_error when the state has no record.
    CString StateDefault(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run, const char* member);
    // The two outputs (NewHireOutput.cpp).
    void OutputToFile(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run);
    void OutputReport(vosk::procpayroll::ProcessorFrame& frame, const RunValues& run);
};

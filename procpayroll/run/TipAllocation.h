// CTipAllocation ("VoskProcPayroll.TipAllocation"): allocates tips for a payroll. The database's
// KVT_TipAllocation does the allocation (db/schema/284_tip_allocation.sql) and answers a result
// code; the step builds the call from the job's properties, writes the code's message and ends the
// job with the code itself as its result. Only "Level" = "Calculated" runs it; any other level is
// a manual allocation and nothing runs.
//
// Its properties are edited by CTipAllocationPropDlg through EditProperties. There is no screen:
// the dialog is its controls' values and the logic around them, and the one who answers it (the
// "user") is a function: by default OK without changes; `vosk-job PROGID --edit key=value…` opens
// it on a block and prints the block it answers.
#pragma once

#include <functional>

#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

// The values a job without the key runs with; the dialog shows the same, so what it shows is what
// runs. The rate has none: a job without one runs at zero, which the procedure refuses; the dialog
// proposes kProposedRate for an empty box.
struct TipAllocationDefaults {
    static constexpr const char* kRecalcVoids = "0";
    static constexpr const char* kAllocationMethod = "0";
    static constexpr const char* kProposedRate = "0.08";
};

class CTipAllocationPropDlg {
public:
    enum { IDD = 204, IDC_RATE = 216, IDC_RECALC_VOIDS = 217, IDC_WORKED_HOURS = 218, IDC_GROSS_RECEIPTS = 219 };
    static constexpr int kOk = 1, kCancel = 2;

    // Whoever answers the dialog: may change the controls' values and answers kOk or kCancel.
    using User = std::function<int(CTipAllocationPropDlg&)>;
    // The answerer of every dialog opened on this thread while set (null: OK without changes).
    static void SetUser(User user);

    explicit CTipAllocationPropDlg(CPropertiesBlock* block) : m_block(block) {}
    // Opens the dialog: fills the controls from the block, lets the user answer and, on OK,
    // writes the controls back. Answers kOk or kCancel.
    int DoModal();

    // The controls: the rate box's text, the check box and the radio group's index (0 worked
    // hours, 1 individual gross receipts).
    CString m_rate;
    BOOL m_recalcVoids = FALSE;
    int m_method = 0;

    void OnInitDialog();
    // Sets "Rate", "RecalcVoids" and "AllocationMethod"; every other key of the block stays.
    void OnOK();

private:
    CPropertiesBlock* m_block;
};

class CTipAllocation
    : public CProcessor<CTipAllocation, &CLSID_TipAllocation, IDR_TipAllocation, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.TipAllocation";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    HRESULT EditProperties(IUnknown* pSystem, BSTR co, VARIANT_BOOL bAllowEdit, BSTR* pProperties,
                           VARIANT_BOOL* bResult) override;

    // The procedure call: calendar entry, rate, method and recalculate-voids number.
    static CString CallText(const CString& calendarId, float rate, int method, int recalcVoids);
    // The line a result code writes: its text, and whether it is an action (0), a warning (1) or
    // an error (2).
    static CString ResultLine(long code, int* kind);
};

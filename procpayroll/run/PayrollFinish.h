// CPayrollFinish ("VoskProcPayroll.PayrollFinish"): the last step of a payroll run. It marks the
// calendar entry and its batches "Processed", lets the company's payroll lock go, moves the
// company's current calendar entry on to the unfinished entry of the same check date, sends
// pay-stub notifications, marks the company's codes used in history and tells the system's
// tax-task service.
//
// The four follow-ups after the status save are recorded as owed before it (SPayrollFinishPending)
// and crossed off one by one, so a finish killed part way is completed by running it again on the
// "Processed" entry: what was done is not done twice, what was not is done.
#pragma once

#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPayrollFinish : public CProcessor<CPayrollFinish, &CLSID_PayrollFinish, IDR_PayrollFinish> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PayrollFinish";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    static constexpr const char* kMoveCurrent = "MoveCurrent";
    static constexpr const char* kPayStubs = "PayStubs";
    static constexpr const char* kCodesUsed = "CodesUsed";
    static constexpr const char* kTaxTasks = "TaxTasks";
    static constexpr const char* kFollowUps[] = {kMoveCurrent, kPayStubs, kCodesUsed, kTaxTasks};

    static std::vector<CString> OwedFollowUps(CKVTDatabase* db, const CString& calendarId);
    static void MoveCurrentCalendar(IDispatch* company, IDispatch* calendar);
    static void SendPayStubNotifications(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company,
                                         IDispatch* calendar);
    static void MarkCodesUsed(vosk::procpayroll::ProcessorFrame& frame, const CString& co);
    static void NotifyTaxTasks(vosk::procpayroll::ProcessorFrame& frame, const CString& co, DATE checkDate);
};

// CGenBilling ("VoskProcPayroll.GenBilling"): bills a client company for one payroll. Unless
// billing is blocked for the payroll, it creates the service bureau's invoice for the calendar
// entry, adds one line per billing product of the company that is due for this payroll (priced by
// ApplyProduct), completes the invoice from the company's billing information, has the invoice
// calculate itself, saves it and posts it to the general ledger. A payroll that has an invoice
// already gets no second one: a run after a failure finishes the earlier run's invoice. A
// product's lastBilled moves only when it is billed; a payroll with no paychecks is not billed (a
// warning says so) unless the company's billing has billZeroPayroll 1.
#pragma once

#include "procpayroll/run/BillingPrices.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"


class CGenBilling : public CProcessor<CGenBilling, &CLSID_GenBilling, IDR_GenBilling> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenBilling";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // Prices one billing product of the company for the payroll and adds it to the invoice as a
    // saved line. Warns and goes on where a part fails; a COM error it does not handle leaves it.
    static HRESULT ApplyProduct(IDispatch* system, IDispatch* company, IDispatch* calendar, IDispatch* product,
                                IDispatch* invoice, IDispatch* runType, IDispatch* option, IDispatch* definition,
                                vosk::procpayroll::ProcessorFrame& frame);

private:
    // Calculates, saves and posts the invoice; a failure is logged and fails the step.
    static void FinishInvoice(vosk::procpayroll::ProcessorFrame& frame, IDispatch* system, IDispatch* invoice);
    static double QuantityFromSql(IDispatch* company, IDispatch* calendar, IDispatch* definition,
                                  vosk::procpayroll::ProcessorFrame& frame);
};

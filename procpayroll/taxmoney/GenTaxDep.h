// CGenTaxDep ("VoskProcPayroll.GenTaxDep", "Generating Tax Deposits"): turns the outstanding tax
// liabilities of the company up to one payroll (job property CalendarId) into tax deposits.
//
// Unless the payroll's deposits are blocked, the step first removes the deposits already made for
// the company and check date when the payroll asks for the day's deposits to be made again (and
// the run is not "Rescheduled"): their pending tax payment transfers are stopped, their tax
// deposit checks voided and their deposit records deleted, last first, setting their liabilities
// outstanding again; a check whose tax payment transfer is live stays with its deposit. It then
// groups the outstanding liabilities by the code they are deposited with (DepositRules.h), the
// federal income tax groups first, decides each group's deposit and writes the deposit record
// with its tax deposit check, marking the group's liabilities deposited.
//
// All of it is one transaction on the thread's connection: a failure leaves every deposit,
// check and liability as it was, and a second run finds nothing outstanding that the first run
// deposited.
#pragma once

#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/taxmoney/DepositRules.h"

class CGenTaxDep : public CProcessor<CGenTaxDep, &CLSID_GenTaxDep, IDR_GenTaxDep> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenTaxDep";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    struct Payroll;
    void Generate(vosk::procpayroll::ProcessorFrame& frame, const CString& calendarId, bool rescheduled);
    void RemovePriorDeposits(vosk::procpayroll::ProcessorFrame& frame, Payroll& p);
    bool GenerateDeposit(vosk::procpayroll::ProcessorFrame& frame, Payroll& p, const std::vector<size_t>& members,
                         const CString& key, double positive, double negative,
                         vosk::procpayroll::taxmoney::FederalDeposit& federal);
};

// CGenTaxLiab ("VoskProcPayroll.GenTaxLiab", "Generating Tax Liabilities"): writes the tax
// liabilities of one payroll (job property CalendarId) and completes them.
//
// KVT_GenTaxLiab_AddCTaxLiability writes the payroll's liabilities from its history and
// KVT_GenTaxLiab_AddCTaxLiability_Cobra its COBRA credits (with the company's third-party sick pay
// withholding code, "FITW" + ... + "3P", else "FITW"). The step then recomputes the amounts whose
// tax table says how (LiabilityRules.h), books the MO discount as a "MODSC" liability, defers each
// variant's social security "-R" liability into its COVID21 and COVID22 parts, caps the COVID
// credits at the quarter's ERC allowance and at the federal liability, and, when the company's
// "Tax" service is "Full", posts the liabilities whose money goes to a service-bureau account to
// the bureau's ledger as tax escrow.
//
// All of it is one transaction on the thread's connection (the one the outside records save
// on): a failure leaves the payroll's liabilities as they were, and a second run writes the same
// rows again in place of the first run's. A liability a tax deposit holds keeps its deposit when
// the run writes it again with the same amount; when it would change or go, the run is refused,
// naming the deposit, and changes nothing (a deposit never pays more or less than it holds).
#pragma once

#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/taxmoney/LiabilityRules.h"

class CGenTaxLiab : public CProcessor<CGenTaxLiab, &CLSID_GenTaxLiab, IDR_GenTaxLiab> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenTaxLiab";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    struct Payroll;
    struct DepositMark;
    void Generate(vosk::procpayroll::ProcessorFrame& frame, const CString& calendarId);
    void Recompute(Payroll& p);
    bool MoDiscount(vosk::procpayroll::ProcessorFrame& frame, Payroll& p);
    void DeferSSCovid(vosk::procpayroll::ProcessorFrame& frame, Payroll& p, const CString& variant);
    void LimitCovidCredits(vosk::procpayroll::ProcessorFrame& frame, Payroll& p, const CString& variant);
    double GetErcQuarterRemaining(Payroll& p, const CString& variant);
    void PostEscrow(vosk::procpayroll::ProcessorFrame& frame, Payroll& p);
    // The payroll's deposited liabilities, their deposit marks taken off for the rebuild.
    std::vector<DepositMark> TakeDepositsAside(Payroll& p);
    // Each mark put back on the rebuilt row that owes the same; false (reported) when one has none.
    bool PutDepositsBack(vosk::procpayroll::ProcessorFrame& frame, Payroll& p, const std::vector<DepositMark>& marks);
};

// CGenTransfers ("VoskProcPayroll.GenTransfers", "GenTransfers"): collects the money transfers
// one payroll (job property CalendarId) causes and records each as a transfer check.
//
// Unless the payroll's transfers are blocked (the entry's transfersBlocked, or its run type's when
// the run type overrides blocks), the sections hand their transfers to the run's transfer list
// (TransferList.h), which dates them in banking days and merges equal ones:
//   - per paycheck of the payroll, its net pay ("Paychecks", to the paycheck's account) and its
//     direct deposit ("DirDep"); third party sick pay checks and reversals of them take no part;
//   - the payroll's tax liabilities by code ("Tax", Dunmarsh_GenTransfers_Tax), leaving out the
//     social security money the liability step deferred, and taxes never deposited;
//   - its tax checks ("Tax", KVT_GenTransfers_Tax_Checks), dated from their due date;
//   - its workers' compensation premiums ("WC", KVT_GenTransfers_WC);
//   - the deductions withheld for agencies ("Agency", summed as KVT_GenTransfers_Agency_Withheld sums
//     them, in one read with those paid by direct deposit), or, for an
//     agency whose set-up names the override method AGENCYCHECK, the agency's own checks of the
//     payroll instead (decided once per agency, so an agency is paid once, never twice or not at
//     all); the deductions paid to agencies by direct deposit ("DirDep-Ded",
//     as DunMarsh_GenTransfers_DirDep_Deductions_Withheld sums them); the prenote payment checks ("Agency",
//     KVT_GenTransfers_Agency_Checks); the bureau's invoices ("Billing", KVT_GenTransfers_Billing,
//     the invoice named in the transfer's note). Agencies paid "None" are left out.
// The closing pass records every transfer of a non-zero amount between two different accounts
// whose method is not "None" as a transfer check (CMiscCheckHist, checkType 'Transfer').
//
// All of it is one transaction on the thread's connection: the payroll's earlier transfer checks
// are replaced, so a second run leaves the same transfers once, and a failure leaves the earlier
// ones as they were. A transfer that cannot be made (no set-up, no usable date) is a warning
// naming it; a row that fails is skipped with its warning and the section goes on.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

#include <functional>
#include <vector>

namespace vosk::procpayroll::taxmoney {
struct CTransferItem;
}


class CGenTransfers : public CProcessor<CGenTransfers, &CLSID_GenTransfers, IDR_GenTransfers> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenTransfers";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    struct Payroll;
    void Generate(vosk::procpayroll::ProcessorFrame& frame);
    void PaycheckTransfers(Payroll& p);
    void TaxTransfers(Payroll& p);
    void TaxCheckTransfers(Payroll& p);
    void WorkersCompTransfers(Payroll& p);
    void AgencyTransfers(Payroll& p);
    void AgencyCheckTransfers(Payroll& p);
    void BillingTransfers(Payroll& p);
    void RecordTransferChecks(Payroll& p);
    // What a row of a section moves, for the warning when the row fails: its amount and the
    // words after it ("of tax FITW").
    struct RowMoney {
        double amount = 0;
        CString what;
    };
    static void EachRow(Payroll& p, const CString& procedure, int columns, const char* failed, const char* section,
                        bool databaseErrorsPerRow, const std::function<RowMoney(const std::vector<CString>&)>& money,
                        const std::function<void(const std::vector<CString>&, const RowMoney&)>& handle);
    static void HandleRows(Payroll& p, const std::vector<std::vector<CString>>& rows, const char* section,
                           bool databaseErrorsPerRow,
                           const std::function<RowMoney(const std::vector<CString>&)>& money,
                           const std::function<void(const std::vector<CString>&, const RowMoney&)>& handle);
    static void PostReceivable(Payroll& p, const vosk::procpayroll::taxmoney::CTransferItem& t);
};

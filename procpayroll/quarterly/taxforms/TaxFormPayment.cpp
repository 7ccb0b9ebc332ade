// The payment of a payment task (TaxFormProcess.h). The quarter's deposit is known by its tax
// code and process number (the period end as yyyymmdd99): found, its check is printed again or
// its electronic payment reported, and nothing is deposited twice. Otherwise the deposit
// expression gives the amount, which is split into one liability per tax of the task's tax code
// set (each other tax's outstanding amount, the first tax the rest) and deposited.
//
// The liabilities, the deposit and the print stamp of its check are one unit of work: a failure
// anywhere in it leaves none of them written.
#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/exceptions.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

namespace {

constexpr int kTaxIndexes = 15;

bool IsPhysicalCheck(const CString& type) { return type == "T" || type == "P"; }

}  // namespace

bool CTaxFormProcess::ProcessPayment() {
    Info("Processing Payment");
    IDispatchPtr data = m_qtrData;
    IDispatchPtr taxRecord1 = Object(Use(data), "TaxRecord", {LongVar(1)});
    const CString taxCode = Text(Use(taxRecord1), "TaxCode");
    const CString processText = m_periodEnd.Format("%Y%m%d99");
    const LONG processNumber = std::atol(processText);
    IDispatchPtr company = GetCompany();

    // The check history keeps the payee's code (here the tax code) in its "code" column.
    IDispatchPtr existing = Object(Use(company), "MiscChecks",
                                   {Var("code = " + AddQuotesAndCleanup(taxCode) +
                                        " and checkType = 'Tax' and process = " + processText),
                                    LongVar(0)});
    if (existing && Long(existing, "Count") > 0) {
        IDispatchPtr check = Object(existing, "ItemByIx", {LongVar(0)});
        const CString type = Text(Use(check), "CheckType");
        if (IsPhysicalCheck(type)) {
            Info("Deposit already exists, reprinting!");
            WriteTransactionLine(Text(check, "CheckId"));
            m_actionKind = "Done";
            m_message = "Payment Reprinted";
            ++m_liveCheckCount;
            return true;
        }
        Warning("Deposit already exists...");
        Warning("If you're wondering why you can't find it,");
        Warning(type == "Y" ? "it's because it's EFT Debit, not a physical check!"
                            : "it's because it's ACH Credit, not a physical check!");
        m_actionKind = "Done";
        m_message = "Payment Made (EFT)";
        return true;
    }

    const CString expression = Text(Use(m_taskDef), "DepositExpression");
    if (expression.IsEmpty()) {
        Info("No deposit for this task");
        return true;
    }
    double amount = 0;
    try {
        amount = VarNumber(Evaluate(expression));
    } catch (const _com_error&) {
        Warning("Cannot evaluate deposit expression");
        m_message = "Cannot evaluate deposit expression";
        return false;
    }
    Info("Deposit Amount " + fmtd(amount, 2, 2));
    if (amount == 0) {
        m_message = "Zero Balance, no payment nec.";
        return true;
    }
    if (amount < 0) {
        m_message = "Credit Balance, no payment nec.";
        return true;
    }

    IDispatchPtr deposits;
    bool counted = false;
    auto failed = [&](const CString& error) {
        Error("Error generating deposit.");
        CString last = deposits ? TextOr(deposits, "LastError") : CString();
        Error(last.IsEmpty() ? error : last);
        m_message = "Error generating deposit";
        if (counted) --m_liveCheckCount;
        return false;
    };
    try {
        vosk::employee::UnitOfWork work(Text(Use(m_system), "DSN"), "qtrpayment");
        deposits = Object(company, "TaxDeposits", {DateVar(m_periodEnd)});
        IDispatchPtr liabilities = CreateByProgId("VoskSystem.GenericCollection");
        double rest = 0;
        double amounts[kTaxIndexes + 1] = {};
        for (int i = 2; i <= kTaxIndexes; ++i) {
            amounts[i] = round(Double(data, "TaxAmount", {LongVar(i)}), 2);
            rest += amounts[i];
        }
        const DATE due = Date(data, "DueDate");
        const LONG periodNumber = Long(data, "PeriodNumber");
        auto addLiability = [&](IDispatch* record, int index, double value) {
            IDispatchPtr liability = CreateByProgId("VoskCompany.CTaxLiability");
            Put(liability, "Co", Var(Text(company, "Co")));
            Put(liability, "TaxCode", Var(Text(Use(IDispatchPtr(record)), "TaxCode")));
            Put(liability, "Kind", Var("D"));
            Put(liability, "PeriodEnd", DateVar(m_periodEnd));
            Put(liability, "DueDate", DateVar(due));
            Put(liability, "Process", LongVar(processNumber));
            Put(liability, "Figure1", _variant_t(Double(data, "TaxFigure1", {LongVar(index)})));
            Put(liability, "Figure2", _variant_t(Double(data, "TaxFigure2", {LongVar(index)})));
            Put(liability, "Amount", _variant_t(value));
            Put(liability, "Flag", LongVar(0));
            Put(liability, "PeriodNumber", LongVar(periodNumber));
            Put(liability, "PeriodEndDate", DateVar(m_periodEnd));
            Call(liabilities, "Add", {_variant_t(static_cast<IDispatch*>(liability))});
        };
        addLiability(taxRecord1, 1, round(amount - rest, 2));
        for (int i = 2; i <= kTaxIndexes; ++i)
            if (amounts[i] != 0) addLiability(Use(Object(data, "TaxRecord", {LongVar(i)})), i, amounts[i]);

        const CString trans = Text(Use(deposits), "GenerateDeposit",
                                   {_variant_t(static_cast<IDispatch*>(taxRecord1)),
                                    _variant_t(static_cast<IDispatch*>(liabilities)), _variant_t(amount),
                                    LongVar(processNumber), Var(""), DateVar(due), DateVar(m_periodEnd),
                                    _variant_t(0.0), _variant_t(0.0), LongVar(0), LongVar(0)});

        try {
            IDispatchPtr setup = Object(Use(Object(company, "TransferSetups")), "Find",
                                        {Var("Tax"), DateVar(due), Var(""), Var(""), Var(""), Var(""), Var(""),
                                         Var(""), Var(taxCode)});
            bool bureauAccount = true;
            const CString account = Text(Use(setup), "Account");
            try {
                Object(Use(Object(m_system, "BankAccounts")), "ItemByKey", {Var(account)});
            } catch (const _com_error&) {
                bureauAccount = false;
                Object(Use(Object(company, "BankAccounts")), "ItemByKey", {Var(account)});
                try {
                    IDispatchPtr level =
                        Object(Use(Object(company, "ServiceLevels")), "ItemByKeyDate", {Var("Tax"), DateVar(m_periodEnd)});
                    if (Text(Use(level), "Level") == "Full" && amount > 0)
                        Warning("WARNING: The transfer setup for Taxes is Client to Client");
                } catch (const _com_error&) {
                }
            }
            if (bureauAccount && Text(setup, "Timing").Left(3) == "Due" && amount > 0)
                Warning("No impound has been created for " + taxCode + ".\n" +
                        "This is due to the fact that the tax is set to transfer on the Due Date\n" +
                        "and Corvanta currently does not support Due Date based transfers for taxes\n" +
                        "paid as part of quarterlies.  You will need to manually impound the money.");
        } catch (const _com_error&) {
            Info("Unable to determine when or if the tax was impounded");
        }

        CString checkId;
        if (Text(taxRecord1, "PaymentMethod") != "None") {
            IDispatchPtr checks = Object(company, "MiscChecks", {Var("Trans = " + AddQuotesAndCleanup(trans)), LongVar(0)});
            IDispatchPtr check = Object(Use(checks), "ItemByIx", {LongVar(0)});
            const CString type = Text(Use(check), "CheckType");
            if (IsPhysicalCheck(type)) {
                checkId = Text(check, "CheckId");
                Put(check, "PrintDate", DateVar(m_creationTime));
                Call(check, "SaveChanges");
                m_message = "Payment Made";
                ++m_liveCheckCount;
                counted = true;
            } else if (type == "Y" || type == "Z") {
                m_message = "Payment Made (EFT)";
            }
        }
        work.Commit();
        // Only a check that is in the database goes to the print job's list.
        if (!checkId.IsEmpty()) WriteTransactionLine(checkId);
        return true;
    } catch (const _com_error& e) {
        return failed(GetErrorStringFromException(e));
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        return failed(text);
    }
}

}  // namespace vosk::procpayroll::quarterly

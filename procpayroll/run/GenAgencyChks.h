// CGenAgencyChks ("VoskProcPayroll.GenAgencyChks"): the checks a payroll owes to agencies. Unless
// agency checks are blocked for the payroll, every agency of the company whose check is due gets
// its check (the agency writes it) and then the payroll's check date as its last check date.
// Then every deduction line of the payroll paid to an agency through a direct deposit that is
// prenoting with this payroll is paid by a miscellaneous check of its own
// (GeneratePrenotePayment), since the deposit cannot carry money yet: the lines are read by one
// query, and the payments are written in one transaction: the checks as one batch of rows, then
// their ledger entries.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "outside/voskole/tablewrites.h"
#include "procpayroll/run/PrenotePayment.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CGenAgencyChks : public CProcessor<CGenAgencyChks, &CLSID_GenAgencyChks, IDR_GenAgencyChks> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenAgencyChks";
    virtual ~CGenAgencyChks() = default;

    // A line the prenote pass may pay, as one query reads it with its employee's deduction.
    struct PrenoteLine {
        CString employeeId, ssn, dcode, bankAccount3rdParty, calendarId, det, detCode, account, transType, guid,
            agency, paidBy;
        CString employeeName;  // as the employee record describes itself
        DATE prenoteDate = 0;
        LONG payDuringPrenote = 0;
        bool codeKnown = false;  // the company has the deduction's code
        bool paid = false;       // a check paid the line already (paidBy its number)
        double amount = 0;
    };
    // An agency's set-up as the pass's checks use it, read once a run.
    struct AgencyFacts {
        CString code, description, payMethod, bankAccount, lines[5];
        bool noNegativeChecks = false, statusT = false, showSsn = false, transferFound = false;
    };
    // What one prenote pass keeps: the records it asks, its agencies, and the lines it paid (their
    // check numbers).
    struct PrenotePass {
        IDispatch* company;
        IDispatch* calendar;
        IDispatch* system;
        vosk::procpayroll::ProcessorFrame& frame;
        std::map<std::string, AgencyFacts> agencies;
        std::map<std::string, bool> ledgerAccounts;
        std::map<std::string, CString> paidNow;
        // The checks of the pass made since the last save, in order, and whether each gets a
        // ledger entry; the framework's records among them are saved together
        // (SavePrenotePayments), other objects by their own save as they are made.
        struct Payment {
            IDispatchPtr check;
            bool postsToLedger = false;
        };
        std::vector<Payment> payments;
        vosk::voskole::RowBatch batch;  // the framework's records not saved yet
        LONG nextNumber = 0;            // the company's next miscellaneous check number, 0 until read

        AgencyFacts& Agency(const CString& code);
        bool PostsToLedger(const CString& bankAccount);
    };

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    // The agency pass: false when the step must end (a failed agency save).
    bool PayDueAgencies(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar);
    void PayPrenotingDeductions(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar);
    // Pays one prenoting deduction line by a miscellaneous check of the line's agency, with its
    // general-ledger entry when the paying bank account posts to the ledger.
    void GeneratePrenotePayment(PrenotePass& pass, const PrenoteLine& line);
    // Saves the pass's checks not saved yet and writes their ledger entries; a failed save is
    // thrown (CDBException*), and the caller's transaction takes everything back.
    void SavePrenotePayments(PrenotePass& pass);
};


// The wage detail records of a quarterly wage-file run: one record per employer account number
// and SSN, gathered task by task from the quarter's procedures (db/schema/330), then sorted for
// the state writer.
//
// Records of all tasks share one list: two companies under one account number report an
// employee once, with the SUI wages summed and the other amounts of both added. A row under the
// state's own two letters (an employee with state income tax; "CA" under "CASUI", likewise ME,
// NY, OR) joins the employee's record under the account when there is one, and makes a record of
// its own with no SUI wages only when there is none. A task's failures are warnings naming the
// task, the company, the procedure and the error; what was gathered stays.
//
// The employees' wage rows come from KVT_CQMM_EInfo_Wages (a few numbers each, held by ID) and
// their own columns from a read of the company's employees in ID order, a row at a time
// (KVT_CQMM_EInfo, DunMarsh_CQMM_EInfo_ZeroPaysIncluded), so the run never holds every employee's
// columns at once. In zero-pays mode (the e-file step's schedules) the zero-pay rows come too, and
// a company with none is one placeholder record in the file. An employee whose SSN names nobody
// (not nine digits, all zeros or all nines) keeps a record of his own, told apart by his ID.
//
// A check's pay period (KVT_CQMM_CheckPeriods) is the one the payroll keeps (beginDate/endDate),
// else one brought in with the check (periodBegin/periodEnd), else its payroll's (the calendar
// entry of its date and the employee's pay frequency), else its check date; the 12th-of-the-month
// flags and the weeks read it. Weeks worked and New Jersey's base weeks (KVT_CQMM_PaidWeeks) are
// the days of the pay periods the quarter's checks pay, each day once (a bonus check for a period
// already paid adds none), divided by seven and rounded, at most 13; a base week (and
// Pennsylvania's credit week) needs the days paid at a weekly rate of at least the year's amount.
// DC, DE, MA, MN, MO, OH and RI take the weeks, Pennsylvania its credit weeks, New Jersey its base
// weeks.
//
// Negative SUI wages are skipped with a warning (before the company's zero-wages flag is applied);
// an account "APPLIED..." or none is "APPLIED FOR <co>" (the e-file step files so; the wage-file
// step refuses such a company). Records sort by account, then SSN, ignoring case. Gather answers
// how many records the company put in or added to.
//
// The records are kept in a working file (WageRecordFile.h), not in memory: what stays in memory
// is a record's place, its account and SSN to sort by, and the keys that find an employee's
// record. A record is taken back by its number, as a copy; the file failing raises
// WageRecordsError out of Gather, Sort or At (never a task's warning: what was gathered is not
// whole).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcomcli.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "procpayroll/quarterly/wagefile/WageRecordFile.h"

namespace vosk::procpayroll {
class ProcessorFrame;
}

namespace vosk::procpayroll::quarterly {

// The task a gathering works on, as read from the task entity.
struct WageTask {
    CString id;  // the task's key, for messages
    CString co;
    COleDateTime periodEnd;
};

// The company's account for the tax as of the period end: its number (upper case; empty when
// the company has none) and whether it reports its wages as zero.
struct WageAccount {
    CString number;
    bool wagesAsZero = false;
};

// The procedure that counts a state's weeks of the quarter (the records' weeksWorked): for
// Pennsylvania its credit weeks, paid at least the year's weekly amount (KVT_CQMM_AmountWeeks of
// PACreditWeek, db/schema/375), for every other state the weeks the quarter's checks pay
// (db/schema/330); and its call for the quarter from `from` to `periodEnd` of company `co`.
const char* WeeksProcedure(const CString& state);
CString WeeksCall(const CString& state, const COleDateTime& from, const COleDateTime& periodEnd, const CString& co);
// Why the state's weeks of the quarter ending `periodEnd` cannot be counted (the weekly amount
// they are counted by has no value then), as the end of a sentence naming the company; empty when
// they can.
CString WeeksRefusal(CKVTDatabase* db, const CString& state, const COleDateTime& periodEnd);

class WageDetailList {
public:
    // The working file's name (see WageRecordFile.h), before the first Gather; without one, a
    // unique name in the temporary folder.
    void SetWorkingFile(const CString& path) { records_.SetName(path); }
    // Gathers the employees of one task (see the file's head) on `db`. `account` is the company's
    // tax record, read by the caller; `accountError` the text of its failure (empty when none),
    // reported here as the task's warning. `taskCode` is the job's: "NJ…" adds New Jersey's
    // placeholder record. `zeroPays` reads the employees through the procedure that also lists
    // those paid nothing, and a company without any gets one placeholder record in the file.
    // Employees whose SSN names nobody (not nine digits, all zeros or all nines) are told apart by
    // their ID. Answers how many of the file's records the company put in or added to (its
    // employees' rows taken and the placeholders made): 0 when the company has nothing to file.
    size_t Gather(ProcessorFrame& log, CKVTDatabase* db, const WageTask& task, WageAccount account,
                  const CString& accountError, const CString& stateTaxCode, const CString& taskCode,
                  bool zeroPays = false);
    // Orders the records by account number, then SSN, both without regard to letter case; with
    // `fold`, as the two read once folded by it (the texts a step hands on folded).
    void Sort(std::string (*fold)(std::string_view) = nullptr);

    size_t Size() const { return records_.Size(); }
    // A copy of record `i` (in the order of the last Sort), read back from the working file.
    CComPtr<IQWageDetail> At(size_t i) { return records_.Copy(i); }
    // Record `i`'s account number (its ein as gathered), without reading the record.
    CString AccountAt(size_t i) const { return accountNames_[keys_[i].account].c_str(); }
    // The company that first used the account number (empty when none did).
    CString CompanyOfAccount(const CString& account) const;

private:
    // A new record under the account and SSN, its keys kept.
    IQWageDetail* NewRecord(const CString& ein, const CString& ssn);

    // What a record is sorted by: its account (a number of accountNames_) and its SSN.
    struct SortKey {
        uint32_t account;
        std::string ssn;
    };
    WageRecordFile records_;
    std::vector<SortKey> keys_;
    std::vector<std::string> accountNames_;
    std::unordered_map<std::string, uint32_t> accountNumbers_;
    std::map<std::string, std::string> accounts_;
    std::unordered_map<std::string, size_t> employees_;  // account number + SSN
};

}  // namespace vosk::procpayroll::quarterly

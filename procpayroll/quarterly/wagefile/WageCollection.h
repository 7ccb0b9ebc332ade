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
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcomcli.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/idl/VoskProcPayroll.h"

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

class WageDetailList {
public:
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
    // Orders the records by account number, then SSN, both without regard to letter case.
    void Sort();

    size_t Size() const { return details_.size(); }
    IQWageDetail* At(size_t i) const { return details_[i]; }
    // The company that first used the account number (empty when none did).
    CString CompanyOfAccount(const CString& account) const;

private:
    IQWageDetail* NewRecord();

    std::vector<CComPtr<IQWageDetail>> details_;
    std::map<std::string, std::string> accounts_;
    std::unordered_map<std::string, size_t> employees_;  // account number + SSN
};

}  // namespace vosk::procpayroll::quarterly

// The transfers of one run of the transfer step: each section hands its candidate transfers to
// TransferList::AddTransfer, which dates them in banking days from their transfer set-up, writes
// one log line each and merges a transfer into an equal one already collected (same kind,
// accounts, date and method), so that the run books and pays one transfer per such key.
//
// Plain C++ on rows in memory: the step reads the set-up and the bank holidays and hands them in,
// so the date rules and the merge are tested without a database.
#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::procpayroll::taxmoney {

// What a transfer set-up says of a kind of transfer: the account the money leaves and the one it
// goes to, the date rule ("Due-2", "+1", "Due", "" ...) and how the money moves ("ACH", "None" for
// no transfer check, anything else a printed check).
struct TransferSetup {
    CString kind;
    CString fromAccount;
    CString toAccount;
    CString dateRule;
    CString method;
};

// One collected transfer. A merged transfer holds the sum of its parts rounded to the cent.
struct CTransferItem {
    CString kind;
    CString fromAccount;
    CString toAccount;
    COleDateTime transferDate;
    CString method;
    double amount = 0;
    CString note;
};

// Banking days: every day but Saturdays, Sundays and the bank holidays it is given.
class BankingCalendar {
public:
    BankingCalendar() = default;
    explicit BankingCalendar(const std::vector<DATE>& holidays);

    bool IsNonBankingDay(DATE date) const;
    // Moves `date` forward (or back) by `days` banking days: each day counted is a banking day.
    // Zero days leave the date as it is.
    void AddBankingDays(COleDateTime& date, int days) const;
    void SubtractBankingDays(COleDateTime& date, int days) const;

private:
    std::set<long> holidays_;
};

// Where AddTransfer writes: its "Adding Transfer" line and its warnings.
class TransferLog {
public:
    virtual ~TransferLog() = default;
    virtual void Info(const CString& text) = 0;
    virtual void Warning(const CString& text) = 0;
};

// The shift a date rule asks for: the number after the first "-" (days back), else after the first
// "+" (days forward); `hasShift` false when the rule has neither sign.
struct DateShift {
    bool hasShift = false;
    bool forward = false;
    int days = 0;
};
DateShift ShiftOf(const CString& dateRule);

// Moves `date` by the shift in banking days, then back past any day that is not a banking day.
// The walk back runs for forward shifts too: money is never dated on a day the banks are closed.
// Answers false, leaving the date alone, when the date is not usable.
bool ShiftTransferDate(const BankingCalendar& calendar, COleDateTime& date, int days, bool add);

class TransferList {
public:
    // Dates the transfer and adds it to the list, merged or new. The base date is `dueDate` when
    // the rule begins with "Due" (exact case), else `date`. A transfer whose base date or shifted
    // date is not usable is dropped with a warning naming its kind and amount, so money never
    // stays unmoved without a trace. `accountOverride`, when not empty, replaces the set-up's
    // destination account. Answers whether the transfer entered the list.
    bool AddTransfer(TransferLog& log, const BankingCalendar& calendar, const TransferSetup& setup, double amount,
                     const CString& note, const COleDateTime& date, const COleDateTime& dueDate,
                     const CString& accountOverride);

    size_t Count() const { return items_.size(); }
    const CTransferItem& operator[](size_t i) const { return *items_[i]; }

private:
    std::vector<std::unique_ptr<CTransferItem>> items_;
    // The dates of the lines written, each with its text: a payroll's transfers fall on a few
    // days, taken in turn (the pay date, the deposit date, ...).
    std::vector<std::pair<DATE, CString>> dateTexts_;
};

}  // namespace vosk::procpayroll::taxmoney

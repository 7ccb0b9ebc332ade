// The rules of the tax deposit step, without a database or an outside object: how a payroll's
// outstanding liabilities fall into deposit groups, whether a group's deposit is due with this
// payroll and on which date, and whether the next check date still lies in the tax period.
// The step reads the company's and the system's records into these structures and creates the
// deposits the decisions ask for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll::taxmoney {

// A line for the step's log.
struct DepositMessage {
    enum Kind { Info, Warning, Error } kind;
    CString text;
};

// ------------------------------------------------------------------ groups

// One group: the liabilities (indexes into the helper's list) deposited with one code.
struct DepositGroup {
    CString key;
    std::vector<size_t> liabilities;
    double positive = 0;  // the sum of the amounts not below 0
    double negative = 0;  // the sum of the absolute values of the negative amounts
    double Net() const { return positive - negative; }
};

// The liabilities' deposit-with codes and amounts in the helper's order (by payroll), made into
// the groups of one pass: the federal pass takes the codes beginning "FITW", the other pass the
// rest. A group holds every liability of the pass with its code, in the order given; the groups
// stand in the order their codes first appear.
std::vector<DepositGroup> GroupLiabilities(const std::vector<CString>& depositWith, const std::vector<double>& amounts,
                                           bool federalPass);

// ------------------------------------------------------------------ the decision

// A threshold level of a tax code's deposit frequency.
struct DepositLevel {
    double threshold = 0;
    CString code;
    CString alternateRule;
    bool followFederal = false;
};

// What the decision reads of one group's tax: the company record, the tax code's detail and
// frequency, and the payroll.
struct DepositTax {
    CString key;       // the group key (the deposit-with code)
    CString taxCode;   // the company tax record's code
    bool exempt = false;
    CString frequencyCode;
    bool detailFound = true;
    bool doneWithQuarterlies = false;
    bool frequencyFound = true;
    CString rule;
    CString defaultCode;
    bool defaultFollowFederal = false;
    DepositLevel levels[3];  // first, second, third in the record's order
    DATE checkDate = 0;
    bool lastPayrollOfYear = false;
    bool forcedCreditDeposit = false;  // the calendar entry's forced "-CR" deposit flag is 1
};

// The federal state a run carries from the federal groups to the others.
struct FederalDeposit {
    bool due = false;
    DATE dueDate = 0;
};

// The outside answers the decision asks for: whether another check date of the payroll's
// calendar lies in the tax period of a frequency code, the due date of a rule's frequency
// definition for the check date, and whether a rule's definition is annual (kind 4).
struct DepositCalendar {
    std::function<bool(const CString& code)> anotherCheckDateInPeriod;
    std::function<DATE(const CString& rule)> dueDate;
    std::function<bool(const CString& rule)> annual;
};

struct DepositDecision {
    bool create = false;
    DATE dueDate = 0;
    bool periodOpen = false;
    std::vector<DepositMessage> messages;
};

// Whether a deposit of the group is created with this payroll, with its due date and whether its
// tax period stays open. `federal` is read and, for a "FITW" key, written as the deposit decides.
DepositDecision DecideDeposit(const DepositTax& tax, double positive, double negative, FederalDeposit& federal,
                              const DepositCalendar& calendar);

// ------------------------------------------------------------------ the tax period

// Whether the next check date still lies in the tax period of a frequency definition: `kind`
// (2 and 3 have period-end months of their own), its four period-end months and the end of the
// period holding the check date. Appends the log lines.
bool AnotherCheckDateInTaxPeriod(int kind, const int periodEndMonths[4], DATE checkDate, DATE nextCheckDate,
                                 DATE periodEnd, std::vector<DepositMessage>* messages);

// ------------------------------------------------------------------ frequency definitions

// The period date of a frequency definition: the end of the tax period holding `date`, plus
// n - 1 days (n = 1 gives the period's end). Kind 0 is a day, 2 and 3 periods ending in the
// months `periodEndMonths` (the first of them on or after the date's month, into the next year
// when none is), 4 a calendar year, 5 semi-weekly, any other kind a calendar month.
//
// Semi-weekly periods run Wednesday to Friday and Saturday to Tuesday; their period date is
// n - 1 banking days after the period's end (a banking day is a weekday not in `holidays`), so
// n = 4 gives the deposit day of the semi-weekly schedule: the Wednesday after a Wednesday,
// Thursday or Friday, the Friday after a Saturday to Tuesday, a day later for each closed day in
// between.
constexpr int kSemiWeekly = 5;
// Kind 6 is a day whose period date is n - 1 banking days after it: n = 2 gives the next banking
// day (the next-day deposit).
constexpr int kNextBankingDay = 6;
DATE PeriodDate(int kind, const int periodEndMonths[4], DATE date, int n, const std::vector<DATE>& holidays = {});

// How a frequency definition's due date is counted from the period holding the check date.
struct DueDateRule {
    int n = 1;       // as PeriodDate's n: the period's end plus n - 1 days (business days for kinds 5 and 6)
    int months = 0;  // above 0: counted from the last day of the month this many months after the
                     // period's end month instead (1 with n = 1: the last day of the next month)
    // A due date that falls on a Saturday, a Sunday or one of these days moves forward to the
    // next day that is none of them; null: the date stands as counted.
    const std::vector<DATE>* closedDays = nullptr;
};

// The due date of a deposit of the period holding `date`. `holidays` are the business-day
// holidays the semi-weekly and next-day kinds count past (as PeriodDate's).
DATE DueDate(int kind, const int periodEndMonths[4], DATE date, const DueDateRule& rule,
             const std::vector<DATE>& holidays = {});

}  // namespace vosk::procpayroll::taxmoney

#include "procpayroll/taxmoney/TransferList.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"

namespace vosk::procpayroll::taxmoney {

namespace {

long DayOf(DATE date) { return static_cast<long>(std::floor(date)); }

// Day 0 (30 December 1899) was a Saturday.
bool IsWeekend(long day) {
    long weekday = ((day % 7) + 7) % 7;
    return weekday == 0 || weekday == 1;
}

// Two dates are the same transfer date when both are valid and lie less than half a second apart.
bool SameDate(const COleDateTime& a, const COleDateTime& b) {
    if (a.GetStatus() != COleDateTime::valid || b.GetStatus() != COleDateTime::valid) return false;
    return std::fabs(a.m_dt - b.m_dt) < 0.5 / 86400.0;
}

// atoi of the text after position `at`, leading white space removed.
int DaysAfter(const CString& rule, int at) {
    const char* p = static_cast<const char*>(rule) + at + 1;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return std::atoi(p);
}

}  // namespace

BankingCalendar::BankingCalendar(const std::vector<DATE>& holidays) {
    for (DATE d : holidays) holidays_.insert(DayOf(d));
}

bool BankingCalendar::IsNonBankingDay(DATE date) const {
    long day = DayOf(date);
    return IsWeekend(day) || holidays_.count(day) != 0;
}

void BankingCalendar::AddBankingDays(COleDateTime& date, int days) const {
    for (int i = 0; i < days; ++i) {
        do {
            date = date.m_dt + 1;
        } while (IsNonBankingDay(date.m_dt));
    }
}

void BankingCalendar::SubtractBankingDays(COleDateTime& date, int days) const {
    for (int i = 0; i < days; ++i) {
        do {
            date = date.m_dt - 1;
        } while (IsNonBankingDay(date.m_dt));
    }
}

DateShift ShiftOf(const CString& rule) {
    DateShift shift;
    int minus = rule.Find('-');
    if (minus >= 0) {
        shift.hasShift = true;
        shift.days = DaysAfter(rule, minus);
        return shift;
    }
    int plus = rule.Find('+');
    if (plus >= 0) {
        shift.hasShift = true;
        shift.forward = true;
        shift.days = DaysAfter(rule, plus);
    }
    return shift;
}

bool ShiftTransferDate(const BankingCalendar& calendar, COleDateTime& date, int days, bool add) {
    if (!IsGood(date)) return false;
    // A negative count turns the direction round rather than being lost.
    if (days < 0) {
        days = -days;
        add = !add;
    }
    if (add)
        calendar.AddBankingDays(date, days);
    else
        calendar.SubtractBankingDays(date, days);
    while (calendar.IsNonBankingDay(date.m_dt)) calendar.SubtractBankingDays(date, 1);
    return true;
}

bool TransferList::AddTransfer(TransferLog& log, const BankingCalendar& calendar, const TransferSetup& setup,
                               double amount, const CString& note, const COleDateTime& date,
                               const COleDateTime& dueDate, const CString& accountOverride) {
    CString toAccount = accountOverride.IsEmpty() ? setup.toAccount : accountOverride;
    COleDateTime when = setup.dateRule.Left(3) == "Due" ? dueDate : date;
    if (!IsGood(when)) {
        CString text;
        text.Format("Transfer not made: no date for the %s transfer of %s (date rule \"%s\") %s -> %s",
                    static_cast<const char*>(setup.kind), static_cast<const char*>(fmt(amount, 2)),
                    static_cast<const char*>(setup.dateRule), static_cast<const char*>(setup.fromAccount),
                    static_cast<const char*>(toAccount));
        log.Warning(text);
        return false;
    }
    DateShift shift = ShiftOf(setup.dateRule);
    if (shift.hasShift) ShiftTransferDate(calendar, when, shift.days, shift.forward);
    if (!IsGood(when)) {
        log.Warning("Transfer date became invalid after adding or subtracting days!");
        return false;
    }
    // "Adding Transfer kind method rule (mm/dd/yy) amount from -> to", the amount as %f writes it;
    // put together piece by piece, and each date's text kept for the run (a payroll's transfers
    // fall on a few days): formatted whole, the line and its date were a ninth of the step.
    const CString* dateText = nullptr;
    for (const auto& [day, text] : dateTexts_)
        if (day == when.m_dt) dateText = &text;
    if (!dateText) {
        dateTexts_.emplace_back(when.m_dt, when.Format("%m/%d/%y"));
        dateText = &dateTexts_.back().second;
    }
    char number[400];
    std::snprintf(number, sizeof number, "%f", amount);
    CString line = "Adding Transfer ";
    line += setup.kind.GetString();
    line += " ";
    line += setup.method.GetString();
    line += " ";
    line += setup.dateRule.GetString();
    line += " (";
    line += *dateText;
    line += ") ";
    line += number;
    line += " ";
    line += setup.fromAccount.GetString();
    line += " -> ";
    line += toAccount.GetString();
    log.Info(line);
    for (auto& item : items_) {
        if (item->kind == setup.kind && item->fromAccount == setup.fromAccount && item->toAccount == toAccount &&
            SameDate(item->transferDate, when) && item->method == setup.method) {
            item->amount = ::round(item->amount + amount, 2);
            return true;
        }
    }
    auto item = std::make_unique<CTransferItem>();
    item->kind = setup.kind;
    item->fromAccount = setup.fromAccount;
    item->toAccount = toAccount;
    item->transferDate = when;
    item->method = setup.method;
    item->amount = amount;
    item->note = note;
    items_.push_back(std::move(item));
    return true;
}

}  // namespace vosk::procpayroll::taxmoney

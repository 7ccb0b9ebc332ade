#include "procpayroll/taxmoney/DepositRules.h"

#include <algorithm>
#include <cmath>

#include "platform/mfc/oledatetime.h"

namespace vosk::procpayroll::taxmoney {

std::vector<DepositGroup> GroupLiabilities(const std::vector<CString>& depositWith, const std::vector<double>& amounts,
                                           bool federalPass) {
    std::vector<DepositGroup> groups;
    for (size_t i = 0; i < depositWith.size() && i < amounts.size(); ++i) {
        const CString& code = depositWith[i];
        bool federal = code.Left(4) == "FITW";
        if (federal != federalPass) continue;
        // All outstanding liabilities of one code make one group, wherever they stand in the list:
        // a threshold is measured on what is owed, not on one payroll's share of it.
        auto found = std::find_if(groups.begin(), groups.end(), [&](const DepositGroup& g) { return g.key == code; });
        if (found == groups.end()) found = groups.insert(groups.end(), DepositGroup{code, {}, 0, 0});
        DepositGroup& group = *found;
        group.liabilities.push_back(i);
        if (amounts[i] < 0)
            group.negative += -amounts[i];
        else
            group.positive += amounts[i];
    }
    return groups;
}

namespace {

void Say(DepositDecision& d, DepositMessage::Kind kind, const CString& text) { d.messages.push_back({kind, text}); }

// The federal date, when the federal deposit of this payroll is due and has a date.
void FollowFederal(const FederalDeposit& federal, bool* useFederalDate, DATE* due, bool* dueNow) {
    if (federal.dueDate != 0) {
        *useFederalDate = true;
        *due = federal.dueDate;
    }
    *dueNow = true;
}

}  // namespace

DepositDecision DecideDeposit(const DepositTax& tax, double positive, double negative, FederalDeposit& federal,
                              const DepositCalendar& calendar) {
    DepositDecision d;
    const double net = positive - negative;
    if (tax.key == "3PTY") return d;
    if (tax.exempt) {
        Say(d, DepositMessage::Info, "Skipping - Tax is Exempt.");
        return d;
    }
    if (tax.frequencyCode.IsEmpty()) {
        Say(d, DepositMessage::Warning, "Tax deposit frequency is missing on tax code " + tax.taxCode);
        return d;
    }
    if (!tax.detailFound) {
        Say(d, DepositMessage::Warning, "Can't load tax code detail record");
        return d;
    }
    if (tax.doneWithQuarterlies) {
        Say(d, DepositMessage::Info, "Skipping - Deposit Done w/ Quarterlies!");
        return d;
    }
    if (!tax.frequencyFound) {
        Say(d, DepositMessage::Warning,
            "Tax deposit frequency " + tax.frequencyCode + " is invalid on tax code " + tax.taxCode);
        return d;
    }
    DATE due = tax.checkDate;
    bool useFederalDate = false, dueNow = false;
    CString rule = tax.rule;
    if (rule == "NEVER") return d;
    if (!tax.defaultCode.IsEmpty() && tax.defaultCode.Left(2) == "AN" && !tax.lastPayrollOfYear) return d;
    bool followsFederal = rule == "FED";

    if (!followsFederal) {
        bool applied = false;
        for (int i = 2; i >= 0 && !applied; --i) {
            const DepositLevel& level = tax.levels[i];
            // The threshold must be exceeded, not met.
            if (level.code.IsEmpty() || !(level.threshold < positive)) continue;
            applied = true;
            if (level.followFederal && federal.due) FollowFederal(federal, &useFederalDate, &due, &dueNow);
            if (level.code == "FED") {
                followsFederal = true;
                d.periodOpen = true;
            } else if (calendar.anotherCheckDateInPeriod(level.code)) {
                d.periodOpen = true;
            } else {
                rule = level.alternateRule;
                dueNow = true;
            }
        }
        if (!applied && !tax.defaultCode.IsEmpty()) {
            if (tax.defaultFollowFederal && federal.due) FollowFederal(federal, &useFederalDate, &due, &dueNow);
            if (tax.defaultCode == "FED")
                followsFederal = true;
            else if (!calendar.anotherCheckDateInPeriod(tax.defaultCode))
                dueNow = true;
        }
    }
    const bool federalKey = tax.key == "FITW";
    if (federalKey && net <= 0) dueNow = true;
    auto ruleDate = [&] {
        if (rule != "FED" && !useFederalDate && dueNow) due = calendar.dueDate(rule);
    };
    ruleDate();
    if (federalKey && net <= 0) federal.dueDate = due;
    if (followsFederal) {
        if (federal.due) FollowFederal(federal, &useFederalDate, &due, &dueNow);
        ruleDate();
    }

    bool annual = false;
    if (!followsFederal) {
        annual = calendar.annual(rule);
        if (annual && tax.lastPayrollOfYear) Say(d, DepositMessage::Info, "This is the last payroll of the year.");
    }
    bool depositNow = net > 0.0 && dueNow;
    bool forcedCredit = net > 0.0 && tax.forcedCreditDeposit && tax.taxCode.Left(2) == "CA" &&
                        tax.taxCode.Right(3) == "-CR";
    if (annual && !tax.lastPayrollOfYear) {
        CString text;
        text.Format("Skipping tax deposit for %s untill final payroll of year.", static_cast<const char*>(tax.taxCode));
        Say(d, DepositMessage::Info, text);
        d.periodOpen = false;
        return d;
    }
    d.create = annual || depositNow || forcedCredit;
    if (!d.create) {
        d.periodOpen = false;
        return d;
    }
    d.dueDate = due;
    if (tax.key.Left(4) == "FITW") {
        federal.due = true;
        federal.dueDate = due;
    }
    return d;
}

bool AnotherCheckDateInTaxPeriod(int kind, const int periodEndMonths[4], DATE checkDate, DATE nextCheckDate,
                                 DATE periodEnd, std::vector<DepositMessage>* messages) {
    auto say = [messages](const CString& text) {
        if (messages) messages->push_back({DepositMessage::Info, text});
    };
    COleDateTime check(checkDate), next(nextCheckDate), end(periodEnd);
    if (next.GetMonth() != check.GetMonth() || next.GetYear() != check.GetYear()) {
        int month = check.GetMonth();
        if (kind == 2 || kind == 3) {
            for (int i = 0; i < 4; ++i)
                if (periodEndMonths[i] == month) {
                    say("Next check date is in a new payroll period/quarter");
                    return false;
                }
        } else if (month % 3 == 0) {
            say("Next check date is in a new quarter");
            return false;
        }
    }
    say("Tax period end date for check date " + check.Format() + " is " + end.Format());
    // On the period end itself counts as within it (to half a second).
    if (nextCheckDate < periodEnd || std::fabs(nextCheckDate - periodEnd) * 86400.0 < 0.5) {
        say("There is at least one more check date in the tax period");
        return true;
    }
    say("There are no more check dates in the tax period");
    return false;
}

DATE PeriodDate(int kind, const int periodEndMonths[4], DATE date, int n, const std::vector<DATE>& holidays) {
    COleDateTime d(date);
    int year = d.GetYear(), month = d.GetMonth();
    COleDateTime end;
    if (kind == kSemiWeekly || kind == kNextBankingDay) {
        // Day of the week 1 (Sunday) to 7 (Saturday): Wednesday to Friday end on the Friday,
        // Saturday to Tuesday on the Tuesday; a day's period is the day itself.
        COleDateTime day;
        day.SetDate(year, month, d.GetDay());
        const int weekday = day.GetDayOfWeek();
        const int toEnd =
            kind == kNextBankingDay ? 0 : weekday >= 4 && weekday <= 6 ? 6 - weekday : (10 - weekday) % 7;
        DATE at = day.m_dt + toEnd;
        auto closed = [&](DATE x) {
            const int w = COleDateTime(x).GetDayOfWeek();
            if (w == 1 || w == 7) return true;
            for (DATE h : holidays)
                if (static_cast<long>(h) == static_cast<long>(x)) return true;
            return false;
        };
        for (int left = n - 1; left > 0;) {
            at += 1;
            if (!closed(at)) --left;
        }
        return at;
    }
    if (kind == 0) {
        end.SetDate(year, month, d.GetDay());
    } else if (kind == 4) {
        end.SetDate(year, 12, 31);
    } else {
        int endMonth = month;
        if (kind == 2 || kind == 3) {
            int best = 13;
            for (int i = 0; i < 4; ++i)
                if (periodEndMonths[i] >= month && periodEndMonths[i] <= 12 && periodEndMonths[i] < best)
                    best = periodEndMonths[i];
            if (best == 13) {
                for (int i = 0; i < 4; ++i)
                    if (periodEndMonths[i] >= 1 && periodEndMonths[i] < best) best = periodEndMonths[i];
                if (best != 13) ++year;
            }
            if (best != 13) endMonth = best;
        }
        // The day before the first of the month after the end month.
        COleDateTime first;
        first.SetDate(endMonth == 12 ? year + 1 : year, endMonth == 12 ? 1 : endMonth + 1, 1);
        end = COleDateTime(first.m_dt - 1);
    }
    return end.m_dt + (n - 1);
}

DATE DueDate(int kind, const int periodEndMonths[4], DATE date, const DueDateRule& rule,
             const std::vector<DATE>& holidays) {
    DATE due;
    if (rule.months > 0) {
        COleDateTime end(PeriodDate(kind, periodEndMonths, date, 1, holidays));
        // The first day of the month after the one `months` months on, less a day.
        int month = end.GetMonth() + rule.months + 1;
        int year = end.GetYear() + (month - 1) / 12;
        month = (month - 1) % 12 + 1;
        COleDateTime first;
        first.SetDate(year, month, 1);
        due = first.m_dt - 1 + (rule.n - 1);
    } else {
        due = PeriodDate(kind, periodEndMonths, date, rule.n, holidays);
    }
    if (!rule.closedDays) return due;
    auto closed = [&](DATE x) {
        const int w = COleDateTime(x).GetDayOfWeek();
        if (w == 1 || w == 7) return true;
        for (DATE h : *rule.closedDays)
            if (static_cast<long>(h) == static_cast<long>(x)) return true;
        return false;
    };
    while (closed(due)) due += 1;
    return due;
}

}  // namespace vosk::procpayroll::taxmoney

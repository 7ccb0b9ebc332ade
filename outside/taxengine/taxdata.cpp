// Tax-data files and the texts the database keeps of an entry.
//
// A tax-data file holds entries, each opened by a header line and followed by its figures:
//
//   # a comment
//   [CODE STATUS START END]                tax code, filing status, start date, end date ("-": open)
//   formula = FEDPCT
//   source = <publication, year and table the figures are read from>
//   <name> = <number>                      a named figure of the formula (see Params)
//   schedule.<name> = <from>@<rate> ...    a rate schedule: each bracket's lower bound and rate,
//                                          optionally "+<base tax>" as the publication prints it;
//                                          "<from>@=<rate>": from there on the whole amount at
//                                          the rate (a recapture threshold's flat top rate);
//                                          "<from>@<rate>~<base tax>": the base tax as printed,
//                                          not following from the row below (see Bracket)
//   schedule.<periods> = ...               STATE: a payroll period's own printed table, by the
//                                          number of pay periods a year, with the figures
//   standardDeduction.<periods> = <number> of that period; checked against the annual table
//   allowanceDeduction.<periods> = <number> (the schedule "standard") when the file is read
//   carriedForward = <date> <notice>       the publication keeps the table in force to <date>
//                                          (a later year's own table is then not printed); the
//                                          entry ends there and its source names the notice
//
// Members of the entry: formula, source, special, wageBasis, amount1..3, baseAmount, percentage,
// rate2, baseTax, wageLimit, rate, round. Every entry must name its source.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "outside/kvtmisc/numbers.h"
#include "outside/taxengine/taxengine.h"

namespace vosk::tax {

namespace {

struct ParamName {
    const char* name;
    double Params::*member;
};

constexpr ParamName kParams[] = {
    {"w4Deduction", &Params::w4Deduction},
    {"allowance", &Params::allowance},
    {"supplementalRate", &Params::supplementalRate},
    {"supplementalBonusRate", &Params::supplementalBonusRate},
    {"supplementalHighRate", &Params::supplementalHighRate},
    {"supplementalThreshold", &Params::supplementalThreshold},
    {"additionalRate", &Params::additionalRate},
    {"additionalThreshold", &Params::additionalThreshold},
    {"standardDeduction", &Params::standardDeduction},
    {"standardDeductionHigh", &Params::standardDeductionHigh},
    {"allowanceDeduction", &Params::allowanceDeduction},
    {"allowance2Deduction", &Params::allowance2Deduction},
    {"allowanceCredit", &Params::allowanceCredit},
    {"personalCredit", &Params::personalCredit},
    {"lowIncomeExemption", &Params::lowIncomeExemption},
    {"lowIncomeExemptionHigh", &Params::lowIncomeExemptionHigh},
    {"estimatedDeduction", &Params::estimatedDeduction},
    {"yearlyTaxLimit", &Params::yearlyTaxLimit},
    {"weeklyTaxLimit", &Params::weeklyTaxLimit},
};

struct FormulaName {
    const char* name;
    Formula formula;
};

constexpr FormulaName kFormulas[] = {
    {"NONE", Formula::None},          {"PERCENT", Formula::Percent}, {"FEDPCT", Formula::Federal},
    {"CAEXACT", Formula::California}, {"STATE", Formula::State},
};

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

double Number(const std::string& text, const std::string& what) {
    std::string t = Trim(text);
    if (t.empty()) throw TaxError(what + ": a number is missing.");
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (*end != 0 || !std::isfinite(v)) throw TaxError(what + ": '" + t + "' is not a number.");
    // Rates, bounds, deductions, allowances and limits of a tax table are never below 0.
    if (v < 0) throw TaxError(what + ": '" + t + "' is below 0; a tax figure is never negative.");
    return v;
}

bool SetParam(Params& p, const std::string& name, double value) {
    for (const auto& n : kParams)
        if (name == n.name) {
            p.*(n.member) = value;
            return true;
        }
    return false;
}

struct PeriodFigureName {
    const char* name;
    double PeriodFigures::*member;
};

constexpr PeriodFigureName kPeriodFigures[] = {
    {"standardDeduction", &PeriodFigures::standardDeduction},
    {"standardDeductionHigh", &PeriodFigures::standardDeductionHigh},
    {"allowanceDeduction", &PeriodFigures::allowanceDeduction},
    {"lowIncomeExemption", &PeriodFigures::lowIncomeExemption},
    {"lowIncomeExemptionHigh", &PeriodFigures::lowIncomeExemptionHigh},
};

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The pay periods of a period figure's name ("standardDeduction.52": 52), or 0 for another name.
int PeriodOfName(const std::string& name, std::string& figure) {
    size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot > 4) return 0;
    std::string count = name.substr(dot + 1);
    if (!AllDigits(count)) return 0;
    int periods = std::stoi(count);
    if (periods < 1 || periods > 366) return 0;
    figure = name.substr(0, dot);
    return periods;
}

std::vector<double> NumberRow(const std::string& text, const std::string& what) {
    std::vector<double> out;
    std::stringstream items(text);
    std::string item;
    while (items >> item) out.push_back(Number(item, what));
    if (out.empty()) throw TaxError(what + ": a number is missing.");
    return out;
}

std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// A payroll period's figure ("standardDeduction.52 = 142.30", "allowanceCredit.52 = 3.24 6.47 ...");
// false for a name that is none.
bool SetPeriodFigure(Params& p, const std::string& name, const std::string& value, const std::string& what) {
    std::string figure;
    int periods = PeriodOfName(name, figure);
    if (periods == 0) return false;
    for (const auto& n : kPeriodFigures)
        if (figure == n.name) {
            p.periods[periods].*(n.member) = Number(value, what);
            return true;
        }
    if (figure == "estimatedDeduction")
        p.periods[periods].estimatedDeductions = NumberRow(value, what);
    else if (figure == "allowanceCredit")
        p.periods[periods].allowanceCredits = NumberRow(value, what);
    else
        return false;
    return true;
}

std::string NumberRowText(const std::vector<double>& row) {
    std::string out;
    for (double v : row) out += (out.empty() ? "" : " ") + Num(v);
    return out;
}

// A yyyy-mm-dd text that names a day of the calendar (2026-02-30 and 2026-13-01 do not).
bool IsDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    int year = std::stoi(s.substr(0, 4)), month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Brackets from "over@rate" items separated by blanks or commas; base taxes accumulate. An item
// "over@rate+base" carries the base tax as the publication prints it (a state that rounds each
// row's accumulated tax to cents): it is used as printed, once it is shown to follow from the
// row below it to within half a cent, so a misread figure fails the load. An item "over@=rate"
// taxes the whole amount at the rate from `over` on; it has no base tax, and a row above it
// starts from the whole-amount tax at its own lower bound. An item "over@rate~base" carries a
// printed base tax that is not the accumulation of the rows below it; the entry's own check
// (Validate) answers for it.
Schedule ReadSchedule(const std::string& text, const std::string& what) {
    Schedule out;
    std::string item;
    std::string all;
    for (char c : text) all += c == ',' ? ' ' : c;
    std::stringstream items(all);
    while (items >> item) {
        size_t at = item.find('@');
        if (at == std::string::npos) throw TaxError(what + ": bracket '" + item + "' is not over@rate.");
        Bracket b;
        b.over = Number(item.substr(0, at), what);
        std::string rate = item.substr(at + 1);
        b.whole = !rate.empty() && rate[0] == '=';
        if (b.whole) rate.erase(0, 1);
        size_t plus = rate.find_first_of("+~");
        b.asPrinted = plus != std::string::npos && rate[plus] == '~';
        b.rate = Number(rate.substr(0, plus), what);
        if (!out.empty()) {
            const Bracket& prev = out.back();
            if (b.over <= prev.over) throw TaxError(what + ": brackets must rise (" + item + ").");
            b.baseTax = prev.whole ? b.over * prev.rate : prev.baseTax + (b.over - prev.over) * prev.rate;
        }
        if (b.whole && b.over <= 0)
            throw TaxError(what + ": a whole-amount bracket needs a threshold above 0 (" + item + ").");
        if (b.whole && plus != std::string::npos)
            throw TaxError(what + ": a whole-amount bracket has no base tax (" + item + ").");
        if (plus != std::string::npos) {
            double printed = Number(rate.substr(plus + 1), what);
            if (!b.asPrinted && std::fabs(printed - b.baseTax) > 0.005 + 1e-9)
                throw TaxError(what + ": the printed base tax " + Num(printed) + " of bracket '" + item +
                               "' does not follow from the brackets below it (" + Num(b.baseTax) + ").");
            b.baseTax = printed;
            b.printedBase = true;
        }
        out.push_back(b);
    }
    if (out.empty()) throw TaxError(what + ": the schedule has no brackets.");
    return out;
}

std::string SqlText(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

bool IsPeriodSchedule(const std::string& name) {
    return name.size() <= 3 && AllDigits(name);
}

// A payroll period's printed table is the annual table brought to the period, as the publication
// builds it: each row's lower bound the annual one divided by the periods and rounded to whole
// dollars, its base tax the annual one divided and rounded to cents, the same rate; the first
// whole-amount row of the annual table becomes the period table's last row, where the period's
// wages hand over to it. The period's deduction and allowance are the annual ones divided, to
// within the five cents the publication rounds them to. A figure that does not follow fails the
// load.
void ValidatePeriodTable(const Table& t, const std::string& name, const std::string& where) {
    int n = std::stoi(name);
    std::string what = where + ": the table for " + name + " pay periods";
    auto fig = t.params.periods.find(n);
    if (fig == t.params.periods.end())
        throw TaxError(what + " needs standardDeduction." + name + " and allowanceDeduction." + name + ".");
    auto near = [](double printed, double exact, double within) {
        return std::fabs(printed - exact) <= within + 1e-9;
    };
    if (!near(fig->second.standardDeduction, t.params.standardDeduction / n, 0.05) ||
        !near(fig->second.allowanceDeduction, t.params.allowanceDeduction / n, 0.05))
        throw TaxError(what + ": its deduction or allowance is not the annual one divided by " + name + ".");
    const Schedule& annual = t.schedules.at("standard");
    const Schedule& period = t.schedules.at(name);
    size_t i = 0;
    for (; i < annual.size() && !annual[i].whole; ++i) {
        const Bracket& a = annual[i];
        if (i >= period.size() || period[i].whole)
            throw TaxError(what + " has fewer rows than the annual table.");
        const Bracket& p = period[i];
        if (p.rate != a.rate || p.over != round(a.over / n, 0) ||
            std::fabs(p.baseTax - round(a.baseTax / n, 2)) > 1e-9)
            throw TaxError(what + ": the row over " + Num(p.over) + " is not the annual row over " +
                           Num(a.over) + " divided by " + name + ".");
    }
    bool handsOver = i < annual.size();
    if (period.size() != i + (handsOver ? 1 : 0))
        throw TaxError(what + " does not end where the annual table does.");
    if (handsOver) {
        const Bracket& p = period.back();
        if (!p.whole || p.rate != annual[i].rate || p.over != round(annual[i].over / n, 0))
            throw TaxError(what + ": its last row is not the annual whole-amount row over " +
                           Num(annual[i].over) + " divided by " + name + ".");
    }
}

// A rate is a fraction of the wages: above 1 it takes more than 100%.
void CheckRate(double rate, const std::string& name, const std::string& where) {
    if (rate > 1) throw TaxError(where + ": " + name + " = " + Num(rate) + " is a rate above 100%.");
}

void Validate(const Table& t, const std::string& where) {
    if (t.source.empty()) throw TaxError(where + ": the entry names no source.");
    CheckRate(t.rate, "rate", where);
    CheckRate(t.rate2, "rate2", where);
    CheckRate(t.percentage, "percentage", where);
    CheckRate(t.params.supplementalRate, "supplementalRate", where);
    CheckRate(t.params.supplementalBonusRate, "supplementalBonusRate", where);
    CheckRate(t.params.supplementalHighRate, "supplementalHighRate", where);
    CheckRate(t.params.additionalRate, "additionalRate", where);
    for (const auto& [name, schedule] : t.schedules)
        for (const Bracket& b : schedule) CheckRate(b.rate, "schedule." + name + " (the bracket over " + Num(b.over) + ")", where);
    if (t.formula == Formula::Federal) {
        if (!t.schedules.count("standard") || !t.schedules.count("checkbox"))
            throw TaxError(where + ": a FEDPCT entry needs the schedules standard and checkbox.");
    }
    if (t.formula == Formula::State && !t.schedules.count("standard"))
        throw TaxError(where + ": a STATE entry needs the schedule standard.");
    for (const auto& [name, schedule] : t.schedules)
        if (IsPeriodSchedule(name)) {
            if (t.formula == Formula::State)
                ValidatePeriodTable(t, name, where);
            else if (t.formula != Formula::California)
                throw TaxError(where + ": only STATE and CAEXACT entries have pay-period tables.");
            else if (!t.params.periods.count(std::stoi(name)))
                throw TaxError(where + ": the table for " + name +
                               " pay periods has no figures of its period.");
        }
    for (const auto& [n, figures] : t.params.periods)
        if (!t.schedules.count(std::to_string(n)))
            throw TaxError(where + ": figures for " + std::to_string(n) +
                           " pay periods without their table.");
    if (t.formula == Formula::California) {
        std::string s = t.filingStatus == "H" ? "H" : t.filingStatus == "M" ? "M" : "S";
        if (!t.schedules.count(s)) throw TaxError(where + ": a CAEXACT entry needs the schedule " + s + ".");
    }
}

}  // namespace

Formula FormulaByName(const std::string& name) {
    for (const auto& f : kFormulas)
        if (name == f.name) return f.formula;
    throw TaxError("Unknown tax formula '" + name + "'.");
}

std::vector<Table> ParseTaxData(const std::string& text, const std::string& name) {
    std::vector<Table> out;
    std::stringstream in(text);
    std::string line;
    int number = 0;
    int headerLine = 0;
    // A publication that keeps a table in force past its own year says so in a notice: the
    // entry's "carriedForward = <last day> <notice>" moves its end date there, and its source
    // names the notice, so the later year's checks find the table by the data alone.
    std::string carriedTo, carriedBy;
    // The line each figure of the current entry was given on: a figure given twice is refused
    // rather than the last one silently winning.
    std::map<std::string, int> given;
    auto finish = [&] {
        if (out.empty()) return;
        Table& e = out.back();
        if (!carriedTo.empty()) {
            if (!e.source.empty()) e.source += "; carried forward to " + carriedTo + " by " + carriedBy;
            e.endDate = carriedTo;
            carriedTo.clear();
            carriedBy.clear();
        }
        Validate(e, name + ":" + std::to_string(headerLine));
    };
    while (std::getline(in, line)) {
        ++number;
        std::string where = name + ":" + std::to_string(number);
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            finish();
            if (t.back() != ']') throw TaxError(where + ": a header ends with ']'.");
            std::stringstream h(t.substr(1, t.size() - 2));
            Table table;
            std::string end, rest;
            if (!(h >> table.tcode >> table.filingStatus >> table.startDate >> end) || (h >> rest))
                throw TaxError(where + ": a header is [tcode status start end].");
            if (!IsDate(table.startDate))
                throw TaxError(where + ": '" + table.startDate + "' is no yyyy-mm-dd date.");
            if (end != "-") {
                if (!IsDate(end)) throw TaxError(where + ": '" + end + "' is no yyyy-mm-dd date.");
                if (end < table.startDate) throw TaxError(where + ": the entry ends before it starts.");
                table.endDate = end;
            }
            table.origin = where;
            out.push_back(std::move(table));
            headerLine = number;
            given.clear();
            continue;
        }
        if (out.empty()) throw TaxError(where + ": figures before the first [header].");
        size_t eq = t.find('=');
        if (eq == std::string::npos) throw TaxError(where + ": a line is name = value.");
        std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
        Table& e = out.back();
        std::string what = where + " (" + key + ")";
        if (auto [at, fresh] = given.emplace(key, number); !fresh)
            throw TaxError(what + ": the figure is given twice in one entry (first on line " +
                           std::to_string(at->second) + ").");
        if (key == "formula") {
            try {
                e.formula = FormulaByName(value);
            } catch (const TaxError& err) {
                throw TaxError(where + ": " + err.what());
            }
            e.formulaName = value;
        } else if (key == "source") {
            e.source = value;
        } else if (key == "carriedForward") {
            std::string date = value.substr(0, value.find_first_of(" \t"));
            std::string notice = Trim(value.substr(date.size()));
            if (!IsDate(date) || notice.empty())
                throw TaxError(what + ": a carried-forward table names its last day (yyyy-mm-dd) and the "
                                      "notice that keeps it in force.");
            if (e.endDate.empty() || date <= e.endDate)
                throw TaxError(what + ": a table is carried forward past its own end date, not to " + date + ".");
            carriedTo = date;
            carriedBy = notice;
        } else if (key == "special") {
            e.specialCalc = value;
        } else if (key == "wageBasis") {
            e.wageBasis = value;
        } else if (key == "amount1") {
            e.amount1 = Number(value, what);
        } else if (key == "amount2") {
            e.amount2 = Number(value, what);
        } else if (key == "amount3") {
            e.amount3 = Number(value, what);
        } else if (key == "baseAmount") {
            e.baseAmount = Number(value, what);
        } else if (key == "percentage") {
            e.percentage = Number(value, what);
        } else if (key == "rate2") {
            e.rate2 = Number(value, what);
        } else if (key == "baseTax") {
            e.baseTax = Number(value, what);
        } else if (key == "wageLimit") {
            e.wageLimit = Number(value, what);
        } else if (key == "rate") {
            e.rate = Number(value, what);
        } else if (key == "round") {
            double r = Number(value, what);
            if (r < 0 || r > 6 || r != std::floor(r)) throw TaxError(what + ": rounding places are 0 to 6.");
            e.roundingDigits = static_cast<int>(r);
        } else if (key.rfind("schedule.", 0) == 0) {
            e.schedules[key.substr(9)] = ReadSchedule(value, what);
        } else if (!SetPeriodFigure(e.params, key, value, what) &&
                   !SetParam(e.params, key, Number(value, what))) {
            throw TaxError(where + ": unknown figure '" + key + "'.");
        }
    }
    finish();
    CheckOverlaps(out);
    return out;
}

void CheckOverlaps(const std::vector<Table>& tables) {
    std::map<std::pair<std::string, std::string>, std::vector<const Table*>> byTax;
    for (const Table& t : tables) byTax[{t.tcode, t.filingStatus}].push_back(&t);
    for (auto& [tax, entries] : byTax) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Table* a, const Table* b) { return a->startDate < b->startDate; });
        for (size_t i = 1; i < entries.size(); ++i) {
            const Table& before = *entries[i - 1];
            const Table& after = *entries[i];
            const std::string name = tax.first + " " + tax.second;
            if (after.startDate == before.startDate)
                throw TaxError(after.origin + ": a second entry of " + name + " starting on " + after.startDate +
                               " (the first is at " + before.origin + ").");
            if (before.endDate.empty() || before.endDate >= after.startDate)
                throw TaxError(after.origin + ": the entry of " + name + " from " + after.startDate +
                               " overlaps the one from " + before.startDate + " to " +
                               (before.endDate.empty() ? std::string("no end") : before.endDate) + " at " +
                               before.origin + ".");
        }
    }
}

std::vector<Table> LoadTaxDataDir(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".tax") files.push_back(e.path());
    if (ec) throw TaxError("Cannot read the tax-data folder " + dir + ": " + ec.message());
    std::sort(files.begin(), files.end());
    std::vector<Table> out;
    for (const auto& f : files) {
        std::ifstream in(f);
        std::stringstream text;
        text << in.rdbuf();
        auto tables = ParseTaxData(text.str(), f.filename().string());
        out.insert(out.end(), tables.begin(), tables.end());
    }
    CheckOverlaps(out);
    return out;
}

std::string ParamsText(const Table& t) {
    std::string out;
    for (const auto& n : kParams) {
        double v = t.params.*(n.member);
        if (v == 0) continue;
        if (!out.empty()) out += ';';
        out += std::string(n.name) + "=" + Num(v);
    }
    for (const auto& [n, figures] : t.params.periods) {
        std::string count = std::to_string(n);
        auto add = [&](const std::string& name, const std::string& value) {
            out += (out.empty() ? "" : ";") + name + "." + count + "=" + value;
        };
        for (const auto& f : kPeriodFigures)
            if (figures.*(f.member) != 0) add(f.name, Num(figures.*(f.member)));
        if (!figures.estimatedDeductions.empty())
            add("estimatedDeduction", NumberRowText(figures.estimatedDeductions));
        if (!figures.allowanceCredits.empty())
            add("allowanceCredit", NumberRowText(figures.allowanceCredits));
    }
    return out;
}

std::string SchedulesText(const Table& t) {
    std::string out;
    for (const auto& [name, schedule] : t.schedules) {
        if (!out.empty()) out += ';';
        out += name + ":";
        for (size_t i = 0; i < schedule.size(); ++i)
            out += (i ? "," : "") + Num(schedule[i].over) + (schedule[i].whole ? "@=" : "@") +
                   Num(schedule[i].rate) +
                   (schedule[i].printedBase ? (schedule[i].asPrinted ? "~" : "+") + Num(schedule[i].baseTax)
                                            : std::string());
    }
    return out;
}

void ReadParamsText(const std::string& text, Table& table) {
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ';')) {
        if (Trim(item).empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) throw TaxError("Tax-table figures: '" + item + "' is not name=value.");
        std::string key = Trim(item.substr(0, eq)), what = "Tax-table figure " + key;
        if (!SetPeriodFigure(table.params, key, item.substr(eq + 1), what) &&
            !SetParam(table.params, key, Number(item.substr(eq + 1), what)))
            throw TaxError("Tax-table figures: unknown figure '" + key + "'.");
    }
}

void ReadSchedulesText(const std::string& text, Table& table) {
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ';')) {
        if (Trim(item).empty()) continue;
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            throw TaxError("Tax-table schedules: '" + item + "' is not name:brackets.");
        std::string name = Trim(item.substr(0, colon));
        table.schedules[name] = ReadSchedule(item.substr(colon + 1), "Tax-table schedule " + name);
    }
}

std::string TablesToSql(const std::vector<Table>& tables) {
    std::string out;
    for (const Table& t : tables) {
        out += "-- " + t.tcode + " " + t.filingStatus + " " + t.startDate + ": " + t.source + "\n";
        out +=
            "INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, methodCode, rate, formula, "
            "wageBasis, amount1, amount2, amount3, baseAmount, percentage, rate2, baseTax, wageLimit, "
            "roundingDigits, params, schedules, source) VALUES (";
        out += SqlText(t.tcode) + ", " + SqlText(t.filingStatus) + ", " + SqlText(t.startDate) + ", " +
               (t.endDate.empty() ? std::string("NULL") : SqlText(t.endDate)) + ", " +
               SqlText(t.specialCalc) + ", " + Num(t.rate) + ", " + SqlText(t.formulaName) + ", " +
               SqlText(t.wageBasis) + ", " + Num(t.amount1) + ", " + Num(t.amount2) + ", " + Num(t.amount3) +
               ", " + Num(t.baseAmount) + ", " + Num(t.percentage) + ", " + Num(t.rate2) + ", " +
               Num(t.baseTax) + ", " + Num(t.wageLimit) + ", " + std::to_string(t.roundingDigits) + ", " +
               SqlText(ParamsText(t)) + ", " + SqlText(SchedulesText(t)) + ", " + SqlText(t.source) + ")\n";
    }
    return out;
}

}  // namespace vosk::tax

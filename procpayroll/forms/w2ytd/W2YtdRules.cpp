// The year-to-date W-2's rules on plain values (W2YtdRules.h).
#include "procpayroll/forms/w2ytd/W2YtdRules.h"

#include <algorithm>

#include "outside/kvtmisc/text.h"
#include "procpayroll/yearend/YearEndAmounts.h"

namespace vosk::w2ytd {

namespace {

bool StartsWith(const CString& text, const char* prefix) {
    const int n = static_cast<int>(std::char_traits<char>::length(prefix));
    return text.GetLength() >= n && text.Left(n) == prefix;
}
bool EndsWith(const CString& text, const char* suffix) {
    const int n = static_cast<int>(std::char_traits<char>::length(suffix));
    return text.GetLength() >= n && text.Right(n) == suffix;
}
bool Contains(const CString& text, const char* part) { return text.Find(part) >= 0; }
bool Blank(const CString& text) {
    for (char c : text.view())
        if (c != ' ') return false;
    return true;
}
bool OneOf(const CString& text, std::initializer_list<const char*> values) {
    for (const char* v : values)
        if (text == v) return true;
    return false;
}
bool IsSpecialDeduction(const CString& planType) { return OneOf(planType, {"KREDAC", "KREDAS", "KJDAC", "KJDAS"}); }

template <class Lines>
auto FirstState(Lines& lines, const CString& two) {
    return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.id.Left(2) == two; });
}
template <class Lines>
auto FirstLocal(Lines& lines, const CString& name) {
    return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.name == name; });
}

bool Counted(W2Employee& e, const CString& two) {
    if (std::find(e.statesCounted.begin(), e.statesCounted.end(), two) != e.statesCounted.end()) return true;
    e.statesCounted.push_back(two);
    return false;
}

// The state totals' line of the state `two`: `wages` and `tax` added, its count raised once an
// employee; a new line with `id` when there is none.
void AddStateTotal(W2Employee& e, W2RunTotals& totals, const CString& two, const CString& id, double wages,
                   double tax) {
    auto t = FirstState(totals.states, two);
    if (t != totals.states.end()) {
        t->wages += wages;
        t->tax += tax;
        if (!Counted(e, two)) ++t->count;
        return;
    }
    totals.states.push_back(StateTotal{id, 1, wages, tax, 0, ""});
    Counted(e, two);
}

void AddLocal(W2Employee& e, W2RunTotals& totals, const CString& name, double wages, double tax,
              const CString& groupKey) {
    auto l = FirstLocal(e.locals, name);
    if (l != e.locals.end()) {
        l->wages += wages;
        l->tax += tax;
    } else {
        e.locals.push_back(LocalLine{name, wages, tax, groupKey});
    }
    auto t = FirstLocal(totals.locals, name);
    if (t != totals.locals.end()) {
        t->wages += wages;
        t->tax += tax;
        ++t->count;
    } else {
        totals.locals.push_back(LocalTotal{name, 1, wages, tax});
    }
}

// The Kentucky assessments, deductions of the plans "KREDAS"/"KJDAS" (the state line's extra
// amount) and "KREDAC"/"KJDAC" (a local line of their own).
void KentuckyRules(const W2RunOptions& run, W2YtdSource& source, const CString& planType, double amount, W2Employee& e,
                   W2RunTotals& totals) {
    const TaxEntry* ky = source.TaxEntryAt("KY");
    const bool stateOk = run.stateFilter.IsEmpty() || run.stateFilter == "KY";
    const CString extraName = "KY-" + planType;
    if (ky && OneOf(planType, {"KREDAS", "KJDAS"}) && stateOk) {
        const CString id = "KY  " + ky->ein;
        auto s = FirstState(e.states, "KY");
        if (s != e.states.end()) {
            s->extra += amount;
            s->extraName = extraName;
        } else {
            e.states.push_back(StateLine{id, 0, 0, amount, extraName});
        }
        auto t = FirstState(totals.states, "KY");
        if (t != totals.states.end()) {
            t->extra += amount;
            t->extraName = extraName;
        } else {
            totals.states.push_back(StateTotal{id, 0, 0, 0, amount, extraName});
        }
    }
    if (OneOf(planType, {"KREDAC", "KJDAC"}) && stateOk &&
        (run.localFilter.IsEmpty() || run.localFilter.Left(2) == "KY")) {
        // Without a Kentucky tax of the company the line has no group of its own.
        AddLocal(e, totals, extraName, 0, amount, ky ? ky->groupKey : CString());
    }
}

void StateAndLocalRules(const W2RunOptions& run, W2YtdSource& source, const YtdLine& line, const TaxEntry* tax,
                        bool thirdParty, W2Employee& e, W2RunTotals& totals, const Warn& warn) {
    const CString& code = line.ruleCode;
    const CString two = code.Left(2);
    const double wages = thirdParty ? 0 : line.taxable;
    const bool stateOk = run.stateFilter.IsEmpty() || run.stateFilter == two;

    // A state's income tax.
    if (tax && tax->stateIndicator == 1 && (code.GetLength() == 2 || EndsWith(code, "3P")) && stateOk) {
        const CString id = two + "  " + tax->ein;
        auto s = FirstState(e.states, two);
        if (s != e.states.end()) {
            s->wages += wages;
            s->tax += line.amount;
        } else {
            e.states.push_back(StateLine{id, wages, line.amount, 0, ""});
        }
        AddStateTotal(e, totals, two, id, wages, line.amount);
    }

    // A local tax.
    if (tax && tax->localIndicator1 == 1 && tax->localIndicator2 == 1 && stateOk &&
        (run.localFilter.IsEmpty() || code.Left(run.localFilter.GetLength()) == run.localFilter)) {
        const CString s = tax->code.Left(2);
        bool recorded = false;
        if (s == "MD") {
            // A Maryland county's tax is reported with the state's.
            auto md = FirstState(e.states, "MD");
            if (md != e.states.end())
                md->tax += line.amount;
            else
                e.states.push_back(StateLine{"MD  " + tax->ein, 0, line.amount, 0, ""});
            AddStateTotal(e, totals, two, two + "  " + tax->ein, 0, line.amount);
            recorded = true;
        }
        if (!recorded && s == "PA") {
            std::optional<CString> type = source.LocalType(line.code);
            if (type && (*type == "OPT" || *type == "EMST")) {
                if (line.amount > 0) AddBox14Amount(e.box14, line.code, line.amount);
                recorded = true;
            }
        }
        if (!recorded) {
            CString name = s + "-" + tax->description;
            if (s == "IN") {
                std::optional<CString> prefix = source.LocalityPrefix(line.code);
                if (prefix) {
                    name = *prefix + "-" + tax->description;
                } else {
                    warn("Employee ID " + e.id + ": the locality of the Indiana tax " + line.code +
                         " could not be read; its W-2 line is named " + name + ".");
                }
            }
            AddLocal(e, totals, name, wages, line.amount, tax->groupKey);
        }
    }

    // Employee-paid state plan taxes go to box 14 under their code without its "-E".
    if ((EndsWith(code, "SDI-E") || EndsWith(code, "SUI-E") || EndsWith(code, "HI-E") || EndsWith(code, "WD-E")) &&
        line.amount != 0)
        AddBox14Amount(e.box14, code.Left(code.GetLength() - 2), line.amount);
}

// The federal tax lines; false when the line goes on to the state and local rules.
bool FederalRules(const YtdLine& line, W2Employee& e, W2RunTotals& totals) {
    const CString& code = line.ruleCode;
    auto& b = e.box;
    if (code == "FITW" || code == "FITW43") {
        b[0] += line.taxable;
        b[1] += line.amount;
    } else if (code == "FITW3P" || code == "FITW433P") {
        b[1] += line.amount;
        totals.box14Total += line.amount;
    } else if (code == "SS" || code == "SS43") {
        b[2] += line.taxable;
        b[3] += line.amount;
    } else if (code == "SS3P" || code == "SS433P") {
        b[3] += line.amount;
    } else if (code == "SSPE") {
        b[2] -= line.taxable;
    } else if (code == "MED" || code == "MED43") {
        b[4] += line.taxable;
        b[5] += line.amount;
    } else if (code == "MED3P" || code == "MED433P") {
        b[5] += line.amount;
    } else if (code == "MEDPE") {
        b[4] -= line.taxable;
    } else if (code.Left(3) == "EIC") {
        b[8] -= line.amount;
    } else {
        return !(line.taxable != 0 || line.amount != 0);
    }
    return true;
}

CString Box14Description(char letter) {
    switch (letter) {
        case 'A': return "S125";
        case 'B': return "3PSP";
        case 'C': return "Move";
        case 'E': return "Ret";
        case 'X': return "UWay";
        case 'Y': return "Dues";
        case 'Z': return "Exp";
        default: return CString(letter, 1);
    }
}

// An earning's or deduction's amount into the box its W-2 box code names.
void BoxRules(const CString& box, bool earning, const CString& earnType, const CString& planType,
              const CString& description, double amount, W2Employee& e, W2RunTotals& totals, const Warn& warn) {
    auto& b = e.box;
    if (box == "2") b[1] += amount;
    else if (box == "4") b[3] += amount;
    else if (box == "6") b[5] += amount;
    else if (box == "7") {
        if (!(earning && Contains(earnType, "Tips"))) b[6] += amount;
    } else if (box == "8") {
        if (!(earning && Contains(earnType, "TipAlloc"))) b[7] += amount;
    } else if (box == "9") b[8] += amount;
    else if (box == "10") b[9] += amount;
    else if (box == "11") b[10] += amount;
    else if (box.Left(2) == "12" || box.Left(2) == "13") {
        // The code is all that follows "12": one letter or two ("DD", "AA").
        CString written = box.Mid(2);
        written.Trim();
        if (written.IsEmpty()) {
            // A box code "12" alone names no code: its amount has no place on the form.
            if (amount != 0) {
                CString text;
                text.Format("Employee %s: the W-2 box of %s is \"%s\", which names no box 12 code: %.2f is on no box.",
                            e.id.GetString(), description.GetString(), box.GetString(), amount);
                warn(text);
            }
            return;
        }
        if (!earning) {
            if (planType == "Simple") written = "S";
            else if (planType == "Simple 401k" || planType == "401k") written = "D";
        }
        // The slot is the one of the code written, so an "S" amount never joins a "D" slot.
        int slot = -1;
        for (int k = 0; k < 4 && slot < 0; ++k)
            if (e.box12Code[k].IsEmpty() || e.box12Code[k] == written) slot = k;
        if (slot >= 0) {
            e.box12Code[slot] = written;
            e.box12Amount[slot] += amount;
        } else if (amount != 0) {
            if (OneOf(written, {"D", "E", "F", "G", "H", "S", "Y"})) totals.box12Extra += amount;
            CString first, second;
            first.Format("Error Processing Employee %s's W2s", e.id.GetString());
            second.Format(
                "Overrun Error: Cannot fit everything into box 12! Some W2s may be missing box 12 information.\n"
                "Skipping %.2f %s amount to code %s.",
                amount, earning ? "earning" : "deduction", written.GetString());
            warn(first);
            warn(second);
        }
        if (earning ? OneOf(written, {"D", "E"}) : (OneOf(written, {"D", "E", "F", "H", "G", "S"}) && amount >= 0.01)) {
            e.retirement = true;
            e.deferred = true;
        }
    } else if (box == "14") {
        AddBox14Amount(e.box14, description, amount);
    } else if (box.Left(2) == "14" && box.GetLength() > 2) {
        AddBox14Amount(e.box14, Box14Description(box[2]), amount);
    }
}

}  // namespace

CString StampedDeductionBox(const CString& planType) {
    if (planType == "401k" || planType == "Simple 401k") return "12D";
    if (planType == "403b") return "12E";
    if (planType == "408k") return "12F";
    if (planType == "457b") return "12G";
    if (planType == "Simple") return "12S";
    if (planType == "501c") return "12H";
    return {};
}

CString StampedEarningBox(const CString& earnType) { return earnType == "GTL" ? CString("12C") : CString(); }

void AddBox14Amount(std::vector<Box14Line>& lines, const CString& description, double amount) {
    bool matched = false;
    for (Box14Line& l : lines)
        if (l.description == description) {
            l.amount += amount;
            matched = true;
        }
    if (!matched) lines.push_back(Box14Line{description, amount});
}

CString EmployeeNameLine(const CString& first, const CString& middle, const CString& last, bool copyA) {
    if (copyA) {
        CString name = first + " " + middle.Left(1);
        PadR(name, 25, ' ');
        return name + last;
    }
    CString name = first;
    name.TrimRight(' ');
    name += " " + middle.Left(1);
    name.TrimRight(' ');
    return name + "   " + last;
}

CString EmployeeCityLine(const CString& city, const CString& state, const CString& zip) {
    CString line = city;
    line.TrimRight(' ');
    if (!line.IsEmpty()) line += ", ";
    return line + state + " " + zip;
}

void ApplyLine(const W2RunOptions& run, W2YtdSource& source, int pass, YtdLine& line, W2Employee& e,
               W2RunTotals& totals, const Warn& warn) {
    if (line.amount == 0 && line.taxable == 0) return;
    const TaxEntry* tax = nullptr;
    const EarningCode* earning = nullptr;
    const DeductionCode* deduction = nullptr;
    bool thirdParty = false;
    if (pass == 0) {
        if (line.det != "T") return;
        if (EndsWith(line.code, "3P")) {
            thirdParty = true;
            tax = source.TaxEntryAt(line.code.Left(line.code.GetLength() - 2));
            if (!run.include3PSP) return;
        } else {
            tax = source.TaxEntryAt(line.code);
            if (!tax) tax = source.LatestTaxEntry(line.code);
            if (!tax)
                warn("Company " + run.companyName + ", Employee ID " + e.id + " has a YTD record of a tax " + line.code +
                     " not belonging to the company, skipping tax!");
        }
    } else if (pass == 1) {
        if (line.det != "E") return;
        earning = source.Earning(line.code);
        if (earning && (earning->earnType.Left(4) == "3rd " || earning->earnType.Left(4) == "3PSP" ||
                        earning->earnType.Left(9) == "Memo 3PSP")) {
            thirdParty = true;
            if (run.include3PSP && line.amount > 0) e.thirdPartyMark = true;
            e.thirdPartySickPay += line.amount;
            if (!run.include3PSP) return;
        }
    } else {
        if (line.det != "D") return;
        deduction = source.Deduction(line.code);
    }

    bool special = false;
    if (deduction) {
        special = IsSpecialDeduction(deduction->planType);
        CString upper = deduction->planType;
        upper.MakeUpper();
        if (StartsWith(upper, "ADD")) line.amount = vosk::yearend::AddCut(line.amount);
    }

    if (tax || special) {
        if (line.ruleCode.IsEmpty()) line.ruleCode = line.code;
        if (FederalRules(line, e, totals)) return;
        if (special)
            KentuckyRules(run, source, deduction->planType, line.amount, e, totals);
        else
            StateAndLocalRules(run, source, line, tax, thirdParty, e, totals, warn);
        return;
    }
    if (line.det == "E" && earning) {
        if (Contains(earning->earnType, "Tips")) {
            e.box[6] += line.amount;
            e.box[2] -= line.amount;
        }
        if (Contains(earning->earnType, "TipAlloc")) e.box[7] += line.amount;
        if (!Blank(earning->w2Box))
            BoxRules(earning->w2Box, true, earning->earnType, "", earning->description, line.amount, e, totals, warn);
    } else if (line.det == "D" && deduction && !Blank(deduction->w2Box)) {
        BoxRules(deduction->w2Box, false, "", deduction->planType, deduction->description, line.amount, e, totals, warn);
    }
}

W2Outcome CheckAndTotal(const W2RunOptions& run, W2Employee& e, W2RunTotals& totals, const Warn& warn) {
    auto& b = e.box;
    if (!run.include3PSP) {
        b[2] -= e.thirdPartySickPay;
        b[4] -= e.thirdPartySickPay;
    }
    if (b[2] < 0) {
        b[6] += b[2];
        b[2] = 0;
    }
    static const char* const kNames[15] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                           "9", "10", "11", "12a", "12b", "12c", "12d"};
    double amounts[15];
    for (int k = 0; k < 11; ++k) amounts[k] = b[k];
    for (int k = 0; k < 4; ++k) amounts[11 + k] = e.box12Amount[k];
    bool nothing = true, negative = false;
    CString list = " ";
    for (int k = 0; k < 15; ++k) {
        if (amounts[k] > 0) nothing = false;
        if (amounts[k] < 0) {
            negative = true;
            list += CString(kNames[k]) + ", ";
        }
    }
    const CString who = "Company: " + run.companyName + ", Employee ID: " + e.id;
    if (negative) {
        warn(who + " has a negative amount in box(es): " + list.Left(list.GetLength() - 2) + " skipping employee!");
        return W2Outcome::Rejected;
    }
    if (std::any_of(e.box14.begin(), e.box14.end(), [](const Box14Line& l) { return l.amount < 0; })) {
        nothing = false;
        warn(who + " has a negative amount in box 14!");
    }
    if (nothing && e.states.empty() && e.locals.empty()) return W2Outcome::Skipped;
    if (run.localFilter.IsEmpty() && !run.stateFilter.IsEmpty() && e.states.empty()) return W2Outcome::Skipped;
    if (!run.localFilter.IsEmpty() && e.locals.empty()) return W2Outcome::Skipped;

    for (int k = 0; k < 11; ++k) totals.box[k] += b[k];
    auto add = [](std::vector<CodeAmount>& list, const CString& code, double amount) {
        for (CodeAmount& c : list)
            if (c.code == code) {
                c.amount += amount;
                return;
            }
        list.push_back(CodeAmount{code, amount});
    };
    for (int k = 0; k < 4; ++k)
        if (!e.box12Code[k].IsEmpty() && e.box12Amount[k] != 0) add(totals.box12, e.box12Code[k], e.box12Amount[k]);
    for (const Box14Line& l : e.box14)
        if (!l.description.IsEmpty() && l.amount != 0) add(totals.box14, l.description, l.amount);
    ++totals.w2Count;
    return W2Outcome::Accepted;
}

namespace {

bool Matches(const CString& name, const CString& code) {
    return name.Left(2) == code || (code.Left(2) == "IN" && name.Find(", IN") >= 0);
}
bool IsFiller(const CString& name) { return name.GetLength() == 4 && name.Right(2) == "XX"; }
bool IsCounty(const CString& name) { return name.Find(", IN") >= 0; }

struct Slot {
    CString text;
    double wages = 0, tax = 0;
};
Slot Take(CString& text, double& wages, double& tax) {
    Slot s{text, wages, tax};
    text.Empty();
    wages = tax = 0;
    return s;
}
void PutState(QuadStateLocal& r, int k, const Slot& s) {
    r.state[k] = s.text;
    r.stateWages[k] = s.wages;
    r.stateTax[k] = s.tax;
}
void PutLocal(QuadStateLocal& r, int k, const Slot& s) {
    r.local[k] = s.text;
    r.localWages[k] = s.wages;
    r.localTax[k] = s.tax;
}

// Moves a line of `next` into the first free one of `current`'s two; false when both are taken.
bool MoveState(QuadStateLocal& current, QuadStateLocal& next, int from) {
    for (int k = 0; k < 2; ++k)
        if (current.state[k].IsEmpty()) {
            PutState(current, k, Take(next.state[from], next.stateWages[from], next.stateTax[from]));
            return true;
        }
    return false;
}
bool MoveLocal(QuadStateLocal& current, QuadStateLocal& next, int from) {
    for (int k = 0; k < 2; ++k)
        if (current.local[k].IsEmpty()) {
            PutLocal(current, k, Take(next.local[from], next.localWages[from], next.localTax[from]));
            return true;
        }
    return false;
}

}  // namespace

std::vector<QuadStateLocal> BuildStateLocalRecords(const W2RunOptions& run, W2Employee& e, W2RunTotals& totals) {
    // The state codes, each with the count of its localities.
    std::vector<CString> codes;
    std::vector<int> counters;
    auto addCode = [&](const CString& code) {
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
            counters.push_back(0);
        }
    };
    for (const StateLine& s : e.states) addCode(s.id.Left(2));
    for (const LocalLine& l : e.locals)
        if (std::none_of(codes.begin(), codes.end(), [&](const CString& c) { return Matches(l.name, c); }))
            addCode(l.name.Left(2));

    // The localities regrouped by their group key, each odd group filled to a pair, so two groups
    // never share a form. Localities without a key are a group of their own. A filler takes the
    // state letters of its group's first locality, so it counts under that locality's state
    // whatever the key is called.
    std::vector<CString> keys;
    for (const LocalLine& l : e.locals)
        if (std::find(keys.begin(), keys.end(), l.groupKey) == keys.end()) keys.push_back(l.groupKey);
    std::vector<LocalLine> grouped;
    for (const CString& key : keys) {
        int taken = 0;
        CString letters;
        for (const LocalLine& l : e.locals)
            if (l.groupKey == key) {
                if (taken == 0) letters = l.name.Left(2);
                grouped.push_back(l);
                ++taken;
            }
        if (taken % 2 == 1) grouped.push_back(LocalLine{letters + "XX", 0, 0, key});
    }
    e.locals = grouped;
    for (const LocalLine& l : e.locals)
        for (std::size_t c = 0; c < codes.size(); ++c)
            if (Matches(l.name, codes[c])) {
                ++counters[c];
                break;
            }

    std::vector<QuadStateLocal> records;
    bool newYorkCounted = false;
    for (std::size_t c = 0; c < codes.size(); ++c) {
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < e.locals.size(); ++i)
            if (Matches(e.locals[i].name, codes[c])) positions.push_back(i);
        auto state = std::find_if(e.states.begin(), e.states.end(),
                                  [&](const StateLine& s) { return s.id.Left(codes[c].GetLength()) == codes[c]; });
        const int count = std::max(1, (counters[c] + 1) / 2);
        for (int r = 0; r < count; ++r) {
            QuadStateLocal q;
            if (state != e.states.end()) {
                q.state[0] = state->id;
                if (state->id.Left(2) == "NY") {
                    // New York reports box 1 as its wages, counted in the company's total once.
                    state->wages = e.box[0];
                    if (!newYorkCounted) totals.nyStateWages += e.box[0];
                    newYorkCounted = true;
                }
                q.stateWages[0] = state->wages;
                q.stateTax[0] = state->tax;
                if (state->extra != 0) {
                    q.state[1] = state->extraName;
                    q.stateTax[1] = state->extra;
                }
            }
            if (counters[c] > 0) {
                for (int k = 0; k < 2; ++k) {
                    const std::size_t at = 2 * static_cast<std::size_t>(r) + static_cast<std::size_t>(k);
                    if (at >= positions.size()) break;
                    LocalLine& l = e.locals[positions[at]];
                    if (IsFiller(l.name)) continue;
                    if (l.name.Left(20) == "NY-Yonkers, NY (Res)") {
                        l.wages = e.box[0];
                        totals.yonkersResident += e.box[0];
                    } else if (l.name.Left(20) == "NY-Yonkers, NY (Non)") {
                        l.wages = e.box[0];
                        totals.yonkersNonResident += e.box[0];
                    }
                    PutLocal(q, k, Slot{l.name, l.wages, l.tax});
                }
            }
            records.push_back(q);
        }
    }

    // Packing on three-up stock and Copy A: one pass over neighbouring records. After a removal
    // the record that moved up is the next current one; it is not compared with this one.
    if ((run.copyA || run.threeUp) && records.size() >= 2) {
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            QuadStateLocal& current = records[i];
            QuadStateLocal& next = records[i + 1];
            bool moved = false;
            if (!next.state[0].IsEmpty() && next.state[0] != current.state[0]) moved |= MoveState(current, next, 0);
            if (!next.state[1].IsEmpty()) moved |= MoveState(current, next, 1);
            if (!next.local[0].IsEmpty() && next.local[0] != current.local[0]) moved |= MoveLocal(current, next, 0);
            if (!next.local[1].IsEmpty() && next.local[0].IsEmpty()) moved |= MoveLocal(current, next, 1);
            if (moved && next.state[0].IsEmpty() && next.state[1].IsEmpty() && next.local[0].IsEmpty() &&
                next.local[1].IsEmpty())
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    }
    if (records.empty()) records.emplace_back();

    // Copies: one, one more per state line, and the localities' Copy 2s (an Indiana county
    // locality has none of its own). On three-up stock each locality that is not a county counts.
    for (QuadStateLocal& q : records) {
        LONG copies = 1 + (q.state[0].IsEmpty() ? 0 : 1) + (q.state[1].IsEmpty() ? 0 : 1);
        auto other = [](const CString& n) { return !n.IsEmpty() && !IsCounty(n); };
        if (run.threeUp)
            copies += (other(q.local[0]) ? 1 : 0) + (other(q.local[1]) ? 1 : 0);
        else if (other(q.local[0]) || other(q.local[1]))
            copies += 1;
        q.copies = copies;
    }
    return records;
}

std::vector<W2Copy> PlanCopies(const W2RunOptions& run, std::vector<QuadStateLocal>& records, std::size_t box14Lines) {
    std::vector<W2Copy> forms;
    const bool oneEach = run.employerCopies || run.stateCopies || run.localCopies || run.copyA;
    const int pages = std::max<int>(1, static_cast<int>((box14Lines + 5) / 6));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Under a state filter without a local one only the first record is printed.
        if (i > 0 && !run.stateFilter.IsEmpty() && run.localFilter.IsEmpty()) break;
        int counter = i == 0 ? -1 : 0;
        if (oneEach) {
            records[i].copies = 1;
            counter = 0;
        }
        for (; counter < records[i].copies; ++counter) {
            for (int p = 0; p < pages; ++p) {
                W2Copy c;
                c.record = i;
                c.box14Page = p;
                c.copy = counter == -1 ? 'B' : counter == 0 ? 'C' : '2';
                if (run.employerCopies) c.copy = 'D';
                if (run.stateCopies || run.localCopies) c.copy = '1';
                if (run.copyA) c.copy = 'A';
                c.number = ((counter + 1) + 10 * static_cast<LONG>(i)) * 10 + p;
                forms.push_back(c);
            }
        }
    }
    return forms;
}

W2Outcome ComputeEmployee(const W2RunOptions& run, W2YtdSource& source, std::vector<YtdLine>& lines, W2Employee& e,
                          W2RunTotals& totals, std::vector<QuadStateLocal>& records, const Warn& warn) {
    W2RunTotals working = totals;
    for (int pass = 0; pass < 3; ++pass)
        for (YtdLine& line : lines) ApplyLine(run, source, pass, line, e, working, warn);
    const W2Outcome outcome = CheckAndTotal(run, e, working, warn);
    if (outcome != W2Outcome::Accepted) return outcome;
    records = BuildStateLocalRecords(run, e, working);
    totals = std::move(working);
    return outcome;
}

std::vector<bool> EmployeesInRange(const std::vector<CString>& ids, const CString& first, const CString& last) {
    std::vector<bool> printed;
    bool in = first.IsEmpty();
    for (const CString& id : ids) {
        if (id == first) in = true;
        printed.push_back(in);
        if (id == last) in = false;
    }
    return printed;
}

vosk::w2forms::CW2FormData EmployeeForm(const EmployerTexts& employer, const EmployeeTexts& employee,
                                        const W2Employee& e, const QuadStateLocal& record, const W2Copy& copy) {
    vosk::w2forms::CW2FormData f;
    f.SequenceKey = copy.number;
    f.EmployeeId = employee.id;
    f.CompanyCode = employer.companyCode;
    CString id = employee.id;
    id.TrimLeft(' ');
    f.ControlNumber = employer.companyCode + "  " + id;
    f.ControlNumber.TrimLeft(' ');
    f.EmployerEin = employer.ein;
    f.EmployerName = employer.name;
    f.EmployerAddress1 = employer.address1;
    f.EmployerAddress2 = employer.address2;
    f.EmployerCityLine = employer.cityLine;
    f.ReturnAddressLines = {employer.name, employer.address1, employer.address2, employer.cityLine};
    f.SsnText = employee.ssn;
    f.EmployeeNameLine = employee.nameLine;
    f.EmployeeAddressLines[0] = employee.address1;
    f.EmployeeAddressLines[1] = employee.address2;
    f.EmployeeAddressLines[2] = employee.cityLine;
    for (int k = 0; k < 3; ++k) f.MailAddressLines[k] = f.EmployeeAddressLines[k];
    f.BoxAmounts = e.box;
    f.Box12Code = e.box12Code;
    f.Box12Amount = e.box12Amount;
    for (int k = 0; k < 6; ++k) {
        const std::size_t at = 6 * static_cast<std::size_t>(copy.box14Page) + static_cast<std::size_t>(k);
        if (at >= e.box14.size()) break;
        f.Box14Label[k] = e.box14[at].description.Left(50);
        f.Box14Amount[k] = e.box14[at].amount;
    }
    const bool marks[6] = {e.statutory, e.deceased, e.retirement, e.thirdPartyMark, e.household, e.deferred};
    for (int k = 0; k < 6; ++k)
        if (marks[k]) f.Box13Marks[k] = "X";
    for (int k = 0; k < 2; ++k) {
        f.StateIdText[k] = record.state[k];
        f.StateWages[k] = record.stateWages[k];
        f.StateTax[k] = record.stateTax[k];
        f.LocalityName[k] = record.local[k];
        f.LocalWages[k] = record.localWages[k];
        f.LocalTax[k] = record.localTax[k];
    }
    return f;
}

std::vector<vosk::w2forms::CW2FormData> TotalsForms(const W2RunOptions& run, const EmployerTexts& employer,
                                                    W2RunTotals& totals) {
    const int n12 = static_cast<int>(totals.box12.size()), n14 = static_cast<int>(totals.box14.size());
    const int ns = static_cast<int>(totals.states.size()), nl = static_cast<int>(totals.locals.size());
    // Four box 12 codes, six box 14 lines, two states and two localities a form.
    const int count = std::max({1, (n12 + 3) / 4, (n14 + 5) / 6, (ns + 1) / 2, (nl + 1) / 2});
    std::vector<vosk::w2forms::CW2FormData> forms;
    vosk::w2forms::CW2FormData f;
    for (int p = 0; p < count; ++p) {
        f.SequenceKey = 1000000 + p;
        f.EmployeeId = "TOTAL";
        f.CompanyCode = employer.companyCode;
        f.ControlNumber = employer.companyCode + "  TOTAL";
        f.EmployerEin = employer.ein;
        f.EmployerName = employer.name;
        f.EmployerAddress1 = employer.address1;
        f.EmployerAddress2 = employer.address2;
        f.EmployerCityLine = employer.cityLine;
        f.ReturnAddressLines = {employer.name, employer.address1, employer.address2, employer.cityLine};
        f.SsnText = "COMPANY TOTALS";
        if (p == 0) {
            f.EmployeeNameLine.Format("Total Number of W2's %i", totals.w2Count);
            f.BoxAmounts = totals.box;
        }
        for (int k = 0; k < 4; ++k) {
            const int at = 4 * p + k;
            f.Box12Code[k] = at < n12 ? totals.box12[at].code : CString();
            f.Box12Amount[k] = at < n12 ? totals.box12[at].amount : 0;
        }
        for (int k = 0; k < 6; ++k) {
            const int at = 6 * p + k;
            f.Box14Label[k] = at < n14 ? totals.box14[at].code : CString();
            f.Box14Amount[k] = at < n14 ? totals.box14[at].amount : 0;
        }
        CString* countLines[2] = {&f.EmployeeAddressLines[1], &f.EmployeeAddressLines[2]};
        for (int k = 0; k < 2; ++k) {
            countLines[k]->Empty();
            f.LocalityName[k].Empty();
            f.LocalWages[k] = f.LocalTax[k] = 0;
            const int at = 2 * p + k;
            f.StateIdText[k].Empty();
            f.StateWages[k] = f.StateTax[k] = 0;
            if (at < ns) {
                const StateTotal& s = totals.states[at];
                f.StateIdText[k] = s.id;
                f.StateWages[k] = s.id.Left(2) == "NY" ? totals.nyStateWages : s.wages;
                f.StateTax[k] = s.tax;
                countLines[k]->Format("%s W2 count = %i", s.id.Left(2).GetString(), s.count);
            }
            PadR(*countLines[k], 20, ' ');
        }
        if (run.stateFilter.IsEmpty() || !run.localFilter.IsEmpty()) {
            for (int k = 0; k < 2; ++k) {
                const int at = 2 * p + k;
                if (at >= nl) continue;
                LocalTotal& l = totals.locals[at];
                if (l.name.Left(20) == "NY-Yonkers, NY (Res)") l.wages = totals.yonkersResident;
                if (l.name.Left(20) == "NY-Yonkers, NY (Non)") l.wages = totals.yonkersNonResident;
                f.LocalityName[k] = l.name;
                f.LocalWages[k] = l.wages;
                f.LocalTax[k] = l.tax;
                countLines[k]->AppendFormat("%s W2 count = %i", l.name.Left(7).GetString(), l.count);
            }
        }
        for (int k = 0; k < 3; ++k) f.MailAddressLines[k] = f.EmployeeAddressLines[k];
        forms.push_back(f);
    }
    return forms;
}

void SetW3Totals(const W2RunTotals& totals, CPropertiesBlock& block) {
    block.SetAtLong("W2Count", totals.w2Count);
    for (int k = 0; k < 11; ++k) {
        CString key;
        key.Format("Box%d", k + 1);
        block.SetAtDouble(key, totals.box[k]);
    }
    double box12 = totals.box12Extra;
    for (const CodeAmount& c : totals.box12)
        if (OneOf(c.code, {"D", "E", "F", "G", "H", "S", "Y"})) box12 += c.amount;
    block.SetAtDouble("Box12", box12);
    block.SetAtDouble("Box14", totals.box14Total);
    block.SetAt("StateCodeAndEIN", totals.states.size() == 1   ? totals.states[0].id
                                   : totals.states.size() > 1 ? CString("X")
                                                              : CString());
    double sums[4] = {0, 0, 0, 0};
    for (const StateTotal& s : totals.states) {
        sums[0] += s.wages;
        sums[1] += s.tax;
    }
    for (const LocalTotal& l : totals.locals) {
        sums[2] += l.wages;
        sums[3] += l.tax;
    }
    block.SetAtDouble("Box16", sums[0]);
    block.SetAtDouble("Box17", sums[1]);
    block.SetAtDouble("Box18", sums[2]);
    block.SetAtDouble("Box19", sums[3]);
}

CString PuertoRicoNegativeBoxes(const std::array<double, 18>& boxes, bool* nothing) {
    *nothing = true;
    CString list = " ";
    bool negative = false;
    for (int k = 0; k < 18; ++k) {
        if (k == 5) continue;  // box 11 is formed after the screening
        if (boxes[k] > 0) *nothing = false;
        if (boxes[k] < 0) {
            negative = true;
            list.AppendFormat("%d, ", k + 6);
        }
    }
    return negative ? list.Left(list.GetLength() - 2) : CString();
}

}  // namespace vosk::w2ytd

#include "procpayroll/forms/w2/W2cLines.h"

#include <algorithm>

namespace vosk::w2print {

namespace {

using Quad = W2Adders::CW2QuadStateLocalData;

const char* const kWhite = " \t\n\r\v\f";
constexpr const char* kPlanNumberLabel = "DI P.P.#";
constexpr const char* kPrivatePlanLabel = "FLI P.P.#";

CString Key(const char* format, int n) {
    CString key;
    key.Format(format, n);
    return key;
}

// One side's amount of a key: the block's value when it holds the key, else 0; with its sick pay.
double SideAmount(const CPropertiesBlock& block, const CString& key, bool withSickPay) {
    if (!block.HasKey(key)) return 0;
    double amount = block.GetValueDouble(key);
    if (withSickPay) amount += block.GetValueDouble(key + "3PSP");
    return amount;
}

// Exact comparison: a value that is not a number differs from everything.
bool Differ(double a, double b) { return !(a == b); }

bool Holds(const Quad& q) {
    return !q.StateText[0].IsEmpty() || !q.StateText[1].IsEmpty() || !q.LocalityName[0].IsEmpty() ||
           !q.LocalityName[1].IsEmpty();
}

// The previous and the correct groups of the form being filled.
struct GroupPair {
    Quad previous, correct;
};

void PlaceState(GroupPair& g, int slot, const W2Adders::CStateTaxInfoC& line) {
    const auto k = static_cast<std::size_t>(slot);
    g.previous.StateText[k] = g.correct.StateText[k] = line.State;
    g.previous.StateId[k] = line.PreviousStateId;
    g.correct.StateId[k] = line.CorrectStateId;
    g.previous.StateWages[k] = line.PreviousWages;
    g.correct.StateWages[k] = line.CorrectWages;
    g.previous.StateTax[k] = line.PreviousTax;
    g.correct.StateTax[k] = line.CorrectTax;
}

void PlaceLocal(GroupPair& g, int slot, const W2Adders::LocalTaxInfoW2C& line) {
    const auto k = static_cast<std::size_t>(slot);
    g.previous.LocalityName[k] = g.correct.LocalityName[k] = line.Description;
    g.previous.LocalWages[k] = line.PreviousWages;
    g.correct.LocalWages[k] = line.CorrectWages;
    g.previous.LocalTax[k] = line.PreviousTax;
    g.correct.LocalTax[k] = line.CorrectTax;
}

// Moves a state (or local) slot of group `from` into a slot of group `to`, and empties the source.
void MoveState(Quad& to, int toSlot, Quad& from, int fromSlot) {
    const auto t = static_cast<std::size_t>(toSlot), f = static_cast<std::size_t>(fromSlot);
    to.StateText[t] = from.StateText[f];
    to.StateId[t] = from.StateId[f];
    to.StateWages[t] = from.StateWages[f];
    to.StateTax[t] = from.StateTax[f];
    from.StateText[f].Empty();
    from.StateId[f].Empty();
    from.StateWages[f] = from.StateTax[f] = 0;
}

void MoveLocal(Quad& to, int toSlot, Quad& from, int fromSlot) {
    const auto t = static_cast<std::size_t>(toSlot), f = static_cast<std::size_t>(fromSlot);
    to.LocalityName[t] = from.LocalityName[f];
    to.LocalWages[t] = from.LocalWages[f];
    to.LocalTax[t] = from.LocalTax[f];
    from.LocalityName[f].Empty();
    from.LocalWages[f] = from.LocalTax[f] = 0;
}

// One compaction pass from group j into group i, the same moves in both lists.
void CompactPass(W2cGroups& g, std::size_t i, std::size_t j) {
    Quad &cur = g.previous[i], &next = g.previous[j];
    Quad &curC = g.correct[i], &nextC = g.correct[j];
    bool moved = false;
    auto state = [&](int to, int from) {
        MoveState(cur, to, next, from);
        MoveState(curC, to, nextC, from);
        moved = true;
    };
    auto local = [&](int to, int from) {
        MoveLocal(cur, to, next, from);
        MoveLocal(curC, to, nextC, from);
        moved = true;
    };
    auto stateEmpty = [](const Quad& q, int k) { return q.StateText[static_cast<std::size_t>(k)].IsEmpty(); };
    auto localEmpty = [](const Quad& q, int k) { return q.LocalityName[static_cast<std::size_t>(k)].IsEmpty(); };

    // A next first state equal to the current one counts as empty for the rest of the pass.
    const bool firstCountsEmpty = next.StateText[0] == cur.StateText[0];
    auto nextFirstEmpty = [&] { return firstCountsEmpty || stateEmpty(next, 0); };
    if (!nextFirstEmpty()) {
        if (stateEmpty(cur, 0)) state(0, 0);
        if (stateEmpty(cur, 1) && !nextFirstEmpty()) state(1, 0);
    }
    if (!stateEmpty(next, 1)) {
        if (stateEmpty(cur, 0)) state(0, 1);
        if (stateEmpty(cur, 1) && !stateEmpty(next, 1)) state(1, 1);
    }
    if (!localEmpty(next, 0) && next.LocalityName[0] != cur.LocalityName[0]) {
        if (localEmpty(cur, 0)) local(0, 0);
        if (localEmpty(cur, 1) && !localEmpty(next, 0)) local(1, 0);
    }
    if (!localEmpty(next, 1) && localEmpty(next, 0)) {
        if (localEmpty(cur, 0)) local(0, 1);
        if (localEmpty(cur, 1) && !localEmpty(next, 1)) local(1, 1);
    }
    if (moved && nextFirstEmpty() && stateEmpty(next, 1) && localEmpty(next, 0) && localEmpty(next, 1)) {
        g.previous.erase(g.previous.begin() + static_cast<std::ptrdiff_t>(j));
        g.correct.erase(g.correct.begin() + static_cast<std::ptrdiff_t>(j));
    }
}

}  // namespace

bool W2cIdentity(const W2cRecords& r, CW2CFormData& form) {
    const CPropertiesBlock& co = r.correctCompany;
    form.EmployerEin = co.GetValue("co_ein");
    form.EmployerName = co.GetValue("co_name");
    form.EmployerAddress1 = co.GetValue("co_address1");
    form.EmployerAddress2 = co.GetValue("co_address2");
    form.EmployerCity = co.GetValue("co_city");
    form.EmployerState = co.GetValue("co_state");
    form.EmployerZip = co.GetValue("co_zip");

    const CPropertiesBlock& e = r.correctEmployee;
    form.CorrectSsn = e.GetValue("ssn");
    form.PreviousSsn = e.GetValue("IncorrectSSN");
    const CString first = e.GetValue("firstname"), middle = e.GetValue("middlename"), last = e.GetValue("lastname");
    form.EmployeeFirstName = first + " " + middle.Left(1);
    form.EmployeeLastName = last;
    CString oldFirst = e.GetValue("incorrectfirstname"), oldMiddle = e.GetValue("incorrectmiddlename"),
            oldLast = e.GetValue("incorrectlastname");
    form.PreviousName.Empty();
    if (!oldFirst.IsEmpty() || !oldMiddle.IsEmpty() || !oldLast.IsEmpty()) {
        if (oldFirst.IsEmpty()) oldFirst = first;
        if (oldMiddle.IsEmpty()) oldMiddle = middle;
        if (oldLast.IsEmpty()) oldLast = last;
        form.PreviousName.Format("%s %s %s", oldFirst.GetString(), oldMiddle.Left(1).GetString(), oldLast.GetString());
    }
    form.EmployeeAddress1 = e.GetValue("address1");
    form.EmployeeAddress2 = e.GetValue("address2");
    form.EmployeeCity = e.GetValue("city");
    form.EmployeeState = e.GetValue("state");
    form.EmployeeZip = e.GetValue("zip");

    form.PreviousRetirementPlan = r.previousFederal.GetValueBool("PensionPlan");
    form.CorrectRetirementPlan = r.correctFederal.GetValueBool("PensionPlan");
    form.PreviousStatutory = r.previousFederal.GetValueBool("Statutory");
    form.CorrectStatutory = r.correctFederal.GetValueBool("Statutory");
    form.PreviousThirdPartySickPay = r.previousFederal.GetValueBool("ThirdPartySickPay");
    form.CorrectThirdPartySickPay = r.correctFederal.GetValueBool("ThirdPartySickPay");
    return !form.PreviousSsn.IsEmpty();
}

void W2cReadBoxes(const W2cRecords& r, const W2BoxKeyLookup& keys, CW2CFormData& form,
                  std::vector<CString>& warnings) {
    for (int box = 1; box <= 11; ++box) {
        const auto k = static_cast<std::size_t>(box - 1);
        form.CorrectBox[k] = form.PreviousBox[k] = 0;
        const CString code = Key("%d", box);
        const std::optional<CString> key = keys(code);
        if (!key) {
            // Box 9 is on the forms of some years only: a year without its definition has none.
            if (box != 9) warnings.push_back("Encountered an error getting corrected box " + code + " information.");
            continue;
        }
        if (key->IsEmpty()) continue;
        // Only boxes 1 to 6 take in the sick pay paid by a third party.
        const bool sickPayBox = box <= 6;
        form.PreviousBox[k] = SideAmount(r.previousFederal, *key, sickPayBox && r.PreviousSickPay());
        form.CorrectBox[k] = SideAmount(r.correctFederal, *key, sickPayBox && r.CorrectSickPay());
    }
}

void AddW2CBox12Amounts(W2Adders& a, const CString& code, double previousAmount, double correctAmount) {
    for (W2Adders::W2CBox12& e : a.W2CBox12Entries)
        if (e.Code == code) {
            e.PreviousAmount += previousAmount;
            e.CorrectAmount += correctAmount;
            return;
        }
    a.W2CBox12Entries.push_back({code, previousAmount, correctAmount});
}

void SetW2CBox14Texts(W2Adders& a, const CString& code, const CString& previousText, const CString& correctText) {
    for (W2Adders::W2CBox14& e : a.W2CBox14Entries)
        if (e.Code == code) {
            e.PreviousText = previousText;
            e.CorrectText = correctText;
            return;
        }
    a.W2CBox14Entries.push_back({code, 0, 0, previousText, correctText});
}

void SetW2CBox14Amounts(W2Adders& a, const CString& code, double previousAmount, double correctAmount) {
    for (W2Adders::W2CBox14& e : a.W2CBox14Entries)
        if (e.Code == code) {
            e.PreviousAmount = previousAmount;
            e.CorrectAmount = correctAmount;
            return;
        }
    a.W2CBox14Entries.push_back({code, previousAmount, correctAmount, CString(), CString()});
}

void AddStateLineC(W2Adders& a, const CString& state, double previousTax, double correctTax, double previousWages,
                   double correctWages, const CString& previousStateId, const CString& correctStateId,
                   const CString& label) {
    const W2Adders::Filters& f = a.LineFilters;
    const bool labelled = !label.IsEmpty();
    if (!f.State.IsEmpty() && f.State != state && !labelled) return;
    if (!f.Local.IsEmpty() && f.Local.Left(2) != state) return;
    bool matched = false;
    for (W2Adders::CStateTaxInfoC& line : a.StateLinesC)
        if (line.State == state) {
            line.PreviousTax += previousTax;
            line.CorrectTax += correctTax;
            line.PreviousWages += previousWages;
            line.CorrectWages += correctWages;
            if (!correctStateId.IsEmpty()) line.CorrectStateId = correctStateId;
            if (!previousStateId.IsEmpty()) line.PreviousStateId = previousStateId;
            matched = true;
        }
    if (matched || !(state == f.State || f.State.IsEmpty() || labelled)) return;
    W2Adders::CStateTaxInfoC line;
    line.State = state.IsEmpty() && label == kPrivatePlanLabel ? CString("    NJFLI-EP") : state;
    line.PreviousStateId = previousStateId;
    line.CorrectStateId = correctStateId;
    line.Label = label;
    line.PreviousWages = previousWages;
    line.CorrectWages = correctWages;
    line.PreviousTax = previousTax;
    line.CorrectTax = correctTax;
    a.StateLinesC.push_back(line);
}

void AddLocalLineC(W2Adders& a, const CString& code, const CString& state, const CString& reportWith,
                   const CString& description, double previousWages, double correctWages, double previousTax,
                   double correctTax) {
    const W2Adders::Filters& f = a.LineFilters;
    if (!f.Local.IsEmpty() && f.Local != reportWith && f.Local != code) return;
    if (!f.State.IsEmpty() && f.State != state) return;
    bool matched = false;
    for (W2Adders::LocalTaxInfoW2C& line : a.LocalLinesC)
        if (line.Code == code) {
            line.PreviousWages += previousWages;
            line.CorrectWages += correctWages;
            line.PreviousTax += previousTax;
            line.CorrectTax += correctTax;
            matched = true;
        }
    if (matched) return;
    a.LocalLinesC.push_back({state, code, reportWith, description, previousWages, correctWages, previousTax, correctTax});
    AddStateLineC(a, state, 0, 0, 0, 0, CString(), CString());
    for (W2Adders::CStateTaxInfoC& line : a.StateLinesC)
        if (line.State == state) line.HasLocal = 1;
}

void W2cReadBox12(const W2cRecords& r, const std::vector<W2Box12Definition>& definitions, W2Adders& a) {
    for (const W2Box12Definition& d : definitions) {
        if (d.key.IsEmpty()) continue;
        if (!r.correctFederal.HasKey(d.key) && !r.previousFederal.HasKey(d.key)) continue;
        CString code = d.boxCode.Mid(2);
        code.TrimLeft(kWhite);
        const double previous = SideAmount(r.previousFederal, d.key, false);
        const double correct = SideAmount(r.correctFederal, d.key, false);
        if (previous == 0 && correct == 0) continue;
        AddW2CBox12Amounts(a, code, previous, correct);
    }
}

void W2cReadBox14(const W2cRecords& r, W2Adders& a) {
    // The labels of both records, the correction's first: an amount reported before and gone now is
    // corrected to 0.
    std::vector<CString> labels;
    for (const CPropertiesBlock* block : {&r.correctBox14, &r.previousBox14})
        for (int n = 1;; ++n) {
            const CString label = block->GetValue(Key("code%d", n));
            if (label.IsEmpty()) break;
            if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        }
    for (const CString& label : labels) {
        if (label == kPlanNumberLabel) {
            const CString correct = r.correctBox14.GetValue(label), previous = r.previousBox14.GetValue(label);
            if (!correct.IsEmpty() || !previous.IsEmpty()) SetW2CBox14Texts(a, label, previous, correct);
            continue;
        }
        const double correct = r.correctBox14.GetValueDouble(label), previous = r.previousBox14.GetValueDouble(label);
        if (correct != 0 || previous != 0) SetW2CBox14Amounts(a, label, previous, correct);
    }
}

void BuildW2cStateLocalLines(W2Adders& a, const CW2CFormData& form, const W2cRecords& r) {
    // Each side puts its values on its own side of the lines.
    struct Side {
        const CPropertiesBlock &state, &local, &federal;
        bool sickPay;
        double box1;
        bool previous;
    };
    const Side sides[] = {
        {r.previousState, r.previousLocal, r.previousFederal, r.PreviousSickPay(), form.PreviousBox[0], true},
        {r.correctState, r.correctLocal, r.correctFederal, r.CorrectSickPay(), form.CorrectBox[0], false},
    };
    auto state = [&](const Side& s, const CString& code, double tax, double wages, const CString& id,
                     const CString& label = CString()) {
        if (s.previous)
            AddStateLineC(a, code, tax, 0, wages, 0, id, CString(), label);
        else
            AddStateLineC(a, code, 0, tax, 0, wages, CString(), id, label);
    };
    auto local = [&](const Side& s, const CString& code, const CString& st, const CString& reportWith,
                     const CString& description, double wages, double tax) {
        if (s.previous)
            AddLocalLineC(a, code, st, reportWith, description, wages, 0, tax, 0);
        else
            AddLocalLineC(a, code, st, reportWith, description, 0, wages, 0, tax);
    };

    double cityCredit[2] = {0, 0}, countyCredit[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const Side& s = sides[k];
        CString kentuckyId;
        for (int n = 1;; ++n) {
            const CString st = s.state.GetValue(Key("State%d", n));
            if (st.IsEmpty()) break;
            double tax = s.state.GetValueDouble(st + "Withheld"), wages = s.state.GetValueDouble(st + "Wages");
            if (s.sickPay) {
                tax += s.state.GetValueDouble(st + "Withheld3PSP");
                wages += s.state.GetValueDouble(st + "Wages3PSP");
            }
            const CString id = s.state.GetValue(st + "EIN");
            if (st == "NY") wages = s.box1;
            if (st == "NJ") {
                const double plan = s.state.GetValueDouble("NJFLIEPWithheld");
                const CString number = s.state.GetValue("NJFLIEPPlanNumber");
                if (plan != 0 || !number.IsEmpty()) state(s, "NJFLI", plan, 0, number, kPrivatePlanLabel);
            }
            if (wages != 0 || tax != 0) state(s, st, tax, wages, id);
            if (st == "KY") kentuckyId = id;
        }
        // The Kentucky credits are read once a record, whatever its states, so both records of an
        // unchanged form give the same lines.
        const CPropertiesBlock& f = s.federal;
        const double kredas = f.GetValueDouble("KREDAS"), kredac = f.GetValueDouble("KREDAC");
        const double kjdac = f.GetValueDouble("KJDAC"), kjdas = f.GetValueDouble("KJDAS");
        if (kredas > 0) state(s, "KY", kredas, 0, s.previous ? kentuckyId : CString());
        if (kjdas > 0) state(s, "KY", kjdas, 0, s.previous ? kentuckyId : CString());
        if (kredac > 0) cityCredit[k] = kredac;
        if (kjdac > 0) countyCredit[k] = kjdac;
    }
    for (int k = 0; k < 2; ++k) {
        const Side& s = sides[k];
        for (int n = 1;; ++n) {
            const CString code = s.local.GetValue(Key("Local%d", n));
            if (code.IsEmpty()) break;
            double wages = s.local.GetValueDouble(code + "Wages");
            double tax = s.local.GetValueDouble(code + "Withheld");
            const CString reportWith = s.local.GetValue(Key("Local%dReportWith", n));
            const CString description = s.local.GetValue(Key("Local%dDescription", n));
            const CString start = description.Left(20);
            if (start == "NY-Yonkers, NY (Res)" || start == "NY-Yonkers, NY (Non)") wages = s.box1;
            const CString st = code.Left(2);
            if (st == "KY") {
                for (double* credit : {&cityCredit[k], &countyCredit[k]})
                    if (*credit != 0 && tax != 0 && wages != 0) {
                        tax += *credit;
                        *credit = 0;
                    }
            }
            if (wages != 0 || tax != 0) local(s, code, st, reportWith, description, wages, tax);
        }
        // A credit no Kentucky locality took is a line of its own, as on the W-2.
        if (cityCredit[k] != 0) local(s, "KY-KREDAC", "KY", "KY-KREDAC", "KY-KREDAC", 0, cityCredit[k]);
        if (countyCredit[k] != 0) local(s, "KY-KJDAC", "KY", "KY-KJDAC", "KY-KJDAC", 0, countyCredit[k]);
    }
}

bool W2cStateLineDiffers(const W2Adders::CStateTaxInfoC& line) {
    return Differ(line.PreviousTax, line.CorrectTax) || Differ(line.PreviousWages, line.CorrectWages) ||
           line.PreviousStateId != line.CorrectStateId;
}

W2cGroups W2cGroupLines(const std::vector<W2Adders::CStateTaxInfoC>& states,
                        const std::vector<W2Adders::LocalTaxInfoW2C>& locals) {
    W2cGroups out;
    GroupPair current;
    bool close = false;  // once set, every later state line closes the form it ends in
    const bool singleState = states.size() < 2;
    auto output = [&] {
        // A form holding nothing is never printed.
        if (Holds(current.previous)) {
            out.previous.push_back(current.previous);
            out.correct.push_back(current.correct);
        }
        current = GroupPair{};
    };
    for (const W2Adders::CStateTaxInfoC& line : states) {
        if (W2cStateLineDiffers(line)) {
            if (current.previous.StateText[0].IsEmpty()) {
                PlaceState(current, 0, line);
                if (singleState) close = true;
            } else {
                PlaceState(current, 1, line);
                close = true;
            }
        }
        // The state's localities reported on their own, each followed by those reported with it.
        for (const W2Adders::LocalTaxInfoW2C& own : locals) {
            if (own.ReportWith != own.Code || own.State != line.State) continue;
            for (const W2Adders::LocalTaxInfoW2C& with : locals) {
                if (with.ReportWith != own.Code) continue;
                if (current.previous.LocalityName[0].IsEmpty()) {
                    PlaceLocal(current, 0, with);
                } else if (current.previous.LocalityName[1].IsEmpty()) {
                    PlaceLocal(current, 1, with);
                } else {
                    output();
                    PlaceLocal(current, 0, with);
                }
            }
        }
        if (close) output();
    }
    // What the last state line left in the form is printed too.
    output();
    return out;
}

void W2cCompactGroups(W2cGroups& g) {
    if (g.previous.size() < 2) return;
    std::size_t i = 0;
    while (true) {
        const std::size_t n = g.previous.size();
        if (i + 1 < n) {
            CompactPass(g, i, i + 1);
            ++i;
        } else {
            // One last pass over the last two forms, unless a removal shortened the list.
            if (i + 1 == n && i >= 1) CompactPass(g, i - 1, i);
            break;
        }
    }
}

W2cForms W2cFormRecords(const CW2CFormData& working, bool ssnCorrected, const W2Adders& a) {
    W2cForms out;
    bool needed = ssnCorrected;
    for (std::size_t b = 0; b < 11; ++b)
        if (Differ(working.CorrectBox[b], working.PreviousBox[b])) needed = true;
    if (working.PreviousRetirementPlan != working.CorrectRetirementPlan ||
        working.PreviousStatutory != working.CorrectStatutory ||
        working.PreviousThirdPartySickPay != working.CorrectThirdPartySickPay || !working.PreviousName.IsEmpty())
        needed = true;
    for (const auto& line : a.StateLinesC)
        if (W2cStateLineDiffers(line)) needed = true;
    for (const auto& line : a.LocalLinesC)
        if (Differ(line.PreviousTax, line.CorrectTax) || Differ(line.PreviousWages, line.CorrectWages)) needed = true;

    std::vector<W2Adders::W2CBox12> box12;
    for (const auto& e : a.W2CBox12Entries)
        if (Differ(e.PreviousAmount, e.CorrectAmount)) {
            box12.push_back(e);
            needed = true;
        }
    // An unchanged plan number goes with a changed "DI" line.
    const W2Adders::W2CBox14* plan = nullptr;
    for (const auto& e : a.W2CBox14Entries)
        if (e.Code == kPlanNumberLabel && e.PreviousText == e.CorrectText) plan = &e;
    std::vector<W2Adders::W2CBox14> box14;
    for (const auto& e : a.W2CBox14Entries)
        if (Differ(e.PreviousAmount, e.CorrectAmount) || e.PreviousText != e.CorrectText) {
            if (e.Code == "DI" && plan) box14.push_back(*plan);
            box14.push_back(e);
            needed = true;
        }

    W2cGroups groups = W2cGroupLines(a.StateLinesC, a.LocalLinesC);
    W2cCompactGroups(groups);
    if (groups.previous.empty()) {
        groups.previous.emplace_back();
        groups.correct.emplace_back();
    }
    out.needed = needed;
    if (groups.previous.size() > groups.correct.size()) {
        out.groupError = true;
        return out;
    }

    const std::size_t b12 = box12.size(), b14 = box14.size();
    const std::size_t pages = std::max<std::size_t>({1, (b12 + 3) / 4, (b14 + 5) / 6});
    const W2Adders::Filters& f = a.LineFilters;
    for (std::size_t g = 0; g < groups.previous.size(); ++g) {
        if (g > 0 && !f.State.IsEmpty() && f.Local.IsEmpty()) break;
        Quad& previous = groups.previous[g];
        Quad& correct = groups.correct[g];
        // A state ID given on one side only shows on both.
        for (std::size_t k = 0; k < 2; ++k) {
            if (previous.StateId[k].IsEmpty() && !correct.StateId[k].IsEmpty())
                previous.StateId[k] = correct.StateId[k];
            else if (correct.StateId[k].IsEmpty() && !previous.StateId[k].IsEmpty())
                correct.StateId[k] = previous.StateId[k];
        }
        for (std::size_t p = 0; p < pages; ++p) {
            CW2CFormData form = working;
            form.Box12Lines = {};
            form.Box14Lines = {};
            form.Box14Texts = {};
            for (std::size_t k = 0; k < 4 && 4 * p + k < b12; ++k) {
                const auto& e = box12[4 * p + k];
                form.Box12Lines[k] = {e.Code, e.CorrectAmount, e.PreviousAmount};
            }
            for (std::size_t k = 0; k < 6 && 6 * p + k < b14; ++k) {
                const auto& e = box14[6 * p + k];
                form.Box14Lines[k] = {e.Code.Left(50), e.CorrectAmount, e.PreviousAmount};
                form.Box14Texts[k] = {e.CorrectText, e.PreviousText};
            }
            for (std::size_t k = 0; k < 2; ++k) {
                form.StateCode[k] = previous.StateText[k];
                form.PreviousStateId[k] = previous.StateId[k];
                form.CorrectStateId[k] = correct.StateId[k];
                form.PreviousStateWages[k] = previous.StateWages[k];
                form.CorrectStateWages[k] = correct.StateWages[k];
                form.PreviousStateTax[k] = previous.StateTax[k];
                form.CorrectStateTax[k] = correct.StateTax[k];
                // "XX" holds no locality.
                const bool shown = k == 0 || previous.LocalityName[k] != "XX";
                form.LocalityName[k] = shown ? previous.LocalityName[k] : CString();
                form.PreviousLocalWages[k] = shown ? previous.LocalWages[k] : 0;
                form.CorrectLocalWages[k] = shown ? correct.LocalWages[k] : 0;
                form.PreviousLocalTax[k] = shown ? previous.LocalTax[k] : 0;
                form.CorrectLocalTax[k] = shown ? correct.LocalTax[k] : 0;
            }
            out.forms.push_back(form);
        }
    }
    return out;
}

char W2cCopyLetter(bool red, bool stateOrLocal, bool employer) {
    return red ? 'A' : stateOrLocal ? '1' : employer ? 'D' : 'C';
}

}  // namespace vosk::w2print

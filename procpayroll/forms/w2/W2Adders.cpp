#include "procpayroll/forms/w2/W2Adders.h"

namespace vosk::w2print {

namespace {

constexpr const char* kPrivatePlanLabel = "FLI P.P.#";
constexpr const char* kPrivatePlanTotal = "    NJFLI-EP";
constexpr const char* kTextCode = "DI P.P.#";

}  // namespace

bool W2PennsylvaniaCode(const CString& code, const char* endings) {
    if (code.GetLength() != 10 || code.Left(2) != "PA") return false;
    for (const char* e = endings; *e; ++e)
        if (code[9] == *e) return true;
    return false;
}

void W2Adders::ClearEmployeeLines() {
    Box14Entries.clear();
    Box12Entries.clear();
    StateLines.clear();
    LocalLines.clear();
    Box14LocalLines.clear();
}

void W2Adders::ClearEmployeeLinesC() {
    W2CBox14Entries.clear();
    W2CBox12Entries.clear();
    StateLinesC.clear();
    LocalLinesC.clear();
}

void W2Adders::AddBox12Amount(const CString& code, double amount) {
    for (Box12& e : Box12Entries)
        if (e.Code == code) {
            e.Amount += amount;
            return;
        }
    Box12Entries.push_back({code, amount});
}

void W2Adders::AddBox14Amount(const CString& code, double amount) {
    for (Box14& e : Box14Entries)
        if (e.Code == code) {
            e.Amount += amount;
            return;
        }
    Box14Entries.push_back({code, amount, CString()});
}

void W2Adders::SetBox14Text(const CString& code, const CString& text) {
    for (Box14& e : Box14Entries)
        if (e.Code == code) {
            e.Text = text;
            return;
        }
    Box14Entries.push_back({code, 0, text});
}

void W2Adders::AddStateLine(const CString& state, double tax, double wages, const CString& stateId,
                            const CString& label) {
    const Filters& f = LineFilters;
    if (!f.State.IsEmpty() && f.State != state && label.IsEmpty()) return;
    if (!f.Local.IsEmpty() && f.Local.Left(2) != state) return;
    bool matched = false;
    for (CStateTaxInfo& line : StateLines)
        if (line.State == state && line.StateId == stateId) {
            line.Wages += wages;
            line.Tax += tax;
            matched = true;
        }
    if (!matched && (state == f.State || (state.IsEmpty() && !label.IsEmpty()) || f.State.IsEmpty()))
        StateLines.push_back({state, stateId, label, wages, tax, 0, 0});
    // The private-plan lines of every employee add up under one total of their own.
    AddStateTotal(state.IsEmpty() && label == kPrivatePlanLabel ? CString(kPrivatePlanTotal) : state, wages, tax);
}

void W2Adders::AddStateTotal(const CString& state, double wages, double tax) {
    for (CTotalStateTaxInfo& t : StateTotals)
        if (t.State == state) {
            t.Tax += tax;
            t.Wages += wages;
            t.Count += 1;
            return;
        }
    StateTotals.push_back({CString(), state, 1, wages, tax});
}

void W2Adders::AddLocalLine(const CString& code, const CString& state, const CString& reportWith,
                            const CString& depositWith, const CString& name, const CString& agency, double wages,
                            double tax, int overrideDepositWith, int inBox14) {
    const Filters& f = LineFilters;
    const bool taken = (f.State.IsEmpty() && f.Local.IsEmpty()) || (!f.Local.IsEmpty() && f.Local == depositWith) ||
                       (f.IncludeRelated && !f.Local.IsEmpty() &&
                        ((f.Local == reportWith && overrideDepositWith == 0) || f.Local == agency)) ||
                       (!f.Local.IsEmpty() && f.Local == code) || (!f.State.IsEmpty() && f.State == state) ||
                       (f.IncludeRelated && !f.State.IsEmpty() && f.State == code.Left(2));
    if (!taken) return;
    std::vector<LocalTaxInfo>& target = inBox14 == 0 ? LocalLines : Box14LocalLines;
    bool matched = false;
    for (LocalTaxInfo& line : target)
        if (line.Code == code) {
            line.Tax += tax;
            line.Wages += wages;
            matched = true;
        }
    if (!matched) {
        LocalTaxInfo line;
        line.State = state;
        line.Code = code;
        line.Name = W2PennsylvaniaCode(code, "NC") ? code.Left(9) : name;
        line.ReportWith = reportWith;
        line.DepositWith = depositWith;
        line.Agency = agency;
        line.Wages = wages;
        line.Tax = tax;
        line.OverrideDepositWith = overrideDepositWith;
        target.push_back(line);
        auto mark = [&] {
            bool any = false;
            for (CStateTaxInfo& s : StateLines)
                if (s.State == state) {
                    (inBox14 == 0 ? s.HasLocal : s.HasBox14Local) = 1;
                    any = true;
                }
            return any;
        };
        if (!mark()) {
            AddStateLine(state, 0, 0, CString(), CString());
            mark();
        }
    }
    // A local tax shown in box 14 has no company total.
    if (inBox14 == 0) AddLocalTotal(code, state, name, wages, tax);
}

void W2Adders::AddLocalTotal(const CString& code, const CString& state, const CString& name, double wages,
                             double tax) {
    for (LocalTaxTotalInfo& t : LocalTotals)
        if (t.Code == code) {
            t.Tax += tax;
            t.Wages += wages;
            t.Count += 1;
            return;
        }
    LocalTotals.push_back({state, code, W2PennsylvaniaCode(code, "N") ? code.Left(9) : name, 1, wages, tax});
}

void W2Adders::AddTaxFormError(const CString& employeeId, const CString& employeeName, const CString& box,
                               double amount) {
    TaxFormErrors.push_back({employeeId, employeeName, box, amount});
}

void W2Adders::AddCompanyBoxTotals() {
    for (const Box12& e : Box12Entries) {
        if (e.Code.IsEmpty() || e.Amount == 0) continue;
        std::size_t at = 0;
        while (at < CompanyBox12Codes.size() && CompanyBox12Codes[at] != e.Code) ++at;
        if (at < CompanyBox12Codes.size()) {
            CompanyBox12Amounts[at] += e.Amount;
        } else {
            CompanyBox12Codes.push_back(e.Code);
            CompanyBox12Amounts.push_back(e.Amount);
        }
    }
    for (const Box14& e : Box14Entries) {
        const bool text = e.Code == kTextCode;
        if (!text && (e.Code.IsEmpty() || e.Amount == 0)) continue;
        std::size_t at = 0;
        while (at < CompanyBox14Codes.size() && CompanyBox14Codes[at] != e.Code) ++at;
        if (at < CompanyBox14Codes.size()) {
            if (text)
                CompanyBox14Totals[at].Text = e.Text;
            else
                CompanyBox14Totals[at].Amount += e.Amount;
        } else {
            CompanyBox14Codes.push_back(e.Code);
            CompanyBox14Totals.push_back(text ? box14Data{0, e.Text} : box14Data{e.Amount, CString()});
        }
    }
}

}  // namespace vosk::w2print

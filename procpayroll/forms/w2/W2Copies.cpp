#include "procpayroll/forms/w2/W2Copies.h"

#include <algorithm>

namespace vosk::w2print {

namespace {

const char* const kFliRow = "    FLI P.P.#";
const char* const kWhite = " \t\n\r\v\f";

bool Indiana(const CString& name) {
    return name.Find(", IN") >= 0;
}

bool Free(const CString& local) {
    return local.IsEmpty() || local == "XX";
}

void MoveState(W2CopyRow& from, int f, W2CopyRow& to, int t) {
    to.StateText[t] = from.StateText[f];
    to.StateWages[t] = from.StateWages[f];
    to.StateTax[t] = from.StateTax[f];
    // A private-plan line keeps its plan number: the form prints them together.
    if (from.StateText[f] == kFliRow) {
        to.FliPlanNumber[t] = from.FliPlanNumber[f];
        from.FliPlanNumber[f].Empty();
    }
    from.StateText[f].Empty();
    from.StateWages[f] = 0;
    from.StateTax[f] = 0;
}

void MoveLocal(W2CopyRow& from, int f, W2CopyRow& to, int t) {
    to.LocalityName[t] = from.LocalityName[f];
    to.LocalWages[t] = from.LocalWages[f];
    to.LocalTax[t] = from.LocalTax[f];
    from.LocalityName[f].Empty();
    from.LocalWages[f] = 0;
    from.LocalTax[f] = 0;
}

}  // namespace

std::vector<W2CopyRow> W2FormCopyRows(const W2Adders& a, bool reuseMarker) {
    const W2Adders::Filters& f = a.LineFilters;
    const bool filtered = !f.State.IsEmpty() || !f.Local.IsEmpty();
    std::vector<W2CopyRow> rows;
    W2CopyRow pendingFli;
    for (const W2Adders::CStateTaxInfo& s : a.StateLines) {
        W2CopyRow cur;
        int counter = 0;
        if (s.Wages != 0 || s.Tax != 0) {
            if (s.Label == "FLI P.P.#") {
                pendingFli.StateText[1] = kFliRow;
                pendingFli.FliPlanNumber[1] = s.StateId;
                pendingFli.StateWages[1] = s.Wages;
                pendingFli.StateTax[1] = s.Tax;
            } else {
                if (s.State == "NJ" && !pendingFli.StateText[1].IsEmpty()) cur = pendingFli;
                cur.StateText[0] = s.State + "  " + s.StateId;
                cur.StateWages[0] = s.Wages;
                cur.StateTax[0] = s.Tax;
            }
        }
        if (s.HasLocal) {
            CString key;
            bool keyTaken = false;
            std::vector<bool> placed(a.LocalLines.size(), false);
            for (const W2Adders::LocalTaxInfo& l : a.LocalLines) {
                if (l.State != s.State) continue;
                bool opens;
                if (!filtered) {
                    opens = l.DepositWith == l.Code || l.ReportWith == l.Code || (l.ReportWith == s.State && !keyTaken);
                } else {
                    opens = (l.ReportWith == s.State && !keyTaken) ||
                            (!f.State.IsEmpty() && l.State == f.State && !keyTaken);
                    if (!opens)
                        opens = f.IncludeRelated
                                    ? ((l.OverrideDepositWith == 0 && l.ReportWith == f.Local) ||
                                       l.DepositWith == f.Local || l.Agency == f.Local)
                                    : ((l.OverrideDepositWith == 0 && l.ReportWith == l.Code) || l.DepositWith == l.Code);
                }
                if (!opens) continue;
                if (l.ReportWith == s.State) {
                    key = f.IncludeRelated && !f.Local.IsEmpty() ? f.Local : s.State;
                    keyTaken = true;
                } else if (f.Local.IsEmpty()) {
                    key = s.State;
                    keyTaken = true;
                } else if (f.IncludeRelated) {
                    key = f.Local;
                } else {
                    key = l.Code;
                }
                // An empty key would match every line without a report-with or agency.
                if (key.IsEmpty()) continue;
                for (std::size_t k = 0; k < a.LocalLines.size(); ++k) {
                    const W2Adders::LocalTaxInfo& line = a.LocalLines[k];
                    const bool belongs = line.ReportWith == key || line.DepositWith == key || line.Agency == key ||
                                         line.Code == key || (f.Local.IsEmpty() && line.State == key);
                    // Each locality shows once on the forms of its state line.
                    if (!belongs || placed[k]) continue;
                    placed[k] = true;
                    int slot = -1;
                    if (cur.LocalityName[0].IsEmpty())
                        slot = 0;
                    else if (cur.LocalityName[1].IsEmpty() || (cur.LocalityName[1] == "XX" && reuseMarker))
                        slot = 1;
                    if (slot < 0) {
                        cur.CopyCount = counter;
                        rows.push_back(cur);
                        cur = W2CopyRow{};
                        counter = 1;
                        slot = 0;
                    } else if (!Indiana(line.Name)) {
                        ++counter;
                    }
                    cur.LocalityName[slot] = line.Name;
                    cur.LocalWages[slot] = line.Wages;
                    cur.LocalTax[slot] = line.Tax;
                }
                if (!cur.LocalityName[0].IsEmpty() && cur.LocalityName[1].IsEmpty()) {
                    cur.LocalityName[1] = "XX";
                    cur.CopyCount = counter;
                }
            }
        }
        if (!cur.StateText[0].IsEmpty() || !cur.StateText[1].IsEmpty() || !cur.LocalityName[0].IsEmpty() ||
            !cur.LocalityName[1].IsEmpty())
            rows.push_back(cur);
    }
    return rows;
}

void W2CompactAndCount(std::vector<W2CopyRow>& rows, bool compact, bool threeUp) {
    if (compact && rows.size() >= 2) {
        for (std::size_t c = 0; c + 1 < rows.size(); ++c) {
            W2CopyRow& cur = rows[c];
            W2CopyRow& next = rows[c + 1];
            bool moved = false;
            if (!next.StateText[0].IsEmpty() && next.StateText[0] != cur.StateText[0]) {
                if (cur.StateText[0].IsEmpty()) {
                    MoveState(next, 0, cur, 0);
                    moved = true;
                } else if (cur.StateText[1].IsEmpty()) {
                    MoveState(next, 0, cur, 1);
                    moved = true;
                }
            }
            if (!next.StateText[1].IsEmpty()) {
                if (cur.StateText[0].IsEmpty()) {
                    MoveState(next, 1, cur, 0);
                    moved = true;
                } else if (cur.StateText[1].IsEmpty()) {
                    MoveState(next, 1, cur, 1);
                    moved = true;
                }
            }
            if (!Free(next.LocalityName[0]) && next.LocalityName[0] != cur.LocalityName[0]) {
                if (Free(cur.LocalityName[0])) {
                    MoveLocal(next, 0, cur, 0);
                    moved = true;
                } else if (Free(cur.LocalityName[1])) {
                    MoveLocal(next, 0, cur, 1);
                    moved = true;
                }
            }
            if (!Free(next.LocalityName[1]) && next.LocalityName[0].IsEmpty()) {
                if (Free(cur.LocalityName[0])) {
                    MoveLocal(next, 1, cur, 0);
                    moved = true;
                } else if (Free(cur.LocalityName[1])) {
                    MoveLocal(next, 1, cur, 1);
                    moved = true;
                }
            }
            const bool bare = next.StateText[0].IsEmpty() && next.StateText[1].IsEmpty() &&
                              Free(next.LocalityName[0]) && Free(next.LocalityName[1]);
            if (moved && bare) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(c + 1));
        }
    }
    if (rows.empty()) rows.push_back(W2CopyRow{});
    for (W2CopyRow& r : rows) {
        int count = r.StateText[0].IsEmpty() ? 1 : 2;
        if (!r.StateText[1].IsEmpty() || rows.size() >= 2) count += 1;
        const CString& l1 = r.LocalityName[0];
        const CString& l2 = r.LocalityName[1];
        if (!threeUp) {
            if ((!l1.IsEmpty() && !Indiana(l1)) || (!Free(l2) && !Indiana(l2))) count += 1;
        } else if (!(Indiana(l1) && Indiana(l2))) {
            if (!l1.IsEmpty() && Free(l2) && !Indiana(l1))
                count += 1;
            else if (!l1.IsEmpty() && !Free(l2) && !Indiana(l2))
                count += 2;
        }
        r.CopyCount = count;
    }
}

std::vector<W2PlannedForm> W2PlanForms(const std::vector<W2CopyRow>& rows, const W2CopyKind& kind,
                                       std::size_t box12Count, std::size_t box14Count, const CString& stateFilter,
                                       const CString& localFilter, bool includeLocalCopiesForFilteredState) {
    std::vector<W2PlannedForm> plan;
    const bool oneCopy = kind.employer || kind.state || kind.local || kind.red;
    const int forms = static_cast<int>(std::max({std::size_t(1), (box14Count + 5) / 6, (box12Count + 3) / 4}));
    for (std::size_t d = 0; d < rows.size(); ++d) {
        if (d >= 1) {
            if (kind.red) break;
            if (includeLocalCopiesForFilteredState ? !stateFilter.IsEmpty() && stateFilter != "IN"
                                                   : !stateFilter.IsEmpty() && localFilter.IsEmpty())
                break;
        }
        const int count = oneCopy ? 1 : rows[d].CopyCount;
        for (int e = oneCopy || d > 0 ? 0 : -1; e < count; ++e) {
            char letter = e < 0 ? 'B' : e == 0 ? 'C' : '2';
            if (kind.employer) letter = 'D';
            if (kind.state || kind.local) letter = '1';
            for (int f = 0; f < forms; ++f) plan.push_back({static_cast<int>(d), e, f, letter});
        }
    }
    return plan;
}

void W2FillPageRecord(const W2FormValues& v, const CString& companyCode, const CString& employeeIdField,
                      const W2Adders& a, const W2CopyRow& row, const W2PlannedForm& planned,
                      vosk::w2forms::CW2FormData& r) {
    r.SequenceKey = planned.row * 100 + (planned.copy + 1) * 10 + planned.form;
    r.EmployeeId = employeeIdField;
    r.CompanyCode = companyCode;
    r.SsnText = v.truncateSsn ? W2MaskedSsn(v.employeeSsn) : v.employeeSsn;
    r.EmployerEin = v.employerEin;
    r.EmployerName = v.employerName;
    r.EmployerAddress1 = v.employerAddress1;
    r.EmployerAddress2 = v.employerAddress2;
    r.EmployerCityLine = v.employerCityStateZip;
    r.ReturnAddressLines = {v.mailerEmployerName, v.mailerEmployerAddress1, v.mailerEmployerAddress2,
                            v.mailerEmployerCityStateZip};
    r.ControlNumber = v.controlNumber;
    r.EmployeeNameLine = v.employeeName;
    r.EmployeeAddressLines = v.employeeAddress;
    if (!v.mailingAddress[0].IsEmpty()) {
        r.MailAddressLines = v.mailingAddress;
        r.ForeignMailAddress = v.mailingAddressIsForeign;
    } else if (v.employeeAddressIsForeign) {
        // A foreign home address is mailed to whole: its postal code and country are in lines 4 to 6.
        r.MailAddressLines = v.employeeAddress;
        r.ForeignMailAddress = 1;
    } else {
        r.MailAddressLines = {v.employeeAddress[0], v.employeeAddress[1], v.employeeAddress[2],
                              CString(), CString(), CString()};
        r.ForeignMailAddress = 0;
    }
    r.ForeignAddress = v.employeeAddressIsForeign;
    r.BoxAmounts = v.boxes;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t at = static_cast<std::size_t>(planned.form) * 4 + k;
        const bool here = at < a.Box12Entries.size();
        r.Box12Code[k] = here ? a.Box12Entries[at].Code : CString();
        r.Box12Amount[k] = here ? a.Box12Entries[at].Amount : 0;
    }
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t at = static_cast<std::size_t>(planned.form) * 6 + k;
        const bool here = at < a.Box14Entries.size();
        r.Box14Label[k] = here ? a.Box14Entries[at].Code.Left(50) : CString();
        r.Box14Amount[k] = here ? a.Box14Entries[at].Amount : 0;
        r.Box14Text[k] = here ? a.Box14Entries[at].Text : CString();
    }
    const int marks[] = {v.statutoryChecked,          v.deceasedChecked,     v.pensionPlanChecked,
                         v.thirdPartySickPayChecked, v.householdEmpChecked, v.deferredCompChecked};
    for (std::size_t k = 0; k < 6; ++k)
        if (marks[k]) r.Box13Marks[k] = "X";
    for (std::size_t i = 0; i < 2; ++i) {
        r.StateIdText[i] = row.StateText[i];
        if (row.StateText[i] == kFliRow)
            r.FliPlanText = row.FliPlanNumber[i];
        else
            r.StateWages[i] = row.StateWages[i];
        r.StateTax[i] = row.StateTax[i];
    }
    r.LocalityName[0] = row.LocalityName[0];
    r.LocalWages[0] = row.LocalWages[0];
    r.LocalTax[0] = row.LocalTax[0];
    const bool marker = row.LocalityName[1] == "XX";
    r.LocalityName[1] = marker ? CString() : row.LocalityName[1];
    r.LocalWages[1] = marker ? 0 : row.LocalWages[1];
    r.LocalTax[1] = marker ? 0 : row.LocalTax[1];
}

bool W2SortKey(const CString& sortText, const std::function<std::optional<CString>(const CString& name)>& field,
               CString& key) {
    std::vector<CString> parts;
    for (int start = 0;;) {
        const int comma = sortText.Find(',', start);
        parts.push_back(comma < 0 ? sortText.Mid(start) : sortText.Mid(start, comma - start));
        if (comma < 0) break;
        start = comma + 1;
    }
    bool named = false;
    for (CString p : parts) {
        p.MakeLower();
        p.Trim(kWhite);
        if (p == "taxform") {
            named = true;
            break;
        }
    }
    CString built = named ? CString() : CString("W2 ");
    for (CString p : parts) {
        p.MakeLower();
        p.Replace(" desc", "");
        p.Replace(" asc", "");
        p.Trim(kWhite);
        p.MakeUpper();
        p.Replace("EINFO.", "");
        std::optional<CString> value = field(p);
        if (!value) return false;
        value->Trim(kWhite);
        built += *value + " ";
    }
    if (!built.IsEmpty()) key = built.Left(20);
    return true;
}

}  // namespace vosk::w2print

#include "procpayroll/forms/f1099/F1099Records.h"

namespace vosk::f1099 {

namespace {

constexpr const char* kWhite = " \t\r\n";

// The state a locality filter names: its first two characters.
bool LocalNamesOtherState(const CString& localFilter, const CString& state) {
    return !localFilter.IsEmpty() && localFilter.Left(2) != state;
}

}  // namespace

std::array<double*, 10> C1099RInfo::Boxes() {
    return {&grossDistribution,     &taxableAmount, &capitalGain,
            &federalWithheld,       &employeeContributions,
            &netUnrealizedAppreciation, &otherAmount, &totalDistributionPercent,
            &totalEmployeeContributions, &amountAllocableToIrr};
}

std::array<double, 10> C1099RInfo::Boxes() const {
    auto& self = const_cast<C1099RInfo&>(*this);
    std::array<double, 10> out{};
    auto boxes = self.Boxes();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = *boxes[i];
    return out;
}

void F1099Lines::AddStateLine(const CString& state, double withheld, double wages, const CString& stateEin) {
    if (!stateFilter.IsEmpty() && stateFilter != state) return;
    if (LocalNamesOtherState(localFilter, state)) return;
    bool matched = false;
    for (CSITWInfo& line : stateLines)
        if (line.state == state) {
            line.withheld += withheld;
            line.wages += wages;
            matched = true;
        }
    int mark = 0;
    if (!matched) {
        CSITWInfo line;
        line.state = state;
        line.stateEin = stateEin;
        line.wages = wages;
        line.withheld = withheld;
        line.isMaPfml = state == "MAPFML" ? 1 : 0;
        mark = line.isMaPfml;
        stateLines.push_back(line);
    }
    AddStateTotal(state, wages, withheld, mark);
}

void F1099Lines::AddStateTotal(const CString& state, double wages, double withheld, int isMaPfml) {
    bool matched = false;
    for (CTotalSITWInfo& total : stateTotals)
        if (total.state == state) {
            total.withheld += withheld;
            total.wages += wages;
            total.formCount += 1;
            matched = true;
        }
    if (!matched) stateTotals.push_back({state, 1, wages, withheld, isMaPfml});
}

void F1099Lines::AddStateLineR(const CString& state, double withheld, double wages, const CString& stateEin) {
    if (!stateFilter.IsEmpty() && stateFilter != state) return;
    if (LocalNamesOtherState(localFilter, state)) return;
    bool matched = false;
    for (CSITWRInfo& line : stateLinesR)
        if (line.state == state) {
            line.withheld += withheld;
            line.wages += wages;
            matched = true;
        }
    if (!matched) stateLinesR.push_back({state, stateEin, wages, withheld});
    AddStateTotalR(state, wages, withheld);
}

void F1099Lines::AddStateTotalR(const CString& state, double wages, double withheld) {
    bool matched = false;
    for (CTotalSITWRInfo& total : stateTotalsR)
        if (total.state == state) {
            total.withheld += withheld;
            total.wages += wages;
            total.formCount += 1;
            matched = true;
        }
    if (!matched) stateTotalsR.push_back({state, 1, wages, withheld});
}

void F1099Lines::AddLocalLine(const CString& code, const CString& state, const CString& code2,
                              const CString& description, double wages, double withheld) {
    if (!localFilter.IsEmpty() && localFilter != code) return;
    if (!stateFilter.IsEmpty() && stateFilter != state) return;
    bool matched = false;
    for (LocalTaxInfo& line : localLines)
        if (line.code == code) {
            line.wages += wages;
            line.withheld += withheld;
            matched = true;
        }
    if (!matched) localLines.push_back({state, code, description, code2, wages, withheld});
    AddLocalTotal(code, state, description, wages, withheld);
}

void F1099Lines::AddLocalTotal(const CString& code, const CString& state, const CString& description, double wages,
                               double withheld) {
    bool matched = false;
    for (LocalTaxTotalInfo& total : localTotals)
        if (total.code == code) {
            total.wages += wages;
            total.withheld += withheld;
            total.formCount += 1;
            matched = true;
        }
    if (!matched) localTotals.push_back({state, code, description, state, 1, wages, withheld});
}

void F1099Lines::AddToMiscNecTotals(const C1099MInfo& form) {
    for (std::size_t i = 0; i < form.boxAmounts.size(); ++i) miscNecTotals.boxAmounts[i] += form.boxAmounts[i];
}

void F1099Lines::AddToRTotals(const C1099RInfo& form) {
    auto to = rTotals.Boxes();
    auto from = form.Boxes();
    for (std::size_t i = 0; i < to.size(); ++i) *to[i] += from[i];
}

CString FormDisplayName(const CString& formCode) {
    if (formCode == "1099M") return "1099-MISC";
    if (formCode == "1099NEC") return "1099-NEC";
    return {};
}

bool DirectSalesMarked(const CString& formCode, int year, const std::array<double, 16>& boxes) {
    if (year >= 2020 && boxes[6] >= 5000.00) return true;
    return formCode == "1099NEC" && year >= 2021 && boxes[1] >= 5000.00;
}

const std::vector<F1099Minimum>& MiscMinimums() {
    // The filing thresholds of the boxes, by the years each box meant what the message names
    // (box 7 held nonemployee compensation until 2019; crop insurance moved from 10 to 9 and the
    // section 409A deferrals from 15a to 12 in 2020).
    static const std::vector<F1099Minimum> table = {
        {0, 0, 0, 600.00, "Box 1 (rents): $%.2f below minimum of $600.00 - skipping"},
        {1, 0, 0, 10.00, "Box 2 (royalties): $%.2f below minimum of $10.00 - skipping"},
        {2, 0, 0, 600.00, "Box 3 (other): $%.2f below minimum of $600.00 - skipping"},
        {5, 0, 0, 600.00, "Box 6 (medical): $%.2f below minimum of $600.00 - skipping"},
        {6, 0, 2019, 600.00, "Box 7 (non-empl): $%.2f below minimum of $600.00 - skipping"},
        {7, 0, 0, 10.00, "Box 8 (substitute): $%.2f below minimum of $10.00 - skipping"},
        {8, 2020, 0, 600.00, "Box 9 (crops): $%.2f below minimum of $600.00 - skipping"},
        {9, 0, 2019, 600.00, "Box 10 (crops): $%.2f below minimum of $600.00 - skipping"},
        {11, 2020, 0, 600.00, "Box 12 (Section 409a Deferrals): $%.2f below minimum of $600.00 - skipping"},
        {14, 0, 2019, 600.00, "Box 15a (Section 409a Deferrals): $%.2f below minimum of $600.00 - skipping"},
    };
    return table;
}

std::vector<CString> ApplyMinimums(int year, std::array<double, 16>& boxes) {
    std::vector<CString> lines;
    for (const F1099Minimum& m : MiscMinimums()) {
        if (m.fromYear && year < m.fromYear) continue;
        if (m.toYear && year > m.toYear) continue;
        double& amount = boxes[static_cast<std::size_t>(m.box)];
        if (amount > 0 && amount < m.minimum) {
            CString line;
            line.Format(m.message, amount);
            lines.push_back(line);
            amount = 0;
        }
    }
    return lines;
}

std::optional<CString> SortKey(const CString& sort, const CString& prefix,
                               const std::function<std::optional<CString>(const CString& name)>& field) {
    std::vector<CString> parts;
    for (int start = 0;;) {
        const int comma = sort.Find(',', start);
        parts.push_back(comma < 0 ? sort.Mid(start) : sort.Mid(start, comma - start));
        if (comma < 0) break;
        start = comma + 1;
    }
    bool namesTaxForm = false;
    for (CString p : parts) {
        p.MakeLower();
        p.Trim(kWhite);
        if (p == "taxform") namesTaxForm = true;
    }
    CString key = namesTaxForm ? CString() : prefix + " ";
    for (CString p : parts) {
        p.Replace(" desc", "");
        p.Replace(" asc", "");
        p.Replace(" DESC", "");
        p.Replace(" ASC", "");
        p.Trim(kWhite);
        p.MakeUpper();
        if (p.IsEmpty()) continue;
        std::optional<CString> value = field(p);
        if (!value) return std::nullopt;
        value->Trim(kWhite);
        key += *value + " ";
    }
    return key;
}

CString ContactText(const CString& name, const CString& phone) {
    if (phone.CompareNoCase("none") == 0) return {};
    CString text = "For questions contact: ";
    if (!name.IsEmpty()) text += name + " at ";
    return text + phone;
}

CString CityLine(const CString& city, const CString& state, const CString& zip) {
    CString line;
    line.Format("%s, %s  %s", static_cast<const char*>(city), static_cast<const char*>(state),
                static_cast<const char*>(zip));
    return line;
}

CString OverrideCityLine(const CString& city, const CString& state, const CString& zip) {
    CString line;
    line.Format("%s, %s %s", static_cast<const char*>(city), static_cast<const char*>(state),
                static_cast<const char*>(zip));
    return line;
}

F1099DocumentName DocumentNameFor(const F1099CopyFlags& copies, bool companyBatch, bool corrections,
                                  const CString& formCode, const CString& co, int year, const CString& state,
                                  const CString& local) {
    F1099DocumentName n;
    const char* f = formCode;
    const char* c = co;
    if (companyBatch) {
        n.tag = co + "_BATCH";
        n.copiesText = "Company";
        n.title.Format("%s %s %d Batch", f, c, year);
    } else if (copies.employee) {
        n.tag = co + "_EE";
        n.copiesText = "employee";
        n.title.Format("%s %s %d Employee Copies", f, c, year);
    } else if (copies.employer) {
        n.tag = co + "_ER";
        n.copiesText = "employer";
        n.title.Format("%s %s %d Employer Copies", f, c, year);
    } else if (copies.irs) {
        n.tag = co + "_RED";
        n.copiesText = "IRS red";
        n.title.Format("%s %s %d IRS Red Copies", f, c, year);
    } else if (copies.stateLocal && !local.IsEmpty()) {
        n.tag = co + "_LOCAL_" + local;
        n.copiesText = "Local Copy: " + local;
        n.title.Format("%s %s %d %s Local Copy", f, c, year, static_cast<const char*>(local));
    } else if (copies.stateLocal && !state.IsEmpty()) {
        n.tag = co + "_STATE_" + state;
        n.copiesText = "State Copy: " + state;
        n.title.Format("%s %s %d %s State Copy", f, c, year, static_cast<const char*>(state));
    }
    if (corrections && !n.tag.IsEmpty()) {
        n.tag += "_C";
        n.copiesText += " (corrected)";
        n.title.Format("%s 1099C forms for %d", c, year);
    }
    return n;
}

CString DocumentFileName(const CString& formCode, int year, const CString& tag, const CString& stamp) {
    CString name;
    name.Format("%s%02d_%s_%s.PDF", static_cast<const char*>(formCode), ((year % 100) + 100) % 100,
                static_cast<const char*>(tag), static_cast<const char*>(stamp));
    return name;
}

CString PortalFileName(const CString& co, const CString& formCode, int year, const CString& tag,
                       const CString& stamp) {
    CString name;
    name.Format("%s_%s_%d_%s_%s.PDF", static_cast<const char*>(co), static_cast<const char*>(formCode), year,
                static_cast<const char*>(tag), static_cast<const char*>(stamp));
    return name;
}

}  // namespace vosk::f1099

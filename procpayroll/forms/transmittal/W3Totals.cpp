#include "procpayroll/forms/transmittal/W3Totals.h"

#include <cstdio>
#include <string_view>

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/forms/w2/W2Lines.h"

namespace vosk::forms {

namespace {

std::string Slot(const char* format, int n) {
    char key[32];
    std::snprintf(key, sizeof key, format, n);
    return key;
}

std::string Text(const CPropertiesBlock& block, const std::string& key) {
    return static_cast<const char*>(block.GetValue(key.c_str()));
}

double Number(const CPropertiesBlock& block, const std::string& key) { return block.GetValueDouble(key.c_str()); }

bool FederalBox(const std::string& code) {
    return code.size() == 1 && code[0] >= '1' && code[0] <= '6';
}

// The Kentucky credits a record may carry beside its Kentucky state line. The "…S" parts are
// state tax, the "…C" parts local tax; either adds tax only: the line's wages are the state's.
struct KentuckyCredit {
    const char* code;
    bool state;
};
constexpr KentuckyCredit kKentuckyCredits[] = {
    {"KREDAS", true}, {"KREDAC", false}, {"KJDAC", false}, {"KJDAS", true}};

// The box 12 codes the W-3's box 12a totals: "Box 12a—Deferred compensation. Enter the total of
// all amounts reported with codes D through H, S, Y, AA, BB, and EE in box 12 on Forms W-2"; the
// codes A through C, J through R, T through W, Z, DD and FF through II are not reported on the W-3
// (IRS, General Instructions for Forms W-2 and W-3 (2025), Specific Instructions for Form W-3).
// Code CC (HIRE exempt wages, 2010 only) is the W-3's box 12b of that year.
constexpr std::string_view kDeferredCompensationCodes[] = {"D", "E", "F", "G", "H", "S", "Y", "AA", "BB", "EE"};
constexpr std::string_view kHireExemptWagesCode = "CC";

// The box 12 code of a W-2 box definition ("12D" gives "D"); empty for any other box.
std::string_view Box12Code(const std::string& boxCode) {
    if (boxCode.size() <= 2 || boxCode.compare(0, 2, "12") != 0) return {};
    return std::string_view(boxCode).substr(2);
}

bool DeferredCompensation(std::string_view code) {
    for (std::string_view deferred : kDeferredCompensationCodes)
        if (code == deferred) return true;
    return false;
}

}  // namespace

std::string W3EmployeeFilter(const std::string& jobFilter, bool skipOnline, const std::string& co, int year) {
    std::string filter = jobFilter;
    if (!filter.empty()) filter += " AND ";
    filter += " IsNull( taxForm, 'W2') = 'W2'";
    if (!skipOnline) return filter;
    std::string quoted;
    for (char c : co) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    char y[16];
    std::snprintf(y, sizeof y, "%04d", year);
    return filter + " AND " + " id NOT IN (SELECT id FROM EServices WHERE co = '" + quoted +
           "' AND active = 1 AND service = 'Web W2s' and startDate <= '12/31/" + y + "' AND endDate >= '12/31/" + y +
           "') ";
}

void W3Totals::AddTo(const std::string& key, double amount) {
    totals_.SetAtDouble(key.c_str(), round(totals_.GetValueDouble(key.c_str()) + amount, 2));
}

void W3Totals::AddRecord(const W2RecordTexts& record, const std::vector<W2BoxDefinition>& definitions,
                         const W3Warning& warn) {
    CPropertiesBlock federal(record.federal.c_str(), 10, 0, 1);
    if (federal.GetValueBool("HasPuertoRico")) return;

    // Boxes 1 to 11 as the W-2 prints them, and its refusal of a box below zero.
    vosk::w2print::W2FormValues form;
    std::vector<CString> unused;
    vosk::w2print::W2ReadBoxes(
        federal,
        [&definitions](const char* code) -> std::optional<CString> {
            for (const W2BoxDefinition& d : definitions)
                if (d.boxCode == code) return CString(d.dataKey.c_str());
            return std::nullopt;
        },
        include3PSP_, form, unused);
    const CString negative = vosk::w2print::W2NegativeBoxes(form.boxes);
    if (!negative.IsEmpty()) {
        ++refused_;
        const CPropertiesBlock company(record.company.c_str(), 10, 0, 1);
        const CString text =
            vosk::w2print::W2NegativeBoxWarning(company.GetValue("co_name"), record.employeeId.c_str(), negative);
        if (warn) warn(static_cast<const char*>(text));
        return;
    }

    bool positive = false;
    for (const W2BoxDefinition& box : definitions) {
        double amount = Number(federal, box.dataKey);
        double sickPayTax = 0;
        if (include3PSP_ && FederalBox(box.boxCode)) {
            double part = Number(federal, box.dataKey + "3PSP");
            if (part != 0) {
                amount += part;
                sickPay_ = true;
                if (box.boxCode == "2") sickPayTax = part;
            }
        }
        if (amount > 0) positive = true;
        AddTo(box.dataKey, amount);
        if (sickPayTax != 0) AddTo("FITW3P", sickPayTax);
    }
    if (positive) ++w2Count_;

    CPropertiesBlock state(record.state.c_str(), 10, 0, 1);
    for (int n = 1; !record.state.empty(); ++n) {
        const std::string code = Text(state, Slot("State%d", n));
        if (code.empty()) break;
        double wages = Number(state, code + "Wages"), withheld = Number(state, code + "Withheld");
        if (include3PSP_) {
            wages += Number(state, code + "Wages3PSP");
            withheld += Number(state, code + "Withheld3PSP");
        }
        if (wages != 0 || withheld != 0) AddStateTotal(code, wages, withheld);
        if (code != "KY") continue;
        for (const KentuckyCredit& credit : kKentuckyCredits) {
            double amount = Number(federal, credit.code);
            if (amount <= 0) continue;
            if (credit.state)
                AddStateTotal("KY", 0, amount);
            else
                AddLocalTotal(credit.code, "KY", std::string("KY-") + credit.code, 0, amount);
        }
    }

    CPropertiesBlock local(record.local.c_str(), 10, 0, 1);
    for (int n = 1; !record.local.empty(); ++n) {
        const std::string code = Text(local, Slot("Local%d", n));
        if (code.empty()) break;
        double wages = Number(local, code + "Wages"), withheld = Number(local, code + "Withheld");
        if (wages != 0 || withheld != 0)
            AddLocalTotal(code, code.substr(0, 2), Text(local, Slot("Local%dDescription", n)), wages, withheld);
    }
}

void W3Totals::AddStateTotal(const std::string& state, double wages, double withheld) {
    bool found = false;
    for (W3StateTotal& entry : states_) {
        if (entry.state != state) continue;
        entry.wages = round(entry.wages + wages, 2);
        entry.withheld = round(entry.withheld + withheld, 2);
        ++entry.formCount;
        found = true;
    }
    if (!found) states_.push_back({state, 1, round(wages, 2), round(withheld, 2)});
}

void W3Totals::AddLocalTotal(const std::string& code, const std::string& state, const std::string& description,
                             double wages, double withheld) {
    bool found = false;
    for (W3LocalTotal& entry : locals_) {
        if (entry.code != code) continue;
        entry.wages = round(entry.wages + wages, 2);
        entry.withheld = round(entry.withheld + withheld, 2);
        ++entry.formCount;
        found = true;
    }
    if (!found) locals_.push_back({state, code, description, state, 1, round(wages, 2), round(withheld, 2)});
}

CPropertiesBlock W3Totals::Totals() const {
    CPropertiesBlock block = totals_;
    block.SetAtBool("ThirdPartySickPay", sickPay_ ? 1 : 0);
    return block;
}

W3Boxes W3Totals::ComputeBoxes(const std::vector<W2BoxDefinition>& definitions,
                               const std::function<std::string(const std::string&)>& stateNumber,
                               const W3Warning& warn) const {
    const CPropertiesBlock totals = Totals();
    W3Boxes boxes;
    boxes.thirdPartySickPay = totals.GetValueBool("ThirdPartySickPay") != 0;
    for (const W2BoxDefinition& box : definitions) {
        const std::string& code = box.boxCode;
        const double amount = Number(totals, box.dataKey);
        int number = 0;
        bool plain = !code.empty() && code.size() <= 2 && code.find_first_not_of("0123456789") == std::string::npos;
        if (plain) number = std::stoi(code);
        if (plain && code[0] != '0' && number >= 1 && number <= 11) {
            boxes.box[number] = amount;
        } else if (const std::string_view box12 = Box12Code(code); DeferredCompensation(box12)) {
            boxes.box12a = round(boxes.box12a + amount, 2);
        } else if (box12 == kHireExemptWagesCode) {
            boxes.box12b = round(boxes.box12b + amount, 2);
        }
    }
    boxes.box14 = Number(totals, "FITW3P");
    for (const W3StateTotal& s : states_) {
        boxes.box16 = round(boxes.box16 + s.wages, 2);
        boxes.box17 = round(boxes.box17 + s.withheld, 2);
    }
    if (states_.size() > 1) {
        boxes.box15 = "X";
    } else if (states_.size() == 1) {
        const std::string& code = states_[0].state;
        try {
            boxes.box15 = code + "    " + stateNumber(code);
        } catch (...) {
            if (warn) warn("Error getting state totals information.");
            boxes.box15 = code;
        }
    }
    for (const W3LocalTotal& l : locals_) {
        boxes.box18 = round(boxes.box18 + l.wages, 2);
        boxes.box19 = round(boxes.box19 + l.withheld, 2);
    }
    return boxes;
}

}  // namespace vosk::forms

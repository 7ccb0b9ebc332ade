#include "procpayroll/yearend/efw2/Efw2Employee.h"

#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/textfold.h"
#include "procpayroll/yearend/YearEndAmounts.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vosk::efw2 {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string_view Trim(std::string_view s, std::string_view blanks = " \t\n\v\f\r") {
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
bool StartsWith(std::string_view s, std::string_view start) { return s.substr(0, start.size()) == start; }

bool OneOf(std::string_view code, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// ---- The tax lines by year-end code, in the order they are tried: the first match decides. ----

enum class TaxEffect { Fitw, Fitw3P, Ss, Ss3P, SsPe, Med, Med3P, MedPe, Eic, None };

struct TaxRule {
    std::initializer_list<std::string_view> codes;  // empty: by prefix
    std::string_view prefix;
    bool needsCompanySickPay;
    TaxEffect effect;
};

const TaxRule kTaxRules[] = {
    {{"FITW", "FITW43", "FITWPR", "FITW43PR"}, "", false, TaxEffect::Fitw},
    {{"FITW3P", "FITW433P"}, "", true, TaxEffect::Fitw3P},
    {{"SS", "SS43", "SSPR", "SS43PR"}, "", false, TaxEffect::Ss},
    {{"SS3P", "SS433P"}, "", true, TaxEffect::Ss3P},
    {{"SSPE"}, "", false, TaxEffect::SsPe},
    {{"MED", "MED43", "MEDPR", "MED43PR"}, "", false, TaxEffect::Med},
    {{"MED3P", "MED433P"}, "", true, TaxEffect::Med3P},
    {{"MEDPE"}, "", false, TaxEffect::MedPe},
    {{}, "EIC", false, TaxEffect::Eic},
};

TaxEffect TaxEffectOf(std::string_view code, bool companySickPay) {
    for (const TaxRule& r : kTaxRules) {
        bool match = r.codes.size() ? OneOf(code, r.codes) : StartsWith(code, r.prefix);
        if (!match) continue;
        if (r.needsCompanySickPay && !companySickPay) continue;
        return r.effect;
    }
    return TaxEffect::None;
}

// ---- The W-2 boxes of earnings and deductions. ----

double* BoxField(EmployeeWageAmounts& a, std::string_view box) {
    struct Row {
        std::string_view box;
        double EmployeeWageAmounts::*field;
    };
    static const Row kBoxes[] = {
        {"2", &EmployeeWageAmounts::fitWithheld},       {"4", &EmployeeWageAmounts::ssTax},
        {"6", &EmployeeWageAmounts::medicareTax},       {"7", &EmployeeWageAmounts::ssTips},
        {"8", &EmployeeWageAmounts::allocatedTips},     {"9", &EmployeeWageAmounts::eicAmount},
        {"10", &EmployeeWageAmounts::dependentCare},    {"12A", &EmployeeWageAmounts::uncollectedTipTax},
        {"12B", &EmployeeWageAmounts::uncollectedTipTax}, {"12C", &EmployeeWageAmounts::box12C},
        {"12D", &EmployeeWageAmounts::box12D},          {"12E", &EmployeeWageAmounts::box12E},
        {"12F", &EmployeeWageAmounts::box12F},          {"12G", &EmployeeWageAmounts::box12G},
        {"12H", &EmployeeWageAmounts::box12H},          {"12M", &EmployeeWageAmounts::box12M},
        {"12N", &EmployeeWageAmounts::box12N},          {"12Q", &EmployeeWageAmounts::box12Q},
        {"12R", &EmployeeWageAmounts::box12R},          {"12S", &EmployeeWageAmounts::box12S},
        {"12T", &EmployeeWageAmounts::box12T},          {"12V", &EmployeeWageAmounts::box12V},
        {"12W", &EmployeeWageAmounts::box12W},          {"12Y", &EmployeeWageAmounts::box12Y},
        {"12Z", &EmployeeWageAmounts::box12Z},          {"12AA", &EmployeeWageAmounts::box12AA},
        {"12BB", &EmployeeWageAmounts::box12BB},        {"12DD", &EmployeeWageAmounts::box12DD},
        {"12EE", &EmployeeWageAmounts::box12EE},        {"12FF", &EmployeeWageAmounts::box12FF},
        {"12GG", &EmployeeWageAmounts::box12GG},        {"12HH", &EmployeeWageAmounts::box12HH},
        {"12II", &EmployeeWageAmounts::box12II},
    };
    for (const Row& r : kBoxes)
        if (r.box == box) return &(a.*r.field);
    return nullptr;  // "11", "12J", "12K", "12L", "12P" and every other box add nothing
}

// An amount into its W-2 box. Social security tips (box 7) of an earning come out of the social
// security wages the tax lines gave, as the W-2 moves them from box 3 to box 7; a Puerto Rico file
// reports the W-2PR's tips apart and leaves its wages whole.
void ApplyBox(EmployeeWageAmounts& a, std::string_view box, double amount, bool earning, const AmountRules& rules) {
    if (double* field = BoxField(a, box)) *field += amount;
    if (box == "7" && earning && rules.fileState != "PR") a.ssWages -= amount;
}

}  // namespace

// ---- Identity ----

std::string EmployeeSsn(std::string_view text, bool& valid) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    valid = digits.size() == 9;
    return valid ? digits : std::string(9, '0');
}

void NormalizeSSN(std::string& ssn) {
    if (ssn.size() != 9) {
        ssn = "000000000";
        return;
    }
    const std::string_view n = ssn, area = n.substr(0, 3), group = n.substr(3, 2), serial = n.substr(5);
    const bool neverIssued = area == "000" || area == "666" || area[0] == '9' || group == "00" || serial == "0000";
    if (neverIssued || OneOf(n, {"111111111", "333333333", "123456789"})) ssn = "000000000";
}

Surname CleanSurname(std::string_view stored) {
    // The file's one folding first: letters with marks as their plain letters (MÜLLER is MULLER),
    // control characters and line breaks out. Then trailing blanks go and letters are raised.
    const std::string folded = vosk::FoldFileText(stored);
    std::string_view lastname = folded;
    std::size_t end = lastname.find_last_not_of(" ");
    std::string work = Upper(std::string(end == std::string_view::npos ? "" : lastname.substr(0, end + 1)));
    // A leading O, MC or MAC is joined to the name: its blank is dropped with the other marks.
    static const std::pair<std::string_view, std::size_t> kPrefixes[] = {{"O ", 1}, {"MC ", 2}, {"MAC ", 3}};
    for (const auto& [prefix, at] : kPrefixes)
        if (StartsWith(work, prefix)) {
            work[at] = ',';
            break;
        }
    std::string name;
    for (char c : work)
        if (IsAsciiLetter(c) || c == ' ' || c == '-') name += c;
    name = Upper(name);
    // Blanks between words stand as one, none at either end.
    std::string spaced;
    for (char c : name)
        if (c != ' ' || (!spaced.empty() && spaced.back() != ' ')) spaced += c;
    while (!spaced.empty() && spaced.back() == ' ') spaced.pop_back();
    name = spaced;
    // Suffixes, each tried once in this order; a later one found replaces an earlier.
    static const std::string_view kSuffixes[] = {" PHD", " ESQ", " III", " LPN", " RPN", " JR",
                                                 " MD",  " SR",  " IV",  " II",  " V"};
    std::string suffix;
    for (std::string_view s : kSuffixes)
        if (name.size() > s.size() && EndsWith(name, s)) {
            suffix = std::string(s.substr(1));
            name.resize(name.size() - s.size());
        }
    if (name.size() > 20) name.resize(20);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    suffix.resize(4, ' ');
    return {name, suffix};
}

Surname EmployeeSurname(std::string_view lastname, std::string_view suffix) {
    Surname surname = CleanSurname(lastname);
    if (surname.suffix != "    ") return surname;
    std::string letters;
    for (char c : vosk::FoldFileText(suffix))
        if (IsAsciiLetter(c) && letters.size() < 4) letters += c;
    surname.suffix = Upper(letters);
    surname.suffix.resize(4, ' ');
    return surname;
}

std::string CleanGivenName(std::string_view stored) {
    std::string kept;
    for (char c : vosk::FoldFileText(stored))
        if (IsAsciiLetter(c) || c == ' ') kept += c;
    std::string name = Upper(std::string(Trim(kept, " ")));
    if (name.size() > 15) name.resize(15);
    return name;
}

std::string CleanAddressText(std::string_view stored, std::size_t width) {
    std::string out = vosk::FoldFileTextUpper(Trim(vosk::FoldFileText(stored), " "));
    if (out.size() > width) out.resize(width);
    return out;
}

// ---- Amounts ----

double EmployeeWageAmounts::PrBox(int box) const {
    for (int i = 0; i < 14; ++i)
        if (kPrBoxes[i] == box) return prBox[i];
    return 0;
}

bool LineSkipped(const YtdLine& line) {
    if (line.amount == 0 && line.taxable == 0) return true;
    if (line.det == "E" || line.det == "D") return !line.codeFound || line.amount == 0;
    return false;
}

void AddYtdLine(EmployeeWageAmounts& a, const YtdLine& line, const AmountRules& rules) {
    if (LineSkipped(line)) return;
    const double amount = line.amount, taxable = line.taxable;
    if (line.det == "T") {
        if (EndsWith(line.code, "PR")) a.hasPrTax = true;
        // New Jersey's unemployment, health and workforce contributions and its disability
        // contributions, each kept to the cent.
        if (rules.fileState == "NJ") {
            if (line.code == "NJHI-E" || line.code == "NJSUI-E" || line.code == "NJWD-E")
                a.njSuiHiWdWithheld = ::round(a.njSuiHiWdWithheld + amount, 2);
            else if (line.code == "NJSDI-E")
                a.njSdiWithheld = ::round(a.njSdiWithheld + amount, 2);
        }
        if (rules.fileState == "MD" && StartsWith(line.code, "MD-") && !line.stateIncomeTax) a.mdLocalTax += amount;
        switch (TaxEffectOf(line.code, rules.companyThirdPartySickPay)) {
        case TaxEffect::Fitw:
            a.wagesTipsOther += taxable;
            a.fitTaxableWages += taxable;
            a.fitWithheld += amount;
            break;
        case TaxEffect::Fitw3P:
            a.fitWithheld += amount;
            a.fitThirdPartySickPay += amount;
            if (amount > 0) a.thirdPartySickPay = true;
            break;
        case TaxEffect::Ss:
            a.ssWages += taxable;
            a.ssTax += amount;
            break;
        case TaxEffect::Ss3P:
            a.ssTax += amount;
            if (amount > 0) a.thirdPartySickPay = true;
            break;
        case TaxEffect::SsPe:
            a.ssWages -= taxable;
            break;
        case TaxEffect::Med:
            a.medicareWages += taxable;
            a.medicareTax += amount;
            break;
        case TaxEffect::Med3P:
            a.medicareTax += amount;
            if (amount > 0) a.thirdPartySickPay = true;
            break;
        case TaxEffect::MedPe:
            a.medicareWages -= taxable;
            break;
        case TaxEffect::Eic:
            a.eicAmount -= amount;
            break;
        case TaxEffect::None:
            // Unemployment and Indiana county lines feed the state records only; a state income
            // tax of the file's state gives the state amounts. Several such lines add up.
            if (EndsWith(line.code, "SUI")) {
                a.suiTotalWages += line.hours;
                a.suiTaxableWages += taxable;
            } else if (StartsWith(line.code, "IN-")) {
                a.indianaCountyTax += amount;
            } else if (line.stateIncomeTax) {
                if (a.stateCode.empty()) a.stateCode = line.code.substr(0, 2);
                a.stateWages += taxable;
                a.stateTax += amount;
            }
            break;
        }
    } else if (line.det == "E") {
        if (line.retirementPlan) a.retirementPlan = true;
        if (line.type.find("MemoERMatch") != std::string::npos) {
            if (amount > 0) a.memoEmployerMatch = true;
        } else if (!line.w2Box.empty()) {
            // An "Add" earning counts its size in whole cents, as the W-2 counts it.
            ApplyBox(a, line.w2Box, line.type == "Add" ? vosk::yearend::AddCut(amount) : amount, true, rules);
        }
    } else if (line.det == "D") {
        if (line.retirementPlan) a.retirementPlan = true;
        // Kentucky's development area deductions by the deduction's type, Massachusetts' deductions
        // by the company's group.
        if (rules.fileState == "KY") {
            if (line.type.starts_with("KREDA")) a.kyKreda += amount;
            else if (line.type.starts_with("KJDA")) a.kyKjda += amount;
            else if (line.type.starts_with("KIRA")) a.kyKira += amount;
            else if (line.type.starts_with("KIDA")) a.kyKida += amount;
        }
        if (rules.fileState == "MA" && line.maGroup) a.maW2MagDeductions += amount;
        if (!line.w2Box.empty()) {
            // An "Add" deduction counts its size in whole cents, never negative.
            double value = Upper(line.type.substr(0, 3)) == "ADD" ? vosk::yearend::AddCut(amount) : amount;
            ApplyBox(a, line.w2Box, value, false, rules);
        }
    }
    if (rules.fileState == "PR") {
        for (int i = 0; i < 14; ++i) {
            a.prBox[i] += line.prGroups[i];
            if (a.prBox[i] < 0) a.prBox[i] = -a.prBox[i];
        }
    }
}

void FinishAmounts(EmployeeWageAmounts& a) {
    if (a.ssWages < 0 && a.ssTips != 0) {
        a.ssTips += a.ssWages;
        a.ssWages = 0;
    }
    a.socialSecurityAndMedicareTax = a.ssTax + a.medicareTax;
}

void AddMarylandCountyTax(EmployeeWageAmounts& a) {
    a.stateTax += a.mdLocalTax;
    a.mdLocalTax = 0;
}

// ---- Decision ----

Decision SelectEmployee(const EmployeeWageAmounts& a, const Selection& s, bool& mqgeFound) {
    if (!s.fileState.empty()) {
        if (s.fileState == "PR") return a.hasPrTax ? Decision::Write : Decision::NotCandidate;
        return a.stateWages > 0 || a.stateTax > 0 ? Decision::Write : Decision::NotCandidate;
    }
    if (a.hasPrTax) return Decision::PuertoRico;
    const double tested[] = {a.ssWages,  a.ssTips,  a.ssTax,  a.uncollectedTipTax, a.medicareWages,
                             a.medicareTax, a.wagesTipsOther, a.fitWithheld, a.eicAmount, a.box12V,
                             a.box12C,  a.allocatedTips, a.box12D, a.box12E, a.box12F,
                             a.box12Y,  a.box12G,  a.box12H,  a.fitThirdPartySickPay, a.box12R,
                             a.box12S,  a.box12T,  a.box12M,  a.box12N,  a.dependentCare,
                             a.box12Q,  a.box12Z,  a.box12AA, a.box12BB, a.box12DD,
                             a.box12EE, a.box12FF, a.box12GG, a.box12HH, a.box12II};
    bool candidate = std::any_of(std::begin(tested), std::end(tested), [](double v) { return v > 0; });
    bool negative = std::any_of(std::begin(tested), std::end(tested), [](double v) { return v < 0; });
    bool mqge = !s.skipMqge && a.ssWages == 0 && a.ssTips == 0 && a.medicareWages != 0;
    if (mqge) mqgeFound = true;
    if (negative) return Decision::Negative;
    if (!candidate) return Decision::NotCandidate;
    if (s.skipMqge) return Decision::Write;
    if (mqge != s.mqgeBlock) return Decision::MqgeElsewhere;
    return Decision::Write;
}

// ---- Records ----

RecordValues IdentityValues(const EmployeeIdentity& id) {
    const ZipParts zip = SplitZip(id.zip);
    RecordValues v;
    v.text = {
        {"ssn", id.ssn},
        {"firstName", id.firstName},
        {"middleName", id.middleName},
        {"lastName", id.lastName},
        {"suffix", id.suffix},
        {"address1", id.address1},
        {"address2", id.address2},
        {"city", id.city},
        {"state", id.state},
        {"zip", zip.zip},
        {"zipExtension", zip.extension},
    };
    return v;
}

std::string BuildWageRecord(const EmployeeIdentity& id, const EmployeeWageAmounts& a, std::string_view fileState) {
    RecordValues v = IdentityValues(id);
    v.text.insert({
        {"statutoryEmployee", a.statutoryEmployee ? "1" : "0"},
        {"retirementPlan", a.retirementPlan ? "1" : "0"},
        {"thirdPartySickPay", a.thirdPartySickPay ? "1" : "0"},
    });

    v.money = {
        {"wagesTipsOther", a.wagesTipsOther},
        {"fitWithheld", a.fitWithheld},
        {"ssWages", a.ssWages},
        {"ssWagesLessPrTips", a.ssWages - a.PrBox(21)},
        {"ssTax", a.ssTax},
        {"medicareWages", a.medicareWages},
        {"medicareTax", a.medicareTax},
        {"ssTips", a.ssTips},
        {"prBox21", a.PrBox(21)},
        {"dependentCare", a.dependentCare},
        {"box12D", a.box12D},
        {"box12E", a.box12E},
        {"box12F", a.box12F},
        {"box12G", a.box12G},
        {"box12H", a.box12H},
        {"box12W", a.box12W},
        {"box12Q", a.box12Q},
        {"box12C", a.box12C},
        {"box12V", a.box12V},
        {"box12Y", a.box12Y},
        {"box12AA", a.box12AA},
        {"box12BB", a.box12BB},
        {"box12DD", a.box12DD},
        {"box12FF", a.box12FF},
    };
    return BuildRecord(LayoutFor("RW", fileState), v);
}

bool NeedsOptionalRecord(const EmployeeWageAmounts& a, std::string_view fileState) {
    if (fileState == "PR") return true;
    for (double v : {a.allocatedTips, a.uncollectedTipTax, a.box12R, a.box12S, a.box12T, a.box12M, a.box12N,
                     a.box12Z, a.box12EE, a.box12GG, a.box12HH, a.box12II})
        if (v > 0) return true;
    return false;
}

std::string BuildOptionalRecord(const EmployeeWageAmounts& a, std::string_view fileState,
                                std::string_view civilStatus) {
    RecordValues v;
    v.text = {{"civilStatus", std::string(civilStatus)}};
    v.money = {
        {"allocatedTips", a.allocatedTips},
        {"uncollectedTipTax", a.uncollectedTipTax},
        {"box12R", a.box12R},
        {"box12S", a.box12S},
        {"box12T", a.box12T},
        {"box12M", a.box12M},
        {"box12N", a.box12N},
        {"box12Z", a.box12Z},
        {"box12EE", a.box12EE},
        {"box12GG", a.box12GG},
        {"box12HH", a.box12HH},
        {"box12II", a.box12II},
        {"prUncollectedTipTax", a.PrBox(23) + a.PrBox(22)},
        {"stateWages", a.stateWages},
        {"prBox8", a.PrBox(8)},
        {"prBox9", a.PrBox(9)},
        {"prBox10", a.PrBox(10)},
        {"prTotalWages", a.PrBox(8) + a.wagesTipsOther + a.PrBox(9) + a.PrBox(10)},
        {"stateTax", a.stateTax},
        {"prBox14", a.PrBox(14)},
    };
    return BuildRecord(LayoutFor("RO", fileState), v);
}

std::string CivilStatus(std::string_view filingStatus) {
    return filingStatus == "MJ" || filingStatus == "MS" || filingStatus == "H" ? "M" : "S";
}

// ---- Totals ----

void AddEmployeeToTotals(const EmployeeWageAmounts& a, std::string_view fileState, EmployerWageTotals& t,
                         std::vector<BlockStateEntry>& blockStates, FileWageTotals& file) {
    t.ssWages += a.ssWages;
    t.ssTips += a.ssTips;
    t.ssTax += a.ssTax;
    t.uncollectedTipTax += a.uncollectedTipTax;
    t.medicareWages += a.medicareWages;
    t.medicareTax += a.medicareTax;
    t.ssMedicareTax += a.socialSecurityAndMedicareTax;
    t.wages += a.wagesTipsOther;
    t.federalIncomeTax += a.fitWithheld;
    t.advanceEic += a.eicAmount;
    t.code12W += a.box12W;
    t.code12C += a.box12C;
    t.allocatedTips += a.allocatedTips;
    t.code12D += a.box12D;
    t.code12E += a.box12E;
    t.code12F += a.box12F;
    t.code12Y += a.box12Y;
    t.code12G += a.box12G;
    t.code12H += a.box12H;
    t.code12V += a.box12V;
    t.dependentCare += a.dependentCare;
    t.code12Q += a.box12Q;
    t.thirdPartyIncomeTax += a.fitThirdPartySickPay;
    t.code12R += a.box12R;
    t.code12S += a.box12S;
    t.code12T += a.box12T;
    t.code12M += a.box12M;
    t.code12N += a.box12N;
    t.stateWages += a.stateWages;
    t.stateIncomeTax += a.stateTax;
    t.code12Z += a.box12Z;
    t.code12AA += a.box12AA;
    t.code12BB += a.box12BB;
    t.code12DD += a.box12DD;
    t.code12EE += a.box12EE;
    t.code12FF += a.box12FF;
    t.code12GG += a.box12GG;
    t.code12HH += a.box12HH;
    t.code12II += a.box12II;
    t.prBox6 += a.PrBox(6);
    t.prBox8 += a.PrBox(8);
    t.prBox9 += a.PrBox(9);
    t.prBox10 += a.PrBox(10);
    t.prBox12 += a.PrBox(12);
    t.prBox14 += a.PrBox(14);
    t.prBox15 += a.PrBox(15);
    t.prBox16 += a.PrBox(16);
    t.prBox21 += a.PrBox(21);
    t.prBox22 += a.PrBox(22);
    t.prBox23 += a.PrBox(23);
    ++t.rwCount;
    if (!fileState.empty()) {
        bool found = false;
        for (BlockStateEntry& e : blockStates)
            if (e.code == a.stateCode) {
                e.wages += a.stateWages;
                e.tax += a.stateTax;
                found = true;
            }
        if (!found) blockStates.push_back({a.stateCode, a.stateWages, a.stateTax});
    }
    file.stateWages += a.stateWages;
    file.stateIncomeTax += a.stateTax;
    ++file.rwTotalled;
}

}  // namespace vosk::efw2

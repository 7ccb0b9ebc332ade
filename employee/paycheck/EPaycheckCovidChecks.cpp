// The COVID leave credit checks, run right after gross pay: leave pay of a credit's earning types
// beyond what the credit's yearly maximum still leaves open moves to the type's " T" earning, so
// that the credit is figured on at most the maximum.
#include <algorithm>
#include <cstring>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paycheck::stages;

namespace {

using Line = IKVTEPaycheckDetail;

constexpr const char* kSickCodes[] = {"CS-CR", "C43S-CR", "CPRS-CR", "C43PRS-CR"};
constexpr const char* kFamilyCodes[] = {"CF-CR", "C43F-CR", "CPRF-CR", "C43PRF-CR"};
constexpr const char* kArpaSickCodes[] = {"CAS-CR", "CA43S-CR", "CAPRS-CR", "CA43PRS-CR"};
constexpr const char* kArpaFamilyCodes[] = {"CAF-CR", "CA43F-CR", "CAPRF-CR", "CA43PRF-CR"};

// Whether a collection's item key (`n` units, trailing spaces already dropped) is `code` as a
// lookup by key takes it: ASCII letters match in either case.
bool SameKey(const OLECHAR* k, size_t n, const char* code) {
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    size_t i = 0;
    for (; i < n && code[i]; ++i) {
        OLECHAR c = k[i];
        if (c >= 128 || lower(c) != lower(static_cast<unsigned char>(code[i]))) return false;
    }
    return i == n && code[i] == 0;
}

// Marks in `held` which of `count` codes are keys of the collection's items; true when any is.
// A collection that cannot tell its keys has every code marked, to be looked up as before.
bool MarkHeldCodes(IKVTCollection* taxes, const char* const* codes, size_t count, bool* held) {
    auto all = [&] {
        for (size_t c = 0; c < count; ++c) held[c] = true;
        return true;
    };
    // The codes' last letters, in lower case (an empty code marks 0; a code with a letter past
    // ASCII matches no key): a key whose last letter is none of them is none of the codes, and is
    // compared with none.
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    bool lastLetter[128] = {};
    for (size_t c = 0; c < count; ++c) {
        const size_t length = std::strlen(codes[c]);
        const unsigned last = length ? static_cast<unsigned char>(codes[c][length - 1]) : 0u;
        if (last < 128) lastLetter[lower(last)] = true;
    }
    LONG n = 0;
    if (FAILED(taxes->get_Count(&n))) return all();
    bool any = false;
    for (LONG i = 0; i < n; ++i) {
        BSTR raw = nullptr;
        if (FAILED(taxes->get_ItemKey(i, &raw))) return all();
        // The key is measured once for all the codes.
        size_t len = raw ? SysStringLen(raw) : 0;
        while (len > 0 && raw[len - 1] == u' ') --len;
        const unsigned last = len ? raw[len - 1] : 0u;
        if (last < 128 && lastLetter[lower(last)])
            for (size_t c = 0; c < count; ++c)
                if (!held[c] && SameKey(raw, len, codes[c])) held[c] = any = true;
        SysFreeString(raw);
    }
    return any;
}

}  // namespace

// The credits' code lists in the order the checks run.
const char* const (*const kCreditCodes[])[4] = {&kSickCodes, &kFamilyCodes, &kArpaSickCodes, &kArpaFamilyCodes};
constexpr size_t kCredits = sizeof kCreditCodes / sizeof kCreditCodes[0];

EntityPtr CEPaycheck::FindCovidCreditTax(const char* const (&codes)[4]) {
    CollectionPtr taxes = GetEmployeeTaxes();
    if (!taxes) return EntityPtr();
    // Most employees have none of the credit taxes. A key the collection does not hold makes it
    // index its keys again before it answers, so the codes are first matched against the keys it
    // holds (read once, or once for the four checks while they run), and only a held code is
    // looked up by key and date.
    bool held[4] = {false, false, false, false};
    const bool* known = nullptr;
    for (size_t k = 0; m_covidHeld && k < kCredits; ++k)
        if (kCreditCodes[k] == &codes) known = m_covidHeld + 4 * k;
    if (known) {
        std::copy(known, known + 4, held);
        if (std::find(held, held + 4, true) == held + 4) return EntityPtr();
    } else if (!MarkHeldCodes(taxes, codes, 4, held)) {
        return EntityPtr();
    }
    for (int c = 0; c < 4; ++c) {
        if (!held[c]) continue;
        IKVTEntity* raw = nullptr;
        if (SUCCEEDED(taxes->get_ItemByKeyDate(Bstr(codes[c]), GetCheckDate(), &raw)) && raw)
            return EntityPtr(raw, false);
    }
    return EntityPtr();
}

double CEPaycheck::YtdAmountByEarnType(const CString& type, DATE date) {
    double total = 0;
    CollectionPtr ytd = links::EmployeeYearToDate(GetEmployee(), false, date);
    CollectionPtr earnings = GetCompanyEarnings();
    if (!ytd || !earnings) return 0;
    for (LONG i = 0; i < Count(ytd); ++i) {
        EntityPtr record = ItemAt(ytd, i);
        if (FieldText(record, "det") != "E") continue;
        IKVTEntity* raw = nullptr;
        if (FAILED(earnings->get_ItemByKey(Bstr(FieldText(record, "detCode")), &raw)) || !raw) continue;
        EntityPtr code(raw, false);
        if (MemberText(code, "earnType") == type) total += FieldNumber(record, "amount");
    }
    return total;
}

void CEPaycheck::CapCovidLeaveEarnings(CString type, double maximum) {
    PaycheckPtr self = GetPaycheckPtr();
    double current = 0;
    links::Check(self->get_EarnTypeAmount(Bstr(type), &current));
    COleDateTime checkDate = GetCheckDate();
    double used = YtdAmountByEarnType(type, checkDate);
    if (checkDate.GetYear() == 2021) used += YtdAmountByEarnType(type, COleDateTime(2020, 12, 31, 0, 0, 0));
    double open = maximum - used > 0 ? maximum - used : 0;
    double allowed = open > current ? current : open;
    double excess = current - allowed;
    if (excess <= 0) return;

    CollectionPtr earnings = GetCompanyEarnings();
    if (!earnings) _com_issue_error(E_FAIL);
    CString excessCode;
    for (LONG i = 0; i < Count(earnings) && excessCode.IsEmpty(); ++i) {
        EntityPtr code = ItemAt(earnings, i);
        if (MemberText(code, "earnType") == type + " T") excessCode = MemberText(code, "ecode");
    }
    if (excessCode.IsEmpty()) {
        Error(E_FAIL, "Could not find CEarn with earnType: " + type, nullptr);
        _com_issue_error(E_FAIL);
    }
    AddDetail("E", excessCode, 0, excess);
    // The excess comes off the leave lines that counted in the current amount, last line first.
    CollectionPtr lines = GetDetailItems();
    for (LONG i = Count(lines) - 1; i >= 0 && excess > 0; --i) {
        auto line = As<Line>(ItemAt(lines, i), IID_IKVTEPaycheckDetail);
        Line* l = line.GetInterfacePtr();
        if (Read(l, &Line::get_det) != "E") continue;
        if (Read(l, &Line::get_IsDropped) || Read(l, &Line::get_IsMemo) || Read(l, &Line::get_IsEmployer)) continue;
        IKVTEntity* raw = nullptr;
        links::Check(earnings->get_ItemByKey(Bstr(Read(l, &Line::get_detCode)), &raw));
        EntityPtr code(raw, false);
        if (!code || MemberText(code, "earnType") != type) continue;
        double amount = Read(l, &Line::get_amount);
        double cut = excess > amount ? amount : excess;
        links::Check(l->put_amount(amount - cut));
        excess -= cut;
    }
}

// One credit check: the credit tax found, its table at the check date caps each type.
void CEPaycheck::CheckCovidCredit(const char* const (&codes)[4], const char* firstType, const char* secondType) {
    EntityPtr tax = FindCovidCreditTax(codes);
    if (!tax) return;
    auto etax = As<IKVTETax>(tax, IID_IKVTETax);
    IKVTEntity* raw = nullptr;
    links::Check(etax->get_TaxTable(GetCheckDate(), &raw));
    EntityPtr table(raw, false);
    if (!table) _com_issue_error(E_POINTER);
    CapCovidLeaveEarnings(firstType, MemberDouble(table, "amount1"));
    if (secondType) CapCovidLeaveEarnings(secondType, MemberDouble(table, "amount2"));
}

void CEPaycheck::CheckCovidCredits() {
    const char* all[4 * kCredits];
    for (size_t k = 0; k < kCredits; ++k) std::copy(*kCreditCodes[k], *kCreditCodes[k] + 4, all + 4 * k);
    bool held[4 * kCredits] = {};
    CollectionPtr taxes = GetEmployeeTaxes();
    if (taxes) MarkHeldCodes(taxes, all, 4 * kCredits, held);
    struct Scope {
        const bool*& held;
        ~Scope() { held = nullptr; }
    } scope{m_covidHeld};
    // Without the employee's taxes each check finds none, as it would have itself.
    m_covidHeld = held;
    // The credits' own results do not stop the calculation.
    CheckCovidSickCredit();
    CheckCovidFamilyCredit();
    CheckCovidArpaSickCredit();
    CheckCovidArpaFamilyCredit();
}

HRESULT CEPaycheck::CheckCovidSickCredit() {
    CheckCovidCredit(kSickCodes, "COVID Sick Self", "COVID Sick Other");
    return S_OK;
}

HRESULT CEPaycheck::CheckCovidFamilyCredit() {
    CheckCovidCredit(kFamilyCodes, "COVID Family", nullptr);
    return S_OK;
}

HRESULT CEPaycheck::CheckCovidArpaSickCredit() {
    CheckCovidCredit(kArpaSickCodes, "COVID ARPA Sick", "COVID ARPA Other");
    return S_OK;
}

HRESULT CEPaycheck::CheckCovidArpaFamilyCredit() {
    CheckCovidCredit(kArpaFamilyCodes, "COVID ARPA Fam", nullptr);
    return S_OK;
}

// The helpers of the company's pay set-up and the service-bureau ledger.
#include "outside/components/company/paysetup.h"

#include <strings.h>

#include <cmath>
#include <string_view>

#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "platform/com/variant.h"
#include "platform/sql/sql.h"

namespace vosk::components {

namespace {
std::string Trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
}  // namespace

namespace {
// The text without the blanks around it.
std::string_view TrimmedView(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string_view() : s.substr(b, e - b + 1);
}
}  // namespace

bool InCodeList(const std::string& list, const std::string& code) {
    // Asked for every tax of every code on a paycheck: the items are looked at in place.
    const std::string_view want = TrimmedView(code);
    if (want.empty()) return false;
    const std::string_view all(list);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t comma = all.find(',', start);
        std::string_view item =
            TrimmedView(all.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (item.size() == want.size() && strncasecmp(item.data(), want.data(), want.size()) == 0) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

double MatchFor401k(const std::string& method, const double* percents, const double* payPercents, double deferral,
                    double pay) {
    double sign = deferral < 0 ? -1 : 1;
    double d = std::fabs(deferral), p = std::fabs(pay);
    double match = 0;
    if (strcasecmp(method.c_str(), "Tiered") == 0) {
        double below = 0;
        for (int i = 0; i < 10 && payPercents[i] > 0; ++i) {
            double bottom = p * below / 100, top = p * payPercents[i] / 100;
            double part = std::min(std::max(d - bottom, 0.0), std::max(top - bottom, 0.0));
            match += part * percents[i] / 100;
            below = payPercents[i];
        }
    } else {
        double matched = payPercents[0] > 0 ? std::min(d, p * payPercents[0] / 100) : d;
        match = matched * percents[0] / 100;
    }
    return sign * round(match, 2);
}

LONG WholeMonthsBetween(DATE serviceDate, DATE asOf) {
    std::string from = vosk::sql::OleToCanonicalDate(std::floor(serviceDate));
    std::string to = vosk::sql::OleToCanonicalDate(std::floor(asOf));
    int y1 = std::atoi(from.substr(0, 4).c_str()), m1 = std::atoi(from.substr(5, 2).c_str()),
        d1 = std::atoi(from.substr(8, 2).c_str());
    int y2 = std::atoi(to.substr(0, 4).c_str()), m2 = std::atoi(to.substr(5, 2).c_str()),
        d2 = std::atoi(to.substr(8, 2).c_str());
    LONG months = (y2 - y1) * 12 + (m2 - m1);
    if (d2 < d1) --months;
    return months < 0 ? 0 : months;
}

const char* PremiumColumn(const std::string& coverage) {
    struct Level {
        const char* name;
        const char* column;
    };
    static const Level levels[] = {
        {"employee", "employee"}, {"ee", "employee"},    {"e", "employee"},      {"spouse", "spouse"},
        {"es", "spouse"},         {"child", "child"},    {"children", "child"},  {"ec", "child"},
        {"family", "family"},     {"fam", "family"},     {"f", "family"},        {"custom1", "custom1"},
        {"custom2", "custom2"},   {"custom3", "custom3"}, {"custom4", "custom4"},
    };
    std::string want = Trimmed(coverage);
    for (const auto& l : levels)
        if (strcasecmp(l.name, want.c_str()) == 0) return l.column;
    return nullptr;
}

// ------------------------------------------------------------------------------ ledger

HRESULT CSBGL::Fail(HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_SBGL, d ? d : u"", 0, nullptr, IID_IKVTSBGL, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CSBGL::AddCheckEntry(BSTR trans, BSTR co, BSTR calendarId, DATE checkDate, double amount, BSTR accountId,
                             VARIANT checkNumber, BSTR name, BSTR memo, LONG flag, BSTR reference) {
    std::string t = BstrToAnsi(trans), c = BstrToAnsi(co);
    if (t.empty()) return Fail(E_INVALIDARG, "A ledger entry needs the check's Trans.");
    if (c.empty()) return Fail(E_INVALIDARG, "A ledger entry needs the check's company.");
    std::string number;
    if (checkNumber.vt != VT_EMPTY && checkNumber.vt != VT_NULL && checkNumber.vt != VT_ERROR) {
        VARIANT text;
        VariantInit(&text);
        if (FAILED(VariantChangeType(&text, &checkNumber, 0, VT_BSTR)))
            return Fail(E_INVALIDARG, "The check number of a ledger entry must be a number or a text.");
        number = BstrToAnsi(text.bstrVal);
        VariantClear(&text);
    }
    std::string money = fmt(amount, 2).GetString();
    std::string when = checkDate != 0 ? SqlDate(checkDate) : std::string("NULL");
    try {
        ExecuteStatement(Dsn(), "INSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, accountId, "
                                "checkNumber, name, memo, flag, reference) VALUES ('Check', " +
                                    SqlText(t) + ", " + SqlText(c) + ", " + SqlText(BstrToAnsi(calendarId)) + ", " +
                                    when + ", " + money + ", " + SqlText(BstrToAnsi(accountId)) + ", " +
                                    SqlText(number) + ", " + SqlText(BstrToAnsi(name)) + ", " +
                                    SqlText(BstrToAnsi(memo)) + ", " + std::to_string(flag) + ", " +
                                    SqlText(BstrToAnsi(reference)) + ")");
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to record check " + t + " in the service-bureau ledger: " + TakeExceptionText(e));
    }
    return S_OK;
}

HRESULT CSBGL::VoidCheck(BSTR trans, BSTR voidedTrans) {
    std::string t = BstrToAnsi(trans), v = BstrToAnsi(voidedTrans);
    if (t.empty() || v.empty()) return Fail(E_INVALIDARG, "A ledger void needs the void's and the check's Trans.");
    try {
        ExecuteStatement(Dsn(), "KVT_EPaycheck_SBGL_Void " + SqlText(t) + ", " + SqlText(v));
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to reverse check " + v + " in the service-bureau ledger: " + TakeExceptionText(e));
    }
    return S_OK;
}

// The row carries the liability date as its date; the payroll's check date is the payroll's own.
HRESULT CSBGL::AddTaxEscrowLiability(BSTR entry, BSTR co, BSTR calendarId, DATE liabilityDate, double amount,
                                     BSTR tcode, BSTR depositCode, DATE, BSTR reference) {
    std::string c = BstrToAnsi(co), cal = BstrToAnsi(calendarId), code = BstrToAnsi(tcode), e = BstrToAnsi(entry);
    if (c.empty() || cal.empty() || code.empty())
        return Fail(E_INVALIDARG, "A tax escrow entry needs the company, the payroll and the tax code.");
    std::string money = fmt(amount, 2).GetString();
    std::string when = liabilityDate != 0 ? SqlDate(liabilityDate) : std::string("NULL");
    std::string key = "entryType = 'TaxEscrow' AND co = " + SqlText(c) + " AND calendarId = " + SqlText(cal) +
                      " AND name = " + SqlText(code) + " AND checkNumber = " + SqlText(e);
    try {
        // One batch: the payroll's earlier row of the same tax goes with the new one's insert.
        ExecuteStatement(Dsn(), "DELETE FROM SBGLEntry WHERE " + key +
                                    "\nINSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, "
                                    "accountId, checkNumber, name, memo, flag, reference) VALUES "
                                    "('TaxEscrow', " +
                                    SqlText(cal) + ", " + SqlText(c) + ", " + SqlText(cal) + ", " + when + ", " + money +
                                    ", NULL, " + SqlText(e) + ", " + SqlText(code) + ", " +
                                    SqlText(BstrToAnsi(depositCode)) + ", 0, " + SqlText(BstrToAnsi(reference)) + ")");
    } catch (CException* ex) {
        return Fail(E_FAIL, "Unable to record the tax escrow liability " + code + " of " + cal +
                                " in the service-bureau ledger: " + TakeExceptionText(ex));
    }
    return S_OK;
}

}  // namespace vosk::components

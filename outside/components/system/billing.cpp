// The system's billing records and general ledger (billing.h).
#include "outside/components/system/billing.h"

#include <cmath>

#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "platform/sql/sql.h"

namespace vosk::components {

namespace {

// A number written for SQL: plain decimals, never in exponent form.
std::string SqlNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

// ------------------------------------------------------------------------------ billing table

HRESULT CSBillingTable::get_Details(IKVTCollection** pVal) {
    return LoadRecords<CSBillingTableDetail>(this, "tableCode = " + SqlText(Text("code")), pVal, "startCount");
}

HRESULT CSBillingTable::RowFor(double quantity, IKVTSBillingTableDetail** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    IKVTEntity* row = nullptr;
    // The tier with the highest start not above the quantity.
    HRESULT hr = LoadRecord<CSBillingTableDetail>(
        this, "tableCode = " + SqlText(Text("code")) + " AND startCount <= " + SqlNumber(quantity), &row,
        "startCount DESC");
    if (FAILED(hr)) return hr;
    if (!row) {
        char qty[64];
        std::snprintf(qty, sizeof qty, "%g", quantity);
        return Error(E_INVALIDARG, "Billing table " + Text("code") + " has no tier for a quantity of " + qty + ".");
    }
    hr = row->QueryInterface(IID_IKVTSBillingTableDetail, reinterpret_cast<void**>(pVal));
    row->Release();
    return hr;
}

// ------------------------------------------------------------------------------ invoice

HRESULT CSInvoice::get_Lines(IKVTCollection** pVal) {
    return LoadRecords<CSInvoiceDetail>(this, "", pVal);
}

HRESULT CSInvoice::Calculate() {
    return Call([&]() -> HRESULT {
        std::string guid = Text("invoiceguid");
        if (guid.empty()) return Error(E_FAIL, "The invoice has no identity; it cannot be calculated.");
        double lines = 0;
        try {
            auto rows = SelectRows(GetDSN().GetString(),
                                   "SELECT ISNULL(SUM(total), 0) FROM SInvoiceDetail WHERE invoiceguid = " + SqlText(guid));
            if (!rows.empty()) lines = std::atof(rows[0][0].c_str());
        } catch (CException* e) {
            return Error(E_FAIL, "Unable to total the lines of invoice " + guid + ".", TakeExceptionText(e));
        }
        lines = round(lines, 2);
        double amount =
            round(lines + Number("flatValue") + round(lines * Number("percentValue") / 100.0, 2), 2);
        double amount2 = round(amount * Number("codeValue") / 100.0, 2);
        HRESULT hr = ImplPutFieldDouble("amount", amount);
        if (SUCCEEDED(hr)) hr = ImplPutFieldDouble("amount2", amount2);
        return hr;
    });
}

// ------------------------------------------------------------------------------ ledger

HRESULT CSGeneralLedger::Fail(HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_SGeneralLedger, d ? d : u"", 0, nullptr, IID_IKVTSGeneralLedger, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CSGeneralLedger::PostInvoice(BSTR trans, BSTR co, BSTR calendarId, LONG number, double amount,
                                     double amount2, BSTR memo) {
    std::string t = BstrToAnsi(trans), c = BstrToAnsi(co);
    if (t.empty()) return Fail(E_INVALIDARG, "An invoice entry needs the invoice's identity.");
    if (c.empty()) return Fail(E_INVALIDARG, "An invoice entry needs the invoice's company.");
    try {
        ExecuteStatement(Dsn(), "INSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, amount2, "
                             "checkNumber, memo) VALUES ('Invoice', " +
                                 SqlText(t) + ", " + SqlText(c) + ", " + SqlText(BstrToAnsi(calendarId)) +
                                 ", getdate(), " + std::string(fmt(amount, 2).GetString()) + ", " +
                                 std::string(fmt(amount2, 2).GetString()) + ", " + SqlText(std::to_string(number)) +
                                 ", " + SqlText(BstrToAnsi(memo)) + ")");
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to post invoice " + std::to_string(number) + " to the general ledger: " +
                                TakeExceptionText(e));
    }
    return S_OK;
}

HRESULT CSGeneralLedger::PostMiscCheck(BSTR memo, BSTR trans, BSTR calendarId, DATE checkDate, double amount,
                                       BSTR accountId, LONG number, BSTR name, BSTR code, LONG flag,
                                       BSTR reference) {
    std::string t = BstrToAnsi(trans);
    if (t.empty()) return Fail(E_INVALIDARG, "A miscellaneous check entry needs the check's Trans.");
    try {
        auto rows = SelectRows(Dsn(), "SELECT co FROM CMiscCheckHist WHERE Trans = " + SqlText(t));
        if (rows.empty()) return Fail(E_INVALIDARG, "No miscellaneous check has the Trans " + t + ".");
        std::string when = checkDate != 0 ? SqlDate(checkDate) : std::string("NULL");
        std::string text = BstrToAnsi(memo), c = BstrToAnsi(code);
        ExecuteStatement(Dsn(), "INSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, accountId, "
                             "checkNumber, name, memo, flag, reference) VALUES ('MiscCheck', " +
                                 SqlText(t) + ", " + SqlText(rows[0][0]) + ", " + SqlText(BstrToAnsi(calendarId)) +
                                 ", " + when + ", " + std::string(fmt(amount, 2).GetString()) + ", " +
                                 SqlText(BstrToAnsi(accountId)) + ", " + SqlText(std::to_string(number)) + ", " +
                                 SqlText(BstrToAnsi(name)) + ", " + SqlText(text.empty() ? c : text + " " + c) +
                                 ", " + std::to_string(flag) + ", " + SqlText(BstrToAnsi(reference)) + ")");
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to post miscellaneous check " + std::to_string(number) +
                                " to the general ledger: " + TakeExceptionText(e));
    }
    return S_OK;
}

}  // namespace vosk::components

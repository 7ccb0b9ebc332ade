// A company's tax deposits of a period end (quarterly.h).
//
// GenerateDeposit deposits a quarterly payment: each liability handed to it takes the quarter's
// outstanding liabilities of its tax (those dated in the period end's quarter that no deposit
// took), and what it asks beyond them (or short of them) is written as a liability of its own,
// so that the tax's liabilities add up to what is deposited. Then the deposit record (CTaxDeposit)
// and its tax check (a CMiscCheckHist row of check type 'Tax' sharing the deposit's Trans, coded
// with the first tax) are written; the check's status says how it is paid, by the tax record's
// payment method: "T" a check to print, "Y" an EFT debit, "Z" an ACH credit, none for "None".
// Everything goes on the thread's framework connection, so the caller's unit of work makes it one.
#include "outside/components/company/quarterly.h"

#include <cmath>
#include <cstdio>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::components {

namespace {

std::string Money(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", ::round(v, 2));
    return text;
}

// A member of an object by name, as text or number; empty or 0 when it cannot answer.
HRESULT Get(IDispatch* object, const char16_t* member, VARIANT* result) {
    VariantInit(result);
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{};
    return object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
}
std::string TextOf(IDispatch* object, const char16_t* member) {
    VARIANT v;
    if (FAILED(Get(object, member, &v))) return std::string();
    std::string text;
    if (v.vt == VT_BSTR) text = BstrToAnsi(v.bstrVal);
    VariantClear(&v);
    return text;
}
double NumberOf(IDispatch* object, const char16_t* member) {
    VARIANT v;
    if (FAILED(Get(object, member, &v))) return 0;
    double d = 0;
    if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8))) d = v.dblVal;
    VariantClear(&v);
    return d;
}

}  // namespace

HRESULT CCTaxDeposits::Fail(HRESULT hr, const std::string& text) {
    m_lastError = text;
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_CTaxLiability, d ? d : u"", 0, nullptr, IID_IKVTCTaxDeposits, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CCTaxDeposits::GenerateDeposit(IDispatch* taxRecord, IKVTCollection* liabilities, double amount, LONG process,
                                       BSTR, DATE dueDate, DATE periodEnd, double, double, LONG, LONG, BSTR* pTrans) {
    if (!pTrans) return E_POINTER;
    *pTrans = nullptr;
    m_lastError.clear();
    if (!taxRecord || !liabilities) return Fail(E_POINTER, "A deposit needs its tax record and its liabilities.");
    if (periodEnd == 0) periodEnd = m_periodEnd;
    const std::string tax = TextOf(taxRecord, u"TaxCode");
    if (tax.empty()) return Fail(E_INVALIDARG, "The tax record of the deposit names no tax code.");
    std::string method = TextOf(taxRecord, u"PaymentMethod");
    if (method.empty()) method = "Check";
    const char* status = method == "None" ? nullptr : method == "EFT" ? "Y" : method == "ACH" ? "Z" : "T";

    const std::string trans = CreateGuid().GetString();
    const std::string deposit = CreateGuid().GetString();
    const DATE from = FirstDayInQuarter(COleDateTime(periodEnd));
    const std::string inQuarter = " AND checkDate >= " + SqlDate(from) + " AND checkDate < " + SqlDate(std::floor(periodEnd) + 1);
    const std::string co = SqlText(m_co);
    const std::string name = tax + " " + COleDateTime(dueDate).Format("%m/%d/%Y").GetString();
    try {
        LONG count = 0;
        liabilities->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            HRESULT hr = liabilities->get_ItemByIx(i, &item);
            if (FAILED(hr)) return Fail(hr, "A liability of the deposit cannot be read.");
            const std::string code = TextOf(item, u"TaxCode");
            const double wanted = NumberOf(item, u"Amount");
            const double taxable = NumberOf(item, u"Figure1");
            item->Release();
            if (code.empty()) return Fail(E_INVALIDARG, "A liability of the deposit names no tax code.");
            const std::string outstanding = "co = " + co + " AND tcode = " + SqlText(code) + " AND depositId IS NULL" + inQuarter;
            auto rows = SelectRows(m_dsn, "SELECT SUM(amount) FROM CTaxLiability WHERE " + outstanding);
            const double owed = rows.empty() ? 0 : std::atof(rows[0][0].c_str());
            ExecuteStatement(m_dsn, "UPDATE CTaxLiability SET depositId = " + SqlText(deposit) + " WHERE " + outstanding);
            const double difference = ::round(wanted - owed, 2);
            if (difference != 0)
                ExecuteStatement(m_dsn,
                                 "INSERT INTO CTaxLiability (co, tcode, transtype, checkDate, liabilityDate, process, "
                                 "amount, taxable, depositId) VALUES (" +
                                     co + ", " + SqlText(code) + ", 'D', " + SqlDate(periodEnd) + ", " +
                                     SqlDate(periodEnd) + ", " + std::to_string(process) + ", " + Money(difference) +
                                     ", " + Money(taxable) + ", " + SqlText(deposit) + ")");
        }
        ExecuteStatement(m_dsn, "INSERT INTO CMiscCheckHist (co, code, checkType, checkDate, date2, process, amount, name, "
                                "Trans, status, paymentMethod) VALUES (" +
                                    co + ", " + SqlText(tax) + ", 'Tax', " + SqlDate(periodEnd) + ", " +
                                    SqlDate(dueDate) + ", " + std::to_string(process) + ", " + Money(amount) + ", " +
                                    SqlText(name) + ", " + SqlText(trans) + ", " +
                                    (status ? SqlText(status) : std::string("NULL")) + ", " + SqlText(method) + ")");
        ExecuteStatement(m_dsn, "INSERT INTO CTaxDeposit (guidfield, co, Trans, tcode, name, amount, dueDate, checkDate, "
                                "process, periodOpen) VALUES (" +
                                    SqlText(deposit) + ", " + co + ", " + SqlText(trans) + ", " + SqlText(tax) + ", " +
                                    SqlText(name) + ", " + Money(amount) + ", " + SqlDate(dueDate) + ", " +
                                    SqlDate(periodEnd) + ", " + std::to_string(process) + ", 0)");
    } catch (CException* e) {
        return Fail(E_FAIL, "The deposit of " + tax + " for company " + m_co + " was not written: " + TakeExceptionText(e));
    }
    *pTrans = AnsiBstr(trans);
    return S_OK;
}

}  // namespace vosk::components

// The employee's to-date views: the totals of a year, quarter, month or day, plain or SS, each
// loaded once per period and kept until the child collections are released; the same views for
// the date on which the company's report range ends; and freely filtered year-to-date records.
//
// A period travels as a key in the mode of the to-date prototype: the year Y, Y * 10 + quarter,
// Y * 100 + month or Y * 1000 + day of the year, negated for the SS views. The to-date class
// turns the key into the database procedure that sums the period.
#include "employee/master/Employee.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "platform/com/bstr.h"
#include "platform/com/datetime.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"
#include "platform/mfc/sync.h"

namespace {

// The period key of a date's calendar parts for a view of the given kind (0 year, 1 quarter,
// 2 month, 3 day).
LONG PeriodKey(int kind, const vosk::DateParts& date, DATE effDate) {
    const LONG year = date.year;
    switch (kind) {
        case 1:
            return year * 10 + (date.month - 1) / 3 + 1;
        case 2:
            return year * 100 + date.month;
        case 3:
            return year * 1000 + COleDateTime(effDate).GetDayOfYear();
        default:
            return year;
    }
}

}  // namespace

HRESULT CEmployee::LoadToDateView(int view, DATE effDate, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The date taken apart once (as a COleDateTime of it does for each of its parts).
    vosk::DateParts parts{};
    if (!vosk::PartsFromDate(effDate, &parts))
        return Error(E_INVALIDARG, "The date of a to-date view must be a valid date.", nullptr);
    LONG key = PeriodKey(view % 4, parts, effDate);
    if (view >= kSSYTD) key = -key;

    CSingleLock lock(&EntitySync, TRUE);
    for (const EToDates& cached : m_toDates[view]) {
        if (cached.key == key) {
            cached.collection->AddRef();
            *pVal = cached.collection;
            return S_OK;
        }
    }
    CLSID clsid{};
    IKVTCollection* collection = nullptr;
    HRESULT hr = KVTCLSIDFromString("VoskEmployee.EToDateCollection", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTCollection,
                              reinterpret_cast<void**>(&collection));
    if (FAILED(hr)) return hr;
    // The key reaches the to-date class as its prototype's mode.
    hr = ImplLoadCollection("VoskEmployee.EToDate", &collection, key, nullptr);
    if (FAILED(hr)) {
        if (collection) collection->Release();
        return hr;
    }
    m_toDates[view].push_back({key, collection});
    collection->AddRef();
    *pVal = collection;
    return S_OK;
}

HRESULT CEmployee::get_YTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kYTD, effDate, pVal);
}
HRESULT CEmployee::get_QTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kQTD, effDate, pVal);
}
HRESULT CEmployee::get_MTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kMTD, effDate, pVal);
}
HRESULT CEmployee::get_DTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kDTD, effDate, pVal);
}
HRESULT CEmployee::get_SSYTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSYTD, effDate, pVal);
}
HRESULT CEmployee::get_SSQTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSQTD, effDate, pVal);
}
HRESULT CEmployee::get_SSMTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSMTD, effDate, pVal);
}
HRESULT CEmployee::get_SSDTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSDTD, effDate, pVal);
}

// The report range ends with a process number whose first eight digits are the year, month and
// day of its payroll: that date goes to the plain view, so these share its caches.
HRESULT CEmployee::ReportDateView(HRESULT (CEmployee::*view)(DATE, IKVTCollection**), IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    COleDateTime date;
    try {
        _variant_t process;
        HRESULT hr = payrecords::GetProperty(GetCompany(), u"ReptToProcess", {}, &process);
        if (SUCCEEDED(hr)) hr = VariantChangeType(&process, &process, 0, VT_I4);
        if (FAILED(hr)) return hr;
        CString text;
        text.Format("%i", process.lVal);
        bool dated = text.GetLength() >= 8;
        if (dated) {
            CString mdy = text.Mid(4, 2) + "/" + text.Mid(6, 2) + "/" + text.Left(4);
            dated = date.ParseDateTime(mdy.GetString()) && date.GetStatus() == COleDateTime::valid;
        }
        if (!dated) {
            CString message = "The company's report range does not end with a dated process: " + text;
            return Error(E_FAIL, message.GetString(), nullptr);
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return (this->*view)(date.m_dt, pVal);
}

HRESULT CEmployee::get_CYTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_YTD, pVal);
}
HRESULT CEmployee::get_CQTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_QTD, pVal);
}
HRESULT CEmployee::get_CMTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_MTD, pVal);
}
HRESULT CEmployee::get_CDTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_DTD, pVal);
}

// The caller's filter and order are SQL of the caller's own, passed as they stand; nothing is
// cached.
HRESULT CEmployee::get_FilteredEYTD(BSTR bstrFilter, BSTR bstrSort, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::string filter = vosk::BstrToAnsi(bstrFilter);
    std::string sort = vosk::BstrToAnsi(bstrSort);
    return ImplLoadCollectionWithSort("VoskEmployee.EYtd", pVal, 0, filter.empty() ? nullptr : filter.c_str(),
                                      sort.empty() ? nullptr : sort.c_str());
}

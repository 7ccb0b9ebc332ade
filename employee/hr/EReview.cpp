#include "employee/hr/EReview.h"

#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"

CEReview::CEReview() {
    TableName = "EReview";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, date, 101) + '-' + reviewer";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by date";
}

HRESULT CEReview::ImplDescFieldValue(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    BSTR rawReviewer = nullptr;
    HRESULT hr = ImplGetField("reviewer", &rawReviewer);
    _bstr_t reviewer(rawReviewer, false);
    if (FAILED(hr)) return hr;
    DATE date = 0;
    hr = ImplGetFieldDate("date", &date);
    if (FAILED(hr)) return hr;
    CString text = COleDateTime(date).Format("%m/%d/%Y");
    text += "-";
    if (const char* r = static_cast<const char*>(reviewer)) text += r;
    *pVal = vosk::AllocBstrFromAnsi(text.GetString());
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

VOSK_OBJECT_ROW(CLSID_EReview, CEReview);

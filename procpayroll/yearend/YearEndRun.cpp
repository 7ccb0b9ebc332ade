#include "procpayroll/yearend/YearEndRun.h"

#include <string>

#include "outside/kvtmisc/errors.h"
#include "platform/sql/condition.h"

using namespace vosk::procpayroll;

namespace vosk::yearend {

bool YearEndFilterRefused(ProcessorFrame& frame, const CString& filter) {
    if (filter.IsEmpty()) return false;
    const std::string why = vosk::sql::CheckCondition(static_cast<const char*>(filter));
    if (why.empty()) return false;
    CString text;
    text.Format("The employee filter \"%s\" was refused: %s. Nothing was calculated.",
                static_cast<const char*>(filter), why.c_str());
    frame.Error(text);
    frame.Fail();
    return true;
}

IDispatchPtr YearEndLoadCompany(ProcessorFrame& frame) {
    IDispatchPtr company;
    try {
        company = frame.LoadCompany();
    } catch (const _com_error&) {
        company = nullptr;
    }
    if (company && Long(company, "IsNewObject") == 0) return company;
    frame.Error("Company not specified or not found");
    frame.Fail();
    return nullptr;
}

void YearEndFinishRun(ProcessorFrame& frame, IDispatch* process, int failedEmployees, bool wholeCompany) {
    if (failedEmployees > 0) {
        CString text;
        text.Format("%d employee(s) could not be calculated.", failedEmployees);
        frame.Error(text);
    }
    if (wholeCompany && !frame.ErrorsLogged()) {
        try {
            const DATE now = COleDateTime::GetCurrentTime();
            SetField(process, "LastCalculated", _variant_t(now, VT_DATE));
            Call(process, "SaveChanges");
        } catch (const _com_error&) {
        }
    }
    frame.End();
}

void YearEndRunFailed(ProcessorFrame& frame, const char* what, const _com_error& e) {
    CString text = e.Description().length() ? CString(static_cast<const char*>(e.Description()))
                                            : CString(e.ErrorMessage());
    frame.Error(CString("Error calculating ") + what + " data: " + text);
    frame.Fail();
}

_variant_t When(DATE d) {
    return _variant_t(d, VT_DATE);
}

CString Fmt(const char* format, const CString& a) {
    CString text;
    text.Format(format, static_cast<const char*>(a));
    return text;
}

bool EndsWith3P(const CString& code) {
    return code.GetLength() >= 2 && code.Right(2) == "3P";
}

void Store(IDispatch* record, const char* name, const _variant_t& value) {
    IKVTEntity* entity = nullptr;
    HRESULT hr = Use(record)->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity));
    if (FAILED(hr) || !entity) _com_issue_error(FAILED(hr) ? hr : E_NOINTERFACE);
    BSTR field = SysAllocString(vosk::AnsiToUtf16(name).c_str());
    hr = entity->put_FieldV(field, value);
    SysFreeString(field);
    entity->Release();
    if (FAILED(hr)) _com_issue_error(hr);
}

LONG Count(IDispatch* collection) {
    return Long(Use(collection), "Count");
}

IDispatchPtr At(IDispatch* collection, LONG i) {
    return Object(Use(collection), "ItemByIx", {_variant_t(i)});
}

void YearEndRunFailed(ProcessorFrame& frame, const char* what, CException* e) {
    CString text = GetErrorStringFromException(e);
    e->Delete();
    frame.Error(CString("Error calculating ") + what + " data: " + text);
    frame.Fail();
}

}  // namespace vosk::yearend

#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

#include <cstdlib>

#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"

namespace vosk::procpayroll::quarterly {

CString VarText(const _variant_t& value) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return CString();
    _variant_t copy(value);
    copy.ChangeType(VT_BSTR);
    return CString(vosk::BstrToAnsi(copy.bstrVal).c_str());
}

double VarNumber(const _variant_t& value) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL: return 0;
        case VT_BSTR: return std::atof(vosk::BstrToAnsi(value.bstrVal).c_str());
        default: {
            _variant_t copy(value);
            copy.ChangeType(VT_R8);
            return copy.dblVal;
        }
    }
}

IDispatchPtr CreateByProgId(const char* progId) {
    CLSID clsid{};
    kvt_bstr_t name(progId);
    HRESULT hr = CLSIDFromProgID(name.GetBSTR(), &clsid);
    if (FAILED(hr)) _com_issue_error(hr);
    IDispatchPtr object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
        throw _com_error(hr, info);
    }
    return object;
}

bool IsScriptCondition(const CString& text) { return text.Left(8).CompareNoCase("Function") == 0; }

CString TextOr(IDispatch* object, const char* name) {
    if (!object) return CString();
    try {
        return Text(object, name);
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        return CString();
    }
}

}  // namespace vosk::procpayroll::quarterly

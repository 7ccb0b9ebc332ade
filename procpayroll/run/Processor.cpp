#include "procpayroll/run/PendingSteps.h"
#include "procpayroll/run/Processor.h"

#include "platform/com/bstr.h"

namespace vosk::procpayroll {

HRESULT ProcessorError(HRESULT hr, const char* source, const CString& text) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        BSTR description = vosk::AllocBstrFromAnsi(static_cast<const char*>(text));
        BSTR src = vosk::AllocBstrFromAnsi(source ? source : "");
        create->SetGUID(IID_IKVTProcessor);
        create->SetDescription(description);
        create->SetSource(src);
        SysFreeString(description);
        SysFreeString(src);
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hr;
}

HRESULT ProcessorComError(const _com_error& e, const char* source) {
    _bstr_t description = e.Description();
    CString text = description.length() ? CString(vosk::Utf16ToAnsi(description.view()))
                                         : CString(e.ErrorMessage());
    return ProcessorError(e.Error(), source, text);
}

void NotImplemented(const char* progId) {
    CString text;
    text.Format("%s is not implemented", progId);
    ProcessorError(E_NOTIMPL, progId, text);
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);
    throw _com_error(E_NOTIMPL, info);
}

}  // namespace vosk::procpayroll

#include "procpayroll/run/Processor.h"

#include "platform/com/bstr.h"

namespace vosk::procpayroll {

HRESULT ProcessorError(HRESULT hr, const char* source, const CString& text) {
    vosk::SetThreadErrorInfo(static_cast<const char*>(text), source ? source : "", &IID_IKVTProcessor);
    return hr;
}

HRESULT ProcessorComError(const _com_error& e, const char* source) {
    _bstr_t description = e.Description();
    CString text = description.length() ? CString(vosk::Utf16ToAnsi(description.view()))
                                         : CString(e.ErrorMessage());
    return ProcessorError(e.Error(), source, text);
}

}  // namespace vosk::procpayroll

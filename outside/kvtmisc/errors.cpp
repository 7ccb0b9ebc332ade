#include "outside/kvtmisc/errors.h"

#include "platform/mfc/exceptions.h"

namespace vosk::kvtmisc {

CString ErrorString(HRESULT hr, const CString& description, const CString& systemMessage) {
    CString text = description;
    text.TrimRight();
    if (text.IsEmpty()) {
        text = systemMessage;
        text.TrimRight();
    }
    CString code;
    code.Format("(0x%08X)", static_cast<unsigned>(hr));
    return text.IsEmpty() ? code : text + " " + code;
}

}  // namespace vosk::kvtmisc

CString GetErrorStringFromException(const CException* e) {
    if (!e) return CString();
    if (const auto* db = dynamic_cast<const CDBException*>(e)) return db->m_strError;
    char buffer[1024] = {};
    if (e->GetErrorMessage(buffer, sizeof buffer)) return CString(buffer);
    return CString();
}

#include "employee/paycheck/PaycheckLinks.h"

#include "platform/com/bstr.h"

namespace vosk::paycheck {

_variant_t FirstMember(IUnknown* object, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (vosk::paysetup::LateHas(object, name)) return vosk::paysetup::LateCall(object, name);
    _com_issue_error(DISP_E_UNKNOWNNAME);
}

CString Text(BSTR text) {
    return CString(vosk::BstrToAnsi(text).c_str());
}

}  // namespace vosk::paycheck

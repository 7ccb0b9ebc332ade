// The text a run step logs for a COM error: the error's description, else the text of its code.
#pragma once

#include "outside/kvtmisc/errors.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll {

inline CString ComErrorText(const _com_error& e) {
    CString text = vosk::kvtmisc::AsText(e.Description());
    if (text.IsEmpty()) text = e.ErrorMessage();
    return text;
}

}  // namespace vosk::procpayroll

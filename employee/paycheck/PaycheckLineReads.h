// A paycheck line's stored fields read through their getters' member pointers, straight from the
// line's values when the line is one of this server's own objects (CComObject<CEPaycheckDetail>) and the
// getter a stored column's: no property call, VARIANT or BSTR per read. Any other line or getter
// is asked through the interface. Both give the same answers; a failure raises _com_error.
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "platform/mfc/cstring.h"

namespace vosk::paycheck::linereads {

CString Text(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*));
double Number(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*));
DATE Date(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(DATE*));

}  // namespace vosk::paycheck::linereads

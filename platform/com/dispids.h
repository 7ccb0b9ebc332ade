// Member numbers (DISPIDs) of names, asked of an object once per type of object and name.
#pragma once

#include "platform/com/oaidl.h"

namespace vosk {

// The DISPID of member `name` of `d`, with the answer of GetIDsOfNames in *hr (an unknown name
// answers DISP_E_UNKNOWNNAME, as the object does). Answers are kept per type of object (its
// IDispatch implementation and the type information it gives) and name; an object without type
// information is asked every time.
DISPID KeptDispIdOf(IDispatch* d, const char* name, HRESULT* hr);

}  // namespace vosk

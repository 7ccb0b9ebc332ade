// Records that only store what their callers put: the kiosk records, the pending-employee records
// and the hire sources. They take no defaults and have no save rules.
#pragma once

#include "outside/voskole/entitybase.h"

namespace vosk::employee {

// The save check of such a record: any content may be saved. Sets the verdict to 1 and empties
// both error texts, so a failure reported earlier does not linger. A null out pointer answers
// E_POINTER and leaves the texts as they are.
inline HRESULT CanAlwaysSave(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    record.LastError.Empty();
    record.LastErrorExtended.Empty();
    return S_OK;
}

}  // namespace vosk::employee

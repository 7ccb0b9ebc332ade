// Whether a list names its items by one of this server's own classes, so that they may be made
// here directly rather than activated by name.
#pragma once

#include "outside/voskole/tablewrites.h"
#include "platform/mfc/cstring.h"

namespace vosk::employee {

// True when `classId` is `progId` and `progId` is registered as `clsid`. The registration is
// looked up once for each class: the registration of the server's own classes is fixed for the
// life of the process.
template <const char* progId, const GUID& clsid>
bool IsOwnClass(const CString& classId) {
    if (classId != progId) return false;
    static const bool ours = [] {
        CLSID registered{};
        return SUCCEEDED(vosk::voskole::ClassIdOf(progId, &registered)) && IsEqualGUID(registered, clsid);
    }();
    return ours;
}

}  // namespace vosk::employee

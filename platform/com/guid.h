// GUIDs as text: the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace vosk {

// The registry form, with braces.
std::string GuidToString(const GUID& guid);
std::u16string GuidToString16(const GUID& guid);
// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" with or without braces, any case, nothing else around
// it. On failure returns false and leaves *guid unchanged.
bool ParseGuid(std::string_view text, GUID* guid);
bool ParseGuid(std::u16string_view text, GUID* guid);

}  // namespace vosk

// Writes the registry form (39 characters with the terminator) into lpsz; returns the characters
// written including the terminator, 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Reads the braced registry form only; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid);

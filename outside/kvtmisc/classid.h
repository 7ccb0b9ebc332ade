// Class identifiers from text, and new GUIDs.
#pragma once

#include <functional>
#include <string>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

// The class identifier that `text` names: a GUID in braces ("{xxxxxxxx-xxxx-...}", any letter
// case) is read as it stands, anything else is taken as a ProgID and looked up in the registry
// (HKEY_CLASSES_ROOT\<ProgID>\CLSID, following CurVer when the ProgID has no CLSID of its own).
// S_OK, or CO_E_CLASSSTRING for a braced text that is not a GUID, REGDB_E_CLASSNOTREG for an
// unknown ProgID, E_INVALIDARG for a null or empty text; *clsid is GUID_NULL on failure.
HRESULT KVTCLSIDFromString(const char* text, CLSID* clsid);
HRESULT KVTCLSIDFromString(const OLECHAR* text, CLSID* clsid);
// The same, answering GUID_NULL when the text names no class (creating GUID_NULL then fails
// with the usual "class not registered").
CLSID KVTCLSIDFromString(const char* text);
CLSID KVTCLSIDFromString(const OLECHAR* text);

namespace vosk::kvtmisc {

// How a ProgID becomes a class identifier. The default reads the registry; tests and tools may
// replace it (an empty function restores the default).
using ProgIdResolver = std::function<HRESULT(const char* progId, CLSID* clsid)>;
void SetProgIdResolver(ProgIdResolver resolver);

// Where new GUIDs come from: time-ordered (version 7: milliseconds since 1970, then random bits)
// unless replaced, so tests can fix them.
// An empty function restores the random source.
void SetGuidSource(std::function<GUID()> source);
GUID NewGuid();
// A new GUID's text as CreateGuid gives it, made as one string (a commit makes one a row).
std::string NewGuidText();

}  // namespace vosk::kvtmisc

// A new GUID as text usable in a file name and a database key: "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX",
// upper-case hex, no braces.
CString CreateGuid();

// Machine settings and ProgID lookups kept in the registry.
#pragma once

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

// The registry key under HKEY_LOCAL_MACHINE that holds the machine settings read by GetRegKeyValue.
inline constexpr const char* kKVTSettingsKey = "SOFTWARE\\Vosk\\Settings";

// The machine setting `name` as text: a string value as stored, a number value in decimal; empty
// when the setting (or the settings key) does not exist.
CString GetRegKeyValue(const char* name);

// The printer a report prints on when its caller names none: the machine setting
// "DefaultPrinter"; empty when the installation names none.
CString GetDefaultCorvantaPrinter();

namespace vosk::kvtmisc {

// HKEY_CLASSES_ROOT\<progId>\CLSID, or, when the ProgID has none, the CLSID of the ProgID its
// CurVer names. REGDB_E_CLASSNOTREG when neither exists, CO_E_CLASSSTRING when the stored text is
// not a GUID.
HRESULT ClsidOfProgIdInRegistry(const char* progId, CLSID* clsid);

}  // namespace vosk::kvtmisc

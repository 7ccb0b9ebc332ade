// The server module's exports and its object map, for the runtime's own tests.
#pragma once

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

VOSK_DLL_EXPORT HRESULT DllCanUnloadNow();
VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
VOSK_DLL_EXPORT HRESULT DllRegisterServer();
VOSK_DLL_EXPORT HRESULT DllUnregisterServer();

namespace vosk::employee {
// The object map's rows, ended by a row with a null class identifier.
_ATL_OBJMAP_ENTRY* ObjectMapRows();
}  // namespace vosk::employee

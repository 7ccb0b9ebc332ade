// The processors server's exports and its object map, for the server's own tests.
#pragma once

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

VOSK_DLL_EXPORT HRESULT DllCanUnloadNow();
VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
VOSK_DLL_EXPORT HRESULT DllRegisterServer();
VOSK_DLL_EXPORT HRESULT DllUnregisterServer();

// The module glue every in-process server of ours repeats: the module attaches its object map and
// type library when the library is loaded and terminates when it is unloaded, and the four
// exports that COM and vosk-regsvr call reach the module.
//
//     CComModule _Module;
//     ...
//     BEGIN_OBJECT_MAP(ObjectMap)
//     ...
//     END_OBJECT_MAP()
//     VOSK_SERVER_MODULE(_Module, ObjectMap, &LIBID_MYLib)
//
// Used once per server, at global scope; the object map may be named with its namespace.
#pragma once

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

#define VOSK_SERVER_MODULE(module, objectMap, plibid)                                     \
    namespace {                                                                           \
    struct VoskServerModuleLifetime {                                                     \
        VoskServerModuleLifetime() { (module).Init(objectMap, nullptr, plibid); }         \
        ~VoskServerModuleLifetime() { (module).Term(); }                                  \
    } g_voskServerModuleLifetime;                                                         \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllCanUnloadNow() {                                           \
        return (module).DllCanUnloadNow();                                                \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) { \
        return (module).DllGetClassObject(rclsid, riid, ppv);                             \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllRegisterServer() {                                         \
        return (module).DllRegisterServer(TRUE);                                          \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllUnregisterServer() {                                       \
        return (module).DllUnregisterServer(TRUE);                                        \
    }

// IClassFactory, the interface of a class object. It belongs to the COM runtime's objbase.h; until
// that header is part of the build this file declares the same interface itself.
#pragma once

#include "platform/com/types.h"

#if __has_include("platform/com/objbase.h")
#include "platform/com/objbase.h"
#else
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
VOSK_DECLARE_INTERFACE_IID(IClassFactory, "00000001-0000-0000-c000-000000000046");
inline constexpr const IID& IID_IClassFactory = vosk_iid_traits<IClassFactory>::iid;
#endif

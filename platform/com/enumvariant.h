// IEnumVARIANT: the enumerator behind For Each over a collection (its _NewEnum member).
#pragma once

#include "platform/com/types.h"

struct IEnumVARIANT : IUnknown {
    // Copies up to celt items into rgVar (each to be cleared by the caller); *pCeltFetched, when the
    // pointer is given, receives how many. S_OK when celt items were returned, S_FALSE when fewer.
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    // Skips celt items; S_FALSE when fewer were left.
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    // A new enumerator over the same items at the same position.
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

protected:
    ~IEnumVARIANT() = default;
};
VOSK_DECLARE_INTERFACE_IID(IEnumVARIANT, "00020404-0000-0000-c000-000000000046");

inline constexpr const IID& IID_IEnumVARIANT = vosk_iid_traits<IEnumVARIANT>::iid;

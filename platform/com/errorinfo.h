// Rich error information: an object describing the last failure, kept per thread. A method that
// fails sets it (SetErrorInfo) before returning its HRESULT; the caller takes it (GetErrorInfo) when
// the object says, through ISupportErrorInfo, that the interface it called reports errors this way.
#pragma once

#include "platform/com/types.h"

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;

protected:
    ~IErrorInfo() = default;
};
VOSK_DECLARE_INTERFACE_IID(IErrorInfo, "1cf2b120-547d-101b-8e65-08002b2bd119");

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};
VOSK_DECLARE_INTERFACE_IID(ICreateErrorInfo, "22f03340-547d-101b-8e65-08002b2bd119");

struct ISupportErrorInfo : IUnknown {
    // S_OK when the interface riid reports its failures through the thread's error info.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};
VOSK_DECLARE_INTERFACE_IID(ISupportErrorInfo, "df0b3d60-548f-101b-8e65-08002b2bd119");

inline constexpr const IID& IID_IErrorInfo = vosk_iid_traits<IErrorInfo>::iid;
inline constexpr const IID& IID_ICreateErrorInfo = vosk_iid_traits<ICreateErrorInfo>::iid;
inline constexpr const IID& IID_ISupportErrorInfo = vosk_iid_traits<ISupportErrorInfo>::iid;

// A new, empty error object (it also answers IErrorInfo). *pperrinfo holds one reference.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Makes perrinfo (may be null) the calling thread's error info, replacing any earlier one.
// dwReserved must be 0.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the thread's error info over to the caller (who releases it) and clears it. S_FALSE, with
// *pperrinfo null, when there is none.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

namespace vosk {

// Makes a new error object with this description and source (Windows-1252 text) and, when `iid` is
// given, that interface, the calling thread's error info. Nothing changes when no error object can
// be made.
void SetThreadErrorInfo(const char* description, const char* source, const IID* iid = nullptr);

}  // namespace vosk

// Active Scripting: the interfaces through which a host drives a script engine (IActiveScript,
// IActiveScriptParse) and through which the engine calls the host back (IActiveScriptSite,
// IActiveScriptSiteWindow), with the error object handed to the site and the flags they use.
#pragma once

#include "platform/com/types.h"

struct ITypeInfo;
using HWND = void*;
using DWORD_PTR = std::uintptr_t;
using SCRIPTTHREADID = DWORD;

enum SCRIPTSTATE : int {
    SCRIPTSTATE_UNINITIALIZED = 0,
    SCRIPTSTATE_STARTED = 1,
    SCRIPTSTATE_CONNECTED = 2,
    SCRIPTSTATE_DISCONNECTED = 3,
    SCRIPTSTATE_CLOSED = 4,
    SCRIPTSTATE_INITIALIZED = 5,
};

enum SCRIPTTHREADSTATE : int {
    SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
    SCRIPTTHREADSTATE_RUNNING = 1,
};

constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x00000002;
constexpr DWORD SCRIPTITEM_ISSOURCE = 0x00000004;
constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x00000008;
constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x00000040;
constexpr DWORD SCRIPTITEM_CODEONLY = 0x00000200;
constexpr DWORD SCRIPTITEM_NOCODE = 0x00000400;

constexpr DWORD SCRIPTTEXT_DELAYEXECUTION = 0x00000001;
constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x00000002;
constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x00000020;
constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x00000040;
constexpr DWORD SCRIPTTEXT_HOSTMANAGESSOURCE = 0x00000080;

constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x00000001;
constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x00000002;

constexpr SCRIPTTHREADID SCRIPTTHREADID_CURRENT = static_cast<SCRIPTTHREADID>(-1);
constexpr SCRIPTTHREADID SCRIPTTHREADID_BASE = static_cast<SCRIPTTHREADID>(-2);
constexpr SCRIPTTHREADID SCRIPTTHREADID_ALL = static_cast<SCRIPTTHREADID>(-3);

// A failure the engine has already reported to the site's OnScriptError.
constexpr HRESULT SCRIPT_E_REPORTED = VOSK_HR(0x80020101);
constexpr HRESULT OLESCRIPT_E_SYNTAX = VOSK_HR(0x80020101);

struct IActiveScriptError : IUnknown {
    virtual HRESULT GetExceptionInfo(EXCEPINFO* pexcepinfo) = 0;
    virtual HRESULT GetSourcePosition(DWORD* pdwSourceContext, ULONG* pulLineNumber,
                                      LONG* plCharacterPosition) = 0;
    virtual HRESULT GetSourceLineText(BSTR* pbstrSourceLine) = 0;

protected:
    ~IActiveScriptError() = default;
};
VOSK_DECLARE_INTERFACE_IID(IActiveScriptError, "eae1ba61-a4ed-11cf-8f20-00805f2cd064");

struct IActiveScriptSite : IUnknown {
    virtual HRESULT GetLCID(LCID* plcid) = 0;
    virtual HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem,
                                ITypeInfo** ppti) = 0;
    virtual HRESULT GetDocVersionString(BSTR* pbstrVersion) = 0;
    virtual HRESULT OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) = 0;
    virtual HRESULT OnStateChange(SCRIPTSTATE ssScriptState) = 0;
    virtual HRESULT OnScriptError(IActiveScriptError* pscripterror) = 0;
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;

protected:
    ~IActiveScriptSite() = default;
};
VOSK_DECLARE_INTERFACE_IID(IActiveScriptSite, "db01a1e3-a42b-11cf-8f20-00805f2cd064");

struct IActiveScriptSiteWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* phwnd) = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;

protected:
    ~IActiveScriptSiteWindow() = default;
};
VOSK_DECLARE_INTERFACE_IID(IActiveScriptSiteWindow, "d10f6761-83e9-11cf-8f20-00805f2cd064");

struct IActiveScript : IUnknown {
    virtual HRESULT SetScriptSite(IActiveScriptSite* pass) = 0;
    virtual HRESULT GetScriptSite(REFIID riid, void** ppvObject) = 0;
    virtual HRESULT SetScriptState(SCRIPTSTATE ss) = 0;
    virtual HRESULT GetScriptState(SCRIPTSTATE* pssState) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT AddNamedItem(LPCOLESTR pstrName, DWORD dwFlags) = 0;
    virtual HRESULT AddTypeLib(REFGUID rguidTypeLib, DWORD dwMajor, DWORD dwMinor, DWORD dwFlags) = 0;
    virtual HRESULT GetScriptDispatch(LPCOLESTR pstrItemName, IDispatch** ppdisp) = 0;
    virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* pstidThread) = 0;
    virtual HRESULT GetScriptThreadID(DWORD dwWin32ThreadId, SCRIPTTHREADID* pstidThread) = 0;
    virtual HRESULT GetScriptThreadState(SCRIPTTHREADID stidThread, SCRIPTTHREADSTATE* pstsState) = 0;
    virtual HRESULT InterruptScriptThread(SCRIPTTHREADID stidThread, const EXCEPINFO* pexcepinfo,
                                          DWORD dwFlags) = 0;
    virtual HRESULT Clone(IActiveScript** ppscript) = 0;

protected:
    ~IActiveScript() = default;
};
VOSK_DECLARE_INTERFACE_IID(IActiveScript, "bb1a2ae1-a4f9-11cf-8f20-00805f2cd064");

struct IActiveScriptParse : IUnknown {
    virtual HRESULT InitNew() = 0;
    virtual HRESULT AddScriptlet(LPCOLESTR pstrDefaultName, LPCOLESTR pstrCode, LPCOLESTR pstrItemName,
                                 LPCOLESTR pstrSubItemName, LPCOLESTR pstrEventName, LPCOLESTR pstrDelimiter,
                                 DWORD_PTR dwSourceContextCookie, ULONG ulStartingLineNumber, DWORD dwFlags,
                                 BSTR* pbstrName, EXCEPINFO* pexcepinfo) = 0;
    virtual HRESULT ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR pstrItemName, IUnknown* punkContext,
                                    LPCOLESTR pstrDelimiter, DWORD_PTR dwSourceContextCookie,
                                    ULONG ulStartingLineNumber, DWORD dwFlags, VARIANT* pvarResult,
                                    EXCEPINFO* pexcepinfo) = 0;

protected:
    ~IActiveScriptParse() = default;
};
VOSK_DECLARE_INTERFACE_IID(IActiveScriptParse, "bb1a2ae2-a4f9-11cf-8f20-00805f2cd064");

inline constexpr const IID& IID_IActiveScript = vosk_iid_traits<IActiveScript>::iid;
inline constexpr const IID& IID_IActiveScriptParse = vosk_iid_traits<IActiveScriptParse>::iid;
inline constexpr const IID& IID_IActiveScriptSite = vosk_iid_traits<IActiveScriptSite>::iid;
inline constexpr const IID& IID_IActiveScriptSiteWindow = vosk_iid_traits<IActiveScriptSiteWindow>::iid;
inline constexpr const IID& IID_IActiveScriptError = vosk_iid_traits<IActiveScriptError>::iid;

// The VBScript engine's class and ProgID.
inline constexpr CLSID CLSID_VBScript = MakeGuid("b54f3741-5b07-11cf-a4b0-00aa004a55e8");
inline constexpr const char16_t* VBScript_ProgID = u"VBScript";

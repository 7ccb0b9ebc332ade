// ErrorKeepingSite: the site of a script engine for a host that gives the script no named items
// and wants only the last script error: its description, its place ("Line n, column m: the source
// line") and its code. The site lives as long as its owner; the engine's references do not own it.
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/script/activscp.h"

namespace vosk::script {

class ErrorKeepingSite : public IActiveScriptSite {
public:
    virtual ~ErrorKeepingSite() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
            *ppv = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** unk, ITypeInfo** ti) override {
        if (unk) *unk = nullptr;
        if (ti) *ti = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError* e) override {
        EXCEPINFO ei{};
        e->GetExceptionInfo(&ei);
        DWORD ctx = 0;
        ULONG line = 0;
        LONG col = 0;
        e->GetSourcePosition(&ctx, &line, &col);
        BSTR source = nullptr;
        e->GetSourceLineText(&source);
        scode = ei.scode;
        description = ei.bstrDescription ? vosk::BstrToAnsi(ei.bstrDescription) : std::string("Script error.");
        place = "Line " + std::to_string(line + 1) + ", column " + std::to_string(col + 1);
        if (source && SysStringLen(source)) place += ": " + vosk::BstrToAnsi(source);
        SysFreeString(source);
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
        failed = true;
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

    // Set by a script error; the owner clears it before each call it checks.
    bool failed = false;
    SCODE scode = 0;
    std::string description;
    std::string place;
};

}  // namespace vosk::script

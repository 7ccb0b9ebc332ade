// Test doubles for the engine's tests: a late-bound host object whose members are lambdas, an
// enumerable collection, and a site that records what the engine reports.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/enumvariant.h"
#include "platform/com/variant.h"
#include "platform/script/activscp.h"
#include "platform/script/hostobject.h"
#include "platform/script/value.h"
#include "platform/script/vbscript.h"

namespace vosk::script::test {

// The host objects are the script layer's own (hostobject.h) under the tests' names.
using Member = HostMember;
using FakeObject = HostObject;
using FakeEnum = ValueEnum;

struct ReportedError {
    std::u16string description;
    std::u16string source;
    HRESULT scode = 0;
    ULONG line = 0;
    LONG column = 0;
    std::u16string lineText;
};

// A site with named items of fixed objects; errors are recorded.
class FakeSite final : public IActiveScriptSite {
public:
    std::map<std::u16string, IDispatch*> items;  // by lower-case name, not owned
    std::vector<ReportedError> errors;
    std::vector<SCRIPTSTATE> states;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
            *ppv = static_cast<IActiveScriptSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the test's stack
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
        if (ti) *ti = nullptr;
        if (!(mask & SCRIPTINFO_IUNKNOWN) || !unk) return E_INVALIDARG;
        *unk = nullptr;
        auto it = items.find(Lower(std::u16string(name, vosk::OleStrLen(name))));
        if (it == items.end()) return E_INVALIDARG;
        it->second->AddRef();
        *unk = it->second;
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE s) override {
        states.push_back(s);
        return S_OK;
    }
    HRESULT OnScriptError(IActiveScriptError* e) override {
        ReportedError r;
        EXCEPINFO ei{};
        e->GetExceptionInfo(&ei);
        r.description = std::u16string(vosk::BstrView(ei.bstrDescription));
        r.source = std::u16string(vosk::BstrView(ei.bstrSource));
        r.scode = ei.scode;
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
        DWORD ctx = 0;
        e->GetSourcePosition(&ctx, &r.line, &r.column);
        BSTR text = nullptr;
        if (SUCCEEDED(e->GetSourceLineText(&text))) r.lineText = std::u16string(vosk::BstrView(text));
        SysFreeString(text);
        errors.push_back(r);
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

private:
    std::atomic<ULONG> refs_{1};
};

inline std::u16string U(const std::string& s) {
    return Utf16(s);
}
inline std::string A(const std::u16string& s) {
    return Utf8(s);
}

}  // namespace vosk::script::test

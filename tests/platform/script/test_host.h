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
#include "platform/script/value.h"
#include "platform/script/vbscript.h"

namespace vosk::script::test {

// Arguments of a call, in script order (the DISPPARAMS reversed), by-reference ones as given.
using Member = std::function<HRESULT(std::vector<VARIANT*>& args, VARIANT* result, WORD flags)>;

class FakeObject final : public IDispatch {
public:
    // Members get DISPIDs 1, 2, ... in the order they are added; "" is the default member (0).
    void add(const std::u16string& name, Member m, DISPID id = 0) {
        if (!id) id = name.empty() ? DISPID_VALUE : static_cast<DISPID>(members_.size() + 1);
        ids_[Lower(name)] = id;
        members_[id] = std::move(m);
    }
    void addNewEnum(std::function<IUnknown*()> make) {
        members_[DISPID_NEWENUM] = [make](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_UNKNOWN;
            r->punkVal = make();
            return S_OK;
        };
        ids_[u"_newenum"] = DISPID_NEWENUM;
    }
    int calls = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* p) override {
        *p = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        auto it = ids_.find(Lower(std::u16string(names[0], vosk::OleStrLen(names[0]))));
        if (it == ids_.end()) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = it->second;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        auto it = members_.find(id);
        if (it == members_.end()) return DISP_E_MEMBERNOTFOUND;
        ++calls;
        std::vector<VARIANT*> args;
        for (UINT i = 0; i < dp->cArgs; ++i) args.push_back(&dp->rgvarg[dp->cArgs - 1 - i]);
        VARIANT dummy;
        VariantInit(&dummy);
        HRESULT hr = it->second(args, result ? result : &dummy, flags);
        VariantClear(&dummy);
        return hr;
    }

private:
    std::map<std::u16string, DISPID> ids_;
    std::map<DISPID, Member> members_;
    std::atomic<ULONG> refs_{1};
};

// Enumerates a fixed list of values.
class FakeEnum final : public IEnumVARIANT {
public:
    explicit FakeEnum(std::vector<Value> items) : items_(std::move(items)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
            *ppv = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    HRESULT Next(ULONG celt, VARIANT* out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < celt && pos_ < items_.size()) ToVariant(items_[pos_++], &out[n++]);
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        pos_ += celt;
        return pos_ <= items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** pp) override {
        *pp = new FakeEnum(items_);
        return S_OK;
    }

private:
    std::vector<Value> items_;
    std::size_t pos_ = 0;
    std::atomic<ULONG> refs_{1};
};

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

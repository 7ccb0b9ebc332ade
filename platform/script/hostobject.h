// What a script host hands its scripts: a late-bound object whose members are functions, and an
// enumerator over a fixed list of values for For Each. vosk-script builds its WScript object from
// them, and the engine's tests their host objects.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/enumvariant.h"
#include "platform/com/variant.h"
#include "platform/script/comobject.h"
#include "platform/script/value.h"

namespace vosk::script {

// A member's body: the arguments of the call in script order (the DISPPARAMS reversed), by-reference
// ones as given; the result to fill; the call's DISPATCH_* flags.
using HostMember = std::function<HRESULT(std::vector<VARIANT*>& args, VARIANT* result, WORD flags)>;

// Created with one reference for its creator.
class HostObject final : public DispatchObject<HostObject> {
public:
    // Members get DISPIDs 1, 2, ... in the order they are added; "" is the default member (0).
    // Names are found without regard to letter case.
    void add(const std::u16string& name, HostMember m, DISPID id = 0) {
        if (!id) id = name.empty() ? DISPID_VALUE : static_cast<DISPID>(members_.size() + 1);
        ids_[Lower(name)] = id;
        members_[id] = std::move(m);
    }
    // _NewEnum: each call answers a new enumerator from `make`.
    void addNewEnum(std::function<IUnknown*()> make) {
        members_[DISPID_NEWENUM] = [make](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_UNKNOWN;
            r->punkVal = make();
            return S_OK;
        };
        ids_[u"_newenum"] = DISPID_NEWENUM;
    }
    // How many calls reached a member.
    int calls = 0;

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
    std::map<DISPID, HostMember> members_;
};

// Enumerates a fixed list of values; created with one reference for its creator. A copy starts
// from the first value.
class ValueEnum final : public RefObject<ValueEnum, IEnumVARIANT> {
public:
    explicit ValueEnum(std::vector<Value> items) : items_(std::move(items)) {}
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
        if (!pp) return E_POINTER;
        *pp = new ValueEnum(items_);
        return S_OK;
    }

private:
    std::vector<Value> items_;
    std::size_t pos_ = 0;
};

}  // namespace vosk::script

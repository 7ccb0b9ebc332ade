// A small automation object for the tests: counts its references, answers IDispatch and
// ISupportErrorInfo, and gives a fixed value for its default property.
#pragma once

#include "platform/com/comdef.h"

namespace vosk::test {

class FakeObject : public IDispatch, public ISupportErrorInfo {
public:
    ULONG refs = 1;
    // What QueryInterface answers for interfaces it does not have.
    HRESULT unknownIidResult = E_NOINTERFACE;
    bool supportsErrorInfo = true;
    bool hasErrorSupport = true;  // answers ISupportErrorInfo at all
    _variant_t value{u"42"};
    int invokes = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
        } else if (riid == IID_ISupportErrorInfo && hasErrorSupport) {
            *ppv = static_cast<ISupportErrorInfo*>(this);
        } else {
            return unknownIidResult;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        ++invokes;
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0)
            return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, &value);
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return supportsErrorInfo && riid == IID_IDispatch ? S_OK : S_FALSE;
    }

    virtual ~FakeObject() = default;
};

}  // namespace vosk::test

// A hand-written object implementing the generated interfaces; it records what each call received.
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "tests/platform/typelib/disptest.h"

// Each interface method counts itself in `calls` and stores its inputs in the public fields, so a
// test can make a call through any route and then compare what arrived. `saveResult` and
// `reportsErrors` are set beforehand to choose how the object behaves.
class Widget : public ISpecialWidget, public IWidgets, public ISupportErrorInfo {
public:
    // What the last call received.
    int calls = 0;
    // Fields are shared between methods: `id` also takes the object type of GetSecurityInfo, and
    // `value` is written by both put_LastError and put_Field.
    std::u16string clsid, filter, id, field, value;
    // The start values differ from the likely arguments 0 and null, so a recorded default can be
    // told from a call that never came.
    LONG top = -1, loadFlag = -1;
    // A marker that must not be dereferenced. After a call it holds the caller's pointer without a
    // reference of its own.
    IWidget* use = reinterpret_cast<IWidget*>(1);
    DATE date = 0;
    VARIANT key{}, key2{};
    double a = 0;
    VARIANT_BOOL negate = 0;
    // Owned: putref_Parent takes a reference, and the destructor gives it back.
    IWidget* parent = nullptr;
    // Behaviour.
    HRESULT saveResult = S_OK;
    // When false, InterfaceSupportsErrorInfo denies support even for the widget interfaces, while
    // SaveChanges still sets its error object.
    bool reportsErrors = true;
    ULONG refs = 1;

    Widget() {
        VariantInit(&key);
        VariantInit(&key2);
    }
    ~Widget() {
        VariantClear(&key);
        VariantClear(&key2);
        if (parent) parent->Release();
    }

    IWidget* widget() { return static_cast<ISpecialWidget*>(this); }

    // IUnknown and IDispatch are each inherited along several paths, so the cast must name one.
    // Both use the ISpecialWidget path, which keeps the COM identity pointer the same for every
    // query. An unknown id sets the output to null and adds no reference.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWidget ||
            riid == IID_ISpecialWidget)
            *ppv = static_cast<ISpecialWidget*>(this);
        else if (riid == IID_IWidgets)
            *ppv = static_cast<IWidgets*>(this);
        else if (riid == IID_ISupportErrorInfo)
            *ppv = static_cast<ISupportErrorInfo*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero does not delete the object; whoever created it ends its life, and `refs` can
    // be inspected until then.
    ULONG Release() override { return --refs; }
    // The object does no dispatching of its own: all four IDispatch methods refuse, so late-bound
    // calls have to be handled outside it.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return reportsErrors && (riid == IID_IWidget || riid == IID_ISpecialWidget) ? S_OK : S_FALSE;
    }

    static std::u16string Text(BSTR b) { return std::u16string(vosk::BstrView(b)); }

    // IWidget
    HRESULT EnumerateChildren(BSTR bstrClsid, BSTR bstrFilter, LONG nTop, IWidget* pUse,
                              VARIANT* pvar) override {
        ++calls;
        clsid = Text(bstrClsid);
        filter = Text(bstrFilter);
        top = nTop;
        use = pUse;
        // The tag and the string must be set together, as the caller's VariantClear relies on the
        // tag to free the new BSTR.
        pvar->vt = VT_BSTR;
        pvar->bstrVal = SysAllocString(u"children");
        return S_OK;
    }
    HRESULT Load(BSTR bstrEntityID, LONG nLoadFlag) override {
        ++calls;
        id = Text(bstrEntityID);
        loadFlag = nLoadFlag;
        return S_OK;
    }
    HRESULT LoadByDate(BSTR bstrEntityID, LONG nLoadFlag, DATE dt) override {
        ++calls;
        id = Text(bstrEntityID);
        loadFlag = nLoadFlag;
        date = dt;
        return S_OK;
    }
    HRESULT get_LastError(BSTR* pVal) override {
        ++calls;
        *pVal = vosk::AllocBstr(value);
        return S_OK;
    }
    HRESULT put_LastError(BSTR newVal) override {
        ++calls;
        value = Text(newVal);
        return S_OK;
    }
    HRESULT get_Field(BSTR bstrField, BSTR* pVal) override {
        ++calls;
        // The name is recorded first because the answer is built from it: asking for "Name"
        // returns "value of Name".
        field = Text(bstrField);
        *pVal = vosk::AllocBstr(u"value of " + field);
        return S_OK;
    }
    HRESULT put_Field(BSTR bstrField, BSTR newVal) override {
        ++calls;
        field = Text(bstrField);
        value = Text(newVal);
        return S_OK;
    }
    HRESULT get_Parent(IWidget** pVal) override {
        ++calls;
        *pVal = parent;
        // The caller receives a reference of its own to release; a null parent is returned as it
        // is.
        if (parent) parent->AddRef();
        return S_OK;
    }
    HRESULT putref_Parent(IWidget* newVal) override {
        ++calls;
        // The new parent is referenced before the old one is released, so assigning the same
        // object again cannot drop its last reference in between.
        if (newVal) newVal->AddRef();
        if (parent) parent->Release();
        parent = newVal;
        return S_OK;
    }
    HRESULT SaveChanges() override {
        ++calls;
        // Only failure codes produce an error object. A success code such as S_FALSE is returned
        // without one.
        if (FAILED(saveResult)) {
            ICreateErrorInfo* cei = nullptr;
            CreateErrorInfo(&cei);
            cei->SetDescription(const_cast<LPOLESTR>(u"Record is locked"));
            cei->SetSource(const_cast<LPOLESTR>(u"Widget.SaveChanges"));
            IErrorInfo* ei = nullptr;
            cei->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&ei));
            // SetErrorInfo keeps its own reference for the calling thread, so both local pointers
            // are released afterwards.
            SetErrorInfo(0, ei);
            ei->Release();
            cei->Release();
        }
        return saveResult;
    }
    HRESULT GetSecurityInfo(BSTR bstrObjectType, LONG* nCount, BSTR* bstrText) override {
        ++calls;
        id = Text(bstrObjectType);
        *nCount = 3;
        *bstrText = SysAllocString(u"read-only");
        return S_OK;
    }
    // Any nonzero `neg` negates, including VARIANT_TRUE, which is -1: an `x` of 2.5 then gives
    // -2.5.
    HRESULT Sum(double x, VARIANT_BOOL neg, double* result) override {
        ++calls;
        a = x;
        negate = neg;
        *result = neg ? -x : x;
        return S_OK;
    }
    // ISpecialWidget
    HRESULT get_Extra(LONG* pVal) override {
        ++calls;
        *pVal = 77;
        return S_OK;
    }
    // IWidgets
    HRESULT get_Item(VARIANT k, VARIANT k2, IWidget** ppEntity) override {
        ++calls;
        // The keys of the previous call are freed before the new ones are copied in. The copies
        // are deep for strings, so they outlast the caller's arguments.
        VariantClear(&key);
        VariantClear(&key2);
        VariantCopy(&key, &k);
        VariantCopy(&key2, &k2);
        *ppEntity = widget();
        // The returned item is this same object, so it needs a reference for the caller to
        // release.
        AddRef();
        return S_OK;
    }
    HRESULT get_Count(LONG* pcount) override {
        ++calls;
        *pcount = 2;
        return S_OK;
    }
    // Returns the widget itself as IUnknown, with a reference for the caller, so a test can
    // recognise the pointer it gets back.
    HRESULT get__NewEnum(IUnknown** ppunk) override {
        ++calls;
        *ppunk = static_cast<ISpecialWidget*>(this);
        AddRef();
        return S_OK;
    }
};

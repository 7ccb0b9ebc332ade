// The late-bound call: what ITypeInfo::Invoke does once it has found the member. It binds the
// caller's arguments (positional, last first in rgvarg, and named) to the member's parameters,
// fills omitted optional ones from their defaults, converts each to its parameter's type as OLE
// Automation converts (VariantChangeType), calls the member through its generated thunk and hands
// back the [retval] and the by-reference results.
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"

namespace vosk::tlb::detail {
namespace {

// The VARIANT type that holds a value of type t (ptr 0).
VARTYPE HolderVt(const ArgType& t) {
    if (t.vt == VT_SAFEARRAY) return static_cast<VARTYPE>(VT_ARRAY | t.elem);
    return t.vt;
}

ArgType Pointee(const ArgType& t) {
    ArgType p = t;
    p.ptr = t.ptr - 1;
    return p;
}

bool IsMissing(const VARIANT* v) {
    if (V_VT(v) == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND;
}

// Storage for the n items of one call: on the stack for up to two dozen parameters (a tax table's
// calculation takes more than a dozen), on the heap beyond that. Items are value-initialised and
// destroyed in reverse order.
template <class T, size_t N = 24>
class CallArray {
public:
    explicit CallArray(size_t n)
        : n_(n), data_(n <= N ? reinterpret_cast<T*>(local_) : static_cast<T*>(::operator new(n * sizeof(T)))) {
        for (size_t i = 0; i < n_; ++i) new (&data_[i]) T();
    }
    CallArray(size_t n, const T& fill)
        : n_(n), data_(n <= N ? reinterpret_cast<T*>(local_) : static_cast<T*>(::operator new(n * sizeof(T)))) {
        for (size_t i = 0; i < n_; ++i) new (&data_[i]) T(fill);
    }
    // Items left unset, for plain data that the caller writes before it reads.
    struct Unset {};
    CallArray(size_t n, Unset)
        : n_(n), data_(n <= N ? reinterpret_cast<T*>(local_) : static_cast<T*>(::operator new(n * sizeof(T)))) {
        static_assert(std::is_trivial_v<T>, "only plain data is left unset");
    }
    ~CallArray() {
        for (size_t i = n_; i > 0; --i) data_[i - 1].~T();
        if (n_ > N) ::operator delete(data_);
    }
    CallArray(const CallArray&) = delete;
    CallArray& operator=(const CallArray&) = delete;
    T& operator[](size_t i) { return data_[i]; }
    T* data() { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + n_; }

private:
    alignas(T) unsigned char local_[N * sizeof(T)];
    size_t n_;
    T* data_;
};

// One parameter's storage for the call.
struct Slot {
    VARIANT value;                 // a converted value, a default, or an out value in the making
    bool owned = false;            // value must be cleared after the call
    IUnknown* qi = nullptr;        // the interface asked for, released after the call
    VARIANT* writeBack = nullptr;  // a caller's by-reference VARIANT to receive value afterwards
    void* arg = nullptr;           // what the thunk receives

    Slot() {
        value.vt = VT_EMPTY;
        value.wReserved1 = value.wReserved2 = value.wReserved3 = 0;
        value.llVal = 0;
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
        if (owned) VariantClear(&value);
        if (qi) qi->Release();
    }
};

void* UnionAddress(VARIANT& v) {
    return static_cast<void*>(&v.llVal);
}

// Whether a value of this type is passed as it stands when the argument already has the type:
// the member only reads an in-parameter, and the caller's argument outlives the call.
bool PassesAsIs(VARTYPE vt) {
    switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_ERROR:
        case VT_BOOL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return true;
        default:
            return false;
    }
}

// Where the member reads an in-parameter (ptr 0) the caller supplied, when it can read it where it
// stands in the caller's arguments (which outlive the call): an argument that already has the
// parameter's type, or any argument of a VARIANT parameter. Null when the argument needs a slot of
// its own: a conversion, an interface to ask for, a reference, or an omitted optional one that
// takes its default.
inline void* BorrowedArg(const VARIANT* src, const ArgType& t, USHORT flags) {
    const VARTYPE vt = V_VT(src);
    if (vt & (VT_BYREF | VT_ARRAY)) return nullptr;
    if ((flags & PARAMFLAG_FOPT) && (flags & PARAMFLAG_FHASDEFAULT) && IsMissing(src)) return nullptr;
    if (t.vt == VT_VARIANT) return const_cast<VARIANT*>(src);
    if (vt == t.vt && t.vt != VT_DISPATCH && t.vt != VT_UNKNOWN && PassesAsIs(vt))
        return const_cast<LONGLONG*>(&src->llVal);
    return nullptr;
}

// Points the slot's argument at the interface the parameter asks for (t.iid) of the object the
// slot's value holds, keeping the queried reference for release after the call; the object as it
// stands when the parameter names no interface or the value is null.
HRESULT PointAtInterface(const ArgType& t, Slot& slot) {
    IUnknown* p = slot.value.punkVal;
    if (p && t.iid) {
        void* q = nullptr;
        if (FAILED(p->QueryInterface(*t.iid, &q)) || !q) return DISP_E_TYPEMISMATCH;
        slot.qi = static_cast<IUnknown*>(q);
        slot.arg = q;
    } else {
        slot.arg = p;
    }
    return S_OK;
}

// Converts src to an in-parameter of type t (ptr 0) in slot. Interfaces are asked for t.iid.
// With `borrow`, an argument that already has the parameter's type (or any argument of a VARIANT
// parameter) is lent to the member as it stands, without a copy; otherwise the slot owns a copy.
HRESULT ConvertIn(const VARIANT* src, const ArgType& t, Slot& slot, bool borrow = false) {
    if (borrow && !(V_VT(src) & (VT_BYREF | VT_ARRAY)) && (V_VT(src) == t.vt ? PassesAsIs(t.vt) : t.vt == VT_VARIANT)) {
        slot.value = *src;  // not owned: nothing of it is freed or released after the call
        if (t.vt == VT_VARIANT) {
            slot.arg = &slot.value;
        } else if (t.vt == VT_DISPATCH || t.vt == VT_UNKNOWN) {
            return PointAtInterface(t, slot);
        } else {
            slot.arg = UnionAddress(slot.value);
        }
        return S_OK;
    }
    VARIANT plain;
    VariantInit(&plain);
    HRESULT hr = VariantCopyInd(&plain, src);
    if (FAILED(hr)) return hr;
    if (t.vt == VT_VARIANT) {
        slot.value = plain;
        slot.owned = true;
        slot.arg = &slot.value;
        return S_OK;
    }
    if (t.vt == VT_SAFEARRAY) {
        if (!(V_VT(&plain) & VT_ARRAY) ||
            (t.elem != VT_VARIANT && t.elem != VT_EMPTY && (V_VT(&plain) & VT_TYPEMASK) != t.elem)) {
            VariantClear(&plain);
            return DISP_E_TYPEMISMATCH;
        }
        slot.value = plain;
        slot.owned = true;
        slot.arg = slot.value.parray;
        return S_OK;
    }
    hr = VariantChangeType(&slot.value, &plain, 0, t.vt);
    VariantClear(&plain);
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    slot.owned = true;
    if (t.vt == VT_DISPATCH || t.vt == VT_UNKNOWN) return PointAtInterface(t, slot);
    slot.arg = UnionAddress(slot.value);
    return S_OK;
}

// A pointer parameter (out, in-out, or an in pointer such as VARIANT*).
HRESULT ConvertRef(const VARIANT* src, const ArgType& t, USHORT flags, Slot& slot) {
    ArgType target = Pointee(t);
    VARTYPE want = static_cast<VARTYPE>(VT_BYREF | HolderVt(target));
    if (V_VT(src) == want) {
        slot.arg = src->byref;
        return S_OK;
    }
    // A by-reference VARIANT (what script engines pass) receives the value after the call.
    if (V_VT(src) == (VT_BYREF | VT_VARIANT) && src->pvarVal && target.ptr == 0) {
        VARIANT* inner = src->pvarVal;
        if (flags & PARAMFLAG_FIN) {
            HRESULT hr = ConvertIn(inner, target, slot);
            if (FAILED(hr)) return hr;
            if (slot.qi) {  // the callee owns what it receives in an in-out interface slot
                slot.value.punkVal->Release();
                slot.value.punkVal = slot.qi;
                slot.qi = nullptr;
            }
        } else {
            slot.value.vt = HolderVt(target);
            slot.owned = true;
        }
        slot.writeBack = inner;
        slot.arg = UnionAddress(slot.value);
        return S_OK;
    }
    if ((flags & PARAMFLAG_FOUT) || target.ptr > 0) return DISP_E_TYPEMISMATCH;
    // An in-only pointer: point at a converted copy.
    HRESULT hr = ConvertIn(src, target, slot);
    if (FAILED(hr)) return hr;
    if (target.vt == VT_VARIANT) {
        slot.arg = &slot.value;
    } else {
        slot.arg = UnionAddress(slot.value);
    }
    return S_OK;
}

// The value an omitted optional parameter receives: its default, or the missing-argument VARIANT.
HRESULT FillOmitted(const FUNCDESC* /*unused*/, const Param& p, const ArgType& t, Slot& slot) {
    if (p.flags & PARAMFLAG_FHASDEFAULT) {
        VARIANT def;
        VariantInit(&def);
        std::u16string_view text = p.defaultText ? p.defaultText : u"";
        std::string narrow(text.begin(), text.end());
        switch (p.defaultVt) {
            case VT_BSTR:
                def.vt = VT_BSTR;
                def.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                break;
            case VT_R8:
                def.vt = VT_R8;
                def.dblVal = std::strtod(narrow.c_str(), nullptr);
                break;
            case VT_BOOL:
                def.vt = VT_BOOL;
                def.boolVal = std::strtol(narrow.c_str(), nullptr, 10) ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                def.vt = p.defaultVt;
                def.punkVal = nullptr;
                break;
            default:
                def.vt = VT_I4;
                def.lVal = static_cast<LONG>(std::strtoll(narrow.c_str(), nullptr, 0));
                break;
        }
        HRESULT hr = t.ptr > 0 ? ConvertRef(&def, t, PARAMFLAG_FIN, slot) : ConvertIn(&def, t, slot);
        VariantClear(&def);
        return hr;
    }
    if (t.vt == VT_VARIANT && t.ptr <= 1) {
        slot.value.vt = VT_ERROR;
        slot.value.scode = DISP_E_PARAMNOTFOUND;
        slot.arg = &slot.value;
        return S_OK;
    }
    return DISP_E_PARAMNOTOPTIONAL;
}

// A failed call: the object's error info, when it gives one for this interface, becomes the
// EXCEPINFO, and the caller learns DISP_E_EXCEPTION.
HRESULT ReportFailure(HRESULT hr, void* instance, const GUID& iid, EXCEPINFO* pExcepInfo) {
    if (!pExcepInfo) return hr;
    std::memset(pExcepInfo, 0, sizeof *pExcepInfo);
    pExcepInfo->scode = hr;
    auto* unk = static_cast<IUnknown*>(instance);
    ISupportErrorInfo* sei = nullptr;
    if (SUCCEEDED(unk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei))) && sei) {
        if (sei->InterfaceSupportsErrorInfo(iid) == S_OK) {
            IErrorInfo* ei = nullptr;
            if (GetErrorInfo(0, &ei) == S_OK && ei) {
                ei->GetSource(&pExcepInfo->bstrSource);
                ei->GetDescription(&pExcepInfo->bstrDescription);
                ei->GetHelpFile(&pExcepInfo->bstrHelpFile);
                ei->GetHelpContext(&pExcepInfo->dwHelpContext);
                ei->Release();
            }
        }
        sei->Release();
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

void PrepareCallSite(CallSite& site, USHORT* storage) {
    const Func& f = *site.func;
    USHORT count = 0;
    SHORT retval = -1;
    for (SHORT i = 0; i < f.cParams; ++i) {
        USHORT fl = f.params[i].flags;
        if (fl & PARAMFLAG_FRETVAL)
            retval = i;
        else if (!(fl & PARAMFLAG_FLCID))
            storage[count++] = static_cast<USHORT>(i);
    }
    site.inputs = storage;
    site.inputCount = count;
    site.retval = retval;
    site.prepared = true;
}

namespace {

// Calls the member's thunk; an exception must not cross the object's edge, the caller sees a
// failed call.
HRESULT RunThunk(const Func& f, void* instance, void* const* args) {
    try {
        return f.thunk(instance, args);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

constexpr size_t kSimpleParams = 8;

// The usual call, worked out without slots: a prepared site; every argument supplied, by position
// (a put's value possibly named as the put's), none omitted, each read where it stands (see
// BorrowedArg); no locale parameter; the [retval], if any, received in a VARIANT here. Sets `hr`
// and answers true when it made the call; false, having done nothing, when the call is not of
// this shape and takes the general way.
bool CallSimple(const CallSite& site, void* instance, const DISPPARAMS& dp, bool isPut, VARIANT* pVarResult,
                EXCEPINFO* pExcepInfo, HRESULT& hr) {
    const Func& f = *site.func;
    const size_t n = static_cast<size_t>(f.cParams);
    if (n > kSimpleParams || dp.cArgs != site.inputCount) return false;
    if (dp.cNamedArgs != 0 &&
        !(isPut && dp.cNamedArgs == 1 && dp.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT && site.inputCount > 0))
        return false;
    // With every input supplied, the k-th input takes rgvarg[cArgs - 1 - k]: first argument
    // last, and a put's value (rgvarg[0], named or last by position) goes to the last input.
    void* args[kSimpleParams];
    VARIANT result;
    result.vt = VT_EMPTY;
    result.wReserved1 = result.wReserved2 = result.wReserved3 = 0;
    result.llVal = 0;
    UINT k = 0;
    for (size_t i = 0; i < n; ++i) {
        const ArgType& t = site.types[i];
        if (static_cast<int>(i) == site.retval) {
            ArgType target = t.ptr > 0 ? Pointee(t) : t;
            if (target.vt != VT_VARIANT) result.vt = HolderVt(target);
            args[i] = target.vt == VT_VARIANT ? static_cast<void*>(&result) : UnionAddress(result);
            continue;
        }
        const USHORT flags = f.params[i].flags;
        if ((flags & PARAMFLAG_FLCID) || t.ptr != 0) return false;
        void* arg = BorrowedArg(&dp.rgvarg[dp.cArgs - 1 - k], t, flags);
        if (!arg) return false;
        args[i] = arg;
        ++k;
    }
    hr = RunThunk(f, instance, args);
    if (FAILED(hr)) {
        // Whatever the member left in its result is not the caller's.
        hr = ReportFailure(hr, instance, *site.iid, pExcepInfo);
        if (site.retval >= 0) VariantClear(&result);
        return true;
    }
    if (site.retval >= 0) {
        if (pVarResult)
            *pVarResult = result;
        else
            VariantClear(&result);
    }
    return true;
}

// Any call: named arguments, omitted ones, conversions, references, a locale, a site not yet
// prepared. Kept apart from CallMember so that the usual call does not set up its storage.
[[gnu::noinline]] HRESULT CallGeneral(const CallSite& given, void* instance, const DISPPARAMS& dp, bool isPut,
                                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    const Func& f = *given.func;
    const size_t n = static_cast<size_t>(f.cParams);

    // The parameters a caller supplies: all but the [retval] and the locale.
    CallArray<USHORT> inputStorage(given.prepared ? 0 : n, CallArray<USHORT>::Unset{});
    CallSite prepared;
    const CallSite* sitePtr = &given;
    if (!given.prepared) {
        prepared = given;
        PrepareCallSite(prepared, inputStorage.data());
        sitePtr = &prepared;
    }
    const CallSite& site = *sitePtr;
    const std::span<const USHORT> inputs(site.inputs, site.inputCount);
    const int retval = site.retval;

    // Which argument (index into rgvarg) goes to which parameter.
    CallArray<int> source(n, -1);
    UINT positional = dp.cArgs - dp.cNamedArgs;
    if (dp.cNamedArgs == 0) {
        // Positional arguments only (the usual call), first argument last in rgvarg, fill the
        // inputs in order; a put's value is the last of them and goes to its last input.
        if (positional > inputs.size()) return DISP_E_BADPARAMCOUNT;
        if (isPut && positional > 0) {
            source[inputs.back()] = 0;
            for (UINT k = 0; k + 1 < positional; ++k) source[inputs[k]] = static_cast<int>(dp.cArgs - 1 - k);
        } else {
            for (UINT k = 0; k < positional; ++k) source[inputs[k]] = static_cast<int>(dp.cArgs - 1 - k);
        }
    } else {
        for (UINT j = 0; j < dp.cNamedArgs; ++j) {
            DISPID id = dp.rgdispidNamedArgs[j];
            size_t target = n;
            if (id == DISPID_PROPERTYPUT) {
                if (isPut && !inputs.empty()) target = inputs.back();
            } else if (id >= 0 && static_cast<size_t>(id) < n) {
                for (size_t i : inputs)
                    if (i == static_cast<size_t>(id)) target = i;
            }
            if (target == n || source[target] != -1) {
                if (puArgErr) *puArgErr = j;
                return DISP_E_PARAMNOTFOUND;
            }
            source[target] = static_cast<int>(j);
        }
        // Positional arguments, first argument last in rgvarg, fill the remaining inputs in
        // order; a put's value comes last when it is not named.
        CallArray<size_t> open(n);
        size_t openCount = 0;
        for (size_t i : inputs)
            if (source[i] == -1) open[openCount++] = i;
        if (isPut && positional > 0 && !inputs.empty() && source[inputs.back()] == -1) {
            source[inputs.back()] = static_cast<int>(dp.cNamedArgs);  // rgvarg[cNamed] is the last positional
            --openCount;
            --positional;
            if (positional > openCount) return DISP_E_BADPARAMCOUNT;
            for (UINT k = 0; k < positional; ++k) source[open[k]] = static_cast<int>(dp.cArgs - 1 - k);
        } else {
            if (positional > openCount) return DISP_E_BADPARAMCOUNT;
            for (UINT k = 0; k < positional; ++k) source[open[k]] = static_cast<int>(dp.cArgs - 1 - k);
        }
    }

    CallArray<Slot> slots(n);
    CallArray<void*> args(n, CallArray<void*>::Unset{});  // each set below before the call
    for (size_t i = 0; i < n; ++i) {
        const USHORT flags = f.params[i].flags;
        const ArgType& t = site.types[i];
        const int from = source[i];
        if (from >= 0 && !(flags & PARAMFLAG_FLCID) && t.ptr == 0) {
            if (void* arg = BorrowedArg(&dp.rgvarg[from], t, flags)) {
                args[i] = arg;
                continue;
            }
        }
        const Param& p = f.params[i];
        Slot& slot = slots[i];
        HRESULT hr = S_OK;
        if (static_cast<int>(i) == retval) {
            ArgType target = t.ptr > 0 ? Pointee(t) : t;
            if (target.vt != VT_VARIANT) slot.value.vt = HolderVt(target);
            slot.owned = true;
            slot.arg = target.vt == VT_VARIANT ? static_cast<void*>(&slot.value) : UnionAddress(slot.value);
        } else if (flags & PARAMFLAG_FLCID) {
            slot.value.vt = VT_I4;
            slot.value.lVal = static_cast<LONG>(LOCALE_USER_DEFAULT);
            slot.arg = UnionAddress(slot.value);
        } else if (from == -1 ||
                   ((flags & PARAMFLAG_FOPT) && IsMissing(&dp.rgvarg[from]) && (flags & PARAMFLAG_FHASDEFAULT))) {
            if (!(flags & PARAMFLAG_FOPT))
                return dp.cNamedArgs > (isPut ? 1u : 0u) ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
            hr = FillOmitted(nullptr, p, t, slot);
            if (FAILED(hr)) return hr;
        } else {
            const VARIANT* src = &dp.rgvarg[from];
            hr = t.ptr > 0 ? ConvertRef(src, t, flags, slot) : ConvertIn(src, t, slot, true);
            if (FAILED(hr)) {
                if (puArgErr) *puArgErr = static_cast<UINT>(from);
                return hr;
            }
        }
        args[i] = slot.arg;
    }

    HRESULT hr = RunThunk(f, instance, args.data());
    if (FAILED(hr)) {
        // Whatever the member left in its result is not the caller's; it is cleared with the slot.
        return ReportFailure(hr, instance, *site.iid, pExcepInfo);
    }
    for (auto& slot : slots) {
        if (!slot.writeBack) continue;
        VariantClear(slot.writeBack);
        *slot.writeBack = slot.value;
        slot.owned = false;
    }
    if (retval >= 0) {
        Slot& slot = slots[static_cast<size_t>(retval)];
        if (pVarResult) {
            *pVarResult = slot.value;
            slot.owned = false;
        }
    }
    return hr;
}

}  // namespace

HRESULT CallMember(const CallSite& given, void* instance, WORD /*wFlags*/, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    const Func& f = *given.func;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    const DISPPARAMS& dp = pDispParams ? *pDispParams : none;
    if (dp.cNamedArgs > dp.cArgs || (dp.cArgs && !dp.rgvarg) || (dp.cNamedArgs && !dp.rgdispidNamedArgs))
        return E_INVALIDARG;
    const bool isPut = f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF;
    if (given.prepared) {
        HRESULT hr;
        if (CallSimple(given, instance, dp, isPut, pVarResult, pExcepInfo, hr)) return hr;
    }
    return CallGeneral(given, instance, dp, isPut, pVarResult, pExcepInfo, puArgErr);
}

}  // namespace vosk::tlb::detail

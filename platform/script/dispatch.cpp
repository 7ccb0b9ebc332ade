// The dispatch bridge: values to and from VARIANTs, calls on host objects through
// IDispatch::Invoke (arguments in reverse order, variables passed by reference), script class
// instances and the Err object seen from outside as IDispatch.
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/script/comobject.h"
#include "platform/script/runtime.h"

namespace vosk::script {

void ClearVariant(VARIANT* v) {
    VariantClear(v);
}

// ---------------------------------------------------------------------------------------------
// VARIANT boundary
// ---------------------------------------------------------------------------------------------
void ToVariant(const Value& v, VARIANT* out) {
    VariantInit(out);
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            out->vt = v.vt;
            break;
        case VT_I2:
            out->vt = VT_I2;
            out->iVal = static_cast<SHORT>(v.i);
            break;
        case VT_I4:
            out->vt = VT_I4;
            out->lVal = v.i;
            break;
        case VT_UI1:
            out->vt = VT_UI1;
            out->bVal = static_cast<BYTE>(v.i);
            break;
        case VT_ERROR:
            out->vt = VT_ERROR;
            out->scode = v.i;
            break;
        case VT_R4:
            out->vt = VT_R4;
            out->fltVal = v.f;
            break;
        case VT_R8:
            out->vt = VT_R8;
            out->dblVal = v.d;
            break;
        case VT_DATE:
            out->vt = VT_DATE;
            out->date = v.d;
            break;
        case VT_CY:
            out->vt = VT_CY;
            out->cyVal.int64 = v.cy;
            break;
        case VT_BOOL:
            out->vt = VT_BOOL;
            out->boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_BSTR:
            out->vt = VT_BSTR;
            out->bstrVal = vosk::AllocBstr(v.str());
            break;
        case VT_DISPATCH:
            out->vt = VT_DISPATCH;
            out->pdispVal = v.obj;
            if (v.obj) v.obj->AddRef();
            break;
        default: {
            if (!v.isArray()) break;
            const Array& arr = *v.a;
            std::vector<SAFEARRAYBOUND> b(arr.dims.size());
            // SAFEARRAY bounds are stored rightmost dimension first; SafeArrayCreate takes them
            // leftmost first.
            for (std::size_t k = 0; k < arr.dims.size(); ++k) {
                b[k].lLbound = arr.dims[k].lbound;
                b[k].cElements = static_cast<ULONG>(arr.dims[k].count);
            }
            SAFEARRAY* sa =
                SafeArrayCreate(VT_VARIANT, static_cast<UINT>(b.size()), b.empty() ? nullptr : b.data());
            if (!sa && b.empty()) sa = SafeArrayCreateVector(VT_VARIANT, 0, 0);
            if (!sa) Throw(7);
            void* data = nullptr;
            SafeArrayAccessData(sa, &data);
            auto* items = static_cast<VARIANT*>(data);
            for (std::size_t k = 0; k < arr.data.size(); ++k) {
                VariantClear(&items[k]);
                ToVariant(arr.data[k], &items[k]);
            }
            SafeArrayUnaccessData(sa);
            out->vt = VT_ARRAY | VT_VARIANT;
            out->parray = sa;
            break;
        }
    }
}

namespace {
Value FromSafeArray(SAFEARRAY* sa, VARTYPE elemVt) {
    auto arr = std::make_shared<Array>();
    if (!sa) return Value::MakeArray(arr);
    UINT dims = SafeArrayGetDim(sa);
    std::size_t total = dims ? 1 : 0;
    for (UINT k = 1; k <= dims; ++k) {
        LONG lb = 0, ub = -1;
        SafeArrayGetLBound(sa, k, &lb);
        SafeArrayGetUBound(sa, k, &ub);
        arr->dims.push_back({lb, ub - lb + 1});
        total *= static_cast<std::size_t>(ub - lb + 1);
    }
    arr->data.resize(total);
    void* data = nullptr;
    if (total && SUCCEEDED(SafeArrayAccessData(sa, &data))) {
        ULONG size = SafeArrayGetElemsize(sa);
        for (std::size_t k = 0; k < total; ++k) {
            auto* p = static_cast<char*>(data) + k * size;
            if (elemVt == VT_VARIANT) {
                arr->data[k] = FromVariant(reinterpret_cast<VARIANT*>(p));
            } else {
                VARIANT tmp;
                VariantInit(&tmp);
                tmp.vt = elemVt | VT_BYREF;
                tmp.byref = p;
                arr->data[k] = FromVariant(&tmp);
            }
        }
        SafeArrayUnaccessData(sa);
    }
    return Value::MakeArray(arr);
}
}  // namespace

Value FromVariant(const VARIANT* v) {
    VARTYPE vt = v->vt;
    bool ref = (vt & VT_BYREF) != 0;
    VARTYPE base = vt & ~VT_BYREF;
    if (ref && base == VT_VARIANT) return FromVariant(v->pvarVal);
    if (base & VT_ARRAY) {
        SAFEARRAY* sa = ref ? *v->pparray : v->parray;
        VARTYPE et = VT_VARIANT;
        if (sa) SafeArrayGetVartype(sa, &et);
        return FromSafeArray(sa, base & VT_TYPEMASK ? static_cast<VARTYPE>(base & VT_TYPEMASK) : et);
    }
    switch (base) {
        case VT_EMPTY:
            return Value();
        case VT_NULL:
            return Value::Null();
        case VT_I2:
            return Value::Int(ref ? *v->piVal : v->iVal);
        case VT_I4:
            return Value::Long(ref ? *v->plVal : v->lVal);
        case VT_INT:
            return Value::Long(ref ? *v->pintVal : v->intVal);
        case VT_UI1:
            return Value::Byte(ref ? *v->pbVal : v->bVal);
        case VT_I1:
            return Value::Int(ref ? *v->pcVal : v->cVal);
        case VT_UI2:
            return Value::Long(ref ? *v->puiVal : v->uiVal);
        case VT_UI4:
        case VT_UINT: {
            ULONG x = ref ? *v->pulVal : v->ulVal;
            return x <= 0x7FFFFFFF ? Value::Long(static_cast<std::int32_t>(x)) : Value::Double(x);
        }
        case VT_I8: {
            LONGLONG x = ref ? *v->pllVal : v->llVal;
            if (x >= INT32_MIN && x <= INT32_MAX) return Value::Long(static_cast<std::int32_t>(x));
            return Value::Double(static_cast<double>(x));
        }
        case VT_UI8: {
            ULONGLONG x = ref ? *v->pullVal : v->ullVal;
            if (x <= INT32_MAX) return Value::Long(static_cast<std::int32_t>(x));
            return Value::Double(static_cast<double>(x));
        }
        case VT_R4:
            return Value::Single(ref ? *v->pfltVal : v->fltVal);
        case VT_R8:
            return Value::Double(ref ? *v->pdblVal : v->dblVal);
        case VT_DATE:
            return Value::Date(ref ? *v->pdate : v->date);
        case VT_CY:
            return Value::Currency(ref ? v->pcyVal->int64 : v->cyVal.int64);
        case VT_BOOL:
            return Value::Bool((ref ? *v->pboolVal : v->boolVal) != 0);
        case VT_ERROR:
            return Value::Error(ref ? *v->pscode : v->scode);
        case VT_BSTR:
            return Value::String(std::u16string(vosk::BstrView(ref ? *v->pbstrVal : v->bstrVal)));
        case VT_DISPATCH:
            return Value::Object(ref ? *v->ppdispVal : v->pdispVal);
        case VT_UNKNOWN: {
            IUnknown* u = ref ? *v->ppunkVal : v->punkVal;
            if (!u) return Value::Nothing();
            IDispatch* d = nullptr;
            if (FAILED(u->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) || !d) Throw(458);
            Value r = Value::Object(d);
            d->Release();
            return r;
        }
        case VT_DECIMAL: {
            VARIANT tmp;
            VariantInit(&tmp);
            if (FAILED(VariantChangeType(&tmp, v, 0, VT_R8))) Throw(458);
            return Value::Double(tmp.dblVal);
        }
        default:
            Throw(458);
    }
}

// ---------------------------------------------------------------------------------------------
// Errors across the boundary
// ---------------------------------------------------------------------------------------------
namespace {
// The system's failure codes a caller of an object sees as the language's own error numbers.
struct HResultNumber {
    std::uint32_t hr;
    std::int32_t number;
};
constexpr HResultNumber kHResultNumbers[] = {
    {0x80004001, 445},  // E_NOTIMPL
    {0x80004002, 430},  // E_NOINTERFACE
    {0x80020001, 438},  // DISP_E_UNKNOWNINTERFACE
    {0x80020003, 438},  // DISP_E_MEMBERNOTFOUND
    {0x80020004, 448},  // DISP_E_PARAMNOTFOUND
    {0x80020005, 13},   // DISP_E_TYPEMISMATCH
    {0x80020006, 438},  // DISP_E_UNKNOWNNAME
    {0x80020007, 446},  // DISP_E_NONAMEDARGS
    {0x80020008, 458},  // DISP_E_BADVARTYPE
    {0x8002000A, 6},    // DISP_E_OVERFLOW
    {0x8002000B, 9},    // DISP_E_BADINDEX
    {0x8002000C, 447},  // DISP_E_UNKNOWNLCID
    {0x8002000D, 10},   // DISP_E_ARRAYISLOCKED
    {0x8002000E, 450},  // DISP_E_BADPARAMCOUNT
    {0x8002000F, 449},  // DISP_E_PARAMNOTOPTIONAL
    {0x80020011, 451},  // DISP_E_NOTACOLLECTION
    {0x80020012, 11},   // DISP_E_DIVBYZERO
    {0x8002802F, 453},  // TYPE_E_DLLFUNCTIONNOTFOUND
    {0x80028CA0, 13},   // TYPE_E_TYPEMISMATCH
    {0x80028CA1, 9},    // TYPE_E_OUTOFBOUNDS
    {0x80028CA2, 57},   // TYPE_E_IOERROR
    {0x80028CA3, 322},  // TYPE_E_CANTCREATETMPFILE
    {0x80030002, 432},  // STG_E_FILENOTFOUND
    {0x80030003, 76},   // STG_E_PATHNOTFOUND
    {0x80030004, 67},   // STG_E_TOOMANYOPENFILES
    {0x80030005, 70},   // STG_E_ACCESSDENIED
    {0x80030008, 7},    // STG_E_INSUFFICIENTMEMORY
    {0x80030012, 67},   // STG_E_NOMOREFILES
    {0x80030013, 70},   // STG_E_DISKISWRITEPROTECTED
    {0x8003001D, 57},   // STG_E_WRITEFAULT
    {0x8003001E, 57},   // STG_E_READFAULT
    {0x80030020, 75},   // STG_E_SHAREVIOLATION
    {0x80030021, 70},   // STG_E_LOCKVIOLATION
    {0x80030050, 58},   // STG_E_FILEALREADYEXISTS
    {0x80030070, 61},   // STG_E_MEDIUMFULL
    {0x800300FC, 53},   // STG_E_INVALIDNAME
    {0x80030100, 70},   // STG_E_INUSE
    {0x80030101, 70},   // STG_E_NOTCURRENT
    {0x80030103, 57},   // STG_E_CANTSAVE
    {0x80040154, 429},  // REGDB_E_CLASSNOTREG
    {0x800401E3, 429},  // MK_E_UNAVAILABLE
    {0x800401E6, 432},  // MK_E_INVALIDEXTENSION
    {0x800401EA, 432},  // MK_E_CANTOPENFILE
    {0x800401F3, 429},  // CO_E_CLASSSTRING
    {0x800401F5, 429},  // CO_E_APPNOTFOUND
    {0x800401FE, 429},  // CO_E_APPDIDNTREG
    {0x80070005, 70},   // E_ACCESSDENIED
    {0x8007000E, 7},    // E_OUTOFMEMORY
    {0x80070057, 5},    // E_INVALIDARG
    {0x800706BA, 462},  // RPC_S_SERVER_UNAVAILABLE
    {0x80080005, 429},  // CO_E_SERVER_EXEC_FAILURE
};

std::int32_t NumberOf(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == 0xA) return static_cast<std::int32_t>(HRESULT_CODE(hr));
    for (const auto& m : kHResultNumbers)
        if (static_cast<std::uint32_t>(hr) == m.hr) return m.number;
    return hr;
}
std::u16string TextOf(HRESULT hr, std::int32_t number) {
    if (number != hr) return ErrorText(number);
    switch (hr) {
        case E_FAIL:
            return u"Unspecified error";
        case E_POINTER:
            return u"Invalid pointer";
        case E_UNEXPECTED:
            return u"Catastrophic failure";
        default:
            return u"Automation error";
    }
}
}  // namespace

void ThrowHResult(HRESULT hr, EXCEPINFO* ei, std::u16string_view name) {
    ScriptError e;
    HRESULT code = hr;
    if (hr == DISP_E_EXCEPTION && ei) {
        if (ei->pfnDeferredFillIn) ei->pfnDeferredFillIn(ei);
        code = ei->scode ? ei->scode : (ei->wCode ? ErrorHResult(ei->wCode) : E_FAIL);
        e.description = std::u16string(vosk::BstrView(ei->bstrDescription));
        e.source = std::u16string(vosk::BstrView(ei->bstrSource));
        e.helpFile = std::u16string(vosk::BstrView(ei->bstrHelpFile));
        e.helpContext = static_cast<std::int32_t>(ei->dwHelpContext);
        SysFreeString(ei->bstrDescription);
        SysFreeString(ei->bstrSource);
        SysFreeString(ei->bstrHelpFile);
        ei->bstrDescription = ei->bstrSource = ei->bstrHelpFile = nullptr;
    }
    e.hr = code;
    e.abort = hr == E_ABORT;
    e.number = NumberOf(code);
    if (e.description.empty()) {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) == S_OK && info) {
            BSTR d = nullptr;
            if (SUCCEEDED(info->GetDescription(&d)) && d) e.description = std::u16string(vosk::BstrView(d));
            SysFreeString(d);
            if (e.source.empty()) {
                BSTR s = nullptr;
                if (SUCCEEDED(info->GetSource(&s)) && s) e.source = std::u16string(vosk::BstrView(s));
                SysFreeString(s);
            }
            info->Release();
        }
    }
    if (e.description.empty()) {
        e.description = TextOf(code, e.number);
        if (!name.empty() && (e.number == 438 || e.number == 450 || e.number == 13)) {
            e.plainLength = e.description.size();
            e.description += u": '" + std::u16string(name) + u"'";
        }
    }
    throw e;
}

void FillExcepInfo(const ScriptError& e, EXCEPINFO* ei) {
    if (!ei) return;
    std::memset(ei, 0, sizeof *ei);
    ei->scode = e.hr && e.number == e.hr
                    ? e.hr
                    : (e.number > 0 && e.number <= 0xFFFF ? ErrorHResult(e.number) : e.number);
    ei->bstrDescription = vosk::AllocBstr(e.description);
    std::u16string src =
        e.source.empty() ? std::u16string(e.compile ? kCompileErrorSource : kRuntimeErrorSource) : e.source;
    ei->bstrSource = vosk::AllocBstr(src);
    if (!e.helpFile.empty()) ei->bstrHelpFile = vosk::AllocBstr(e.helpFile);
    ei->dwHelpContext = static_cast<DWORD>(e.helpContext);
}

// ---------------------------------------------------------------------------------------------
// Calls on host objects
// ---------------------------------------------------------------------------------------------
namespace {
// A variable passed by reference takes what the callee left in it. A fixed array (Dim a(3))
// keeps its place and its fixed size when the callee hands back an array of the same shape, so
// that passing it to a method does not make it one ReDim may resize.
void StoreBack(Value& var, Value back) {
    if (var.isArray() && var.a->fixed && back.isArray() && back.a->dims.size() == var.a->dims.size() &&
        back.a->data.size() == var.a->data.size()) {
        bool same = true;
        for (std::size_t d = 0; d < var.a->dims.size(); ++d)
            same = same && var.a->dims[d].lbound == back.a->dims[d].lbound &&
                   var.a->dims[d].count == back.a->dims[d].count;
        if (same) {
            Array& arr = Array::Detach(var);
            arr.fixed = true;
            for (std::size_t k = 0; k < arr.data.size(); ++k) arr.data[k] = back.a->data[k];
            return;
        }
    }
    var = std::move(back);
}
}  // namespace

Value Runtime::invokeId(IDispatch* obj, DISPID id, WORD flags, std::vector<Arg>& args, const Value* put,
                        std::u16string_view name) {
    if (ClassInstance* inst = ClassInstance::From(obj)) {
        // Script classes are called directly, so that ByRef arguments stay references.
        if (id == DISPID_VALUE) {
            if (inst->cls->defaultMember < 0) Throw(438, name);
            id = inst->cls->defaultMember + 1;
        }
        int idx = id - 1;
        if (idx < 0 || idx >= static_cast<int>(inst->cls->members.size())) Throw(438, name);
        bool external = !current || current->inst != inst;
        if (put) {
            memberPut(inst, idx, args, *put, (flags & DISPATCH_PROPERTYPUTREF) != 0, external);
            return Value();
        }
        return memberGet(inst, idx, args, external);
    }
    std::size_t n = args.size() + (put ? 1 : 0);
    std::vector<VARIANT> vars(n);
    std::vector<VARIANT> temps(args.size());
    for (auto& t : temps) VariantInit(&t);
    for (std::size_t i = 0; i < args.size(); ++i) {
        VARIANT& slot = vars[n - 1 - i];
        if (args[i].ref) {
            ToVariant(*args[i].ref, &temps[i]);
            VariantInit(&slot);
            slot.vt = VT_BYREF | VT_VARIANT;
            slot.pvarVal = &temps[i];
        } else {
            ToVariant(args[i].value, &slot);
        }
    }
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS dp{vars.data(), nullptr, static_cast<UINT>(n), 0};
    if (put) {
        ToVariant(*put, &vars[0]);
        dp.rgdispidNamedArgs = &putId;
        dp.cNamedArgs = 1;
    }
    if (n == 0) dp.rgvarg = nullptr;
    VARIANT res;
    VariantInit(&res);
    EXCEPINFO ei{};
    UINT argErr = 0;
    HRESULT hr =
        obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, put ? nullptr : &res, &ei, &argErr);
    if (put && hr == DISP_E_MEMBERNOTFOUND && flags == DISPATCH_PROPERTYPUTREF)
        hr = obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr, &ei, &argErr);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].ref && SUCCEEDED(hr)) StoreBack(*args[i].ref, FromVariant(&temps[i]));
        VariantClear(&temps[i]);
        if (!args[i].ref) VariantClear(&vars[n - 1 - i]);
    }
    if (put) VariantClear(&vars[0]);
    if (hr == DISP_E_BADPARAMCOUNT && !put && !args.empty()) {
        // "obj.Items(1)" where Items takes no arguments: read it, then index its value.
        VariantClear(&res);
        std::vector<Arg> none;
        Value holder = invokeId(obj, id, flags, none, nullptr, name);
        if (holder.isObject() || holder.isArray()) {
            if (holder.isArray()) {
                std::vector<Value> idx;
                for (auto& a : args) idx.push_back(a.ref ? *a.ref : a.value);
                return holder.a->data[holder.a->offset(idx.data(), idx.size())];
            }
            return invokeId(ToObject(holder), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args,
                            nullptr, name);
        }
    }
    if (FAILED(hr)) {
        VariantClear(&res);
        ThrowHResult(hr, &ei, name);
    }
    Value r = FromVariant(&res);
    VariantClear(&res);
    return r;
}

Value InvokeDefault(IDispatch* obj) {
    if (ClassInstance* inst = ClassInstance::From(obj)) {
        if (inst->cls->defaultMember < 0) Throw(438);
        std::vector<Arg> none;
        return inst->rt->invokeId(obj, DISPID_VALUE, DISPATCH_PROPERTYGET, none);
    }
    VARIANT res;
    VariantInit(&res);
    DISPPARAMS dp{nullptr, nullptr, 0, 0};
    EXCEPINFO ei{};
    HRESULT hr = obj->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                             DISPATCH_PROPERTYGET | DISPATCH_METHOD, &dp, &res, &ei, nullptr);
    if (FAILED(hr)) {
        if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) Throw(438);
        ThrowHResult(hr, &ei);
    }
    Value r = FromVariant(&res);
    VariantClear(&res);
    return r;
}

// Runs a script procedure for an outside caller: DISPPARAMS in reverse order; by-reference
// VARIANTs are bound to ByRef parameters and receive their final values.
HRESULT InvokeProc(Runtime& rt, const ProcDef* proc, ClassInstance* me, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* ei) {
    UINT n = params ? params->cArgs - params->cNamedArgs : 0;
    if (n != proc->params.size()) return DISP_E_BADPARAMCOUNT;
    std::vector<Arg> args(n);
    std::vector<Value> temps(n);
    for (UINT i = 0; i < n; ++i) {
        VARIANT* v = &params->rgvarg[params->cArgs - 1 - i];
        if (v->vt & VT_BYREF) {
            temps[i] = FromVariant(v);
            args[i].ref = &temps[i];
        } else {
            args[i].value = FromVariant(v);
        }
    }
    Value r = rt.callProc(proc, me, args);
    for (UINT i = 0; i < n; ++i) {
        VARIANT* v = &params->rgvarg[params->cArgs - 1 - i];
        if (!(v->vt & VT_BYREF)) continue;
        VARIANT nv;
        ToVariant(temps[i], &nv);
        if (v->vt == (VT_BYREF | VT_VARIANT)) {
            VariantClear(v->pvarVal);
            *v->pvarVal = nv;
        } else {
            VARIANT conv;
            VariantInit(&conv);
            if (SUCCEEDED(VariantChangeType(&conv, &nv, 0, v->vt & ~VT_BYREF))) {
                VARIANT target;
                VariantInit(&target);
                target.vt = v->vt & ~VT_BYREF;
                switch (target.vt) {
                    case VT_BSTR:
                        SysFreeString(*v->pbstrVal);
                        *v->pbstrVal = conv.bstrVal;
                        conv.vt = VT_EMPTY;
                        break;
                    case VT_DISPATCH:
                        if (*v->ppdispVal) (*v->ppdispVal)->Release();
                        *v->ppdispVal = conv.pdispVal;
                        conv.vt = VT_EMPTY;
                        break;
                    case VT_I2:
                        *v->piVal = conv.iVal;
                        break;
                    case VT_I4:
                        *v->plVal = conv.lVal;
                        break;
                    case VT_R8:
                        *v->pdblVal = conv.dblVal;
                        break;
                    case VT_R4:
                        *v->pfltVal = conv.fltVal;
                        break;
                    case VT_BOOL:
                        *v->pboolVal = conv.boolVal;
                        break;
                    case VT_DATE:
                        *v->pdate = conv.date;
                        break;
                    case VT_CY:
                        *v->pcyVal = conv.cyVal;
                        break;
                    case VT_UI1:
                        *v->pbVal = conv.bVal;
                        break;
                    default:
                        break;
                }
                VariantClear(&conv);
            }
            VariantClear(&nv);
        }
    }
    if (result) ToVariant(r, result);
    (void)ei;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Class instances
// ---------------------------------------------------------------------------------------------
const IID ClassInstance::iid = MakeGuid("6a3c1f52-9b7e-4d21-8f0a-1c2e3d4b5a69");

ClassInstance::ClassInstance(std::shared_ptr<Runtime> r, const ClassDef* c) : rt(std::move(r)), cls(c) {
    fields.resize(static_cast<std::size_t>(cls->fieldCount));
    for (const auto& m : cls->members) {
        if (m.field < 0 || !m.fieldIsArray) continue;
        if (m.fieldDims.empty()) {
            fields[static_cast<std::size_t>(m.field)] = Value::MakeArray(std::make_shared<Array>());
        } else {
            auto arr = Array::Make(m.fieldDims);
            arr->fixed = true;
            fields[static_cast<std::size_t>(m.field)] = Value::MakeArray(std::move(arr));
        }
    }
}

ClassInstance* ClassInstance::From(IDispatch* d) {
    if (!d) return nullptr;
    void* p = nullptr;
    if (d->QueryInterface(iid, &p) == S_OK) return static_cast<ClassInstance*>(p);  // no reference added
    return nullptr;
}

HRESULT ClassInstance::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == iid) {
        *ppv = this;
        return S_OK;
    }
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG ClassInstance::Release() {
    ULONG n = --refs;
    if (n == 0) {
        if (cls->terminate && !rt->closed && !terminated) {
            terminated = true;
            refs = 1;  // alive while the terminator runs
            try {
                std::vector<Arg> none;
                rt->callProc(cls->terminate, this, none);
            } catch (...) {
                // An error in Class_Terminate is dropped: nobody is left to report it to.
            }
            if (--refs != 0) return refs;
        }
        delete this;
    }
    return n;
}

HRESULT ClassInstance::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}
HRESULT ClassInstance::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}
HRESULT ClassInstance::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        const ClassMember* m = cls->find(Lower(std::u16string_view(names[i], vosk::OleStrLen(names[i]))));
        if (i == 0 && m && m->isPublic)
            ids[i] = static_cast<DISPID>(m - cls->members.data()) + 1;
        else
            ids[i] = DISPID_UNKNOWN, hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}
HRESULT ClassInstance::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* ei, UINT*) {
    if (id == DISPID_VALUE) {
        if (cls->defaultMember < 0) return DISP_E_MEMBERNOTFOUND;
        id = cls->defaultMember + 1;
    }
    int idx = id - 1;
    if (idx < 0 || idx >= static_cast<int>(cls->members.size()) ||
        !cls->members[static_cast<std::size_t>(idx)].isPublic)
        return DISP_E_MEMBERNOTFOUND;
    if (result) VariantInit(result);
    try {
        UINT total = params ? params->cArgs : 0;
        bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        std::vector<Arg> args;
        UINT positional = put ? total - 1 : total;
        for (UINT i = 0; i < positional; ++i) {
            Arg a;
            a.value = FromVariant(&params->rgvarg[total - 1 - i]);
            args.push_back(std::move(a));
        }
        if (put) {
            if (total < 1) return DISP_E_BADPARAMCOUNT;
            Value v = FromVariant(&params->rgvarg[0]);
            rt->memberPut(this, idx, args, std::move(v), (flags & DISPATCH_PROPERTYPUTREF) != 0, true);
            return S_OK;
        }
        Value r = rt->memberGet(this, idx, args, true);
        if (result) ToVariant(r, result);
        return S_OK;
    } catch (const ScriptError& e) {
        FillExcepInfo(e, ei);
        return DISP_E_EXCEPTION;
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------------------------------------
// The Err object
// ---------------------------------------------------------------------------------------------
namespace {
class ErrObject final : public DispatchObject<ErrObject> {
public:
    explicit ErrObject(Runtime& rt) : rt_(rt) {}
    // Succeeds even when the caller gives no place for the count.
    HRESULT GetTypeInfoCount(UINT* p) override {
        if (p) *p = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        static const char16_t* const kNames[] = {u"number",      u"description", u"source", u"helpfile",
                                                 u"helpcontext", u"raise",       u"clear"};
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            auto l = Lower(std::u16string_view(names[i], vosk::OleStrLen(names[i])));
            ids[i] = DISPID_UNKNOWN;
            for (int k = 0; k < 7; ++k)
                if (l == kNames[k]) ids[i] = k == 0 ? DISPID_VALUE : k;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                   UINT*) override {
        ErrState& e = rt_.err;
        if (result) VariantInit(result);
        bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        UINT n = dp ? dp->cArgs : 0;
        auto arg = [&](UINT i) -> Value { return FromVariant(&dp->rgvarg[n - 1 - i]); };
        auto present = [&](UINT i) {
            if (i >= n) return false;
            const VARIANT* v = &dp->rgvarg[n - 1 - i];
            return !(v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
        };
        try {
            switch (id) {
                case DISPID_VALUE:
                    if (put)
                        e.number = ToLong(FromVariant(&dp->rgvarg[0]));
                    else if (result)
                        ToVariant(Value::Long(e.number), result);
                    return S_OK;
                case 1:
                case 2:
                case 3: {
                    std::u16string& s = id == 1 ? e.description : id == 2 ? e.source : e.helpFile;
                    if (put)
                        s = ToString(FromVariant(&dp->rgvarg[0]));
                    else if (result)
                        ToVariant(Value::String(s), result);
                    return S_OK;
                }
                case 4:
                    if (put)
                        e.helpContext = ToLong(FromVariant(&dp->rgvarg[0]));
                    else if (result)
                        ToVariant(Value::Long(e.helpContext), result);
                    return S_OK;
                case 5: {  // Raise number, [source], [description], [helpfile], [helpcontext]
                    if (n < 1) return DISP_E_BADPARAMCOUNT;
                    ScriptError se;
                    se.number = ToLong(arg(0));
                    // what is not given is taken from the error Err still holds, then the defaults
                    se.source = present(1)           ? ToString(arg(1))
                                : !e.source.empty() ? e.source
                                                    : std::u16string(kRuntimeErrorSource);
                    se.description = present(2)                ? ToString(arg(2))
                                     : !e.description.empty() ? e.description
                                                              : ErrorText(NumberOf(se.number));
                    se.helpFile = present(3) ? ToString(arg(3)) : e.helpFile;
                    se.helpContext = present(4) ? ToLong(arg(4)) : e.helpContext;
                    // 0 and numbers past 16 bits that are no failure code are an invalid call
                    if (se.number == 0 || se.number > 0xFFFF) {
                        se.number = 5;
                        se.description = ErrorText(5);
                    }
                    FillExcepInfo(se, ei);
                    if (ei)
                        ei->scode =
                            se.number > 0 && se.number <= 0xFFFF ? ErrorHResult(se.number) : se.number;
                    return DISP_E_EXCEPTION;
                }
                case 6:
                    e = ErrState();
                    return S_OK;
                default:
                    return DISP_E_MEMBERNOTFOUND;
            }
        } catch (const ScriptError& se) {
            FillExcepInfo(se, ei);
            return DISP_E_EXCEPTION;
        }
    }

private:
    Runtime& rt_;
};
}  // namespace

IDispatch* MakeErrObject(Runtime& rt) {
    return new ErrObject(rt);
}

}  // namespace vosk::script

#include "employee/paysetup/PaySetupLinks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/oaidl.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::paysetup {

namespace {

_com_ptr_t<IDispatch> DispatchOf(IUnknown* object) {
    if (!object) _com_issue_error(E_POINTER);
    IDispatch* d = nullptr;
    Check(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
    return _com_ptr_t<IDispatch>(d, false);
}

DISPID AskIdOf(IDispatch* d, const char* name, HRESULT* hr) {
    std::u16string wide = vosk::AnsiToUtf16(name);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(wide.c_str()))};
    DISPID id = DISPID_UNKNOWN;
    *hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// Member numbers already asked, per type of object and name. The type is the pair of the
// object's IDispatch implementation (its table of virtual functions: a class that answers names
// its own way has its own) and the type information it gives: two objects that share both answer
// a name alike. The cache holds a reference on each type information, so that its address names
// that type only for the life of the process. Objects without type information are asked every
// time (a script's class instances number their members per class).
class DispIdCache {
public:
    DISPID IdOf(IDispatch* d, const char* name, HRESULT* hr) {
        ITypeInfo* type = nullptr;
        if (FAILED(d->GetTypeInfo(0, 0, &type)) || !type) {
            if (type) type->Release();
            return AskIdOf(d, name, hr);
        }
        const void* impl = *reinterpret_cast<const void* const*>(d);
        // This thread's recent answers first: no lock, and no hash of the name's text.
        Recent& recent = RecentSlot(impl, type, name);
        if (recent.impl == impl && recent.type == type && recent.name == name && recent.Holds(name)) {
            type->Release();  // the shared cache holds its own reference
            *hr = recent.answer.hr;
            return recent.answer.id;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = known_.find(KeyView{impl, type, name});
            if (it != known_.end()) {
                type->Release();  // the cache holds its own reference
                Remember(recent, impl, type, name, it->second);
                *hr = it->second.hr;
                return it->second.id;
            }
        }
        DISPID id = AskIdOf(d, name, hr);
        // An unknown name is as much an answer of the type as a number; other failures are not kept.
        if (SUCCEEDED(*hr) || *hr == DISP_E_UNKNOWNNAME) {
            std::lock_guard<std::mutex> guard(lock_);
            auto [it, added] = known_.emplace(Key{impl, type, name}, Answer{id, *hr});
            Remember(recent, impl, it->first.type, name, it->second);
            if (added) type = nullptr;  // kept
        }
        if (type) type->Release();
        return id;
    }

private:
    struct Key {
        const void* impl;
        ITypeInfo* type;
        std::string name;
    };
    struct KeyView {
        const void* impl;
        ITypeInfo* type;
        std::string_view name;
    };
    struct Answer {
        DISPID id;
        HRESULT hr;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(const KeyView& k) const {
            size_t h = std::hash<std::string_view>()(k.name);
            h ^= std::hash<const void*>()(k.impl) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            h ^= std::hash<const void*>()(k.type) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h;
        }
        size_t operator()(const Key& k) const { return (*this)(KeyView{k.impl, k.type, k.name}); }
    };
    struct Equal {
        using is_transparent = void;
        static KeyView View(const Key& k) { return KeyView{k.impl, k.type, k.name}; }
        static KeyView View(const KeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            KeyView x = View(a), y = View(b);
            return x.impl == y.impl && x.type == y.type && x.name == y.name;
        }
    };

    // One of a thread's recent answers. It is found by the address of the name the caller passed
    // (call sites pass the same literal each time) and taken only when the text matches too, so a
    // name built in a buffer that later holds another name is not mistaken for it. The type it
    // names stays alive: only answers the shared cache keeps (with a reference on their type) are
    // remembered. Plain data, so the thread's table needs no construction or clean-up; a name too
    // long for `text` is not remembered here (the shared cache still answers it).
    struct Recent {
        const void* impl;
        ITypeInfo* type;
        const char* name;
        Answer answer;
        char text[48];

        bool Holds(const char* s) const {
            for (size_t i = 0; i < sizeof text; ++i) {
                if (text[i] != s[i]) return false;
                if (!s[i]) return true;
            }
            return false;
        }
    };
    static constexpr size_t kRecent = 256;  // a paycheck calls a few hundred (type, name) pairs

    static Recent& RecentSlot(const void* impl, ITypeInfo* type, const char* name) {
        thread_local Recent recent[kRecent];  // zero: no slot matches a live object
        auto mix = reinterpret_cast<uintptr_t>(impl) ^ (reinterpret_cast<uintptr_t>(type) >> 3) ^
                   (reinterpret_cast<uintptr_t>(name) * 0x9e3779b97f4a7c15ull);
        return recent[(mix >> 32 ^ mix >> 4) % kRecent];
    }
    static void Remember(Recent& r, const void* impl, ITypeInfo* type, const char* name, const Answer& a) {
        size_t length = std::strlen(name);
        if (length >= sizeof r.text) {
            r.impl = nullptr;  // the slot no longer answers for what it held
            return;
        }
        r.impl = impl;
        r.type = type;
        r.name = name;
        r.answer = a;
        std::memcpy(r.text, name, length + 1);
    }

    std::mutex lock_;
    // Never destroyed (see Ids): the references it holds are let go with the process.
    std::unordered_map<Key, Answer, Hash, Equal> known_;
};

DispIdCache& Ids() {
    static DispIdCache* cache = new DispIdCache;  // outlives every static object that calls late
    return *cache;
}

DISPID IdOf(IDispatch* d, const char* name, HRESULT* hr) {
    return Ids().IdOf(d, name, hr);
}

// Runs Invoke by name and raises the member's own failure.
_variant_t InvokeByName(IUnknown* object, const char* name, WORD flags, const VARIANT* args, size_t count) {
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    DISPID id = IdOf(d, name, &hr);
    Check(hr);
    _variant_t result;
    Check(LateInvoke(d, id, flags, args, count, (flags & DISPATCH_PROPERTYPUT) ? nullptr : &result));
    return result;
}

// Arguments of up to this many are reversed on the stack; longer lists (none of the records'
// calls has one) go to the heap.
constexpr size_t kStackArgs = 8;

}  // namespace

HRESULT LateInvoke(IDispatch* object, DISPID id, WORD flags, const VARIANT* args, size_t count,
                   VARIANT* result) {
    if (!object) return E_POINTER;
    // Arguments go last first; shallow copies, as the caller's arguments outlive the call.
    VARIANTARG local[kStackArgs];
    std::vector<VARIANTARG> heap;
    VARIANTARG* reversed = local;
    if (count > kStackArgs) {
        heap.resize(count);
        reversed = heap.data();
    }
    for (size_t i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{count ? reversed : nullptr, put ? &named : nullptr, static_cast<UINT>(count),
                      put ? 1u : 0u};
    if (result) VariantInit(result);
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        hr = FAILED(inner) ? inner : E_FAIL;
    }
    return hr;
}

_variant_t LateCall(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    static_assert(sizeof(_variant_t) == sizeof(VARIANT), "a list of _variant_t is read as VARIANTs");
    return InvokeByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args.begin(), args.size());
}

void LatePut(IUnknown* object, const char* name, const _variant_t& value) {
    InvokeByName(object, name, DISPATCH_PROPERTYPUT, &value, 1);
}

bool LateTry(IUnknown* object, const char* name, std::initializer_list<_variant_t> args, _variant_t* result) {
    // One look-up of the object and the name serves both the question and the call.
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    DISPID id = IdOf(d, name, &hr);
    if (FAILED(hr)) return false;
    _variant_t value;
    hr = LateInvoke(d, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args.begin(), args.size(), &value);
    if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND) return false;
    Check(hr);
    *result = std::move(value);
    return true;
}

bool LateHas(IUnknown* object, const char* name) {
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    IdOf(d, name, &hr);
    return SUCCEEDED(hr);
}

EntityPtr Query(IUnknown* object, const IID& iid) {
    if (!object) return EntityPtr();
    IKVTEntity* p = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
    if (hr == E_NOINTERFACE) return EntityPtr();
    Check(hr);
    return EntityPtr(p, false);
}

// Each reads a value of its own type as it stands, without a converted copy.
LONG AsLong(const _variant_t& v) {
    if (v.vt == VT_I4) return v.lVal;
    _variant_t t;
    t.ChangeType(VT_I4, &v);
    return t.lVal;
}

double AsDouble(const _variant_t& v) {
    if (v.vt == VT_R8) return v.dblVal;
    _variant_t t;
    t.ChangeType(VT_R8, &v);
    return t.dblVal;
}

CString AsText(const _variant_t& v) {
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return CString();
    _variant_t t;
    if (v.vt != VT_BSTR) t.ChangeType(VT_BSTR, &v);
    std::string text = vosk::BstrToAnsi(v.vt == VT_BSTR ? v.bstrVal : t.bstrVal);
    // The text up to its first 0, as a C string gives it.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return CString(std::move(text));
}

EntityPtr AsEntity(const _variant_t& v) {
    if ((v.vt == VT_DISPATCH && !v.pdispVal) || (v.vt == VT_UNKNOWN && !v.punkVal) || v.vt == VT_EMPTY)
        return EntityPtr();
    return EntityPtr(v);
}

CollectionPtr AsCollection(const _variant_t& v) {
    if ((v.vt == VT_DISPATCH && !v.pdispVal) || (v.vt == VT_UNKNOWN && !v.punkVal) || v.vt == VT_EMPTY)
        return CollectionPtr();
    return CollectionPtr(v);
}

// ------------------------------------------------------------------------------ links

IKVTEntity* FindOnChain(IKVTEntity* at, REFIID iid) {
    EntityPtr current(at);
    while (current) {
        IUnknown* wanted = nullptr;
        if (SUCCEEDED(current->QueryInterface(iid, reinterpret_cast<void**>(&wanted))) && wanted) {
            wanted->Release();
            return current.GetInterfacePtr();  // the chain keeps it alive
        }
        IKVTEntity* next = nullptr;
        Check(current->get_Parent(&next));
        current = EntityPtr(next, false);
    }
    return nullptr;
}

IKVTEntity* FindAncestor(IKVTEntity* from, REFIID iid) {
    IKVTEntity* parent = nullptr;
    Check(from->get_Parent(&parent));
    return FindOnChain(EntityPtr(parent, false), iid);
}

EntityPtr CreateEntity(REFCLSID clsid) {
    IKVTEntity* p = nullptr;
    Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p)));
    if (!p) _com_issue_error(E_POINTER);
    return EntityPtr(p, false);
}

IKVTEntity* Linked(RecordLink& link, LinkTo kind, const std::function<EntityPtr()>& parent,
                   const std::function<_bstr_t(const char*)>& field) {
    if (IKVTEntity* p = link.Get()) return p;
    const IID& iid = kind == LinkTo::System    ? kIID_IKVTSystem
                     : kind == LinkTo::Company ? kIID_IKVTCompany
                                               : IID_IKVTEmployee;
    if (IKVTEntity* found = FindOnChain(parent(), iid)) return found;
    const CLSID& clsid = kind == LinkTo::System    ? kCLSID_System
                         : kind == LinkTo::Company ? kCLSID_Company
                                                   : CLSID_Employee;
    EntityPtr made = CreateEntity(clsid);
    // The link holds the object from here on, loaded or not.
    link.SetOwned(made);
    if (kind == LinkTo::Company) {
        Check(made->Load(field("co"), 0));
    } else if (kind == LinkTo::Employee) {
        Check(made->put_Field(_bstr_t("co"), field("co")));
        Check(made->Load(field("ID"), 0));
    }
    return made;
}

namespace {

std::function<EntityPtr()> ParentOf(CKVTEntityBase& record) {
    return [&record] {
        IKVTEntity* parent = nullptr;
        Check(record.ImplGetParent(&parent));
        return EntityPtr(parent, false);
    };
}

}  // namespace

IKVTEntity* LinkedCompany(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co) {
    return Linked(link, LinkTo::Company, ParentOf(record),
                  [&](const char*) { return _bstr_t(co().GetString()); });
}

IKVTEntity* LinkedEmployee(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co,
                           const std::function<CString()>& id) {
    return Linked(link, LinkTo::Employee, ParentOf(record), [&](const char* name) {
        return _bstr_t((std::strcmp(name, "co") == 0 ? co() : id()).GetString());
    });
}

IKVTEntity* LinkedSystem(RecordLink& link, CKVTEntityBase& record) {
    return Linked(link, LinkTo::System, ParentOf(record), {});
}

EntityPtr CompanyCodeItem(IKVTEntity* company, const char* collection, const CString& key) {
    CollectionPtr codes = AsCollection(LateCall(company, collection));
    if (!codes) return EntityPtr();
    IKVTEntity* item = nullptr;
    Check(codes->get_ItemByKey(_bstr_t(key.GetString()), &item));
    return EntityPtr(item, false);
}

// ------------------------------------------------------------------------------ the employee

CString EmployeeId(IKVTEntity* employee) {
    // A member named ID answers, whatever it answers; one look-up serves the question and the call.
    _com_ptr_t<IDispatch> d = DispatchOf(employee);
    HRESULT hr = S_OK;
    DISPID member = IdOf(d, "ID", &hr);
    if (SUCCEEDED(hr)) {
        _variant_t v;
        Check(LateInvoke(d, member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0, &v));
        return AsText(v);
    }
    BSTR id = nullptr;
    Check(employee->get_Field(_bstr_t("ID"), &id));
    _bstr_t held(id, false);
    return CString(static_cast<const char*>(held));
}

DATE EmployeeHireDate(IKVTEntity* employee) {
    _variant_t v;
    if (LateTry(employee, "hireDate", {}, &v)) return AsDouble(v);
    DATE d = 0;
    Check(employee->get_FieldDate(_bstr_t("hireDate"), &d));
    return d;
}

CollectionPtr EmployeeTaxes(IKVTEntity* employee) {
    _variant_t v;
    if (LateTry(employee, "Taxes", {}, &v)) return AsCollection(v);
    IKVTCollection* taxes = nullptr;
    Check(employee->get_XCollection(_bstr_t("VoskEmployee.ETax"), _bstr_t(""), &taxes));
    return CollectionPtr(taxes, false);
}

DATE MidnightToday() {
    COleDateTime now = COleDateTime::GetCurrentTime();
    return COleDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0).m_dt;
}

bool IsUsableStartDate(DATE d) {
    COleDateTime t(d);
    return t.GetStatus() == COleDateTime::valid && t.GetYear() >= 1901;
}

DATE EmployeeRateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const CString& option) {
    _variant_t v;
    if (LateTry(employee, "RateOptionsStartDate",
                {_variant_t(_bstr_t(EmployeeId(employee).GetString())), _variant_t(_bstr_t("")),
                 _variant_t(_bstr_t(option.GetString()))},
                &v)) {
        v.ChangeType(VT_DATE);
        return v.date;
    }
    CString upper = option;
    upper.MakeUpper();
    if (upper == "HIRE DATE") {
        DATE hire = 0;
        if (SUCCEEDED(employee->get_FieldDate(_bstr_t("hireDate"), &hire)) && IsUsableStartDate(hire))
            return hire;
    }
    if (company) {
        _variant_t d = LateCall(company, "NewRecordDefaultStartDate");
        d.ChangeType(VT_DATE);
        if (IsUsableStartDate(d.date)) return d.date;
    }
    return MidnightToday();
}

CollectionPtr EmployeeYearToDate(IKVTEntity* employee, bool second, DATE date) {
    return AsCollection(LateCall(employee, second ? "SSYTD" : "YTD", {_variant_t(date, VT_DATE)}));
}

// ------------------------------------------------------------------------------ fields

CString ReadText(CKVTEntityBase& record, const char* name) {
    BSTR b = nullptr;
    Check(record.ImplGetField(name, &b));
    // Converted straight from the field's text, which is freed here.
    std::unique_ptr<OLECHAR, void (*)(BSTR)> held(b, &SysFreeString);
    std::string text = vosk::BstrToAnsi(b);
    // The text up to its first 0, as a C string gives it.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return CString(std::move(text));
}

double ReadDouble(CKVTEntityBase& record, const char* name) {
    double v = 0;
    Check(record.ImplGetFieldDouble(name, &v));
    return v;
}

LONG ReadLong(CKVTEntityBase& record, const char* name) {
    LONG v = 0;
    Check(record.ImplGetFieldLong(name, &v));
    return v;
}

LONG ReadFlag(CKVTEntityBase& record, const char* name) {
    int v = 0;
    Check(record.ImplGetFieldBool(name, &v));
    return v;
}

DATE ReadDate(CKVTEntityBase& record, const char* name) {
    double v = 0;
    Check(record.ImplGetFieldDate(name, &v));
    return v;
}

void WriteText(CKVTEntityBase& record, const char* name, const char* value) {
    // The field gets a text of its own to read (a null value an empty one); it is freed here.
    BSTR b = vosk::AllocBstrFromAnsi(value ? value : "");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    HRESULT hr = record.ImplPutField(name, b);
    SysFreeString(b);
    Check(hr);
}

void WriteDouble(CKVTEntityBase& record, const char* name, double value) {
    Check(record.ImplPutFieldDouble(name, value));
}

void WriteLong(CKVTEntityBase& record, const char* name, LONG value) {
    Check(record.ImplPutFieldLong(name, value));
}

void WriteFlag(CKVTEntityBase& record, const char* name, LONG value) {
    Check(record.ImplPutFieldBool(name, value ? 1 : 0));
}

void WriteDate(CKVTEntityBase& record, const char* name, DATE value) {
    Check(record.ImplPutFieldDate(name, value, 0));
}

BSTR NewBstr(const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text ? text : "");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    return b;
}

CString Fixed(double value, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return CString(buf);
}

bool SameCents(double a, double b) {
    return std::llround(a * 100.0) == std::llround(b * 100.0);
}

}  // namespace vosk::paysetup

#include "procpayroll/run/ProgressHolder.h"

#include <strings.h>

#include <string>

#include "platform/com/bstr.h"

namespace vosk::procpayroll {

namespace {

// The members answered by name, with the numbers Invoke dispatches on.
enum Member : DISPID {
    kMin = 1, kMax, kPos, kStep, kTitle, kAction, kItem, kInfo, kWarning, kError, kPopup, kGoodbye, kLevel,
    kHasWarning = 106, kHasError = 107, kHasPopups = 109,
};

struct Name {
    const char* name;
    DISPID id;
};

constexpr Name kNames[] = {
    {"Min", kMin},         {"Max", kMax},           {"Pos", kPos},           {"Step", kStep},
    {"UpdateTitle", kTitle}, {"UpdateAction", kAction}, {"UpdateItem", kItem}, {"UpdateInfo", kInfo},
    {"AddWarning", kWarning}, {"AddError", kError},  {"AddPopup", kPopup},    {"Goodbye", kGoodbye},
    {"ProgressLevel", kLevel}, {"hasWarning", kHasWarning}, {"hasError", kHasError}, {"hasPopups", kHasPopups},
};

std::string Narrow(const OLECHAR* text) {
    std::string out;
    for (const OLECHAR* p = text; p && *p; ++p) out += static_cast<char>(*p < 128 ? *p : '?');
    return out;
}

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

CProgressHolder* CProgressHolder::Create(IKVTProgress* outer) {
    auto* holder = new CProgressHolder();
    holder->Attach(outer);
    return holder;
}

CProgressHolder::~CProgressHolder() {
    if (outer_) outer_->Release();
}

void CProgressHolder::Attach(IKVTProgress* outer) {
    std::lock_guard<std::mutex> hold(lock_);
    if (outer) outer->AddRef();
    if (outer_) outer_->Release();
    outer_ = outer;
}

IKVTProgress* CProgressHolder::Outer() {
    std::lock_guard<std::mutex> hold(lock_);
    if (outer_) outer_->AddRef();
    return outer_;
}

HRESULT CProgressHolder::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTProgress) {
        *ppv = static_cast<IKVTProgress*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CProgressHolder::Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT CProgressHolder::GetTypeInfoCount(UINT* p) {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
}

HRESULT CProgressHolder::GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
}

HRESULT CProgressHolder::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = -1;
    std::string name = Narrow(names[0]);
    for (const Name& n : kNames)
        if (strcasecmp(n.name, name.c_str()) == 0) ids[0] = n.id;
    if (ids[0] == -1) hr = DISP_E_UNKNOWNNAME;
    if (count > 1) hr = DISP_E_UNKNOWNNAME;  // no member takes named arguments
    return hr;
}

HRESULT CProgressHolder::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO*, UINT*) {
    UINT argc = params ? params->cArgs : 0;
    auto arg = [&](VARTYPE type, _variant_t& out) -> HRESULT {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        try {
            out = _variant_t(params->rgvarg[argc - 1]);
            out.ChangeType(type);
        } catch (const _com_error& e) {
            return e.Error();
        }
        return S_OK;
    };
    auto answer = [&](LONG value) {
        if (!result) return S_OK;
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = value;
        return S_OK;
    };
    _variant_t value;
    HRESULT hr = S_OK;
    switch (id) {
        case kMin:
        case kMax:
        case kPos:
        case kGoodbye:
            if (id != kGoodbye && !(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
            if (FAILED(hr = arg(VT_I4, value))) return hr;
            return id == kMin ? put_Min(value.lVal) : id == kMax ? put_Max(value.lVal)
                 : id == kPos ? put_Pos(value.lVal) : Goodbye(value.lVal);
        case kStep:
            return Step();
        case kTitle:
        case kAction:
        case kItem:
        case kInfo:
        case kWarning:
        case kError:
        case kPopup: {
            if (FAILED(hr = arg(VT_BSTR, value))) return hr;
            HRESULT (CProgressHolder::*members[])(BSTR) = {
                &CProgressHolder::UpdateTitle, &CProgressHolder::UpdateAction, &CProgressHolder::UpdateItem,
                &CProgressHolder::UpdateInfo,  &CProgressHolder::AddWarning,   &CProgressHolder::AddError,
                &CProgressHolder::AddPopup};
            return (this->*members[id - kTitle])(value.bstrVal);
        }
        case kLevel: {
            LONG level = 0;
            if (FAILED(hr = get_ProgressLevel(&level))) return hr;
            return answer(level);
        }
        case kHasWarning:
            return answer(HasWarning() ? 1 : 0);
        case kHasError:
            return answer(HasError() ? 1 : 0);
        case kHasPopups:
            return answer(HasPopups() ? 1 : 0);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// Every message goes on to the outer object; what the outer object answers is not the
// reporter's concern.
#define VOSK_HOLDER_PASS(call)                       \
    if (IKVTProgress* outer = Outer()) {             \
        outer->call;                                 \
        outer->Release();                            \
    }                                                \
    return S_OK;

HRESULT CProgressHolder::put_Min(LONG v) { VOSK_HOLDER_PASS(put_Min(v)) }
HRESULT CProgressHolder::put_Max(LONG v) { VOSK_HOLDER_PASS(put_Max(v)) }
HRESULT CProgressHolder::put_Pos(LONG v) { VOSK_HOLDER_PASS(put_Pos(v)) }
HRESULT CProgressHolder::Step() { VOSK_HOLDER_PASS(Step()) }
HRESULT CProgressHolder::UpdateTitle(BSTR t) { VOSK_HOLDER_PASS(UpdateTitle(t)) }
HRESULT CProgressHolder::UpdateAction(BSTR t) { VOSK_HOLDER_PASS(UpdateAction(t)) }
HRESULT CProgressHolder::UpdateItem(BSTR t) { VOSK_HOLDER_PASS(UpdateItem(t)) }
HRESULT CProgressHolder::UpdateInfo(BSTR t) { VOSK_HOLDER_PASS(UpdateInfo(t)) }
HRESULT CProgressHolder::AddWarning(BSTR t) {
    ++warnings_;
    VOSK_HOLDER_PASS(AddWarning(t))
}
HRESULT CProgressHolder::AddError(BSTR t) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (firstError_.IsEmpty() && t) firstError_ = Narrow(t).c_str();
    }
    ++errors_;
    VOSK_HOLDER_PASS(AddError(t))
}
HRESULT CProgressHolder::AddPopup(BSTR t) {
    ++popups_;
    VOSK_HOLDER_PASS(AddPopup(t))
}
HRESULT CProgressHolder::Goodbye(LONG code) {
    if (keepGoodbye_) {
        if (!saidGoodbye_.exchange(true)) goodbyeCode_ = code;
        return S_OK;
    }
    VOSK_HOLDER_PASS(Goodbye(code))
}

#undef VOSK_HOLDER_PASS

HRESULT CProgressHolder::get_ProgressLevel(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    if (IKVTProgress* outer = Outer()) {
        HRESULT hr = outer->get_ProgressLevel(pVal);
        outer->Release();
        if (FAILED(hr)) *pVal = 0;
    }
    return S_OK;
}

void HolderLog::Send(HRESULT (IKVTProgress::*member)(BSTR), const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text ? text : "");
    HRESULT hr = (progress_->*member)(b);
    SysFreeString(b);
    Check(hr);
}

void HolderLog::Title(const char* text) { Send(&IKVTProgress::UpdateTitle, text); }
void HolderLog::Action(const char* text) { Send(&IKVTProgress::UpdateAction, text); }
void HolderLog::Item(const char* text) { Send(&IKVTProgress::UpdateItem, text); }
void HolderLog::Info(const char* text) { Send(&IKVTProgress::UpdateInfo, text); }
void HolderLog::Warning(const char* text) { Send(&IKVTProgress::AddWarning, text); }
void HolderLog::Error(const char* text) { Send(&IKVTProgress::AddError, text); }
void HolderLog::SetMin(LONG v) { Check(progress_->put_Min(v)); }
void HolderLog::SetMax(LONG v) { Check(progress_->put_Max(v)); }
void HolderLog::SetPos(LONG v) { Check(progress_->put_Pos(v)); }
void HolderLog::Step() { Check(progress_->Step()); }

void HolderLog::Goodbye(LONG code) {
    if (goodbye_) return;
    goodbye_ = true;
    Check(progress_->Goodbye(code));
}

}  // namespace vosk::procpayroll

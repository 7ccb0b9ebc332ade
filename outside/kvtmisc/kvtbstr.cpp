#include "outside/kvtmisc/kvtbstr.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/datetime.h"

kvt_bstr_t::kvt_bstr_t(const kvt_bstr_t& other) : kvt_bstr_t(other.bstr_, true) {}

kvt_bstr_t::kvt_bstr_t(kvt_bstr_t&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) {}

kvt_bstr_t::kvt_bstr_t(const char* text) : bstr_(text ? vosk::AllocBstrFromAnsi(text) : nullptr) {}

kvt_bstr_t::kvt_bstr_t(const CString& text) : bstr_(vosk::AllocBstrFromAnsi(text.view())) {}

kvt_bstr_t::kvt_bstr_t(const OLECHAR* text) : bstr_(SysAllocString(text)) {}

kvt_bstr_t::kvt_bstr_t(BSTR bstr, bool copy) {
    if (!copy) {
        bstr_ = bstr;
    } else if (bstr) {
        bstr_ = SysAllocStringLen(bstr, SysStringLen(bstr));
    }
}

kvt_bstr_t::kvt_bstr_t(const _bstr_t& text)
    : kvt_bstr_t(static_cast<const char16_t*>(text) ? text.copy() : nullptr, false) {}

kvt_bstr_t::kvt_bstr_t(const VARIANT& value) : kvt_bstr_t(CrackString(value)) {}

kvt_bstr_t::~kvt_bstr_t() {
    SysFreeString(bstr_);
}

kvt_bstr_t& kvt_bstr_t::operator=(const kvt_bstr_t& other) {
    if (this != &other) Attach(other.copy());
    return *this;
}

kvt_bstr_t& kvt_bstr_t::operator=(kvt_bstr_t&& other) noexcept {
    if (this != &other) {
        SysFreeString(bstr_);
        bstr_ = std::exchange(other.bstr_, nullptr);
    }
    return *this;
}

kvt_bstr_t& kvt_bstr_t::operator=(const char* text) {
    Attach(text ? vosk::AllocBstrFromAnsi(text) : nullptr);
    return *this;
}

kvt_bstr_t& kvt_bstr_t::operator=(const CString& text) {
    Attach(vosk::AllocBstrFromAnsi(text.view()));
    return *this;
}

kvt_bstr_t& kvt_bstr_t::operator=(const OLECHAR* text) {
    Attach(SysAllocString(text));
    return *this;
}

kvt_bstr_t& kvt_bstr_t::operator=(const _bstr_t& text) {
    Attach(static_cast<const char16_t*>(text) ? text.copy() : nullptr);
    return *this;
}

void kvt_bstr_t::Attach(BSTR bstr) {
    if (bstr == bstr_) return;
    SysFreeString(bstr_);
    bstr_ = bstr;
}

BSTR kvt_bstr_t::Detach() noexcept {
    return std::exchange(bstr_, nullptr);
}

BSTR* kvt_bstr_t::GetAddress() {
    Attach(nullptr);
    return &bstr_;
}

BSTR kvt_bstr_t::copy() const {
    return bstr_ ? SysAllocStringLen(bstr_, SysStringLen(bstr_)) : nullptr;
}

kvt_bstr_t::operator CString() const {
    return CString(vosk::BstrToAnsi(bstr_));
}

bool kvt_bstr_t::IsEmpty() const noexcept {
    return SysStringLen(bstr_) == 0;
}

int kvt_bstr_t::GetLength() const {
    return ToCString().GetLength();
}

CString kvt_bstr_t::Left(int n) const {
    return ToCString().Left(n);
}

CString kvt_bstr_t::Right(int n) const {
    return ToCString().Right(n);
}

int kvt_bstr_t::Find(const char* text, int start) const {
    if (!text) return -1;
    return ToCString().Find(text, start);
}

bool operator==(const kvt_bstr_t& a, const kvt_bstr_t& b) {
    return vosk::BstrView(a.bstr_) == vosk::BstrView(b.bstr_);
}

bool operator==(const kvt_bstr_t& a, const char* b) {
    return vosk::BstrView(a.bstr_) == vosk::AnsiToUtf16(b ? b : "");
}

bool operator==(const kvt_bstr_t& a, const _bstr_t& b) {
    return vosk::BstrView(a.bstr_) == b.view();
}

namespace {

CString NumberText(double d, int digits = 15) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, d);
    return CString(buffer);
}

CString DateText(DATE d) {
    std::u16string text;
    if (!vosk::DateToText(d, 0, &text)) return CString();
    return CString(vosk::Utf16ToAnsi(text));
}

CString CurrencyText(LONGLONG units) {
    // Ten-thousandths, shown with the decimals they need.
    const bool negative = units < 0;
    const unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
    std::string text = std::to_string(magnitude / 10000);
    unsigned long long fraction = magnitude % 10000;
    if (fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04llu", fraction);
        std::string f(digits);
        while (!f.empty() && f.back() == '0') f.pop_back();
        text += "." + f;
    }
    return CString(negative ? "-" + text : text);
}

}  // namespace

CString CrackString(const VARIANT& value) {
    const VARIANT* v = &value;
    const VARTYPE vt = v->vt;
    const bool byref = (vt & VT_BYREF) != 0;
    if (vt == (VT_VARIANT | VT_BYREF)) return v->pvarVal ? CrackString(*v->pvarVal) : CString();
    if (byref && !v->byref) return CString();
    switch (vt & ~VT_BYREF) {
        case VT_EMPTY:
        case VT_NULL:
            return CString();
        case VT_BSTR:
            return CString(vosk::BstrToAnsi(byref ? *v->pbstrVal : v->bstrVal));
        case VT_I1:
            return CString(std::to_string(static_cast<int>(byref ? *v->pcVal : v->cVal)));
        case VT_UI1:
            return CString(std::to_string(static_cast<unsigned>(byref ? *v->pbVal : v->bVal)));
        case VT_I2:
            return CString(std::to_string(byref ? *v->piVal : v->iVal));
        case VT_UI2:
            return CString(std::to_string(byref ? *v->puiVal : v->uiVal));
        case VT_I4:
            return CString(std::to_string(byref ? *v->plVal : v->lVal));
        case VT_UI4:
            return CString(std::to_string(byref ? *v->pulVal : v->ulVal));
        case VT_INT:
            return CString(std::to_string(byref ? *v->pintVal : v->intVal));
        case VT_UINT:
            return CString(std::to_string(byref ? *v->puintVal : v->uintVal));
        case VT_I8:
            return CString(std::to_string(byref ? *v->pllVal : v->llVal));
        case VT_UI8:
            return CString(std::to_string(byref ? *v->pullVal : v->ullVal));
        case VT_R4:
            return NumberText(byref ? *v->pfltVal : v->fltVal, 7);
        case VT_R8:
            return NumberText(byref ? *v->pdblVal : v->dblVal);
        case VT_CY:
            return CurrencyText((byref ? *v->pcyVal : v->cyVal).int64);
        case VT_DATE:
            return DateText(byref ? *v->pdate : v->date);
        case VT_BOOL:
            return CString((byref ? *v->pboolVal : v->boolVal) ? "True" : "False");
        default:
            return CString();
    }
}

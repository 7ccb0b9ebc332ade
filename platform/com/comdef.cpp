/*
 * Error objects, reference-counted texts and owning VARIANTs for code written against COM. Copies
 * of a _bstr_t share one Data, which holds the BSTR, a use count and a lazily made 8-bit form; the
 * text is copied when someone needs to own or change it. A _variant_t owns its value outright, so
 * copies go through VariantCopy, while moves take the bytes and empty the source. Failures in the
 * helpers go through _com_issue_error and surface as a thrown _com_error. Ownership passes between
 * the types by marking the giver VT_EMPTY or by handing over the raw BSTR.
 */
#include "platform/com/comdef.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

// ---------------------------------------------------------------------------------------------
// _com_error
// ---------------------------------------------------------------------------------------------

_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) : hr_(hr), info_(perrinfo) {
    // With fAddRef false the object takes over the caller's reference, which the destructor later
    // releases.
    if (info_ && fAddRef) info_->AddRef();
}

// The cached message is not copied; ErrorMessage builds it again from hr_ when asked.
_com_error::_com_error(const _com_error& that) : hr_(that.hr_), info_(that.info_) {
    if (info_) info_->AddRef();
}

_com_error& _com_error::operator=(const _com_error& that) {
    if (this != &that) {
        // AddRef comes before Release because both errors may hold the same info object, whose
        // last reference could otherwise go in between.
        if (that.info_) that.info_->AddRef();
        if (info_) info_->Release();
        hr_ = that.hr_;
        info_ = that.info_;
        // The cached text belongs to the old hr_, so it must go when the code changes.
        message_.clear();
    }
    return *this;
}

_com_error::~_com_error() {
    if (info_) info_->Release();
}

// The caller receives a reference of its own and must release it; null when the error carries no
// info object.
IErrorInfo* _com_error::ErrorInfo() const {
    if (info_) info_->AddRef();
    return info_;
}

// The BSTR that GetDescription returns is adopted without a copy, so the _bstr_t frees it. Without
// an info object b stays null and the result is a null text. Source and HelpFile work the same
// way.
_bstr_t _com_error::Description() const {
    BSTR b = nullptr;
    if (info_) info_->GetDescription(&b);
    return _bstr_t(b, false);
}

_bstr_t _com_error::Source() const {
    BSTR b = nullptr;
    if (info_) info_->GetSource(&b);
    return _bstr_t(b, false);
}

_bstr_t _com_error::HelpFile() const {
    BSTR b = nullptr;
    if (info_) info_->GetHelpFile(&b);
    return _bstr_t(b, false);
}

DWORD _com_error::HelpContext() const {
    DWORD c = 0;
    if (info_) info_->GetHelpContext(&c);
    return c;
}

::GUID _com_error::GUID() const {
    ::GUID g = GUID_NULL;
    if (info_) info_->GetGUID(&g);
    return g;
}

// Built on the first call and kept in message_, so the pointer lasts until this error is assigned
// to or destroyed.
const char* _com_error::ErrorMessage() const {
    if (message_.empty()) message_ = vosk::HResultMessage(hr_);
    return message_.c_str();
}

namespace vosk {

// Searches the table for an exact match first, then falls back to a text made from the number.
// Success codes absent from the table take the fallback too.
std::string HResultMessage(HRESULT hr) {
    struct Entry {
        HRESULT hr;
        const char* text;
    };
    static const Entry kTexts[] = {
        {S_OK, "The operation completed successfully."},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "Access is denied."},
        {E_HANDLE, "The handle is invalid."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {REGDB_E_IIDNOTREG, "Interface not registered"},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
        {DISP_E_MEMBERNOTFOUND, "Member not found."},
        {DISP_E_PARAMNOTFOUND, "Parameter not found."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_NONAMEDARGS, "No named arguments."},
        {DISP_E_BADVARTYPE, "Bad variable type."},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {DISP_E_OVERFLOW, "Out of present range."},
        {DISP_E_BADINDEX, "Invalid index."},
        {DISP_E_UNKNOWNLCID, "Unknown language."},
        {DISP_E_ARRAYISLOCKED, "Memory is locked."},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
        {DISP_E_DIVBYZERO, "Division by zero."},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
        {TYPE_E_LIBNOTREGISTERED, "Library not registered."},
        {TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL."},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
        {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "The data is invalid."},
        {HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
         "The data area passed to a system call is too small."},
        {HRESULT_FROM_WIN32(ERROR_MORE_DATA), "More data is available."},
        {HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), "No more data is available."},
    };
    for (const Entry& e : kTexts)
        if (e.hr == hr) return e.text;
    char buf[64];
    // A nonzero WORD selects the IDispatch form; zero means the code has no such number and is
    // printed whole, as eight hex digits. The longest result, "Unknown error 0x" and 8 digits, is
    // 24 characters and fits buf.
    if (WORD w = _com_error::HRESULTToWCode(hr)) {
        std::snprintf(buf, sizeof buf, "IDispatch error #%u", static_cast<unsigned>(w));
    } else {
        std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    }
    return buf;
}

}  // namespace vosk

void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo) {
    throw _com_error(hr, perrinfo);
}

void _com_issue_error(HRESULT hr) {
    _com_raise_error(hr, nullptr);
}

// Attaches the thread's error object only when punk declares, through ISupportErrorInfo, that it
// sets one for riid. Otherwise the object could be left over from an unrelated call, so the error
// is raised with the code alone.
void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
    IErrorInfo* info = nullptr;
    if (punk) {
        ISupportErrorInfo* support = nullptr;
        if (SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
            support) {
            HRESULT supported = support->InterfaceSupportsErrorInfo(riid);
            support->Release();
            // GetErrorInfo hands over a reference and answers S_FALSE when there is none. S_FALSE
            // counts as success, hence the exact comparison with S_OK.
            if (supported == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
        }
    }
    _com_raise_error(hr, info);
}

// ---------------------------------------------------------------------------------------------
// _bstr_t
// ---------------------------------------------------------------------------------------------

_bstr_t::Data* _bstr_t::MakeData(BSTR owned) {
    auto* d = new Data{owned};
    return d;
}

// Gets text and Data from one allocation, with the Data in the tail of the BSTR's block. The
// characters are still unset: the caller must fill all of `bytes`. For "abc" that is 6 bytes, with
// the terminator already in place.
_bstr_t::Data* _bstr_t::MakeText(std::size_t bytes) {
    void* tail = nullptr;
    BSTR b = vosk::AllocBstrWithTail(bytes, sizeof(Data), &tail);
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    auto* d = ::new (tail) Data{b};
    // Release, Detach and GetBSTR rely on this flag: a Data inside the block must be destroyed in
    // place, never deleted.
    d->inTextBlock = true;
    return d;
}

// Gives up this object's share; the last holder frees the 8-bit form, the Data and the text.
void _bstr_t::Release() noexcept {
    if (data_ && --data_->refs == 0) {
        Data* d = data_;
        delete[] d->narrow;
        // Read before the Data is destroyed, since the pointer lives in it.
        BSTR wide = d->wide;
        if (d->inTextBlock) {
            d->~Data();
        } else {
            delete d;
        }
        SysFreeString(wide);  // and the Data with it when it lives in the text's block
    }
    // Cleared even when others still hold the Data, so this object cannot count itself out twice.
    data_ = nullptr;
}

_bstr_t::_bstr_t(const _bstr_t& s) noexcept : data_(s.data_) {
    if (data_) ++data_->refs;
}

// A null pointer leaves data_ null, whereas "" gets a real, empty text. Each Windows-1252 byte
// gives exactly one UTF-16 unit, so n bytes need n * 2 bytes of room: 5 characters take 10.
_bstr_t::_bstr_t(const char* s) : data_(nullptr) {
    if (!s) return;
    const std::size_t n = std::strlen(s);
    data_ = MakeText(n * sizeof(OLECHAR));
    vosk::AnsiToUtf16Into(std::string_view(s, n), data_->wide);
}

_bstr_t::_bstr_t(const char16_t* s) : data_(nullptr) {
    if (!s) return;
    const std::size_t n = vosk::OleStrLen(s);
    data_ = MakeText(n * sizeof(OLECHAR));
    std::memcpy(data_->wide, s, n * sizeof(OLECHAR));
}

// A copy goes by byte length, so embedded 0s and an odd last byte survive. Without fCopy the BSTR
// itself is adopted and the caller must no longer free it. A null BSTR gives a Data whose wide is
// null, which is why other methods test both pointers.
_bstr_t::_bstr_t(BSTR bstr, bool fCopy) : data_(nullptr) {
    if (fCopy && bstr) {
        const UINT bytes = SysStringByteLen(bstr);
        data_ = MakeText(bytes);
        std::memcpy(data_->wide, bstr, bytes);
    } else {
        data_ = MakeData(bstr);
    }
}

_bstr_t::_bstr_t(const _variant_t& var) : data_(nullptr) {
    if (var.vt == VT_BSTR) {
        *this = _bstr_t(var.bstrVal, true);
        return;
    }
    // Other types are converted in a temporary, leaving var as it was; a failed conversion throws.
    _variant_t text;
    text.ChangeType(VT_BSTR, &var);
    data_ = MakeData(text.bstrVal);
    text.vt = VT_EMPTY;  // the text now belongs to this _bstr_t
}

// Objects that already share a Data, self-assignment included, need no work. Otherwise the new
// count is taken before the old share is dropped.
_bstr_t& _bstr_t::operator=(const _bstr_t& s) noexcept {
    if (data_ != s.data_) {
        Data* d = s.data_;
        if (d) ++d->refs;
        Release();
        data_ = d;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& s) noexcept {
    if (this != &s) {
        Release();
        data_ = s.data_;
        s.data_ = nullptr;
    }
    return *this;
}

// The new text is complete before the old one is released, so s may point into this object's own
// 8-bit buffer.
_bstr_t& _bstr_t::operator=(const char* s) {
    return *this = _bstr_t(s);
}
_bstr_t& _bstr_t::operator=(const char16_t* s) {
    return *this = _bstr_t(s);
}
_bstr_t& _bstr_t::operator=(const _variant_t& var) {
    return *this = _bstr_t(var);
}

// Builds a new joined text rather than growing the old one, so other holders of the old Data see
// no change.
_bstr_t& _bstr_t::operator+=(const _bstr_t& s) {
    return *this = *this + s;
}

// Two objects without Data give a null text; if just one lacks it, the result is a copy of the
// other. For "ab" + "cde" the room is 10 bytes and the second part starts at unit 2.
_bstr_t _bstr_t::operator+(const _bstr_t& s) const {
    std::u16string_view a = view(), b = s.view();
    if (!data_ && !s.data_) return _bstr_t();
    Data* d = MakeText((a.size() + b.size()) * sizeof(OLECHAR));
    // An empty part may have a null data(), which memcpy must not be given even for zero bytes.
    if (!a.empty()) std::memcpy(d->wide, a.data(), a.size() * sizeof(OLECHAR));
    if (!b.empty()) std::memcpy(d->wide + a.size(), b.data(), b.size() * sizeof(OLECHAR));
    return _bstr_t(d);
}

_bstr_t operator+(const char* s1, const _bstr_t& s2) {
    return _bstr_t(s1) + s2;
}
_bstr_t operator+(const char16_t* s1, const _bstr_t& s2) {
    return _bstr_t(s1) + s2;
}

_bstr_t::operator const char*() const {
    return static_cast<char*>(*this);
}

// The 8-bit form is made on first use and kept in the shared Data, so all copies return the same
// pointer. It lasts until the Data is freed or GetBSTR drops it; a null text gives null.
_bstr_t::operator char*() const {
    if (!data_ || !data_->wide) return nullptr;
    if (!data_->narrow) {
        // Each UTF-16 unit gives one byte at most: converted straight into the kept buffer.
        std::u16string_view wide = vosk::BstrView(data_->wide);
        char* n = new char[wide.size() + 1];
        // A surrogate pair gives one byte for two units, so the terminator goes at the returned
        // count, not at wide.size().
        n[vosk::Utf16ToAnsiInto(wide, n)] = '\0';
        data_->narrow = n;
    }
    return data_->narrow;
}

// Compares UTF-16 units by value, with no locale or case folding: "B" sorts before "a". A text
// that is a prefix of the other sorts first.
int _bstr_t::Compare(const _bstr_t& s) const noexcept {
    int c = view().compare(s.view());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Without fCopy the BSTR is only lent and still belongs to this object; with it the caller gets a
// separate BSTR to free. Null stays null either way.
BSTR _bstr_t::copy(bool fCopy) const {
    BSTR w = data_ ? data_->wide : nullptr;
    if (!fCopy || !w) return w;
    BSTR b = SysAllocStringByteLen(reinterpret_cast<const char*>(w), SysStringByteLen(w));
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    return b;
}

// Copies s, which remains the caller's. The copy is made before the old text is released, so s may
// be the text held here.
void _bstr_t::Assign(BSTR s) {
    *this = _bstr_t(s, true);
}

// Gives write access to the BSTR, so the text must first belong to this object alone. A shared
// text is copied, and a null one becomes an empty BSTR.
BSTR& _bstr_t::GetBSTR() {
    if (!data_ || data_->refs > 1 || !data_->wide) {
        // The copy reads the current Data, so it must come before Release.
        BSTR own = data_ && data_->wide ? copy(true) : SysAllocString(u"");
        if (!own) _com_issue_error(E_OUTOFMEMORY);
        Release();
        data_ = MakeData(own);
    } else if (data_->inTextBlock) {
        // The caller may free or replace the BSTR through the reference, which must then not be
        // inside it: the text stays, its count and slot move to a Data of their own.
        Data* d = MakeData(data_->wide);
        // The 8-bit buffer moves to the new Data so that the delete below still reaches it.
        d->narrow = data_->narrow;
        data_->~Data();
        data_ = d;
    }
    delete[] data_->narrow;  // the caller may change the text through the reference
    data_->narrow = nullptr;
    return data_->wide;
}

// Drops the text and returns an empty slot for a call that writes a BSTR to it. This object then
// owns whatever is stored there.
BSTR* _bstr_t::GetAddress() {
    Release();
    data_ = MakeData(nullptr);
    return &data_->wide;
}

// Adopts s without a copy. It must not be the text already held here, because Release may free
// that first.
void _bstr_t::Attach(BSTR s) {
    Release();
    data_ = MakeData(s);
}

// Hands the BSTR to the caller, who must free it, and leaves this object empty. If others share
// the Data they keep the original and the caller gets a copy.
BSTR _bstr_t::Detach() noexcept {
    if (!data_) return nullptr;
    BSTR out;
    if (data_->refs == 1) {
        // The whole block goes to the caller, a Data kept in it included; SysFreeString frees it.
        out = data_->wide;
        delete[] data_->narrow;
        if (data_->inTextBlock) {
            data_->~Data();
        } else {
            delete data_;
        }
        data_ = nullptr;
        return out;
    }
    BSTR w = data_->wide;
    out = w ? SysAllocStringByteLen(reinterpret_cast<const char*>(w), SysStringByteLen(w)) : nullptr;
    Release();
    return out;
}

// ---------------------------------------------------------------------------------------------
// _variant_t
// ---------------------------------------------------------------------------------------------

namespace {

// Only failures throw; success codes such as S_FALSE pass.
void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

_variant_t::_variant_t(const VARIANT& varSrc) {
    // VariantCopy clears its destination first, so vt must be valid before the call, or it would
    // try to free garbage.
    VariantInit(this);
    Check(VariantCopy(this, &varSrc));
}

_variant_t::_variant_t(const VARIANT* pSrc) {
    VariantInit(this);
    if (!pSrc) _com_issue_error(E_POINTER);
    Check(VariantCopy(this, pSrc));
}

_variant_t::_variant_t(const _variant_t& varSrc) : VARIANT() {
    VariantInit(this);
    Check(VariantCopy(this, &varSrc));
}

// The bytes are taken as they are and the source is set to VT_EMPTY, so the payload has one owner
// and no allocation or AddRef is needed.
_variant_t::_variant_t(_variant_t&& varSrc) noexcept : VARIANT(varSrc) {
    VariantInit(&varSrc);
}

// Without fCopy the value moves in, and varSrc is left VT_EMPTY so that clearing it later does not
// free what this variant now owns.
_variant_t::_variant_t(VARIANT& varSrc, bool fCopy) {
    VariantInit(this);
    if (fCopy) {
        Check(VariantCopy(this, &varSrc));
    } else {
        *static_cast<VARIANT*>(this) = varSrc;
        VariantInit(&varSrc);
    }
}

_variant_t::_variant_t(SHORT sSrc, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        // Any nonzero value is stored as VARIANT_TRUE, which is -1, so 5 becomes -1.
        boolVal = sSrc ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (vtSrc == VT_I2) {
        vt = VT_I2;
        iVal = sSrc;
    } else {
        _com_issue_error(E_INVALIDARG);
    }
}

// vtSrc chooses how the number is read: as an integer, an error code or a truth value. Other types
// raise E_INVALIDARG.
_variant_t::_variant_t(LONG lSrc, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_I4) {
        vt = VT_I4;
        lVal = lSrc;
    } else if (vtSrc == VT_ERROR) {
        vt = VT_ERROR;
        scode = lSrc;
    } else if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = lSrc ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        _com_issue_error(E_INVALIDARG);
    }
}

_variant_t::_variant_t(float fltSrc) noexcept {
    VariantInit(this);
    vt = VT_R4;
    fltVal = fltSrc;
}

_variant_t::_variant_t(double dblSrc, VARTYPE vtSrc) {
    VariantInit(this);
    // A DATE is a double too, so both types share dblVal; anything else is refused before vt is
    // changed.
    if (vtSrc != VT_R8 && vtSrc != VT_DATE) _com_issue_error(E_INVALIDARG);
    vt = vtSrc;
    dblVal = dblSrc;
}

_variant_t::_variant_t(const CY& cySrc) noexcept {
    VariantInit(this);
    vt = VT_CY;
    cyVal = cySrc;
}

// Copies the text because the variant frees its BSTR independently of the _bstr_t's count. A null
// text is stored as an empty BSTR.
_variant_t::_variant_t(const _bstr_t& bstrSrc) {
    VariantInit(this);
    BSTR b = bstrSrc.copy(true);
    if (!b) b = SysAllocString(u"");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    vt = VT_BSTR;
    bstrVal = b;
}

_variant_t::_variant_t(const char16_t* pSrc) {
    VariantInit(this);
    BSTR b = SysAllocString(pSrc ? pSrc : u"");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    vt = VT_BSTR;
    bstrVal = b;
}

_variant_t::_variant_t(const char* pSrc) {
    VariantInit(this);
    BSTR b = vosk::AllocBstrFromAnsi(pSrc ? pSrc : "");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    vt = VT_BSTR;
    bstrVal = b;
}

// With fAddRef false the variant takes over the caller's reference instead of adding one.
_variant_t::_variant_t(IDispatch* pSrc, bool fAddRef) noexcept {
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    if (pSrc && fAddRef) pSrc->AddRef();
}

_variant_t::_variant_t(bool boolSrc) noexcept {
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = boolSrc ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(IUnknown* pSrc, bool fAddRef) noexcept {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    if (pSrc && fAddRef) pSrc->AddRef();
}

_variant_t::_variant_t(BYTE bSrc) noexcept {
    VariantInit(this);
    vt = VT_UI1;
    bVal = bSrc;
}

_variant_t::_variant_t(char cSrc) noexcept {
    VariantInit(this);
    vt = VT_I1;
    cVal = cSrc;
}

_variant_t::_variant_t(USHORT usSrc) noexcept {
    VariantInit(this);
    vt = VT_UI2;
    uiVal = usSrc;
}

_variant_t::_variant_t(ULONG ulSrc) noexcept {
    VariantInit(this);
    vt = VT_UI4;
    ulVal = ulSrc;
}

_variant_t::_variant_t(LONGLONG llSrc) noexcept {
    VariantInit(this);
    vt = VT_I8;
    llVal = llSrc;
}

_variant_t::_variant_t(ULONGLONG ullSrc) noexcept {
    VariantInit(this);
    vt = VT_UI8;
    ullVal = ullSrc;
}

// Reads the member directly when the type already matches; otherwise converts into a temporary, so
// this variant keeps its type and value. target and member must name the same type: a VT_BSTR "12"
// read as LONG is changed to VT_I4 and gives lVal 12.
template <class T>
T _variant_t::ConvertTo(VARTYPE target, T VARIANT::*member) const {
    if (vt == target) return this->*member;
    _variant_t tmp;
    Check(VariantChangeType(&tmp, this, 0, target));
    return tmp.*member;
}

_variant_t::operator SHORT() const {
    return ConvertTo(VT_I2, &VARIANT::iVal);
}
_variant_t::operator LONG() const {
    return ConvertTo(VT_I4, &VARIANT::lVal);
}
_variant_t::operator float() const {
    return ConvertTo(VT_R4, &VARIANT::fltVal);
}
_variant_t::operator double() const {
    return ConvertTo(VT_R8, &VARIANT::dblVal);
}
_variant_t::operator CY() const {
    return ConvertTo(VT_CY, &VARIANT::cyVal);
}
_variant_t::operator bool() const {
    // Tested against VARIANT_FALSE, since a true VARIANT_BOOL is -1 rather than 1.
    return ConvertTo(VT_BOOL, &VARIANT::boolVal) != VARIANT_FALSE;
}
_variant_t::operator BYTE() const {
    return ConvertTo(VT_UI1, &VARIANT::bVal);
}
_variant_t::operator char() const {
    return ConvertTo(VT_I1, &VARIANT::cVal);
}
_variant_t::operator USHORT() const {
    return ConvertTo(VT_UI2, &VARIANT::uiVal);
}
_variant_t::operator ULONG() const {
    return ConvertTo(VT_UI4, &VARIANT::ulVal);
}
_variant_t::operator LONGLONG() const {
    return ConvertTo(VT_I8, &VARIANT::llVal);
}
_variant_t::operator ULONGLONG() const {
    return ConvertTo(VT_UI8, &VARIANT::ullVal);
}

_variant_t::operator _bstr_t() const {
    if (vt == VT_BSTR) return _bstr_t(bstrVal, true);
    _variant_t tmp;
    Check(VariantChangeType(&tmp, this, 0, VT_BSTR));
    BSTR b = tmp.bstrVal;
    // Stops tmp's destructor from freeing the BSTR that the returned _bstr_t adopts.
    tmp.vt = VT_EMPTY;
    return _bstr_t(b, false);
}

// The returned pointer, if not null, carries a reference that the caller must release, whether it
// was held here or obtained by conversion.
_variant_t::operator IDispatch*() const {
    if (vt == VT_DISPATCH) {
        if (pdispVal) pdispVal->AddRef();
        return pdispVal;
    }
    _variant_t tmp;
    Check(VariantChangeType(&tmp, this, 0, VT_DISPATCH));
    IDispatch* p = tmp.pdispVal;
    tmp.vt = VT_EMPTY;  // the reference goes to the caller
    return p;
}

_variant_t::operator IUnknown*() const {
    if (vt == VT_UNKNOWN) {
        if (punkVal) punkVal->AddRef();
        return punkVal;
    }
    _variant_t tmp;
    Check(VariantChangeType(&tmp, this, 0, VT_UNKNOWN));
    IUnknown* p = tmp.punkVal;
    tmp.vt = VT_EMPTY;
    return p;
}

_variant_t& _variant_t::operator=(const VARIANT& varSrc) {
    Check(VariantCopy(this, &varSrc));
    return *this;
}

_variant_t& _variant_t::operator=(const VARIANT* pSrc) {
    if (!pSrc) _com_issue_error(E_POINTER);
    Check(VariantCopy(this, pSrc));
    return *this;
}

_variant_t& _variant_t::operator=(const _variant_t& varSrc) {
    Check(VariantCopy(this, &varSrc));
    return *this;
}

// The self test matters: clearing first would destroy the very value about to be taken.
_variant_t& _variant_t::operator=(_variant_t&& varSrc) noexcept {
    if (this != &varSrc) {
        VariantClear(this);
        *static_cast<VARIANT*>(this) = varSrc;
        VariantInit(&varSrc);
    }
    return *this;
}

// Assignments build the new value first, so that assigning a value taken from this variant works.
#define VOSK_VARIANT_ASSIGN(T)                 \
    _variant_t& _variant_t::operator=(T src) { \
        _variant_t tmp(src);                   \
        return *this = std::move(tmp);         \
    }
// If building the new value throws, this variant keeps its old one. Null text pointers become an
// empty VT_BSTR, as in the constructors.
VOSK_VARIANT_ASSIGN(SHORT)
VOSK_VARIANT_ASSIGN(LONG)
VOSK_VARIANT_ASSIGN(float)
VOSK_VARIANT_ASSIGN(double)
VOSK_VARIANT_ASSIGN(const CY&)
VOSK_VARIANT_ASSIGN(const _bstr_t&)
VOSK_VARIANT_ASSIGN(const char16_t*)
VOSK_VARIANT_ASSIGN(const char*)
VOSK_VARIANT_ASSIGN(IDispatch*)
VOSK_VARIANT_ASSIGN(bool)
VOSK_VARIANT_ASSIGN(IUnknown*)
VOSK_VARIANT_ASSIGN(BYTE)
VOSK_VARIANT_ASSIGN(char)
VOSK_VARIANT_ASSIGN(USHORT)
VOSK_VARIANT_ASSIGN(ULONG)
VOSK_VARIANT_ASSIGN(LONGLONG)
VOSK_VARIANT_ASSIGN(ULONGLONG)
#undef VOSK_VARIANT_ASSIGN

bool _variant_t::operator==(const VARIANT& o) const noexcept {
    if (vt != o.vt) return false;
    if (vt & (VT_BYREF | VT_ARRAY)) return byref == o.byref;
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_BSTR:
            // Whole texts are compared, embedded 0s included, and a null BSTR equals an empty one.
            return vosk::BstrView(bstrVal) == vosk::BstrView(o.bstrVal);
        case VT_R4:
            return fltVal == o.fltVal;
        case VT_R8:
        case VT_DATE:
            return dblVal == o.dblVal;
        case VT_I1:
        case VT_UI1:
            return bVal == o.bVal;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return iVal == o.iVal;
        // All of these are compared as 64 raw bits; for interfaces that means the same pointer,
        // without asking the objects for their identity.
        case VT_I8:
        case VT_UI8:
        case VT_CY:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return llVal == o.llVal;
        default:
            return lVal == o.lVal;
    }
}

void _variant_t::Clear() {
    Check(VariantClear(this));
}

// Frees the old value, then takes over varSrc's and leaves it VT_EMPTY. varSrc must be a different
// variant, as Clear would destroy its value first.
void _variant_t::Attach(VARIANT& varSrc) {
    Clear();
    *static_cast<VARIANT*>(this) = varSrc;
    VariantInit(&varSrc);
}

// The caller receives the value with its ownership and must clear it.
VARIANT _variant_t::Detach() noexcept {
    VARIANT out = *this;
    VariantInit(this);
    return out;
}

// Clears first, because a call that fills the VARIANT through the pointer would overwrite the old
// value without freeing it.
VARIANT* _variant_t::GetAddress() {
    Clear();
    return this;
}

// A null pSrc converts this variant in place, which is skipped when the type already matches.
// Another source goes through VariantChangeType even when its type is the target, since its value
// still has to be copied here.
void _variant_t::ChangeType(VARTYPE vartype, const _variant_t* pSrc) {
    if (!pSrc) pSrc = this;
    if (pSrc != this || vt != vartype) Check(VariantChangeType(this, pSrc, 0, vartype));
}

void _variant_t::SetString(const char* pSrc) {
    *this = pSrc;
}

// kvt_bstr_t: the string value in which the system carries texts into and out of COM calls.
//
// It owns one BSTR (UTF-16), takes texts from and gives them to _bstr_t and _variant_t, and
// converts to and from the 8-bit CString (Windows-1252; a character
// that code page lacks becomes '?'). Comparisons are exact: case counts, and nothing is trimmed.
// Left, Right, GetLength and Find work on the 8-bit form, the form the callers cut and pad.
//
// The conversion to CString is implicit; the BSTR is reached with GetBSTR() (to pass in) or
// GetAddress() (to receive an out parameter), so that the two conversions never compete.
#pragma once

#include "platform/com/comdef.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

class kvt_bstr_t {
public:
    kvt_bstr_t() noexcept = default;
    kvt_bstr_t(const kvt_bstr_t& other);
    kvt_bstr_t(kvt_bstr_t&& other) noexcept;
    kvt_bstr_t(const char* text);
    kvt_bstr_t(const CString& text);
    // A copy of a 0-terminated UTF-16 text.
    kvt_bstr_t(const OLECHAR* text);
    // With copy false, takes over `bstr` and frees it when done; otherwise copies it (embedded 0s
    // included).
    kvt_bstr_t(BSTR bstr, bool copy);
    kvt_bstr_t(const _bstr_t& text);
    // The text of a VARIANT as CrackString gives it.
    explicit kvt_bstr_t(const VARIANT& value);
    kvt_bstr_t(const _variant_t& value) : kvt_bstr_t(static_cast<const VARIANT&>(value)) {}
    ~kvt_bstr_t();

    kvt_bstr_t& operator=(const kvt_bstr_t& other);
    kvt_bstr_t& operator=(kvt_bstr_t&& other) noexcept;
    kvt_bstr_t& operator=(const char* text);
    kvt_bstr_t& operator=(const CString& text);
    kvt_bstr_t& operator=(const OLECHAR* text);
    kvt_bstr_t& operator=(const _bstr_t& text);

    // Takes over `bstr`, freeing the text held before.
    void Attach(BSTR bstr);
    // Gives up the BSTR to the caller, who frees it; the value becomes empty.
    BSTR Detach() noexcept;
    // Frees the text and returns the address of the empty BSTR, to be filled by an out parameter.
    BSTR* GetAddress();
    // The BSTR held (null for an empty value); it stays owned by this value.
    BSTR GetBSTR() const noexcept { return bstr_; }
    explicit operator BSTR() const noexcept { return bstr_; }
    // A new BSTR copy for the caller to free (an out parameter's value).
    BSTR copy() const;

    operator CString() const;
    CString ToCString() const { return *this; }
    operator _bstr_t() const { return _bstr_t(bstr_, true); }
    // A VT_BSTR variant holding a copy of the text.
    _variant_t ToVariant() const { return _variant_t(_bstr_t(*this)); }

    bool IsEmpty() const noexcept;
    // The number of characters of the 8-bit form.
    int GetLength() const;
    // The first (last) n characters as a CString; the whole text when it is shorter.
    CString Left(int n) const;
    CString Right(int n) const;
    // Position of the first occurrence of `text` in the 8-bit form at or after `start`, -1 when none.
    int Find(const char* text, int start = 0) const;

    friend bool operator==(const kvt_bstr_t& a, const kvt_bstr_t& b);
    friend bool operator==(const kvt_bstr_t& a, const char* b);
    friend bool operator==(const char* a, const kvt_bstr_t& b) { return b == a; }
    friend bool operator==(const kvt_bstr_t& a, const CString& b) { return a == b.GetString(); }
    friend bool operator==(const CString& a, const kvt_bstr_t& b) { return b == a.GetString(); }
    friend bool operator==(const kvt_bstr_t& a, const _bstr_t& b);
    friend bool operator==(const _bstr_t& a, const kvt_bstr_t& b) { return b == a; }
    friend bool operator!=(const kvt_bstr_t& a, const _bstr_t& b) { return !(a == b); }
    friend bool operator!=(const _bstr_t& a, const kvt_bstr_t& b) { return !(b == a); }
    friend bool operator!=(const kvt_bstr_t& a, const kvt_bstr_t& b) { return !(a == b); }
    friend bool operator!=(const kvt_bstr_t& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const kvt_bstr_t& b) { return !(b == a); }
    friend bool operator!=(const kvt_bstr_t& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const kvt_bstr_t& b) { return !(b == a); }

private:
    BSTR bstr_ = nullptr;
};

// The value of a VARIANT as 8-bit text: texts as they are; whole numbers in decimal; other numbers
// with up to 15 significant digits and no trailing zeros ("12.5", "0.1"); currency with up to four
// decimals; booleans "True" and "False"; dates as "M/D/YYYY" with " h:mm:ss AM" when they have a
// time; empty and null values as an empty text. A reference is followed to its value. Other types
// (objects, arrays, errors) give an empty text.
CString CrackString(const VARIANT& value);

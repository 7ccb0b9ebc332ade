// The wage detail record's row of the server's object map, and its values as bytes.
#include "procpayroll/quarterly/wagefile/QWageDetail.h"

#include <cstdint>
#include <cstring>

#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

namespace {

// Stands where a text's length would. A null text is saved as this word alone and an empty one as
// the length 0, so the first four bytes are enough to tell them apart.
constexpr uint32_t kNullText = 0xFFFFFFFFu;

template <class T>
void PutRaw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
bool TakeRaw(const char*& p, const char* end, T& value) {
    // The bytes left are counted before anything is copied: on false, neither p nor value has
    // changed.
    if (static_cast<size_t>(end - p) < sizeof value) return false;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return true;
}

void PutText(std::string& out, const kvt_bstr_t& text) {
    BSTR b = text.GetBSTR();
    if (b == nullptr) return PutRaw(out, kNullText);
    // The length comes from the BSTR's own prefix, so a text holding zero characters is saved
    // whole.
    const uint32_t units = SysStringLen(b);
    PutRaw(out, units);
    out.append(reinterpret_cast<const char*>(b), size_t(units) * sizeof(OLECHAR));
}

bool TakeText(const char*& p, const char* end, kvt_bstr_t& text) {
    uint32_t units = 0;
    if (!TakeRaw(p, end, units)) return false;
    if (units == kNullText) {
        text = kvt_bstr_t();
        return true;
    }
    // Widened before multiplying, so that on a 64-bit build a large count cannot wrap round to a
    // small one and pass the next test.
    const size_t bytes = size_t(units) * sizeof(OLECHAR);
    // Tested before the string is made, which keeps a wrong length from asking for more memory
    // than the data could fill.
    if (static_cast<size_t>(end - p) < bytes) return false;
    // Copied out first: the bytes need not be aligned for OLECHAR.
    std::u16string units16(units, u'\0');
    std::memcpy(units16.data(), p, bytes);
    p += bytes;
    BSTR made = SysAllocStringLen(units16.data(), units);
    if (made == nullptr && units != 0) return false;
    text.Attach(made);
    return true;
}

}  // namespace

void CQWageDetail::SaveFixed(std::string& out) const {
    // Emptied first, so a caller may use one buffer for record after record.
    out.clear();
// The field list is expanded with these macros, numbers and flags to nothing. Its order is the
// byte layout, and LoadFixed must expand the same list the same way.
#define VOSK_QWD_TEXT(name) PutText(out, m_##name);
#define VOSK_QWD_DATE(name)     \
    PutRaw(out, m_##name.m_dt); \
    PutRaw(out, int32_t(m_##name.GetStatus()));
#define VOSK_QWD_NUMBER(name)
#define VOSK_QWD_FLAG(name)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
}

bool CQWageDetail::LoadFixed(const char* data, size_t size) {
    const char* p = data;
    const char* end = data + size;
    int32_t status = 0;
// A false answer leaves the fields before the bad one already overwritten.
#define VOSK_QWD_TEXT(name) \
    if (!TakeText(p, end, m_##name)) return false;
#define VOSK_QWD_DATE(name)                                                        \
    if (!TakeRaw(p, end, m_##name.m_dt) || !TakeRaw(p, end, status)) return false; \
    m_##name.SetStatus(static_cast<COleDateTime::DateTimeStatus>(status));
#define VOSK_QWD_NUMBER(name)
#define VOSK_QWD_FLAG(name)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
    // Bytes left over mean a different layout, so they fail too.
    return p == end;
}

// Each number or flag adds its size to the leading 0: two numbers and a flag give 0 + 8 + 8 + 4 =
// 20 with a four-byte LONG.
const size_t CQWageDetail::kNumbersSize = 0
#define VOSK_QWD_TEXT(name)
#define VOSK_QWD_DATE(name)
#define VOSK_QWD_NUMBER(name) +sizeof(double)
#define VOSK_QWD_FLAG(name) +sizeof(LONG)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
    ;

// The caller provides kNumbersSize bytes; nothing here checks it. Copying with memcpy lets the
// buffer have any alignment.
void CQWageDetail::SaveNumbers(char* out) const {
#define VOSK_QWD_TEXT(name)
#define VOSK_QWD_DATE(name)
#define VOSK_QWD_NUMBER(name)                        \
    std::memcpy(out, &m_##name, sizeof m_##name); \
    out += sizeof m_##name;
// Sizes are taken from the member itself, so one macro body serves both double and LONG.
#define VOSK_QWD_FLAG(name) VOSK_QWD_NUMBER(name)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
}

// Reads in SaveNumbers' order and leaves texts and dates as they are, so amounts can be reloaded
// alone.
void CQWageDetail::LoadNumbers(const char* in) {
#define VOSK_QWD_TEXT(name)
#define VOSK_QWD_DATE(name)
#define VOSK_QWD_NUMBER(name)                       \
    std::memcpy(&m_##name, in, sizeof m_##name); \
    in += sizeof m_##name;
#define VOSK_QWD_FLAG(name) VOSK_QWD_NUMBER(name)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
}

// These values must stay equal to the initializers in the class, or a reused record would differ
// from a new one.
void CQWageDetail::Clear() {
#define VOSK_QWD_TEXT(name) m_##name = kvt_bstr_t();
#define VOSK_QWD_DATE(name) m_##name = COleDateTime(0.0);
#define VOSK_QWD_NUMBER(name) m_##name = 0.0;
#define VOSK_QWD_FLAG(name) m_##name = 0;
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
}

VOSK_OBJECT_ROW(CLSID_QWageDetail, CQWageDetail);

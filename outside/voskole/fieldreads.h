// Reads of a record's field named at one place of the code, for the reads a payroll makes by the
// thousand: the place finds the field once per class (no name lookup per read), and the stored
// value comes back typed, without a VARIANT, a BSTR or a second text conversion, where it can.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

class CKVTEntityBase;

namespace vosk::voskole {

// A field name at one place of the code. The place keeps the index the last class read through it
// gave, so the next read from that class looks nothing up. Declare one per place, static; it is
// safe from several threads at once.
class FieldSite {
public:
    explicit FieldSite(const char* name);
    FieldSite(const FieldSite&) = delete;
    FieldSite& operator=(const FieldSite&) = delete;
    const char* Name() const { return name_; }

private:
    friend struct FieldSiteAccess;
    const char* name_;
    // The class's field names (their address) in the upper bits and the index plus one below,
    // good while no class has declared a field since the count in `declarations_` was taken.
    mutable std::atomic<std::uint64_t> memo_{0};
    mutable std::atomic<std::uint64_t> declarations_{~std::uint64_t{0}};
};

// The field's index in the record's class (-1: the class has no such field), as
// CKVTEntityBase::FieldIndex gives it.
int FieldIndexAt(CKVTEntityBase& record, const FieldSite& site);

// The answers of the record's ImplGetField (then in this system's 8-bit code page, up to its
// first NUL), ImplGetFieldDouble, ImplGetFieldLong and ImplGetFieldDate for a field the record's class has no read
// rule of its own for (no override of those reads answers it otherwise). An ASCII text, a number
// and a date are read straight from the stored value; any other value goes through those reads.
HRESULT ReadFieldText(CKVTEntityBase& record, const FieldSite& site, CString* out);
HRESULT ReadFieldDouble(CKVTEntityBase& record, const FieldSite& site, double* out);
HRESULT ReadFieldLong(CKVTEntityBase& record, const FieldSite& site, LONG* out);
HRESULT ReadFieldDate(CKVTEntityBase& record, const FieldSite& site, double* out);

// The number the record's ImplGetFieldV gives a number field holding a number (a VT_R8 of it),
// read where it is stored: S_OK with *out set. S_FALSE, *out untouched, for anything else (an
// unknown field, a field of another kind, a NULL, a text): the record's own read must answer. For
// a field without a read rule of its own, as above.
HRESULT ReadStoredNumber(CKVTEntityBase& record, const FieldSite& site, double* out);

// Whether the field's text is `ascii` (an ASCII text) exactly, as the record's ImplGetField would
// answer it (a null reads as the empty text), compared where it is stored: S_OK with *same set;
// S_FALSE, *same untouched, where the stored value is not a text (the record's read must answer);
// an unknown field is the record's failure. For a field without a read rule of its own, as above.
HRESULT FieldTextIs(CKVTEntityBase& record, const FieldSite& site, std::string_view ascii, bool* same);

// Every class's declaration of a field counts here (CKVTFieldNames::Add): a remembered index is
// good while the count stands.
void NoteFieldDeclared();
std::uint64_t FieldDeclarations();

}  // namespace vosk::voskole

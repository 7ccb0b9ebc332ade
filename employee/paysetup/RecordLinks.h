// What the simple pay setup records share to reach the objects around them: links to the
// company, employee and system objects, found among the record's parents or made by the record
// itself, and late-bound reads of the outside components' members.
#pragma once

#include <initializer_list>

#include "outside/voskole/entitybase.h"
#include "platform/com/comdef.h"
#include "platform/com/types.h"

namespace payrecords {

// The outside components' identifiers these records use: the company and system objects are
// found among a record's parents by their interface, or created by their class.
inline constexpr IID kIID_IKVTCompany = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0024");
inline constexpr CLSID kCLSID_Company = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0100");
inline constexpr IID kIID_IKVTCCheckAttributeDetail = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f001e");
inline constexpr IID kIID_IKVTSystem = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4a0a");
inline constexpr CLSID kCLSID_System = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4b01");

// A record's link to an object around it: a counted reference when the record made the object
// itself, a plain pointer when it found the object among its parents (which outlive it). Once
// set, a link is kept for the record's life.
class RecordLink {
public:
    IKVTEntity* Get() const { return owned_ ? owned_.GetInterfacePtr() : found_.GetInterfacePtr(); }
    void SetFound(IKVTEntity* p) { found_ = p; }
    void SetOwned(IKVTEntity* p) { owned_ = p; }

private:
    _com_ptr_t<IKVTEntity> owned_;
    CIKVTEntityNonRefPointer found_;
};

// The first of `self`'s parents, going upwards, that answers `iid`; null when none does. The
// answer holds no reference.
IKVTEntity* FindParentWith(IKVTEntity* self, REFIID iid);

// A new object of class `clsid` (any server context), as its IKVTEntity. Raises _com_error.
_com_ptr_t<IKVTEntity> CreateEntity(REFCLSID clsid);

// Reads property `name` of `obj` late-bound, with `args` in their written order. The failing
// HRESULT is answered; a failure the member reported through exception information answers that
// information's code.
HRESULT GetProperty(IDispatch* obj, const char16_t* name, std::initializer_list<VARIANT> args,
                    VARIANT* result);
// The same for the member with DISPID `id`.
HRESULT GetPropertyById(IDispatch* obj, DISPID id, std::initializer_list<VARIANT> args, VARIANT* result);

// The company, employee and system objects of a record, as its links hold them: found among its
// parents, else made and loaded from the record's `co` and `ID` (the system object is not
// loaded). Raise _com_error.
IKVTEntity* LinkCompany(RecordLink& link, IKVTEntity* self);
IKVTEntity* LinkEmployee(RecordLink& link, IKVTEntity* self);
IKVTEntity* LinkSystem(RecordLink& link, IKVTEntity* self);

// The date on which a new record of an employee starts under company option `option`: the
// employee's RateOptionsStartDate for the option and an empty batch. Raises _com_error.
DATE RateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const char16_t* option);

// The check of the records that accept every row: the answer is TRUE and both error texts are
// emptied.
inline HRESULT AcceptEveryRow(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = TRUE;
    record.LastError.Empty();
    record.LastErrorExtended.Empty();
    return S_OK;
}

// 2100-12-31, the end date of a record that runs until further notice.
inline constexpr DATE kOpenEndDate = 73415.0;

// A text for an SQL statement between single quotes: each quote doubled.
CString SqlQuoted(const CString& text);

}  // namespace payrecords

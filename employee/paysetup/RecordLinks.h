// What the simple pay setup records share to reach the objects around them, under the names
// they use: links to the company, employee and system objects, found among the record's parents
// or made by the record itself, and late-bound reads of the outside components' members. The
// work is done once, in PaySetupLinks.h.
#pragma once

#include <initializer_list>

#include "employee/paysetup/PaySetupLinks.h"
#include "outside/voskole/entitybase.h"
#include "platform/com/comdef.h"
#include "platform/com/types.h"

namespace payrecords {

// The outside components' identifiers these records use: the company and system objects are
// found among a record's parents by their interface, or created by their class.
using vosk::paysetup::kCLSID_Company;
using vosk::paysetup::kCLSID_System;
using vosk::paysetup::kIID_IKVTCCheckAttributeDetail;
using vosk::paysetup::kIID_IKVTCompany;
using vosk::paysetup::kIID_IKVTSystem;

// A record's link to an object around it: a counted reference when the record made the object
// itself, a plain pointer when it found the object among its parents (which outlive it). Once
// set, a link is kept for the record's life.
using vosk::paysetup::RecordLink;

// The first of `self`'s parents, going upwards, that answers `iid`; null when none does. The
// answer holds no reference.
inline IKVTEntity* FindParentWith(IKVTEntity* self, REFIID iid) {
    return vosk::paysetup::FindAncestor(self, iid);
}

// A new object of class `clsid` (any server context), as its IKVTEntity. Raises _com_error.
using vosk::paysetup::CreateEntity;

// Reads property `name` of `obj` late-bound, with `args` in their written order. The failing
// HRESULT is answered; a failure the member reported through exception information answers that
// information's code.
HRESULT GetProperty(IDispatch* obj, const char16_t* name, std::initializer_list<VARIANT> args,
                    VARIANT* result);
// The same for the member with DISPID `id`.
inline HRESULT GetPropertyById(IDispatch* obj, DISPID id, std::initializer_list<VARIANT> args,
                               VARIANT* result) {
    return vosk::paysetup::LateInvoke(obj, id, DISPATCH_PROPERTYGET, args.begin(), args.size(), result);
}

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
using vosk::paysetup::kOpenEndDate;

// A text for an SQL statement between single quotes: each quote doubled.
CString SqlQuoted(const CString& text);

}  // namespace payrecords

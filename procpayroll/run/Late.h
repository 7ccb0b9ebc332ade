// Calls of the outside components' members by name. The processors reach the system object, the
// company, its calendar entries and records, and the employee and paycheck objects of the
// employee server only through IDispatch, so this server builds without their headers and works
// with any object that answers the members by name.
//
// Every call raises _com_error with the member's own failure code; a member an object does not
// have raises DISP_E_UNKNOWNNAME. Texts are Windows-1252 on this side.
#pragma once

#include <initializer_list>

#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

VOSK_COM_SMARTPTR_TYPEDEF(IDispatch);

namespace vosk::procpayroll {

// A property read or method call.
_variant_t Call(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});
// A property write.
void Put(IUnknown* object, const char* name, const _variant_t& value);

// Results in the forms the steps use; _com_error when the value does not convert.
CString Text(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});
LONG Long(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});
double Double(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});
DATE Date(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});
// An object result; null when the member answers an empty object or no object.
IDispatchPtr Object(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});

// A variant holding a text given in Windows-1252.
_variant_t Var(const char* text);

// Raises _com_error(E_POINTER) for an empty reference, as using it would.
inline IDispatch* Use(const IDispatchPtr& p) {
    if (!p) _com_issue_error(E_POINTER);
    return p.GetInterfacePtr();
}

}  // namespace vosk::procpayroll

namespace vosk::procpayroll {

// A record's value by name: its property when the object names one, else its stored field of
// that name (IKVTEntity::FieldV). Raises _com_error as Call does.
_variant_t Field(IUnknown* record, const char* name);
// Writes a record's value by name: its property when the object names one, else its stored field.
void SetField(IUnknown* record, const char* name, const _variant_t& value);
// Whether the object names the member.
bool Has(IUnknown* object, const char* name);

CString FieldText(IUnknown* record, const char* name);
LONG FieldLong(IUnknown* record, const char* name);
DATE FieldDate(IUnknown* record, const char* name);
double FieldDouble(IUnknown* record, const char* name);

}  // namespace vosk::procpayroll

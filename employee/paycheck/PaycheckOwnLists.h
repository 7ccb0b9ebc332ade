// The collections the paycheck's stages ask by member name of the company, the employee and a
// workers' compensation class, through the object's own interface when it is one of this system's.
// Any other object, as a script's or another component's, is asked by name by the caller.
#pragma once

#include <initializer_list>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"

namespace vosk::paycheck::ownlists {

// The collection `member` (with `args`) of `object` into `out` through its interface; false when
// the object does not answer that member through one of these interfaces (ask it by name then).
// A failure of the member itself raises _com_error with its code.
bool Collection(IUnknown* object, const char* member, std::initializer_list<_variant_t> args,
                _com_ptr_t<IKVTCollection>& out);

// The company's code list `member` (EarningCodes, DeductionCodes, TaxCodes) through its
// interface; false when the object is no company of this system or the member is none of those.
bool CompanyCodes(IUnknown* company, const char* member, _com_ptr_t<IKVTCollection>& out);

}  // namespace vosk::paycheck::ownlists

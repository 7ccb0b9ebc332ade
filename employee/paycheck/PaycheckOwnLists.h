// The collections the paycheck's stages ask of the company, the employee and a workers'
// compensation class, through the object's own interface when it is one of this system's (the
// company's and its records' interfaces are declared apart from the paycheck's own headers, so
// the calls live here). Any other object, as a script's or another component's, is asked by name
// by the caller.
#pragma once

#include <initializer_list>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

namespace vosk::paycheck::ownlists {

// The collection `member` (with `args`) of `object` into `out` through its interface; false when
// the object does not answer that member through one of these interfaces (ask it by name then).
// A failure of the member itself raises _com_error with its code.
bool Collection(IUnknown* object, const char* member, std::initializer_list<_variant_t> args,
                _com_ptr_t<IKVTCollection>& out);

// The company's code list `member` (EarningCodes, DeductionCodes, TaxCodes) through its
// interface; false when the object is no company of this system or the member is none of those.
bool CompanyCodes(IUnknown* company, const char* member, _com_ptr_t<IKVTCollection>& out);

// The company's setting `member` through its interface, as a call by name answers it (a text as
// PaySetupLinks' TextOfBstr gives it): the start-date options (RateStartDateOption,
// DeductionStartDateOption, AutoPayStartDateOption, WorkCompStartDateOption,
// LaborDistStartDateOption, PrevailingWageStartDateOption, InsuranceStartDateOption) and
// RateLookupOption. False when the object is no company of this system or the member is none of
// those (ask it by name then); a failure of the member itself raises _com_error with its code.
bool CompanyText(IUnknown* company, const char* member, CString& out);
bool CompanyLong(IUnknown* company, const char* member, LONG& out);

}  // namespace vosk::paycheck::ownlists

// The company's look-ups that a paycheck asks several times: through the company's own interface
// when the object has it (the company answers from its kept records, copying the one record
// asked for or reading a field of it), else by member name, from the company's whole list where
// the look-up is by key.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"

namespace vosk::paysetup {

// The insurance plan of code `icode` on `date`, as InsurancePlans' ItemByKeyDate answers it: a
// failing HRESULT (with the company's error information) when there is none.
HRESULT CompanyInsurancePlan(IKVTEntity* company, BSTR icode, DATE date, IKVTEntity** plan);

// The company's check date (its own, else its current calendar entry's); raises _com_error when
// it cannot be read.
DATE CompanyCheckDate(IKVTEntity* company);

// The account of the transfer set-up `setup` finds for a kind of money on the check date with the
// paycheck's six labor keys and qualifier (`asked`: the date, then the seven texts, as
// FindTransfer takes them) into *account (empty when it finds none); raises _com_error when the
// search fails. False, with nothing asked, when `setup` is not this system's company: the caller
// asks it FindTransfer by name.
bool CompanyTransferAccount(IKVTEntity* setup, const char* kind, const _variant_t* asked, CString* account);

// The company's employee status code `code` (EmpStatusCodes' ItemByKey); null when it has none.
EntityPtr CompanyEmpStatusCode(IKVTEntity* company, const CString& code);

}  // namespace vosk::paysetup

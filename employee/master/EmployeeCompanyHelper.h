// The company's quick-list helper, asked through the company's own interface.
#pragma once

#include "employee/idl/VoskEmployee.h"

namespace vosk::employee {

// The helper that company `company` hands out (counted; null when it has none). E_NOINTERFACE
// when the object is no company of the outside component's kind (it may still answer by name);
// the company's own failure otherwise.
HRESULT CompanyQuickListHelper(IKVTEntity* company, IDispatch** helper);

}  // namespace vosk::employee

// NewRecord for the pending employee's insurance and taxes.
#include "employee/master/EPendingEmployeeInsurance.h"
#include "employee/master/EPendingEmployeeTax.h"
#include "tests/employee/master5/pending_records_def.h"

namespace master5_test {

template IKVTEntity* NewRecord<CEPendingEmployeeInsurance>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeTax>(const std::string&);

}  // namespace master5_test

// NewRecord for the pending employee and its deposits, insurance and taxes.
#include "employee/master/EPendingEmployee.h"
#include "employee/master/EPendingEmployeeDirDep.h"
#include "employee/master/EPendingEmployeeInsurance.h"
#include "employee/master/EPendingEmployeeTax.h"
#include "tests/employee/master5/pending_records_def.h"

namespace master5_test {

template IKVTEntity* NewRecord<CEPendingEmployee>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeDirDep>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeInsurance>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeTax>(const std::string&);

}  // namespace master5_test

// NewRecord for the pending employee and its direct deposits.
#include "employee/master/EPendingEmployee.h"
#include "employee/master/EPendingEmployeeDirDep.h"
#include "tests/employee/master5/pending_records_def.h"

namespace master5_test {

template IKVTEntity* NewRecord<CEPendingEmployee>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeDirDep>(const std::string&);

}  // namespace master5_test

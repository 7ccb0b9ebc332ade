// NewRecord for the hire sources and the pending employee's disability, dependents and emergency contacts.
#include "employee/master/EHireSource.h"
#include "employee/master/EPendingEmployeeDisability.h"
#include "employee/master/EPendingEmployeeDependents.h"
#include "employee/master/EPendingEmployeeEmerg.h"
#include "tests/employee/master5/pending_records_def.h"

namespace master5_test {

template IKVTEntity* NewRecord<CEHireSource>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeDisability>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeDependents>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeEmerg>(const std::string&);

}  // namespace master5_test

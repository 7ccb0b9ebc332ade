// NewRecord for the pending employee's preparer and veteran status, and the kiosk records.
#include "employee/master/EPendingEmployeePreparerInfo.h"
#include "employee/master/EPendingEmployeeVeteranStatus.h"
#include "employee/master/EmployeeKioskElectionSettings.h"
#include "employee/master/EmployeeKioskMessages.h"
#include "tests/employee/master5/pending_records_def.h"

namespace master5_test {

template IKVTEntity* NewRecord<CEPendingEmployeePreparerInfo>(const std::string&);
template IKVTEntity* NewRecord<CEPendingEmployeeVeteranStatus>(const std::string&);
template IKVTEntity* NewRecord<CEmployeeKioskElectionSettings>(const std::string&);
template IKVTEntity* NewRecord<CEmployeeKioskMessages>(const std::string&);

}  // namespace master5_test

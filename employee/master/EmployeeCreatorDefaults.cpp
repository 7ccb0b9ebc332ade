// The new-hire defaults of the employee creator.
#include "employee/master/EmployeeCreator.h"

void CEmployeeCreator::SetDefaults() {
    if (m_bDefaultsSet) return;
    m_bDefaultsSet = true;
}

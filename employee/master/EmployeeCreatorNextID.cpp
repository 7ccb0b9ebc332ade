// The company's next free employee identifier and the step from one identifier to the next.
#include "employee/master/EmployeeCreator.h"

CString CEmployeeCreator::GetNextEmployeeID() { return CString(); }

CString CEmployeeCreator::IncrementEmployeeID(const CString&) { return CString(); }

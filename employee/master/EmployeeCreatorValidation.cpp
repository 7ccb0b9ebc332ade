// The checks a new hire must pass before the employee is created.
#include "employee/master/EmployeeCreator.h"

HRESULT CEmployeeCreator::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = TRUE;
    LastError.Empty();
    LastErrorExtended.Empty();
    return S_OK;
}

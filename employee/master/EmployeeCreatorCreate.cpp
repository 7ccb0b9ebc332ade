// The hire itself and the checks around it: creating the employee with its first records, the
// duplicate SSN check, the employee-number check and the import gate.
#include "employee/master/EmployeeCreator.h"

HRESULT CEmployeeCreator::CreateEmployee(IKVTEmployee** ppNewEmployee) {
    if (!ppNewEmployee) return E_POINTER;
    *ppNewEmployee = nullptr;
    return E_NOTIMPL;
}

HRESULT CEmployeeCreator::CheckEmployeeExistsBySSN(BSTR, LONG, LONG*) { return E_NOTIMPL; }

HRESULT CEmployeeCreator::CanImportEmployee(BSTR, BSTR, LONG*) { return E_NOTIMPL; }

HRESULT CEmployeeCreator::ImportEmployee(BSTR, BSTR, LONG*) { return E_NOTIMPL; }

LONG CEmployeeCreator::EmployeeIDExists(const CString&) { return 0; }

#include "employee/master/EmployeeCreator.h"

// The creator has no table: its fields live in memory and are declared by its own set-up.
CEmployeeCreator::CEmployeeCreator() {}

HRESULT CEmployeeCreator::ImplLoad(BSTR, LONG) {
    try {
        CheckInitialized();
        return S_OK;
    } catch (const _com_error& e) {
        return Error(e.Error(), "Unable to set up the new employee's fields.", e.ErrorMessage());
    } catch (CException* e) {
        return Error(E_FAIL, e, "Unable to set up the new employee's fields.");
    }
}

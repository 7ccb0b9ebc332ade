#include "employee/master/LEmployeePayrollGroup.h"

#include <new>

CLEmployeePayrollGroup::CLEmployeePayrollGroup() {
    TableName = "LEmployeePayrollGroup";
    ParentFieldName1 = "CO";
    GuidColumnName = "GUIDFIELD";
    Identity1ProgId = "VoskEmployee.Employee";
    Identity2ProgId = "VoskCompany.CPayrollGroup";
}

CLEmployeePayrollGroup::~CLEmployeePayrollGroup() {
    KillChildCollections();
}

HRESULT CLEmployeePayrollGroup::ImplCanSaveChanges(int* pbCanSave) {
    if (!pbCanSave) return E_POINTER;
    try {
        *pbCanSave = 1;
        LastError = "";
        LastErrorExtended = "";
        return S_OK;
    } catch (const _com_error& e) {
        return e.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (CException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}

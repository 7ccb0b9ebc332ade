// CLEmployeePayrollGroup: the link between an employee (side one, "identity1") and a payroll group
// of the company (side two, "identity2"), one row of the table "LEmployeePayrollGroup".
//
// An employee reads its links under itself (mode 0): the target is then the payroll group. A link
// read under a payroll group (mode 1) targets the employee.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/LinkImpl.h"
#include "employee/runtime/resource.h"

class CLEmployeePayrollGroup
    : public IKVTLinkImpl<CLEmployeePayrollGroup, &CLSID_LEmployeePayrollGroup, IKVTLEmployeePayrollGroup,
                          &IID_IKVTLEmployeePayrollGroup, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_LINK_CLASS(CLEmployeePayrollGroup, IKVTLEmployeePayrollGroup, IDR_LEmployeePayrollGroup)

    CLEmployeePayrollGroup();
    ~CLEmployeePayrollGroup() override;

    HRESULT get_Employee(IKVTEntity** pVal) override { return GetLinkedEntity(0, pVal); }
    HRESULT put_Employee(IKVTEntity* pVal) override { return PutLinkedEntity(0, pVal); }
    HRESULT get_PayrollGroup(IKVTEntity** pVal) override { return GetLinkedEntity(1, pVal); }
    HRESULT put_PayrollGroup(IKVTEntity* pVal) override { return PutLinkedEntity(1, pVal); }

    // A link row is always fit to save: no check of the framework's applies to it.
    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    // A link caches no child collections.
    HRESULT KillChildCollections() override { return S_OK; }
};

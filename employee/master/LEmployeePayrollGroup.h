// CLEmployeePayrollGroup: the link between an employee (identity1) and a payroll group
// (identity2) (table "LEmployeePayrollGroup").
#pragma once

#include "employee/runtime/LinkImpl.h"
#include "employee/runtime/resource.h"

class CLEmployeePayrollGroup
    : public IKVTLinkImpl<CLEmployeePayrollGroup, &CLSID_LEmployeePayrollGroup, IKVTLEmployeePayrollGroup,
                          &IID_IKVTLEmployeePayrollGroup, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_LINK_CLASS(CLEmployeePayrollGroup, IKVTLEmployeePayrollGroup, IDR_LEmployeePayrollGroup)

    CLEmployeePayrollGroup();

    // The linked records come with the link's own rules.
    HRESULT get_Employee(IKVTEntity** pVal) override { return NotYet(pVal); }
    HRESULT put_Employee(IKVTEntity*) override { return E_NOTIMPL; }
    HRESULT get_PayrollGroup(IKVTEntity** pVal) override { return NotYet(pVal); }
    HRESULT put_PayrollGroup(IKVTEntity*) override { return E_NOTIMPL; }

private:
    static HRESULT NotYet(IKVTEntity** pVal) {
        if (pVal) *pVal = nullptr;
        return E_NOTIMPL;
    }
};

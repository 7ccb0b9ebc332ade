// The paycheck extension: what happens to a paycheck whose net is below zero, and how accrual
// usage beyond its limits becomes unpaid time. It reaches the paycheck, its lines and its
// company by name only.
#pragma once

#include <string>

#include "outside/components/common/record.h"
#include "outside/components/extensions/VuvEvevaderiz.h"

namespace vosk::components {

class CEPaycheckExtension
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CEPaycheckExtension, &CLSID_EPaycheckExtension>,
      public IDispatchImpl<IKVTEPaycheckExtension, &IID_IKVTEPaycheckExtension, nullptr, 1, 0,
                           CComponentTypeInfoHolder>,
      public ISupportErrorInfo {
public:
    DECLARE_REGISTRY_RESOURCEID(102)
    BEGIN_COM_MAP(CEPaycheckExtension)
    COM_INTERFACE_ENTRY(IKVTEPaycheckExtension)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // Drops deductions, the last posted first, until the net is no longer negative; deposits,
    // memo and employer lines stay.
    HRESULT HandleNegativePaycheck(IDispatch* pPaycheck, IDispatch* pProgress) override;
    // Moves unpaid time off the usage code's lines, or changes nothing and fails when they hold
    // too little.
    HRESULT AdjustAccrualUsage(IDispatch* pPaycheck, BSTR usageCode, double unpaidHours, double unpaidDollars,
                               SHORT dollarsFlag, BSTR unpaidEarnCode, BSTR description) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
};

// The accrual extension: the eligibility log of employees a payroll enrolled in an accrual, the
// probation bases the accrual record does not know, and the balance limit of an accrual.
class CEAccrExtension
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CEAccrExtension, &CLSID_EAccrExtension>,
      public IDispatchImpl<IKVTEAccrExtension, &IID_IKVTEAccrExtension, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo {
public:
    DECLARE_REGISTRY_RESOURCEID(103)
    BEGIN_COM_MAP(CEAccrExtension)
    COM_INTERFACE_ENTRY(IKVTEAccrExtension)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    HRESULT WriteEligibilityLog(IDispatch* pAccrual, IDispatch* pCalendar) override;
    HRESULT ComputeProbation(IDispatch* pAccrual, DATE serviceDate, LONG* pStatus) override;
    HRESULT ApplyBalanceLimits(IDispatch* pAccrual, double* pHours, double* pDollars, IDispatch* pChart,
                               double dollarsPerHour, IDispatch* pProgress) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
};

}  // namespace vosk::components

// CEPaycheckCollection: the paychecks of an employee, calculated and saved together.
#pragma once

#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

class CEPaycheckCollection
    : public IKVTCollectionImpl<CEPaycheckCollection, &CLSID_EPaycheckCollection, IKVTEPaycheckCollection,
                                &IID_IKVTEPaycheckCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CEPaycheckCollection, IKVTEPaycheckCollection, IDR_EPaycheckCollection)

    // A new collection calculates in the process mode until told otherwise.
    HRESULT FinalConstruct() {
        m_nCalculateMode = PaycheckCalculateModeProcess;
        return IKVTCollectionImpl::FinalConstruct();
    }

    // The calculation and its messages come with the paycheck calculation.
    HRESULT Calculate(PaycheckCalculateMode Mode, IDispatch* pProgress) override { return E_NOTIMPL; }
    HRESULT SaveWithProgress(IDispatch* pProgress) override { return E_NOTIMPL; }
    HRESULT get_Message(BSTR* pVal) override { return EmptyText(pVal); }
    HRESULT get_hasWarning(LONG* pVal) override { return Zero(pVal); }
    HRESULT get_hasError(LONG* pVal) override { return Zero(pVal); }
    HRESULT get_Popups(BSTR* pVal) override { return EmptyText(pVal); }
    HRESULT get_hasPopups(LONG* pVal) override { return Zero(pVal); }

    LONG CalculateMode() const { return m_nCalculateMode; }

private:
    static HRESULT EmptyText(BSTR* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return S_OK;
    }
    static HRESULT Zero(LONG* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        return S_OK;
    }

    // The mode in which Calculate works (a PaycheckCalculateMode).
    LONG m_nCalculateMode = -1;
};

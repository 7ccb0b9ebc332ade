// CEPaycheckCollection: the paychecks of an employee, calculated and saved together.
#pragma once

#include <vector>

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

    // Calculates every paycheck with one progress collector around pProgress: the voids and manuals
    // batch ("VM…") first, then the others, each in collection order. A paycheck that fails is
    // reported ("Exception: " and its LastError) and the others still run. The collector and the
    // mode stay for the message properties and the save.
    HRESULT Calculate(PaycheckCalculateMode Mode, IDispatch* pProgress) override;
    // Commits every paycheck in collection order with the last calculation's mode, writing to
    // pProgress; a paycheck that fails is noted by its index and the others still commit.
    HRESULT SaveWithProgress(IDispatch* pProgress) override;
    // What the last calculation's progress collector gathered; "No information is available."
    // and no flags before any.
    HRESULT get_Message(BSTR* pVal) override;
    HRESULT get_hasWarning(LONG* pVal) override;
    HRESULT get_hasError(LONG* pVal) override;
    HRESULT get_Popups(BSTR* pVal) override;
    HRESULT get_hasPopups(LONG* pVal) override;

    HRESULT ImplSave() override;
    // The failed paychecks of the last save, by their place in the collection.
    HRESULT ImplGetSaveErrorCount(LONG* pVal) override;
    HRESULT ImplGetSaveErrorEntity(LONG nIndex, IKVTEntity** ppEntity) override;
    const std::vector<LONG>& FailedIndexes() const { return m_failed; }

    LONG CalculateMode() const { return m_nCalculateMode; }

private:
    // The progress object as a collector; null when it is none.
    _com_ptr_t<IKVTProgressCollector> Collector();

    LONG m_nCalculateMode = -1;           // a PaycheckCalculateMode
    _com_ptr_t<IDispatch> m_pProgress;    // the running save's, or the last calculation's collector
    std::vector<LONG> m_failed;           // indexes of the paychecks whose commit failed
};

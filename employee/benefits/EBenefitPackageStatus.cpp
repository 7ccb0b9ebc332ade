#include "employee/benefits/EBenefitPackageStatus.h"

#include <memory>
#include <new>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/UnitOfWork.h"
#include "platform/atl/objectrow.h"

CEBenefitPackageStatus::CEBenefitPackageStatus() {
    TableName = "EBenefitPackageStatus";
    KeyFieldName = "benefitPackage";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "benefitPackage";
    GuidColumnName = "PACKAGEGUID";
    DefaultOrderBy = "order by startDate, benefitPackage";
}

CEBenefitPackageStatus::~CEBenefitPackageStatus() {
    if (m_details) m_details->Release();
    if (m_logs) m_logs->Release();
    m_details = m_logs = nullptr;
}

HRESULT CEBenefitPackageStatus::Children(IKVTCollection*& cache, const char* progId, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    if (!cache) {
        // No filter: the children are chosen by their own parent fields (PackageGuid, Co, id).
        HRESULT hr = ImplLoadCollection(progId, &cache, 0, nullptr);
        if (FAILED(hr)) {
            if (cache) cache->Release();
            cache = nullptr;
            return hr;
        }
    }
    if (!cache) return E_FAIL;
    cache->AddRef();
    *pVal = cache;
    return S_OK;
}

HRESULT CEBenefitPackageStatus::get_Details(IKVTCollection** pVal) {
    return Children(m_details, "VoskEmployee.EBenefitPackageStatusDetail", pVal);
}

HRESULT CEBenefitPackageStatus::get_Logs(IKVTCollection** pVal) {
    return Children(m_logs, "VoskEmployee.EBenefitPackageStatusLog", pVal);
}

HRESULT CEBenefitPackageStatus::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return S_OK;
}

HRESULT CEBenefitPackageStatus::ImplDelete() {
    using vosk::paysetup::Check;
    std::unique_ptr<vosk::employee::UnitOfWork> unit;
    try {
        unit = std::make_unique<vosk::employee::UnitOfWork>(GetDSN(), "package_delete");
        IKVTCollection* raw = nullptr;
        Check(get_Details(&raw));
        vosk::paysetup::CollectionPtr details(raw, false);
        LONG count = 0;
        Check(details->get_Count(&count));
        for (LONG i = count - 1; i >= 0; --i) {
            IKVTEntity* item = nullptr;
            Check(details->get_ItemByIx(i, &item));
            vosk::paysetup::EntityPtr detail(item, false);
            IKVTEBenefitPackageStatusDetail* typed = nullptr;
            Check(detail->QueryInterface(IID_IKVTEBenefitPackageStatusDetail, reinterpret_cast<void**>(&typed)));
            HRESULT hr = typed->Delete();
            typed->Release();
            if (FAILED(hr)) {
                // The detail's own texts say why; the details deleted so far come back.
                unit->Rollback();
                return Error(hr, detail.GetInterfacePtr());
            }
        }
        HRESULT hr = KVT_ENTITY_BASE(CEBenefitPackageStatus, EBenefitPackageStatus)::ImplDelete();
        if (FAILED(hr)) {
            unit->Rollback();
            return hr;
        }
        unit->Commit();
        return S_OK;
    } catch (const _com_error& e) {
        if (unit) unit->Rollback();
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CDBException* e) {
        if (unit) unit->Rollback();
        return Error(E_FAIL, e, "Unable to delete the benefit package.");
    } catch (const std::bad_alloc&) {
        if (unit) unit->Rollback();
        return E_OUTOFMEMORY;
    }
}

VOSK_OBJECT_ROW(CLSID_EBenefitPackageStatus, CEBenefitPackageStatus);

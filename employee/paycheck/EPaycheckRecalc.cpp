// A paycheck changed after its calculation: taxes worked out again, labor distribution and workers'
// compensation records rebuilt, the cleared test of a check, and the interop entry points that add
// a line or ask for a tax make-up.
//
// A rebuild deletes the old records and writes the new ones in one transaction: when the rebuild
// fails, the old records are back and the failure is answered.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckTransaction.h"
#include "employee/paycheck/ProgressCollector.h"
#include "platform/com/bstr.h"

#include <cstdio>

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::PaycheckTransaction;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

CString TextOf(BSTR text) {
    _bstr_t held(text, false);
    const char* s = static_cast<const char*>(held);
    return CString(s ? s : "");
}

// Deletes the records of `records` that `drop` picks, walking by index, and then takes them out of
// the cached collection (without deleting again), so that a rebuild sees only the records kept.
template <class Drop>
void DeleteRecords(IKVTCollection* records, Drop&& drop) {
    LONG count = 0;
    links::Check(records->get_Count(&count));
    std::vector<LONG> deleted;
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(records->get_ItemByIx(i, &raw));
        EntityPtr record(raw, false);
        if (!drop(record)) continue;
        links::Check(record->Delete());
        deleted.push_back(i);
    }
    links::Check(records->put_DeleteOnRemove(0));
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) links::Check(records->RemoveIx(*it));
    links::Check(records->put_DeleteOnRemove(1));
}

}  // namespace

// ------------------------------------------------------------------------------ taxes

HRESULT CEPaycheck::RecalcTaxes() {
    CSingleLock lock(&EntitySync, TRUE);
    m_bTaxablesCalculated = false;
    return CalculateTaxes(0);
}

HRESULT CEPaycheck::RecalcTaxables(LONG nRecalcMode, BSTR bstrRecalc, IDispatch* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    (void)nRecalcMode, (void)bstrRecalc;  // accepted for the callers' sake; the recalculation has no variants
    return links::Guard([&]() -> HRESULT {
        m_pProgress = nullptr;
        if (pProgress) {
            _com_ptr_t<IKVTProgressCollector> collector =
                QueryAs<IKVTProgressCollector>(pProgress, IID_IKVTProgressCollector);
            if (!collector) {
                // A plain progress object gets a collector that passes every line on to it.
                IKVTProgressCollector* made = nullptr;
                links::Check(CProgressCollector::Create(nullptr, &made));
                collector = _com_ptr_t<IKVTProgressCollector>(made, false);
                if (QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress)) links::Check(collector->SetInnerProgress(pProgress));
            }
            m_pProgress = QueryAs<IDispatch>(collector, IID_IDispatch);
        }
        return CalculateTaxes(1);
    });
}

HRESULT CEPaycheck::I_RecalcTaxes() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);
    return links::Guard([&] { return RecalcTaxes(); });
}

// ------------------------------------------------------------------------------ labor, workers' comp

HRESULT CEPaycheck::RecalculateLabor(LONG bIncludeLabor) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_bLaborRecalc = true;
    HRESULT hr = links::Guard([&]() -> HRESULT {
        PaycheckPtr self = GetPaycheckPtr();
        PaycheckTransaction transaction(GetDSN());
        IKVTCollection* raw = nullptr;
        links::Check(self->get_LaborDistribution(&raw));
        CollectionPtr labor(raw, false);
        // Tax records stay, unless paid by the employer.
        DeleteRecords(labor, [](IKVTEntity* record) {
            return !(links::AsText(links::LateCall(record, "det")) == "T" &&
                     links::AsText(links::LateCall(record, "TransType")) != "R");
        });
        // A split that failed part way leaves lines that must not become labor records.
        links::Check(AutoDistributionRecalc());
        links::Check(BuildLaborDistribution(nullptr));
        if (bIncludeLabor) {
            raw = nullptr;
            links::Check(self->get_WorkersComp(&raw));
            CollectionPtr workersComp(raw, false);
            DeleteRecords(workersComp, [](IKVTEntity*) { return true; });
            links::Check(BuildWorkersComp(nullptr));
        }
        transaction.Commit();
        return S_OK;
    });
    if (FAILED(hr)) {
        // The records are read again from what the database kept.
        CSingleLock workersComp(&m_WorkersCompSync, TRUE);
        m_pWorkersComp = nullptr;
        CSingleLock laborDist(&m_LaborDistSync, TRUE);
        m_pLaborDist = nullptr;
    }
    return hr;
}

HRESULT CEPaycheck::RecalculateWorkersComp(BSTR bstrWCC) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_bLaborRecalc = true;
    CString wcc(vosk::BstrToAnsi(bstrWCC).c_str());
    HRESULT hr = links::Guard([&]() -> HRESULT {
        PaycheckPtr self = GetPaycheckPtr();
        PaycheckTransaction transaction(GetDSN());
        IKVTCollection* raw = nullptr;
        links::Check(self->get_WorkersComp(&raw));
        CollectionPtr workersComp(raw, false);
        // Class codes compare exactly: another letter case or a trailing blank is another class.
        DeleteRecords(workersComp, [&](IKVTEntity* record) {
            return wcc.IsEmpty() || links::AsText(links::LateCall(record, "wcc")) == wcc;
        });
        HRESULT built = BuildWorkersCompEntries(nullptr, wcc);
        if (FAILED(built)) return built;
        transaction.Commit();
        return built;
    });
    if (FAILED(hr)) {
        CSingleLock workersComp(&m_WorkersCompSync, TRUE);
        m_pWorkersComp = nullptr;
    }
    return hr;
}

// ------------------------------------------------------------------------------ cleared checks

HRESULT CEPaycheck::IsCheckCleared(LONG* bIsCleared) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!bIsCleared) return E_POINTER;
    *bIsCleared = 0;
    return links::Guard([&]() -> HRESULT {
        PaycheckPtr self = GetPaycheckPtr();
        double netCheck = 0, dirDepAmount = 0;
        LONG checkNumber = 0;
        BSTR co = nullptr, calendarId = nullptr;
        links::Check(self->get_netCheck(&netCheck));
        links::Check(self->get_checkNumber(&checkNumber));
        links::Check(self->get_dirDepAmount(&dirDepAmount));
        links::Check(self->get_co(&co));
        CString company = TextOf(co);
        links::Check(self->get_calendarId(&calendarId));
        CString calendar = TextOf(calendarId);
        // A check with a direct deposit is never a cleared check.
        if (dirDepAmount != 0.0) return S_OK;
        CString filter;
        filter.Format("gl1 = 3 AND gl2 = 1 AND cleared = 1 AND calendarId = '%s' and checkNumber = %d AND amount = %f",
                      calendar.GetString(), static_cast<int>(checkNumber), netCheck);
        try {
            EntityPtr system = GetSystem();
            _variant_t found;
            if (!system || !links::LateTry(system, "BankRecRecords",
                                           {_variant_t(company.GetString()), _variant_t(filter.GetString()),
                                            _variant_t(0.0), _variant_t(0.0), _variant_t(0L), _variant_t(0L),
                                            _variant_t(0L)},
                                           &found))
                return S_OK;  // a system without bank reconciliation has no cleared checks
            CollectionPtr records = links::AsCollection(found);
            LONG count = 0;
            if (records) links::Check(records->get_Count(&count));
            *bIsCleared = count > 0 ? 1 : 0;
        } catch (const _com_error&) {
            *bIsCleared = 0;
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ interop

HRESULT CEPaycheck::I_AddPayDetail(IKVTEntity* sourceDetail, IKVTEntity** createdDetail) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!createdDetail) return E_POINTER;
    *createdDetail = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    return links::Guard([&]() -> HRESULT {
        DetailPtr source = QueryAs<IKVTEPaycheckDetail>(sourceDetail, IID_IKVTEPaycheckDetail);
        if (!source) _com_issue_error(sourceDetail ? E_NOINTERFACE : E_POINTER);
        DetailPtr made = CopyDetail(source);
        if (!made) _com_issue_error(E_FAIL);
        return made->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(createdDetail));
    });
}


#include "employee/paycheck/EPaycheckCollection.h"

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLinks.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/EntityPropsSave.h"

#include <string>
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

using vosk::paycheck::CurrentEntryScope;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;

namespace {

// The company a paycheck of this server calculates with; null for another object.
EntityPtr CompanyOf(IKVTEPaycheck* paycheck) {
    auto* own = dynamic_cast<CEPaycheck*>(paycheck);
    if (!own) return EntityPtr();
    try {
        return own->GetCompany();
    } catch (const _com_error&) {
        return EntityPtr();
    }
}

// The calendar entry a paycheck pays; empty when it cannot be read.
CString EntryOf(IKVTEPaycheck* paycheck) {
    BSTR raw = nullptr;
    if (FAILED(paycheck->get_calendarId(&raw))) return CString();
    _bstr_t held(raw, false);
    const char* text = static_cast<const char*>(held);
    return CString(text ? text : "");
}

}  // namespace

_com_ptr_t<IKVTProgressCollector> CEPaycheckCollection::Collector() {
    CSingleLock lock(&m_sync, TRUE);
    if (!m_pProgress) return _com_ptr_t<IKVTProgressCollector>();
    IKVTProgressCollector* p = nullptr;
    if (FAILED(m_pProgress->QueryInterface(IID_IKVTProgressCollector, reinterpret_cast<void**>(&p))))
        return _com_ptr_t<IKVTProgressCollector>();
    return _com_ptr_t<IKVTProgressCollector>(p, false);
}

HRESULT CEPaycheckCollection::get_Message(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (auto c = Collector()) return c->get_Message(pVal);
    *pVal = vosk::AllocBstrFromAnsi("No information is available.");
    return S_OK;
}

HRESULT CEPaycheckCollection::get_Popups(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (auto c = Collector()) return c->get_Popups(pVal);
    *pVal = vosk::AllocBstrFromAnsi("");
    return S_OK;
}

HRESULT CEPaycheckCollection::get_hasWarning(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    if (auto c = Collector()) return c->get_hasWarning(pVal);
    return S_OK;
}

HRESULT CEPaycheckCollection::get_hasError(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    if (auto c = Collector()) return c->get_hasError(pVal);
    return S_OK;
}

HRESULT CEPaycheckCollection::get_hasPopups(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    if (auto c = Collector()) return c->get_hasPopups(pVal);
    return S_OK;
}

HRESULT CEPaycheckCollection::Calculate(PaycheckCalculateMode Mode, IDispatch* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    IKVTProgressCollector* made = nullptr;
    _com_ptr_t<IKVTProgressCollector> collector;
    if (SUCCEEDED(CProgressCollector::Create(nullptr, &made))) collector = _com_ptr_t<IKVTProgressCollector>(made, false);
    if (!collector) return E_OUTOFMEMORY;
    collector->SetInnerProgress(pProgress);
    _com_ptr_t<IKVTProgress> progress = QueryAs<IKVTProgress>(collector, IID_IKVTProgress);
    {
        CSingleLock lock(&m_sync, TRUE);
        m_pProgress = QueryAs<IDispatch>(collector, IID_IDispatch);
        m_nCalculateMode = Mode;
    }
    // The voids and manuals batch is the batch whose first two letters are "VM", in either case.
    auto inVoidsAndManuals = [](const std::string& batch) {
        return batch.size() >= 2 && (batch[0] == 'V' || batch[0] == 'v') && (batch[1] == 'M' || batch[1] == 'm');
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (INT_PTR i = 0;; ++i) {
            _com_ptr_t<IKVTEPaycheck> paycheck;
            {
                CSingleLock lock(&m_sync, TRUE);
                if (i >= m_items.GetSize()) break;
                paycheck = QueryAs<IKVTEPaycheck>(m_items[i].Entity(), IID_IKVTEPaycheck);
            }
            if (!paycheck) continue;
            BSTR batch = nullptr;
            if (FAILED(paycheck->get_batch(&batch))) continue;
            _bstr_t held(batch, false);
            const char* text = static_cast<const char*>(held);
            if (inVoidsAndManuals(text ? text : "") != (pass == 0)) continue;
            HRESULT calculated = S_OK;
            {
                CurrentEntryScope current(CompanyOf(paycheck), EntryOf(paycheck));
                calculated = paycheck->Calculate(Mode, progress);
            }
            if (SUCCEEDED(calculated)) continue;
            _com_ptr_t<IKVTEntity> entity = QueryAs<IKVTEntity>(paycheck, IID_IKVTEntity);
            BSTR last = nullptr;
            if (entity) entity->get_LastError(&last);
            _bstr_t lastText(last, false);
            const char* lt = static_cast<const char*>(lastText);
            progress->UpdateInfo(_bstr_t((std::string("Exception: ") + (lt ? lt : "")).c_str()));
            // The failure is told in the progress lines; the collection's call succeeds, so its
            // error information does not outlive it.
            SetErrorInfo(0, nullptr);
        }
    }
    return S_OK;
}

HRESULT CEPaycheckCollection::SaveWithProgress(IDispatch* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    {
        CSingleLock lock(&m_sync, TRUE);
        m_pProgress = QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress);
    }
    HRESULT hr = Call([&] { return ImplSave(); });
    {
        CSingleLock lock(&m_sync, TRUE);
        m_pProgress = nullptr;
    }
    return hr;
}

HRESULT CEPaycheckCollection::ImplSave() {
    _com_ptr_t<IKVTProgress> progress;
    {
        CSingleLock lock(&m_sync, TRUE);
        progress = QueryAs<IKVTProgress>(m_pProgress, IID_IKVTProgress);
    }
    if (progress) progress->UpdateAction(_bstr_t("Saving all paychecks for this employee..."));
    CSingleLock lock(&m_sync, TRUE);
    m_failed.clear();
    HRESULT result = S_OK;
    // One batch of save hooks for all the records the commits write.
    entityprops::HookBatch hooks;
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
        HRESULT hr = E_FAIL;
        try {
            _com_ptr_t<IKVTEPaycheck> paycheck =
                QueryAs<IKVTEPaycheck>(m_items[i].Entity(), IID_IKVTEPaycheck);
            if (!paycheck) _com_issue_error(E_NOINTERFACE);
            hr = paycheck->CommitPaycheck(static_cast<PaycheckCalculateMode>(m_nCalculateMode), progress);
        } catch (const _com_error& e) {
            hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
        }
        if (FAILED(hr)) {
            m_failed.push_back(static_cast<LONG>(i));
            result = hr;
        }
    }
    return result;
}

HRESULT CEPaycheckCollection::ImplGetSaveErrorCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    CSingleLock lock(&m_sync, TRUE);
    *pVal = static_cast<LONG>(m_failed.size());
    return S_OK;
}

HRESULT CEPaycheckCollection::ImplGetSaveErrorEntity(LONG nIndex, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    CSingleLock lock(&m_sync, TRUE);
    if (nIndex < 0 || nIndex >= static_cast<LONG>(m_failed.size())) return E_INVALIDARG;
    LONG at = m_failed[static_cast<size_t>(nIndex)];
    if (at >= m_items.GetSize()) return E_INVALIDARG;
    *ppEntity = m_items[at].Entity();
    (*ppEntity)->AddRef();
    return S_OK;
}

VOSK_OBJECT_ROW(CLSID_EPaycheckCollection, CEPaycheckCollection);

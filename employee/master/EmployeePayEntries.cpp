// The employee's paychecks and accruals as collections: the pay entries of one payroll (calendar
// entry) that are ready to be calculated or not yet processed, the history paychecks a payroll
// produced, the pay entries of one batch, the pre-calculated paychecks, all history and entry
// paychecks, the paychecks of the company's report range, the latest paycheck, review and raise,
// and the accruals in process or pre-calculation mode.
//
// The calendar-keyed collections are the employee's own cached objects: the payroll run
// calculates and saves the very collection ReadyForProcessPayEntry hands out, and every later
// caller sees what it changed. A paycheck's mode chooses its table: 0 history ("EPayHist"),
// 1 pay entry ("EPayEntry"), 2 pre-calculation ("EPayPrecalc").
#include <utility>

#include "employee/master/Employee.h"
#include "employee/master/EmployeeLoads.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/voskole/entitypart.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/sync.h"

namespace {

constexpr const char* kPaycheck = "VoskEmployee.EPaycheck";
constexpr const char* kPaycheckCollection = "VoskEmployee.EPaycheckCollection";

// Pay entries of batches that are ready to be calculated and not yet in history (a run that
// stopped part-way, or ran beside another, committed them under the entry's Trans), and of
// batches in any live state.
constexpr const char* kReadyCondition =
    " and calcFlag = 'U' and EXISTS (select status from CCalendarDetail where CCalendarDetail.calendarId = "
    "EPayEntry.calendarId and batch = EPayEntry.batch and status in ('Closed', 'Submitted'))"
    " and NOT EXISTS (select 1 from EPayHist where EPayHist.TRANS = EPayEntry.TRANS)";
constexpr const char* kUnprocessedCondition =
    " and EXISTS (select status from CCalendarDetail where CCalendarDetail.calendarId = EPayEntry.calendarId "
    "and batch = EPayEntry.batch and status in ('Open', 'Submitted', 'Closed', 'SHold', 'CHold', 'OHold'))";

using vosk::paysetup::Check;

// A new object of the class named by `progId`, asked for interface `iid`.
HRESULT CreateByProgId(const char* progId, REFIID iid, void** ppv) {
    CLSID clsid{};
    HRESULT hr = KVTCLSIDFromString(progId, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, ppv);
}

// The filter of one calendar entry: its identifier as a quoted value.
CString CalendarFilter(BSTR bstrCalendarId) {
    return "calendarId = " + AddQuotesAndCleanup(vosk::BstrToAnsi(bstrCalendarId).c_str());
}

// The item of `records` whose date field `field` is the latest; of equal dates the earlier in the
// collection wins. Null for an empty collection.
HRESULT LatestByDate(IKVTCollection* records, const char* field, IKVTEntity** pVal) {
    LONG count = 0;
    HRESULT hr = records->get_Count(&count);
    if (FAILED(hr)) return hr;
    *pVal = nullptr;
    IKVTEntity* best = nullptr;
    DATE bestDate = 0;
    _bstr_t name(field);
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* item = nullptr;
        hr = records->get_ItemByIx(i, &item);
        DATE date = 0;
        if (SUCCEEDED(hr)) hr = item->get_FieldDate(name, &date);
        if (FAILED(hr)) {
            if (item) item->Release();
            if (best) best->Release();
            return hr;
        }
        if (!best || date > bestDate) {
            if (best) best->Release();
            best = item;
            bestDate = date;
        } else {
            item->Release();
        }
    }
    *pVal = best;
    return S_OK;
}

}  // namespace

CEmployee::CCalendarIdPay::~CCalendarIdPay() {
    if (collection) collection->Release();
}

void CEmployee::ReleaseToDateAndPayCaches() {
    CSingleLock lock(&EntitySync, TRUE);
    vosk::employee::HandOuts& let = m_children.handOuts;
    for (auto& view : m_toDates) {
        for (EToDates& cached : view) let.Retire(cached.collection);
        view.clear();
    }
    for (CalendarPays* pays : {&m_readyPay, &m_unprocessedPay, &m_payrollHistory}) {
        for (auto& pay : *pays) let.Retire(std::exchange(pay->collection, nullptr));
        pays->clear();
    }
    if (m_precalcPay) let.Retire(std::exchange(m_precalcPay->collection, nullptr));
    m_precalcPay.reset();
    for (IKVTCollection** member :
         {&m_pHistoryPaychecks, &m_pEntryPaychecks, &m_pReptPaychecks, &m_pAccruals}) {
        let.Retire(*member);
        *member = nullptr;
    }
}

// ================================================================================== calendar-keyed

HRESULT CEmployee::CalendarPaychecks(CalendarPays& cache, BSTR bstrCalendarId, const char* condition,
                                     LONG mode, IKVTEPaycheckCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    // Calendar identifiers match exactly, letter case included.
    CString calendarId(vosk::BstrToAnsi(bstrCalendarId).c_str());
    for (const auto& cached : cache)
        if (cached->calendarId == calendarId)
            return cached->collection->QueryInterface(IID_IKVTEPaycheckCollection,
                                                      reinterpret_cast<void**>(pVal));

    IKVTEPaycheckCollection* paychecks = nullptr;
    HRESULT hr = CreateByProgId(kPaycheckCollection, IID_IKVTEPaycheckCollection,
                                reinterpret_cast<void**>(&paychecks));
    if (FAILED(hr)) return hr;
    IKVTEntity* prototype = nullptr;
    hr = CreateByProgId(kPaycheck, IID_IKVTEntity, reinterpret_cast<void**>(&prototype));
    if (FAILED(hr)) {
        // A failed call hands out nothing: the empty collection goes with the failure.
        paychecks->Release();
        CString text;
        text.Format("Could not create object VoskEmployee.EPaycheck (error code %X)",
                    static_cast<unsigned>(hr));
        return Error(hr, text.GetString(), nullptr);
    }
    CString filter = CalendarFilter(bstrCalendarId) + condition;
    IKVTCollection* filled = paychecks;
    hr = prototype->put_Mode(mode);
    if (SUCCEEDED(hr)) {
        _com_ptr_t<IKVTEntity> outer = GetOuterEntity();
        hr = prototype->put_Parent(outer);
    }
    if (SUCCEEDED(hr)) {
        _bstr_t cls(kPaycheck);
        _bstr_t where(filter.GetString());
        // A payroll's ready entries come from a block read for the employees it loads next
        // (EmployeePaycheckBlocks.cpp), else the prototype fills the collection the out-parameter
        // already holds.
        CKVTEntityBase* proto = condition == kReadyCondition ? vosk::voskole::EntityPart(prototype) : nullptr;
        hr = proto ? vosk::employee::PayEntriesAhead(*this, calendarId, filter, *proto, cls, paychecks) : S_FALSE;
        if (hr == S_FALSE) hr = prototype->FillFilteredCollection(cls, where, nullptr, &filled);
        if (FAILED(hr)) Error(hr, prototype);
    }
    prototype->Release();
    if (SUCCEEDED(hr) && filled != paychecks) {
        // The fill must fill the collection it was given; another one is not the paycheck collection.
        if (filled) filled->Release();
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr)) {
        paychecks->Release();
        return hr;
    }
    auto record = std::make_unique<CCalendarIdPay>();
    record->calendarId = calendarId;
    record->collection = paychecks;
    paychecks->AddRef();
    cache.push_back(std::move(record));
    *pVal = paychecks;
    return S_OK;
}

HRESULT CEmployee::get_ReadyForProcessPayEntry(BSTR bstrCalendarId, IKVTEPaycheckCollection** pVal) {
    return CalendarPaychecks(m_readyPay, bstrCalendarId, kReadyCondition, 1, pVal);
}

HRESULT CEmployee::get_UnprocessedPayEntry(BSTR bstrCalendarId, IKVTEPaycheckCollection** pVal) {
    return CalendarPaychecks(m_unprocessedPay, bstrCalendarId, kUnprocessedCondition, 1, pVal);
}

HRESULT CEmployee::get_PayrollHistory(BSTR bstrCalendarId, IKVTEPaycheckCollection** pVal) {
    return CalendarPaychecks(m_payrollHistory, bstrCalendarId, "", 0, pVal);
}

// ================================================================================== one batch

// The unprocessed pay entries of one batch, read afresh from the database, in a new collection of
// the given mode. The items are the objects of the (reloaded) unprocessed cache, not copies.
HRESULT CEmployee::BatchPaychecks(BSTR bstrCalendarId, BSTR bstrBatch, LONG mode, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    try {
        m_unprocessedPay.clear();
        _com_ptr_t<IKVTEPaycheckCollection> unprocessed;
        Check(get_UnprocessedPayEntry(bstrCalendarId, &unprocessed));
        if (!unprocessed) _com_issue_error(E_POINTER);

        _com_ptr_t<IKVTCollection> batch;
        Check(CreateByProgId(kPaycheckCollection, IID_IKVTCollection, reinterpret_cast<void**>(&batch)));
        Check(batch->put_Mode(mode));
        _bstr_t cls(kPaycheck);
        Check(batch->put_ClassId(cls));

        std::string wanted = vosk::BstrToAnsi(bstrBatch);
        _bstr_t batchField("batch");
        LONG count = 0;
        Check(unprocessed->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            _com_ptr_t<IKVTEntity> paycheck;
            Check(unprocessed->get_ItemByIx(i, &paycheck));
            if (!paycheck) _com_issue_error(E_POINTER);
            BSTR b = nullptr;
            Check(paycheck->get_Field(batchField, &b));
            std::string itsBatch = vosk::BstrToAnsi(b);
            SysFreeString(b);
            if (itsBatch == wanted) Check(batch->Add(paycheck));
        }
        *pVal = batch.Detach();
        return S_OK;
    } catch (const _com_error& e) {
        return e.Error();
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CEmployee::get_PayEntryBatch(BSTR bstrCalendarId, BSTR bstrBatch, IKVTCollection** pVal) {
    return BatchPaychecks(bstrCalendarId, bstrBatch, 1, pVal);
}

HRESULT CEmployee::get_PayEntryPrecalcBatch(BSTR bstrCalendarId, BSTR bstrBatch, IKVTCollection** pVal) {
    return BatchPaychecks(bstrCalendarId, bstrBatch, 2, pVal);
}

// Only the last calendar entry asked for is kept.
HRESULT CEmployee::get_PrecalcPay(BSTR bstrCalendarId, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    CString calendarId(vosk::BstrToAnsi(bstrCalendarId).c_str());
    if (!m_precalcPay || m_precalcPay->calendarId != calendarId || !m_precalcPay->collection) {
        m_precalcPay = std::make_unique<CCalendarIdPay>();
        m_precalcPay->calendarId = calendarId;
        HRESULT hr = ImplLoadCollection(kPaycheck, &m_precalcPay->collection, 2,
                                        CalendarFilter(bstrCalendarId).GetString());
        if (FAILED(hr)) {
            m_precalcPay.reset();
            return hr;
        }
    }
    m_precalcPay->collection->AddRef();
    *pVal = m_precalcPay->collection;
    return S_OK;
}

// ================================================================================== plain collections

// A paycheck collection loaded once into `member` and handed out on every later call. A failed
// load keeps nothing, so the next call tries again.
HRESULT CEmployee::CachedPaychecks(IKVTCollection*& member, LONG mode, const CString& filter,
                                   IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    if (!member) {
        HRESULT hr =
            ImplLoadCollection(kPaycheck, &member, mode, filter.IsEmpty() ? nullptr : filter.GetString());
        if (FAILED(hr)) {
            if (member) member->Release();
            member = nullptr;
            return hr;
        }
    }
    member->AddRef();
    *pVal = member;
    return S_OK;
}

HRESULT CEmployee::get_HistoryPaychecks(IKVTCollection** pVal) {
    return CachedPaychecks(m_pHistoryPaychecks, 0, CString(), pVal);
}

HRESULT CEmployee::get_EntryPaychecks(IKVTCollection** pVal) {
    return CachedPaychecks(m_pEntryPaychecks, 1, CString(), pVal);
}

// The history paychecks whose process numbers lie in the company's report range, as the range
// stood when they were first loaded.
HRESULT CEmployee::get_ReptPaychecks(IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    CString filter;
    if (!m_pReptPaychecks) {
        try {
            LONG range[2] = {0, 0};
            const char16_t* names[2] = {u"ReptFromProcess", u"ReptToProcess"};
            for (int i = 0; i < 2; ++i) {
                _variant_t value;
                Check(payrecords::GetProperty(GetCompany(), names[i], {}, &value));
                Check(VariantChangeType(&value, &value, 0, VT_I4));
                range[i] = value.lVal;
            }
            filter.Format("EPayHist.process >= %i and EPayHist.process <= %i", range[0], range[1]);
        } catch (const _com_error& e) {
            return e.Error();
        }
    }
    return CachedPaychecks(m_pReptPaychecks, 0, filter, pVal);
}

// ================================================================================== latest records

HRESULT CEmployee::get_LastPaycheck(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    IKVTCollection* history = nullptr;
    HRESULT hr = get_HistoryPaychecks(&history);
    if (FAILED(hr)) return hr;
    hr = LatestByDate(history, "checkDate", pVal);
    history->Release();
    return hr;
}

HRESULT CEmployee::get_LastReview(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    IKVTCollection* reviews = nullptr;
    HRESULT hr = get_Reviews(&reviews);
    if (FAILED(hr)) return hr;
    if (!reviews) return E_POINTER;
    hr = LatestByDate(reviews, "date", pVal);
    reviews->Release();
    return hr;
}

HRESULT CEmployee::get_LastRaise(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    IKVTCollection* reviews = nullptr;
    HRESULT hr = get_Reviews(&reviews);
    if (FAILED(hr)) return hr;
    if (!reviews) return E_POINTER;
    hr = LatestByDate(reviews, "effectiveDate", pVal);
    reviews->Release();
    return hr;
}

// ================================================================================== accruals

// One collection serves both modes: asking for the other mode, or any call while
// ForceReloadOfCachedItems is set, loads it afresh.
HRESULT CEmployee::AccrualsInMode(LONG mode, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    LONG current = -1;
    if (m_pAccruals) {
        HRESULT hr = m_pAccruals->get_Mode(&current);
        if (FAILED(hr)) return hr;
    }
    if (!m_pAccruals || m_nForceReloadOfCachedItems || current != mode) {
        m_children.handOuts.Retire(m_pAccruals);
        m_pAccruals = nullptr;
        // (the accruals in process mode read for this employee and the next ones in one
        // statement, when the loads run in number order: EmployeeChildBlocks.cpp)
        HRESULT hr = mode == 0 && !m_nForceReloadOfCachedItems
                         ? vosk::employee::ChildListAhead(*this, "VoskEmployee.EAccr", &m_pAccruals)
                         : S_FALSE;
        if (hr == S_FALSE) hr = ImplLoadCollection("VoskEmployee.EAccr", &m_pAccruals, mode, nullptr);
        if (FAILED(hr)) {
            if (m_pAccruals) m_pAccruals->Release();
            m_pAccruals = nullptr;
            return hr;
        }
    }
    m_pAccruals->AddRef();
    *pVal = m_pAccruals;
    return S_OK;
}

HRESULT CEmployee::get_Accruals(IKVTCollection** pVal) {
    return AccrualsInMode(0, pVal);
}

HRESULT CEmployee::get_PrecalcAccruals(IKVTCollection** pVal) {
    return AccrualsInMode(1, pVal);
}

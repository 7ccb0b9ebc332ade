// CEPaycheck: construction, modes, child collections, owners and the script context.
#include "employee/paycheck/EPaycheck.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "employee/master/EmployeeLoads.h"
#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "employee/paysetup/CompanyLookups.h"
#include "employee/paysetup/DepositAllocationRules.h"
#include "outside/kvtmisc/classid.h"
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/com/objbase.h"
#include "platform/mfc/sync.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;

namespace {

constexpr const char* kDetailProgId = "VoskEmployee.EPaycheckDetail";
constexpr const char* kWorkCompProgId = "VoskEmployee.EWorkComp";
constexpr const char* kLaborDistProgId = "VoskEmployee.ELaborDist";
constexpr const char* kLaborDistCollectionProgId = "VoskEmployee.ELaborDistCollection";

// The collection's dispatch face (its IKVTCollection) into *pVal; E_FAIL without a collection.
HRESULT HandOut(IKVTCollection* collection, IKVTCollection** pVal) {
    if (!collection) return E_FAIL;
    return collection->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(pVal));
}

// The table of the workers' compensation records: TableOfClass keeps its answer for the process.
const CString& WorkCompTable() {
    static const CString table = vosk::voskole::TableOfClass(kWorkCompProgId);
    return table;
}

// Write counts read through handles found once by the table's name (a table's counts live as long
// as the process, so a handle reads the count of the moment at every call).
std::uint64_t WorkCompWrites() {
    static const vosk::voskole::TableWrites writes(WorkCompTable().GetString());
    return writes.Count();
}

}  // namespace

// ------------------------------------------------------------------------------ script context

CPayScriptContext::~CPayScriptContext() {
    if (script_ && locked_) {
        try {
            links::LateCall(script_, "ReleasePaycheck");
        } catch (const _com_error&) {
            // The host is being let go either way; its own failure to unlock changes nothing here.
        }
    }
}

BOOL CPayScriptContext::Start(IKVTEntity* paycheck, IDispatch* progress, IDispatch* host) {
    _com_ptr_t<IKVTProgress> sink = vosk::paycheck::QueryAs<IKVTProgress>(progress, IID_IKVTProgress);
    auto report = [&](const char* text) {
        if (sink) sink->AddError(_bstr_t(text));
    };
    IKVTEntity* company = nullptr;
    try {
        company = links::FindAncestor(paycheck, links::kIID_IKVTCompany);
    } catch (const _com_error&) {
        company = nullptr;
    }
    if (!company) {
        report("Unable to load company.");
        return FALSE;
    }
    try {
        if (host) {
            script_ = host;
        } else {
            // A company that offers no script host calculates without the host's events.
            if (!links::LateHas(company, "PayScript")) return TRUE;
            _variant_t made = links::LateCall(company, "PayScript");
            script_ = vosk::paycheck::QueryAs<IDispatch>(made.vt == VT_DISPATCH ? made.pdispVal : nullptr,
                                                         IID_IDispatch);
        }
        if (!script_) _com_issue_error(E_POINTER);
        _variant_t holder(progress);
        links::LatePut(script_, "ProgressHolder", holder);
        _variant_t self(static_cast<IDispatch*>(paycheck));
        links::LateCall(script_, "LockPaycheck", {self});
        locked_ = true;
        return TRUE;
    } catch (const _com_error&) {
        BSTR text = nullptr;
        if (SUCCEEDED(company->get_LastError(&text))) {
            _bstr_t held(text, false);
            report(static_cast<const char*>(held) ? static_cast<const char*>(held) : "");
        }
        text = nullptr;
        if (SUCCEEDED(company->get_LastErrorExtended(&text))) {
            _bstr_t held(text, false);
            report(static_cast<const char*>(held) ? static_cast<const char*>(held) : "");
        }
        return FALSE;
    }
}

// ------------------------------------------------------------------------------ construction

CEPaycheck::CEPaycheck() {
    TableName = "EPayHist";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "TRANS";
    GuidFieldNames = "VOIDEDTRANS,CALENDARID,CHECKATTRIBUTEID";
    DefaultOrderBy = "order by checkDate, calcOrder";
}

CEPaycheck::~CEPaycheck() {
    // The script host lets go of the paycheck before anything else of it goes.
    m_pScriptContext.reset();
    KillChildCollections();
}

HRESULT CEPaycheck::ImplPutMode(LONG mode) {
    static const char* const kTables[] = {"EPayHist", "EPayEntry", "EPayPrecalc", "EPayManual"};
    if (mode != m_nMode) {
        if (mode < 0 || mode > 3) return E_INVALIDARG;
        // The record moves to another table: its next save inserts it there.
        HRESULT hr = ImplForceNewObject();
        if (FAILED(hr)) return hr;
        TableName = kTables[mode];
    }
    return CKVTEntityBase::ImplPutMode(mode);
}

HRESULT CEPaycheck::KillChildCollections() {
    CSingleLock entity(&EntitySync, TRUE);
    m_pDetails = nullptr;
    m_pRevertDetails = nullptr;
    {
        CSingleLock workersComp(&m_WorkersCompSync, TRUE);
        m_pWorkersComp = nullptr;
        {
            CSingleLock laborDist(&m_LaborDistSync, TRUE);
            m_pLaborDist = nullptr;
        }
    }
    m_nCalcState = 0;
    return S_OK;
}

// ------------------------------------------------------------------------------ detail lines

HRESULT CEPaycheck::LoadDetails() {
    CSingleLock lock(&EntitySync, TRUE);
    if (m_pDetails) return S_OK;
    if (m_nCalcState != 0) return E_FAIL;
    CComObject<CEPaycheckDetailsCollection>* made = nullptr;
    HRESULT hr = CComObject<CEPaycheckDetailsCollection>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    CollectionPtr details(static_cast<IKVTCollection*>(made));  // counted from here on
    int isNew = 0;
    hr = ImplGetIsNewObject(&isNew);
    if (FAILED(hr)) return hr;
    if (isNew) {
        // A paycheck not yet stored has no lines to read: it starts with none of its own.
        _com_ptr_t<IKVTEntity> self = GetOuterEntity();
        hr = details->put_Owner(self);
        if (SUCCEEDED(hr)) hr = details->put_ClassId(_bstr_t(kDetailProgId));
        if (SUCCEEDED(hr)) hr = details->put_Mode(m_nMode);
        if (FAILED(hr)) return hr;
        m_pDetails = details;
        m_nCalcState = 1;
        return S_OK;
    }
    IKVTCollection* filled = details.GetInterfacePtr();
    // A payroll's pay entry takes its lines from the block its entry came from
    // (employee/master/EmployeePaycheckBlocks.cpp), else loads them.
    hr = vosk::employee::EntryLinesAhead(*this, kDetailProgId, filled);
    if (hr == S_FALSE) hr = ImplLoadCollection(kDetailProgId, &filled, -1, nullptr);
    if (FAILED(hr)) return hr;
    m_pDetails = details;
    m_nCalcState = m_nMode == PaycheckCalculateModeProcess ? 6 : 1;
    return hr;
}

HRESULT CEPaycheck::get_Details(IKVTCollection** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        if (!m_pDetails) {
            HRESULT hr = LoadDetails();
            if (FAILED(hr)) return hr;
        }
        return HandOut(m_pDetails, pVal);
    });
}

HRESULT CEPaycheck::get_WorkersComp(IKVTCollection** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        CSingleLock lock(&m_WorkersCompSync, TRUE);
        if (!m_pWorkersComp) {
            // The records of mode 0, whatever the paycheck's mode, in the framework's own collection.
            IKVTCollection* loaded = nullptr;
            HRESULT hr = S_OK;
            if (TakeFreshRows(m_freshWorkersComp, WorkCompTable().GetString())) {
                // What the load would make of no rows: the collection under this record, of the class.
                hr = vosk::voskole::CreateGenericCollection(&loaded);
                if (SUCCEEDED(hr))
                    hr = vosk::voskole::SetUpAsLoad(loaded, GetOuterEntity(), 0, _bstr_t(kWorkCompProgId));
            } else {
                hr = ImplLoadCollection(kWorkCompProgId, &loaded, 0, nullptr);
            }
            if (FAILED(hr)) {
                if (loaded) loaded->Release();
                return hr;
            }
            m_pWorkersComp = CollectionPtr(loaded, false);
        }
        return HandOut(m_pWorkersComp, pVal);
    });
}

HRESULT CEPaycheck::get_LaborDistribution(IKVTCollection** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        CSingleLock lock(&m_LaborDistSync, TRUE);
        if (!m_pLaborDist) {
            CLSID clsid{};
            HRESULT hr = KVTCLSIDFromString(kLaborDistCollectionProgId, &clsid);
            if (FAILED(hr)) return hr;
            IKVTCollection* made = nullptr;
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTCollection, reinterpret_cast<void**>(&made));
            if (FAILED(hr)) return hr;
            // The created collection stays, filled or not: a failed load is answered, and the next
            // read hands out what is there.
            m_pLaborDist = CollectionPtr(made, false);
            if (TakeFreshRows(m_freshLaborDist, payrules::LaborDistTable(m_nMode))) {
                hr = vosk::voskole::SetUpAsLoad(made, GetOuterEntity(), m_nMode, _bstr_t(kLaborDistProgId));
                if (FAILED(hr)) return hr;
                return HandOut(m_pLaborDist, pVal);
            }
            IKVTCollection* filled = made;
            hr = ImplLoadCollection(kLaborDistProgId, &filled, -1, nullptr);
            if (FAILED(hr)) return hr;
        }
        return HandOut(m_pLaborDist, pVal);
    });
}

void CEPaycheck::NoteTransBeforeSave() {
    // The insert of a record without a Trans makes a new one. The history table is keyed by Trans,
    // so a row inserted there has a Trans no stored check has had, and the labor and workers'
    // compensation rows of a Trans are those its check's own commits write.
    int isNew = 0;
    m_bTransEmptyBeforeSave = SUCCEEDED(ImplGetIsNewObject(&isNew)) && isNew &&
                              (m_nMode == 0 || links::ReadText(*this, GuidColumnName).IsEmpty());
}

void CEPaycheck::NoteTransAfterSave() {
    m_freshLaborDist = FreshRows();
    m_freshWorkersComp = FreshRows();
    m_strFreshTrans.Empty();
    if (!m_bTransEmptyBeforeSave) return;
    m_bTransEmptyBeforeSave = false;
    m_strFreshTrans = links::ReadText(*this, GuidColumnName);
    if (m_strFreshTrans.IsEmpty()) return;
    m_nFreshMode = m_nMode;
    m_strFreshDsn = GetDSN();
    if (m_strFreshDsn.IsEmpty()) return;
    const std::uint64_t outside = vosk::voskole::OutsideChangeCount(m_strFreshDsn);
    // A collection made already stays what it is: only one made after the save may start empty.
    if (!m_pLaborDist)
        m_freshLaborDist = {true, payrules::LaborDistWrites(m_nMode), outside};
    if (!m_pWorkersComp)
        m_freshWorkersComp = {true, WorkCompWrites(), outside};
}

bool CEPaycheck::TakeFreshRows(FreshRows& fresh, const char* table) {
    if (!fresh.armed) return false;
    fresh.armed = false;
    int isNew = 0;
    return table && *table && vosk::voskole::TableWriteCount(table) == fresh.writes && m_nMode == m_nFreshMode &&
           vosk::voskole::OutsideChangeCount(m_strFreshDsn) == fresh.outside &&
           SUCCEEDED(ImplGetIsNewObject(&isNew)) && !isNew && links::ReadText(*this, GuidColumnName) == m_strFreshTrans;
}

// ------------------------------------------------------------------------------ owners

EntityPtr CEPaycheck::GetCompany() {
    // A running calculation asks for the company some tens of times, and each answer would walk
    // the parents asking each for the company's interface. The first walk's links are kept; a
    // later call asks each kept link for its parent again and takes the kept company while every
    // answer is the kept link above (KeptCompany). The links are held, so none of them can go and
    // another object take its address; an object answers the same interfaces for its whole life,
    // so the same links give the same first company. A parent changed anywhere on the way (by the
    // framework or a script) is seen by that check, and the walk is made again.
    if (m_bCalculating && !m_Company.Get()) {
        if (IKVTEntity* kept = KeptCompany()) return EntityPtr(kept);
    }
    m_companyChain.clear();
    EntityPtr company(links::LinkedCompany(m_Company, *this, [&] { return links::ReadText(*this, "co"); }));
    if (!m_bCalculating || m_Company.Get() || !company) return company;
    // Found among the parents: the links from the paycheck's parent up to it.
    std::vector<EntityPtr> chain;
    IKVTEntity* raw = nullptr;
    links::Check(ImplGetParent(&raw));
    EntityPtr link(raw, false);
    while (link) {
        chain.push_back(link);
        if (link.GetInterfacePtr() == company.GetInterfacePtr()) {
            m_companyChain = std::move(chain);
            break;
        }
        raw = nullptr;
        links::Check(link->get_Parent(&raw));
        link = EntityPtr(raw, false);
    }
    return company;
}

IKVTEntity* CEPaycheck::KeptCompany() {
    if (m_companyChain.empty()) return nullptr;
    IKVTEntity* raw = nullptr;
    if (FAILED(ImplGetParent(&raw))) return nullptr;
    EntityPtr parent(raw, false);
    for (std::size_t i = 0;; ++i) {
        if (parent.GetInterfacePtr() != m_companyChain[i].GetInterfacePtr()) return nullptr;
        if (i + 1 == m_companyChain.size()) return parent.GetInterfacePtr();  // the chain holds it
        raw = nullptr;
        if (FAILED(m_companyChain[i]->get_Parent(&raw))) return nullptr;
        parent = EntityPtr(raw, false);
    }
}

EntityPtr CEPaycheck::GetEmployee() {
    return EntityPtr(links::LinkedEmployee(
        m_Employee, *this, [&] { return links::ReadText(*this, "co"); },
        [&] { return links::ReadText(*this, "ID"); }));
}

EntityPtr CEPaycheck::GetSystem() {
    return EntityPtr(links::LinkedSystem(m_System, *this));
}

CEPaycheck::PaycheckPtr CEPaycheck::GetPaycheckPtr() {
    return vosk::paycheck::QueryAs<IKVTEPaycheck>(static_cast<IKVTEPaycheck*>(this), IID_IKVTEPaycheck);
}

EntityPtr CEPaycheck::LookUpCalendar(const CString& calendarId, IKVTEntity* company) {
    IKVTEntity* entry = nullptr;
    const HRESULT hr = links::CompanyCalendarEntry(company, _bstr_t(calendarId.GetString()), &entry);
    EntityPtr held(entry, false);
    if (hr == S_FALSE) return EntityPtr();
    links::Check(hr);
    return held;
}

EntityPtr CEPaycheck::LookUpCalendarDetail(IKVTEntity* calendar, const CString& batch) {
    CollectionPtr batches = links::CalendarBatches(calendar);
    if (!batches) return EntityPtr();
    IKVTEntity* record = nullptr;
    links::Check(batches->get_ItemByKey(_bstr_t(batch.GetString()), &record));
    return EntityPtr(record, false);
}

// A running calculation asks for its calendar entry and batch at several stages; the first answer
// is kept for the rest of the calculation while it is the answer a new lookup would give. The
// company keeps its calendar entries (and each entry its batches) and hands out the same entry
// objects until this process writes the entries' (or batches') table or the data source changes
// outside the framework; then it reads them again. The memo watches the same counts, taken before
// the lookup as the company takes them, and the paycheck's calendarId, batch and company; when
// any has moved, the lookup is made again. Only a company of the framework (whose data source can
// be told) is kept this way. Outside a calculation every call looks up afresh, and a calculation's
// end empties the memo.
namespace {

const CString& EntryTable() {
    static const CString table = vosk::voskole::TableOfClass("VoskCompany.CCalendar");
    return table;
}

const CString& BatchTable() {
    static const CString table = vosk::voskole::TableOfClass("VoskCompany.CCalendarDetail");
    return table;
}

// The two tables' write counts, each table found once by its (fixed) name: the handles read the
// counts of the moment.
std::uint64_t EntryWrites() {
    static const vosk::voskole::TableWrites writes(EntryTable().GetString());
    return writes.Count();
}

std::uint64_t BatchWrites() {
    static const vosk::voskole::TableWrites writes(BatchTable().GetString());
    return writes.Count();
}

// The company's data source, empty when the company is not a record of the framework.
CString DataSourceOf(IKVTEntity* company) {
    CKVTEntityBase* part = vosk::voskole::EntityPart(company);
    return part ? part->GetDSN() : CString();
}

}  // namespace

EntityPtr CEPaycheck::GetCalendar() {
    CString id = links::ReadText(*this, "calendarId");
    EntityPtr company = GetCompany();
    if (!m_bCalculating) return LookUpCalendar(id, company);
    CalendarMemo& memo = m_calendarMemo;
    const CString dsn = DataSourceOf(company);
    const CString& table = EntryTable();
    if (dsn.IsEmpty() || table.IsEmpty()) {
        memo = CalendarMemo{};
        return LookUpCalendar(id, company);
    }
    // The entry kept may load more of the company's set-up as it is used: a change of any
    // company table counts.
    const unsigned long long outside =
        vosk::voskole::TableWatch::For(table.GetString(), true).OutsideChanges(dsn);
    const unsigned long long writes = EntryWrites();
    if (memo.calendar && memo.calendarId == id && memo.company == company.GetInterfacePtr() && memo.dsn == dsn &&
        memo.outside == outside && memo.entryWrites == writes)
        return memo.calendar;
    memo = CalendarMemo{};
    EntityPtr calendar = LookUpCalendar(id, company);
    // Only an entry of the class whose table is watched is kept.
    if (calendar && vosk::voskole::EntityTableName(calendar).CompareNoCase(table) == 0) {
        memo.calendarId = id;
        memo.company = company.GetInterfacePtr();
        memo.dsn = dsn;
        memo.outside = outside;
        memo.entryWrites = writes;
        memo.calendar = calendar;
    }
    return calendar;
}

EntityPtr CEPaycheck::GetCalendarDetail() {
    EntityPtr calendar = GetCalendar();
    if (!calendar) return EntityPtr();
    CString batch = links::ReadText(*this, "batch");
    CalendarMemo& memo = m_calendarMemo;
    // GetCalendar has just made the memo current, or emptied it.
    if (!m_bCalculating || memo.calendar.GetInterfacePtr() != calendar.GetInterfacePtr() || BatchTable().IsEmpty())
        return LookUpCalendarDetail(calendar, batch);
    const unsigned long long writes = BatchWrites();
    if (memo.detail && memo.batch == batch && memo.batchWrites == writes) return memo.detail;
    memo.detail = nullptr;
    EntityPtr detail = LookUpCalendarDetail(calendar, batch);
    if (detail && vosk::voskole::EntityTableName(detail).CompareNoCase(BatchTable()) == 0) {
        memo.batch = batch;
        memo.batchWrites = writes;
        memo.detail = detail;
    }
    return detail;
}

namespace {

// The entity's IKVTEntity into *pVal; E_POINTER when there is none.
HRESULT HandOutEntity(const EntityPtr& entity, IKVTEntity** pVal) {
    if (!entity) return E_POINTER;
    return entity->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
}

}  // namespace

HRESULT CEPaycheck::get_CCalendar(IKVTEntity** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] { return HandOutEntity(GetCalendar(), pVal); });
}

HRESULT CEPaycheck::get_CCalendarDetail(IKVTEntity** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The caller gets a batch record of its own, as the calendar entry hands it out, never the
    // one a running calculation keeps for its own reads.
    return Call([&] {
        EntityPtr calendar = GetCalendar();
        return HandOutEntity(calendar ? LookUpCalendarDetail(calendar, links::ReadText(*this, "batch")) : EntityPtr(),
                             pVal);
    });
}

HRESULT CEPaycheck::get_Company(IKVTEntity** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        return HandOutEntity(GetCompany(), pVal);
    });
}

HRESULT CEPaycheck::get_Employee(IKVTEntity** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        return HandOutEntity(GetEmployee(), pVal);
    });
}

// ------------------------------------------------------------------------------ in-memory flags

HRESULT CEPaycheck::get_IsManualCheckWizard(LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    *pVal = m_nIsManualCheckWizard;
    return S_OK;
}

HRESULT CEPaycheck::put_IsManualCheckWizard(LONG newVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);
    m_nIsManualCheckWizard = newVal;
    return S_OK;
}

HRESULT CEPaycheck::get_IsProcessing(LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    *pVal = m_nIsProcessing;
    return S_OK;
}

HRESULT CEPaycheck::put_IsProcessing(LONG newVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);
    m_nIsProcessing = newVal;
    return S_OK;
}

// ------------------------------------------------------------------------------ clone

HRESULT CEPaycheck::ImplClone(int bNewId, IKVTEntity** ppClone) {
    HRESULT hr = CKVTEntityBase::ImplClone(bNewId, ppClone);
    if (FAILED(hr)) return hr;
    try {
        PaycheckPtr copy = vosk::paycheck::QueryAs<IKVTEPaycheck>(*ppClone, IID_IKVTEPaycheck);
        if (!copy) _com_issue_error(E_NOINTERFACE);
        IKVTCollection* raw = nullptr;
        links::Check(GetPaycheckPtr()->get_Details(&raw));
        CollectionPtr mine(raw, false);
        raw = nullptr;
        links::Check(copy->get_Details(&raw));
        CollectionPtr theirs(raw, false);
        // The lines the copy's load found (the source's own rows, under the same identity) leave
        // the copy's collection and their rows stay: they are removed one by one with
        // DeleteOnRemove off, as DeleteAll would delete the rows themselves.
        links::Check(theirs->put_DeleteOnRemove(0));
        LONG existing = 0;
        links::Check(theirs->get_Count(&existing));
        for (LONG i = existing - 1; i >= 0; --i) links::Check(theirs->RemoveIx(i));
        links::Check(theirs->put_DeleteOnRemove(1));
        LONG count = 0;
        links::Check(mine->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* line = nullptr;
            links::Check(mine->get_ItemByIx(i, &line));
            EntityPtr held(line, false);
            IKVTEntity* lineCopy = nullptr;
            links::Check(held->Clone(bNewId, &lineCopy));
            EntityPtr heldCopy(lineCopy, false);
            links::Check(theirs->Add(heldCopy));
        }
        return S_OK;
    } catch (const _com_error& e) {
        // A copy without its lines is no copy: the caller gets the failure and no object.
        (*ppClone)->Release();
        *ppClone = nullptr;
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
}

HRESULT CEPaycheck::ImplGetVerbText(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    HRESULT hr = CKVTEntityBase::ImplGetVerbText(pVal);
    if (FAILED(hr)) return hr;
    _bstr_t text(*pVal, false);
    text += ",Void Paycheck";
    *pVal = text.copy();
    return S_OK;
}

VOSK_OBJECT_ROW(CLSID_EPaycheck, CEPaycheck);

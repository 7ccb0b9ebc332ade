// The employee's child collections, linked single records, the deductions-and-insurance view,
// the custom-tab value lookup and the last death-benefit payment date.
//
// Lists are loaded through the employee's ImplLoadCollection (a prototype of the child class with
// the employee as its parent). Cached lists are filled under the entity lock and kept until
// KillChildCollections; reload lists load again on every call while ForceReloadOfCachedItems is
// set; lists with arguments are either loaded per call or kept per argument value. Texts from
// callers enter filters only as complete SQL literals (quotes doubled).
#include "employee/master/EmployeeCollections.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "employee/master/Employee.h"
#include "employee/master/EmployeeCompanyHelper.h"
#include "employee/master/EmployeeLoads.h"
#include "employee/runtime/EQLHelper.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/exceptions.h"

namespace vosk::employee {

namespace {

using L = ChildList;

// One row per ChildList, in its order.
const ChildListSpec kLists[] = {
    {"VoskEmployee.EDed", nullptr, true},                       // Deductions
    {"VoskEmployee.E401k", nullptr, false},                     // S401kFunds
    {"VoskEmployee.EDep", "dependent = 1", false},              // Dependents
    {"VoskEmployee.EDept", nullptr, false},                     // LaborAllocations
    {"VoskEmployee.EDirDep", nullptr, true},                    // DirectDeposits
    {"VoskEmployee.EFringe", nullptr, true},                    // FringeBenefits
    {"VoskEmployee.EEdu", nullptr, false},                      // Education
    {"VoskEmployee.EEmerg", nullptr, false},                    // EmergencyContacts
    {"VoskEmployee.EEvent", nullptr, false},                    // Events
    {"VoskEmployee.EPicture", nullptr, false},                  // Pictures
    {"VoskEmployee.EPrevEmpl", nullptr, false},                 // PreviousEmployers
    {"VoskEmployee.ERate", nullptr, true},                      // Rates
    {"VoskEmployee.EReview", nullptr, false},                   // Reviews
    {"VoskEmployee.ESkill", nullptr, false},                    // Skills
    {"VoskEmployee.ETax", nullptr, false},                      // Taxes
    {"VoskEmployee.ETax", nullptr, false},                      // TaxesCoEmp (filter built per employee)
    {"VoskEmployee.ECheckAttribute", nullptr, false},           // CheckAttributes
    {"VoskEmployee.EAutoPay", nullptr, false},                  // AutoPays
    {"VoskEmployee.EIns", nullptr, true},                       // Insurance
    {"VoskEmployee.EDep", "beneficiary = 1", false},            // Beneficiaries
    {"VoskEmployee.EDep", "1 = 1", false},                      // DependentsAndBeneficiaries
    {"VoskEmployee.EServices", nullptr, false},                 // EServices
    {"VoskEmployee.ECertification", nullptr, false},            // Certifications
    {"VoskEmployee.ECompanyAsset", nullptr, false},             // CompanyAssets
    {"VoskEmployee.EFamilyMedicalLeave", nullptr, false},       // FMLA
    {"VoskEmployee.ELeave", nullptr, false},                    // LeaveOfAbsence
    {"VoskEmployee.ELicense", nullptr, false},                  // Licenses
    {"VoskEmployee.EOsha", nullptr, false},                     // OSHA
    {"VoskEmployee.ETraining", nullptr, false},                 // Trainings
    {"VoskEmployee.EWarning", nullptr, false},                  // Warnings
    {"VoskEmployee.EPicture", nullptr, false},                  // Documents
    {"VoskEmployee.EAddress", nullptr, false},                  // Addresses (no type)
    {"VoskEmployee.ECobraEvent", nullptr, false},               // CobraEvents
    {"VoskEmployee.EmployeeFutureChanges", nullptr, false},     // FutureChanges
    {"VoskEmployee.EmployeePositionHistory", nullptr, false},   // EmployeePositionHistories
    {"VoskEmployee.EmployeeNotes", nullptr, false},             // Notes
    {"VoskEmployee.EPWFringeModification", nullptr, false},     // PWFringeModifications
    {"VoskEmployee.EmployeeACACoverage", nullptr, false},       // EmployeeACACoverage
    {"VoskEmployee.EBenefitPackageStatus", nullptr, false},     // EmployeeBenefitPackageStatus
    {"VoskEmployee.EmployeeACAAffordability", nullptr, false},  // ACAAffordability
    {"VoskEmployee.EmployeeACACoverage", nullptr, false},       // ACACoverage
    {"VoskEmployee.EInfoEmpTypeHistory", nullptr, false},       // EInfoEmpTypeHistory
    {"VoskEmployee.EHireSource", nullptr, true},                // HireSources
};
static_assert(sizeof(kLists) / sizeof(kLists[0]) == static_cast<std::size_t>(L::Count));

const char* const kRecords[] = {
    "VoskEmployee.EVeteranStatus",
    "VoskEmployee.EDisability",
    "VoskEmployee.EPWProcessModification",
    "VoskEmployee.EEVS",
};
static_assert(sizeof(kRecords) / sizeof(kRecords[0]) == static_cast<std::size_t>(ChildRecord::Count));

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

const ChildListSpec& SpecOf(ChildList list) {
    return kLists[static_cast<int>(list)];
}

const char* ProgIdOf(ChildRecord record) {
    return kRecords[static_cast<int>(record)];
}

void ChildCaches::ReleaseAll() {
    auto let = [this](auto*& p) {
        handOuts.Retire(p);
        p = nullptr;
    };
    for (IKVTCollection*& p : lists_) let(p);
    for (IKVTEntity*& p : records_) let(p);
    let(current_);
    for (auto& [key, p] : activeInsurance_) let(p);
    activeInsurance_.clear();
    for (auto& [key, p] : typeHistoryLast_) let(p);
    typeHistoryLast_.clear();
}

}  // namespace vosk::employee

using vosk::employee::ChildList;
using vosk::employee::ChildRecord;

namespace {

using vosk::paysetup::Check;

CString Ansi(BSTR b) {
    return CString(vosk::BstrToAnsi(b).c_str());
}

CString Take(BSTR b) {
    CString s = Ansi(b);
    SysFreeString(b);
    return s;
}

CString Quoted(BSTR b) {
    return AddQuotesAndCleanup(vosk::BstrToAnsi(b).c_str());
}

// Hands a collection to the caller with a reference of its own.
HRESULT HandOut(IKVTCollection* coll, IKVTCollection** ppVal) {
    return coll->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(ppVal));
}

// Field reads by name on a record; raise _com_error.
CString FieldText(IKVTEntity* e, const char* name) {
    BSTR b = nullptr;
    Check(e->get_Field(_bstr_t(name), &b));
    return Take(b);
}
double FieldNumber(IKVTEntity* e, const char* name) {
    double d = 0;
    Check(e->get_FieldDouble(_bstr_t(name), &d));
    return d;
}
DATE FieldDay(IKVTEntity* e, const char* name) {
    DATE d = 0;
    Check(e->get_FieldDate(_bstr_t(name), &d));
    return d;
}
LONG FieldFlag(IKVTEntity* e, const char* name) {
    LONG v = 0;
    Check(e->get_FieldBool(_bstr_t(name), &v));
    return v;
}

// A late-bound read of a member of an outside or not yet typed object; raises _com_error.
_variant_t Late(IDispatch* obj, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
    _variant_t result;
    Check(payrecords::GetProperty(obj, name, args, &result));
    return result;
}

double LateNumber(IDispatch* obj, const char16_t* name, DATE day) {
    _variant_t d;
    d.vt = VT_DATE;
    d.date = day;
    _variant_t v = Late(obj, name, {d});
    _variant_t n;
    Check(VariantChangeType(&n, &v, 0, VT_R8));
    return n.dblVal;
}

// A deduction row as the deduction it is; raises _com_error for a record of another kind.
_com_ptr_t<IKVTEDed> AsDeduction(IKVTEntity* row) {
    _com_ptr_t<IKVTEDed> ded;
    Check(row->QueryInterface(IID_IKVTEDed, reinterpret_cast<void**>(&ded)));
    return ded;
}

// An object result as the interface asked for, or null.
template <class I>
_com_ptr_t<I> As(const _variant_t& v, REFIID iid) {
    _com_ptr_t<I> p;
    if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
        v.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
}

}  // namespace

// ================================================================================== plumbing

HRESULT CEmployee::CachedList(ChildList list, IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    const vosk::employee::ChildListSpec& spec = vosk::employee::SpecOf(list);
    CSingleLock lock(&EntitySync, TRUE);
    IKVTCollection*& member = m_children.List(list);
    if (member && spec.reload && m_nForceReloadOfCachedItems) {
        m_children.handOuts.Retire(member);
        member = nullptr;
    }
    if (!member) {
        CString filter;
        const char* f = spec.filter;
        if (list == ChildList::TaxesCoEmp) {
            try {
                filter = "co = " + AddQuotesAndCleanup(Text(&CEmployee::get_co).GetString()) +
                         " and ID = " + AddQuotesAndCleanup(Text(&CEmployee::get_ID).GetString());
            } catch (const _com_error& e) {
                return e.Error();
            }
            f = filter.GetString();
        }
        // A forced reload reads the employee's rows afresh; so does the list whose filter names
        // the employee itself. Every other list comes from the company's helper.
        bool fresh = list == ChildList::TaxesCoEmp || (spec.reload && m_nForceReloadOfCachedItems);
        HRESULT hr = fresh ? ImplLoadCollection(spec.progId, &member, 0, f) : LoadCompanyList(spec.progId, &member, f);
        if (FAILED(hr)) {
            // Nothing half-loaded stays behind for the next caller.
            if (member) member->Release();
            member = nullptr;
            return hr;
        }
    }
    return HandOut(member, ppVal);
}

namespace {

// Whether an employee should read its own rows of the list class rather than ask the company's
// helper. The helper reads the whole company's rows again after a write to the table that its
// records do not hold (a record added or deleted, a statement, an update through another object,
// another process's or program's change: CEQLHelper::StaleBlocks); a payroll of several workers
// writes some employees' rows as each commits its checks, so while such writes come, every
// employee reads its own rows (else each write would cost a read of the whole company, and a
// payroll would slow down with the company's size). Once a run of requests has passed without
// one, the helper serves them from one load; a load dropped again before it served as many
// requests doubles the run asked for next time (up to a limit), so writes that keep coming in
// cost a load seldom. The first request of a class reads the employee's own rows too. A paycheck's
// own updates of its deductions and deposits through the helper's records are no such write.
// A list class's request counts below, and its name as the helper is asked for it: found once per
// class and kept for the process (the entries are never removed, so a reference stays good).
struct ListClass {
    // The class's table and its watch, and the helper's count of its dropped blocks, found on the
    // first request: TableOfClass keeps its answer for good.
    CString table;
    const vosk::voskole::TableWatch* watch = nullptr;
    const std::atomic<std::uint64_t>* stale = nullptr;
    bool resolved = false;
    std::uint64_t writes = 0;
    int quiet = 0;   // requests since the last write seen
    int needed = 0;
    int served = 0;  // requests the helper served since then
    BSTR progId = nullptr;  // never freed: lists may be asked for during exit
};

std::mutex& ListClassLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

ListClass& ListClassOf(const char* progId) {
    static auto* classes = new std::map<std::string, ListClass, std::less<>>;
    std::lock_guard<std::mutex> guard(ListClassLock());
    const std::string_view name(progId);
    auto found = classes->find(name);
    if (found == classes->end()) found = classes->try_emplace(std::string(name)).first;
    if (!found->second.progId) found->second.progId = vosk::AllocBstrFromAnsi(name);
    return found->second;
}

bool PreferOwnRows(ListClass& c, const char* progId, const CString& dsn) {
    // Requests without a write before the helper loads again: few, as a paycheck's own updates
    // are no such write and the first look through each job's connection is one (the doubling
    // below keeps a run of writes from costing a load each).
    constexpr int kQuietRequests = 4;
    constexpr int kMostQuietRequests = 4096;
    CString table;
    const vosk::voskole::TableWatch* watch = nullptr;
    const std::atomic<std::uint64_t>* stale = nullptr;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(ListClassLock());
        if (c.resolved) {
            known = true;
            table = c.table;
            watch = c.watch;
            stale = c.stale;
        }
    }
    if (!known) {
        table = vosk::voskole::TableOfClass(progId);
        if (!table.IsEmpty()) {
            watch = &CEQLHelper::WatchOf(table);
            stale = &CEQLHelper::StaleCounter(table);
        }
    }
    if (table.IsEmpty()) {
        if (!known) {
            std::lock_guard<std::mutex> guard(ListClassLock());
            c.resolved = true;  // a class without a table: never counted
        }
        return false;
    }
    std::uint64_t writes = vosk::voskole::RowSetWriteCount(table) + stale->load();
    if (!dsn.IsEmpty()) writes += watch->OutsideChanges(dsn);
    std::lock_guard<std::mutex> guard(ListClassLock());
    if (!c.resolved || c.table.IsEmpty()) {
        // The first request of the class.
        c.resolved = true;
        c.table = table;
        c.watch = watch;
        c.stale = stale;
        c.writes = writes;
        c.quiet = kQuietRequests;
        c.needed = kQuietRequests;
        c.served = 0;
        return true;
    }
    if (c.writes != writes) {
        c.writes = writes;
        if (c.quiet >= c.needed) c.needed = c.served >= c.needed ? kQuietRequests : std::min(2 * c.needed, kMostQuietRequests);
        c.quiet = 0;
        c.served = 0;
        return true;
    }
    if (c.quiet < c.needed) {
        ++c.quiet;
        return true;
    }
    ++c.served;
    return false;
}

// The company's quick-list helper, asked through the company's own interface (by name from a
// company object without it). Raises _com_error.
_com_ptr_t<IKVTQLHelper> CompanyHelper(IKVTEntity* company) {
    _com_ptr_t<IKVTQLHelper> helper;
    IDispatch* answer = nullptr;
    const HRESULT hr = vosk::employee::CompanyQuickListHelper(company, &answer);
    if (hr == E_NOINTERFACE) return As<IKVTQLHelper>(Late(company, u"QLHelper"), IID_IKVTQLHelper);
    Check(hr);
    if (answer) {
        answer->QueryInterface(IID_IKVTQLHelper, reinterpret_cast<void**>(&helper));
        answer->Release();
    }
    return helper;
}

}  // namespace

HRESULT CEmployee::LoadCompanyList(const char* progId, IKVTCollection** ppCollection, const char* filter) {
    ListClass& listClass = ListClassOf(progId);
    if (PreferOwnRows(listClass, progId, GetDSN())) return ImplLoadCollection(progId, ppCollection, 0, filter);
    IKVTCollection* quick = nullptr;
    // The list the records go into: this library's helper adds them straight into it.
    IKVTCollection* own = nullptr;
    try {
        // Only a company that stands above the employee serves many employees: one the employee
        // made for itself would read the whole company's records for this employee alone.
        _com_ptr_t<IKVTEntity> self = GetOuterEntity();
        IKVTEntity* company = payrecords::FindParentWith(self, payrecords::kIID_IKVTCompany);
        _com_ptr_t<IKVTQLHelper> helper;
        if (company) helper = CompanyHelper(company);
        if (helper) {
            // The number as the employee holds it: the helper groups its records by the same text.
            BSTR number = nullptr;
            Check(get_ID(&number));
            _bstr_t id(number, false);
            BSTR cls = listClass.progId;
            if (!cls) _com_issue_error(E_OUTOFMEMORY);
            _bstr_t f;
            if (filter) f = _bstr_t(filter);
            BSTR filterText = filter ? static_cast<BSTR>(f) : nullptr;
            if (auto* direct = dynamic_cast<CEQLHelper*>(helper.GetInterfacePtr())) {
                if (SUCCEEDED(vosk::voskole::CreateGenericCollection(&own)) &&
                    FAILED(direct->AddOwnerRecords(cls, id, filterText, own))) {
                    own->Release();
                    own = nullptr;
                }
            } else {
                IDispatch* answer = nullptr;
                if (SUCCEEDED(helper->get_QLColl(cls, id, filterText, &answer)) && answer) {
                    answer->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&quick));
                    answer->Release();
                }
            }
        }
    } catch (const _com_error&) {
        // No company, no helper, or a class the helper cannot group: the employee reads its own.
    }
    if (!quick && !own) return ImplLoadCollection(progId, ppCollection, 0, filter);
    // The helper's records stand under the company that read them; the list stands under the
    // employee, so a new item of it is the employee's. The helper's list would hold the employee
    // counted, and the employee keeps this list: the records go into a list of the employee's own
    // kind, which holds its owner without a reference (and forgets it when the employee goes).
    HRESULT hr = S_OK;
    if (quick) {
        hr = vosk::voskole::CreateGenericCollection(&own);
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = quick->get_Count(&count);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            IKVTEntity* item = nullptr;
            hr = quick->get_ItemByIx(i, &item);
            if (SUCCEEDED(hr) && item) hr = own->Add(item);
            if (item) item->Release();
        }
        quick->Release();
    }
    if (FAILED(hr)) {
        if (own) own->Release();
        return hr;
    }
    _com_ptr_t<IKVTEntity> self = GetOuterEntity();
    own->put_Owner(self);
    own->put_Mode(0);
    if (listClass.progId)
        own->put_ClassId(listClass.progId);
    else
        own->put_ClassId(_bstr_t(progId));
    if (*ppCollection) (*ppCollection)->Release();
    *ppCollection = own;
    return S_OK;
}

HRESULT CEmployee::PerCallList(const char* progId, const CString& filter, IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    HRESULT hr = ImplLoadCollection(progId, ppVal, 0, filter.IsEmpty() ? nullptr : filter.GetString());
    if (FAILED(hr) && *ppVal) {
        (*ppVal)->Release();
        *ppVal = nullptr;
    }
    return hr;
}

HRESULT CEmployee::KeyedList(std::map<std::string, IKVTCollection*>& cache, const std::string& key,
                             bool reload, const char* progId, const CString& filter, const char* sort,
                             IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    IKVTCollection*& member = cache[key];
    if (member && reload && m_nForceReloadOfCachedItems) {
        m_children.handOuts.Retire(member);
        member = nullptr;
    }
    if (!member) {
        HRESULT hr = sort ? CKVTEntityBase::ImplLoadCollectionWithSort(progId, &member, 0, filter, sort)
                          : ImplLoadCollection(progId, &member, 0, filter);
        if (FAILED(hr)) {
            if (member) member->Release();
            cache.erase(key);
            return hr;
        }
    }
    return HandOut(member, ppVal);
}

HRESULT CEmployee::CachedRecord(ChildRecord record, IKVTEntity** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    IKVTEntity*& member = m_children.Record(record);
    if (!member) {
        // These records have no key of their own: the employee's one row is identified by its
        // owner columns (co, ID). Loading by a key would look the employee's ID up in the
        // record's identity column, so the row is taken from the employee's rows of the class,
        // and an employee without one gets a new record of its own, ready to be filled and saved.
        IKVTCollection* rows = nullptr;
        HRESULT hr = ImplLoadCollection(vosk::employee::ProgIdOf(record), &rows, 0, nullptr);
        _com_ptr_t<IKVTCollection> held;
        held.Attach(rows);
        if (FAILED(hr)) return hr;
        LONG count = 0;
        hr = held->get_Count(&count);
        if (SUCCEEDED(hr)) hr = count > 0 ? held->get_ItemByIx(0, &member) : held->NewItem(&member);
        if (SUCCEEDED(hr) && !member) hr = E_POINTER;
        if (FAILED(hr)) {
            if (member) member->Release();
            member = nullptr;
            return hr;
        }
    }
    member->AddRef();
    *ppVal = member;
    return S_OK;
}

// ================================================================================== cached lists

#define VOSK_CACHED_LIST(Name)                             \
    HRESULT CEmployee::get_##Name(IKVTCollection** pVal) { \
        return CachedList(ChildList::Name, pVal);          \
    }
VOSK_CACHED_LIST(Deductions)
VOSK_CACHED_LIST(S401kFunds)
VOSK_CACHED_LIST(Dependents)
VOSK_CACHED_LIST(LaborAllocations)
VOSK_CACHED_LIST(DirectDeposits)
VOSK_CACHED_LIST(FringeBenefits)
VOSK_CACHED_LIST(Education)
VOSK_CACHED_LIST(EmergencyContacts)
VOSK_CACHED_LIST(Events)
VOSK_CACHED_LIST(Pictures)
VOSK_CACHED_LIST(PreviousEmployers)
VOSK_CACHED_LIST(Rates)
VOSK_CACHED_LIST(Reviews)
VOSK_CACHED_LIST(Skills)
VOSK_CACHED_LIST(Taxes)
VOSK_CACHED_LIST(TaxesCoEmp)
VOSK_CACHED_LIST(CheckAttributes)
VOSK_CACHED_LIST(AutoPays)
VOSK_CACHED_LIST(Insurance)
VOSK_CACHED_LIST(Beneficiaries)
VOSK_CACHED_LIST(DependentsAndBeneficiaries)
VOSK_CACHED_LIST(EServices)
VOSK_CACHED_LIST(Certifications)
VOSK_CACHED_LIST(CompanyAssets)
VOSK_CACHED_LIST(FMLA)
VOSK_CACHED_LIST(LeaveOfAbsence)
VOSK_CACHED_LIST(Licenses)
VOSK_CACHED_LIST(OSHA)
VOSK_CACHED_LIST(Trainings)
VOSK_CACHED_LIST(Warnings)
VOSK_CACHED_LIST(Documents)
VOSK_CACHED_LIST(CobraEvents)
VOSK_CACHED_LIST(FutureChanges)
VOSK_CACHED_LIST(EmployeePositionHistories)
VOSK_CACHED_LIST(Notes)
VOSK_CACHED_LIST(PWFringeModifications)
VOSK_CACHED_LIST(EmployeeACACoverage)
VOSK_CACHED_LIST(EmployeeBenefitPackageStatus)
VOSK_CACHED_LIST(ACAAffordability)
VOSK_CACHED_LIST(ACACoverage)
VOSK_CACHED_LIST(EInfoEmpTypeHistory)
VOSK_CACHED_LIST(HireSources)
#undef VOSK_CACHED_LIST

HRESULT CEmployee::get_VeteranStatus(IKVTEntity** pVal) {
    return CachedRecord(ChildRecord::VeteranStatus, pVal);
}
HRESULT CEmployee::get_DisabilityStatus(IKVTEntity** pVal) {
    return CachedRecord(ChildRecord::DisabilityStatus, pVal);
}
HRESULT CEmployee::get_PWProcessModifications(IKVTEntity** pVal) {
    return CachedRecord(ChildRecord::PWProcessModifications, pVal);
}
HRESULT CEmployee::get_EEVS(IKVTEntity** pVal) {
    return CachedRecord(ChildRecord::EEVS, pVal);
}

// ================================================================================== lists with arguments

HRESULT CEmployee::get_CustomTabData(BSTR bstrTabId, IKVTCollection** pVal) {
    return PerCallList("VoskEmployee.ECustomTabData", "tabId = " + Quoted(bstrTabId), pVal);
}

HRESULT CEmployee::get_CustomTableTabData(BSTR bstrTabId, IKVTCollection** pVal) {
    CString filter;
    if (!Ansi(bstrTabId).IsEmpty()) filter = "tabId = " + Quoted(bstrTabId);
    return PerCallList("VoskEmployee.ECustomTableData", filter, pVal);
}

HRESULT CEmployee::get_ECustomTableData(IKVTCollection** pVal) {
    return PerCallList("VoskEmployee.ECustomTableData", CString(), pVal);
}

HRESULT CEmployee::get_DocumentsByType(BSTR bstrDocumentType, BSTR bstrEntityID, IKVTCollection** pVal) {
    return PerCallList(
        "VoskEmployee.EPicture",
        "documentType = " + Quoted(bstrDocumentType) + " and relatedEntity = " + Quoted(bstrEntityID), pVal);
}

// Records of a category together with those that have none; every record for an empty category.
static CString CategoryFilter(BSTR category) {
    if (Ansi(category).IsEmpty()) return CString();
    CString q = Quoted(category);
    return "IsNull(category," + q + ") = " + q;
}

HRESULT CEmployee::get_TrainingsByCategory(BSTR bstrType, IKVTCollection** pVal) {
    return PerCallList("VoskEmployee.ETraining", CategoryFilter(bstrType), pVal);
}

HRESULT CEmployee::get_NotesByCategory(BSTR bstrType, IKVTCollection** pVal) {
    return PerCallList("VoskEmployee.EmployeeNotes", CategoryFilter(bstrType), pVal);
}

HRESULT CEmployee::get_Addresses(BSTR bstrAddressType, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    if (Ansi(bstrAddressType).IsEmpty()) return CachedList(ChildList::Addresses, pVal);
    return PerCallList("VoskEmployee.EAddress", "addressType = " + Quoted(bstrAddressType) + " ", pVal);
}

HRESULT CEmployee::get_EInfoEmpTypeHistoryLast(BSTR bstrCo, BSTR bstrEid, IKVTCollection** pVal) {
    // Kept per company and employee asked for, latest start first. The order goes to the load as
    // its sort, so the framework does not place it inside the filter's parentheses.
    std::string key = vosk::BstrToAnsi(bstrCo) + '\n' + vosk::BstrToAnsi(bstrEid);
    CString filter = " (co = " + Quoted(bstrCo) + ") AND (id = " + Quoted(bstrEid) + ") ";
    return KeyedList(m_children.TypeHistoryLast(), key, false, "VoskEmployee.EInfoEmpTypeHistory", filter,
                     "ORDER BY startDate DESC", pVal);
}

HRESULT CEmployee::get_ActiveInsurance(DATE effectiveDate, IKVTCollection** pVal) {
    // Kept per day asked for (the filter's precision); reloaded while the reload flag is set.
    const COleDateTime asked(effectiveDate);
    if (asked.GetStatus() != COleDateTime::valid || m_nForceReloadOfCachedItems) {
        CString day = SQLDateFormat(asked);
        CString filter = "EIns.startDate <= '" + day + "' AND EIns.endDate >= '" + day + "' ";
        return KeyedList(m_children.ActiveInsurance(), std::string(day.GetString()), true, "VoskEmployee.EIns",
                         filter, nullptr, pVal);
    }
    // The day's key as SQLDateFormat writes it (mm/dd/yyyy), put together by hand: the stage asks
    // for the day's enrolments in each of its passes, and the picking below needs no filter.
    const int year = asked.GetYear(), month = asked.GetMonth(), dayOfMonth = asked.GetDay();
    std::string key = "00/00/0000";
    key[0] = static_cast<char>('0' + month / 10);
    key[1] = static_cast<char>('0' + month % 10);
    key[3] = static_cast<char>('0' + dayOfMonth / 10);
    key[4] = static_cast<char>('0' + dayOfMonth % 10);
    for (int i = 9, y = year; i >= 6; --i, y /= 10) key[i] = static_cast<char>('0' + y % 10);
    const DATE midnight = COleDateTime(year, month, dayOfMonth, 0, 0, 0).m_dt;
    return ActiveOfInsurance(key, midnight, pVal);
}

// The day's enrolments as the filter above selects them (both dates present, the start on or
// before the day, the end on or after it, in the list's own order), picked from the employee's
// whole list of enrolments: a paycheck asks for the day's enrolments as it calculates and for the
// whole list as it commits, and one read of the employee's rows serves both. The whole list is
// the employee's cached one (kept until KillChildCollections, as it was when the commit loaded
// it), read from the employee's own rows when nothing holds it yet, by the very statement the
// commit's first ask ran; the day's records are its records, so what the calculation writes to
// an enrolment (its figured amounts, which the check's commit saves) is what the commit's look at
// the list sees.
HRESULT CEmployee::ActiveOfInsurance(const std::string& key, DATE day, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    IKVTCollection*& member = m_children.ActiveInsurance()[key];
    if (!member) {
        const vosk::employee::ChildListSpec& spec = vosk::employee::SpecOf(ChildList::Insurance);
        IKVTCollection*& all = m_children.List(ChildList::Insurance);
        HRESULT hr = S_OK;
        if (!all) {
            // (rows read for this employee and the next ones in one statement, when the loads
            // run in number order: EmployeeChildBlocks.cpp)
            hr = spec.filter ? S_FALSE : vosk::employee::ChildListAhead(*this, spec.progId, &all);
            if (hr == S_FALSE) hr = ImplLoadCollection(spec.progId, &all, 0, spec.filter);
            if (FAILED(hr)) {
                if (all) all->Release();
                all = nullptr;
                m_children.ActiveInsurance().erase(key);
                return hr;
            }
        }
        IKVTCollection* own = nullptr;
        try {
            Check(vosk::voskole::CreateGenericCollection(&own));
            LONG count = 0;
            Check(all->get_Count(&count));
            _bstr_t startName("startDate"), endName("endDate");
            for (LONG i = 0; i < count; ++i) {
                _com_ptr_t<IKVTEntity> ins;
                Check(all->get_ItemByIx(i, &ins));
                if (!ins) continue;
                LONG startNull = 0, endNull = 0;
                Check(ins->get_IsFieldNull(startName, &startNull));
                Check(ins->get_IsFieldNull(endName, &endNull));
                if (startNull || endNull) continue;
                if (FieldDay(ins, "startDate") <= day && FieldDay(ins, "endDate") >= day) Check(own->Add(ins));
            }
            _com_ptr_t<IKVTEntity> self = GetOuterEntity();
            Check(own->put_Owner(self));
            Check(own->put_Mode(0));
            Check(own->put_ClassId(_bstr_t(spec.progId)));
        } catch (const _com_error& e) {
            if (own) own->Release();
            m_children.ActiveInsurance().erase(key);
            return e.Error();
        }
        member = own;
    }
    return HandOut(member, pVal);
}

// ================================================================================== Current

namespace {

// The help component's collection and its records hold their owner and parent with a reference.
// The employee keeps the view, so those references would keep the employee alive for ever: the
// view's records keep the employee as a parent without a reference, as the employee's own child
// records do, and the collection keeps no owner.
HRESULT ReleaseHoldsOnEmployee(IKVTCollection* coll, IKVTEntity* employee) {
    LONG count = 0;
    HRESULT hr = coll->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        IKVTEntity* item = nullptr;
        hr = coll->get_ItemByIx(i, &item);
        if (FAILED(hr) || !item) break;
        hr = item->put_Parent(nullptr);
        if (SUCCEEDED(hr)) hr = item->put_ParentNoAddRef(employee);
        item->Release();
    }
    if (SUCCEEDED(hr)) hr = coll->put_Owner(nullptr);
    return hr;
}

}  // namespace

HRESULT CEmployee::get_Current(IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    IKVTCollection*& member = m_children.Current();
    try {
        IKVTEntity* company = GetCompany();
        _variant_t from = Late(company, u"ReptFromProcess");
        _variant_t to = Late(company, u"ReptToProcess");
        Check(VariantChangeType(&from, &from, 0, VT_I4));
        Check(VariantChangeType(&to, &to, 0, VT_I4));
        if (from.lVal != m_children.reptFrom || to.lVal != m_children.reptTo) {
            m_children.reptFrom = from.lVal;
            m_children.reptTo = to.lVal;
            if (member) {
                member->Release();
                member = nullptr;
            }
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    if (!member) {
        CLSID clsid{};
        HRESULT hr = KVTCLSIDFromString("VoskHelp.HECurrentCollection", &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTCollection,
                                  reinterpret_cast<void**>(&member));
        // The runs of the company object's range, as it stands now (a caller may have moved it).
        CString runs;
        runs.Format("process BETWEEN %ld AND %ld", static_cast<long>(m_children.reptFrom),
                    static_cast<long>(m_children.reptTo));
        if (SUCCEEDED(hr)) hr = ImplLoadCollection("VoskHelp.HECurrent", &member, 1, runs.GetString());
        if (SUCCEEDED(hr)) hr = ReleaseHoldsOnEmployee(member, GetOuterEntity());
        if (FAILED(hr)) {
            // A collection that could not be filled is not handed to the next caller as if it were.
            if (member) member->Release();
            member = nullptr;
            return hr;
        }
    }
    return HandOut(member, pVal);
}

// ================================================================================== CFTDataVal

HRESULT CEmployee::get_CFTDataVal(BSTR tabName, BSTR FieldName, BSTR* fieldVal) {
    if (!fieldVal) return E_POINTER;
    *fieldVal = nullptr;
    CString value;
    try {
        IKVTEntity* company = GetCompany();
        IDispatch* tabDisp = nullptr;
        Check(company->GetEntity(_bstr_t("VoskCompany.CCustomTab"), tabName, 0, &tabDisp));
        _com_ptr_t<IKVTEntity> tab;
        HRESULT hr = tabDisp->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&tab));
        tabDisp->Release();
        Check(hr);
        LONG isNew = 0;
        Check(tab->get_IsNewObject(&isNew));
        if (!isNew) {
            _variant_t tabId = Late(tab, u"TabId");
            _com_ptr_t<IKVTCollection> fields = As<IKVTCollection>(Late(tab, u"Fields"), IID_IKVTCollection);
            if (!fields) _com_issue_error(E_NOINTERFACE);
            _com_ptr_t<IKVTEntity> field;
            Check(fields->get_ItemByKey(FieldName, &field));
            if (!field) _com_issue_error(E_POINTER);
            CString defaultValue;
            // From here on a failure leaves the value empty, and the default stands in for it.
            try {
                _variant_t source = Late(field, u"Source");
                _variant_t dflt = Late(field, u"DefaultValue");
                CString src = source.vt == VT_BSTR ? Ansi(source.bstrVal) : CString();
                if (dflt.vt == VT_BSTR) defaultValue = Ansi(dflt.bstrVal);
                // "EE[name]" and "CO[name]" name a field of the employee or of its company; any
                // other source keeps the value in the employee's custom tab rows.
                CString inner = src.GetLength() >= 4 ? src.Mid(3, src.GetLength() - 4) : CString();
                if (src.Left(3) == "EE[" || src.Left(3) == "CO[") {
                    _com_ptr_t<IKVTEntity> from = company;
                    if (src.Left(3) == "EE[") from = GetOuterEntity();
                    value = FieldText(from, inner.GetString());
                } else {
                    _variant_t fieldId = Late(field, u"FieldId");
                    _variant_t tabText, fieldText;
                    Check(VariantChangeType(&tabText, &tabId, 0, VT_BSTR));
                    Check(VariantChangeType(&fieldText, &fieldId, 0, VT_BSTR));
                    CString filter = "tabId = " + Quoted(tabText.bstrVal) +
                                     " AND fieldId = " + Quoted(fieldText.bstrVal) + " ";
                    IKVTCollection* rows = nullptr;
                    HRESULT lr = ImplLoadCollection("VoskEmployee.ECustomTabData", &rows, 0, filter);
                    _com_ptr_t<IKVTCollection> held;
                    held.Attach(rows);
                    Check(lr);
                    LONG count = 0;
                    Check(held->get_Count(&count));
                    if (count > 0) {
                        _com_ptr_t<IKVTEntity> first;
                        Check(held->get_ItemByIx(0, &first));
                        value = FieldText(first, "fieldValue");
                    }
                }
            } catch (const _com_error&) {
                value.Empty();
            }
            if (value.IsEmpty() && !defaultValue.IsEmpty()) value = defaultValue;
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    *fieldVal = vosk::AllocBstrFromAnsi(value.GetString());
    return S_OK;
}

// ================================================================================== death benefit

HRESULT CEmployee::get_LastDeathBenefitDateOfPayment(INT iYear, DATE* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    *pVal = COleDateTime(1900, 0, 0, 0, 0, 0).m_dt;
    try {
        IKVTEntity* system = GetSystem();
        BSTR dsn = nullptr;
        Check(system->get_DSN(&dsn));
        CString source = Take(dsn);
        CString connect;
        _com_ptr_t<IKVTEntity> user;
        if (SUCCEEDED(system->get_User(&user)) && user) {
            _variant_t text;
            if (SUCCEEDED(payrecords::GetProperty(user, u"Text", {}, &text)) && text.vt == VT_BSTR)
                connect = Ansi(text.bstrVal);
        }
        CString sql;
        sql.Format("{call GetLastDeathBenefitDateOfPayment(%s, %s, %i)}",
                   AddQuotesAndCleanup(Text(&CEmployee::get_co)).GetString(),
                   AddQuotesAndCleanup(Text(&CEmployee::get_ID)).GetString(), iYear);
        try {
            CKVTDatabaseConnectionManager manager(source.GetString(), connect.GetString());
            CKVTDatabase* db = manager.GetDatabase();
            db->SetQueryTimeout(0);
            CKVTRecordset rs(db);
            rs.Open(sql.GetString());
            if (!rs.IsEOF()) {
                CString checkDate;
                rs.GetFieldValue("checkDate", checkDate);
                *pVal = ParseDate(checkDate.GetString()).m_dt;
            }
            rs.Close();
        } catch (CException* e) {
            char message[512] = {};
            e->GetErrorMessage(message, sizeof message);
            e->Delete();
            LastError = "SQL Error";
            LastErrorExtended = message;
            return E_FAIL;
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

// ================================================================================== deductions and insurance

HRESULT CEmployee::get_DeductionsAndInsurance(IKVTCollection** pVal) {
    return DeductionsAndInsuranceEx(0, pVal);
}

HRESULT CEmployee::DeductionsAndInsuranceEx(LONG UseCopy, IKVTCollection** ppTempDeductionsCollection) {
    if (!ppTempDeductionsCollection) return E_POINTER;
    *ppTempDeductionsCollection = nullptr;
    try {
        _com_ptr_t<IKVTCollection> deductions;
        Check(get_Deductions(&deductions));
        _com_ptr_t<IKVTCollection> result = deductions;
        if (UseCopy) {
            _com_ptr_t<IKVTEntity> self = GetOuterEntity();
            if (!self) return E_NOINTERFACE;
            IKVTCollection* copy = nullptr;
            Check(deductions->Copy(&copy));
            result.Attach(copy);
            Check(result->put_Owner(self));
        }
        _com_ptr_t<IKVTCollection> insurance;
        Check(get_Insurance(&insurance));
        IKVTEntity* company = GetCompany();
        _variant_t checkDateV = Late(company, u"CheckDate");
        Check(VariantChangeType(&checkDateV, &checkDateV, 0, VT_DATE));
        const DATE checkDate = checkDateV.date;
        // The company's deduction codes are loaded from the database on each request: they are
        // read once, when the first row needs a priority, and shared by the rows after it.
        _com_ptr_t<IKVTCollection> codes;
        bool codesRead = false;

        LONG count = 0;
        Check(insurance->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            _com_ptr_t<IKVTEntity> ins;
            Check(insurance->get_ItemByIx(i, &ins));
            if (!ins) continue;
            if (FieldText(ins, "ovDepPlan").CompareNoCase("WAIVED") == 0) continue;
            if (FieldFlag(ins, "deduct") == 0) continue;
            // The check date, kept within the enrolment's dates.
            DATE asOf = FieldDay(ins, "endDate");
            if (asOf > checkDate) asOf = checkDate;
            DATE start = FieldDay(ins, "startDate");
            if (start > checkDate) asOf = start;
            _variant_t asOfV;
            asOfV.vt = VT_DATE;
            asOfV.date = asOf;

            _com_ptr_t<IKVTEntity> plan;
            try {
                plan = As<IKVTEntity>(Late(ins, u"CInsPlan", {asOfV}), IID_IKVTEntity);
            } catch (const _com_error&) {
            }
            if (!plan) continue;
            _variant_t dedCode = Late(plan, u"DedCode");
            _variant_t pretaxCode = Late(plan, u"PretaxDedCode");
            CString after = dedCode.vt == VT_BSTR ? Ansi(dedCode.bstrVal) : CString();
            CString pretax = pretaxCode.vt == VT_BSTR ? Ansi(pretaxCode.bstrVal) : CString();
            if (after.IsEmpty() && pretax.IsEmpty()) continue;
            CString code = FieldFlag(ins, "s125") == 1 ? pretax : after;

            _com_ptr_t<IKVTEntity> row;
            try {
                IKVTEntity* found = nullptr;
                if (SUCCEEDED(result->get_ItemByKeyDate(_bstr_t(code.GetString()), asOf, &found)) && found)
                    row.Attach(found);
            } catch (const _com_error&) {
            }
            if (row) {
                LONG isInsurance = 0;
                Check(AsDeduction(row)->get_IsInsurance(&isInsurance));
                LONG isNew = 0;
                Check(row->get_IsNewObject(&isNew));
                // The employee's own deduction of that code takes precedence.
                if (isInsurance != 1 && isNew != 1) continue;
            } else {
                Check(result->NewItem(&row));
                if (!row) _com_issue_error(E_POINTER);
            }

            Check(row->put_Field(_bstr_t("dcode"), _bstr_t(code.GetString())));
            Check(AsDeduction(row)->put_IsInsurance(1));
            Check(row->put_FieldDate(_bstr_t("startDate"), start));
            Check(row->put_FieldDate(_bstr_t("endDate"), FieldDay(ins, "endDate")));
            Check(row->put_FieldDouble(_bstr_t("arrear"), FieldNumber(ins, "arrear")));
            const double deduction = FieldNumber(ins, "calculatedDeduction");
            double rate = deduction;
            try {
                if (!codesRead) {
                    codes = As<IKVTCollection>(Late(company, u"DeductionCodes"), IID_IKVTCollection);
                    codesRead = true;
                }
                _com_ptr_t<IKVTEntity> dcode;
                if (codes && SUCCEEDED(codes->get_ItemByKey(_bstr_t(code.GetString()), &dcode)) && dcode) {
                    _variant_t priority = Late(dcode, u"Priority");
                    Check(VariantChangeType(&priority, &priority, 0, VT_R8));
                    Check(row->put_FieldLong(_bstr_t("priority"), static_cast<LONG>(priority.dblVal)));
                }
            } catch (const _com_error&) {
            }
            _variant_t net = Late(plan, u"DeductNetOfContribution");
            if (SUCCEEDED(VariantChangeType(&net, &net, 0, VT_I4)) && net.lVal == 1)
                rate = deduction - FieldNumber(ins, "calculatedContribution");
            if (!(rate > 0)) {
                double amount = 0, contribution = 0;
                try {
                    amount = LateNumber(ins, u"DeductionAmount", asOf);
                } catch (const _com_error&) {
                }
                try {
                    contribution = LateNumber(ins, u"PayPeriodContribution", asOf);
                } catch (const _com_error&) {
                }
                rate = amount - contribution < 0 ? 0 : amount - contribution;
            }
            Check(row->put_FieldDouble(_bstr_t("rate"), rate));
            try {
                Check(row->put_FieldDouble(_bstr_t("goal"), LateNumber(ins, u"AnnualPremium", asOf)));
            } catch (const _com_error&) {
            }
            if (FieldNumber(row, "goal") > 0) {
                try {
                    _com_ptr_t<IKVTCollection> ytd;
                    Check(get_YTD(asOf, &ytd));
                    _com_ptr_t<IKVTEntity> total;
                    Check(ytd->get_ItemByKey2(_bstr_t("D"), _bstr_t(code.GetString()), &total));
                    if (total)
                        Check(row->put_FieldDouble(_bstr_t("paidTowardsGoal"), FieldNumber(total, "hours")));
                } catch (const _com_error&) {
                }
            }
            CString misc;
            misc.Format("Insurance Plan: %s", FieldText(ins, "icode").GetString());
            Check(row->put_Field(_bstr_t("miscInfo"), _bstr_t(misc.GetString())));
            // The derived row counts as stored: saving the collection does not write it.
            Check(row->put_IsDirty(0));
        }
        return HandOut(result, ppTempDeductionsCollection);
    } catch (const _com_error& e) {
        return e.Error();
    }
}

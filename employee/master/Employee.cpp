#include "employee/master/Employee.h"

#include <set>
#include <string>
#include <vector>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"

using vosk::paysetup::Check;

CEmployee::CEmployee() {
    TableName = "EInfo";
    KeyFieldName = "id";
    ParentFieldName1 = "CO";
    DescFieldName =
        " (CASE WHEN EInfo.IsBusiness = 1 THEN EInfo.lastname ELSE (CASE WHEN isnull(BusinessName, '') <> '' "
        "THEN BusinessName ELSE EInfo.lastname + ', ' + EInfo.firstname + ' ' + isnull(EInfo.middlename, '') "
        "END) END) ";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by id";
}

// What the employee handed out may outlive it (a script's chained call lets the employee go at
// once): its lists and records forget it before it goes.
CEmployee::~CEmployee() {
    KillChildCollections();
    CString name = "employee";
    try {
        CString co = Text(&CEmployee::get_co), id = Text(&CEmployee::get_ID);
        co.Trim();
        id.Trim();
        if (!co.IsEmpty() || !id.IsEmpty()) name += " " + co + " " + id;
    } catch (const _com_error&) {
    }
    m_children.handOuts.DetachAll(name, {}, {});
}

CString CEmployee::Text(HRESULT (CEmployee::*get)(BSTR*)) {
    BSTR b = nullptr;
    Check((this->*get)(&b));
    CString text(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return text;
}

// ================================================================================== framework

HRESULT CEmployee::ImplSaveChanges() {
    try {
        CString ssn = Text(&CEmployee::get_ssn);
        CString stored = vosk::employee::StoredSsnForm(ssn);
        if (stored != ssn) {
            Check(put_ssn(_bstr_t(stored.GetString())));
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return CKVTEntityBase::ImplSaveChanges();
}

HRESULT CEmployee::ImplPutParentNoAddRef(IKVTEntity* pParent) {
    // The counted form sets the plain link through this member again.
    if (m_puttingParent) return CKVTEntityBase::ImplPutParentNoAddRef(pParent);
    m_puttingParent = true;
    HRESULT hr = CKVTEntityBase::ImplPutParent(pParent);
    m_puttingParent = false;
    return hr;
}

HRESULT CEmployee::ImplGetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) {
    HRESULT hr = CKVTEntityBase::ImplGetEntity(bstrEntityType, bstrEntityID, nMode, ppdisp);
    if (FAILED(hr) || !ppdisp || !*ppdisp) return hr;
    IKVTEntity* record = nullptr;
    if (SUCCEEDED((*ppdisp)->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&record))) && record) {
        _com_ptr_t<IKVTEntity> self = GetOuterEntity();
        HRESULT held = record->put_Parent(self);
        record->Release();
        if (FAILED(held)) {
            (*ppdisp)->Release();
            *ppdisp = nullptr;
            return held;
        }
    }
    return hr;
}

HRESULT CEmployee::KillChildCollections() {
    CSingleLock lock(&EntitySync, TRUE);
    if (m_pPayrollGroupLinks) {
        m_pPayrollGroupLinks->Release();
        m_pPayrollGroupLinks = nullptr;
    }
    ReleaseToDateAndPayCaches();
    m_children.ReleaseAll();
    return CKVTEntityBase::KillChildCollections();
}

HRESULT CEmployee::ImplGetField(const char* name, BSTR* pVal) {
    CString upper(name ? name : "");
    upper.MakeUpper();
    if (upper != "SUPERVISORNAME") return CKVTEntityBase::ImplGetField(name, pVal);
    // The stored name stands whenever the company cannot name the supervisor.
    try {
        CString supervisor = Text(&CEmployee::get_supervisorID);
        if (supervisor.IsEmpty()) return CKVTEntityBase::ImplGetField(name, pVal);
        _variant_t lookup;
        Check(payrecords::GetProperty(GetCompany(), u"EmployeeLookup", {}, &lookup));
        if (lookup.vt != VT_DISPATCH || !lookup.pdispVal) _com_issue_error(E_NOINTERFACE);
        _com_ptr_t<IKVTCollection> people;
        Check(lookup.pdispVal->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&people)));
        _bstr_t key(supervisor.GetString());
        _com_ptr_t<IKVTEntity> person;
        Check(people->get_ItemByKey(key, &person));
        if (!person) _com_issue_error(E_POINTER);
        _variant_t text;
        Check(payrecords::GetProperty(person, u"Name", {}, &text));
        if (text.vt != VT_BSTR) _com_issue_error(DISP_E_TYPEMISMATCH);
        if (!pVal) return E_POINTER;
        *pVal = text.Detach().bstrVal;
        return S_OK;
    } catch (const _com_error&) {
        return CKVTEntityBase::ImplGetField(name, pVal);
    }
}

namespace {

// Records that tie an employee to payrolls and filings. While any remain the employee stays: its
// history must keep the record it was paid under.
const char* const kHistoryTables[] = {"EPayHist", "EPayEntry", "EPayManual", "EPayPrecalc", "EYtd", "HECurrent"};

// Records that belong to the employee alone, keyed by its company and number: they go with it, so
// that nothing of it is left for a later employee given the same number to inherit.
const char* const kOwnTables[] = {
    "ERate", "ETax", "EDed", "EFringe", "EDirDep", "EAutoPay", "EDept", "E401k", "ECheckAttribute",
    "EPWFringeModification", "EPWProcessModification", "EInfoEmpTypeHistory", "EAccrPrecalc", "EIns",
    "ECobraEvent", "EmployeeACACoverage", "EmployeeACAAffordability", "EBenefitPackageStatus",
    "EBenefitPackageStatusDetail", "EDep", "EEmerg", "EPrevEmpl", "EEVS", "EVeteranStatus", "EEvent",
    "EWarning", "ECertification", "ELicense", "ESkill", "ETraining", "EReview", "EServices",
    "ECompanyAsset", "EFamilyMedicalLeave", "ELeave", "EDisability", "EOsha", "EmployeeNotes",
    "ECustomTableData", "ECustomTabData", "EPicture", "EEdu", "EAddress", "EmployeeFutureChanges",
    "EmployeePositionHistory", "EmployeeKioskElectionSettings", "EmployeeKioskMessages", "EHireSource",
    "CPayrollGroupMember", "ECostCenterSupervisors", "EmployeeACACoverageDependents", "EmployeeACAData", "EWotc",
    "EInsCoveredDep", "EInsBeneficiary", "EFamilyMedicalLeaveEvents"};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Runs one statement with the employee's company and number as its two parameters.
vosk::sql::BatchResult RunForEmployee(vosk::sql::Connection* conn, const std::string& sql,
                                      const std::string& co, const std::string& id) {
    return conn->Execute(sql, {vosk::sql::Value::Text(co), vosk::sql::Value::Text(id)});
}

}  // namespace

HRESULT CEmployee::ImplDelete() {
    int isNew = 0;
    HRESULT hr = ImplGetIsNewObject(&isNew);
    if (FAILED(hr)) return hr;
    if (isNew) return CKVTEntityBase::ImplDelete();  // nothing stored, nothing of it to remove
    std::string co, id;
    try {
        co = vosk::AnsiToUtf8(Text(&CEmployee::get_co).GetString());
        id = vosk::AnsiToUtf8(Text(&CEmployee::get_ID).GetString());
    } catch (const _com_error& e) {
        return e.Error();
    }
    const std::string where = " WHERE co = ? AND ID = ?";
    CKVTDatabase* db = nullptr;
    bool ownTransaction = false;
    auto rollback = [&] {
        if (!ownTransaction || !db) return;
        try {
            db->Rollback();
        } catch (CException* e) {
            e->Delete();
        }
    };
    try {
        // The thread's framework connection, which the links' and the row's own deletes use too:
        // one transaction covers them all. Inside a caller's transaction the caller commits.
        db = &vosk::voskole::Database(GetDSN());
        vosk::sql::Connection* conn = db->GetConnection();
        // A table the database does not have holds nothing of the employee.
        std::set<std::string> present;
        vosk::sql::BatchResult objects = conn->Execute("SELECT name FROM sysobjects WHERE type IN ('U', 'V')");
        if (!objects.resultSets.empty())
            for (const auto& row : objects.resultSets[0].rows) present.insert(Upper(row[0].AsText()));
        auto has = [&](const char* table) { return present.count(Upper(table)) > 0; };
        for (const char* table : kHistoryTables) {
            if (!has(table)) continue;
            vosk::sql::BatchResult r = RunForEmployee(conn, std::string("SELECT COUNT(*) FROM ") + table + where, co, id);
            if (!r.resultSets.empty() && !r.resultSets[0].rows.empty() && r.resultSets[0].rows[0][0].AsInteger() > 0) {
                CString ext;
                ext.Format("The employee has rows in %s.", table);
                return Error(E_FAIL, "The employee has payroll history and cannot be deleted.", ext.GetString());
            }
        }
        ownTransaction = conn->TransactionCount() == 0;
        if (ownTransaction) db->BeginTrans();

        // The payroll-group links, as records (a link that cannot be removed keeps the employee).
        IDispatch* disp = nullptr;
        hr = get_PayrollGroupLinks(&disp);
        if (SUCCEEDED(hr)) {
            IKVTCollection* links = nullptr;
            hr = disp->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&links));
            disp->Release();
            if (SUCCEEDED(hr)) {
                hr = links->DeleteAll();
                links->Release();
            }
        }
        if (SUCCEEDED(hr)) {
            if (has("EAccrBalanceHistory") && has("EAccr")) {
                RunForEmployee(conn,
                               "DELETE FROM EAccrBalanceHistory WHERE EAccrId IN (SELECT GUIDFIELD FROM EAccr" +
                                   where + ")",
                               co, id);
                vosk::voskole::NoteTableWrite("EAccrBalanceHistory");
            }
            std::vector<const char*> tables(std::begin(kOwnTables), std::end(kOwnTables));
            tables.push_back("EAccr");
            for (const char* table : tables) {
                if (!has(table)) continue;
                vosk::sql::BatchResult r = RunForEmployee(conn, std::string("DELETE FROM ") + table + where, co, id);
                if (r.rowsAffected != 0) vosk::voskole::NoteTableWrite(table);
            }
            hr = CKVTEntityBase::ImplDelete();
        }
        if (FAILED(hr)) {
            rollback();
            return hr;
        }
        if (ownTransaction) db->CommitTrans();
    } catch (const vosk::sql::Error& e) {
        rollback();
        return Error(E_FAIL, "Unable to delete the employee.", vosk::Utf8ToAnsi(e.what()).c_str());
    } catch (CException* e) {
        rollback();
        return Error(E_FAIL, e, "Unable to delete the employee.");
    }
    // The cached lists hold records that are gone.
    KillChildCollections();
    return S_OK;
}

HRESULT CEmployee::ImplLoadCollection(CString progId, IKVTCollection** ppCollection, LONG nMode,
                                      const char* filter) {
    CLSID clsid{};
    IKVTEntity* prototype = nullptr;
    HRESULT hr = vosk::voskole::ClassIdOf(progId.GetString(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity,
                              reinterpret_cast<void**>(&prototype));
    if (FAILED(hr)) {
        CString text = "Could not create object " + progId;
        return Error(hr, text.GetString(), nullptr);
    }
    BSTR bstrFilter = filter ? vosk::AllocBstrFromAnsi(filter) : nullptr;
    try {
        // -1 (XCollection) is the employee's own mode; other negative modes are to-date keys. A class that refuses the mode (one whose
        // mode chooses its table among fixed ones) keeps its own: only the creation and the fill
        // decide the answer.
        prototype->put_Mode(nMode == -1 ? m_nMode : nMode);
        _com_ptr_t<IKVTEntity> outer = GetOuterEntity();
        Check(prototype->put_Parent(outer));
        // The records are read here, not taken from the company's quick-list helper: the helper the
        // company hands out is made afresh for each request (so it saves no reads), and it groups
        // the rows of every company by employee number alone, so its list may hold another
        // company's records; handed to the fill as well, every record would come twice.
        _bstr_t cls(progId.GetString());
        hr = prototype->FillFilteredCollection(cls, bstrFilter, nullptr, ppCollection);
    } catch (const _com_error& e) {
        hr = e.Error();
    }
    SysFreeString(bstrFilter);
    prototype->Release();
    // Every list the employee fills may reach a caller who keeps it longer than the employee
    // lives: it is known to the hand-outs, which detach it when the employee goes.
    if (SUCCEEDED(hr) && *ppCollection) {
        CSingleLock lock(&EntitySync, TRUE);
        m_children.handOuts.Track(*ppCollection);
    }
    return hr;
}

// ================================================================================== IKVTEmployee

HRESULT CEmployee::get_cc(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    try {
        HRESULT (CEmployee::*centres[])
        (BSTR*) = {&CEmployee::get_cc1, &CEmployee::get_cc2, &CEmployee::get_cc3, &CEmployee::get_cc4,
                   &CEmployee::get_cc5};
        CString joined;
        for (auto get : centres) {
            CString c = Text(get);
            if (!c.IsEmpty()) joined += c + "-";
        }
        if (!joined.IsEmpty()) joined = joined.Left(joined.GetLength() - 1);
        *pVal = vosk::AllocBstrFromAnsi(joined.GetString());
        return S_OK;
    } catch (const _com_error& e) {
        return e.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CEmployee::get_nextRaiseDate(DATE*) {
    return E_NOTIMPL;
}
HRESULT CEmployee::get_lastReviewDate(DATE*) {
    return E_NOTIMPL;
}
HRESULT CEmployee::get_lastReviewRating(BSTR*) {
    return E_NOTIMPL;
}
HRESULT CEmployee::get_nextReviewDate(DATE*) {
    return E_NOTIMPL;
}

HRESULT CEmployee::get_ForceReloadOfCachedItems(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_nForceReloadOfCachedItems;
    return S_OK;
}

HRESULT CEmployee::put_ForceReloadOfCachedItems(LONG newVal) {
    m_nForceReloadOfCachedItems = newVal;
    return S_OK;
}

HRESULT CEmployee::get_PayrollGroupLinks(IDispatch** pVal) {
    CSingleLock lock(&EntitySync, TRUE);
    if (!m_pPayrollGroupLinks) {
        BSTR identity = nullptr;
        HRESULT hr = ImplGetGuidColumn(&identity);
        if (FAILED(hr)) return hr;
        CString filter =
            "identity1='" + payrecords::SqlQuoted(CString(vosk::BstrToAnsi(identity).c_str())) + "'";
        SysFreeString(identity);
        hr = ImplLoadCollection("VoskEmployee.LEmployeePayrollGroup", &m_pPayrollGroupLinks, 0, filter);
        if (FAILED(hr)) return hr;
    }
    if (!pVal) return E_POINTER;
    return m_pPayrollGroupLinks->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pVal));
}

// ================================================================================== own

IKVTEntity* CEmployee::GetCompany() {
    return payrecords::LinkCompany(m_company, GetOuterEntity());
}

IKVTEntity* CEmployee::GetSystem() {
    return payrecords::LinkSystem(m_system, GetOuterEntity());
}

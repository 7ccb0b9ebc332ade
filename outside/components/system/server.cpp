// The system component: the installation object (data source and user from the runtime home's
// settings) and the generic collection. Its records are in records.h and the headers it includes;
// the module and the object map are in module.cpp.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"
#include "outside/components/system/billing.h"
#include "outside/components/system/codelimit.h"
#include "outside/components/system/filelocations.h"
#include "outside/components/system/keptlookups.h"
#include "outside/components/system/payrollrun.h"
#include "outside/components/system/records.h"
#include "outside/components/system/reports.h"
#include "outside/components/system/specengine.h"
#include "outside/components/system/taxtable.h"
#include "outside/components/system/taxtasks.h"
#include "outside/jobs/job.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/settings.h"
#include "outside/voskole/tablewatch.h"
#include "platform/atl/objectrow.h"
#include "platform/mfc/sync.h"
#include "platform/registry/home.h"
#include "platform/sql/sql.h"

namespace vosk::components {
namespace {

// ------------------------------------------------------------------------------ system

class CSystem : public CRecordEntity<CSystem, IKVTSystem>, public CComCoClass<CSystem, &CLSID_System> {
public:
    VOSK_RECORD_CLASS(CSystem, IKVTSystem, "VoskSystem.System", IDR_SYSTEM)
    HRESULT get_TaxCodes(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CSTaxCode>(this, pVal);
    }
    // Asked for each employee tax of every paycheck: a copy of the one kept code, where the list
    // would copy every code of the installation for the one looked up.
    HRESULT get_TaxCodeByKey(BSTR tcode, IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        HRESULT hr = KeptLookups::KeptItemByKey<CSTaxCode>(this, vosk::BstrView(tcode), pVal);
        if (FAILED(hr) || *pVal) return hr;
        if (hr == S_OK) return Error(E_INVALIDARG, "The item was not found in the collection.", "");
        IKVTCollection* codes = nullptr;
        hr = get_TaxCodes(&codes);
        if (FAILED(hr)) return hr;
        hr = codes->get_ItemByKey(tcode, pVal);
        codes->Release();
        return hr;
    }
    HRESULT get_Relationships(IKVTCollection** pVal) override { return LoadRecords<CSRelationship>(this, "", pVal); }
    HRESULT get_Users(IKVTCollection** pVal) override { return LoadRecords<CUser>(this, "", pVal); }
    HRESULT get_SyncServers(IKVTCollection** pVal) override { return LoadRecords<CSSyncServer>(this, "", pVal); }
    HRESULT get_Preparers(IKVTCollection** pVal) override { return LoadRecords<CSPreparer>(this, "", pVal); }
    HRESULT TaxLiabilities(DATE from, DATE to, BSTR bstrFilter, LONG, IKVTCollection** ppVal) override {
        // A liability dated on the last day counts whatever its time of day.
        const std::string dated = "COALESCE(liabilityDate, checkDate)";
        std::string condition = dated + " >= " + SqlDate(from) + " AND " + dated + " < " + SqlDate(to + 1);
        const std::string filter = BstrToAnsi(bstrFilter);
        if (!filter.empty()) condition += " AND (" + filter + ")";
        return LoadRecords<CSTaxLiability>(this, condition, ppVal);
    }
    HRESULT get_TaxPreparers(IKVTCollection** pVal) override { return get_Preparers(pVal); }
    // The folders by role; a role the filing steps use that the table lacks is its folder under the
    // runtime home.
    HRESULT get_FileLocations(IKVTCollection** pVal) override {
        HRESULT hr = LoadRecords<CSFileLocation>(this, "", pVal);
        if (FAILED(hr)) return hr;
        for (const auto& role : CSFileLocation::kDefaults) {
            IKVTEntity* found = nullptr;
            if (SUCCEEDED((*pVal)->get_ItemByKey(CComBSTR(role.role), &found))) {
                found->Release();
                continue;
            }
            SetErrorInfo(0, nullptr);
            CComObject<CSFileLocation>* location = nullptr;
            hr = NewObject(&location);
            if (FAILED(hr)) break;
            location->put_Parent(Self());
            hr = location->InitEmpty();
            if (SUCCEEDED(hr)) hr = location->PutFieldText("folderName", role.role);
            if (SUCCEEDED(hr)) hr = location->PutFieldText("path", vosk::FilesHome() + "/" + role.underHome);
            if (SUCCEEDED(hr)) hr = (*pVal)->Add(location->Self());
            location->Release();
            if (FAILED(hr)) break;
        }
        if (FAILED(hr)) {
            (*pVal)->Release();
            *pVal = nullptr;
        }
        return hr;
    }
    HRESULT get_W2Boxes(IKVTCollection** pVal) override { return LoadRecords<CSW2Box>(this, "", pVal); }
    HRESULT get_Countries(IKVTCollection** pVal) override { return LoadRecords<CSCountry>(this, "", pVal); }
    HRESULT W2EarningTypes(DATE asOf, BSTR order, IKVTCollection** ppVal) override {
        return W2CodeTypes("E", asOf, order, ppVal);
    }
    HRESULT W2DeductionTypes(DATE asOf, BSTR order, IKVTCollection** ppVal) override {
        return W2CodeTypes("D", asOf, order, ppVal);
    }
    HRESULT get_VerificationTests(IKVTCollection** pVal) override {
        return LoadRecords<CSVerificationTest>(this, "", pVal);
    }
    // The first row of the settings; an installation whose table holds none calculates its
    // payrolls itself.
    HRESULT get_SiteSettings(IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        HRESULT hr = LoadRecord<CSSiteSettings>(this, "", pVal);
        if (FAILED(hr) || *pVal) return hr;
        CComObject<CSSiteSettings>* settings = nullptr;
        hr = NewObject(&settings);
        if (FAILED(hr)) return hr;
        settings->put_Parent(Self());
        hr = settings->InitEmpty();
        if (SUCCEEDED(hr)) hr = settings->PutFieldText("siteName", "Local");
        if (SUCCEEDED(hr)) hr = settings->PutFieldText("processingSite", "1");
        if (SUCCEEDED(hr)) {
            *pVal = settings->Self();
            return S_OK;
        }
        settings->Release();
        return hr;
    }
    // The folders of the table; "Documents" defaults to the runtime home's documents folder.
    HRESULT get_Folders(IKVTCollection** pVal) override {
        HRESULT hr = LoadRecords<CSFolder>(this, "", pVal);
        if (FAILED(hr)) return hr;
        IKVTEntity* docs = nullptr;
        if (SUCCEEDED((*pVal)->get_ItemByKey(CComBSTR(u"Documents"), &docs))) {
            docs->Release();
            return S_OK;
        }
        SetErrorInfo(0, nullptr);
        CComObject<CSFolder>* folder = nullptr;
        hr = NewObject(&folder);
        if (FAILED(hr)) return hr;
        folder->put_Parent(Self());
        hr = folder->InitEmpty();
        if (SUCCEEDED(hr)) hr = folder->PutFieldText("folderName", "Documents");
        if (SUCCEEDED(hr)) hr = folder->PutFieldText("path", vosk::FilesHome() + "/documents/");
        if (SUCCEEDED(hr)) hr = (*pVal)->Add(folder->Self());
        folder->Release();
        return hr;
    }
    HRESULT get_Banks(IKVTCollection** pVal) override { return LoadRecords<CSBank>(this, "", pVal); }
    HRESULT get_Printers(IKVTCollection** pVal) override { return LoadRecords<CSPrinter>(this, "", pVal); }
    HRESULT get_Companies(IKVTCollection** pVal) override {
        return FillFilteredCollection(CComBSTR(u"VoskCompany.Company"), CComBSTR(u"0"), nullptr, pVal);
    }
    HRESULT NewHireStateRules(BSTR bstrFilter, BSTR bstrOrder, IKVTCollection** ppVal) override {
        std::string order = BstrToAnsi(bstrOrder);
        return LoadRecords<CSNewHireStateRule>(this, BstrToAnsi(bstrFilter), ppVal, order);
    }
    HRESULT get_UserName(BSTR* pVal) override { return OutText(SettingsUser(), pVal); }
    HRESULT get_CodeLimits(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CSCodeLimit>(this, pVal);
    }
    HRESULT BankRecRecords(BSTR co, BSTR bstrFilter, double amountFrom, double amountTo, LONG checkNumberFrom,
                           LONG checkNumberTo, LONG maxRows, IKVTCollection** ppVal) override;
    HRESULT get_Services(IKVTCollection** pVal) override { return LoadRecords<CSService>(this, "", pVal); }

private:
    // The W-2 types of one kind ("E" earnings, "D" deductions) in force on `asOf`, by type code
    // (the order "ORDER by code" asks for; no other order is taken from a caller).
    HRESULT W2CodeTypes(const char* kind, DATE asOf, BSTR order, IKVTCollection** ppVal) {
        (void)order;
        std::string where = std::string("kind = '") + kind + "' AND startDate <= " + SqlDate(asOf) +
                            " AND (endDate IS NULL OR endDate >= " + SqlDate(asOf) + ")";
        std::string sort = "ORDER BY typeCode, startDate";
        return LoadRecords<CSW2CodeType>(this, where, ppVal, sort);
    }

public:
    HRESULT get_Form1099Fields(BSTR filter, IKVTCollection** pVal) override {
        return LoadRecords<CS1099Field>(this, BstrToAnsi(filter), pVal);
    }
    HRESULT get_PayrollRunTypes(IKVTCollection** pVal) override {
        return LoadRecords<CSPayrollRunType>(this, "", pVal);
    }
    // The options of the run type whose identity is given (letter case of the text ignored).
    HRESULT RunTypeBillingOptions(BSTR runTypeIdentity, IKVTCollection** pVal) override {
        std::string id = BstrToAnsi(runTypeIdentity);
        if (id.size() > 2 && id.front() == '{' && id.back() == '}') id = id.substr(1, id.size() - 2);
        return LoadRecords<CSPayrollRunTypeBillingOption>(this, "UPPER(runTypeGuid) = UPPER(" + SqlText(id) + ")",
                                                          pVal);
    }
    HRESULT CreateInvoice(BSTR co, DATE invoiceDate, LONG processNumber, BSTR* pVal) override;
    HRESULT get_BillingCodes(IKVTCollection** pVal) override {
        return LoadRecords<CSBillingCode>(this, "", pVal);
    }
    HRESULT get_BillingTables(IKVTCollection** pVal) override {
        return LoadRecords<CSBillingTable>(this, "", pVal);
    }
    HRESULT get_BillingProducts(IKVTCollection** pVal) override {
        return LoadRecords<CSBillingProduct>(this, "", pVal);
    }
    HRESULT get_GeneralLedger(IDispatch** pVal) override {
        return NewService<CSGeneralLedger, IKVTSGeneralLedger>(pVal);
    }
    HRESULT get_BankAccounts(IKVTCollection** pVal) override {
        return LoadRecords<CSBankAccount>(this, "", pVal);
    }
    HRESULT get_SBGL(IDispatch** pVal) override;
    HRESULT get_TaxTasks(IKVTSTaxTasks** pVal) override {
        HRESULT hr = NewService<CSTaxTasks, IKVTSTaxTasks>(pVal);
        if (SUCCEEDED(hr)) static_cast<CSTaxTasks*>(*pVal)->SetSystem(Self());
        return hr;
    }
    HRESULT get_reportLibrary(IKVTReportLibrary** pVal) override {
        HRESULT hr = NewService<CReportLibrary, IKVTReportLibrary>(pVal);
        if (SUCCEEDED(hr)) static_cast<CReportLibrary*>(*pVal)->SetSystem(Self());
        return hr;
    }
    HRESULT get_reportHelper(IKVTReportHelper** pVal) override {
        HRESULT hr = NewService<CReportHelper, IKVTReportHelper>(pVal);
        if (SUCCEEDED(hr)) static_cast<CReportHelper*>(*pVal)->SetSystem(Self());
        return hr;
    }
    HRESULT get_ServiceCatalogue(IKVTCollection** pVal) override {
        return LoadRecords<CSServiceCatalog>(this, "", pVal);
    }
    HRESULT get_PayrollHooks(IKVTCollection** pVal) override { return LoadRecords<CSPayrollHook>(this, "", pVal); }
    HRESULT NumericSetting(BSTR name, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        EnsureDsn();
        std::string setting = BstrToAnsi(name);
        try {
            auto rows = SelectRows(m_strDSN.GetString(),
                                   "SELECT numberValue FROM SSetting WHERE name = " + SqlText(setting));
            if (!rows.empty()) *pVal = std::atoi(rows[0][0].c_str());
            return S_OK;
        } catch (CException* e) {
            return Error(E_FAIL, "Unable to read the setting " + setting + ".", TakeExceptionText(e));
        }
    }
    // The new-hire step's lists: set-ups, the states' defaults and the specifications by name.
    HRESULT newHireSetups(BSTR filter, BSTR orderBy, IKVTCollection** ppVal) override {
        return LoadRecords<CSNewHireSetup>(this, BstrToAnsi(filter), ppVal, BstrToAnsi(orderBy));
    }
    HRESULT newHireInfos(BSTR filter, BSTR orderBy, IKVTCollection** ppVal) override {
        return LoadRecords<CSNewHireInfo>(this, BstrToAnsi(filter), ppVal, BstrToAnsi(orderBy));
    }
    HRESULT specs(BSTR filter, BSTR orderBy, IKVTCollection** ppVal) override {
        return LoadRecords<CSSpecByName>(this, BstrToAnsi(filter), ppVal, BstrToAnsi(orderBy));
    }
    HRESULT get_subscriptions(IKVTCollection** pVal) override { return LoadRecords<CSSubscription>(this, "", pVal); }
    HRESULT get_jobQueue(IDispatch** pVal) override { return get_JobSubmitter(pVal); }
    HRESULT get_directories(IKVTCollection** pVal) override { return get_FileLocations(pVal); }
    HRESULT get_JobSubmitter(IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        EnsureDsn();
        *pVal = vosk::jobs::NewJobSubmitter(m_strDSN.GetString());
        return S_OK;
    }
    // "Company" is the company's short name: GetEntity takes it for "VoskCompany.Company".
    HRESULT GetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) override {
        if (Lower(BstrToAnsi(bstrEntityType)) == "company") {
            BSTR full = AnsiBstr("VoskCompany.Company");
            HRESULT hr = Call([&] { return ImplGetEntity(full, bstrEntityID, nMode, ppdisp); });
            SysFreeString(full);
            return hr;
        }
        return Call([&] { return ImplGetEntity(bstrEntityType, bstrEntityID, nMode, ppdisp); });
    }
    HRESULT get_Variables(IKVTCollection** pVal) override { return LoadRecords<CSVariable>(this, "", pVal); }
    HRESULT get_TaxableBenefits(IKVTCollection** pVal) override {
        return LoadRecords<CSTaxableBenefit>(this, "", pVal);
    }
    HRESULT CodeLimitRows(BSTR bstrFilter, BSTR bstrOrder, IKVTCollection** ppVal) override {
        return LoadRecords<CSTaxableBenefit>(this, BstrToAnsi(bstrFilter), ppVal, BstrToAnsi(bstrOrder));
    }
    // The installation's user unless one was given. The settings' user is looked up once and kept
    // while its table is unchanged (no write of this process, no change from outside) and the
    // settings name the same user: a payroll asks for it at every paycheck, and most installations
    // have no row for it, so each lookup found nothing again. Every caller gets a copy of its own.
    HRESULT get_User(IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        HRESULT hr = ImplGetUser(pVal);
        if (FAILED(hr) || *pVal) return hr;
        const std::string name = CUser::SettingsName();
        const char* table = CUser::Desc().table;
        static const vosk::voskole::TableWatch& watch = vosk::voskole::TableWatch::For(table, true);
        std::lock_guard<std::mutex> guard(m_settingsUserLock);
        if (m_settingsUser && m_settingsUserName == name &&
            m_settingsUserWrites == vosk::voskole::TableWriteCount(table) &&
            m_settingsUserOutside == watch.OutsideChanges(m_settingsUser->GetDSN()))
            return m_settingsUser->CopyTo(pVal);
        CComObject<CUser>* user = nullptr;
        hr = NewObject(&user);
        if (FAILED(hr)) return hr;
        _com_ptr_t<IKVTEntity> held(user->Self(), false);
        // taken before the read: a write while it runs makes the next call read again
        const unsigned long long writes = vosk::voskole::TableWriteCount(table);
        const unsigned long long outside = watch.OutsideChanges(user->GetDSN());
        user->LoadFromSettings(name);
        m_settingsUser = user;
        m_settingsUserHeld = held;
        m_settingsUserName = name;
        m_settingsUserWrites = writes;
        m_settingsUserOutside = outside;
        return user->CopyTo(pVal);
    }
    HRESULT get_DSN(BSTR* pVal) override {
        EnsureDsn();
        return OutText(m_strDSN.GetString(), pVal);
    }
    // The system has no table of its own, so no fields.
    HRESULT Init() override {
        CSingleLock lock(&GetClassLock(), TRUE);
        if (!GetClassInitialized()) {
            GetClassEntityName() = "System";
            SetClassInitialized();
        }
        return S_OK;
    }

private:
    // The settings' user as get_User last read it, and what it was read at.
    CComObject<CUser>* m_settingsUser = nullptr;
    _com_ptr_t<IKVTEntity> m_settingsUserHeld;  // the reference that keeps it
    std::mutex m_settingsUserLock;
    std::string m_settingsUserName;
    unsigned long long m_settingsUserWrites = 0, m_settingsUserOutside = 0;

    // A new service object of class C on this system's data source, handed out through its face.
    template <class C, class Face, class Out>
    HRESULT NewService(Out** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        CComObject<C>* made = nullptr;
        HRESULT hr = NewObject(&made);
        if (FAILED(hr)) return hr;
        EnsureDsn();
        made->SetDsn(m_strDSN.GetString());
        *pVal = static_cast<Out*>(static_cast<Face*>(made));
        return S_OK;
    }
};

// A new invoice row: the next number of the service bureau's invoices, the company code as
// text1 and the invoice's identity as text2 (what the ledger books it under).
HRESULT CSystem::CreateInvoice(BSTR co, DATE invoiceDate, LONG processNumber, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::string company = BstrToAnsi(co);
    while (!company.empty() && company.back() == ' ') company.pop_back();
    if (company.empty()) return Error(E_INVALIDARG, "An invoice needs a company code.");
    return Call([&]() -> HRESULT {
        std::string guid = CreateGuid().GetString();
        std::string dsn = m_strDSN.GetString();
        try {
            auto rows = SelectRows(dsn, "SELECT COUNT(*) FROM Company WHERE co = " + SqlText(company));
            if (rows.empty() || rows[0][0] == "0")
                return Error(E_INVALIDARG, "Company " + company + " does not exist; no invoice was created.");
            ExecuteStatement(dsn,
                          "INSERT INTO SInvoices (invoiceguid, co, invoiceDate, process, number, text1, text2, amount, "
                          "amount2) SELECT " +
                              SqlText(guid) + ", " + SqlText(company) + ", " + SqlDate(invoiceDate) + ", " +
                              std::to_string(processNumber) + ", ISNULL(MAX(number), 0) + 1, " + SqlText(company) +
                              ", " + SqlText(guid) + ", 0, 0 FROM SInvoices");
        } catch (CException* e) {
            std::string text = "Database error.";
            if (auto* dbe = dynamic_cast<CDBException*>(e)) text = dbe->m_strError.GetString();
            e->Delete();
            return Error(E_FAIL, "Unable to create an invoice for company " + company + ".", text);
        }
        *pVal = AnsiBstr(guid);
        return S_OK;
    });
}

// The ledger is the company component's class: one ledger for the installation and its
// companies. It writes on the installation's data source, so a system object working on another
// one is refused rather than given a ledger of the wrong database.
HRESULT CSystem::get_SBGL(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    EnsureDsn();
    std::string dsn = m_strDSN.GetString(), installation = SettingsDsn();
    if (strcasecmp(dsn.c_str(), installation.c_str()) != 0)
        return Error(E_FAIL, "The service-bureau ledger is kept on the data source " + installation +
                                 "; this system works on " + dsn + ".");
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"VoskCompany.SBGL", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(pVal));
    if (FAILED(hr)) return Error(hr, "The service-bureau ledger (VoskCompany.SBGL) is not available.");
    return S_OK;
}

// The bounds are numbers the method writes itself; the filter is the caller's SQL condition and
// the company a quoted value.
HRESULT CSystem::BankRecRecords(BSTR co, BSTR bstrFilter, double amountFrom, double amountTo, LONG checkNumberFrom,
                                LONG checkNumberTo, LONG maxRows, IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    std::string company = BstrToAnsi(co);
    while (!company.empty() && company.back() == ' ') company.pop_back();
    if (company.empty()) return Error(E_INVALIDARG, "Bank reconciliation records are read for a company.");
    auto number = [](double v) {
        std::ostringstream out;
        out.precision(15);
        out << v;
        return out.str();
    };
    std::string where = "co = " + SqlText(company);
    std::string filter = BstrToAnsi(bstrFilter);
    if (filter.find_first_not_of(' ') != std::string::npos) where += " AND (" + filter + ")";
    if (amountFrom != 0) where += " AND amount >= " + number(amountFrom);
    if (amountTo != 0) where += " AND amount <= " + number(amountTo);
    if (checkNumberFrom != 0) where += " AND checkNumber >= " + std::to_string(checkNumberFrom);
    if (checkNumberTo != 0) where += " AND checkNumber <= " + std::to_string(checkNumberTo);
    if (maxRows > 0)
        where = "guidfield IN (SELECT TOP " + std::to_string(maxRows) + " guidfield FROM SBankRec WHERE " + where +
                " ORDER BY checkDate, checkNumber)";
    return LoadRecords<CSBankRec>(this, where, ppVal);
}

// ------------------------------------------------------------------------------ collection

class CGenericCollection : public CRecordCollectionBase,
                           public CComCoClass<CGenericCollection, &CLSID_GenericCollection> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_GENERICCOLLECTION)
};

}  // namespace
}  // namespace vosk::components

VOSK_OBJECT_ROW(CLSID_System, vosk::components::CSystem);
VOSK_OBJECT_ROW(CLSID_GenericCollection, vosk::components::CGenericCollection);

// The system component: the installation object (data source and user from the runtime home's
// settings), its records (users, folders, tax codes with details, tables and related codes,
// new-hire set-ups and state rules, banks, printers) and the generic collection.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

#include "outside/components/common/banknumbers.h"
#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"
#include "outside/components/system/billing.h"
#include "outside/components/system/codelimit.h"
#include "outside/components/system/keptlookups.h"
#include "outside/components/system/payrollrun.h"
#include "outside/components/system/taxtable.h"
#include "outside/components/system/taxtasks.h"
#include "outside/jobs/job.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/settings.h"
#include "outside/voskole/tablewatch.h"
#include "platform/atl/servermodule.h"
#include "platform/mfc/sync.h"
#include "platform/registry/home.h"
#include "platform/sql/sql.h"

CComModule _Module;

namespace vosk_midl_VOSKEMPLOYEELib {
const vosk::tlb::Library* Tables();
}
namespace vosk_midl_VOSKSYSTEMLib {
const vosk::tlb::Library* Tables();
}

namespace vosk::components {

const vosk::tlb::Library* const* ServerLibraries(int* count) {
    static const vosk::tlb::Library* const libs[] = {vosk_midl_VOSKSYSTEMLib::Tables(),
                                                     vosk_midl_VOSKEMPLOYEELib::Tables()};
    *count = 2;
    return libs;
}

namespace {

constexpr UINT IDR_SYSTEM = 101;
constexpr UINT IDR_USER = 102;
constexpr UINT IDR_SFOLDER = 103;
constexpr UINT IDR_STAXCODE = 104;
constexpr UINT IDR_STAXCODEDETAIL = 105;
constexpr UINT IDR_SNEWHIRESETUP = 107;
constexpr UINT IDR_SNEWHIRESTATERULE = 108;
constexpr UINT IDR_SBANK = 109;
constexpr UINT IDR_SPRINTER = 110;
constexpr UINT IDR_GENERICCOLLECTION = 111;
constexpr UINT IDR_SBANKACCOUNT = 126;
constexpr UINT IDR_SJOB = 128;
constexpr UINT IDR_SJOBCLASS = 129;
constexpr UINT IDR_STAXFORMPROCESS = 130;
constexpr UINT IDR_S1099FIELD = 131;
constexpr UINT IDR_SW2BOX = 132;
constexpr UINT IDR_SCOUNTRY = 133;
constexpr UINT IDR_SRELATIONSHIP = 150;
constexpr UINT IDR_SSITESETTINGS = 171;
constexpr UINT IDR_SSYNCSERVER = 172;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string DateLiteral(DATE d) {
    return "'" + vosk::sql::OleToCanonicalDate(std::floor(d)) + "'";
}

// ------------------------------------------------------------------------------ user

class CUser : public CRecordEntity<CUser, IKVTUser>, public CComCoClass<CUser, &CLSID_User> {
public:
    VOSK_RECORD_CLASS(CUser, IKVTUser, "VoskSystem.User", IDR_USER)
    // The login text: "Root" for an administrator, the user name otherwise.
    HRESULT get_Text(BSTR* pVal) override {
        return OutText(IsAdminUser() ? std::string("Root") : UserName(), pVal);
    }
    HRESULT get_UserName(BSTR* pVal) override { return OutText(UserName(), pVal); }
    HRESULT get_IsAdmin(LONG* pVal) override { return OutLong(IsAdminUser() ? 1 : 0, pVal); }
    HRESULT GetDatabaseUser(BSTR* pVal) override { return get_Text(pVal); }

    // The name of the user the settings name ("Root" when they name none).
    static std::string SettingsName() {
        std::string name = GetRegKeyValue("User").GetString();
        return name.empty() ? "Root" : name;
    }
    // Takes the user the settings name, with its record when it has one.
    void LoadFromSettings() { LoadFromSettings(SettingsName()); }
    void LoadFromSettings(const std::string& name) {
        m_fromSettings = true;
        BSTR id = AnsiBstr(name);
        Load(id, 0);
        SysFreeString(id);
    }
    // A copy of this user, as a fresh LoadFromSettings would make it.
    HRESULT CopyTo(IKVTEntity** out) {
        *out = nullptr;
        HRESULT hr = Self()->Clone(0, out);
        if (FAILED(hr)) return hr;
        if (auto* copy = dynamic_cast<CUser*>(*out)) copy->m_fromSettings = m_fromSettings;
        return S_OK;
    }

private:
    std::string UserName() {
        std::string name = Text("userName");
        return name.empty() && m_fromSettings ? SettingsUser() : name;
    }
    bool IsAdminUser() {
        if (Number("isAdmin") != 0) return true;
        return m_fromSettings && SettingsUserIsAdmin();
    }
    bool m_fromSettings = false;
};

// ------------------------------------------------------------------------------ folder

class CSFolder : public CRecordEntity<CSFolder, IKVTSFolder>, public CComCoClass<CSFolder, &CLSID_SFolder> {
public:
    VOSK_RECORD_CLASS(CSFolder, IKVTSFolder, "VoskSystem.SFolder", IDR_SFOLDER)
    HRESULT get_Path(BSTR* pVal) override { return OutText(WithSeparator(Text("path")), pVal); }
    VOSK_RECORD_TEXT(folderName, "folderName")

    static std::string WithSeparator(std::string path) {
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
        return path;
    }
};

// ------------------------------------------------------------------------------ tax codes

class CSTaxCodeDetail : public CRecordEntity<CSTaxCodeDetail, IKVTSTaxCodeDetail>,
                        public CComCoClass<CSTaxCodeDetail, &CLSID_STaxCodeDetail> {
public:
    VOSK_RECORD_CLASS(CSTaxCodeDetail, IKVTSTaxCodeDetail, "VoskSystem.STaxCodeDetail", IDR_STAXCODEDETAIL)
    VOSK_RECORD_LONG(AllowsExemptions, "allowsExemptions")
    VOSK_RECORD_LONG(AllowsExemptions2, "allowsExemptions2")
    VOSK_RECORD_LONG(RelatedTaxesRequired, "relatedTaxesRequired")
    VOSK_RECORD_LONG(AllowsAddlIncomeDeductions, "allowsAddlIncomeDeductions")
    VOSK_RECORD_LONG(AllowsTaxCredits, "allowsTaxCredits")
    VOSK_RECORD_DATE(startDate, "startDate")
};

class CSTaxCode : public CRecordEntity<CSTaxCode, IKVTSTaxCode>,
                  public CComCoClass<CSTaxCode, &CLSID_STaxCode> {
public:
    VOSK_RECORD_CLASS(CSTaxCode, IKVTSTaxCode, "VoskSystem.STaxCode", IDR_STAXCODE)
    VOSK_RECORD_TEXT(tcode, "tcode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(taxType, "taxType")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_LONG(DefaultPriority, "defaultPriority")
    VOSK_RECORD_LONG(IsStateWithholding, "isStateWithholding")
    VOSK_RECORD_LONG(IsFederalWithholding, "isFederalWithholding")
    VOSK_RECORD_LONG(IsLocalWithholding, "isLocalWithholding")
    VOSK_RECORD_LONG(IsFICA, "isFICA")
    VOSK_RECORD_LONG(IsFederal, "isFederal")
    VOSK_RECORD_LONG(unemployment, "unemployment")

    HRESULT get_Details(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CSTaxCodeDetail>(this, pVal);
    }
    // The detail in effect on the date; a failure when none is.
    HRESULT get_Detail(DATE effDate, IKVTSTaxCodeDetail** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        IKVTEntity* found = nullptr;
        HRESULT hr = KeptLookups::KeptRecord<CSTaxCodeDetail>(
            this,
            "startDate <= " + DateLiteral(effDate) +
                " AND (endDate IS NULL OR endDate >= " + DateLiteral(effDate) + ")",
            &found, "startDate DESC");
        if (FAILED(hr)) return hr;
        if (!found) return Error(E_INVALIDARG, "The tax code " + KeyValue() + " has no detail on that date.");
        hr = found->QueryInterface(IID_IKVTSTaxCodeDetail, reinterpret_cast<void**>(pVal));
        found->Release();
        return hr;
    }
    HRESULT get_TaxTables(IKVTCollection** pVal) override { return LoadRecords<CSTaxTable>(this, "", pVal); }
    // The entry in force on the date. A year without its table is an error naming the tax, the
    // status and the year: another year's table would withhold by the wrong figures. A table the
    // publication keeps in force for later years ends later in the data (carriedForward).
    HRESULT TaxTable(DATE effDate, BSTR filingStatus, IKVTTaxTable** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string status = BstrToAnsi(filingStatus);
        while (!status.empty() && status.back() == ' ') status.pop_back();
        if (status.empty()) status = "N/A";
        // Kept by status and day (the queries compare the day alone); the queries are made only
        // when the answer is not kept.
        const double day = std::floor(effDate);
        std::string question;
        question.reserve(status.size() + 12 + sizeof day);
        question.append("TaxTable\x1f").append(status).append(1, '\x1f');
        question.append(reinterpret_cast<const char*>(&day), sizeof day);
        IKVTEntity* found = nullptr;
        HRESULT hr = KeptLookups::KeptRecordOf<CSTaxTable>(
            this, question,
            [&](IKVTEntity** entry) -> HRESULT {
                std::string d = DateLiteral(effDate);
                std::string of = "filingStatus = " + SqlText(status);
                return LoadRecord<CSTaxTable>(
                    this, of + " AND startDate <= " + d + " AND (endDate IS NULL OR endDate >= " + d + ")",
                    entry, "startDate DESC");
            },
            &found,
            [](IKVTEntity* kept, IKVTEntity* copy) {
                // The copy has the kept entry's values: it calculates with the kept entry's engine
                // table until a member is written on it.
                auto* from = dynamic_cast<CSTaxTable*>(kept);
                auto* to = dynamic_cast<CSTaxTable*>(copy);
                if (from && to) to->ShareEngineOf(*from);
            });
        if (FAILED(hr)) return hr;
        if (found) {
            hr = found->QueryInterface(IID_IKVTTaxTable, reinterpret_cast<void**>(pVal));
            found->Release();
            return hr;
        }
        const std::string year = vosk::sql::OleToCanonicalDate(day).substr(0, 4);
        return Error(E_INVALIDARG, "The tax " + KeyValue() + " has no " + year +
                                       " tax table (STaxTable) for filing status '" + status +
                                       "': the year's table is not loaded, and another year's is not used.");
    }
    // The codes that go with this one on the date, as tax codes.
    HRESULT get_RelatedTaxCodes(DATE effDate, IKVTCollection** pVal) override {
        std::string d = DateLiteral(effDate);
        return LoadRecords<CSTaxCode>(
            this,
            "tcode IN (SELECT relatedTcode FROM STaxCodeRelated WHERE tcode = " + SqlText(KeyValue()) +
                " AND startDate <= " + d + " AND (endDate IS NULL OR endDate >= " + d + "))",
            pVal);
    }
    // 1 when the code takes the filing status; a code without statuses takes only none ("" or
    // "N/A").
    HRESULT IsValidFilingStatus(DATE, BSTR status, LONG* pVal) override {
        std::string want = Lower(BstrToAnsi(status));
        while (!want.empty() && want.back() == ' ') want.pop_back();
        std::vector<std::string> statuses = Statuses();
        if (statuses.empty()) return OutLong(want.empty() || want == "n/a" ? 1 : 0, pVal);
        return OutLong(std::find(statuses.begin(), statuses.end(), want) != statuses.end() ? 1 : 0, pVal);
    }
    HRESULT DefaultFilingStatus(DATE, LONG, BSTR* pVal) override {
        if (Statuses().empty()) return OutText("N/A", pVal);
        std::string d = Text("defaultFilingStatus");
        return OutText(d.empty() ? Text("filingStatuses").substr(0, Text("filingStatuses").find(',')) : d,
                       pVal);
    }

private:
    std::vector<std::string> Statuses() {
        std::vector<std::string> out;
        std::stringstream ss(Lower(Text("filingStatuses")));
        std::string part;
        while (std::getline(ss, part, ',')) {
            size_t b = part.find_first_not_of(' '), e = part.find_last_not_of(' ');
            if (b != std::string::npos) out.push_back(part.substr(b, e - b + 1));
        }
        return out;
    }
};

// ------------------------------------------------------------------------------ others

class CSNewHireSetup : public CRecordEntity<CSNewHireSetup, IKVTSNewHireSetup>,
                       public CComCoClass<CSNewHireSetup, &CLSID_SNewHireSetup> {
public:
    VOSK_RECORD_CLASS(CSNewHireSetup, IKVTSNewHireSetup, "VoskSystem.SNewHireSetup", IDR_SNEWHIRESETUP)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(state, "state")
};

class CSNewHireStateRule : public CRecordEntity<CSNewHireStateRule, IKVTSNewHireStateRule>,
                           public CComCoClass<CSNewHireStateRule, &CLSID_SNewHireStateRule> {
public:
    VOSK_RECORD_CLASS(CSNewHireStateRule, IKVTSNewHireStateRule, "VoskSystem.SNewHireStateRule",
                      IDR_SNEWHIRESTATERULE)
    VOSK_RECORD_LONG(reportable, "reportable")
    VOSK_RECORD_TEXT(state, "state")
};

class CSBank : public CRecordEntity<CSBank, IKVTSBank>, public CComCoClass<CSBank, &CLSID_SBank> {
public:
    VOSK_RECORD_CLASS(CSBank, IKVTSBank, "VoskSystem.SBank", IDR_SBANK)
    VOSK_RECORD_TEXT(transit, "transit")
    VOSK_RECORD_TEXT(bankName, "bankName")
};

// A dependent's relationship code with its class.
class CSRelationship : public CRecordEntity<CSRelationship, IKVTSRelationship>,
                       public CComCoClass<CSRelationship, &CLSID_SRelationship> {
public:
    VOSK_RECORD_CLASS(CSRelationship, IKVTSRelationship, "VoskSystem.SRelationship", IDR_SRELATIONSHIP)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(relationshipClass, "relationshipClass")
};

class CSBankAccount : public CRecordEntity<CSBankAccount, IKVTSBankAccount>,
                      public CComCoClass<CSBankAccount, &CLSID_SBankAccount> {
public:
    VOSK_RECORD_CLASS(CSBankAccount, IKVTSBankAccount, "VoskSystem.SBankAccount", IDR_SBANKACCOUNT)
    VOSK_RECORD_TEXT(accountId, "accountId")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(transit, "transit")
    VOSK_RECORD_TEXT(account, "account")
    VOSK_RECORD_LONG(AccountType, "accountType")
    VOSK_RECORD_LONG(postGL, "postGL")
    HRESULT ImplCanSaveChanges(int* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = CheckBankNumbers("bank account '" + Text("accountId") + "'",
                                 {"transit", Text("transit"), "account", Text("account")}, false, LastError,
                                 LastErrorExtended);
        return S_OK;
    }
};

class CSPrinter : public CRecordEntity<CSPrinter, IKVTSPrinter>,
                  public CComCoClass<CSPrinter, &CLSID_SPrinter> {
public:
    VOSK_RECORD_CLASS(CSPrinter, IKVTSPrinter, "VoskSystem.SPrinter", IDR_SPRINTER)
    VOSK_RECORD_TEXT(printerCode, "printerCode")
    VOSK_RECORD_TEXT(physicalPrinter, "physicalPrinter")
};

// ------------------------------------------------------------------------------ job queue

class CSJob : public CRecordEntity<CSJob, IKVTSJobRecord>, public CComCoClass<CSJob, &CLSID_SJob> {
public:
    VOSK_RECORD_CLASS(CSJob, IKVTSJobRecord, "VoskSystem.SJob", IDR_SJOB)
    VOSK_RECORD_TEXT(job, "job")
    VOSK_RECORD_TEXT(jobClass, "jobClass")
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_PUT_TEXT(state, "state")
    VOSK_RECORD_TEXT(properties, "properties")
    VOSK_RECORD_PUT_TEXT(properties, "properties")
    VOSK_RECORD_DATE(timeStamp, "submitTime")
    VOSK_RECORD_DATE(startTime, "startTime")
    VOSK_RECORD_PUT_DATE(startTime, "startTime")
    VOSK_RECORD_DATE(completeTime, "completeTime")
    VOSK_RECORD_TEXT(topCreator, "topCreator")
    VOSK_RECORD_LONG(result, "result")
};

class CSJobClass : public CRecordEntity<CSJobClass, IKVTSJobClass>, public CComCoClass<CSJobClass, &CLSID_SJobClass> {
public:
    VOSK_RECORD_CLASS(CSJobClass, IKVTSJobClass, "VoskSystem.SJobClass", IDR_SJOBCLASS)
    VOSK_RECORD_TEXT(jobClass, "jobClass")
    VOSK_RECORD_TEXT(progId, "progId")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(defaultProperties, "defaultProperties")
};

// ------------------------------------------------------------------------------ site

class CSSiteSettings : public CRecordEntity<CSSiteSettings, IKVTSSiteSettings>,
                       public CComCoClass<CSSiteSettings, &CLSID_SSiteSettings> {
public:
    VOSK_RECORD_CLASS(CSSiteSettings, IKVTSSiteSettings, "VoskSystem.SSiteSettings", IDR_SSITESETTINGS)
    VOSK_RECORD_TEXT(siteName, "siteName")
    VOSK_RECORD_LONG(processingSite, "processingSite")
};

class CSSyncServer : public CRecordEntity<CSSyncServer, IKVTSSyncServer>,
                     public CComCoClass<CSSyncServer, &CLSID_SSyncServer> {
public:
    VOSK_RECORD_CLASS(CSSyncServer, IKVTSSyncServer, "VoskSystem.SSyncServer", IDR_SSYNCSERVER)
    VOSK_RECORD_TEXT(serverName, "serverName")
    VOSK_RECORD_TEXT(address, "address")
    VOSK_RECORD_LONG(upstream, "upstream")
};

// A SQL verification test of the installation, run before a payroll of a company that is verified.
class CSVerificationTest : public CRecordEntity<CSVerificationTest, IKVTSVerificationTest>,
                           public CComCoClass<CSVerificationTest, &CLSID_SVerificationTest> {
public:
    VOSK_RECORD_CLASS(CSVerificationTest, IKVTSVerificationTest, "VoskSystem.SVerificationTest", 173)
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(sqlText, "sqlText")
    VOSK_RECORD_LONG(firstRun, "firstRun")
    VOSK_RECORD_LONG(severity, "severity")
    VOSK_RECORD_LONG(rowsExpected, "rowsExpected")
    VOSK_RECORD_LONG(testNumber, "testNumber")
    VOSK_RECORD_TEXT(passText, "passText")
    VOSK_RECORD_TEXT(failText, "failText")
    VOSK_RECORD_LONG(secondRun, "secondRun")
    VOSK_RECORD_LONG(suppressed, "suppressed")
};

// ------------------------------------------------------------------------------ year-end

class CSTaxFormProcess : public CRecordEntity<CSTaxFormProcess, IKVTSTaxFormProcess>,
                         public CComCoClass<CSTaxFormProcess, &CLSID_STaxFormProcess> {
public:
    VOSK_RECORD_CLASS(CSTaxFormProcess, IKVTSTaxFormProcess, "VoskSystem.STaxFormProcess", IDR_STAXFORMPROCESS)
    VOSK_RECORD_TEXT(taxFormProcessId, "taxFormProcessId")
    VOSK_RECORD_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_DATE(LastCalculated, "lastCalculated")
    VOSK_RECORD_PUT_DATE(LastCalculated, "lastCalculated")
};

class CS1099Field : public CRecordEntity<CS1099Field, IKVTS1099Field>,
                    public CComCoClass<CS1099Field, &CLSID_S1099Field> {
public:
    VOSK_RECORD_CLASS(CS1099Field, IKVTS1099Field, "VoskSystem.S1099Field", IDR_S1099FIELD)
    VOSK_RECORD_TEXT(taxForm, "taxForm")
    VOSK_RECORD_TEXT(fieldName, "fieldName")
    VOSK_RECORD_TEXT(blockKey, "blockKey")
};

class CSW2Box : public CRecordEntity<CSW2Box, IKVTSW2Box>, public CComCoClass<CSW2Box, &CLSID_SW2Box> {
public:
    VOSK_RECORD_CLASS(CSW2Box, IKVTSW2Box, "VoskSystem.SW2Box", IDR_SW2BOX)
    VOSK_RECORD_TEXT(BoxCode, "boxCode")
    VOSK_RECORD_TEXT(KeyName, "keyName")
    VOSK_RECORD_LONG(Pension, "pension")
    VOSK_RECORD_LONG(Deferred, "deferred")
};

class CSCountry : public CRecordEntity<CSCountry, IKVTSCountry>, public CComCoClass<CSCountry, &CLSID_SCountry> {
public:
    VOSK_RECORD_CLASS(CSCountry, IKVTSCountry, "VoskSystem.SCountry", IDR_SCOUNTRY)
    VOSK_RECORD_TEXT(CountryCode, "countryCode")
    VOSK_RECORD_TEXT(CountryName, "name")
};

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
        if (SUCCEEDED(hr)) hr = folder->PutFieldText("path", vosk::RuntimeHome() + "/documents/");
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
    HRESULT get_Form1099Fields(BSTR filter, IKVTCollection** pVal) override {
        return LoadRecords<CS1099Field>(this, BstrToAnsi(filter), pVal);
    }
    HRESULT get_W2Boxes(IKVTCollection** pVal) override { return LoadRecords<CSW2Box>(this, "", pVal); }
    HRESULT get_Countries(IKVTCollection** pVal) override { return LoadRecords<CSCountry>(this, "", pVal); }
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
    HRESULT get_TaxTasks(IKVTSTaxTasks** pVal) override { return NewService<CSTaxTasks, IKVTSTaxTasks>(pVal); }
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

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_System, CSystem)
OBJECT_ENTRY(CLSID_User, CUser)
OBJECT_ENTRY(CLSID_SFolder, CSFolder)
OBJECT_ENTRY(CLSID_STaxCode, CSTaxCode)
OBJECT_ENTRY(CLSID_STaxCodeDetail, CSTaxCodeDetail)
OBJECT_ENTRY(CLSID_STaxTable, CSTaxTable)
OBJECT_ENTRY(CLSID_SNewHireSetup, CSNewHireSetup)
OBJECT_ENTRY(CLSID_SNewHireStateRule, CSNewHireStateRule)
OBJECT_ENTRY(CLSID_SVariable, CSVariable)
OBJECT_ENTRY(CLSID_STaxableBenefit, CSTaxableBenefit)
OBJECT_ENTRY(CLSID_SBank, CSBank)
OBJECT_ENTRY(CLSID_SPrinter, CSPrinter)
OBJECT_ENTRY(CLSID_GenericCollection, CGenericCollection)
OBJECT_ENTRY(CLSID_SCodeLimit, CSCodeLimit)
OBJECT_ENTRY(CLSID_SPayrollRunTypes, CSPayrollRunType)
OBJECT_ENTRY(CLSID_SPayrollRunTypeBillingOption, CSPayrollRunTypeBillingOption)
OBJECT_ENTRY(CLSID_SInvoice, CSInvoice)
OBJECT_ENTRY(CLSID_SInvoiceDetail, CSInvoiceDetail)
OBJECT_ENTRY(CLSID_SBillingProduct, CSBillingProduct)
OBJECT_ENTRY(CLSID_SBillingTable, CSBillingTable)
OBJECT_ENTRY(CLSID_SBillingTableDetail, CSBillingTableDetail)
OBJECT_ENTRY(CLSID_SBillingCode, CSBillingCode)
OBJECT_ENTRY(CLSID_SGeneralLedger, CSGeneralLedger)
OBJECT_ENTRY(CLSID_SBankRec, CSBankRec)
OBJECT_ENTRY(CLSID_SService, CSService)
OBJECT_ENTRY(CLSID_SBankAccount, CSBankAccount)
OBJECT_ENTRY(CLSID_STaxTasks, CSTaxTasks)
OBJECT_ENTRY(CLSID_SJob, CSJob)
OBJECT_ENTRY(CLSID_SJobClass, CSJobClass)
OBJECT_ENTRY(CLSID_STaxFormProcess, CSTaxFormProcess)
OBJECT_ENTRY(CLSID_S1099Field, CS1099Field)
OBJECT_ENTRY(CLSID_SW2Box, CSW2Box)
OBJECT_ENTRY(CLSID_SCountry, CSCountry)
OBJECT_ENTRY(CLSID_SServiceCatalog, CSServiceCatalog)
OBJECT_ENTRY(CLSID_SServiceLevel, CSServiceLevel)
OBJECT_ENTRY(CLSID_SServiceJob, CSServiceJob)
OBJECT_ENTRY(CLSID_SPayrollHook, CSPayrollHook)
OBJECT_ENTRY(CLSID_SProcessingObject, CSProcessingObject)
OBJECT_ENTRY(CLSID_SRelationship, CSRelationship)
OBJECT_ENTRY(CLSID_SSiteSettings, CSSiteSettings)
OBJECT_ENTRY(CLSID_SSyncServer, CSSyncServer)
OBJECT_ENTRY(CLSID_SVerificationTest, CSVerificationTest)
END_OBJECT_MAP()

}  // namespace
}  // namespace vosk::components

VOSK_SERVER_MODULE(_Module, vosk::components::ObjectMap, &LIBID_VOSKSYSTEMLib)

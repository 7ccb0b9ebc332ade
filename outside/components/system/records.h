// The system component's records defined with the component itself: users, folders, tax codes with
// their details, new-hire set-ups and state rules, banks, relationships, bank accounts, printers,
// jobs and job classes, site settings, sync servers, verification tests, tax-form processes and
// 1099 fields. The system object (server.cpp) hands them out; the row files of the object map
// (rows_*.cpp) instantiate their COM classes, a few a file.
#pragma once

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
#include "platform/mfc/sync.h"
#include "platform/registry/home.h"
#include "platform/sql/sql.h"

namespace vosk::components {

inline constexpr UINT IDR_SYSTEM = 101;
inline constexpr UINT IDR_USER = 102;
inline constexpr UINT IDR_SFOLDER = 103;
inline constexpr UINT IDR_STAXCODE = 104;
inline constexpr UINT IDR_STAXCODEDETAIL = 105;
inline constexpr UINT IDR_SNEWHIRESETUP = 107;
inline constexpr UINT IDR_SNEWHIRESTATERULE = 108;
inline constexpr UINT IDR_SBANK = 109;
inline constexpr UINT IDR_SPRINTER = 110;
inline constexpr UINT IDR_GENERICCOLLECTION = 111;
inline constexpr UINT IDR_SBANKACCOUNT = 126;
inline constexpr UINT IDR_SJOB = 128;
inline constexpr UINT IDR_SJOBCLASS = 129;
inline constexpr UINT IDR_STAXFORMPROCESS = 130;
inline constexpr UINT IDR_S1099FIELD = 131;
inline constexpr UINT IDR_SW2BOX = 132;
inline constexpr UINT IDR_SCOUNTRY = 133;
inline constexpr UINT IDR_SW2CODETYPE = 180;
inline constexpr UINT IDR_STAXAGENCY = 181;
inline constexpr UINT IDR_SRELATIONSHIP = 150;
inline constexpr UINT IDR_SSITESETTINGS = 171;
inline constexpr UINT IDR_SSYNCSERVER = 172;
inline constexpr UINT IDR_SPREPARER = 174;
inline constexpr UINT IDR_SPREPARERTAX = 360;
inline constexpr UINT IDR_STAXLIABILITY = 370;
inline constexpr UINT IDR_SNEWHIREINFO = 410;
inline constexpr UINT IDR_SSUBSCRIPTION = 411;

inline std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string DateLiteral(DATE d) {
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
    HRESULT get_UserId(BSTR* pVal) override { return get_Text(pVal); }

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
    VOSK_RECORD_TEXT(spec, "spec")
    VOSK_RECORD_LONG(outputType, "outputType")
    VOSK_RECORD_TEXT(options, "options")
};

// A state's new-hire defaults (db/schema/410), keyed by state.
class CSNewHireInfo : public CRecordEntity<CSNewHireInfo, IKVTSNewHireInfo>,
                      public CComCoClass<CSNewHireInfo, &CLSID_SNewHireInfo> {
public:
    VOSK_RECORD_CLASS(CSNewHireInfo, IKVTSNewHireInfo, "VoskSystem.SNewHireInfo", IDR_SNEWHIREINFO)
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_TEXT(defaultSpec, "defaultSpec")
    VOSK_RECORD_TEXT(defaultReport, "defaultReport")
};

// A subscription of the installation (db/schema/410), keyed by code.
class CSSubscription : public CRecordEntity<CSSubscription, IKVTSSubscription>,
                       public CComCoClass<CSSubscription, &CLSID_SSubscription> {
public:
    VOSK_RECORD_CLASS(CSSubscription, IKVTSSubscription, "VoskSystem.SSubscription", IDR_SSUBSCRIPTION)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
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
    VOSK_RECORD_LONG(postGL, "postGL")    HRESULT ImplCanSaveChanges(int* pVal) override {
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
    // The record's start time is the time the job may start at, which a submission sets before
    // any worker takes it (a delay); the time a try started is the queue's own column startTime.
    VOSK_RECORD_DATE(startTime, "startAfter")
    VOSK_RECORD_PUT_DATE(startTime, "startAfter")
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
    VOSK_RECORD_TEXT(properties, "defaultProperties")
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

// A preparer who submits the W-2 and state wage files and signs the quarterly returns.
class CSPreparer : public CRecordEntity<CSPreparer, IKVTSPreparer>, public CComCoClass<CSPreparer, &CLSID_SPreparer> {
public:
    VOSK_RECORD_CLASS(CSPreparer, IKVTSPreparer, "VoskSystem.SPreparer", IDR_SPREPARER)
    VOSK_RECORD_TEXT(preparerCode, "preparerCode")
    VOSK_RECORD_TEXT(ein, "ein")
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(address, "address")
    VOSK_RECORD_TEXT(city, "city")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_TEXT(zip, "zip")
    VOSK_RECORD_TEXT(contactName, "contactName")
    VOSK_RECORD_TEXT(phone, "phone")
    VOSK_RECORD_TEXT(phoneExtension, "phoneExtension")
    VOSK_RECORD_TEXT(email, "email")
    VOSK_RECORD_TEXT(fax, "fax")
    VOSK_RECORD_TEXT(userId, "userId")
    VOSK_RECORD_TEXT(resubWfid, "resubWfid")
    VOSK_RECORD_TEXT(FederalId, "ein")
    VOSK_RECORD_TEXT(fein, "ein")
    VOSK_RECORD_TEXT(contact, "contactName")
    VOSK_RECORD_TEXT(ContactPhone, "phone")
    VOSK_RECORD_TEXT(ContactPhoneExtension, "phoneExtension")
    VOSK_RECORD_TEXT(phoneExt, "phoneExtension")
    VOSK_RECORD_TEXT(ContactEmail, "email")
    VOSK_RECORD_TEXT(ContactFax, "fax")
    VOSK_RECORD_TEXT(AgentIdentifier, "agentIdentifier")
    VOSK_RECORD_TEXT(transmitterId, "agentIdentifier")
    VOSK_RECORD_TEXT(altContact, "altContact")
    HRESULT get_Taxes(IKVTCollection** pVal) override;
    HRESULT get_taxCodeInfo(IKVTCollection** pVal) override { return get_Taxes(pVal); }
    // The signature block of the quarterly returns.
    VOSK_RECORD_TEXT(SignerName, "signerName")
    VOSK_RECORD_TEXT(SignerTitle, "signerTitle")
    VOSK_RECORD_TEXT(SignerSSN, "signerSsn")
    VOSK_RECORD_TEXT(SignerPhone, "signerPhone")
    VOSK_RECORD_TEXT(SignerPhoneExt, "signerPhoneExt")
    VOSK_RECORD_TEXT(SignerEmail, "signerEmail")
    VOSK_RECORD_TEXT(SignatureFile, "signatureFile")
    VOSK_RECORD_LONG(SignOtherReturns, "signOtherReturns")
    VOSK_RECORD_LONG(SignFullServiceReturns, "signFullServiceReturns")
    VOSK_RECORD_LONG(PreparerCanDiscuss, "preparerCanDiscuss")
    VOSK_RECORD_LONG(DesigneeCanDiscuss, "designeeCanDiscuss")
    VOSK_RECORD_TEXT(DesigneeName, "designeeName")
    VOSK_RECORD_TEXT(DesigneePhone, "designeePhone")
    VOSK_RECORD_TEXT(DesigneePIN, "designeePin")
    VOSK_RECORD_LONG(HidePart6, "hidePart6")
    VOSK_RECORD_TEXT(PreparerName, "name")
    HRESULT get_TaxDetails(IKVTCollection** pVal) override { return get_Taxes(pVal); }
};

// A preparer's settings for one tax: a state's wage file, the federal returns' SSN/PTIN.
class CSPreparerTax : public CRecordEntity<CSPreparerTax, IKVTSPreparerTax>,
                      public CComCoClass<CSPreparerTax, &CLSID_SPreparerTax> {
public:
    VOSK_RECORD_CLASS(CSPreparerTax, IKVTSPreparerTax, "VoskSystem.SPreparerTax", IDR_SPREPARERTAX)
    VOSK_RECORD_TEXT(taxCode, "taxCode")
    VOSK_RECORD_TEXT(StateValue1, "stateValue1")
    VOSK_RECORD_TEXT(StateValue2, "stateValue2")
    VOSK_RECORD_TEXT(StateValue3, "stateValue3")
    VOSK_RECORD_TEXT(agencyId, "stateValue1")
    VOSK_RECORD_TEXT(quarterWeeks, "stateValue2")
    VOSK_RECORD_TEXT(SsnPtin, "ssnPtin")
};

// A company's tax liability or deposit, read by the state wage files.
class CSTaxLiability : public CRecordEntity<CSTaxLiability, IKVTSTaxLiability>,
                       public CComCoClass<CSTaxLiability, &CLSID_STaxLiability> {
public:
    VOSK_RECORD_CLASS(CSTaxLiability, IKVTSTaxLiability, "VoskSystem.STaxLiability", IDR_STAXLIABILITY)
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_TEXT(tcode, "tcode")
    VOSK_RECORD_TEXT(TransType, "transtype")
    VOSK_RECORD_DOUBLE(Amount, "amount")
    VOSK_RECORD_DATE(LiabilityDate, "liabilityDate")
};

inline HRESULT CSPreparer::get_Taxes(IKVTCollection** pVal) {
    return LoadRecords<CSPreparerTax>(this, "preparerCode = " + SqlText(Text("preparerCode")), pVal);
}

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

class CSW2CodeType : public CRecordEntity<CSW2CodeType, IKVTSW2CodeType>,
                     public CComCoClass<CSW2CodeType, &CLSID_SW2CodeType> {
public:
    VOSK_RECORD_CLASS(CSW2CodeType, IKVTSW2CodeType, "VoskSystem.SW2CodeType", IDR_SW2CODETYPE)
    VOSK_RECORD_TEXT(TypeCode, "typeCode")
    VOSK_RECORD_TEXT(W2Box, "w2Box")
    VOSK_RECORD_LONG(Pension, "pension")
    VOSK_RECORD_LONG(Deferred, "deferred")
};

}  // namespace vosk::components

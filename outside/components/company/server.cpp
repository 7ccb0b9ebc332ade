// The company component: the company object with its options and defaults, the records of its
// set-up, and the script runner of its scripts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/company/VoskCompany.h"
#include "outside/components/company/billing.h"
#include "outside/components/company/paysetup_records.h"
#include "outside/components/company/scriptrunner.h"
#include "outside/components/company/yearend_records.h"
#include "outside/kvtmisc/dates.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/servermodule.h"
#include "platform/sql/sql.h"

CComModule _Module;

namespace vosk_midl_VOSKEMPLOYEELib {
const vosk::tlb::Library* Tables();
}
namespace vosk_midl_VOSKCOMPANYLib {
const vosk::tlb::Library* Tables();
}

namespace vosk::components {

const vosk::tlb::Library* const* ServerLibraries(int* count) {
    static const vosk::tlb::Library* const libs[] = {vosk_midl_VOSKCOMPANYLib::Tables(),
                                                     vosk_midl_VOSKEMPLOYEELib::Tables()};
    *count = 2;
    return libs;
}

namespace {

class CCPayFrequency : public CRecordEntity<CCPayFrequency, IKVTCPayFrequency>,
                       public CComCoClass<CCPayFrequency, &CLSID_CPayFrequency> {
public:
    VOSK_RECORD_CLASS(CCPayFrequency, IKVTCPayFrequency, "VoskCompany.CPayFrequency", 102)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(TaxPeriods, "taxPeriods")
    VOSK_RECORD_DOUBLE(Periods, "taxPeriods")
};

class CCCalendarDetail : public CCalendarDetailMembers<CCCalendarDetail>,
                         public CComCoClass<CCCalendarDetail, &CLSID_CCalendarDetail> {
public:
    VOSK_RECORD_CLASS(CCCalendarDetail, IKVTCCalendarDetail, "VoskCompany.CCalendarDetail", 104)
    VOSK_RECORD_TEXT(calendarId, "calendarId")
    VOSK_RECORD_TEXT(batch, "batch")
    VOSK_RECORD_DATE(PeriodBegin, "periodBegin")
    VOSK_RECORD_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_DATE(CheckDate, "checkDate")
    HRESULT Start() override {
        std::string code = Text("batch"), status = Text("status");
        if (status != "Scheduled" && status != "Open" && !status.empty())
            return Error(E_FAIL, "Batch " + code + " is " + status + " and cannot be started.");
        HRESULT hr = PutFieldText("status", "Open");
        if (SUCCEEDED(hr)) hr = SaveChanges();
        return hr;
    }
};

// A detail line of a payroll, from its pay entries or its paychecks (read only).
class CCPayrollDetail : public CRecordEntity<CCPayrollDetail, IKVTCPayrollDetail>,
                        public CComCoClass<CCPayrollDetail, &CLSID_CPayrollDetail> {
public:
    VOSK_RECORD_CLASS(CCPayrollDetail, IKVTCPayrollDetail, "VoskCompany.CPayrollDetail", 174)
    VOSK_RECORD_TEXT(employeeId, "id")
    VOSK_RECORD_TEXT(batch, "batch")
    VOSK_RECORD_TEXT(source, "source")
    VOSK_RECORD_TEXT(det, "det")
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(TransType, "TransType")
    VOSK_RECORD_DOUBLE(hours, "hours")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_DOUBLE(amount, "amount")
};

// The verification of a calendar entry by one verification job; the entry's GetEntity finds it
// by the job's identifier, or makes a new one with that key.
class CCCalendarVerify : public CRecordEntity<CCCalendarVerify, IKVTCCalendarVerify>,
                         public CComCoClass<CCCalendarVerify, &CLSID_CCalendarVerify> {
public:
    VOSK_RECORD_CLASS(CCCalendarVerify, IKVTCCalendarVerify, "VoskCompany.CCalendarVerify", 173)
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_PUT_TEXT(co, "co")
    VOSK_RECORD_TEXT(job, "job")
    VOSK_RECORD_PUT_TEXT(job, "job")
    VOSK_RECORD_TEXT(calendarId, "calendarId")
    VOSK_RECORD_PUT_TEXT(calendarId, "calendarId")
    VOSK_RECORD_TEXT(result, "result")
    VOSK_RECORD_PUT_TEXT(result, "result")
    VOSK_RECORD_LONG(resultNumber, "resultNumber")
    VOSK_RECORD_PUT_LONG(resultNumber, "resultNumber")
    VOSK_RECORD_TEXT(resultText, "resultText")
    VOSK_RECORD_PUT_TEXT(resultText, "resultText")
};

// A SQL verification test of the company.
class CCVerificationTest : public CRecordEntity<CCVerificationTest, IKVTCVerificationTest>,
                           public CComCoClass<CCVerificationTest, &CLSID_CVerificationTest> {
public:
    VOSK_RECORD_CLASS(CCVerificationTest, IKVTCVerificationTest, "VoskCompany.CVerificationTest", 172)
    VOSK_RECORD_TEXT(co, "co")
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

class CCCalendar : public CCalendarMembers<CCCalendar>,
                   public CComCoClass<CCCalendar, &CLSID_CCalendar> {
public:
    VOSK_RECORD_CLASS(CCCalendar, IKVTCCalendar, "VoskCompany.CCalendar", 103)
    VOSK_RECORD_TEXT(calendarId, "calendarId")
    VOSK_RECORD_TEXT(payFrequency, "payFrequency")
    VOSK_RECORD_DATE(PeriodBegin, "periodBegin")
    VOSK_RECORD_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_DATE(CheckDate, "checkDate")
    VOSK_RECORD_TEXT(status, "status")
    // The batches, keyed by batch code.
    HRESULT get_Details(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CCCalendarDetail>(this, pVal);
    }
    // The payroll's detail lines; each argument that is not empty narrows them.
    HRESULT PayrollDetails(BSTR det, BSTR code, BSTR employeeId, BSTR batch, BSTR transType, BSTR source,
                           IKVTCollection** pVal) override {
        std::string where;
        const std::pair<const char*, BSTR> filters[] = {{"det", det},         {"code", code},
                                                        {"id", employeeId},   {"batch", batch},
                                                        {"TransType", transType}, {"source", source}};
        for (const auto& [column, value] : filters) {
            std::string text = BstrToAnsi(value);
            if (text.empty()) continue;
            if (!where.empty()) where += " AND ";
            where += std::string(column) + " = " + SqlText(text);
        }
        return LoadRecords<CCPayrollDetail>(this, where, pVal);
    }
    HRESULT get_NextEntry(IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string id = Text("calendarId");
        try {
            EnsureDsn();
            auto rows = SelectRows(GetDSN().GetString(),
                                   "SELECT TOP 1 calendarId FROM CCalendar WHERE co = " + SqlText(CompanyCode()) +
                                       " AND ISNULL(payFrequency, '') = " + SqlText(Text("payFrequency")) +
                                       " AND checkDate > " + SqlDate(Date("checkDate")) +
                                       " ORDER BY checkDate, calendarId");
            if (rows.empty())
                return Error(E_FAIL, "The calendar has no entry after " + id + ".",
                             "Add calendar entries or run the calendar schedule generator.");
            return LoadRecord<CCCalendar>(this, "calendarId = " + SqlText(rows[0][0]), pVal);
        } catch (CException* e) {
            return Error(E_FAIL, "Unable to read the entry after " + id + ".", TakeExceptionText(e));
        }
    }
    // An entry is known everywhere by its calendarId (paychecks and run steps store it), so the
    // collections' ItemByIdentity finds it by that, not by its row GUID.
    HRESULT get_IdentityFieldValue(VARIANT* pVal) override {
        if (!pVal) return E_POINTER;
        VariantInit(pVal);
        BSTR id = nullptr;
        HRESULT hr = get_calendarId(&id);
        if (FAILED(hr)) return hr;
        pVal->vt = VT_BSTR;
        pVal->bstrVal = id;
        return S_OK;
    }
};

class CCEarn : public CEarnMembers<CCEarn>, public CComCoClass<CCEarn, &CLSID_CEarn> {
public:
    VOSK_RECORD_CLASS(CCEarn, IKVTCEarn, "VoskCompany.CEarn", 105)
    VOSK_RECORD_TEXT(ecode, "ecode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(calcCode, "calcCode")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_DOUBLE(units, "units")
    VOSK_RECORD_DOUBLE(amount, "amount")
    VOSK_RECORD_TEXT(frequency, "frequency")
    VOSK_RECORD_DOUBLE(minimum, "minimum")
    VOSK_RECORD_DOUBLE(maximum, "maximum")
    VOSK_RECORD_DOUBLE(annualMaximum, "annualMaximum")
    VOSK_RECORD_TEXT(agency, "agency")
    VOSK_RECORD_LONG(calcCodeLocked, "calcCodeLocked")
    VOSK_RECORD_LONG(rateLocked, "rateLocked")
    VOSK_RECORD_LONG(unitsLocked, "unitsLocked")
    VOSK_RECORD_LONG(amountLocked, "amountLocked")
    VOSK_RECORD_LONG(frequencyLocked, "frequencyLocked")
    VOSK_RECORD_LONG(minimumLocked, "minimumLocked")
    VOSK_RECORD_LONG(maximumLocked, "maximumLocked")
    VOSK_RECORD_LONG(annualMaximumLocked, "annualMaximumLocked")
    VOSK_RECORD_LONG(tabled, "tabled")
    VOSK_RECORD_LONG(beginDateFlag, "beginDateFlag")
    VOSK_RECORD_LONG(agencyLocked, "agencyLocked")
};

class CCDed : public CDedMembers<CCDed>, public CComCoClass<CCDed, &CLSID_CDed> {
public:
    VOSK_RECORD_CLASS(CCDed, IKVTCDed, "VoskCompany.CDed", 106)
    VOSK_RECORD_TEXT(dcode, "dcode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(Priority, "priority")
    VOSK_RECORD_TEXT(calcCode, "calcCode")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_TEXT(frequency, "frequency")
    VOSK_RECORD_TEXT(agency, "agency")
    VOSK_RECORD_DOUBLE(minimum, "minimum")
    VOSK_RECORD_DOUBLE(maximum, "maximum")
    VOSK_RECORD_DOUBLE(annualMaximum, "annualMaximum")
    VOSK_RECORD_LONG(calcCodeLocked, "calcCodeLocked")
    VOSK_RECORD_LONG(frequencyLocked, "frequencyLocked")
    VOSK_RECORD_LONG(agencyLocked, "agencyLocked")
    VOSK_RECORD_LONG(minimumLocked, "minimumLocked")
    VOSK_RECORD_LONG(maximumLocked, "maximumLocked")
    VOSK_RECORD_LONG(annualMaximumLocked, "annualMaximumLocked")
    VOSK_RECORD_LONG(tabled, "tabled")
    VOSK_RECORD_LONG(is401k, "is401k")
    VOSK_RECORD_LONG(pretax, "pretax")
    VOSK_RECORD_LONG(arrears, "arrears")
    VOSK_RECORD_LONG(electronicPayment, "electronicPayment")
};

// Answers under both of its names, IKVTCTaxCode and IKVTCTax.
class CCTaxCode : public CTaxMembers<CCTaxCode>, public CComCoClass<CCTaxCode, &CLSID_CTaxCode> {
public:
    DECLARE_REGISTRY_RESOURCEID(107)
    BEGIN_COM_MAP(CCTaxCode)
    COM_INTERFACE_ENTRY(IKVTCTax)
    COM_INTERFACE_ENTRY2(IKVTCTaxCode, IKVTCTax)
    COM_INTERFACE_ENTRY2(IKVTEntity, IKVTCTax)
    COM_INTERFACE_ENTRY2(IDispatch, IKVTCTax)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler)
    END_COM_MAP()
    static const RecordDesc& Desc() {
        static const RecordDesc& desc = DescOf("VoskCompany.CTaxCode");
        return desc;
    }

    VOSK_RECORD_TEXT(tcode, "tcode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_LONG(priority, "priority")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_LONG(unemployment, "unemployment")
};

class CCEmployeeStatus : public CRecordEntity<CCEmployeeStatus, IKVTCEmployeeStatus>,
                         public CComCoClass<CCEmployeeStatus, &CLSID_CEmployeeStatus> {
public:
    VOSK_RECORD_CLASS(CCEmployeeStatus, IKVTCEmployeeStatus, "VoskCompany.CEmployeeStatus", 108)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(StatusClass, "statusClass")
    VOSK_RECORD_TEXT(classification, "statusClass")
    VOSK_RECORD_TEXT(statusType, "statusClass")
};

class CCEmployeeType : public CRecordEntity<CCEmployeeType, IKVTCEmployeeType>,
                       public CComCoClass<CCEmployeeType, &CLSID_CEmployeeType> {
public:
    VOSK_RECORD_CLASS(CCEmployeeType, IKVTCEmployeeType, "VoskCompany.CEmployeeType", 109)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
};

class CCTrainingCode : public CRecordEntity<CCTrainingCode, IKVTCTrainingCode>,
                       public CComCoClass<CCTrainingCode, &CLSID_CTrainingCode> {
public:
    VOSK_RECORD_CLASS(CCTrainingCode, IKVTCTrainingCode, "VoskCompany.CTrainingCode", 188)
    VOSK_RECORD_TEXT(trainingCode, "trainingCode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(category, "category")
};

class CCPayrollGroup : public CRecordEntity<CCPayrollGroup, IKVTCPayrollGroup>,
                       public CComCoClass<CCPayrollGroup, &CLSID_CPayrollGroup> {
public:
    VOSK_RECORD_CLASS(CCPayrollGroup, IKVTCPayrollGroup, "VoskCompany.CPayrollGroup", 110)
    VOSK_RECORD_TEXT(groupId, "groupId")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(criteria, "criteria")
    // Re-applies the criteria to one employee: the employee joins the group when its record
    // meets them and leaves it otherwise. Answers 1 for a member, 0 otherwise. An empty
    // identifier re-applies them to every employee of the company and answers the members' count. A group without
    // criteria keeps its members as they are. Membership is the employee server's link records
    // ("VoskEmployee.LEmployeePayrollGroup": identity1 the employee's identity, identity2 the
    // group's), made and removed as records, so the employee's PayrollGroupLinks, its delete and
    // this answer all read the one store.
    HRESULT ApplyCriteria(BSTR bstrEmployeeId, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        std::string id = BstrToAnsi(bstrEmployeeId), co = CompanyCode(), group = KeyValue();
        if (id.empty()) return ApplyToEveryone(pVal);
        std::string criteria = Text("criteria");
        auto failed = [&](HRESULT hr, const std::string& why) {
            return Error(FAILED(hr) ? hr : E_FAIL, "Unable to apply the criteria of payroll group " + group + ".",
                         why);
        };
        try {
            EnsureDsn();
            // The thread's connection, which the entity framework saves on: a caller's open
            // transaction (an employee's hire) covers these rows too, and they never wait for it.
            CKVTDatabase& db = vosk::voskole::Database(GetDSN());
            std::string employee = "FROM EInfo WHERE co = " + SqlText(co) + " AND ID = " + SqlText(id);
            std::string employeeIdentity = FirstText(db, "SELECT GUIDFIELD " + employee);
            if (employeeIdentity.empty()) {
                *pVal = 0;  // no such employee: a member of nothing
                return S_OK;
            }
            BSTR mine = nullptr;
            HRESULT hr = ImplGetGuidColumn(&mine);
            std::string groupIdentity = BstrToAnsi(mine);
            SysFreeString(mine);
            if (FAILED(hr) || groupIdentity.empty()) return failed(hr, "The payroll group is not saved.");

            IKVTCollection* found = nullptr;
            hr = MemberLinks(employeeIdentity, groupIdentity, &found);
            _com_ptr_t<IKVTCollection> links(found, false);
            if (FAILED(hr)) return failed(hr, "The employee server's payroll-group links cannot be read.");
            LONG count = 0;
            links->get_Count(&count);
            if (!criteria.empty()) {
                bool meets = FirstText(db, "SELECT COUNT(*) " + employee + " AND (" + criteria + ")") != "0";
                if (meets && count == 0) {
                    hr = AddMemberLink(employeeIdentity);
                    if (FAILED(hr)) return failed(hr, "The payroll-group link could not be saved.");
                    count = 1;
                } else if (!meets && count > 0) {
                    hr = links->DeleteAll();
                    if (FAILED(hr)) return failed(hr, "The payroll-group link could not be deleted.");
                    count = 0;
                }
            }
            *pVal = count > 0 ? 1 : 0;
            return S_OK;
        } catch (CException* e) {
            std::string text = "Database error.";
            if (auto* dbe = dynamic_cast<CDBException*>(e)) text = dbe->m_strError.GetString();
            e->Delete();
            return failed(E_FAIL, text);
        }
    }

private:
    // The criteria reapplied to every employee of the company; answers the number of members.
    HRESULT ApplyToEveryone(LONG* pVal) {
        std::vector<std::vector<std::string>> ids;
        try {
            EnsureDsn();
            ids = SelectRows(GetDSN().GetString(), "SELECT ID FROM EInfo WHERE co = " + SqlText(CompanyCode()) +
                                                       " ORDER BY ID");
        } catch (CException* e) {
            return Error(E_FAIL, "Unable to apply the criteria of payroll group " + KeyValue() + ".",
                         TakeExceptionText(e));
        }
        LONG members = 0;
        for (const auto& row : ids) {
            if (row[0].empty()) continue;
            BSTR one = AnsiBstr(row[0]);
            LONG member = 0;
            HRESULT hr = ApplyCriteria(one, &member);
            SysFreeString(one);
            if (FAILED(hr)) return hr;
            members += member;
        }
        *pVal = members;
        return S_OK;
    }

    static constexpr const char16_t* kLinkProgId = u"VoskEmployee.LEmployeePayrollGroup";

    // The first column of the first row as text ("" when there is none). Throws CException*.
    static std::string FirstText(CKVTDatabase& db, const std::string& sql) {
        CKVTRecordset rs(&db);
        rs.Open(sql.c_str());
        CString value;
        if (!rs.IsEOF()) rs.GetFieldValue(static_cast<short>(0), value);
        rs.Close();
        return value.GetString();
    }

    // A new link record standing under this group (mode 1: the parent is the link's second side).
    HRESULT NewLink(IKVTEntity** link) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(kLinkProgId, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(link));
        if (FAILED(hr)) return hr;
        hr = (*link)->put_Mode(1);
        if (SUCCEEDED(hr)) hr = (*link)->put_ParentNoAddRef(Self());
        if (FAILED(hr)) {
            (*link)->Release();
            *link = nullptr;
        }
        return hr;
    }

    // This group's links to one employee.
    HRESULT MemberLinks(const std::string& employeeIdentity, const std::string& groupIdentity,
                        IKVTCollection** links) {
        IKVTEntity* proto = nullptr;
        HRESULT hr = NewLink(&proto);
        if (FAILED(hr)) return hr;
        std::string filter = "identity1 = " + SqlText(employeeIdentity) + " AND identity2 = " + SqlText(groupIdentity);
        BSTR cls = SysAllocString(kLinkProgId);
        BSTR f = AnsiBstr(filter);
        IKVTCollection* coll = nullptr;
        hr = proto->FillFilteredCollection(cls, f, nullptr, &coll);
        SysFreeString(cls);
        SysFreeString(f);
        proto->Release();
        if (SUCCEEDED(hr) && !coll) hr = E_FAIL;
        if (FAILED(hr)) {
            if (coll) coll->Release();
            return hr;
        }
        *links = coll;
        return S_OK;
    }

    // Saves a link of this group to the employee.
    HRESULT AddMemberLink(const std::string& employeeIdentity) {
        IKVTEntity* link = nullptr;
        HRESULT hr = NewLink(&link);
        if (FAILED(hr)) return hr;
        _com_ptr_t<IKVTEntity> held(link, false);
        BSTR name = SysAllocString(u"identity1");
        BSTR value = AnsiBstr(employeeIdentity);
        hr = link->put_Field(name, value);
        SysFreeString(name);
        SysFreeString(value);
        if (SUCCEEDED(hr)) hr = link->SaveChanges();
        if (FAILED(hr)) {
            BSTR why = nullptr;
            if (SUCCEEDED(link->get_LastError(&why)) && why && *why)
                Error(hr, "Unable to save the payroll-group link.", BstrToAnsi(why));
            SysFreeString(why);
        }
        return hr;
    }
};

class CCService : public CServiceMembers<CCService>,
                  public CComCoClass<CCService, &CLSID_CService> {
public:
    VOSK_RECORD_CLASS(CCService, IKVTCService, "VoskCompany.CService", 111)
    VOSK_RECORD_TEXT(serviceCode, "serviceCode")
    VOSK_RECORD_TEXT(serviceType, "serviceType")
    VOSK_RECORD_TEXT(options, "options")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
};

class CCCustomTabField : public CRecordEntity<CCCustomTabField, IKVTCCustomTabField>,
                         public CComCoClass<CCCustomTabField, &CLSID_CCustomTabField> {
public:
    VOSK_RECORD_CLASS(CCCustomTabField, IKVTCCustomTabField, "VoskCompany.CCustomTabField", 113)
    VOSK_RECORD_LONG(FieldId, "fieldId")
    VOSK_RECORD_LONG(TabId, "tabId")
    VOSK_RECORD_TEXT(fieldName, "fieldName")
    VOSK_RECORD_TEXT(Source, "source")
    VOSK_RECORD_TEXT(DefaultValue, "defaultValue")
};

class CCCustomTab : public CRecordEntity<CCCustomTab, IKVTCCustomTab>,
                    public CComCoClass<CCCustomTab, &CLSID_CCustomTab> {
public:
    VOSK_RECORD_CLASS(CCCustomTab, IKVTCCustomTab, "VoskCompany.CCustomTab", 112)
    VOSK_RECORD_LONG(TabId, "tabId")
    VOSK_RECORD_TEXT(tabName, "tabName")
    // The tab's fields, keyed by field name.
    HRESULT get_Fields(IKVTCollection** pVal) override {
        return LoadRecords<CCCustomTabField>(this, "", pVal);
    }
};

class CCApplicant : public CRecordEntity<CCApplicant, IKVTCApplicant>,
                    public CComCoClass<CCApplicant, &CLSID_CApplicant> {
public:
    VOSK_RECORD_CLASS(CCApplicant, IKVTCApplicant, "VoskCompany.CApplicant", 114)
    VOSK_RECORD_TEXT(applicantId, "applicantId")
    VOSK_RECORD_TEXT(firstname, "firstname")
    VOSK_RECORD_TEXT(lastname, "lastname")
    VOSK_RECORD_TEXT(homePhone, "homePhone")
    VOSK_RECORD_TEXT(ethnicity, "ethnicity")
    VOSK_RECORD_TEXT(email, "email")
    VOSK_RECORD_TEXT(positionCode, "positionCode")
    VOSK_RECORD_TEXT(veteranDesc, "veteranDesc")
    VOSK_RECORD_TEXT(disabilityDesc, "disabilityDesc")
    VOSK_RECORD_TEXT(citizenship, "citizenship")
};

class CCCheckAttributeDetail : public CCheckAttributeDetailMembers<CCCheckAttributeDetail>,
                               public CComCoClass<CCCheckAttributeDetail, &CLSID_CCheckAttributeDetail> {
public:
    VOSK_RECORD_CLASS(CCCheckAttributeDetail, IKVTCCheckAttributeDetail, "VoskCompany.CCheckAttributeDetail",
                      115)
    VOSK_RECORD_TEXT(checkAttributeID, "checkAttributeID")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(attributeValue, "attributeValue")
};

class CCInsPlan : public CInsPlanMembers<CCInsPlan>,
                  public CComCoClass<CCInsPlan, &CLSID_CInsPlan> {
public:
    VOSK_RECORD_CLASS(CCInsPlan, IKVTCInsPlan, "VoskCompany.CInsPlan", 116)
    VOSK_RECORD_TEXT(icode, "icode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(DedCode, "dedCode")
    VOSK_RECORD_TEXT(PretaxDedCode, "pretaxDedCode")
    VOSK_RECORD_LONG(DeductNetOfContribution, "deductNetOfContribution")
};

class CCFrequencyCode : public CRecordEntity<CCFrequencyCode, IKVTCFrequencyCode>,
                        public CComCoClass<CCFrequencyCode, &CLSID_CFrequencyCode> {
public:
    VOSK_RECORD_CLASS(CCFrequencyCode, IKVTCFrequencyCode, "VoskCompany.CFrequencyCode", 117)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_LONG(minDays, "minDays")
    VOSK_RECORD_LONG(periodInMonth, "periodInMonth")
    VOSK_RECORD_TEXT(baseFrequency, "baseFrequency")
    VOSK_RECORD_LONG(allowMakeup, "allowMakeup")
    // 1 when an amount of this frequency is due on the check of checkDate. beginDate and endDate
    // are the paycheck's pay period, which a check date usually follows: they do not bound the
    // check date (whether the amount itself is in force is its record's own test). Due when at
    // least minDays days have passed since lastDate (the check it was last taken on; 0 for
    // never), and, when periodInMonth is n > 0, the check date falls in the nth week of its month
    // (days 1-7 are the first week).
    HRESULT IsDue(DATE lastDate, DATE checkDate, DATE, DATE, LONG, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        double check = std::floor(checkDate);
        bool due = true;
        double minDays = Number("minDays");
        if (lastDate != 0 && minDays > 0 && check - std::floor(lastDate) < minDays) due = false;
        LONG week = static_cast<LONG>(Number("periodInMonth"));
        if (due && week > 0) {
            std::string c = vosk::sql::OleToCanonicalDate(check);
            int day = std::atoi(c.substr(8, 2).c_str());
            if ((day - 1) / 7 + 1 != week) due = false;
        }
        *pVal = due ? 1 : 0;
        return S_OK;
    }
};

class CCProcessingObject : public CRecordEntity<CCProcessingObject, IKVTCProcessingObject>,
                           public CComCoClass<CCProcessingObject, &CLSID_CProcessingObject> {
public:
    VOSK_RECORD_CLASS(CCProcessingObject, IKVTCProcessingObject, "VoskCompany.CProcessingObject", 160)
    VOSK_RECORD_TEXT(objectId, "objectId")
    VOSK_RECORD_TEXT(hookMode, "mode")
    VOSK_RECORD_DATE(lastRunDate, "lastRunDate")
    VOSK_RECORD_PUT_DATE(lastRunDate, "lastRunDate")
};

class CCNotification : public CRecordEntity<CCNotification, IKVTCNotification>,
                       public CComCoClass<CCNotification, &CLSID_CNotification> {
public:
    VOSK_RECORD_CLASS(CCNotification, IKVTCNotification, "VoskCompany.CNotification", 171)
    VOSK_RECORD_TEXT(notificationId, "notificationId")
    VOSK_RECORD_TEXT(kind, "kind")
    VOSK_RECORD_TEXT(holdType, "holdType")
    VOSK_RECORD_TEXT(logText, "logText")
    VOSK_RECORD_TEXT(mailBody, "mailBody")
    VOSK_RECORD_TEXT(recipient, "recipient")
    VOSK_RECORD_TEXT(calendarId, "calendarId")
};

class CCEmployeeField : public CRecordEntity<CCEmployeeField, IKVTCEmployeeField>,
                        public CComCoClass<CCEmployeeField, &CLSID_CEmployeeField> {
public:
    VOSK_RECORD_CLASS(CCEmployeeField, IKVTCEmployeeField, "VoskCompany.CEmployeeField", 190)
    VOSK_RECORD_TEXT(fieldName, "fieldName")
    VOSK_RECORD_TEXT(dataType, "dataType")
    VOSK_RECORD_LONG(allowBlank, "allowBlank")
};

class CCWCSettings : public CRecordEntity<CCWCSettings, IKVTCWCSettings>,
                     public CComCoClass<CCWCSettings, &CLSID_CWCSettings> {
public:
    VOSK_RECORD_CLASS(CCWCSettings, IKVTCWCSettings, "VoskCompany.CWCSettings", 118)
    VOSK_RECORD_TEXT(defaultWcc, "defaultWcc")
    VOSK_RECORD_LONG(codeRequired, "codeRequired")
};

class CCEmployeeLookup : public CRecordEntity<CCEmployeeLookup, IKVTCEmployeeLookup>,
                         public CComCoClass<CCEmployeeLookup, &CLSID_CEmployeeLookup> {
public:
    VOSK_RECORD_CLASS(CCEmployeeLookup, IKVTCEmployeeLookup, "VoskCompany.CEmployeeLookup", 119)
    VOSK_RECORD_TEXT(ID, "ID")
    // "Last, First" (or whichever of the two the record has).
    HRESULT get_Name(BSTR* pVal) override {
        std::string last = Text("lastname"), first = Text("firstname");
        return OutText(last.empty() || first.empty() ? last + first : last + ", " + first, pVal);
    }
};

// ------------------------------------------------------------------------------ company

class CCompany : public CCompanyMembers<CCompany>, public CComCoClass<CCompany, &CLSID_Company> {
public:
    VOSK_RECORD_CLASS(CCompany, IKVTCompany, "VoskCompany.Company", 101)
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(parentCo, "parentCo")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_TEXT(NextEmployeeID, "nextEmployeeID")
    HRESULT put_NextEmployeeID(BSTR newVal) override {
        return put_Field(CComBSTR(u"nextEmployeeID"), newVal);
    }
    // The company's working date: its own when set, else today.
    HRESULT get_CurrentDate(DATE* pVal) override {
        DATE d = Date("currentDate");
        return OutDate(d != 0 ? d : TODAY().m_dt, pVal);
    }
    // The check date of the company's current payroll: its own when set, else the current
    // calendar entry's.
    // Asked several times a paycheck: the date is read from the kept calendar entry itself, not
    // from a copy of it.
    HRESULT get_CheckDate(DATE* pVal) override {
        DATE d = Date("checkDate");
        if (d == 0) {
            static const CComBSTR checkDate(u"checkDate");
            auto read = [&](IKVTEntity* cal) { cal->get_FieldDate(checkDate, &d); };
            bool found = false;
            std::string id = Text("currentCalendarId");
            if (!id.empty() &&
                FAILED(KeptLookups::ReadKeptRecord<CCCalendar>(this, "calendarId = " + SqlText(id), "", read, &found)))
                found = false;
            IKVTEntity* cal = nullptr;
            if (!found && SUCCEEDED(CurrentCalendar(&cal)) && cal) {
                read(cal);
                cal->Release();
            }
        }
        return OutDate(d, pVal);
    }
    VOSK_RECORD_LONG(ReptFromProcess, "reptFromProcess")
    VOSK_RECORD_LONG(ReptToProcess, "reptToProcess")
    HRESULT get_TaxCodes(IKVTCollection** pVal) override { return KeptRecords<CCTaxCode>(m_taxCodes, pVal); }
    HRESULT get_PayFrequencies(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CCPayFrequency>(this, pVal);
    }
    HRESULT get_CurrentCalendar(IKVTEntity** pVal) override { return CurrentCalendar(pVal); }
    HRESULT get_Calendars(IKVTCollection** pVal) override { return KeptRecords<CCCalendar>(m_calendars, pVal); }
    HRESULT get_DeductionCodes(IKVTCollection** pVal) override {
        return KeptRecords<CCDed>(m_deductionCodes, pVal);
    }
    HRESULT get_EarningCodes(IKVTCollection** pVal) override { return KeptRecords<CCEarn>(m_earningCodes, pVal); }
    HRESULT get_EmployeeStatuses(IKVTCollection** pVal) override {
        return LoadRecords<CCEmployeeStatus>(this, "", pVal);
    }
    // The codes as a look-up (an enrolment's coverage end and an accrual's status rule ask it per
    // paycheck): kept while the table is unchanged, as copies.
    HRESULT get_EmpStatusCodes(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CCEmployeeStatus>(this, pVal);
    }
    // An enrolment's coverage end asks for its employee's one code: a copy of the one kept code.
    HRESULT get_EmpStatusCodeByKey(BSTR code, IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        HRESULT hr = KeptLookups::KeptItemByKey<CCEmployeeStatus>(this, vosk::BstrView(code), pVal);
        if (FAILED(hr) || *pVal) return hr;
        if (hr == S_OK) return Error(E_INVALIDARG, "The item was not found in the collection.", "");
        IKVTCollection* codes = nullptr;
        hr = get_EmpStatusCodes(&codes);
        if (FAILED(hr)) return hr;
        hr = codes->get_ItemByKey(code, pVal);
        codes->Release();
        return hr;
    }
    // A code list's item by key, for the paycheck stages that look up one code of a list many
    // times per check: the kept records' item where the lists share the kept records, else a copy
    // of the one kept record, as the list would hand it out.
    HRESULT get_ListItemByKey(LONG list, BSTR key, IKVTEntity** pVal) override {
        return ListItem(list, key, nullptr, pVal);
    }
    HRESULT get_ListItemByKeyDate(LONG list, BSTR key, DATE checkDate, IKVTEntity** pVal) override {
        return ListItem(list, key, &checkDate, pVal);
    }
    HRESULT get_EmployeeTypes(IKVTCollection** pVal) override {
        return LoadRecords<CCEmployeeType>(this, "", pVal);
    }
    HRESULT get_EmployeeLookup(IKVTCollection** pVal) override {
        return LoadRecords<CCEmployeeLookup>(this, "", pVal);
    }
    HRESULT get_CustomTabs(IKVTCollection** pVal) override {
        return LoadRecords<CCCustomTab>(this, "", pVal);
    }
    HRESULT get_Services(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CCService>(this, pVal);
    }
    HRESULT get_PayrollGroups(IKVTCollection** pVal) override {
        return LoadRecords<CCPayrollGroup>(this, "", pVal);
    }
    HRESULT get_FrequencyCodes(IKVTCollection** pVal) override {
        return KeptLookups::KeptList<CCFrequencyCode>(this, pVal);
    }
    VOSK_RECORD_TEXT(rateOptionsStartDateField, "rateOptionsStartDateField")
    HRESULT get_InsPlans(IKVTCollection** pVal) override { return LoadRecords<CCInsPlan>(this, "", pVal); }
    HRESULT get_Notifications(IKVTCollection** pVal) override { return LoadRecords<CCNotification>(this, "", pVal); }
    HRESULT get_VerificationTests(IKVTCollection** pVal) override {
        return LoadRecords<CCVerificationTest>(this, "", pVal);
    }
    VOSK_RECORD_LONG(verifyPayroll, "verifyPayroll")
    HRESULT get_TrainingCodes(IKVTCollection** pVal) override { return LoadRecords<CCTrainingCode>(this, "", pVal); }
    HRESULT get_EmployeeFields(IKVTCollection** pVal) override {
        return LoadRecords<CCEmployeeField>(this, "", pVal);
    }
    HRESULT get_MiscCheckText(LONG nNumber, BSTR* pVal) override {
        if (nNumber < 1 || nNumber > 5) return Error(E_INVALIDARG, "Miscellaneous checks are 1 to 5.");
        return GetFieldText("miscCheckText" + std::to_string(nNumber), pVal);
    }
    HRESULT get_UserFieldText(LONG nNumber, BSTR* pVal) override {
        if (nNumber < 1 || nNumber > 8) return Error(E_INVALIDARG, "User fields are 1 to 8.");
        return GetFieldText("userFieldText" + std::to_string(nNumber), pVal);
    }
    HRESULT ProcessingObjects(BSTR bstrFilter, IKVTCollection** pVal) override {
        return LoadRecords<CCProcessingObject>(this, BstrToAnsi(bstrFilter), pVal);
    }
    // The workers' compensation settings; a new record (IsNewObject 1) when the company has none.
    HRESULT get_WCSettings(IKVTEntity** pVal) override {
        HRESULT hr = LoadRecord<CCWCSettings>(this, "", pVal);
        if (FAILED(hr) || *pVal) return hr;
        CComObject<CCWCSettings>* wc = nullptr;
        hr = NewObject(&wc);
        if (FAILED(hr)) return hr;
        wc->put_Parent(Self());
        hr = wc->InitEmpty();
        if (SUCCEEDED(hr)) hr = wc->PutFieldText("co", CompanyCode());
        if (SUCCEEDED(hr)) {
            *pVal = wc->Self();
            return S_OK;
        }
        wc->Release();
        return hr;
    }
    // The employee server's quick-list helper of this company, or nothing when that server is not
    // installed. One helper serves the company object's whole life, with the company as its parent,
    // so the lists of all its employees come from one load per class and filter.
    HRESULT get_QLHelper(IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        CSingleLock lock(&EntitySync, TRUE);
        if (!m_qlHelper) {
            CLSID clsid;
            if (FAILED(CLSIDFromProgID(u"VoskEmployee.EQLHelper", &clsid))) return S_OK;
            IDispatch* helper = nullptr;
            if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                        reinterpret_cast<void**>(&helper))))
                return S_OK;
            IKVTQLHelper* ql = nullptr;
            if (SUCCEEDED(helper->QueryInterface(IID_IKVTQLHelper, reinterpret_cast<void**>(&ql)))) {
                ql->put_Parent(Self());
                ql->Release();
            }
            m_qlHelper = helper;
        }
        m_qlHelper->AddRef();
        *pVal = m_qlHelper;
        return S_OK;
    }
    ~CCompany() override {
        if (m_qlHelper) m_qlHelper->Release();
        ForgetAll();
    }
    // A runner of the company's script as it stands now.
    HRESULT get_VBScriptRunner(IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        CComObject<CVBScriptRunner>* runner = nullptr;
        HRESULT hr = NewObject(&runner);
        if (FAILED(hr)) return hr;
        runner->SetCompany(static_cast<IKVTCompany*>(this));
        runner->SetTimeLimit(ScriptTimeLimit());
        GiveScript(runner);
        *pVal = static_cast<IDispatch*>(static_cast<IKVTSVBScript*>(runner));
        return S_OK;
    }
    VOSK_RECORD_TEXT(Script, "script")
    HRESULT put_Script(BSTR newVal) override { return put_Field(CComBSTR(u"script"), newVal); }
    VOSK_RECORD_TEXT(DefaultEmployeeStatus, "defaultEmployeeStatus")
    VOSK_RECORD_TEXT(DefaultPayFrequency, "defaultPayFrequency")
    HRESULT get_DefaultCostCenter(LONG nLevel, BSTR* pVal) override {
        if (nLevel < 1 || nLevel > 5) return Error(E_INVALIDARG, "Cost center levels are 1 to 5.");
        return GetFieldText("defaultCC" + std::to_string(nLevel), pVal);
    }
    HRESULT get_CostCenterCaption(LONG nLevel, BSTR* pVal) override {
        if (nLevel < 1 || nLevel > 5) return Error(E_INVALIDARG, "Cost center levels are 1 to 5.");
        return GetFieldText("ccCaption" + std::to_string(nLevel), pVal);
    }
    VOSK_RECORD_TEXT(StartDateRule, "startDateRule")
    VOSK_RECORD_DATE(StartDate, "startDate")
    VOSK_RECORD_TEXT(RateStartDateRule, "rateStartDateRule")
    VOSK_RECORD_TEXT(AccrualStartDateRule, "accrualStartDateRule")
    VOSK_RECORD_TEXT(DeductionStartDateRule, "deductionStartDateRule")
    VOSK_RECORD_TEXT(EarningStartDateRule, "earningStartDateRule")
    VOSK_RECORD_TEXT(WCStartDateRule, "wcStartDateRule")
    VOSK_RECORD_TEXT(DedStartDateOption, "dedStartDateOption")
    VOSK_RECORD_TEXT(AutoPayStartDateOption, "autoPayStartDateOption")
    VOSK_RECORD_TEXT(LaborAllocationOption, "laborAllocationOption")
    VOSK_RECORD_TEXT(PrevailingWageOption, "prevailingWageOption")
    VOSK_RECORD_TEXT(NewRecordStartDateOption, "newRecordStartDateOption")
    VOSK_RECORD_DATE(NewRecordDefaultStartDate, "newRecordDefaultStartDate")
    VOSK_RECORD_LONG(PrenotePeriod, "prenotePeriod")
    VOSK_RECORD_LONG(UseSSYTD, "useSSYTD")
    // The employee with that identifier (a new unsaved one when none exists), from the employee
    // server.
    HRESULT get_Employee(BSTR bstrEmployeeId, IDispatch** pVal) override {
        return GetEntity(CComBSTR(u"VoskEmployee.Employee"), bstrEmployeeId, 0, pVal);
    }

private:
    IDispatch* m_qlHelper = nullptr;  // counted; made on first request

    // Hands the runner the company's script. A paycheck asks for a runner many times: the text
    // is read from the record and made a BSTR once per revision of the record (which moves with
    // every write of a field, load and refresh), read outside the lock as TaxabilityInputs reads.
    void GiveScript(CVBScriptRunner* runner) {
        const std::uint32_t revision = Revision();  // before the read: a change since reads again
        {
            std::lock_guard<std::mutex> guard(m_scriptLock);
            if (m_scriptKnown && m_scriptRevision == revision) {
                runner->put_Script(m_script.m_str);
                return;
            }
        }
        CComBSTR script;
        script.m_str = AnsiBstr(Text("script"));
        runner->put_Script(script.m_str);
        std::lock_guard<std::mutex> guard(m_scriptLock);
        m_script = std::move(script);
        m_scriptRevision = revision;
        m_scriptKnown = true;
    }
    std::mutex m_scriptLock;
    bool m_scriptKnown = false;
    std::uint32_t m_scriptRevision = 0;
    CComBSTR m_script;

    // A key as asked, hashed as a text, looked up without a copy of it.
    struct AskedKeyHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view key) const noexcept {
            return std::hash<std::u16string_view>()(key);
        }
    };
    // The company's code records kept between calls: the paycheck stages ask the company for its
    // deduction, earning and tax codes and its calendar many times per check. They are read again
    // once this process's framework has written to their table, or once the database was changed
    // outside the framework (outside/voskole/tablewrites.h). Every caller gets a list of its own
    // (under the company, so its new items are the company's) holding the same records.
    struct KeptList {
        IKVTCollection* list = nullptr;  // counted; without an owner, so it does not hold the company
        CRecordCollectionBase* items = nullptr;  // the same list as a collection of the components
        std::uint64_t writes = 0;        // writes to the table when loaded
        std::uint64_t outside = 0;       // outside changes of the database when loaded
        // For one item by key: the list's records in order (the list holds them) and their keys,
        // folded as the list's lookups fold them. Read at the first lookup, and again once any
        // record has changed (a caller changed a record it was handed, or its key, loaded it
        // again or deleted it): the records count every change in one group (RecordRevision),
        // joined when the list is loaded, before anyone else holds them.
        std::vector<IKVTEntity*> records;
        std::shared_ptr<RecordRevision::Group> changes;  // null when a record could not join it
        std::uint64_t seen = 0;                           // its count when the keys were read
        bool keysRead = false;
        std::shared_ptr<const CRecordCollectionBase::KeyTable> keys;  // null when they cannot be read
        // FindKept's answers without a date, by the key as asked (before its fold): such an answer
        // is the key table's alone, so the answers hold while `keys` does (ReadKeptKeys empties
        // them) and go with the list. The paycheck stages ask the same few codes again and again;
        // a caller may also ask for keys the list lacks, so they are kept only up to a bound.
        std::unordered_map<std::u16string, long, AskedKeyHash, std::equal_to<>> answers;
    };
    KeptList m_taxCodes, m_calendars, m_deductionCodes, m_earningCodes;
    // The code lists whose lists hand out copies of their records (KeptLookups keeps those): kept
    // here too, so that one item asked for by key is found without the list and copied alone.
    KeptList m_payFrequencies, m_services, m_frequencyCodes, m_codeGroups, m_workCompClasses, m_checkAttributes;

    // The kept records hold the company without a reference, as the company holds them. A list
    // read again is let go at once when nobody else holds one of its records; otherwise it is
    // kept aside until they let go (a paycheck keeps the lists it asked for, and their records
    // still reach the company). When the company goes, every record it kept loses the company, so
    // a record a caller still holds never reaches a company that is gone.
    std::vector<IKVTCollection*> m_retired;  // counted
    size_t m_sweepAt = 8;

    // Whether anyone but the company's list holds one of its records.
    static bool HeldElsewhere(IKVTCollection* list) {
        LONG n = 0;
        list->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* item = nullptr;
            if (FAILED(list->get_ItemByIx(i, &item)) || !item) continue;
            ULONG itemRefs = item->AddRef();
            item->Release();
            item->Release();
            if (itemRefs > 3) return true;  // the list's, the lookup's and this probe's
        }
        return false;
    }
    static void Orphan(IKVTCollection* list) {
        LONG n = 0;
        list->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* item = nullptr;
            if (SUCCEEDED(list->get_ItemByIx(i, &item)) && item) {
                item->put_ParentNoAddRef(nullptr);
                item->Release();
            }
        }
        list->put_Owner(nullptr);
    }
    // Lets go of a kept list that was read again; lists kept aside that nobody holds any more go too.
    void Forget(KeptList& kept) {
        if (kept.list) {
            if (HeldElsewhere(kept.list))
                m_retired.push_back(kept.list);
            else
                kept.list->Release();
        }
        kept = KeptList{};
        // Looked over when their number has doubled, so a payroll whose paychecks all stay alive
        // does not look over every kept list at every reload.
        if (m_retired.size() < m_sweepAt) return;
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if (HeldElsewhere(*it)) {
                ++it;
            } else {
                (*it)->Release();
                it = m_retired.erase(it);
            }
        }
        m_sweepAt = std::max<size_t>(8, 2 * m_retired.size());
    }
    // When the company goes: every kept record loses it.
    void ForgetAll() {
        for (KeptList* kept : {&m_taxCodes, &m_calendars, &m_deductionCodes, &m_earningCodes, &m_payFrequencies,
                               &m_services, &m_frequencyCodes, &m_codeGroups, &m_workCompClasses,
                               &m_checkAttributes}) {
            if (kept->list) m_retired.push_back(kept->list);
            *kept = KeptList{};
        }
        for (IKVTCollection* list : m_retired) {
            Orphan(list);
            list->Release();
        }
        m_retired.clear();
    }


    // Makes `kept` hold the current records of the class `desc` describes, whose table `watch`
    // watches and whose writes `writes` counts: read again when their table was written or the
    // database changed outside since they were read. EntitySync held.
    HRESULT CurrentKept(KeptList& kept, const RecordDesc& desc, const vosk::voskole::TableWatch& watch,
                        const vosk::voskole::TableWrites& writesOf) {
        EnsureDsn();
        const CString dsn = GetDSN();  // what get_DSN answers
        if (kept.list &&
            (writesOf.Count() != kept.writes || dsn.IsEmpty() || watch.OutsideChanges(dsn) != kept.outside))
            Forget(kept);
        if (!kept.list) {
            // Counted before the read, so a write while it runs makes the next call read again.
            std::uint64_t writes = writesOf.Count();
            std::uint64_t outside = dsn.IsEmpty() ? 0 : watch.OutsideChanges(dsn);
            IKVTCollection* list = nullptr;
            BSTR classId = AnsiBstr(desc.progId);
            BSTR filter = AnsiBstr("0");
            BSTR sort = AnsiBstr("0");
            HRESULT hr = FillFilteredCollectionWithSort(classId, filter, sort, nullptr, &list);  // as LoadRecords
            SysFreeString(classId);
            SysFreeString(filter);
            SysFreeString(sort);
            if (FAILED(hr)) return hr;
            if (!list) return E_FAIL;
            list->put_Owner(nullptr);
            LONG n = 0;
            list->get_Count(&n);
            std::vector<IKVTEntity*> records;
            records.reserve(n);
            for (LONG i = 0; i < n; ++i) {
                IKVTEntity* item = nullptr;
                if (SUCCEEDED(list->get_ItemByIx(i, &item)) && item) {
                    item->put_Parent(nullptr);
                    item->put_ParentNoAddRef(Self());
                    records.push_back(item);
                    item->Release();  // the list holds it
                }
            }
            kept = KeptList{};
            kept.list = list;
            kept.items = dynamic_cast<CRecordCollectionBase*>(list);
            kept.writes = writes;
            kept.outside = outside;
            if (records.size() == static_cast<size_t>(n)) {
                // Only the list holds the records yet: they join the list's group of changes
                // here. A record that cannot leaves the group out, and the list answers.
                auto changes = std::make_shared<RecordRevision::Group>();
                for (IKVTEntity* item : records) {
                    auto* record = dynamic_cast<RecordRevision*>(item);
                    if (!record || !record->JoinGroup(changes)) {
                        changes.reset();
                        break;
                    }
                }
                kept.records = std::move(records);
                kept.changes = std::move(changes);
            } else {
                kept.keysRead = true;  // an item could not be taken: the list answers every lookup
            }
        }
        return S_OK;
    }
    template <class C>
    HRESULT CurrentKept(KeptList& kept) {
        // The list's records load more of the set-up as they are used: a change of any table of
        // the same kind counts.
        static const vosk::voskole::TableWatch& watch = vosk::voskole::TableWatch::For(C::Desc().table, true);
        // The class's table never changes, and its write counts live as long as the process: the
        // handle found once reads the counts of the moment at every call.
        static const vosk::voskole::TableWrites writes(C::Desc().table);
        return CurrentKept(kept, C::Desc(), watch, writes);
    }

    // Reads the kept records' keys: the count of their changes first, so a change while they are
    // read reads them again. Without the group the keys are not read (the list answers).
    static void ReadKeptKeys(KeptList& kept) {
        kept.keysRead = true;
        kept.keys.reset();
        kept.answers.clear();
        if (!kept.changes) return;
        kept.seen = kept.changes->Count();
        kept.keys = CRecordCollectionBase::ReadKeys(kept.records);
    }
    // The position among the kept records of the item the list's ItemByKey (ItemByKeyDate with
    // `date`) answers for `key`: of the records whose key folds to the same text, the first in the
    // list's order, or with a date, of those active on it the one that starts latest (the first
    // of those starting the same day). -1 when none answers; -2 when the keys cannot be read (the
    // list answers). EntitySync held.
    static long FindKept(KeptList& kept, BSTR key, const DATE* date) {
        if (!kept.keysRead || (kept.changes && kept.changes->Count() != kept.seen)) ReadKeptKeys(kept);
        if (!kept.keys) return -2;
        const std::u16string_view asked = vosk::BstrView(key);
        const CRecordCollectionBase::KeyTable& table = *kept.keys;
        if (!date) {
            const auto known = kept.answers.find(asked);
            if (known != kept.answers.end()) return known->second;
            const long at = FindKeptKey(table, asked, nullptr, kept.records);
            if (kept.answers.size() >= 2 * table.keys.size() + 64) kept.answers.clear();
            kept.answers.emplace(std::u16string(asked), at);
            return at;
        }
        return FindKeptKey(table, asked, date, kept.records);
    }
    // FindKept's search of the key table for `asked` (on `date` when given): the position, or -1.
    static long FindKeptKey(const CRecordCollectionBase::KeyTable& table, std::u16string_view asked, const DATE* date,
                            const std::vector<IKVTEntity*>& records) {
        const CRecordCollectionBase::FoldedKey folded(asked);  // as the lists fold keys
        const std::u16string_view k = folded.View();
        const std::size_t h = std::hash<std::u16string_view>()(k);  // the hash of the same text as a string
        long best = -1;
        DATE bestStart = 0;
        for (auto it = std::lower_bound(table.byHash.begin(), table.byHash.end(), std::make_pair(h, size_t{0}));
             it != table.byHash.end() && it->first == h; ++it) {
            if (table.keys[it->second] != k) continue;
            if (!date) return static_cast<long>(it->second);
            IKVTEntity* item = records[it->second];
            LONG active = 0;
            if (FAILED(item->get_IsActive(*date, &active)) || !active) continue;
            DATE start = 0;
            if (FAILED(item->get_KeyStartDate(&start))) start = 0;
            if (best < 0 || start > bestStart) {
                best = static_cast<long>(it->second);
                bestStart = start;
            }
        }
        return best;
    }

    // The item of `key` (on `date` when given) of the kept records of class C, as a list KeptRecords
    // hands out answers it: the lists share the kept records.
    template <class C>
    HRESULT KeptRecordByKey(KeptList& kept, BSTR key, const DATE* date, IKVTEntity** pVal) {
        CSingleLock lock(&EntitySync, TRUE);
        HRESULT hr = CurrentKept<C>(kept);
        if (FAILED(hr)) return hr;
        const long at = FindKept(kept, key, date);
        if (at >= 0) {
            *pVal = kept.records[at];
            (*pVal)->AddRef();
            return S_OK;
        }
        // None has the key (the list's own error), or the keys cannot be read.
        return date ? kept.list->get_ItemByKeyDate(key, *date, pVal) : kept.list->get_ItemByKey(key, pVal);
    }

    // The item of `key` (on `date` when given) of the kept records of class C, as the company's
    // list of them (KeptLookups::KeptList) answers it: a copy of the one record, below the company.
    template <class C>
    HRESULT KeptCopyByKey(KeptList& kept, BSTR key, const DATE* date, IKVTEntity** pVal) {
        IKVTEntity* found = nullptr;
        {
            CSingleLock lock(&EntitySync, TRUE);
            HRESULT hr = CurrentKept<C>(kept);
            if (FAILED(hr)) return hr;
            const long at = FindKept(kept, key, date);
            if (at == -1) return Error(E_INVALIDARG, "The item was not found in the collection.", "");
            if (at >= 0) {
                found = kept.records[at];
                found->AddRef();
            } else {
                hr = date ? kept.list->get_ItemByKeyDate(key, *date, &found) : kept.list->get_ItemByKey(key, &found);
                if (FAILED(hr)) return hr;
                if (!found) return E_FAIL;
            }
        }
        IKVTEntity* copy = nullptr;
        HRESULT hr = found->Clone(0, &copy);
        if (SUCCEEDED(hr) && !copy) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = copy->put_Parent(Self());
        found->Release();
        if (FAILED(hr)) {
            if (copy) copy->Release();
            return hr;
        }
        *pVal = copy;
        return S_OK;
    }

    HRESULT ListItem(LONG list, BSTR key, const DATE* date, IKVTEntity** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        switch (list) {
            case 10: return KeptRecordByKey<CCTaxCode>(m_taxCodes, key, date, pVal);
            case 13: return KeptRecordByKey<CCCalendar>(m_calendars, key, date, pVal);
            case 14: return KeptRecordByKey<CCDed>(m_deductionCodes, key, date, pVal);
            case 15: return KeptRecordByKey<CCEarn>(m_earningCodes, key, date, pVal);
            case 11: return KeptCopyByKey<CCPayFrequency>(m_payFrequencies, key, date, pVal);
            case 20: return KeptCopyByKey<CCService>(m_services, key, date, pVal);
            case 22: return KeptCopyByKey<CCFrequencyCode>(m_frequencyCodes, key, date, pVal);
            case 148: return KeptCopyByKey<CCCodeGroup>(m_codeGroups, key, date, pVal);
            case 152: return KeptCopyByKey<CCWorkComp>(m_workCompClasses, key, date, pVal);
            case 164: return KeptCopyByKey<CCCheckAttribute>(m_checkAttributes, key, date, pVal);
            default: return DISP_E_MEMBERNOTFOUND;
        }
    }

    template <class C>
    HRESULT KeptRecords(KeptList& kept, IKVTCollection** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        CSingleLock lock(&EntitySync, TRUE);
        HRESULT hr = CurrentKept<C>(kept);
        if (FAILED(hr)) return hr;
        CComObject<CRecordCollection>* copy = nullptr;
        hr = NewCollection(&copy);
        if (FAILED(hr)) return hr;
        static const BSTR classId = AnsiBstr(C::Desc().progId);  // one per class, kept for the process
        copy->put_ClassId(classId);
        copy->put_Owner(Self());
        if (kept.items) {
            copy->AppendAllOf(*kept.items, true);  // with the kept list's keys, read once for every copy
        } else {
            LONG n = 0;
            kept.list->get_Count(&n);
            for (LONG i = 0; SUCCEEDED(hr) && i < n; ++i) {
                IKVTEntity* item = nullptr;
                hr = kept.list->get_ItemByIx(i, &item);
                if (SUCCEEDED(hr) && item) hr = copy->Add(item);
                if (item) item->Release();
            }
        }
        if (FAILED(hr)) {
            copy->Release();
            return hr;
        }
        *pVal = copy;
        return S_OK;
    }


    // The calendar entry the company names as current; else its earliest entry not yet
    // processed; else nothing.
    HRESULT CurrentCalendar(IKVTEntity** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // Asked for every paycheck: answered from the kept calendar records.
        std::string id = Text("currentCalendarId");
        HRESULT hr = S_OK;
        if (!id.empty()) hr = KeptLookups::KeptRecord<CCCalendar>(this, "calendarId = " + SqlText(id), pVal, "");
        if (SUCCEEDED(hr) && !*pVal) {
            IKVTCollection* open = nullptr;
            hr = KeptLookups::KeptList<CCCalendar>(this, &open, "status <> 'Processed'");
            if (SUCCEEDED(hr)) {
                LONG n = 0;
                open->get_Count(&n);
                if (n > 0) hr = open->get_ItemByIx(0, pVal);
                open->Release();
            }
        }
        return hr;
    }
};

class CVBScriptRunnerClass : public CVBScriptRunner,
                             public CComCoClass<CVBScriptRunnerClass, &CLSID_VBScriptRunner> {
public:
    DECLARE_REGISTRY_RESOURCEID(120)
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Company, CCompany)
OBJECT_ENTRY(CLSID_CPayFrequency, CCPayFrequency)
OBJECT_ENTRY(CLSID_CCalendar, CCCalendar)
OBJECT_ENTRY(CLSID_CCalendarDetail, CCCalendarDetail)
OBJECT_ENTRY(CLSID_CEarn, CCEarn)
OBJECT_ENTRY(CLSID_CDed, CCDed)
OBJECT_ENTRY(CLSID_CTaxCode, CCTaxCode)
OBJECT_ENTRY(CLSID_CEmployeeStatus, CCEmployeeStatus)
OBJECT_ENTRY(CLSID_CEmployeeType, CCEmployeeType)
OBJECT_ENTRY(CLSID_CTrainingCode, CCTrainingCode)
OBJECT_ENTRY(CLSID_CPayrollGroup, CCPayrollGroup)
OBJECT_ENTRY(CLSID_CService, CCService)
OBJECT_ENTRY(CLSID_CCustomTab, CCCustomTab)
OBJECT_ENTRY(CLSID_CCustomTabField, CCCustomTabField)
OBJECT_ENTRY(CLSID_CApplicant, CCApplicant)
OBJECT_ENTRY(CLSID_CCheckAttributeDetail, CCCheckAttributeDetail)
OBJECT_ENTRY(CLSID_CInsPlan, CCInsPlan)
OBJECT_ENTRY(CLSID_CFrequencyCode, CCFrequencyCode)
OBJECT_ENTRY(CLSID_CWCSettings, CCWCSettings)
OBJECT_ENTRY(CLSID_CEmployeeLookup, CCEmployeeLookup)
OBJECT_ENTRY(CLSID_VBScriptRunner, CVBScriptRunnerClass)
OBJECT_ENTRY(CLSID_CCodeGroup, CCCodeGroup)
OBJECT_ENTRY(CLSID_CJob, CCJob)
OBJECT_ENTRY(CLSID_CPWJob, CCPWJob)
OBJECT_ENTRY(CLSID_CDept, CCDept)
OBJECT_ENTRY(CLSID_CShift, CCShift)
OBJECT_ENTRY(CLSID_CInsPlanRate, CCInsPlanRate)
OBJECT_ENTRY(CLSID_C401kPlan, CC401kPlan)
OBJECT_ENTRY(CLSID_CAccr, CCAccr)
OBJECT_ENTRY(CLSID_CAccrChart, CCAccrChart)
OBJECT_ENTRY(CLSID_CPWSetup, CCPWSetup)
OBJECT_ENTRY(CLSID_CPWRateGroup, CCPWRateGroup)
OBJECT_ENTRY(CLSID_CPWRate, CCPWRate)
OBJECT_ENTRY(CLSID_CPWFringe, CCPWFringe)
OBJECT_ENTRY(CLSID_CWorkComp, CCWorkComp)
OBJECT_ENTRY(CLSID_CWorkCompRate, CCWorkCompRate)
OBJECT_ENTRY(CLSID_CAutoPost, CCAutoPost)
OBJECT_ENTRY(CLSID_CBankAccount, CCBankAccount)
OBJECT_ENTRY(CLSID_CTransfer, CCTransfer)
OBJECT_ENTRY(CLSID_SBGL, CSBGL)
OBJECT_ENTRY(CLSID_CAgency, CCAgency)
OBJECT_ENTRY(CLSID_CCheckAttribute, CCCheckAttribute)
OBJECT_ENTRY(CLSID_CBillingInfo, CCBillingInfo)
OBJECT_ENTRY(CLSID_CBillingDetail, CCBillingDetail)
OBJECT_ENTRY(CLSID_CMiscCheckHist, CCMiscCheckHist)
OBJECT_ENTRY(CLSID_CEmployeeFilter, CCEmployeeFilter)
OBJECT_ENTRY(CLSID_CTaxForm, CCTaxForm)
OBJECT_ENTRY(CLSID_CFormSetup, CCFormSetup)
OBJECT_ENTRY(CLSID_CFormSetupField, CCFormSetupField)
OBJECT_ENTRY(CLSID_CAddress, CCAddress)
OBJECT_ENTRY(CLSID_CProcessingObject, CCProcessingObject)
OBJECT_ENTRY(CLSID_CNotification, CCNotification)
OBJECT_ENTRY(CLSID_CVerificationTest, CCVerificationTest)
OBJECT_ENTRY(CLSID_CCalendarVerify, CCCalendarVerify)
OBJECT_ENTRY(CLSID_CPayrollDetail, CCPayrollDetail)
OBJECT_ENTRY(CLSID_CEmployeeField, CCEmployeeField)
END_OBJECT_MAP()

}  // namespace
}  // namespace vosk::components

VOSK_SERVER_MODULE(_Module, vosk::components::ObjectMap, &LIBID_VOSKCOMPANYLib)

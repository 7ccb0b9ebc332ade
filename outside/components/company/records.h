// The company component's records defined with the component itself: pay frequencies, calendars
// and their batches, payroll details and verifications, earnings, deductions, tax codes, statuses,
// types, training codes, payroll groups, services, custom tabs, applicants, check attribute
// details, insurance plans, frequency codes, hooks, notifications, employee fields and look-ups,
// workers' compensation settings. The company object (server.cpp) hands them out; each row file
// of the object map (rows_*.cpp) instantiates the COM classes of a few of them.
#pragma once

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
#include "platform/sql/sql.h"

namespace vosk::components {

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

}  // namespace vosk::components

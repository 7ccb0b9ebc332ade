// The company component: the company object with its options and defaults, and the script
// runner of its scripts. Its records are in records.h and the headers it includes; the module
// and the object map are in module.cpp.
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
#include "outside/components/company/records.h"
#include "outside/components/company/scriptrunner.h"
#include "outside/components/company/yearend_records.h"
#include "outside/kvtmisc/dates.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/sql/sql.h"

namespace vosk::components {
namespace {

// ------------------------------------------------------------------------------ company

class CCompany : public CCompanyMembers<CCompany>, public CComCoClass<CCompany, &CLSID_Company> {
public:
    VOSK_RECORD_CLASS(CCompany, IKVTCompany, "VoskCompany.Company", 101)
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(parentCo, "parentCo")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_TEXT(NextEmployeeID, "nextEmployeeID")
    VOSK_RECORD_TEXT(Code, "co")
    VOSK_RECORD_TEXT(FederalId, "federalId")
    VOSK_RECORD_TEXT(fein, "federalId")
    VOSK_RECORD_TEXT(Ein, "federalId")
    VOSK_RECORD_TEXT(Address1, "address1")
    VOSK_RECORD_TEXT(Address2, "address2")
    VOSK_RECORD_TEXT(City, "city")
    VOSK_RECORD_TEXT(Zip, "zip")
    VOSK_RECORD_TEXT(EmploymentCode, "employmentCode")
    VOSK_RECORD_TEXT(employmentType, "employmentCode")
    VOSK_RECORD_TEXT(TaxTypeCode, "taxTypeCode")
    VOSK_RECORD_LONG(TerminatingBusiness, "terminatingBusiness")
    VOSK_RECORD_LONG(terminated, "terminatingBusiness")
    VOSK_RECORD_TEXT(AlternateName, "alternateName")
    VOSK_RECORD_TEXT(ContactName, "contactName")
    VOSK_RECORD_TEXT(ContactPhone, "contactPhone")
    HRESULT put_NextEmployeeID(BSTR newVal) override {
        return put_Field(CComBSTR(u"nextEmployeeID"), newVal);
    }
    // The company's working date: its own when set, else today.
    HRESULT get_CurrentDate(DATE* pVal) override {
        DATE d = Date("currentDate");
        return OutDate(d != 0 ? d : TODAY().m_dt, pVal);
    }
    HRESULT get_asOfDate(DATE* pVal) override { return get_CurrentDate(pVal); }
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
    // The employee whose stored SSN is the text, its digits, or the nine digits with dashes or
    // blanks.
    HRESULT EmployeeBySSN(BSTR ssn, IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // The number as given, its digits, and a nine-digit number in the two ways it is written.
        const std::string given = BstrToAnsi(ssn);
        std::string digits;
        for (char c : given)
            if (c >= '0' && c <= '9') digits += c;
        std::string forms = SqlText(given) + ", " + SqlText(digits);
        if (digits.size() == 9)
            for (const char* gap : {"-", " "})
                forms += ", " + SqlText(digits.substr(0, 3) + gap + digits.substr(3, 2) + gap + digits.substr(5));
        IKVTEntity* found = nullptr;
        HRESULT hr = digits.empty() ? S_OK : LoadOneByProgId(this, "VoskEmployee.Employee", "ssn IN (" + forms + ")", &found);
        if (FAILED(hr)) return hr;
        if (!found) return Error(E_INVALIDARG, "The company has no employee of SSN " + BstrToAnsi(ssn) + ".");
        hr = found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pVal));
        found->Release();
        return hr;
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

}  // namespace
}  // namespace vosk::components

VOSK_OBJECT_ROW(CLSID_Company, vosk::components::CCompany);
VOSK_OBJECT_ROW(CLSID_VBScriptRunner, vosk::components::CVBScriptRunnerClass);

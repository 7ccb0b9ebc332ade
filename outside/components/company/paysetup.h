// The company's pay set-up as paycheck calculation reads it.
//
// The members that the earning, deduction and tax codes, calendars, batches, services,
// insurance plans and the company itself add for pay calculation live in the templates
// C...Members<T>, from which the record classes of server.cpp derive in place of CRecordEntity.
// The set-up records of their own (code groups, jobs, departments, shifts, premiums, the 401(k)
// plan, accruals and their charts, prevailing wages, workers' compensation, automatic postings,
// bank accounts, transfers) and the service-bureau ledger are whole classes here.
//
// Dated lookups keep the collections' rule: a record is in force on a date when its start date
// is on or before it and its end date is empty or on or after it.
#pragma once

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/company/VoskCompany.h"
#include "outside/components/company/quarterly.h"
#include "outside/components/company/scriptrunner.h"
#include "outside/components/system/keptlookups.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/codepage.h"
#include "platform/sql/condition.h"
#include "platform/sql/textcompare.h"

namespace vosk::components {

// ------------------------------------------------------------------------------ helpers

// Whether `code` is in a comma-separated list (blanks around items and letter case ignored).
bool InCodeList(const std::string& list, const std::string& code);

// The 401(k) match on one check: see C401kPlan in the schema. `percents` and `payPercents`
// hold tiers 1-10. Rounded to the cent; a negative deferral (a reversal) gives a negative match.
double MatchFor401k(const std::string& method, const double* percents, const double* payPercents, double deferral,
                   double pay);
// Whole months of service from `serviceDate` to `asOf` (a month counts once its day is reached).
LONG WholeMonthsBetween(DATE serviceDate, DATE asOf);
// The premium column of a coverage level ("Employee"/"EE", "Spouse"/"ES", "Child"/"EC",
// "Family"/"FAM", "Custom1".."Custom4"), or null for an unknown level.
const char* PremiumColumn(const std::string& coverage);

// Loads the records of a class, named by ProgID, below a parent record (see LoadRecords).
template <class P>
HRESULT LoadByProgId(P* parent, const char* progId, const std::string& where, IKVTCollection** out,
                     const std::string& order = std::string()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    BSTR classId = AnsiBstr(progId);
    BSTR filter = AnsiBstr(where.empty() ? "0" : where);
    BSTR sort = AnsiBstr(order.empty() ? "0" : order);
    HRESULT hr = parent->FillFilteredCollectionWithSort(classId, filter, sort, nullptr, out);
    SysFreeString(classId);
    SysFreeString(filter);
    SysFreeString(sort);
    return hr;
}

// The first record of such a load, or null.
template <class P>
HRESULT LoadOneByProgId(P* parent, const char* progId, const std::string& where, IKVTEntity** out,
                        const std::string& order = std::string()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IKVTCollection* coll = nullptr;
    HRESULT hr = LoadByProgId(parent, progId, where, &coll, order);
    if (FAILED(hr)) return hr;
    LONG n = 0;
    coll->get_Count(&n);
    if (n > 0) hr = coll->get_ItemByIx(0, out);
    coll->Release();
    return hr;
}

// The record of a class with a key below a parent: the stored one, or a new one carrying the
// key (IsNewObject 1) when there is none.
template <class P>
HRESULT RecordOrNew(P* parent, const char* progId, const std::string& key, IKVTEntity** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    BSTR classId = AnsiBstr(progId), id = AnsiBstr(key);
    IDispatch* disp = nullptr;
    HRESULT hr = parent->GetEntity(classId, id, 0, &disp);
    SysFreeString(classId);
    SysFreeString(id);
    if (FAILED(hr)) return hr;
    if (!disp) return E_FAIL;
    hr = disp->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(out));
    disp->Release();
    return FAILED(hr) ? hr : S_OK;
}

// Runs f, turning a database exception into a failure of the record with its text.
template <class R, class F>
HRESULT Guarded(R* record, const std::string& what, F&& f) {
    try {
        record->EnsureDsn();
        return f();
    } catch (CException* e) {
        return record->Error(E_FAIL, what, TakeExceptionText(e));
    }
}

// The fields of a code record that its taxability answers read (its code, its own company and,
// of an earning, its blocked taxes), kept while the record's revision has not moved: a paycheck
// asks the same record about every tax.
class TaxabilityInputs {
public:
    struct Fields {
        std::string code, co, blocked;
    };
    // The record's fields now (`blocked` empty when `blockedField` is null).
    template <class R>
    Fields Of(R* record, const char* codeField, const char* blockedField) {
        const std::uint32_t revision = record->Revision();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_known && m_revision == revision) return m_fields;
        }
        Fields fields;
        fields.code = record->Text(codeField);
        fields.co = record->Text("co");  // its own; a record without one answers with its parent's
        if (blockedField) fields.blocked = record->Text(blockedField);
        std::lock_guard<std::mutex> guard(m_lock);
        // Read after the revision was noted: a change meanwhile has the next call read again.
        m_fields = fields;
        m_revision = revision;
        m_known = true;
        return fields;
    }

    // The record's last answers of TaxabilityFlag, by tax and day: one holds while the question
    // is the same (data source, company, code) and the taxability table's stamp is the one it was
    // read under, which moves with every write to the table (see KeptLookups::Now). A paycheck
    // asks a code about every tax; this spares the shared lookup's key and search.
    struct Answer {
        std::string dsn, company, code;
        KeptLookups::Stamp stamp;
        bool found = false;
        LONG flag = 0;
    };
    bool FindAnswer(const std::string& tax, double day, const std::string& dsn, const std::string& company,
                    const std::string& code, const KeptLookups::Stamp& stamp, bool* found, LONG* flag) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_answers.find(AnswerKey(tax, day));
        if (it == m_answers.end()) return false;
        const Answer& a = it->second;
        if (!(a.stamp == stamp) || a.dsn != dsn || a.company != company || a.code != code) return false;
        *found = a.found;
        *flag = a.flag;
        return true;
    }
    void KeepAnswer(const std::string& tax, double day, Answer answer) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_answers.size() >= kMaxAnswers) m_answers.clear();  // a record asked about many dates
        m_answers[AnswerKey(tax, day)] = std::move(answer);
    }

private:
    static constexpr std::size_t kMaxAnswers = 256;
    static std::string AnswerKey(const std::string& tax, double day) {
        std::string key;
        key.reserve(tax.size() + 1 + sizeof day);
        key.append(tax).append(1, '\x1f').append(reinterpret_cast<const char*>(&day), sizeof day);
        return key;
    }

    std::mutex m_lock;
    bool m_known = false;
    std::uint32_t m_revision = 0;
    Fields m_fields;
    std::unordered_map<std::string, Answer> m_answers;
};

// The flag of the taxability row of (det, code, tax) in force on the date (its text in *first,
// *found false when there is none), picked from the company's rows in force on that day: one read
// of the company's rows a day, kept as KeptRows keeps it, serves every code and tax a payroll asks
// about, where a read per question cost a round trip each on a server. The rows come latest start
// first, as the question's own read orders them (a code's row for a tax is one a start date). False
// when a key of the question or of the rows is not plain (vosk::sql::PlainText): the caller reads the
// question's own row.
inline bool CompanyTaxabilityFlag(const std::string& dsn, const std::string& company, const char* det,
                                  const std::string& code, const std::string& tax, DATE date, bool* found,
                                  std::string* first) {
    *found = false;
    if (dsn.empty() || !vosk::sql::PlainText(det) || !vosk::sql::PlainText(code) || !vosk::sql::PlainText(tax)) return false;
    const KeptLookups::Rows rows = KeptLookups::KeptRows(
        dsn, "CCodeTaxability",
        "SELECT det, code, tcode, flag FROM CCodeTaxability WHERE co = " + SqlText(company) +
            " AND startDate <= " + SqlDate(date) + " AND (endDate IS NULL OR endDate >= " + SqlDate(date) +
            ") ORDER BY startDate DESC");
    for (const std::vector<std::string>& row : rows) {
        if (row.size() < 4 || !vosk::sql::PlainText(row[0]) || !vosk::sql::PlainText(row[1]) || !vosk::sql::PlainText(row[2]))
            return false;
        if (!*found && vosk::sql::SameText(row[0], det) && vosk::sql::SameText(row[1], code) && vosk::sql::SameText(row[2], tax)) {
            *found = true;
            *first = row[3];
        }
    }
    return true;
}

// The flag of the taxability row of (det, code, tax) in force on the date; *flag is left as it
// is when there is none. `co` is the record's own company (empty: its parent's). Kept per process
// until the taxability table changes (KeptLookups), under a key of the question's parts: the
// query's text is made only when its answer is not kept; and kept by the record too (`kept`),
// under the same stamp of the table, so a repeat of the question skips the shared lookup.
template <class R>
HRESULT TaxabilityFlag(R* record, TaxabilityInputs& kept, const char* det, const std::string& code,
                       const std::string& co, const std::string& tax, DATE date, LONG* flag) {
    try {
        record->EnsureDsn();
        const std::string dsn = record->GetDSN().GetString();
        const std::string company = co.empty() ? record->CompanyCode() : co;
        // The query compares the day of the date alone.
        const double day = std::floor(date);
        // Taken before the read, so a write while it runs has the next call read again.
        const KeptLookups::Stamp stamp = KeptLookups::Now(dsn, "CCodeTaxability");
        bool had = false;
        LONG answer = 0;
        if (!dsn.empty() && kept.FindAnswer(tax, day, dsn, company, code, stamp, &had, &answer)) {
            if (had) *flag = answer;
            return S_OK;
        }
        std::string first;
        bool found = false;
        if (!CompanyTaxabilityFlag(dsn, company, det, code, tax, date, &found, &first)) {
            std::string question;
            question.reserve(company.size() + code.size() + tax.size() + 16);
            question.append(company).append(1, '\x1f').append(det).append(1, '\x1f').append(code);
            question.append(1, '\x1f').append(tax).append(1, '\x1f');
            question.append(reinterpret_cast<const char*>(&day), sizeof day);
            found = KeptLookups::KeptFirstText(
                dsn, "CCodeTaxability", question,
                [&] {
                    return "SELECT flag FROM CCodeTaxability WHERE co = " + SqlText(company) + " AND det = '" + det +
                           "' AND code = " + SqlText(code) + " AND tcode = " + SqlText(tax) +
                           " AND startDate <= " + SqlDate(date) + " AND (endDate IS NULL OR endDate >= " +
                           SqlDate(date) + ") ORDER BY startDate DESC";
                },
                &first);
        }
        if (found) *flag = std::atoi(first.c_str());
        if (!dsn.empty()) {
            TaxabilityInputs::Answer kept_answer{dsn, company, code, stamp, found, found ? *flag : 0};
            kept.KeepAnswer(tax, day, std::move(kept_answer));
        }
        return S_OK;
    } catch (CException* e) {
        return record->Error(E_FAIL, "Unable to read the taxability of " + code + " for " + tax + ".",
                             TakeExceptionText(e));
    }
}

// ------------------------------------------------------------------------------ code records

// An earning code: its taxability per tax and date (CCodeTaxability rows, else taxable unless
// its blocked taxes name the tax).
template <class T>
class CEarnMembers : public CRecordEntity<T, IKVTCEarn> {
public:
    VOSK_RECORD_TEXT(Code, "ecode")
    VOSK_RECORD_TEXT(earnType, "earnType")
    VOSK_RECORD_LONG(HoursWorked, "hoursWorked")
    VOSK_RECORD_LONG(IsHoursWorked, "hoursWorked")
    VOSK_RECORD_LONG(FixedAgency, "fixedAgency")
    VOSK_RECORD_TEXT(DefaultAgency, "agency")
    VOSK_RECORD_LONG(UsePayPeriod, "usePayPeriod")
    VOSK_RECORD_TEXT(CalendarCode, "calendarCode")
    VOSK_RECORD_LONG(InRegularRate, "inRegularRate")
    VOSK_RECORD_DOUBLE(Multiplier, "multiplier")
    VOSK_RECORD_DOUBLE(RateFactor, "multiplier")
    VOSK_RECORD_DOUBLE(OvertimeFactor, "multiplier")
    VOSK_RECORD_DOUBLE(RateAdder, "rateAdder")
    VOSK_RECORD_TEXT(RateCode, "rateCode")
    VOSK_RECORD_LONG(ReducesAutoPay, "reducesAutoPay")
    VOSK_RECORD_TEXT(matchingDeduction, "matchingDeduction")
    VOSK_RECORD_TEXT(runType, "runType")
    VOSK_RECORD_TEXT(blockedTaxes, "blockedTaxes")
    VOSK_RECORD_LONG(workedHours, "hoursWorked")
    VOSK_RECORD_TEXT(type, "earnType")

    HRESULT IsTaxable(DATE checkDate, BSTR tcode, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        std::string tax = BstrToAnsi(tcode);
        const TaxabilityInputs::Fields fields = m_taxability.Of(this, "ecode", "blockedTaxes");
        if (InCodeList(fields.blocked, tax)) return S_OK;
        LONG flag = 1;
        HRESULT hr = TaxabilityFlag(this, m_taxability, "E", fields.code, fields.co, tax, checkDate, &flag);
        if (SUCCEEDED(hr)) *pVal = flag ? 1 : 0;
        return hr;
    }
    HRESULT IsBlockedFor(BSTR tcode, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = InCodeList(this->Text("blockedTaxes"), BstrToAnsi(tcode)) ? 1 : 0;
        return S_OK;
    }

private:
    TaxabilityInputs m_taxability;
};

// A deduction code: whether it is taken out of a tax's wages per tax and date (CCodeTaxability
// rows, else not).
template <class T>
class CDedMembers : public CRecordEntity<T, IKVTCDed> {
public:
    VOSK_RECORD_TEXT(Code, "dcode")
    VOSK_RECORD_TEXT(DedType, "dedType")
    VOSK_RECORD_LONG(IsPretax, "pretax")
    VOSK_RECORD_LONG(makeup, "makeup")
    VOSK_RECORD_LONG(IsMakeup, "makeup")
    VOSK_RECORD_LONG(compensationLimit, "compensationLimit")
    VOSK_RECORD_LONG(IsCompensationLimit, "compensationLimit")
    VOSK_RECORD_LONG(paidViaDirectDeposit, "paidViaDirectDeposit")
    VOSK_RECORD_LONG(FixedAgency, "fixedAgency")
    VOSK_RECORD_TEXT(DefaultAgency, "agency")
    VOSK_RECORD_LONG(UsePayPeriod, "usePayPeriod")
    VOSK_RECORD_TEXT(CalendarCode, "calendarCode")
    VOSK_RECORD_DOUBLE(CheckLimit, "maximum")
    VOSK_RECORD_DOUBLE(YearLimit, "annualMaximum")
    VOSK_RECORD_LONG(payDuringPrenote, "payDuringPrenote")
    VOSK_RECORD_TEXT(BracketOption, "bracketOption")

    HRESULT IsExemptFromTax(DATE checkDate, BSTR tcode, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        LONG flag = 0;
        const TaxabilityInputs::Fields fields = m_taxability.Of(this, "dcode", nullptr);
        HRESULT hr = TaxabilityFlag(this, m_taxability, "D", fields.code, fields.co, BstrToAnsi(tcode), checkDate, &flag);
        if (SUCCEEDED(hr)) *pVal = flag ? 1 : 0;
        return hr;
    }

private:
    TaxabilityInputs m_taxability;
};

// A company tax code. Properties and CompanyRateOn answer from the company's row of the code in
// force on the date (this one when it is).
template <class T>
class CTaxMembers : public CRecordEntity<T, IKVTCTax> {
public:
    VOSK_RECORD_TEXT(Code, "tcode")
    VOSK_RECORD_TEXT(TaxCode, "tcode")
    VOSK_RECORD_LONG(EmployeeTaxFlag, "employeeTax")
    VOSK_RECORD_LONG(IsEmployeeTax, "employeeTax")
    VOSK_RECORD_LONG(IsStateTax, "stateTax")
    VOSK_RECORD_DOUBLE(OverrideWageLimit, "overrideWageLimit")
    VOSK_RECORD_DOUBLE(CompanyRate, "companyRate")
    VOSK_RECORD_LONG(CalcSetting, "calcSetting")
    VOSK_RECORD_DOUBLE(CalcAmount, "calcAmount")
    VOSK_RECORD_TEXT(calcParameter, "calcParameter")
    VOSK_RECORD_LONG(TaxCodeSlot, "taxCodeSlot")
    VOSK_RECORD_LONG(autoMakeup, "autoMakeup")
    VOSK_RECORD_TEXT(AccountNumber, "taxId")
    VOSK_RECORD_TEXT(AlternateAccountNumber, "alternateAccountNumber")
    VOSK_RECORD_TEXT(stateIdNumber, "alternateAccountNumber")
    VOSK_RECORD_TEXT(NameOverride, "nameOverride")
    VOSK_RECORD_TEXT(filingName, "nameOverride")
    VOSK_RECORD_TEXT(EmployeeRecordCode, "employeeRecordCode")
    VOSK_RECORD_TEXT(PaymentMethod, "paymentMethod")
    HRESULT get_Rate(DATE checkDate, double* pVal) override { return get_CompanyRateOn(checkDate, pVal); }

    // The property block (key=value&...) of the code on the date. An employer tax base stated as
    // "ERTaxBase=table" follows the dated tax data: it reads as the wage limit of the system's tax
    // table entry of the code in force on the date for the filing status (empty without one), so a
    // company that keeps the legal base records no figure that a new year would make wrong.
    HRESULT get_Properties(DATE checkDate, BSTR filingStatus, BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string text;
        HRESULT hr = InForce(checkDate, "properties", &text);
        if (SUCCEEDED(hr)) hr = TaxDataBase(checkDate, BstrToAnsi(filingStatus), &text);
        return FAILED(hr) ? hr : OutText(text, pVal);
    }
    HRESULT get_CompanyRateOn(DATE checkDate, double* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        std::string text;
        HRESULT hr = InForce(checkDate, "companyRate", &text);
        if (SUCCEEDED(hr)) *pVal = std::atof(text.c_str());
        return hr;
    }

private:
    // Replaces the value "table" of the key ERTaxBase by the dated tax data's wage limit.
    HRESULT TaxDataBase(DATE date, std::string status, std::string* text) {
        size_t at = 0;
        while (at <= text->size()) {
            size_t end = text->find('&', at);
            if (end == std::string::npos) end = text->size();
            std::string entry = text->substr(at, end - at);
            size_t eq = entry.find('=');
            if (eq != std::string::npos && strcasecmp(entry.substr(0, eq).c_str(), "ERTaxBase") == 0 &&
                strcasecmp(entry.substr(eq + 1).c_str(), "table") == 0) {
                while (!status.empty() && status.back() == ' ') status.pop_back();
                if (status.empty()) status = "N/A";
                std::string tcode = this->Text("tcode"), base;
                // Asked for every paycheck with the same few codes, statuses and dates: kept while
                // the system's tax tables are unchanged (the query compares the day alone).
                HRESULT hr = Guarded(this, "Unable to read the tax table of tax code " + tcode + ".", [&] {
                    this->EnsureDsn();
                    const double day = std::floor(date);
                    std::string question;
                    question.reserve(tcode.size() + status.size() + 2 + sizeof day);
                    question.append(tcode).append(1, '\x1f').append(status).append(1, '\x1f');
                    question.append(reinterpret_cast<const char*>(&day), sizeof day);
                    KeptLookups::KeptFirstText(
                        this->GetDSN().GetString(), "STaxTable", question,
                        [&] {
                            return "SELECT wageLimit FROM STaxTable WHERE tcode = " + SqlText(tcode) +
                                   " AND filingStatus = " + SqlText(status) + " AND startDate <= " + SqlDate(date) +
                                   " AND (endDate IS NULL OR endDate >= " + SqlDate(date) + ") ORDER BY startDate DESC";
                        },
                        &base);
                    return S_OK;
                });
                if (FAILED(hr)) return hr;
                text->replace(at + eq + 1, end - at - eq - 1, base);
                return S_OK;
            }
            at = end + 1;
        }
        return S_OK;
    }

    HRESULT InForce(DATE date, const char* column, std::string* value) {
        DATE start = this->Date("startDate"), end = this->Date("endDate");
        if (start <= date && (end == 0 || end >= date)) {
            *value = this->Text(column);
            return S_OK;
        }
        std::string tcode = this->Text("tcode");
        return Guarded(this, "Unable to read tax code " + tcode + ".", [&] {
            auto rows = SelectRows(this->GetDSN().GetString(),
                                  std::string("SELECT ") + column + " FROM CTax WHERE co = " +
                                      SqlText(this->CompanyCode()) + " AND tcode = " + SqlText(tcode) +
                                      " AND startDate <= " + SqlDate(date) + " AND (endDate IS NULL OR endDate >= " +
                                      SqlDate(date) + ") ORDER BY startDate DESC");
            if (rows.empty()) return this->Error(E_INVALIDARG, "The company has no tax code " + tcode + " on that date.");
            *value = rows[0][0];
            return S_OK;
        });
    }
};

// A calendar entry's run data and its batches.
template <class T>
class CCalendarMembers : public CRecordEntity<T, IKVTCCalendar> {
public:
    VOSK_RECORD_TEXT(runType, "runType")
    VOSK_RECORD_TEXT(CalendarCode, "calendarCode")
    VOSK_RECORD_LONG(Process, "process")
    VOSK_RECORD_LONG(ProcessNumber, "process")
    VOSK_RECORD_PUT_LONG(ProcessNumber, "process")
    VOSK_RECORD_LONG(FirstOfMonth, "firstOfMonth")
    VOSK_RECORD_LONG(LastOfMonth, "lastOfMonth")
    VOSK_RECORD_LONG(LastOfQuarter, "lastOfQuarter")
    VOSK_RECORD_TEXT(earnBlocks, "earnBlocks")
    VOSK_RECORD_TEXT(dedBlocks, "dedBlocks")
    VOSK_RECORD_TEXT(taxBlocks, "taxBlocks")
    VOSK_RECORD_LONG(billingBlocked, "billingBlocked")
    VOSK_RECORD_LONG(agencyChecksBlocked, "agencyChecksBlocked")
    VOSK_RECORD_LONG(accrualsBlocked, "accrualsBlocked")
    VOSK_RECORD_LONG(AccrualAccumulationBlocked, "accrualAccumulationBlocked")
    VOSK_RECORD_LONG(calcLock, "calcLock")
    VOSK_RECORD_PUT_LONG(calcLock, "calcLock")
    VOSK_RECORD_TEXT(runJobId, "runJobId")
    VOSK_RECORD_PUT_TEXT(runJobId, "runJobId")
    VOSK_RECORD_DATE(processTime, "processTime")
    VOSK_RECORD_PUT_DATE(processTime, "processTime")
    // What the payroll run writes: its status, whether its last step is done, its notes.
    VOSK_RECORD_PUT_TEXT(status, "status")
    VOSK_RECORD_LONG(finished, "finished")
    VOSK_RECORD_PUT_LONG(finished, "finished")
    VOSK_RECORD_TEXT(runInfo, "runInfo")
    VOSK_RECORD_PUT_TEXT(runInfo, "runInfo")
    // The batches, keyed by batch code.
    HRESULT get_Batches(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CCalendarDetail", "", pVal);
    }
};

template <class T>
class CCalendarDetailMembers : public CRecordEntity<T, IKVTCCalendarDetail> {
public:
    VOSK_RECORD_TEXT(status, "status")
    VOSK_RECORD_PUT_TEXT(status, "status")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(CheckAttributes, "checkAttributes")
};

// What a check attribute sets on a paycheck: its fields carry the paycheck's names.
template <class T>
class CCheckAttributeDetailMembers : public CRecordEntity<T, IKVTCCheckAttributeDetail> {
public:
    VOSK_RECORD_LONG(specialCheck, "specialCheck")
    VOSK_RECORD_TEXT(taxFrequency, "taxFrequency")
    VOSK_RECORD_LONG(deductionMultiplier, "deductionMultiplier")
    VOSK_RECORD_TEXT(dedBlocks, "dedBlocks")
    VOSK_RECORD_TEXT(earnBlocks, "earnBlocks")
    VOSK_RECORD_TEXT(taxBlocks, "taxBlocks")
    VOSK_RECORD_LONG(dirDepBlocked, "dirDepBlocked")
    VOSK_RECORD_LONG(accrualsBlocked, "accrualsBlocked")
    VOSK_RECORD_LONG(distributionsBlocked, "distributionsBlocked")
    VOSK_RECORD_TEXT(userMemo, "userMemo")
    VOSK_RECORD_TEXT(checkstubMemo, "checkstubMemo")
    VOSK_RECORD_LONG(blockInsurance, "blockInsurance")
    VOSK_RECORD_TEXT(dirDepBlocks, "dirDepBlocks")
    VOSK_RECORD_DOUBLE(ovFITWPercent, "ovFITWPercent")
    VOSK_RECORD_DOUBLE(ovSITWPercent, "ovSITWPercent")
    VOSK_RECORD_LONG(weeksWorkedBlocked, "weeksWorkedBlocked")
    VOSK_RECORD_LONG(blockAdditionalTax, "blockAdditionalTax")
    // A new detail takes deductions once, as a stored row without a multiplier does; left at 0
    // it would take every deduction off a check of a pay type that has no detail yet.
    HRESULT ImplApplyDefaults() override {
        HRESULT hr = CRecordEntity<T, IKVTCCheckAttributeDetail>::ImplApplyDefaults();
        if (FAILED(hr)) return hr;
        return this->ImplPutFieldLong("deductionMultiplier", 1);
    }
};

// A service (module): its level ("Full", "Setup") and its property block.
template <class T>
class CServiceMembers : public CRecordEntity<T, IKVTCService> {
public:
    VOSK_RECORD_TEXT(Level, "serviceType")
    VOSK_RECORD_TEXT(Properties, "options")
    VOSK_RECORD_TEXT(Settings, "options")
};

// An insurance plan with its premium table.
template <class T>
class CInsPlanMembers : public CRecordEntity<T, IKVTCInsPlan> {
public:
    VOSK_RECORD_TEXT(s125DedCode, "pretaxDedCode")
    VOSK_RECORD_TEXT(erEarnCode, "erEarnCode")
    VOSK_RECORD_TEXT(ageBasis, "ageBasis")
    VOSK_RECORD_LONG(ageRated, "ageRated")
    VOSK_RECORD_LONG(compensationBased, "compensationBased")
    VOSK_RECORD_TEXT(spreadMethod, "spreadMethod")
    VOSK_RECORD_TEXT(calcType, "calcType")
    VOSK_RECORD_TEXT(ScriptFunction, "scriptFunction")
    VOSK_RECORD_TEXT(comment, "comment")
    VOSK_RECORD_DATE(planDate, "planDate")
    VOSK_RECORD_DOUBLE(erMonthlyMax, "erMonthlyMax")
    VOSK_RECORD_TEXT(planType, "planType")
    VOSK_RECORD_LONG(payeePayment, "payeePayment")
    // What the employee's enrolment prices and spreads by: premium basis, coverage from salary,
    // the employer contribution, the coverage end on termination, the age rules and tier labels.
    VOSK_RECORD_TEXT(premiumBasis, "premiumBasis")
    VOSK_RECORD_TEXT(dedFreqCalc, "spreadMethod")
    VOSK_RECORD_TEXT(coverageEndRule, "coverageEndRule")
    VOSK_RECORD_DATE(ageDate, "ageDate")
    VOSK_RECORD_LONG(ageAsOfJanuary1, "ageAsOfJanuary1")
    VOSK_RECORD_TEXT(erContributionBasis, "erContributionBasis")
    VOSK_RECORD_DOUBLE(erContribution, "erContribution")
    VOSK_RECORD_DOUBLE(erContributionMax, "erContributionMax")
    VOSK_RECORD_DOUBLE(maximumSalary, "maximumSalary")
    VOSK_RECORD_DOUBLE(coveragePercent, "coveragePercent")
    VOSK_RECORD_LONG(coverageRoundTo, "coverageRoundTo")
    VOSK_RECORD_LONG(coverageRoundMode, "coverageRoundMode")
    VOSK_RECORD_DOUBLE(minimumAmount, "minimumAmount")
    VOSK_RECORD_DOUBLE(maximumAmount, "maximumAmount")
    VOSK_RECORD_LONG(multipleChildren, "multipleChildren")
    VOSK_RECORD_TEXT(custom1Label, "custom1Label")
    VOSK_RECORD_TEXT(custom2Label, "custom2Label")
    VOSK_RECORD_TEXT(custom3Label, "custom3Label")
    VOSK_RECORD_TEXT(custom4Label, "custom4Label")
    VOSK_RECORD_LONG(bankAccountRequired, "bankAccountRequired")
    VOSK_RECORD_DOUBLE(coverageUnit, "coverageUnit")
    VOSK_RECORD_LONG(subtractCredit, "subtractCredit")
    VOSK_RECORD_LONG(maximumChildren, "maximumChildren")
    VOSK_RECORD_LONG(maximumChildAge, "maximumChildAge")
    VOSK_RECORD_TEXT(familyLabel, "familyLabel")
    VOSK_RECORD_TEXT(coverageStartRule, "coverageStartRule")
    VOSK_RECORD_TEXT(premiumFunction, "premiumFunction")

    // The premium rows, by start date and age.
    HRESULT get_Rates(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CInsPlanRate", "", pVal);
    }
    // The monthly premium of a coverage level on a date: of the rows in force then, the one of
    // the highest minimum age not above `age` (age is ignored for a plan that is not age-rated).
    HRESULT Premium(LONG age, BSTR coverage, DATE checkDate, double* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        std::string level = BstrToAnsi(coverage), icode = this->Text("icode");
        const char* column = PremiumColumn(level);
        if (!column) return this->Error(E_INVALIDARG, "Unknown coverage level \"" + level + "\".");
        bool rated = this->Number("ageRated") != 0;
        return Guarded(this, "Unable to read the premiums of plan " + icode + ".", [&] {
            // Asked for every paycheck: kept until the rate table is written.
            auto rows = KeptLookups::KeptRows(
                this->GetDSN().GetString(), "CInsPlanRate",
                std::string("SELECT ") + column + " FROM CInsPlanRate WHERE co = " + SqlText(this->CompanyCode()) +
                    " AND icode = " + SqlText(icode) + " AND startDate <= " + SqlDate(checkDate) +
                    " AND (endDate IS NULL OR endDate >= " + SqlDate(checkDate) + ")" +
                    (rated ? " AND minAge <= " + std::to_string(age) : std::string()) +
                    " ORDER BY startDate DESC, minAge " + (rated ? "DESC" : "ASC"));
            if (rows.empty())
                return this->Error(E_FAIL, "Insurance plan " + icode + " has no premium for age " +
                                               std::to_string(age) + " on that date.");
            *pVal = std::atof(rows[0][0].c_str());
            return S_OK;
        });
    }
    // An amount of a coverage level from one of the plan's age-banded tables ("Premium", its
    // second rate set "Premium2", "Cost", "Credit" or the employer's "Contribution") on a date: of the rows in force then, the one of the highest minimum age not
    // above `age`. An age below every row, or a table without rows, gives 0.
    HRESULT BandAmount(BSTR table, LONG age, BSTR coverage, DATE checkDate, double* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        std::string which = BstrToAnsi(table), level = BstrToAnsi(coverage), icode = this->Text("icode");
        const char* sqlTable = which == "Premium" || which == "Premium2" ? "CInsPlanRate"
                               : which == "Cost"  ? "CInsPlanCost"
                               : which == "Credit" ? "CInsPlanCredit"
                               : which == "Contribution" ? "CInsPlanContribution"
                                                   : nullptr;
        if (!sqlTable) return this->Error(E_INVALIDARG, "Unknown insurance plan table \"" + which + "\".");
        const char* column = PremiumColumn(level);
        if (!column) return this->Error(E_INVALIDARG, "Unknown coverage level \"" + level + "\".");
        return Guarded(this, "Unable to read the " + which + " table of plan " + icode + ".", [&] {
            // Kept until the table is written, as the premiums are.
            auto rows = KeptLookups::KeptRows(
                this->GetDSN().GetString(), sqlTable,
                std::string("SELECT ") + column + (which == "Premium2" ? "_2" : "") + " FROM " + sqlTable + " WHERE co = " + SqlText(this->CompanyCode()) +
                    " AND icode = " + SqlText(icode) + " AND startDate <= " + SqlDate(checkDate) +
                    " AND (endDate IS NULL OR endDate >= " + SqlDate(checkDate) + ") AND minAge <= " +
                    std::to_string(age) + " ORDER BY startDate DESC, minAge DESC");
            if (!rows.empty()) *pVal = std::atof(rows[0][0].c_str());
            return S_OK;
        });
    }
};

// ------------------------------------------------------------------------------ company services

// Stops a paycheck script host (late bound: "Stop"), closing its engine.
inline void StopPayScript(IDispatch* host) {
    LPOLESTR name = const_cast<LPOLESTR>(u"Stop");
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(host->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id))) return;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    host->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

// The company's pay-calculation settings and the collections of its pay set-up.
template <class T>
class CCompanyMembers : public CRecordEntity<T, IKVTCompany> {
public:
    void FinalRelease() {
        // The host's engine holds the host (its site) until the engine is closed: the company
        // that started the host stops it, or neither would ever be freed.
        if (m_payScript) {
            StopPayScript(m_payScript);
            m_payScript->Release();
        }
        m_payScript = nullptr;
        if (m_runner) m_runner->Release();
        m_runner = nullptr;
        CRecordEntity<T, IKVTCompany>::FinalRelease();
    }

    VOSK_RECORD_TEXT(DefaultRegularEarningCode, "defaultRegularEarnCode")
    VOSK_RECORD_TEXT(DefaultSalaryEarningCode, "defaultSalaryEarnCode")
    VOSK_RECORD_LONG(UseSSToDates, "useSSYTD")
    // The hours one paycheck line may carry in a pay period; 0 or none keeps the paycheck's default.
    VOSK_RECORD_DOUBLE(MaxHoursPerPeriod, "maxHoursPerPeriod")
    VOSK_RECORD_LONG(RateLookupOption, "rateLookupOption")
    VOSK_RECORD_TEXT(RateStartDateOption, "rateStartDateOption")
    VOSK_RECORD_TEXT(DeductionStartDateOption, "dedStartDateOption")
    VOSK_RECORD_TEXT(InsuranceStartDateOption, "insuranceStartDateOption")
    VOSK_RECORD_TEXT(LaborDistStartDateOption, "laborAllocationOption")
    VOSK_RECORD_TEXT(PrevailingWageStartDateOption, "prevailingWageOption")
    VOSK_RECORD_TEXT(PWStartDateOption, "prevailingWageOption")
    VOSK_RECORD_TEXT(WorkCompStartDateOption, "workCompStartDateOption")
    VOSK_RECORD_LONG(prenoteDays, "prenotePeriod")
    VOSK_RECORD_LONG(UseRateSourceOrder, "useRateSourceOrder")
    VOSK_RECORD_TEXT(RateSourceOrder, "rateSourceOrder")
    VOSK_RECORD_LONG(RateSelectionMethod, "rateSelectionMethod")
    VOSK_RECORD_LONG(RateAdjustmentMethod, "rateAdjustmentMethod")
    VOSK_RECORD_LONG(KeepEnteredRate, "keepEnteredRate")
    VOSK_RECORD_LONG(RatesByDetailBeginDate, "ratesByDetailBeginDate")
    VOSK_RECORD_LONG(RatesAtLineDate, "ratesAtLineDate")
    VOSK_RECORD_LONG(RropUseHighestRate, "rropUseHighestRate")
    VOSK_RECORD_LONG(FillDetailFieldsFromRates, "fillDetailFieldsFromRates")
    VOSK_RECORD_LONG(RateCodeFromLaborFields, "rateCodeFromLaborFields")
    VOSK_RECORD_LONG(OverwriteDetailFields, "overwriteDetailFields")
    VOSK_RECORD_LONG(OptionFlags, "optionFlags")
    VOSK_RECORD_TEXT(DefaultCheckAttributes, "defaultCheckAttributes")
    VOSK_RECORD_LONG(PayDateOption, "payDateOption")
    VOSK_RECORD_LONG(RateDateSetting, "rateDateSetting")

    HRESULT get_Taxes(IKVTCollection** pVal) override { return LoadByProgId(this, "VoskCompany.CTaxCode", "", pVal); }
    HRESULT get_AutoPosts(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CAutoPost", "", pVal);
    }
    // The services under their other name: dated, by service code.
    HRESULT get_Modules(IKVTCollection** pVal) override {
        return KeptLookups::KeptList(this, "VoskCompany.CService", pVal);
    }
    // The transfer set-up is the company itself: it answers FindTransfer.
    HRESULT get_TransferSetup(IDispatch** pVal) override { return Itself(pVal); }
    HRESULT get_TransferSetups(IDispatch** pVal) override { return Itself(pVal); }
    HRESULT FindTransfer(BSTR kind, DATE checkDate, BSTR cc1, BSTR cc2, BSTR cc3, BSTR cc4, BSTR cc5, BSTR jobCode,
                         BSTR qualifier, IKVTEntity** pVal) override;
    // Asked twice for every paycheck, which wants the account alone.
    HRESULT FindTransferAccount(BSTR kind, DATE checkDate, BSTR cc1, BSTR cc2, BSTR cc3, BSTR cc4, BSTR cc5,
                                BSTR jobCode, BSTR qualifier, BSTR* pVal) override;
    // The search FindTransfer keeps the answers of: `given` holds its seven texts.
    HRESULT SearchTransfer(const std::string& kind, DATE checkDate, BSTR* given, IKVTEntity** pVal);
    // The key FindTransfer keeps the answer under: everything the search reads, each text with its
    // length, so no two questions share a key.
    static std::string TransferQuestion(const std::string& kind, DATE checkDate, BSTR* given);
    // The paycheck script host (VoskEmployee.CPayScript), one per company object.
    HRESULT get_PayScript(IDispatch** pVal) override;
    // The company's script runner, one per company object (script failures go to the company the
    // caller passes).
    HRESULT get_ScriptRunner(IDispatch** pVal) override;
    // The seconds one call into the company's script may run ("scriptTimeLimit"); 0 when the
    // company leaves it to the runner's default.
    LONG ScriptTimeLimit() {
        LONG seconds = 0;
        if (FAILED(this->GetFieldLong("scriptTimeLimit", &seconds))) seconds = 0;
        return seconds;
    }
    HRESULT get_CodeGroups(IKVTCollection** pVal) override {
        return KeptLookups::KeptList(this, "VoskCompany.CCodeGroup", pVal);
    }
    HRESULT get_Jobs(IKVTCollection** pVal) override { return LoadByProgId(this, "VoskCompany.CJob", "", pVal); }
    HRESULT get_Departments(LONG nLevel, IKVTCollection** pVal) override {
        if (nLevel < 1 || nLevel > 5) return this->Error(E_INVALIDARG, "Cost center levels are 1 to 5.");
        return LoadByProgId(this, "VoskCompany.CDept", "ccLevel = " + std::to_string(nLevel), pVal);
    }
    HRESULT get_Shifts(IKVTCollection** pVal) override { return LoadByProgId(this, "VoskCompany.CShift", "", pVal); }
    HRESULT get_WorkersCompClasses(IKVTCollection** pVal) override {
        return KeptLookups::KeptList(this, "VoskCompany.CWorkComp", pVal);
    }
    HRESULT get_WorkCompClasses(IKVTCollection** pVal) override { return get_WorkersCompClasses(pVal); }
    // Asked for every accrual of every employee the accrual step and engine process: read once
    // and kept until the code table is written.
    HRESULT get_AccrualCodes(IKVTCollection** pVal) override {
        return KeptLookups::KeptList(this, "VoskCompany.CAccr", pVal);
    }
    // The 401(k) plan; a new one (IsNewObject 1, no match) when the company has none. Asked for
    // every paycheck: opened once and kept until the plan table is written.
    HRESULT get_Plan401k(IKVTEntity** pVal) override {
        return KeptLookups::KeptRecordOrNew(this, "VoskCompany.C401kPlan", this->CompanyCode(), pVal);
    }
    HRESULT get_PrevailingWageSetup(IKVTEntity** pVal) override {
        return RecordOrNew(this, "VoskCompany.CPWSetup", this->CompanyCode(), pVal);
    }
    HRESULT get_BankAccounts(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CBankAccount", "", pVal);
    }
    HRESULT get_companyDate(DATE* pVal) override { return this->get_CurrentDate(pVal); }
    // The first entry after the current one (by check date) that is not processed; none when
    // there is no current entry or no later one.
    HRESULT get_NextCalendar(IKVTEntity** pVal) override;
    // The service-bureau ledger on the company's data source.
    HRESULT get_SBGL(IDispatch** pVal) override;
    HRESULT get_Agencies(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CAgency", "", pVal);
    }
    HRESULT get_InsurancePlans(IKVTCollection** pVal) override {
        return KeptLookups::KeptList(this, "VoskCompany.CInsPlan", pVal);
    }
    // Asked for each enrolment several times a paycheck: a copy of the one kept plan, where the
    // list would be handed out for the one looked up.
    HRESULT get_InsurancePlanByKeyDate(BSTR icode, DATE checkDate, IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        const RecordDesc* desc = FindDesc("VoskCompany.CInsPlan");
        if (!desc) return E_INVALIDARG;
        HRESULT hr = KeptLookups::KeptItemOfDesc(*desc, this, vosk::BstrView(icode), &checkDate, pVal);
        if (FAILED(hr) || *pVal) return hr;
        if (hr == S_OK) return this->Error(E_INVALIDARG, "The item was not found in the collection.", "");
        IKVTCollection* plans = nullptr;
        hr = get_InsurancePlans(&plans);
        if (FAILED(hr)) return hr;
        hr = plans->get_ItemByKeyDate(icode, checkDate, pVal);
        plans->Release();
        return hr;
    }
    // The entry the payroll steps name as current (CurrentCalendar falls back on the earliest
    // open entry when it is empty).
    VOSK_RECORD_TEXT(currentCalendarId, "currentCalendarId")
    VOSK_RECORD_PUT_TEXT(currentCalendarId, "currentCalendarId")
    // The employees of a payroll: those of the company with a paycheck of the calendar entry,
    // processed (history) or still a pay entry, as VoskEmployee.Employee records.
    HRESULT get_CalendarEmployees(BSTR calendarId, IKVTCollection** pVal) override {
        std::string co = SqlText(this->CompanyCode()), id = SqlText(BstrToAnsi(calendarId));
        return LoadByProgId(this, "VoskEmployee.Employee",
                            "ID IN (SELECT id FROM EPayHist WHERE co = " + co + " AND calendarId = " + id +
                                ") OR ID IN (SELECT id FROM EPayEntry WHERE co = " + co + " AND calendarId = " + id +
                                ")",
                            pVal);
    }
    // The company's value of a custom tab field (tab and field named without regard to letter
    // case): its stored value, else the field's default. An unknown tab or field is a failure.
    HRESULT CustomValue(BSTR tabName, BSTR fieldName, BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string tab = BstrToAnsi(tabName), field = BstrToAnsi(fieldName), co = SqlText(this->CompanyCode());
        return Guarded(this, "Unable to read custom field " + tab + "." + field + ".", [&] {
            auto rows = SelectRows(
                this->GetDSN().GetString(),
                "SELECT f.defaultValue, v.fieldValue, CASE WHEN v.fieldId IS NULL THEN 0 ELSE 1 END "
                "FROM CCustomTab t JOIN CCustomTabField f ON f.co = t.co AND f.tabId = t.tabId "
                "LEFT JOIN CCustomTabValue v ON v.co = f.co AND v.fieldId = f.fieldId WHERE t.co = " +
                    co + " AND t.tabName = " + SqlText(tab) + " AND f.fieldName = " + SqlText(field));
            if (rows.empty())
                return this->Error(E_INVALIDARG, "The company has no custom field \"" + field + "\" on tab \"" +
                                                     tab + "\".");
            *pVal = AnsiBstr(rows[0][2] == "1" ? rows[0][1] : rows[0][0]);
            return S_OK;
        });
    }
    // The pay types of the company's checks, keyed by pay type.
    HRESULT get_CheckAttributes(IKVTCollection** pVal) override {
        return KeptLookups::KeptList(this, "VoskCompany.CCheckAttribute", pVal);
    }
    HRESULT get_BillingInfo(IKVTEntity** pVal) override {
        return RecordOrNew(this, "VoskCompany.CBillingInfo", this->CompanyCode(), pVal);
    }
    HRESULT get_Employees(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskEmployee.Employee", "", pVal);
    }
    HRESULT get_PrecalcCalendarEmployees(BSTR calendarId, IKVTCollection** pVal) override {
        std::string co = SqlText(this->CompanyCode()), id = SqlText(BstrToAnsi(calendarId));
        return LoadByProgId(this, "VoskEmployee.Employee",
                            "ID IN (SELECT id FROM EPayPrecalc WHERE co = " + co + " AND calendarId = " + id + ")", pVal);
    }
    HRESULT get_EmployeeFilters(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CEmployeeFilter", "", pVal);
    }
    // Year-end records of the company by a condition (all of them for an empty one).
    HRESULT get_TaxForms(BSTR filter, IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CTaxForm", BstrToAnsi(filter), pVal);
    }
    HRESULT get_FormSetups(BSTR filter, IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CFormSetup", BstrToAnsi(filter), pVal);
    }
    HRESULT get_Addresses(BSTR filter, IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CAddress", BstrToAnsi(filter), pVal);
    }
    HRESULT get_FilteredEmployees(BSTR filter, IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskEmployee.Employee", BstrToAnsi(filter), pVal);
    }
    HRESULT get_MiscChecks(BSTR calendarId, LONG mode, IKVTCollection** pVal) override {
        std::string id = BstrToAnsi(calendarId);
        if (mode >= 0) {
            // A caller's condition over the check history is taken only as one boolean expression.
            std::string why = vosk::sql::CheckCondition(id);
            if (!why.empty()) return this->Error(E_INVALIDARG, "The condition over the checks is refused: " + why, id);
            return LoadByProgId(this, "VoskCompany.CTaxCheck", id, pVal);
        }
        return LoadByProgId(this, "VoskCompany.CMiscCheckHist", id.empty() ? "" : "calendarId = " + SqlText(id),
                            pVal);
    }
    // ---- the quarterly filing steps' members (quarterly.h)
    HRESULT get_TaxFormValues(BSTR taskCode, DATE periodEnd, IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CTaxFormValue",
                            "taskCode = " + SqlText(BstrToAnsi(taskCode)) + " AND periodEnd = " + SqlDate(std::floor(periodEnd)),
                            pVal);
    }
    HRESULT get_CopySettings(IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        IKVTEntity* found = nullptr;
        HRESULT hr = LoadOneByProgId(this, "VoskCompany.CCopySettings", "", &found);
        *pVal = found;
        return hr;
    }
    HRESULT get_TaxDeposits(DATE periodEnd, IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return this->Call([&] {
            CComObject<CCTaxDeposits>* made = nullptr;
            HRESULT hr = NewObject(&made);
            if (FAILED(hr)) return hr;
            made->Set(this->GetDSN().GetString(), this->Text("co"), periodEnd);
            *pVal = made;
            return S_OK;
        });
    }
    HRESULT get_ServiceLevels(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CServiceLevel", "", pVal);
    }
    HRESULT Find(BSTR kind, DATE checkDate, BSTR cc1, BSTR cc2, BSTR cc3, BSTR cc4, BSTR cc5, BSTR jobCode,
                 BSTR qualifier, IKVTEntity** pVal) override {
        return FindTransfer(kind, checkDate, cc1, cc2, cc3, cc4, cc5, jobCode, qualifier, pVal);
    }
    // The head of the company's consolidation group: its parent when it reports with one, else
    // itself; the group holds the head and the companies that report with it.
    HRESULT get_ConsolidatedWith(BSTR* pVal) override { return this->Call([&] { return OutText(Head(), pVal); }); }
    HRESULT get_Consolidated(LONG* pVal) override {
        if (!pVal) return E_POINTER;
        return this->Call([&] {
            *pVal = 0;
            const std::string head = Head();
            if (head != this->Text("co")) {
                *pVal = 1;
                return S_OK;
            }
            auto rows = SelectRows(this->GetDSN().GetString(),
                                   "SELECT COUNT(*) FROM Company WHERE parentCo = " + SqlText(head) +
                                       " AND consolidationOption = 1");
            *pVal = !rows.empty() && std::atoi(rows[0][0].c_str()) > 0 ? 1 : 0;
            return S_OK;
        });
    }
    HRESULT get_ConsolidatedCompanies(IKVTCollection** pVal) override {
        const std::string head = SqlText(Head());
        return this->FillFilteredCollectionWithSort(
            CComBSTR(u"VoskCompany.Company"),
            CComBSTR(vosk::AnsiToUtf16("co = " + head + " OR (parentCo = " + head + " AND consolidationOption = 1)").c_str()),
            CComBSTR(u"ORDER BY co"), nullptr, pVal);
    }

private:
    std::string Head() {
        const std::string parent = this->Text("parentCo");
        return !parent.empty() && this->Number("consolidationOption") == 1 ? parent : this->Text("co");
    }
    HRESULT Itself(IDispatch** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = static_cast<IDispatch*>(this->Self());
        (*pVal)->AddRef();
        return S_OK;
    }

    std::mutex m_servicesLock;
    IDispatch* m_payScript = nullptr;
    IDispatch* m_runner = nullptr;
};

// ------------------------------------------------------------------------------ ledger

// IKVTSBGL on a data source.
class CSBGL : public CComObjectRootEx<CComMultiThreadModel>,
              public IDispatchImpl<IKVTSBGL, &IID_IKVTSBGL, nullptr, 1, 0, CComponentTypeInfoHolder>,
              public ISupportErrorInfo,
              public CComCoClass<CSBGL, &CLSID_SBGL> {
public:
    DECLARE_REGISTRY_RESOURCEID(139)
    BEGIN_COM_MAP(CSBGL)
    COM_INTERFACE_ENTRY(IKVTSBGL)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    // The data source the ledger writes to (the settings' one when none is given).
    void SetDsn(const std::string& dsn) { m_dsn = dsn; }

    // One 'Check' row per committed check: refuses an empty Trans or company.
    HRESULT AddCheckEntry(BSTR trans, BSTR co, BSTR calendarId, DATE checkDate, double amount, BSTR accountId,
                          VARIANT checkNumber, BSTR name, BSTR memo, LONG flag, BSTR reference) override;
    HRESULT VoidCheck(BSTR trans, BSTR voidedTrans) override;
    HRESULT AddTaxEscrowLiability(BSTR entry, BSTR co, BSTR calendarId, DATE liabilityDate, double amount, BSTR tcode,
                                  BSTR depositCode, DATE checkDate, BSTR reference) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    std::string Dsn() const { return m_dsn.empty() ? SettingsDsn() : m_dsn; }
    std::string m_dsn;
};

// ------------------------------------------------------------------------------ company bodies

template <class T>
HRESULT CCompanyMembers<T>::FindTransfer(BSTR kind, DATE checkDate, BSTR cc1, BSTR cc2, BSTR cc3, BSTR cc4, BSTR cc5,
                                         BSTR jobCode, BSTR qualifier, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The descriptors are a fixed table: found once.
    static const RecordDesc* const desc = FindDesc("VoskCompany.CTransfer");
    if (!desc) return E_INVALIDARG;
    // Asked for every paycheck, mostly with the same few questions: the answer is kept until the
    // transfer table is written, under everything the search reads (each text with its length,
    // so no two questions share a key).
    BSTR given[] = {cc1, cc2, cc3, cc4, cc5, jobCode, qualifier};
    const std::string wanted = BstrToAnsi(kind);
    return KeptLookups::KeptRecordOfDesc(
        *desc, this, TransferQuestion(wanted, checkDate, given),
        [&](IKVTEntity** found) -> HRESULT {
            HRESULT hr = SearchTransfer(wanted, checkDate, given, found);
            // Kept, the answer lets go of the company (each copy is put below its own parent).
            if (SUCCEEDED(hr) && *found) (*found)->put_Parent(nullptr);
            return hr;
        },
        pVal);
}

template <class T>
HRESULT CCompanyMembers<T>::FindTransferAccount(BSTR kind, DATE checkDate, BSTR cc1, BSTR cc2, BSTR cc3, BSTR cc4,
                                                BSTR cc5, BSTR jobCode, BSTR qualifier, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The descriptors are a fixed table: found once.
    static const RecordDesc* const desc = FindDesc("VoskCompany.CTransfer");
    if (!desc) return E_INVALIDARG;
    BSTR given[] = {cc1, cc2, cc3, cc4, cc5, jobCode, qualifier};
    const std::string wanted = BstrToAnsi(kind);
    HRESULT read = S_OK;
    bool found = false;
    HRESULT hr = KeptLookups::ReadKeptRecordOfDesc(
        *desc, this, TransferQuestion(wanted, checkDate, given),
        [&](IKVTEntity** loaded) -> HRESULT {
            HRESULT searched = SearchTransfer(wanted, checkDate, given, loaded);
            if (SUCCEEDED(searched) && *loaded) (*loaded)->put_Parent(nullptr);
            return searched;
        },
        [&](IKVTEntity* transfer) {
            IKVTTransfer* typed = nullptr;
            read = transfer->QueryInterface(IID_IKVTTransfer, reinterpret_cast<void**>(&typed));
            if (FAILED(read)) return;
            read = typed->get_AccountId(pVal);
            typed->Release();
        },
        &found);
    if (FAILED(hr)) return hr;
    if (FAILED(read)) return read;
    if (!*pVal) *pVal = AnsiBstr("");
    return S_OK;
}

template <class T>
std::string CCompanyMembers<T>::TransferQuestion(const std::string& kind, DATE checkDate, BSTR* given) {
    // Asked twice for every paycheck: the texts are converted into one buffer, and the key made
    // in one text with room for them, rather than a text of its own for each part.
    std::string question;
    question.reserve(64 + kind.size());
    question = "transfer";
    auto add = [&question](std::string_view text) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, text.size());
        question.append(1, '\x1f').append(digits, written.ptr).append(1, ':').append(text);
    };
    add(kind);
    question.append(1, '\x1f').append(reinterpret_cast<const char*>(&checkDate), sizeof checkDate);
    std::string text;  // each given text in this system's code page, as BstrToAnsi makes it
    for (int c = 0; c < 7; ++c) {
        const std::u16string_view wide = vosk::BstrView(given[c]);
        text.resize(wide.size());  // one byte at most per unit
        text.resize(vosk::Utf16ToAnsiInto(wide, text.data()));
        add(text);
    }
    return question;
}

template <class T>
HRESULT CCompanyMembers<T>::SearchTransfer(const std::string& kind, DATE checkDate, BSTR* given, IKVTEntity** pVal) {
    *pVal = nullptr;
    IKVTCollection* rows = nullptr;
    HRESULT hr = KeptLookups::KeptList(this, "VoskCompany.CTransfer", &rows, "kind = " + SqlText(kind));
    if (FAILED(hr)) return hr;
    const char* columns[] = {"cc1", "cc2", "cc3", "cc4", "cc5", "jobCode", "qualifier"};
    IKVTEntity* best = nullptr;
    int bestScore = -1;
    double bestPriority = 0;
    LONG n = 0;
    rows->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* row = nullptr;
        if (FAILED(rows->get_ItemByIx(i, &row))) continue;
        LONG active = 0;
        row->get_IsActive(checkDate, &active);
        int score = active ? 0 : -1;
        for (int c = 0; c < 7 && score >= 0; ++c) {
            BSTR name = AnsiBstr(columns[c]), value = nullptr;
            row->get_Field(name, &value);
            SysFreeString(name);
            std::string want = BstrToAnsi(value);
            SysFreeString(value);
            while (!want.empty() && want.back() == ' ') want.pop_back();
            if (want.empty()) continue;
            std::string have = BstrToAnsi(given[c]);
            while (!have.empty() && have.back() == ' ') have.pop_back();
            if (strcasecmp(want.c_str(), have.c_str()) == 0)
                ++score;
            else
                score = -1;
        }
        double priority = 0;
        BSTR pname = AnsiBstr("priority");
        row->get_FieldDouble(pname, &priority);
        SysFreeString(pname);
        if (score > bestScore || (score == bestScore && score >= 0 && priority < bestPriority)) {
            if (best) best->Release();
            best = row;
            bestScore = score;
            bestPriority = priority;
        } else {
            row->Release();
        }
    }
    rows->Release();
    if (bestScore < 0) {
        if (best) best->Release();
        best = nullptr;
    }
    *pVal = best;
    return S_OK;
}

// Starts a paycheck script host (late bound: "Start" with the script text).
inline HRESULT StartPayScript(IDispatch* host, const std::string& script) {
    LPOLESTR name = const_cast<LPOLESTR>(u"Start");
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = host->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = AnsiBstr(script);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    hr = host->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    VariantClear(&arg);
    return hr;
}

template <class T>
HRESULT CCompanyMembers<T>::get_PayScript(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::lock_guard<std::mutex> lock(m_servicesLock);
    if (!m_payScript) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(u"VoskEmployee.CPayScript", &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&m_payScript));
        if (FAILED(hr) || !m_payScript) {
            m_payScript = nullptr;
            return this->Error(FAILED(hr) ? hr : E_FAIL,
                               std::string("The paycheck script host (VoskEmployee.CPayScript) is not available."));
        }
        // One time limit for every script call of the company, the host's as the runner's.
        IPayScriptTimeLimit* limit = nullptr;
        if (SUCCEEDED(m_payScript->QueryInterface(IID_IPayScriptTimeLimit, reinterpret_cast<void**>(&limit))) && limit) {
            limit->SetTimeLimit(ScriptTimeLimit());
            limit->Release();
        }
        // The host is handed out started with the company's own script, so its events and
        // calculation codes find the company's procedures (none is fine: the host then runs the
        // base script alone). A script that does not compile leaves no host behind.
        hr = StartPayScript(m_payScript, this->Text("script"));
        if (FAILED(hr)) {
            m_payScript->Release();
            m_payScript = nullptr;
            return this->Error(hr, std::string("The company's script could not be started in the paycheck script host."));
        }
    }
    m_payScript->AddRef();
    *pVal = m_payScript;
    return S_OK;
}

template <class T>
HRESULT CCompanyMembers<T>::get_ScriptRunner(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::lock_guard<std::mutex> lock(m_servicesLock);
    if (!m_runner) {
        CComObject<CVBScriptRunner>* runner = nullptr;
        HRESULT hr = NewObject(&runner);
        if (FAILED(hr)) return hr;
        BSTR script = AnsiBstr(this->Text("script"));
        runner->put_Script(script);
        SysFreeString(script);
        runner->SetTimeLimit(this->ScriptTimeLimit());
        m_runner = static_cast<IDispatch*>(static_cast<IKVTSVBScript*>(runner));
    }
    m_runner->AddRef();
    *pVal = m_runner;
    return S_OK;
}

template <class T>
HRESULT CCompanyMembers<T>::get_NextCalendar(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    IKVTEntity* current = nullptr;
    HRESULT hr = this->get_CurrentCalendar(&current);
    if (FAILED(hr) || !current) return hr;
    DATE check = 0;
    BSTR name = AnsiBstr("checkDate");
    current->get_FieldDate(name, &check);
    SysFreeString(name);
    current->Release();
    // The entry due next: the earliest check date after the current one's (of one day, the first
    // identifier), whatever order the entries were made in.
    return LoadOneByProgId(this, "VoskCompany.CCalendar",
                           "checkDate > " + SqlDate(check) + " AND status <> 'Processed'", pVal,
                           "checkDate, calendarId");
}

template <class T>
HRESULT CCompanyMembers<T>::get_SBGL(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CComObject<CSBGL>* ledger = nullptr;
    HRESULT hr = NewObject(&ledger);
    if (FAILED(hr)) return hr;
    this->EnsureDsn();
    ledger->SetDsn(this->GetDSN().GetString());
    *pVal = static_cast<IDispatch*>(static_cast<IKVTSBGL*>(ledger));
    return S_OK;
}

}  // namespace vosk::components

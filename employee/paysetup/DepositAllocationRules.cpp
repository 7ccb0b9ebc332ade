#include "employee/paysetup/DepositAllocationRules.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "outside/kvtmisc/banking.h"
#include "outside/kvtmisc/database.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"

namespace payrules {

namespace {

using vosk::paysetup::Check;
using vosk::paysetup::EmployeeRateOptionsStartDate;
using vosk::paysetup::EntityPtr;
using vosk::paysetup::IsUsableStartDate;
using vosk::paysetup::kCLSID_System;
using vosk::paysetup::kIID_IKVTCFrequencyCode;
using vosk::paysetup::kIID_IKVTCompany;
using vosk::paysetup::kIID_IKVTSystem;
using vosk::paysetup::LinkTo;
using vosk::paysetup::MidnightToday;

// 1950-01-01: a prenote date before it counts as none.
constexpr DATE kFirstPrenoteDate = 18264.0;

// The record's link of `kind`: its parent chain starts above the record itself (held by its
// clients while a rule runs), and its codes are its own fields.
IKVTEntity* LinkOf(CKVTEntityBase& record, Link& link, LinkTo kind) {
    return vosk::paysetup::Linked(
        link, kind,
        [&record] {
            EntityPtr self = record.GetOuterEntity();
            if (!self) return EntityPtr();
            IKVTEntity* parent = nullptr;
            Check(self->get_Parent(&parent));
            return EntityPtr(parent, false);
        },
        [&record](const char* name) { return _bstr_t(Text(record, name).GetString()); });
}

CString ToText(const _variant_t& v) {
    _variant_t t;
    Check(VariantChangeType(&t, &v, 0, VT_BSTR));
    return CString(vosk::BstrToAnsi(t.bstrVal).c_str());
}

DATE ToDate(const _variant_t& v) {
    _variant_t t;
    Check(VariantChangeType(&t, &v, 0, VT_DATE));
    return t.date;
}

_com_ptr_t<IKVTCollection> ToCollection(const _variant_t& v) {
    if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) _com_issue_error(E_POINTER);
    IKVTCollection* c = nullptr;
    Check(v.punkVal->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&c)));
    return _com_ptr_t<IKVTCollection>(c, false);
}

// The item of `key` in one of the company's code collections; raises _com_error when the
// collection cannot be had or holds no such code.
_com_ptr_t<IKVTEntity> CompanyCode(IKVTEntity* company, const char16_t* collection, const CString& key) {
    EntityPtr item = vosk::paysetup::CompanyCodeItem(company, vosk::Utf16ToAnsi(collection).c_str(), key);
    if (!item) _com_issue_error(E_POINTER);
    return item;
}

CString Upper(CString s) {
    s.MakeUpper();
    return s;
}

// The dates of a new record: it starts on the employee's date for the company's start-date option
// named `optionMember` and runs until further notice.
HRESULT StartByOptionUntilFurtherNotice(CKVTEntityBase& record, RecordLinks& links,
                                        const char16_t* optionMember);

}  // namespace

// ------------------------------------------------------------------------------ links
IKVTEntity* GetSystem(CKVTEntityBase& record, RecordLinks& links) {
    return LinkOf(record, links.system, LinkTo::System);
}

IKVTEntity* GetCompany(CKVTEntityBase& record, RecordLinks& links) {
    return LinkOf(record, links.company, LinkTo::Company);
}

IKVTEntity* GetEmployee(CKVTEntityBase& record, RecordLinks& links) {
    return LinkOf(record, links.employee, LinkTo::Employee);
}

_variant_t Invoke(IUnknown* object, const char16_t* name, std::initializer_list<_variant_t> args) {
    if (!object) _com_issue_error(E_POINTER);
    return vosk::paysetup::LateCall(object, vosk::Utf16ToAnsi(name).c_str(), args);
}

// ------------------------------------------------------------------------------ field access
CString Text(CKVTEntityBase& record, const char* name) {
    return vosk::paysetup::ReadText(record, name);
}

double Number(CKVTEntityBase& record, const char* name) {
    return vosk::paysetup::ReadDouble(record, name);
}

DATE Date(CKVTEntityBase& record, const char* name) {
    return vosk::paysetup::ReadDate(record, name);
}

LONG Flag(CKVTEntityBase& record, const char* name) {
    return vosk::paysetup::ReadFlag(record, name);
}

void PutText(CKVTEntityBase& record, const char* name, const char* value) {
    vosk::paysetup::WriteText(record, name, value);
}

void PutNumber(CKVTEntityBase& record, const char* name, double value) {
    vosk::paysetup::WriteDouble(record, name, value);
}

void PutDate(CKVTEntityBase& record, const char* name, DATE value) {
    vosk::paysetup::WriteDate(record, name, value);
}

void PutFlag(CKVTEntityBase& record, const char* name, LONG value) {
    vosk::paysetup::WriteFlag(record, name, value);
}

namespace {

HRESULT StartByOptionUntilFurtherNotice(CKVTEntityBase& record, RecordLinks& links,
                                        const char16_t* optionMember) {
    return Guard([&] {
        IKVTEntity* company = GetCompany(record, links);
        CString option = ToText(Invoke(company, optionMember));
        DATE start = EmployeeRateOptionsStartDate(GetEmployee(record, links), company, option);
        PutDate(record, "startDate", start);
        PutDate(record, "endDate", kOpenEndDate);
        return S_OK;
    });
}

}  // namespace

// ------------------------------------------------------------------------------ direct deposit
namespace {

HRESULT AmountCodeIs(CKVTEntityBase& record, LONG* pVal, bool (*test)(const CString&)) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        *pVal = test(Text(record, "amountCode")) ? 1 : 0;
        return S_OK;
    });
}

}  // namespace

HRESULT DirDepIsFlat(CKVTEntityBase& record, LONG* pVal) {
    return AmountCodeIs(record, pVal, [](const CString& c) { return c == "Flat" || c.IsEmpty(); });
}

HRESULT DirDepIsPercentage(CKVTEntityBase& record, LONG* pVal) {
    return AmountCodeIs(record, pVal, [](const CString& c) { return c == "%"; });
}

HRESULT DirDepIsLeaveFlat(CKVTEntityBase& record, LONG* pVal) {
    return AmountCodeIs(record, pVal, [](const CString& c) { return c == "Flat-"; });
}

HRESULT DirDepIsTimeForEvent(CKVTEntityBase& record, RecordLinks& links, DATE checkDate, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        int active = 0;
        Check(record.ImplIsActive(checkDate, &active));
        if (!active) return S_OK;
        DATE base = checkDate;
        DATE prenote = Date(record, "prenoteDate");
        if (COleDateTime(prenote).GetStatus() == COleDateTime::valid && prenote >= kFirstPrenoteDate)
            base = prenote;
        LONG days = vosk::paysetup::AsLong(Invoke(GetCompany(record, links), u"PrenotePeriod"));
        *pVal = checkDate < base + days ? 0 : 1;
        return S_OK;
    });
}

HRESULT DirDepSBank(CKVTEntityBase& record, RecordLinks& links, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        _com_ptr_t<IKVTEntity> bank;
        CString transit = Text(record, "transit");
        try {
            _com_ptr_t<IKVTCollection> banks = ToCollection(Invoke(GetSystem(record, links), u"Banks"));
            IKVTEntity* item = nullptr;
            if (SUCCEEDED(banks->get_ItemByKey(_bstr_t(transit.GetString()), &item))) bank.Attach(item);
        } catch (const _com_error&) {
            // A bank that cannot be looked up is no bank.
        } catch (const std::bad_alloc&) {
        }
        if (!bank) return E_POINTER;
        return bank->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
    });
}

HRESULT DirDepApplyDefaults(CKVTEntityBase& record, RecordLinks& links) {
    return Guard([&] {
        IKVTEntity* company = GetCompany(record, links);
        CString option = Upper(ToText(Invoke(company, u"NewRecordStartDateOption")));
        DATE today = MidnightToday();
        DATE companyDate = ToDate(Invoke(company, u"NewRecordDefaultStartDate"));
        DATE start = companyDate;
        if (option == "HIRE DATE") {
            DATE hire = 0;
            Check(GetEmployee(record, links)->get_FieldDate(_bstr_t(u"hireDate"), &hire));
            start = hire;
        } else if (option == "CURRENT DATE") {
            start = today;
        }
        if (!IsUsableStartDate(start)) start = IsUsableStartDate(companyDate) ? companyDate : today;

        BSTR name = nullptr;
        Check(GetEmployee(record, links)->get_DescFieldValue(&name));
        _bstr_t holder(name, false);
        PutDate(record, "startDate", start);
        PutDate(record, "endDate", kOpenEndDate);
        PutText(record, "nameOnAccount", vosk::BstrToAnsi(name).c_str());
        PutFlag(record, "checking", 1);
        return S_OK;
    });
}

HRESULT DirDepCanSaveChanges(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    record.LastError = "";
    record.LastErrorExtended = "";
    return Guard([&] {
        record.CSCCheckFixStartEnd(pVal);
        CString transit = Text(record, "transit");
        bool international = Flag(record, "isInternational") != 0;
        if (!international) {
            if (!isValidBankTransit(transit)) {
                *pVal = 0;
                record.LastError += "The bank transit number " + Text(record, "transit") + " is invalid.\n";
                record.LastErrorExtended += "transit,";
            } else if (transit.IsEmpty()) {
                *pVal = 0;
                record.LastError += "The bank transit number cannot be left blank.\n";
                record.LastErrorExtended += "transit,";
            }
        }
        // An international account needs no domestic routing number; it is stored as nine zeros.
        if (international && transit.IsEmpty()) PutText(record, "transit", "000000000");
        if (international && Text(record, "foreignRoutingNumber").IsEmpty()) {
            *pVal = 0;
            record.LastError += "The foreign account identifier cannot be left blank.\n";
            record.LastErrorExtended += "foreignRoutingNumber,";
        }
        if (Text(record, "account").IsEmpty()) {
            *pVal = 0;
            record.LastError += "The account number cannot be left blank.\n";
            record.LastErrorExtended += "account,";
        } else if (!international) {
            // A bank file's account field holds 17 characters; a longer number is refused here
            // rather than cut in the file, where the money would reach another account.
            const CString account = Text(record, "account");
            if (vosk::banking::AchAccountText(account.GetString()).size() > vosk::banking::kAchAccountWidth) {
                *pVal = 0;
                record.LastError += "The account number " + account + " of employee " + Text(record, "ID") +
                                    " is longer than 17 characters.\n";
                record.LastErrorExtended += "account,";
            }
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ automatic pay
bool AutoPayIsDetAndCode(const char* name) {
    return name && Upper(CString(name)) == "DETANDCODE";
}

HRESULT AutoPayGetDetAndCode(CKVTEntityBase& record, VARIANT* pvar) {
    if (!pvar) return E_POINTER;
    VariantInit(pvar);
    return Guard([&] {
        CString detCode = Text(record, "detCode");
        CString det = Text(record, "det");
        pvar->bstrVal = vosk::AllocBstrFromAnsi((det + detCode).GetString());
        pvar->vt = VT_BSTR;
        return S_OK;
    });
}

HRESULT AutoPayPutDetAndCode(CKVTEntityBase& record, const VARIANT& value) {
    if (value.vt != VT_BSTR) return E_FAIL;
    return Guard([&] {
        std::u16string text(value.bstrVal ? value.bstrVal : u"",
                            value.bstrVal ? SysStringLen(value.bstrVal) : 0);
        std::u16string det, code;
        if (text.size() >= 2) {
            det = text.substr(0, 1);
            code = text.substr(1);
        }
        Check(record.ImplPutField("det", _bstr_t(det.c_str())));
        Check(record.ImplPutField("detCode", _bstr_t(code.c_str())));
        return S_OK;
    });
}

HRESULT AutoPayDetAndCodeType(CKVTEntityBase& record, LONG* pType) {
    return record.ImplGetFieldType(_bstr_t(u"DETCODE"), pType);
}

HRESULT AutoPayDetAndCodePrecision(CKVTEntityBase& record, double* pPrecision) {
    if (!pPrecision) return E_POINTER;
    double det = 0, code = 0;
    HRESULT hr = record.ImplGetFieldPrecision(_bstr_t(u"DET"), &det);
    if (FAILED(hr)) return hr;
    hr = record.ImplGetFieldPrecision(_bstr_t(u"DETCODE"), &code);
    if (FAILED(hr)) return hr;
    *pPrecision = det + code;
    return S_OK;
}

HRESULT AutoPayDetAndCodeDirty(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    int det = 0, code = 0;
    HRESULT hr = record.ImplGetIsDirtyField(_bstr_t(u"DET"), &det);
    if (FAILED(hr)) return hr;
    hr = record.ImplGetIsDirtyField(_bstr_t(u"DETCODE"), &code);
    if (FAILED(hr)) return hr;
    *pVal = (det || code) ? 1 : 0;
    return S_OK;
}

HRESULT AutoPayCanSaveChanges(CKVTEntityBase& record, RecordLinks& links, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    record.LastError = "";
    record.LastErrorExtended = "";
    return Guard([&] {
        CString det = Text(record, "det");
        CString detCode = Text(record, "detCode");
        const char16_t* collection = nullptr;
        const char* kind = nullptr;
        if (det == "E") {
            collection = u"EarningCodes";
            kind = "earning";
        } else if (det == "D" && detCode.Left(3) != "PPD") {
            collection = u"DeductionCodes";
            kind = "deduction";
        } else if (det == "T") {
            collection = u"TaxCodes";
            kind = "tax";
        }
        if (!collection) return S_OK;
        try {
            CompanyCode(GetCompany(record, links), collection, detCode);
        } catch (const _com_error&) {
            *pVal = 0;
            if (detCode.IsEmpty())
                record.LastError += CString("You cannot save a blank ") + kind + " code\n";
            else
                record.LastError += detCode + " is an invalid " + kind + " code\n";
            record.LastErrorExtended += "detCode,";
        }
        return S_OK;
    });
}

HRESULT AutoPayApplyDefaults(CKVTEntityBase& record, RecordLinks& links) {
    return StartByOptionUntilFurtherNotice(record, links, u"AutoPayStartDateOption");
}

HRESULT AutoPayIsTimeForEvent(CKVTEntityBase& record, RecordLinks& links, DATE checkDate, DATE beginDate,
                              DATE endDate, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        int active = 0;
        Check(record.ImplIsActive(checkDate, &active));
        if (!active) return S_OK;
        CString frequency = Text(record, "frequency");
        _com_ptr_t<IKVTEntity> code;
        try {
            _com_ptr_t<IKVTEntity> item =
                CompanyCode(GetCompany(record, links), u"FrequencyCodes", frequency);
            IKVTEntity* f = nullptr;
            if (SUCCEEDED(item->QueryInterface(kIID_IKVTCFrequencyCode, reinterpret_cast<void**>(&f))))
                code.Attach(f);
        } catch (const _com_error&) {
            // An unknown (or empty) frequency: due on every check.
        }
        if (!code) {
            *pVal = 1;
            return S_OK;
        }
        DATE last = Date(record, "lastDate");
        _variant_t lastV(last, VT_DATE), checkV(checkDate, VT_DATE), beginV(beginDate, VT_DATE),
            endV(endDate, VT_DATE);
        *pVal = vosk::paysetup::AsLong(
            Invoke(code, u"IsDue", {lastV, checkV, beginV, endV, _variant_t(static_cast<LONG>(0))}));
        return S_OK;
    });
}

HRESULT AutoPayUpdateBalances(CKVTEntityBase& record, DATE checkDate, double amount) {
    if (amount == 0) return S_OK;
    return Guard([&] {
        double goal = Number(record, "goal");
        if (!Text(record, "frequency").IsEmpty() || goal != 0) {
            PutDate(record, "lastDate", checkDate);
            if (goal != 0) PutNumber(record, "paidTowardsGoal", Number(record, "paidTowardsGoal") + amount);
        }
        return S_OK;
    });
}

HRESULT AutoPayGetGoalBalance(CKVTEntityBase& record, double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        *pVal = Number(record, "goal") - Number(record, "paidTowardsGoal");
        return S_OK;
    });
}

HRESULT AutoPayPutGoalBalance(CKVTEntityBase& record, double balance) {
    return Guard([&] {
        PutNumber(record, "paidTowardsGoal", Number(record, "goal") - balance);
        return S_OK;
    });
}

HRESULT AutoPayCEarn(CKVTEntityBase& record, RecordLinks& links, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString detCode = Text(record, "detCode");
        _com_ptr_t<IKVTCollection> codes = ToCollection(Invoke(GetCompany(record, links), u"EarningCodes"));
        IKVTEntity* item = nullptr;
        HRESULT hr = codes->get_ItemByKey(_bstr_t(detCode.GetString()), &item);
        if (FAILED(hr)) return hr;
        if (!item) return E_FAIL;
        hr = item->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
        item->Release();
        return hr;
    });
}

// ------------------------------------------------------------------------------ labor allocation
HRESULT DeptAllocatedTo(CKVTEntityBase& record, RecordLinks& links, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString text;
        for (LONG level = 1; level <= 5; ++level) {
            CString field;
            field.Format("cc%d", static_cast<int>(level));
            CString cc = Text(record, field.GetString());
            if (cc.IsEmpty()) continue;
            CString caption =
                ToText(Invoke(GetCompany(record, links), u"CostCenterCaption", {_variant_t(level)}));
            text += caption + " " + cc + " ";
        }
        CString job = Text(record, "jobCode");
        if (!job.IsEmpty()) text += "Job Code " + job;
        *pVal = vosk::AllocBstrFromAnsi(text.GetString());
        return S_OK;
    });
}

HRESULT DeptDescFieldValue(CKVTEntityBase& record, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString text;
        text.Format("%f", Number(record, "percentage"));
        *pVal = vosk::AllocBstrFromAnsi(text.GetString());
        return S_OK;
    });
}

HRESULT DeptCanSaveChanges(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    record.LastError = "";
    record.LastErrorExtended = "";
    return Guard([&] {
        if (Date(record, "endDate") <= Date(record, "startDate")) {
            *pVal = 0;
            record.LastError = "End Date must be later than Start Date.";
            record.LastErrorExtended = ",endDate";
        }
        return S_OK;
    });
}

HRESULT DeptApplyDefaults(CKVTEntityBase& record, RecordLinks& links) {
    return StartByOptionUntilFurtherNotice(record, links, u"LaborAllocationOption");
}

// ------------------------------------------------------------------------------ labor distribution
const char* LaborDistTable(LONG mode) {
    return mode == 2 ? "ELaborDistPrecalc" : "ELaborDist";
}

std::uint64_t LaborDistWrites(LONG mode) {
    static const vosk::voskole::TableWrites history(LaborDistTable(0)), precalc(LaborDistTable(2));
    return (mode == 2 ? precalc : history).Count();
}

HRESULT LaborDistCanSaveChanges(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    record.LastError = "";
    record.LastErrorExtended = "";
    return S_OK;
}

namespace {

void ReportBatchFailure(const CString& message) {
    CString text = "Unable to save the labor distribution rows: " + message;
    vosk::SetThreadErrorInfo(text.GetString(), "VoskEmployee.ELaborDistCollection");
}

}  // namespace

HRESULT SaveNewLaborRowsInOneBatch(CKVTCollectionBase& collection) {
    return Guard([&] {
        IKVTEntity* owner = collection.m_pOwner;
        if (!owner) return S_FALSE;
        IKVTEntity* system = FindAncestor(owner, kIID_IKVTSystem);
        if (!system) return S_FALSE;

        CSingleLock lock(&collection.m_sync, TRUE);
        if (collection.m_nMode == 2 && collection.m_items.GetSize() > 0) return S_FALSE;
        std::vector<IKVTEntity*> rows;
        for (INT_PTR i = 0; i < collection.m_items.GetSize(); ++i) {
            IKVTEntity* row = collection.m_items[i].Entity();
            LONG isNew = 0;
            if (FAILED(row->get_IsNewObject(&isNew)) || !isNew) return S_FALSE;
            rows.push_back(row);
        }
        // The collection's check asks every row: once for the whole batch.
        int canSave = 0;
        if (!rows.empty() && (FAILED(collection.ImplCanSaveChanges(&canSave)) || !canSave)) return S_FALSE;
        vosk::voskole::RowBatch batch;
        for (IKVTEntity* row : rows) {
            // A row without a statement of its own is left to the row-by-row save, which reports
            // its failure.
            if (batch.Add(row) != S_OK) return S_FALSE;
        }
        if (batch.Empty()) return S_OK;

        BSTR dsn = nullptr;
        Check(system->get_DSN(&dsn));
        _bstr_t dsnHolder(dsn, false);
        // The batch runs on the thread's connection, where the records are saved, so that a
        // transaction the caller holds there (a paycheck's commit) covers the rows too.
        try {
            batch.Save(CString(vosk::BstrToAnsi(dsn).c_str()));
        } catch (CDBException* e) {
            // No row was written, and the rows stay new for a later save.
            CString message = e->m_strError;
            e->Delete();
            ReportBatchFailure(message);
            return E_FAIL;
        }
        // Each row is a stored record from now on, so a later save updates it rather than
        // inserting it again.
        return S_OK;
    });
}

}  // namespace payrules

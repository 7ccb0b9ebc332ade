#include "employee/hr/EmployeePositionHistory.h"

#include <cstdlib>
#include <optional>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/UnitOfWork.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"

namespace {

using vosk::paysetup::Check;
using EntityPtr = _com_ptr_t<IKVTEntity>;

// The employee's position fields a new row copies, in this order.
const char* const kCopied[] = {
    "seasonal", "flsaOTExempt", "payFrequency", "defaultHours", "autoPay", "empStatus", "empType", "cc1", "cc2",
    "cc3", "cc4", "cc5", "wcc", "eeoClass", "mailStop", "workPhone", "workPhoneExt", "jobCode", "supervisorID",
    "positionCode", "title", "payGroup", "miscCheck1", "miscCheck2", "miscCheck3", "miscCheck4", "miscCheck5",
    "user1", "user2", "user3", "user4", "user5", "user6", "user7", "user8", "departmentChangeReason", "socCode",
};

// The employment dates and reason a new row also takes from the employee: the recording compares
// them with the employee's, and an empty one would be recorded as a change (a blank hire date is
// refused, which stopped the recording of every future-dated row made from a new row, and a blank
// termination date would undo a termination).
const char* const kEmployment[] = {"hireDate", "termDate", "lastDayWorked", "termReason"};

CString TextOf(const _variant_t& v) {
    return vosk::paysetup::AsText(v);
}

// Whether a text of `object` read by member name is empty.
bool EmptyMember(IKVTEntity* object, const char* member, LONG number) {
    return TextOf(vosk::paysetup::LateCall(object, member, {_variant_t(number)})).IsEmpty();
}

// The number 1 to 9 that follows `stem` in a lower-cased field name; 0 for any other name.
LONG Numbered(const CString& lower, const char* stem) {
    CString prefix(stem);
    if (lower.GetLength() != prefix.GetLength() + 1 || lower.Left(prefix.GetLength()) != prefix) return 0;
    char digit = lower[prefix.GetLength()];
    return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

}  // namespace

CEmployeePositionHistory::CEmployeePositionHistory() {
    TableName = "EmployeePositionHistory";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(VARCHAR(101), effectiveDate, 1)";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by effectiveDate";
}

HRESULT CEmployeePositionHistory::get_FutureChanges(IKVTCollection** pVal) {
    return vosk::hr::LoadFutureChanges(*this, pVal);
}

HRESULT CEmployeePositionHistory::RecordFutureChanges() {
    return vosk::paysetup::Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        EntityPtr person(employee);
        if (!person) _com_issue_error(E_POINTER);
        // The recording user is the system object's above the employee; none, no user.
        IKVTEntity* system = vosk::paysetup::FindAncestor(person, vosk::paysetup::kIID_IKVTSystem);
        const CString user = vosk::hr::SystemUserText(system);
        EntityPtr company = GetCompany();

        vosk::hr::FutureChangeRules rules{
            "effectiveDate",
            {"guidfield", "lastchange", "lastchangeuser", "co", "id", "ratechangereason", "effectivedate",
             "requestdate", "startdate", "enddate", "ratecode", "salary", "rate", "rateper",
             // the table's older text column, which names no employee field
             "position"},
            [&](const CString& lower) {
                if (LONG level = Numbered(lower, "cc"); level >= 2 && level <= 5) {
                    BSTR b = nullptr;
                    Check(person->get_Field(_bstr_t(lower.GetString()), &b));
                    _bstr_t held(b, false);
                    return held.length() > 0;
                }
                if (LONG n = Numbered(lower, "misccheck"); n >= 1 && n <= 5) return !EmptyMember(company, "MiscCheckText", n);
                if (LONG n = Numbered(lower, "user"); n >= 1 && n <= 8) return !EmptyMember(company, "UserFieldText", n);
                return true;
            },
            true,
            true,
        };
        vosk::hr::FutureChangeFailure failure;
        HRESULT hr = vosk::hr::RecordFutureChanges(*this, person, user, rules, &failure);
        if (FAILED(hr)) return Error(hr, failure.text.GetString(), failure.extended.GetString());
        return hr;
    });
}

HRESULT CEmployeePositionHistory::ImplApplyDefaults() {
    return vosk::paysetup::Guard([&]() -> HRESULT {
        EntityPtr company = GetCompany();
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        EntityPtr person(employee);
        if (!person) _com_issue_error(E_POINTER);
        vosk::paysetup::WriteDate(*this, "startDate", vosk::hr::NewRecordStartDate(company, person));
        vosk::paysetup::WriteDate(*this, "endDate", vosk::paysetup::kOpenEndDate);
        for (const char* field : kCopied) {
            _variant_t value;
            Check(person->get_FieldV(_bstr_t(field), &value));
            Check(ImplPutFieldV(field, value));
        }
        for (const char* field : kEmployment) {
            _variant_t value;
            Check(person->get_FieldV(_bstr_t(field), &value));
            Check(ImplPutFieldV(field, value));
        }
        return S_OK;
    });
}

HRESULT CEmployeePositionHistory::ImplSaveChanges() {
    // The row and the pending changes it records are one unit of work: a recording that fails
    // takes the row's own save back with it, and a new row stays new, so the caller can mend it
    // and save again.
    int wasNew = 0;
    ImplGetIsNewObject(&wasNew);
    std::optional<vosk::employee::UnitOfWork> unit;
    try {
        unit.emplace(GetDSN(), "position_change");
    } catch (CDBException* e) {
        const CString why = e->m_strError;
        e->Delete();
        return Error(E_FAIL, "Unable to save the position change.", why.GetString());
    }
    auto takeBack = [&] {
        unit->Rollback();
        if (wasNew) ImplForceNewObject();
    };
    HRESULT hr = CKVTEntityBase::ImplSaveChanges();
    if (hr != S_OK) {
        takeBack();
        return E_FAIL;
    }
    HRESULT recorded = vosk::paysetup::Guard([&]() -> HRESULT {
        IKVTCollection* raw = nullptr;
        Check(get_FutureChanges(&raw));
        _com_ptr_t<IKVTCollection> rows(raw, false);
        LONG count = 0;
        Check(rows->get_Count(&count));
        const DATE effective = vosk::paysetup::ReadDate(*this, "effectiveDate");
        COleDateTime when(effective);
        const bool future = when.GetStatus() == COleDateTime::valid && effective != 0 &&
                            when > COleDateTime::GetCurrentTime();
        if (future || count > 0) Check(RecordFutureChanges());
        return hr;
    });
    if (FAILED(recorded)) {
        // The recording's texts stay in LastError for the caller.
        takeBack();
        return recorded;
    }
    try {
        unit->Commit();
    } catch (CDBException* e) {
        const CString why = e->m_strError;
        e->Delete();
        takeBack();
        return Error(E_FAIL, "Unable to save the position change.", why.GetString());
    }
    return recorded;
}

HRESULT CEmployeePositionHistory::ImplDelete() {
    vosk::hr::FutureChangeFailure failure;
    HRESULT hr = vosk::hr::DeleteWithFutureChanges(*this, &failure);
    if (FAILED(hr) && !failure.text.IsEmpty()) return Error(hr, failure.text.GetString(), failure.extended.GetString());
    return hr;
}

VOSK_OBJECT_ROW(CLSID_EmployeePositionHistory, CEmployeePositionHistory);

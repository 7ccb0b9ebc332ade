#include "employee/paysetup/EFringe.h"

#include "platform/atl/objectrow.h"

using namespace vosk::paysetup;

CEFringe::CEFringe() {
    TableName = "EFringe";
    KeyFieldName = "ecode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by ecode, startDate";
}

// ------------------------------------------------------------------------------ the code

HRESULT CEFringe::get_CEarn(IKVTEntity** pVal) {
    return OutCode(pVal);
}

HRESULT CEFringe::get_description(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        EntityPtr code = LookupCode();
        if (!code) return E_POINTER;
        *pVal = NewBstr(AsText(LateCall(code, "description")).GetString());
        return S_OK;
    });
}

HRESULT CEFringe::get_IsDependent(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        *pVal = ReadText(*this, "calcCode").IsEmpty() ? 0 : 1;
        return S_OK;
    });
}

// Points the record at a code and copies the code's settings through the record's own fields,
// each read from the code just before it is put; every field ends with the code's value.
HRESULT CEFringe::SetupNewEarning(BSTR newVal) {
    return Guard([&] {
        Check(ImplPutField("ecode", newVal));
        EntityPtr code = LookupCode();
        if (!code) return E_FAIL;
        WriteText(*this, "calcCode", AsText(LateCall(code, "calcCode")).GetString());
        WriteFlag(*this, "tabled", AsLong(LateCall(code, "tabled")) != 0 ? 1 : 0);
        for (const char* f :
             {"rate", "units", "amount", "frequency", "minimum", "maximum", "annualMaximum", "agency"}) {
            if (ControlledIndex(f, true) >= 0)
                WriteText(*this, f, AsText(LateCall(code, f)).GetString());
            else
                WriteDouble(*this, f, AsDouble(LateCall(code, f)));
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ paycheck members

// Due when in force on the date tested (the period's begin date for a code that asks for it, else
// the check date) and due by the frequency code; the due test always sees the check date.
HRESULT CEFringe::get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        IKVTEntity* found = nullptr;
        Check(get_CEarn(&found));
        EntityPtr code(found, false);
        DATE tested = AsLong(LateCall(code, "beginDateFlag")) == 1 ? beginDate : checkDate;
        int active = 0;
        Check(ImplIsActive(tested, &active));
        if (!active) {
            *pVal = 0;
            return S_OK;
        }
        *pVal = DueByFrequency(checkDate, beginDate, endDate);
        return S_OK;
    });
}

HRESULT CEFringe::get_Comment(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        *pVal = NewBstr(GoalAndPayeeComment().GetString());
        return S_OK;
    });
}

HRESULT CEFringe::UpdateBalances(DATE checkDate, double dAmount, LONG bUpdateLastTaken) {
    return Guard([&] {
        if (dAmount == 0) return S_OK;
        if (bUpdateLastTaken != 0) WriteDate(*this, "lastDate", checkDate);
        if (ReadDouble(*this, "goal") != 0)
            WriteDouble(*this, "paidTowardsGoal", ReadDouble(*this, "paidTowardsGoal") + dAmount);
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ defaults, checks

HRESULT CEFringe::ImplApplyDefaults() {
    return Guard([&] {
        WriteDate(*this, "startDate", OptionStartDate());
        WriteDate(*this, "endDate", kOpenEndDate);
        return S_OK;
    });
}

// The one rule: the record names a code the company has.
HRESULT CEFringe::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError = "";
    LastErrorExtended = "";
    return Guard([&] {
        bool found = true;
        try {
            found = LookupCode() != nullptr;
        } catch (const _com_error&) {
            found = false;
        }
        if (found) return S_OK;
        CString ecode = ReadText(*this, "ecode");
        *pVal = 0;
        LastError += ecode.IsEmpty() ? CString("You cannot save a blank earning code\n")
                                     : ecode + " is an invalid earning code\n";
        LastErrorExtended += "ecode,";
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EFringe, CEFringe);

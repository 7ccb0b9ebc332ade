#include "employee/hr/EDep.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

using namespace vosk::paysetup;

namespace {

constexpr const char* kNotMarked = "Dependent must be marked as a dependent or a beneficiary.";

CString Trimmed(CString text) {
    text.Trim();
    return text;
}

// The text of a person's number one above `highest`; _com_error when the numbers are used up.
CString NextNumber(CKVTEntityBase& record, long highest) {
    if (highest >= LONG_MAX || highest >= INT_MAX) {
        record.LastError = "No dependent number is left for this employee.";
        _com_issue_error(E_FAIL);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(highest + 1));
    return CString(text);
}

}  // namespace

CEDep::CEDep() {
    TableName = "EDep";
    KeyFieldName = "dependentID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "lastName + ', ' + firstName + ' ' + isnull(middlename,'')";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by lastName, firstname, middlename";
}

long CEDep::NumberOf(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<long>(value);
}

HRESULT CEDep::ImplApplyDefaults() {
    return Guard([&]() -> HRESULT {
        long highest = 0;
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        if (employee) {
            IKVTCollection* raw = nullptr;
            Check(employee->get_DependentsAndBeneficiaries(&raw));
            CollectionPtr people(raw, false);
            LONG count = 0;
            if (people) Check(people->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                IKVTEntity* item = nullptr;
                Check(people->get_ItemByIx(i, &item));
                _com_ptr_t<IKVTEDep> person;
                if (item) {
                    HRESULT hr = item->QueryInterface(IID_IKVTEDep, reinterpret_cast<void**>(&person));
                    item->Release();
                    Check(hr);
                }
                if (!person) continue;
                BSTR id = nullptr;
                Check(person->get_dependentID(&id));
                long n = NumberOf(vosk::BstrToAnsi(id).c_str());
                SysFreeString(id);
                if (n > highest) highest = n;
            }
        }
        Check(put_dependentID(_bstr_t(NextNumber(*this, highest).GetString())));
        return S_OK;
    });
}

long CEDep::StoredHighest(const CString& mine, bool* taken) {
    *taken = false;
    CString guid;
    {
        BSTR raw = nullptr;
        Check(ImplGetGuidColumn(&raw));
        _bstr_t held(raw, false);
        guid = static_cast<const char*>(held) ? static_cast<const char*>(held) : "";
    }
    // The stored people of the same employee: a list under this record takes its co and ID.
    IKVTCollection* raw = nullptr;
    Check(ImplLoadCollection("VoskEmployee.EDep", &raw, 0, "1 = 1"));
    CollectionPtr people(raw, false);
    long highest = 0;
    LONG count = 0;
    if (people) Check(people->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* item = nullptr;
        Check(people->get_ItemByIx(i, &item));
        EntityPtr person(item, false);
        if (!person) continue;
        BSTR text = nullptr;
        Check(person->get_Field(_bstr_t("dependentID"), &text));
        CString number = Trimmed(CString(vosk::BstrToAnsi(text).c_str()));
        SysFreeString(text);
        BSTR other = nullptr;
        Check(person->get_guidColumn(&other));
        CString otherGuid(vosk::BstrToAnsi(other).c_str());
        SysFreeString(other);
        long n = NumberOf(number.GetString());
        if (n > highest) highest = n;
        if (!mine.IsEmpty() && number == mine && (guid.IsEmpty() || otherGuid.CompareNoCase(guid) != 0)) *taken = true;
    }
    return highest;
}

HRESULT CEDep::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&]() -> HRESULT {
        // One number, one person: the numbering sees only the people its employee had listed, so
        // two people made before either was saved would otherwise share a number.
        BSTR rawId = nullptr;
        Check(get_dependentID(&rawId));
        CString mine = Trimmed(CString(vosk::BstrToAnsi(rawId).c_str()));
        SysFreeString(rawId);
        // Without its employee's keys the record cannot tell whose people to look at.
        CString co = Trimmed(ReadText(*this, "co")), id = Trimmed(ReadText(*this, "ID"));
        if (!mine.IsEmpty() && !co.IsEmpty() && !id.IsEmpty()) {
            bool taken = false;
            long highest = StoredHighest(mine, &taken);
            if (taken) {
                LONG isNew = 0;
                Check(get_IsNewObject(&isNew));
                if (isNew) {
                    Check(put_dependentID(_bstr_t(NextNumber(*this, highest).GetString())));
                } else {
                    *pVal = 0;
                    LastError.Format("Dependent number %s is already used by another person of this employee.",
                                     mine.GetString());
                    LastErrorExtended = "dependentID,";
                    return S_OK;
                }
            }
        }

        IKVTEntity* rawUser = nullptr;
        Check(get_User(&rawUser));
        EntityPtr user(rawUser, false);
        if (!user) _com_issue_error(E_POINTER);
        CString name = AsText(LateCall(user, "Text"));
        name.MakeUpper();
        if (name == "ROOT") return S_OK;

        LONG dependent = 0, beneficiary = 0;
        Check(get_dependent(&dependent));
        if (dependent == 0) Check(get_beneficiary(&beneficiary));
        if (dependent == 0 && beneficiary == 0) {
            LastError = kNotMarked;
            *pVal = 0;
        }
        CSCCheckFixStartEnd(pVal, nullptr);
        return S_OK;
    });
}

HRESULT CEDep::ImplDescFieldValue(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&]() -> HRESULT {
        BSTR last = nullptr, first = nullptr, middle = nullptr;
        Check(get_lastname(&last));
        _bstr_t l(last, false);
        Check(get_firstname(&first));
        _bstr_t f(first, false);
        Check(get_middleName(&middle));
        _bstr_t m(middle, false);
        auto text = [](const _bstr_t& b) { return std::string(static_cast<const char*>(b) ? static_cast<const char*>(b) : ""); };
        std::string desc = text(l) + ", " + text(f) + " " + text(m);
        *pVal = NewBstr(desc.c_str());
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EDep, CEDep);

#include "employee/master/EmployeeCreator.h"

#include <mutex>
#include <utility>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/text.h"
#include "platform/atl/objectrow.h"

using vosk::paysetup::Guard;

namespace vosk::employee::creator {

// The creator's in-memory fields, in the order they are declared: the company code, then one
// field per property of IKVTEmployeeCreator.
struct FieldDecl {
    const char* name;
    short sqlType;
    LONG precision;
    short scale;
};

constexpr short kText = SQL_CHAR;
constexpr short kNumber = SQL_DOUBLE;
constexpr short kFlag = SQL_BIT;
constexpr short kDate = 11;  // the ODBC 2 timestamp code, which the framework reads as a date

constexpr FieldDecl kFields[] = {
    {"co", kText, 10, 0},
    {"ID", kText, 10, 0},
    {"lastname", kText, 40, 0},
    {"firstname", kText, 40, 0},
    {"middleName", kText, 20, 0},
    {"address1", kText, 40, 0},
    {"address2", kText, 40, 0},
    {"city", kText, 30, 0},
    {"state", kText, 5, 0},
    {"zip", kText, 10, 0},
    {"ssn", kText, 11, 0},
    {"fitwStatus", kText, 10, 0},
    {"fitwExemptions", kNumber, 8, 2},
    {"fitwOverrideTaxCalc", kFlag, 0, 0},
    {"fitwAddlAmount", kNumber, 8, 2},
    {"fitwAddlPercent", kNumber, 8, 2},
    {"sitw", kText, 10, 0},
    {"sitwExemptions", kNumber, 8, 2},
    {"sitwExemptions2", kNumber, 8, 2},
    {"sitwExemptions3", kNumber, 8, 2},
    {"sitwOverrideTaxCalc", kFlag, 0, 0},
    {"sitwAddlAmount", kNumber, 8, 2},
    {"sitwAddlPercent", kNumber, 8, 2},
    {"sitwStatus", kText, 10, 0},
    {"sui", kText, 10, 0},
    {"workState", kText, 10, 0},
    {"local1", kText, 10, 0},
    {"local1Status", kText, 10, 0},
    {"local1Exemptions", kNumber, 8, 2},
    {"local1Exemptions2", kNumber, 8, 2},
    {"local1Exemptions3", kNumber, 8, 2},
    {"local2", kText, 10, 0},
    {"local2Status", kText, 10, 0},
    {"local2Exemptions", kNumber, 8, 2},
    {"local2Exemptions2", kNumber, 8, 2},
    {"local2Exemptions3", kNumber, 8, 2},
    {"cc1", kText, 10, 0},
    {"cc2", kText, 10, 0},
    {"cc3", kText, 10, 0},
    {"cc4", kText, 10, 0},
    {"cc5", kText, 10, 0},
    {"empStatus", kText, 10, 0},
    {"hireDate", kDate, 0, 0},
    {"birthDate", kDate, 0, 0},
    {"sex", kText, 1, 0},
    {"salary", kNumber, 14, 2},
    {"rate", kNumber, 14, 6},
    {"defaultHours", kNumber, 14, 6},
    {"payFrequency", kText, 10, 0},
    {"autoPay", kText, 10, 0},
    {"wcc", kText, 10, 0},
    {"fitw", kText, 10, 0},
    {"taxForm", kText, 10, 0},
    {"startDate", kDate, 0, 0},
    {"applicantId", kText, 36, 0},
    {"localPSD", kText, 10, 0},
    {"localPSDEmployee", kText, 10, 0},
    {"empType", kText, 10, 0},
    {"businessName", kText, 50, 0},
    {"startDateRates", kDate, 0, 0},
    {"startDateAccruals", kDate, 0, 0},
    {"startDateDeductions", kDate, 0, 0},
    {"startDateEarnings", kDate, 0, 0},
    {"startDateWorkersComp", kDate, 0, 0},
    {"fitwAddIncome", kNumber, 8, 2},
    {"fitwAddDeduction", kNumber, 8, 2},
    {"fitwTaxCredits", kNumber, 8, 2},
    {"sitwAddIncome", kNumber, 8, 2},
    {"sitwAddDeduction", kNumber, 8, 2},
    {"sitwTaxCredits", kNumber, 8, 2},
    {"includeWAFLI", kFlag, 0, 0},
    {"includeWAFLIE", kFlag, 0, 0},
    {"ssnMissing", kFlag, 0, 0},
    {"IsBusiness", kFlag, 0, 0},
};
static_assert(sizeof(kFields) / sizeof(kFields[0]) == 74);

std::mutex g_promptLock;
CEmployeeCreator::Prompt g_prompt;  // empty: answer without a person

}  // namespace vosk::employee::creator

namespace cr = vosk::employee::creator;

CEmployeeCreator::CEmployeeCreator() {}

CEmployeeCreator::~CEmployeeCreator() {}

void CEmployeeCreator::DeclareField(LONG precision, short scale, short sqlType, CString name) {
    CODBCFieldInfo info;
    info.m_strName = name;
    info.m_nSQLType = sqlType;
    info.m_nPrecision = static_cast<ULONG>(precision);
    info.m_nScale = scale;
    info.m_nNullability = 1;
    AddFieldToFieldArray(info);
}

HRESULT CEmployeeCreator::Init() {
    ClearState();
    KillChildCollections();
    {
        CSingleLock lock(&GetClassLock(), TRUE);
        if (!GetClassInitialized()) {
            for (const cr::FieldDecl& f : cr::kFields) DeclareField(f.precision, f.scale, f.sqlType, f.name);
            // The company's save scripts for the creator are named after it.
            if (GetClassEntityName().IsEmpty()) GetClassEntityName() = "EmployeeCreator";
            SetClassInitialized();
        }
    }
    try {
        ClearFieldStatus();
    } catch (CMemoryException* e) {
        e->Delete();
        return Error(E_OUTOFMEMORY, "Memory Exception", "");
    }
    return S_OK;
}

HRESULT CEmployeeCreator::ImplLoad(BSTR, LONG) {
    return Guard([&] {
        CheckInitialized();
        return S_OK;
    });
}

HRESULT CEmployeeCreator::ImplSaveChanges() {
    IKVTEmployee* created = nullptr;
    HRESULT hr = Self()->CreateEmployee(&created);
    if (created) created->Release();
    return hr;
}

namespace {
bool IsIdField(const char* name) {
    return name && CString(name).CompareNoCase("id") == 0;
}
}  // namespace

HRESULT CEmployeeCreator::ImplGetFieldV(const char* name, VARIANT* pvar) {
    if (!pvar) return Error(E_POINTER, "", "");
    return Guard([&]() -> HRESULT {
        CheckInitialized();
        SetDefaults();
        HRESULT hr = CKVTEntityBase::ImplGetFieldV(name, pvar);
        if (FAILED(hr) || !IsIdField(name)) return hr;
        // An identifier of blanks is as good as none: it is what emptying the ID leaves.
        if (pvar->vt == VT_BSTR && !CrackString(*pvar).Trim().IsEmpty()) return hr;
        VariantClear(pvar);

        CString next = GetNextEmployeeID();
        if (CString(next).Trim().IsEmpty())
            return Error(E_FAIL, "Cannot get next employee number.\nAre more employee numbers available?",
                         "");
        m_strReservedID = next;  // kept by the write below, which sees the same text
        _bstr_t text(next.GetString());
        vosk::paysetup::Check(Self()->put_ID(text.GetBSTR()));
        pvar->vt = VT_BSTR;
        pvar->bstrVal = vosk::paysetup::NewBstr(next.GetString());
        return S_OK;
    });
}

HRESULT CEmployeeCreator::ImplPutFieldV(const char* name, VARIANT newVal) {
    return Guard([&]() -> HRESULT {
        CheckInitialized();
        SetDefaults();
        if (!IsIdField(name)) return CKVTEntityBase::ImplPutFieldV(name, newVal);
        // Identifiers are kept right-aligned in six characters.
        CString text = CrackString(newVal);
        if (!CString(text).Trim().IsEmpty() && text.GetLength() < 6) PadL(text, 6, ' ');
        if (text != m_strReservedID) m_strReservedID.Empty();
        _bstr_t b(text.GetString());
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = b.GetBSTR();  // lent for the call
        return CKVTEntityBase::ImplPutFieldV(name, v);
    });
}

_com_ptr_t<IKVTEntity> CEmployeeCreator::GetSystem() {
    return _com_ptr_t<IKVTEntity>(vosk::paysetup::LinkedSystem(m_system, *this));
}

_com_ptr_t<IKVTEntity> CEmployeeCreator::Company() {
    IKVTEntity* parent = nullptr;
    vosk::paysetup::Check(ImplGetParent(&parent));
    _com_ptr_t<IKVTEntity> held(parent, false);
    if (!held) return nullptr;
    return vosk::paysetup::Query(held, vosk::paysetup::kIID_IKVTCompany);
}

IKVTEmployeeCreator* CEmployeeCreator::Self() {
    return static_cast<IKVTEmployeeCreator*>(this);
}

CEmployeeCreator::Prompt CEmployeeCreator::SetPrompt(Prompt prompt) {
    std::lock_guard<std::mutex> lock(cr::g_promptLock);
    return std::exchange(cr::g_prompt, std::move(prompt));
}

bool CEmployeeCreator::Ask(const char* text, const char* caption) {
    Prompt prompt;
    {
        std::lock_guard<std::mutex> lock(cr::g_promptLock);
        prompt = cr::g_prompt;
    }
    return prompt ? prompt(text, caption) : false;
}

VOSK_OBJECT_ROW(CLSID_EmployeeCreator, CEmployeeCreator);

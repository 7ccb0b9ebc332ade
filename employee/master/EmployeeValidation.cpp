// The employee's checks before save: the social security number rules (see EmployeeRules.h).
#include "employee/master/Employee.h"
#include "employee/master/EmployeeRules.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"

namespace vosk::employee {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool CheckSsn(const CString& ssn, const CString& taxForm, CString& lastError, CString& lastErrorExtended) {
    CString number = ssn;
    number.Remove('-');
    CString form = taxForm;
    form.MakeUpper();
    // Nine zeros stand for a number not known yet, whatever the form.
    if (number == "000000000") return true;
    if (number.GetLength() != 9) {
        lastError += "Employee SSN is not correct length!\n";
        lastErrorExtended = "ssn,";
        return false;
    }
    if (form != "W2") return true;
    CString area = number.Left(3);
    bool invalid = area == "000" || area == "666" || area == "900" || number.Mid(3, 2) == "00" ||
                   number.Right(4) == "0000";
    if (!invalid) return true;
    lastError += "Employee SSN is invalid!\n";
    lastErrorExtended = "ssn,";
    return false;
}

CString StoredSsnForm(const CString& ssn) {
    if (ssn.GetLength() != 9) return ssn;
    for (int i = 0; i < 9; ++i)
        if (!IsDigit(ssn[i])) return ssn;
    return ssn.Left(3) + "-" + ssn.Mid(3, 2) + "-" + ssn.Right(4);
}

}  // namespace vosk::employee

// ================================================================================== CEmployee

// The outside e-mail validator is called through IDispatch (its IsValid is member 1 of its dual
// interface), so the server needs no declaration of the other server's interface of its own.
namespace {

constexpr DISPID kDispidIsValid = 1;
constexpr IID kIID_IEmailValidator = MakeGuid("5e4b9c27-3a1d-4e8f-b6c0-7d2e1f3a8b01");
constexpr const char16_t* kEmailValidatorProgId = u"VuvEvevaderiz.EmailValidator";

}  // namespace

using vosk::paysetup::Check;

HRESULT CEmployee::CheckSSNIsValid(BSTR bstrCheckSSN, BSTR bstrTaxForm, LONG* pVal) {
    if (!pVal) return E_POINTER;
    try {
        CString ssn(vosk::BstrToAnsi(bstrCheckSSN).c_str());
        CString form(vosk::BstrToAnsi(bstrTaxForm).c_str());
        *pVal = vosk::employee::CheckSsn(ssn, form, LastError, LastErrorExtended) ? 1 : 0;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CEmployee::ValidateEmail(const CString& address, LONG* pValid) {
    *pValid = 0;
    CLSID clsid{};
    HRESULT hr = kEmailValidatorProgId[0] == u'{' ? CLSIDFromString(kEmailValidatorProgId, &clsid)
                                                  : CLSIDFromProgID(kEmailValidatorProgId, &clsid);
    IUnknown* unknown = nullptr;
    IDispatch* validator = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (SUCCEEDED(hr)) hr = OleRun(unknown);
    // The dual interface starts with IDispatch's members: asking for it proves the object is a
    // validator, and it is called as the IDispatch it is.
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(kIID_IEmailValidator, reinterpret_cast<void**>(&validator));
    if (unknown) unknown->Release();
    if (FAILED(hr)) {
        LastError += "Failed to create EmailValidator C# COM extension object.";
        return hr;
    }
    if (address.IsEmpty()) {
        validator->Release();
        *pValid = 1;
        return S_OK;
    }
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = vosk::AllocBstrFromAnsi(address.GetString());
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argErr = 0;
    hr = validator->Invoke(kDispidIsValid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, &argErr);
    VariantClear(&arg);
    validator->Release();
    if (hr == DISP_E_EXCEPTION) {
        // The validator's own failure: its code and description, as its error information said.
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
        hr = FAILED(inner) ? inner : E_FAIL;
        IErrorInfo* errorInfo = nullptr;
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetDescription(info.bstrDescription);
            create->SetSource(info.bstrSource);
            create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&errorInfo));
            create->Release();
        }
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        _com_error error(hr, errorInfo);
        LastError += "Failed to validate email.";
        LastError += GetErrorStringFromException(error);
        return hr;
    }
    if (FAILED(hr)) {
        _com_error error(hr);
        LastError += "Failed to validate email.";
        LastError += GetErrorStringFromException(error);
        return hr;
    }
    VARIANT_BOOL answer = result.vt == VT_BOOL ? result.boolVal : VARIANT_FALSE;
    VariantClear(&result);
    *pValid = answer;  // widened with its sign: a valid address leaves -1
    return S_OK;
}

// The record may be saved when *pVal is not 0 and the answer is S_OK. Every failed rule leaves
// its message in LastError and the answer 0, so that a refused record is never reported as one
// that may be saved.
HRESULT CEmployee::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    try {
        CSCIsNotEmpty("co", pVal);
        CSCIsNotEmpty("ID", pVal);
        LONG isNew = 0;
        Check(get_IsNewObject(&isNew));
        if (isNew) CSCIsNotEmpty("sex", pVal, "The gender field cannot be left blank.");

        CString last = Text(&CEmployee::get_lastname);
        CString first = Text(&CEmployee::get_firstname);
        LONG business = 0;
        Check(get_IsBusiness(&business));
        if (business) {
            // A business keeps its name in lastname.
            if (last.IsEmpty()) {
                LastError += "You must fill in Business Name.\n";
                *pVal = 0;
            }
        } else if (last.IsEmpty() || first.IsEmpty()) {
            LastError += "You must fill in First Name and Last Name.\n";
            *pVal = 0;
        }
        // Names and addresses go into the bank, wage and new-hire files.
        static const char* const kFileTexts[] = {
            "lastname", "firstname", "middleName", "suffix", "surname", "businessName",
            "address1", "address2", "city", "state", "zip", "county", "country",
            "foreignAddress1", "foreignAddress2", "foreignCity", "foreignProvince", "foreignPostalCode",
            nullptr};
        CSCHasNoControlCharacters(kFileTexts, pVal);

        BSTR ssn = vosk::AllocBstrFromAnsi(Text(&CEmployee::get_ssn).GetString());
        BSTR form = vosk::AllocBstrFromAnsi(Text(&CEmployee::get_taxForm).GetString());
        LONG ssnValid = 1;
        HRESULT hr = CheckSSNIsValid(ssn, form, &ssnValid);
        SysFreeString(ssn);
        SysFreeString(form);
        Check(hr);
        if (!ssnValid) {
            *pVal = 0;
            return E_FAIL;
        }

        // The addresses are checked only when they differ from the stored record's: as this
        // object loaded (or last saved) it, else, for a record this object did not load, as the
        // database holds it now.
        struct Address {
            HRESULT (IKVTEmployee::*get)(BSTR*);
            const char* column;
            const char* invalid;
        };
        const Address addresses[] = {{&IKVTEmployee::get_emailAddress, "emailAddress", "Email Address is Invalid."},
                                     {&IKVTEmployee::get_personalEmail, "personalEmail", "Personal Email is Invalid."}};
        _com_ptr_t<IKVTEmployee> stored;
        bool haveStored = true;
        for (const Address& a : addresses) {
            BSTR b = nullptr;
            Check((this->*a.get)(&b));
            CString mine(vosk::BstrToAnsi(b).c_str());
            SysFreeString(b);
            CString theirs;
            if (!StoredFieldText(a.column, &theirs)) {
                if (!stored && haveStored) {
                    BSTR type = vosk::AllocBstrFromAnsi("VoskEmployee.Employee");
                    BSTR id = vosk::AllocBstrFromAnsi(Text(&CEmployee::get_ID).GetString());
                    IDispatch* disp = nullptr;
                    hr = GetCompany()->GetEntity(type, id, 0, &disp);
                    SysFreeString(type);
                    SysFreeString(id);
                    Check(hr);
                    if (disp) {
                        disp->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&stored));
                        disp->Release();
                    }
                    haveStored = static_cast<bool>(stored);
                }
                if (!stored) continue;
                b = nullptr;
                Check((stored.GetInterfacePtr()->*a.get)(&b));
                theirs = CString(vosk::BstrToAnsi(b).c_str());
                SysFreeString(b);
            }
            if (kvt_bstr_t(mine.GetString()) == kvt_bstr_t(theirs.GetString())) continue;
            LONG valid = 0;
            hr = ValidateEmail(mine, &valid);
            if (FAILED(hr)) {
                *pVal = 0;
                return hr;
            }
            if (valid == 0) {
                // Added to what the other rules found, not in their place.
                bool alone = LastError.IsEmpty();
                LastError += a.invalid;
                *pVal = 0;
                return alone ? S_OK : E_FAIL;
            }
        }
        return LastError.IsEmpty() ? S_OK : E_FAIL;
    } catch (const _com_error& e) {
        return e.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

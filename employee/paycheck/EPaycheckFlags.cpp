// CEPaycheck's state flags, blocked codes and check attributes.
#include <strings.h>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckAttributeReads.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paysetup/CompanyLookups.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/fieldreads.h"
#include "platform/com/bstr.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;
namespace co = vosk::paycheck::company;

namespace {

// The check's pay type, asked by each of the pay-type flags for every line the payroll walks: read
// through its field site (the check computes no field of its own) rather than by name.
const vosk::voskole::FieldSite kPayTypeField("checkAttributes");

// A flag answer computed from the check's pay type.
HRESULT PayTypeIs(CKVTEntityBase& paycheck, LONG* pVal, bool (*test)(const CString&)) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return links::Guard([&] {
        CString payType;
        links::Check(vosk::voskole::ReadFieldText(paycheck, kPayTypeField, &payType));
        *pVal = test(payType) ? 1 : 0;
        return S_OK;
    });
}

// Whether `list` names `code`: the list begins with the code and a comma, or holds a comma, the
// code and a comma. A code standing last without its comma is not named.
bool Lists(const CString& list, const CString& code) {
    CString entry = code + ",";
    return list.Find(entry.GetString()) == 0 || list.Find(("," + entry).GetString()) >= 0;
}

}  // namespace

HRESULT CEPaycheck::get_IsManual(LONG* pVal) {
    return PayTypeIs(*this, pVal, [](const CString& t) { return t.CompareNoCase("Manual") == 0; });
}

HRESULT CEPaycheck::get_IsNocalc(LONG* pVal) {
    return PayTypeIs(*this, pVal, [](const CString& t) { return t.CompareNoCase("NoCalc") == 0; });
}

HRESULT CEPaycheck::get_IsReversal(LONG* pVal) {
    return PayTypeIs(*this, pVal, [](const CString& t) { return kvt_bstr_t(t) == "Rev"; });
}

HRESULT CEPaycheck::get_IsThirdParty(LONG* pVal) {
    return PayTypeIs(*this, pVal, [](const CString& t) { return kvt_bstr_t(t) == "3Pty"; });
}

HRESULT CEPaycheck::get_IsSpecialCheck(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return links::Guard([&] {
        *pVal = links::ReadFlag(*this, "specialCheck");
        return S_OK;
    });
}

HRESULT CEPaycheck::get_IsBlocked(BSTR bstrDET, BSTR bstrDETCode, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    CString det = vosk::paycheck::Text(bstrDET);
    const char* listName = det == "D" ? "dedBlocks" : det == "E" ? "earnBlocks" : det == "DD" ? "dirDepBlocks"
                                                                                : det == "T" ? "taxBlocks" : nullptr;
    if (!listName) return E_INVALIDARG;
    return links::Guard([&] {
        BSTR raw = nullptr;
        PaycheckPtr self = GetPaycheckPtr();
        HRESULT (IKVTEPaycheck::*get)(BSTR*) = det == "D"    ? &IKVTEPaycheck::get_dedBlocks
                                               : det == "E"  ? &IKVTEPaycheck::get_earnBlocks
                                               : det == "DD" ? &IKVTEPaycheck::get_dirDepBlocks
                                                             : &IKVTEPaycheck::get_taxBlocks;
        links::Check((self.GetInterfacePtr()->*get)(&raw));
        CString list = vosk::paycheck::Text(_bstr_t(raw, false));
        CString code = vosk::paycheck::Text(bstrDETCode);
        bool letters = det == "D" || det == "E";
        if (letters) {
            // Deduction and earning codes are blocked in any letter case, and "*" blocks them all.
            list.MakeUpper();
            code.MakeUpper();
            if (!list.IsEmpty() && list[0] == '*') {
                *pVal = 1;
                return S_OK;
            }
        }
        *pVal = Lists(list, code) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CEPaycheck::get_HasMultipleStates(LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        // The employee's default state withholding is the first state.
        CString state;
        CollectionPtr taxes = GetEmployeeTaxes();
        LONG count = 0;
        links::Check(taxes->get_Count(&count));
        for (LONG i = 0; i < count && state.IsEmpty(); ++i) {
            IKVTEntity* raw = nullptr;
            links::Check(taxes->get_ItemByIx(i, &raw));
            EntityPtr tax(raw, false);
            if (links::AsLong(links::LateCall(tax, "defaultTax")) && links::AsLong(links::LateCall(tax, "IsStateWithholding")))
                state = links::AsText(links::LateCall(tax, "tcode"));
        }
        CollectionPtr details = GetDetailItems();
        links::Check(details->get_Count(&count));
        static HRESULT (IKVTEPaycheckDetail::*const kTaxCodes[])(BSTR*) = {
            &IKVTEPaycheckDetail::get_tcode1, &IKVTEPaycheckDetail::get_tcode2, &IKVTEPaycheckDetail::get_tcode3,
            &IKVTEPaycheckDetail::get_tcode4};
        for (LONG i = 0; i < count; ++i) {
            DetailPtr line = lines::At(details, i);
            if (!lines::Paid(line)) continue;
            for (auto get : kTaxCodes) {
                BSTR raw = nullptr;
                links::Check((line.GetInterfacePtr()->*get)(&raw));
                CString code = vosk::paycheck::Text(_bstr_t(raw, false));
                if (code.IsEmpty()) continue;
                CollectionPtr companyTaxes = GetCompanyTaxes();
                if (!companyTaxes) _com_issue_error(E_POINTER);
                IKVTEntity* found = nullptr;
                links::Check(companyTaxes->get_ItemByKey(_bstr_t(code.GetString()), &found));
                EntityPtr companyTax(found, false);
                CString isState = lines::RecordText(companyTax, "IsStateTax");
                if (isState.IsEmpty() || links::AsLong(_variant_t(isState.GetString())) == 0) continue;
                // Two lines of one state are one state: only a different state code counts.
                if (state.IsEmpty()) {
                    state = code;
                } else if (state.CompareNoCase(code) != 0) {
                    *pVal = 1;
                    return S_OK;
                }
            }
        }
        return S_OK;
    });
}

HRESULT CEPaycheck::get_AutoPayMessage(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CString text;
    try {
        DATE effective = GetRateStartDate();
        CString option = links::AsText(links::LateCall(GetCompany(), co::kRateStartDateOption));
        if (option == "Entered Date") effective = GetCheckDate();
        _com_ptr_t<IKVTEmployee> ee = QueryAs<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee);
        if (ee) {
            BSTR raw = nullptr;
            links::Check(ee->get_AutoPayMessage(effective, &raw));
            text = vosk::paycheck::Text(_bstr_t(raw, false));
        }
    } catch (const _com_error&) {
        text.Empty();
    }
    if (text.IsEmpty()) text = "Unknown";
    *pVal = vosk::AllocBstrFromAnsi(("Pay " + text).GetString());
    return S_OK;
}

HRESULT CEPaycheck::get_CheckAttributeScope(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    CString scope = "C";
    try {
        if (!links::ReadText(*this, "checkAttributeID").IsEmpty()) {
            scope = "P";
        } else {
            CString payType = links::ReadText(*this, "checkAttributes");
            if (!payType.IsEmpty()) {
                _com_ptr_t<IKVTEmployee> ee = QueryAs<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee);
                IKVTCollection* raw = nullptr;
                if (ee) links::Check(ee->get_CheckAttributes(&raw));
                CollectionPtr attributes(raw, false);
                IKVTEntity* item = nullptr;
                if (attributes && SUCCEEDED(attributes->get_ItemByKey(_bstr_t(payType.GetString()), &item)) && item) {
                    item->Release();
                    scope = "E";
                }
            }
        }
    } catch (const _com_error&) {
        // The scope reached so far stands.
    }
    *pVal = vosk::AllocBstrFromAnsi(scope.GetString());
    return S_OK;
}

HRESULT CEPaycheck::get_CheckAttributeObj(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (m_nIsManualCheckWizard == 1) return S_OK;
    return links::Guard([&]() -> HRESULT {
        PaycheckPtr self = GetPaycheckPtr();
        BSTR raw = nullptr;
        links::Check(self->get_CheckAttributeScope(&raw));
        CString scope = vosk::paycheck::Text(_bstr_t(raw, false));
        CString payType = links::ReadText(*this, "checkAttributes");
        if (scope == "P") {
            IDispatch* found = nullptr;
            CString id = links::ReadText(*this, "checkAttributeID");
            HRESULT hr = ImplGetEntity(_bstr_t("VoskCompany.CCheckAttributeDetail"), _bstr_t(id.GetString()), 0, &found);
            if (FAILED(hr)) return hr;
            _com_ptr_t<IDispatch> held(found, false);
            if (!held) return E_POINTER;
            return held->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
        }
        EntityPtr attribute;
        if (scope == "E") {
            _com_ptr_t<IKVTEmployee> ee = QueryAs<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee);
            if (!ee) return E_POINTER;
            IKVTCollection* list = nullptr;
            links::Check(ee->get_CheckAttributes(&list));
            CollectionPtr attributes(list, false);
            if (!attributes) return E_POINTER;
            IKVTEntity* item = nullptr;
            links::Check(attributes->get_ItemByKey(_bstr_t(payType.GetString()), &item));
            attribute = EntityPtr(item, false);
        } else {
            // Company scope: the check's pay type, else its batch's, else the company's default.
            EntityPtr company = GetCompany();
            // A paycheck outside any calendar entry (no calendarId) has no batch to ask.
            if (payType.IsEmpty() && !links::ReadText(*this, "calendarId").IsEmpty()) {
                EntityPtr batch = GetCalendarDetail();
                if (batch) payType = lines::OptionalText(batch, "CheckAttributes");
            }
            if (payType.IsEmpty()) payType = lines::OptionalText(company, co::kDefaultCheckAttributes);
            // Without a pay type there is nothing to look up, and nothing to make a record for.
            if (payType.IsEmpty()) return S_OK;
            // The pay type's record asked of the company by key; the list only to add one.
            IKVTEntity* item = nullptr;
            HRESULT hr = links::CompanyListItem(company, links::CompanyList::CheckAttributes,
                                                _bstr_t(payType.GetString()), nullptr, &item);
            if (hr == S_FALSE) return E_POINTER;
            if (SUCCEEDED(hr) && item) {
                attribute = EntityPtr(item, false);
            } else if (hr == E_INVALIDARG || (SUCCEEDED(hr) && !item)) {
                // The company has no record of this pay type: one is made for it. Any other
                // failure of the lookup is answered as it is, and nothing is made.
                CollectionPtr attributes = links::AsCollection(links::LateCall(company, co::kCheckAttributes));
                if (!attributes) return E_POINTER;
                IKVTEntity* made = nullptr;
                links::Check(attributes->NewItem(&made));
                attribute = EntityPtr(made, false);
                BSTR keyName = nullptr;
                links::Check(attribute->get_KeyFieldName(&keyName));
                _bstr_t key(keyName, false);
                links::Check(attribute->put_Field(key, _bstr_t(payType.GetString())));
                links::Check(attribute->put_Field(_bstr_t("description"), _bstr_t(payType.GetString())));
                links::Check(attribute->SaveChanges());
            } else {
                return hr;
            }
        }
        if (!attribute) return E_POINTER;
        EntityPtr detail = vosk::paycheck::attributes::DetailOf(attribute);
        if (!detail) return E_POINTER;
        return detail->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
    });
}

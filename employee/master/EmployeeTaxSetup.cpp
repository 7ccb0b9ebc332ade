// CEmployee: the tax set-up members. One routine, AddTaxExOverride, makes and saves a tax record;
// the others reach it with fewer arguments, over a fixed list of codes, or over the codes the
// system relates to a given one. Each add stands alone: a failed add leaves no record behind and
// the compound members go on with the next code.
#include <string>

#include "employee/master/Employee.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/bstr.h"

using vosk::paysetup::AsCollection;
using vosk::paysetup::AsEntity;
using vosk::paysetup::AsLong;
using vosk::paysetup::AsText;
using vosk::paysetup::Check;
using vosk::paysetup::CollectionPtr;
using vosk::paysetup::EntityPtr;
using vosk::paysetup::Guard;
using vosk::paysetup::LateCall;

namespace {

// The other federal codes an employee gets with its federal withholding.
constexpr const char* kFederalCodes[] = {"MED", "MED-R", "SS", "SS-R", "FUTA"};

// The endings of a state's codes other than its withholding, in the order they are added.
constexpr const char* kStateEndings[] = {"SUI",  "SUI-E", "SDI", "SDI-E", "ETT", "AST", "SUR", "DW",  "HI",
                                         "HI-E", "HISP",  "WD",  "WD-E",  "CLA", "JSF", "WC",  "WC-E"};

// A BSTR made from 8-bit text, freed at the end of its scope.
class BstrArg {
public:
    explicit BstrArg(const std::string& text) : b_(vosk::AllocBstrFromAnsi(text)) {}
    ~BstrArg() { SysFreeString(b_); }
    BstrArg(const BstrArg&) = delete;
    BstrArg& operator=(const BstrArg&) = delete;
    operator BSTR() const { return b_; }

private:
    BSTR b_;
};

_variant_t When(DATE d) {
    return _variant_t(d, VT_DATE);
}

}  // namespace

// ================================================================================== the one add

HRESULT CEmployee::AddTaxExOverride(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                                    double dExemptions2, double dExemptions3, double dAdditionalAmount,
                                    double dAdditionalPercentage, LONG bOverrideTaxCalc, double dAddIncome,
                                    double dAddDeduction, double dTaxCredits) {
    IKVTCollection* taxes = nullptr;
    // The employee's own tax collection, so the new record joins what Taxes hands out.
    HRESULT hr = static_cast<IKVTEmployee*>(this)->get_Taxes(&taxes);
    if (FAILED(hr)) return hr;
    CollectionPtr taxesHeld(taxes, false);
    IKVTEntity* item = nullptr;
    hr = taxes->NewItem(&item);
    if (FAILED(hr)) return hr;
    EntityPtr record(item, false);

    hr = Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTETax> tax;
        Check(record->QueryInterface(IID_IKVTETax, reinterpret_cast<void**>(&tax)));
        // The code first: the record fills what the code decides, and the values below win.
        Check(tax->put_tcode(bstrTaxCode));
        if (bstrStatus) Check(tax->put_filingStatus(bstrStatus));
        Check(tax->put_exemptions(dExemptions));
        Check(tax->put_exemptions2(dExemptions2));
        Check(tax->put_exemptions3(dExemptions3));
        Check(tax->put_startDate(startDate));
        Check(tax->put_additionalAmount(dAdditionalAmount));
        Check(tax->put_additionalPercentage(dAdditionalPercentage));
        Check(tax->put__addlIncome(dAddIncome));
        Check(tax->put__addlDeductions(dAddDeduction));
        Check(tax->put__taxCredits(dTaxCredits));

        // The company must carry the code on the start date; its priority is the record's.
        CollectionPtr companyCodes = AsCollection(LateCall(GetCompany(), "TaxCodes"));
        if (!companyCodes) _com_issue_error(E_POINTER);
        IKVTEntity* found = nullptr;
        Check(companyCodes->get_ItemByKeyDate(bstrTaxCode, startDate, &found));
        if (!found) _com_issue_error(E_POINTER);
        EntityPtr companyCode(found, false);
        Check(tax->put_priority(AsLong(LateCall(companyCode, "priority"))));

        Check(tax->put_overrideTaxCalc(bOverrideTaxCalc));
        Check(record->SaveChanges());
        return S_OK;
    });
    // A tax whose row was written (a save script refused only after the save) stays listed.
    LONG isNew = 0;
    if (FAILED(hr) && SUCCEEDED(record->get_IsNewObject(&isNew)) && isNew) taxes->RemoveObject(record);
    return hr;
}

// ================================================================================== shorter forms

HRESULT CEmployee::AddTax(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                          double dExemptions2) {
    return AddTaxExOverride(startDate, bstrTaxCode, bstrStatus, dExemptions, dExemptions2, 0, 0, 0, 0, 0, 0,
                            0);
}

HRESULT CEmployee::AddTaxEx(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                            double dExemptions2, double dAdditionalAmount, double dAdditionalPercentage) {
    return AddTaxExOverride(startDate, bstrTaxCode, bstrStatus, dExemptions, dExemptions2, 0,
                            dAdditionalAmount, dAdditionalPercentage, 0, 0, 0, 0);
}

HRESULT CEmployee::AddFederalTaxes(DATE startDate, BSTR bstrStatus, double dExemptions) {
    AddTax(startDate, BstrArg("FITW"), bstrStatus, dExemptions, 0);
    for (const char* code : kFederalCodes) AddTax(startDate, BstrArg(code), nullptr, 0, 0);
    return S_OK;
}

HRESULT CEmployee::AddFederalTaxesEx(DATE startDate, BSTR bstrStatus, double dExemptions,
                                     double dAdditionalAmount, double dAdditionalPercentage) {
    AddTaxEx(startDate, BstrArg("FITW"), bstrStatus, dExemptions, 0, dAdditionalAmount,
             dAdditionalPercentage);
    for (const char* code : kFederalCodes) AddTax(startDate, BstrArg(code), nullptr, 0, 0);
    return S_OK;
}

HRESULT CEmployee::AddStateTaxes(DATE startDate, BSTR bstrSitw, BSTR bstrSui, BSTR bstrStatus,
                                 double dExemptions, double dExemptions2) {
    AddTax(startDate, bstrSitw, bstrStatus, dExemptions, dExemptions2);
    std::string prefix = vosk::BstrToAnsi(bstrSui);
    for (const char* ending : kStateEndings) AddTax(startDate, BstrArg(prefix + ending), nullptr, 0, 0);
    return S_OK;
}

HRESULT CEmployee::AddLocalTax(DATE startDate, BSTR bstrLocal, BSTR bstrStatus, double dExemptions) {
    AddTax(startDate, bstrLocal, bstrStatus, dExemptions, 0);
    return S_OK;
}

// ================================================================================== related taxes

HRESULT CEmployee::AddRelatedTaxes(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                                   double dExemptions2, BSTR bstrRelatedTaxType) {
    std::string code = vosk::BstrToAnsi(bstrTaxCode);
    std::u16string wantedType(vosk::BstrView(bstrRelatedTaxType));
    // A failure on the way ends the walk; the adds made so far stay.
    Guard([&]() -> HRESULT {
        CollectionPtr systemCodes = AsCollection(LateCall(GetSystem(), "TaxCodes"));
        if (!systemCodes) _com_issue_error(E_POINTER);
        IKVTEntity* found = nullptr;
        Check(systemCodes->get_ItemByKey(bstrTaxCode, &found));
        if (!found) _com_issue_error(E_POINTER);
        EntityPtr systemCode(found, false);
        CollectionPtr related = AsCollection(LateCall(systemCode, "RelatedTaxCodes", {When(startDate)}));
        if (!related) _com_issue_error(E_POINTER);
        LONG count = 0;
        Check(related->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* relatedItem = nullptr;
            Check(related->get_ItemByIx(i, &relatedItem));
            EntityPtr relatedCode(relatedItem, false);
            if (!relatedCode) _com_issue_error(E_POINTER);
            CString tcode = AsText(LateCall(relatedCode, "tcode"));
            // Washington's family-leave codes are not added with its withholding.
            if (code == "WA" && (tcode == "WAFLI" || tcode == "WAFLI-E")) continue;
            if (!wantedType.empty()) {
                _variant_t type = LateCall(relatedCode, "taxType");
                if (type.vt != VT_BSTR) type.ChangeType(VT_BSTR);
                if (std::u16string(vosk::BstrView(type.bstrVal)) != wantedType) continue;
            }
            EntityPtr detail = AsEntity(LateCall(relatedCode, "Detail", {When(startDate)}));
            if (!detail) _com_issue_error(E_POINTER);
            double first = AsLong(LateCall(detail, "AllowsExemptions")) != 0 ? dExemptions : 0;
            double second = AsLong(LateCall(detail, "AllowsExemptions2")) != 0 ? dExemptions2 : 0;
            _variant_t status;
            status.vt = VT_BSTR;
            status.bstrVal = bstrStatus ? SysAllocStringLen(bstrStatus, SysStringLen(bstrStatus)) : nullptr;
            bool statusValid =
                AsLong(LateCall(relatedCode, "IsValidFilingStatus", {When(startDate), status})) == 1;
            AddTax(startDate, BstrArg(tcode.GetString()), statusValid ? bstrStatus : nullptr, first, second);
        }
        return S_OK;
    });
    return S_OK;
}

HRESULT CEmployee::AddTaxAndRelatedExOverride(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus,
                                              double dExemptions, double dExemptions2, double dExemptions3,
                                              BSTR bstrRelatedTaxType, double dAdditionalAmount,
                                              double dAdditionalPercent, LONG bOverrideTaxCalc,
                                              double dAddIncome, double dAddDeduction, double dTaxCredits) {
    AddTaxExOverride(startDate, bstrTaxCode, bstrStatus, dExemptions, dExemptions2, dExemptions3,
                     dAdditionalAmount, dAdditionalPercent, bOverrideTaxCalc, dAddIncome, dAddDeduction,
                     dTaxCredits);
    AddRelatedTaxes(startDate, bstrTaxCode, bstrStatus, dExemptions, dExemptions2, bstrRelatedTaxType);
    return S_OK;
}

HRESULT CEmployee::AddTaxAndRelated(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                                    double dExemptions2, BSTR bstrRelatedTaxType) {
    AddTaxAndRelatedExOverride(startDate, bstrTaxCode, bstrStatus, dExemptions, dExemptions2, 0,
                               bstrRelatedTaxType, 0, 0, 0, 0, 0, 0);
    return S_OK;
}

HRESULT CEmployee::AddTaxAndRelatedEx(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                                      double dExemptions2, BSTR bstrRelatedTaxType, double dAdditionalAmount,
                                      double dAdditionalPercentage) {
    AddTaxAndRelatedExOverride(startDate, bstrTaxCode, bstrStatus, dExemptions, dExemptions2, 0,
                               bstrRelatedTaxType, dAdditionalAmount, dAdditionalPercentage, 0, 0, 0, 0);
    return S_OK;
}

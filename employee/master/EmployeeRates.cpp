// CEmployee: adding a pay rate.
#include "employee/master/Employee.h"

#include "employee/paysetup/PaySetupLinks.h"
#include <cctype>
#include <string>

#include "platform/com/bstr.h"

using vosk::paysetup::Check;
using vosk::paysetup::Guard;

namespace {

// A rate code as lookups compare it: letter case and trailing blanks do not count.
std::u16string CodeKey(std::u16string code) {
    while (!code.empty() && code.back() == u' ') code.pop_back();
    for (char16_t& c : code)
        if (c < 0x80) c = static_cast<char16_t>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// Whether a record is still unsaved (a failure to tell counts as saved: it stays listed).
bool Unsaved(IKVTEntity* record) {
    LONG isNew = 0;
    return SUCCEEDED(record->get_IsNewObject(&isNew)) && isNew != 0;
}

// The text of a record's field, "" when it is empty. Raises _com_error.
std::u16string FieldText(IKVTEntity* record, const char16_t* name) {
    BSTR value = nullptr;
    Check(record->get_Field(_bstr_t(name), &value));
    std::u16string text(vosk::BstrView(value));
    SysFreeString(value);
    return text;
}

}  // namespace

HRESULT CEmployee::AddRate(BSTR bstrRateCode, DATE startDate, double dSalary, double dRate) {
    IKVTCollection* rates = nullptr;
    // The employee's own rate collection, so the new rate joins what Rates hands out.
    HRESULT hr = static_cast<IKVTEmployee*>(this)->get_Rates(&rates);
    if (FAILED(hr)) return hr;
    _com_ptr_t<IKVTCollection> ratesHeld(rates, false);
    IKVTEntity* item = nullptr;
    hr = rates->NewItem(&item);
    if (FAILED(hr)) return hr;
    _com_ptr_t<IKVTEntity> record(item, false);

    hr = Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTERate> rate;
        Check(record->QueryInterface(IID_IKVTERate, reinterpret_cast<void**>(&rate)));
        Check(rate->put_rateCode(bstrRateCode));
        Check(rate->put_startDate(startDate));
        Check(rate->put_Salary(dSalary));
        Check(rate->put_rate(dRate));

        // An employee has one rate of a code: the new record is refused when the collection,
        // counting it, holds that code twice. Codes compare as lookups do (BaseRate finds "base"
        // for "Base"), so two spellings of one code are one code.
        std::u16string code = CodeKey(std::u16string(vosk::BstrView(bstrRateCode)));
        LONG count = 0, same = 0;
        Check(rates->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* other = nullptr;
            Check(rates->get_ItemByIx(i, &other));
            _com_ptr_t<IKVTEntity> held(other, false);
            if (other && CodeKey(FieldText(other, u"rateCode")) == code) ++same;
        }
        if (same >= 2) {
            std::string text = "You cannot have more than one rate with the rate code " +
                               vosk::BstrToAnsi(bstrRateCode) + " at this time.\n";
            record->put_LastError(_bstr_t(text.c_str()));
            record->put_LastErrorExtended(_bstr_t("rateCode,"));
            return E_FAIL;
        }
        Check(record->SaveChanges());
        return S_OK;
    });
    // A refused rate goes out of the collection again, so it neither counts against a later rate
    // nor gets written by a later save of the collection. A rate whose row was written (a save
    // script refused only after the save) stays: it is the employee's rate of that code.
    if (FAILED(hr) && Unsaved(record)) rates->RemoveObject(record);
    return hr;
}

/*
 * Reads single figures of earning codes, companies and calendar entries through the object's typed
 * interface when it answers one. Otherwise three of the four readers call the member by name,
 * while the blocked-tax reader answers false. Nothing is kept between calls: the interface is
 * asked for each time.
 */
#include "employee/paysetup/OwnCodeReads.h"

#include "outside/components/company/VoskCompany.h"
#include "platform/com/bstr.h"

namespace vosk::paysetup {

namespace {

// The object's interface `Itf` when it has one, else null.
template <class Itf>
_com_ptr_t<Itf> Own(IUnknown* object, const IID& iid) {
    Itf* raw = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&raw))) || !raw) return nullptr;
    // QueryInterface already counted the reference, so the smart pointer takes it over without
    // adding another.
    return _com_ptr_t<Itf>(raw, false);
}

}  // namespace

double EarningRateNumber(IKVTEntity* earning, EarningRateFigure figure) {
    // The getter and the member name change together, so both ways read the same figure.
    HRESULT (IKVTCEarn::*get)(double*) = &IKVTCEarn::get_rate;
    const char* member = "rate";
    if (figure == EarningRateFigure::Addition) get = &IKVTCEarn::get_RateAdder, member = "RateAdder";
    if (figure == EarningRateFigure::Factor) get = &IKVTCEarn::get_RateFactor, member = "RateFactor";
    if (_com_ptr_t<IKVTCEarn> own = Own<IKVTCEarn>(earning, IID_IKVTCEarn)) {
        double value = 0;
        Check(((*own).*get)(&value));
        return value;
    }
    return AsDouble(LateCall(earning, member));
}

bool EarningBlocksNone(IKVTEntity* earning) {
    _com_ptr_t<IKVTCEarn> own = Own<IKVTCEarn>(earning, IID_IKVTCEarn);
    if (!own) return false;
    BSTR list = nullptr;
    if (FAILED(own->get_blockedTaxes(&list))) return false;
    const _bstr_t held(list, false);
    // A list " , ," passes to the end and gives true; "A," gives false at its first character.
    for (char16_t c : vosk::BstrView(list))
        if (c != u' ' && c != u'\t' && c != u',') return false;
    return true;
}

bool CompanyRatesByLineDate(IUnknown* company) {
    if (_com_ptr_t<IKVTCompany> own = Own<IKVTCompany>(company, IID_IKVTCompany)) {
        LONG byLine = 0;
        Check(own->get_RatesByDetailBeginDate(&byLine));
        // Only 1 counts as yes; any other non-zero number is a no.
        return byLine == 1;
    }
    return AsLong(LateCall(company, "RatesByDetailBeginDate")) == 1;
}

DATE CalendarPeriodBegin(IUnknown* calendar) {
    if (_com_ptr_t<IKVTCCalendar> own = Own<IKVTCCalendar>(calendar, IID_IKVTCCalendar)) {
        DATE date = 0;
        Check(own->get_PeriodBegin(&date));
        return date;
    }
    return AsDouble(LateCall(calendar, "PeriodBegin"));
}

}  // namespace vosk::paysetup

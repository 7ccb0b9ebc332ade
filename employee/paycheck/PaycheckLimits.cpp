#include "employee/paycheck/PaycheckLimits.h"

#include <cmath>

#include "employee/paysetup/PaySetupLinks.h"

namespace vosk::paycheck::limits {

namespace {

const char* Noun(const CString& det) {
    if (det == "E") return "Earning";
    if (det == "D") return "Deduction";
    if (det == "T") return "Tax";
    return "Detail";
}

bool Beyond(double value, double limit) { return !(std::fabs(value) <= limit); }

}  // namespace

double MaxHours(IUnknown* company) {
    if (!company) return kDefaultMaxHours;
    double hours = 0;
    try {
        _variant_t value = FirstMember(company, {"MaxHoursPerPeriod"});
        if (value.vt != VT_EMPTY && value.vt != VT_NULL) {
            value.ChangeType(VT_R8);
            hours = value.dblVal;
        }
    } catch (const _com_error&) {
        hours = 0;  // a company without the setting keeps the default
    }
    return hours > 0 ? hours : kDefaultMaxHours;
}

CString LineRefusal(const CString& det, const CString& code, double amount, double hours, double maxHours) {
    CString text;
    if (Beyond(amount, kMaxAmount))
        text.Format("%s line %s: the amount %.2f is beyond the largest a paycheck holds (%.2f).", Noun(det),
                    static_cast<const char*>(code), amount, kMaxAmount);
    else if (det == "E" && Beyond(hours, maxHours))
        text.Format(
            "%s line %s: %.2f hours are beyond the %.2f a line may carry in a pay period (the company's "
            "MaxHoursPerPeriod raises it).",
            Noun(det), static_cast<const char*>(code), hours, maxHours);
    return text;
}

CString PaycheckRefusal(IKVTCollection* details, double maxHours, double gross, double net) {
    if (details) {
        LONG count = 0;
        vosk::paysetup::Check(details->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            lines::DetailPtr line = lines::At(details, i);
            CString text = LineRefusal(CString(lines::Det(line)), CString(lines::Code(line)), lines::Amount(line),
                                       lines::Hours(line), maxHours);
            if (!text.IsEmpty()) return text;
        }
    }
    CString text;
    if (Beyond(gross, kMaxAmount))
        text.Format("The paycheck's gross %.2f is beyond the largest a paycheck holds (%.2f).", gross, kMaxAmount);
    else if (Beyond(net, kMaxAmount))
        text.Format("The paycheck's net %.2f is beyond the largest a paycheck holds (%.2f).", net, kMaxAmount);
    return text;
}

}  // namespace vosk::paycheck::limits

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
            const double amount = lines::Amount(line), hours = lines::Hours(line);
            // A line within both limits is refused by neither rule, whatever its kind: its kind and
            // code are read only for a refusal (most lines pass, and the check walks every line).
            if (!Beyond(amount, kMaxAmount) && !Beyond(hours, maxHours)) continue;
            CString text = LineRefusal(CString(lines::Det(line)), CString(lines::Code(line)), amount, hours, maxHours);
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

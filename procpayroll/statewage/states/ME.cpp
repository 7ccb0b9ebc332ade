// Maine's odd rules: a withholding-only company (its tax record found under "ME") reports no
// unemployment figures, and the employer total's contributions and "MEWD" amount are each its
// rate on the company's taxable wages, to the cent.
#include "outside/kvtmisc/numbers.h"
#include "procpayroll/statewage/functions.h"

using vosk::statewage::Value;

// The employee's unemployment gross wages: 0 in a withholding-only company.
VOSK_STATEWAGE_FUNCTION(ME, gross, Number) {
    return Value::Of(ctx.Number("fallback.used") != 0 ? 0.0 : ctx.Number("detail.QGrossWages"));
}

// The employee's UI wages above the taxable base: 0 in a withholding-only company.
VOSK_STATEWAGE_FUNCTION(ME, excess, Number) {
    return Value::Of(ctx.Number("fallback.used") != 0 ? 0.0 : ctx.Number("detail.QSUIWages") - ctx.Number("detail.QSUITaxableWages"));
}

// The company's unemployment rate on the period end: 0 in a withholding-only company.
VOSK_STATEWAGE_FUNCTION(ME, rate, Number) {
    return Value::Of(ctx.Number("fallback.used") != 0 ? 0.0 : ctx.Number("tax.Rate"));
}

VOSK_STATEWAGE_FUNCTION(ME, contributions, Number) {
    const double taxable = ctx.Number("company.gross") - ctx.Number("company.excess");
    return Value::Of(::round(taxable * ctx.Number("fn:rate"), 2));
}

VOSK_STATEWAGE_FUNCTION(ME, mewd_amount, Number) {
    const double taxable = ctx.Number("company.gross") - ctx.Number("company.excess");
    return Value::Of(::round(taxable * ctx.Number("rate(\"MEWD\")"), 2));
}

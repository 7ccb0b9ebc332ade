// New Mexico's odd rules: the document number and an employee's workers' compensation.
#include <cmath>

#include "procpayroll/statewage/functions.h"

// The seconds from midnight of 1 January 2000 (the date 36526) to now, on the process clock.
VOSK_STATEWAGE_FUNCTION(NM, document_number, Number) {
    return vosk::statewage::Value::Of(std::round((ctx.Number("now") - 36526.0) * 86400.0));
}

// The employee's quarter-to-date "NMWC-E" amount and, when it is above 0, the flat amount of the
// employee's "NMWC" tax table; 0 for an employee the company cannot find.
VOSK_STATEWAGE_FUNCTION(NM, workers_comp, Number) {
    const double part = ctx.Number("qtd(\"T\", \"NMWC-E\")");
    return vosk::statewage::Value::Of(part > 0 ? part + ctx.Number("taxflat(\"NMWC\")") : part);
}

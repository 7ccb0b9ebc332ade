// Vermont's odd rule: how an employee is paid, "H" by the hour or "S" by salary, from the first
// letter of the employee's pay ("H" or "S", letter case counting), else from whether a salary is set.
#include <string>

#include "procpayroll/statewage/functions.h"

VOSK_STATEWAGE_FUNCTION(VT, pay_type, Text) {
    const std::string autopay = ctx.Text("detail.autopay");
    if (!autopay.empty() && (autopay[0] == 'H' || autopay[0] == 'S')) return vosk::statewage::Value::Of(autopay.substr(0, 1));
    return vosk::statewage::Value::Of(std::string(ctx.Number("detail.salary") == 0 ? "H" : "S"));
}

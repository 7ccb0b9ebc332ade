// Wyoming's odd rules: the hire or rehire date of the quarter, and an officer's title code.
#include <string>

#include "outside/kvtmisc/dates.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/statewage/functions.h"

namespace {

// The date as "%Y%m%d" when it falls in the quarter of the period end, else eight zeros.
std::string InQuarter(double date, double periodEnd) {
    if (date == 0) return "00000000";
    const COleDateTime d(date), end(periodEnd);
    if (Quarter(d) != Quarter(end) || d.GetYear() != end.GetYear()) return "00000000";
    return std::string(d.Format("%Y%m%d").GetString());
}

}  // namespace

// The later of the hire and rehire dates when it falls in the quarter, else the other one when it
// does; eight zeros when neither does.
VOSK_STATEWAGE_FUNCTION(WY, hire_date, Text) {
    const double hire = ctx.Number("detail.hireDate"), rehire = ctx.Number("detail.rehireDate"), end = ctx.Number("period");
    const std::string hired = InQuarter(hire, end), rehired = InQuarter(rehire, end);
    const std::string& later = rehire > hire ? rehired : hired;
    const std::string& other = rehire > hire ? hired : rehired;
    return vosk::statewage::Value::Of(later != "00000000" ? later : other);
}

// An officer's title code: the first letter of the title when it is P, V, S, T or O (capitals);
// blank for any other title and for an employee who is no officer.
VOSK_STATEWAGE_FUNCTION(WY, title_code, Text) {
    const std::string title = ctx.Text("detail.title");
    if (ctx.Number("detail.officer") == 0 || title.empty() || std::string("PVSTO").find(title[0]) == std::string::npos)
        return vosk::statewage::Value::Of(std::string());
    return vosk::statewage::Value::Of(title.substr(0, 1));
}

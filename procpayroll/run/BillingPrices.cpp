#include "procpayroll/run/BillingPrices.h"

#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll {

BillingOverride OverrideOf(LONG blocked, const CString& kind, double value) {
    BillingOverride o;
    if (blocked == 1) {
        o.blocked = true;
        return o;
    }
    if (kind == "PerItem") {
        o.perItem = true;
        o.overridden = true;
    } else if (kind == "Percent") {
        if (value != 0) {
            o.multiplier = value > 1.0 || value < -1.0 ? value / 100.0 : value;
            o.overridden = true;
        }
    } else if (kind == "Flat") {
        o.fixed = true;
        o.flat = value;
        o.overridden = true;
    } else if (kind == "Base") {
        o.fixed = true;
        o.base = true;
        o.overridden = true;
    }
    return o;
}

BillingLine PriceBillingLine(const BillingLineInput& in) {
    BillingLine line;
    double price = in.price, rate = in.rate, quantity = in.quantity, extraRate = 0, counted = 0;
    if (in.option.perItem) price = 0;
    if (in.blocked) {
        price = rate = quantity = 0;
    } else if (in.option.fixed) {
        double flat = in.option.base ? in.price : in.option.flat;
        rate = quantity = 0;
        if (flat != 0) price = flat;
    } else if (quantity != 0) {
        counted = quantity;
        if (in.tierFound) {
            double factor = in.factor < 0.001 ? 1.0 : in.factor;
            if (price == 0) price = round(in.tierBasePrice * factor, 2);
            if (rate == 0) rate = in.tierRate * factor;
            extraRate = in.tierExtraRate * factor;
            counted = quantity - in.startCount;
        }
    }
    line.quantity = quantity;
    line.price = price;
    if (extraRate == 0) {
        line.count = quantity;
        line.rate = rate;
    } else {
        line.count = counted;
        line.rate = extraRate;
    }
    double amount = round(line.rate * line.count + line.price, 2);
    double discount = in.discountType == "%" ? round(in.discount * amount / 100.0, 2) : in.discount;
    if (amount - discount < 0 && amount > 0) discount = amount;
    double net = amount - discount;
    if (in.minimum != 0 && in.minimum > net) net = in.minimum;
    if (in.maximum != 0 && net > in.maximum) net = in.maximum;
    // A percentage of a money total is money again: rounded to the cent.
    line.total = in.productBlocked ? 0 : round(net * in.option.multiplier, 2);
    return line;
}

void QuantityTokens(DATE checkDate, LONG processNumber, const CString& calendarId, const CString& co,
                    CMap<CString, const char*, CString, const char*>& tokens) {
    CString date = "'" + SQLDateFormat(COleDateTime(checkDate)) + "'";
    CString year = COleDateTime(checkDate).Format("%Y");
    CString process;
    process.Format("%i", static_cast<int>(processNumber));
    CString company = "'" + SqlEscape(co) + "'";
    for (const char* key : {"[paramBeginDate]", "[paramEndDate]", "[paramCheckDateStart]", "[paramCheckDateEnd]"})
        tokens.SetAt(key, date);
    tokens.SetAt("[paramYear]", year);
    tokens.SetAt("[paramComp]", company);
    tokens.SetAt("[paramCo]", company);
    for (const char* key : {"[paramProcess]", "[paramProcessStart]", "[paramProcessEnd]"}) tokens.SetAt(key, process);
    tokens.SetAt("[paramCalendarId]", "'" + SqlEscape(calendarId) + "'");
}

}  // namespace vosk::procpayroll

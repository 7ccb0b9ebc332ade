// The pricing of one invoice line of the billing step: a run type's billing option, the line's
// figures from the company's product and a billing table's tier, and the tokens of a product's
// quantity query.
#pragma once

#include "platform/com/types.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll {

// What a payroll run type's billing option does to a line.
struct BillingOverride {
    bool blocked = false;   // the option blocks the product
    bool perItem = false;   // "PerItem": no fixed price
    double multiplier = 1;  // "Percent": the total's share
    bool fixed = false;     // "Flat" or "Base": the price alone, no quantity
    double flat = 0;        // the price of a "Flat" option (0 keeps the product's own)
    bool base = false;      // "Base": the product's own price
    bool overridden = false;
};

// The option's effect: blocked 1 blocks; else by overrideKind ("PerItem", "Percent" with a
// value that is not 0 — above 1 or below -1 a percentage, else a fraction —, "Flat", "Base").
BillingOverride OverrideOf(LONG blocked, const CString& kind, double value);

// The product's own figures and the table tier that prices one invoice line.
struct BillingLineInput {
    double price = 0, rate = 0, quantity = 0;
    bool blocked = false;         // blocked by the product or by the option
    bool productBlocked = false;  // the company's product itself is blocked (1)
    bool tierFound = false;       // a billing table tier applies
    double factor = 0;            // the product's tableFactor (below 0.001 counts as 1)
    LONG startCount = 0;
    double tierBasePrice = 0, tierRate = 0, tierExtraRate = 0;
    CString discountType;
    double discount = 0, minimum = 0, maximum = 0;
    BillingOverride option;
};

// The figures written on the line.
struct BillingLine {
    double quantity = 0, count = 0, rate = 0, price = 0, total = 0;
};

// Prices one line: the option's fixed price, or the product's price and rate with the tier's
// base price and rates (times the factor) where the product has none; then the discount ("%" a
// percentage of the amount, never more than a positive amount), the minimum and maximum of the
// net, the option's share; the total is rounded to the cent. A blocked line is all zeros.
BillingLine PriceBillingLine(const BillingLineInput& in);

// The payroll's values for the tokens of a product's quantity query; text values stand quoted
// with their quotes doubled.
void QuantityTokens(DATE checkDate, LONG processNumber, const CString& calendarId, const CString& co,
                    CMap<CString, const char*, CString, const char*>& tokens);

}  // namespace vosk::procpayroll

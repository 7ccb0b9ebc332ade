// The form-data routines of the year-end calculations: what the 1099 and W-2 steps write into the
// property blocks of a tax-form record (amounts, the numbered state, local and code slots, third
// party sick pay) and how two blocks of one employee are compared for a correction.
//
// Every value in a block is text; amounts are written with two decimals through the system's one
// rounding rule (fmt), so a stored total is rounded to the cent after every addition. Slots are
// keys numbered from 1 without gaps ("State1", "Local1", "code1"); a key takes the first slot that
// is empty or already holds it, so it never holds two slots and the slots keep the order in which
// keys first came. Every slot search ends at the first empty slot.
//
// The routines work on plain values (a tax code's year-end facts, a to-date line), which the steps
// read from the outside records; so they are the same for both steps and are tested without them.
#pragma once

#include <functional>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"

namespace vosk::yearend {

// What the year-end routines read of a company tax code.
struct TaxCodeFacts {
    CString code;
    CString description;
    CString ein;      // the employer's account number for the tax
    CString taxType;  // "FED", "SITW", "LOCAL", ...
    CString state;    // two letters
    LONG localFlag = 0;
    LONG employeeTaxFlag = 0;
    // A local tax withheld from the employee: reported in the local block, and in the state
    // block by its state's two letters without wages.
    bool LocalReporting() const { return localFlag == 1 && employeeTaxFlag == 1; }
};

// One year-to-date line of an employee: kind ("E", "D", "T"), code, the year's amount (for a tax
// the tax withheld) and the taxable wages of a tax line.
struct ToDateLine {
    CString det;
    CString detCode;
    double amount = 0;
    double taxable = 0;
    CString Key() const { return det + detCode; }
};

// Adds `amount` to the value under `key` (nothing for an empty key). A value that is not a number
// counts as 0.
void YearEndAddAmount(CPropertiesBlock& block, double amount, const CString& key);

// Adds the line's taxable wages under `wagesKey` and its amount under `withheldKey`; an empty key
// is left alone (withholding reported without wages).
void YearEndAddTaxAmounts(CPropertiesBlock& block, const ToDateLine& line, const CString& wagesKey,
                          const CString& withheldKey);

// The 1099 state columns: a state-level tax in the state slot of its state key. "FED" changes
// nothing; a local-reporting tax goes under its state's two letters without wages; a code ending
// in "3P" is third party sick pay of its state (wages moved to "<K>Wages3PSP", withholding under
// "<K>Withheld3PSP"); "MAFLC-E" and "MAMLC-E" go under "MAPFML" without wages.
void YearEndAddStateTaxColumns(CPropertiesBlock& block, const TaxCodeFacts& tax, const ToDateLine& line);

// The local columns of a local-reporting tax: slot "Local<n>" with its description beside it and
// "<code>Wages", "<code>Withheld". Any other tax writes nothing.
void YearEndAddLocalTaxColumns(CPropertiesBlock& block, const TaxCodeFacts& tax, const ToDateLine& line);

// The W-2 state columns: as the 1099's, except that "FED" is not excluded, "CA592" counts as "CA",
// Massachusetts leave has no key of its own, and the caller says whether the tax is third party
// sick pay.
void YearEndAddW2StateTaxColumns(CPropertiesBlock& block, const TaxCodeFacts& tax, const ToDateLine& line,
                                 bool thirdParty);

// Coded entries ("code1", "code2", ... each holding a code whose value is under the code itself).
// A code that already has a value but no slot takes the first empty slot.
void YearEndSetCodedValue(CPropertiesBlock& block, const CString& code, const CString& value);
void YearEndAddCodedAmount(CPropertiesBlock& block, const CString& code, double amount);

// Adds a third party sick pay amount to "<key>3PSP"; with `move` it is first taken off `key`.
void YearEndAddThirdPartySickPay(CPropertiesBlock& block, double amount, const CString& key, bool move);

// Compares a previously reported block with a new one and writes one line per differing key,
// "\t\t<key> previously reported: <old> - correct information: <new>". Values that differ only in
// letter case are the same. Every key of either block is compared, a key one block lacks reading
// as empty there. Answers 1 when a key differed, else 0.
int YearEndWriteCorrectionText(const CPropertiesBlock& previous, const CPropertiesBlock& next,
                               const std::function<void(const CString&)>& info);

// The company block's facts and the override address that may replace its name and address.
struct CompanyFacts {
    CString ein, name, address1, address2, city, state, zip, phone, employerKind;
    bool include3PSP = false;
};
struct OverrideAddress {
    LONG enabled = 0;
    CString name, address1, address2, city, state, zip, phone;
};

// Writes the company block's keys ("co_ein" ... "co_w2Include3PSP") from `facts`, then lets an
// enabled override address replace the name and, when its first line is not empty, the address
// lines, city, state, postal code and a non-empty phone.
void YearEndWriteCompanyBlock(CPropertiesBlock& block, const CompanyFacts& facts,
                              const OverrideAddress* address);

// The text with punctuation removed, keeping blanks and apostrophes (names in the employee block).
CString RemoveNamePunctuation(const CString& text);

}  // namespace vosk::yearend

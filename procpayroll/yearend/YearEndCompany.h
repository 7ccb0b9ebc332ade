// What the year-end steps read of the outside records to feed the form-data routines: the company
// block, a company tax's year-end facts, the override address, and the transaction in which a
// step replaces its tax-form records. Shared by the 1099 and the W-2 calculations.
#pragma once

#include <functional>
#include <initializer_list>

#include "outside/kvtmisc/database.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Late.h"
#include "procpayroll/yearend/YearEndBlocks.h"

namespace vosk::yearend {

// The run a routine works for: the system object, the company, the progress object, the period
// end and the override address (null when there is none).
struct YearEndContext {
    IDispatch* system = nullptr;
    IDispatch* company = nullptr;
    IDispatch* progress = nullptr;
    COleDateTime periodEnd;
    IDispatch* overrideAddress = nullptr;
    // The code the year-end rules know a company tax code by; empty: the code itself.
    std::function<CString(const CString&)> yearEndCode;
};

// Fills the company block: the employer's account number of the company's federal withholding
// tax ("FITW", else the first code beginning "FITW", by its year-end code, in force on the period
// end) with the
// reporting name and address of the quarterly-data object ("VoskHelp.HQtrData"); when there is no
// such tax or that path fails, the company's own federal number, name and address. Then the
// phone, employer kind and third party sick pay flag, and the override address.
void YearEndAddFederalAndCompanyInfo(CPropertiesBlock& block, const YearEndContext& run);

// A company tax's year-end facts; its kind and state come from the system's tax code: federal,
// state or local withholding are "FED", "SITW" and "LOCAL", other codes keep their type.
TaxCodeFacts YearEndTaxCodeFacts(IDispatch* system, IDispatch* companyTax);

// The first of the company's addresses of the given kinds in force on `date` (an empty kind is
// passed over); `found` is told the position of the kind that gave it. Null when none does.
IDispatchPtr YearEndFindOverrideAddress(IDispatch* company, std::initializer_list<CString> kinds, DATE date,
                                        const std::function<void(int)>& found);

}  // namespace vosk::yearend

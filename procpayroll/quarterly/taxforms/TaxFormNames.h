// The names the tax-form engine treats apart, as data: the field expressions the print step fills
// (preparer, agent and signature fields), which are never evaluated or stored, and the tokens of a
// form's SQL condition.
#pragma once

#include <cstddef>

namespace vosk::procpayroll::quarterly {

// The expressions (compared without regard to letter case) of the fields the print step fills
// from the preparer, the agent and the signature: a page keeps no stored value of them.
extern const char* const kPrintFilledFields[];
extern const std::size_t kPrintFilledFieldCount;
// An expression beginning with these letters (exact case) is never stored either.
inline constexpr const char* kUnstoredPrefix = "FWL";

// A token of a form's SQL condition and the value that replaces it. Tokens are matched with their
// exact letter case: "[ParamCo]" (the code as it stands) and "[paramCo]" (the code quoted) are
// two tokens.
enum class TokenValue {
    PeriodEndText,    // the period end as "%m/%d/%Y"
    CompanyCode,      // the company code, unchanged
    Month,            // the month of the period end
    Year,             // the period end as "%Y"
    QuotedStart,      // the period start as a quoted SQL date
    QuotedEnd,        // the period end as a quoted SQL date
    Quarter,          // the quarter of the period end
    MonthMinus2,      // the period end's month less 2 (not wrapped into the year before)
    MonthMinus1,      // the period end's month less 1
    QuotedTaxCode,    // the tax code as a SQL literal
    QuotedCompany,    // the company code as a SQL literal
    CompanyList,      // the company list, unchanged (its entries are quoted by the caller)
};
struct FormSqlToken {
    const char* token;
    TokenValue value;
};
extern const FormSqlToken kFormSqlTokens[];
extern const std::size_t kFormSqlTokenCount;

// What a condition that is not a whole SELECT is wrapped in.
inline constexpr const char* kFormSqlHead =
    "SELECT GUIDFIELD FROM CTax WHERE (co in ([paramCoList]) AND startDate <= [paramEndDate] AND endDate >= "
    "[paramEndDate]) AND (";
// The head of the task-wide check of a form's applicability.
inline constexpr const char* kTaskWideSqlHead =
    "SELECT GUIDFIELD FROM CTax (Nolock) WHERE (co in ([paramCoList]) AND startDate <= [paramEndDate] AND endDate "
    ">= [paramEndDate]) AND (";

}  // namespace vosk::procpayroll::quarterly

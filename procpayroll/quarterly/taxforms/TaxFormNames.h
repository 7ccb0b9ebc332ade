// The names the tax-form engine treats apart, as data: the field expressions the print step fills
// (preparer, agent and signature fields), which are never evaluated or stored, and the tokens of a
// form's SQL condition.
#pragma once

#include <cstddef>

namespace vosk::procpayroll::quarterly {

// The fields the print step fills from the preparer, the agent and the signature, by their
// expression (compared without regard to letter case): a page keeps no stored value of them.
// Each says what it prints on a signed agency copy and what it needs to print anything.
enum class FilledFrom {
    Preparer,          // the preparer's member
    Agent,             // the agent's member
    AgentUpper,        // the agent's member in capitals
    AgentCityStateZip, // "<City>, <State> <Zip>" of the agent
    Flag,              // "X" when the preparer's member is not 0
    NotFlag,           // "X" when it is 0
    Last4,             // the last four characters of the preparer's member
    Date,              // the engine's creation date, "%m/%d/%y"
    Signature,         // the preparer's signature picture
    FutaPtin,          // the SSN or PTIN of the preparer's "FUTA" tax details
};
enum class FilledNeeds {
    Nothing,
    Agent,        // an agent record
    Part6,        // the preparer's sixth part shown (HidePart6 0)
    AgentPart6,   // both
};
struct PrintFilledField {
    const char* name;
    FilledFrom from;
    const char* member;
    FilledNeeds needs;
};
extern const PrintFilledField kPrintFilledFields[];
extern const std::size_t kPrintFilledFieldCount;
// An expression beginning with these letters (exact case) is never stored either.
inline constexpr const char* kUnstoredPrefix = "FWL";

// The soft fonts a printed document carries first, from the "TaxForms" folder, in order.
extern const char* const kSoftFontFiles[];
extern const std::size_t kSoftFontFileCount;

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

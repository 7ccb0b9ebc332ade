// Whether a text handed in from outside (a job's extra employee condition, say) is one condition
// that can stand after WHERE and AND in a query over one table: a single boolean expression,
// nothing after it (no second statement), and no subquery (it reads only the table it filters).
#pragma once

#include <string>

namespace vosk::sql {

// Empty when `text` is such a condition; otherwise why it is not.
std::string CheckCondition(const std::string& text);

}  // namespace vosk::sql

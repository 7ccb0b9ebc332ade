// Whether a pay history line was paid to its agency already. Two payments mark a line: the
// agency's own check, by a CAgencyCheckLine row naming the line, and the agency step's payment of
// a prenoting deduction, by the check's paidLine. Header only: the agency check of the company
// component and the payroll step that pays prenoting deductions ask the same question, so that a
// line paid either way is never paid again.
#pragma once

#include <string>

namespace vosk::components {

// An SQL condition, true when the line whose GUIDFIELD is the SQL expression `line` (a column or a
// quoted literal) was paid by an agency check or by a prenote payment.
inline std::string AgencyLinePaidSql(const std::string& line) {
    return "(EXISTS (SELECT 1 FROM CAgencyCheckLine paidBy WHERE paidBy.paidLine = " + line +
           ") OR EXISTS (SELECT 1 FROM CMiscCheckHist paidBy WHERE paidBy.paidLine = " + line + "))";
}

}  // namespace vosk::components

// The rule by which a paycheck's CodeHours and CodeAmount answer a text that names none of the
// company's code groups: the text is a family letter and a code ("EREG"); the lines that count are
// those not dropped whose letter and code equal the text's exactly; their hours or amounts are
// added in the lines' order and the sum is rounded to the cent. The paycheck applies it to its own
// lines, the accrual engine to a paycheck's lines read for the whole payroll.
#pragma once

#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/cstring.h"

namespace vosk::paycheck::coderule {

// The text's family letter and code; false for a text under two characters, which names no line.
inline bool Split(const CString& text, CString* det, CString* code) {
    if (text.GetLength() < 2) return false;
    *det = text.Left(1);
    *code = text.Mid(1);
    return true;
}

// Whether a line counts toward the code's figure.
template <class LineText, class Asked>
bool Counts(bool dropped, const LineText& lineDet, const LineText& lineCode, const Asked& det, const Asked& code) {
    return !dropped && lineDet == det && lineCode == code;
}

// The figure from the sum of the lines that count.
inline double Figure(double sum) { return ::round(sum, 2); }

}  // namespace vosk::paycheck::coderule

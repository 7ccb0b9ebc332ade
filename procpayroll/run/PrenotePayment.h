// What the agency check step needs to pay a prenoting deduction: which paycheck lines it pays,
// and the listing on the payment's check stub.
#pragma once

#include <string>

#include "platform/mfc/cstring.h"

class CKVTDatabase;

namespace vosk::procpayroll {

// Whether a paycheck line pays a prenoting deduction `dcode`: a deduction line ("D") of that code
// (exact), an account beginning "PPD23" or "PPD33", not dropped (TransType "X").
bool IsPrenotePaymentLine(const CString& det, const CString& detCode, const CString& account,
                          const CString& transType, const CString& dcode);

// The number of the company's miscellaneous check that paid the pay history line `lineGuid`: a
// prenote payment (its `paidLine`) or the agency's own check (the line's CAgencyCheckLine row);
// "0" when the line is marked paid but its check is gone, empty when nothing paid it. Throws
// CDBException* when it cannot read.
CString PrenotePaymentCheck(CKVTDatabase& db, const CString& co, const CString& lineGuid);
// The same answer as an SQL expression over the line's identity `line` (a column or a quoted
// literal) and the company `co` (a quoted literal): NULL when nothing paid the line, else the
// number (0 when the marked line's check is gone). One rule for the look-up of one line and the
// agency step's read of all its lines at once.
std::string PrenotePaymentCheckSql(const std::string& line, const std::string& co);

// The miscellaneous check's listing of one payment (header, blank line, detail line).
CString PrenoteListing(bool withSsn, const CString& id, const CString& ssn, const CString& name, double amount,
                       const CString& account);

}  // namespace vosk::procpayroll

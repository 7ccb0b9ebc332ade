// The direct-deposit lines of a payroll checked before any of its money goes to a bank: a line
// whose routing number or account no bank would take (imported by SQL past the deposit's own
// save rules, say) would otherwise leave the net deposited but unpaid while the company is
// debited.
#pragma once

#include <string>
#include <vector>

class CKVTDatabase;

namespace vosk::procpayroll::taxmoney {

// One line per deposit line of the payroll that cannot be sent, naming the employee and the line:
// money lines (amount above 0) and prenotes (PPD23, PPD33, PPD28, PPD38) of the payroll's checks
// that are not void, not paid by an agency check instead. A domestic line needs nine digits whose
// check digit holds and an account of 1 to 17 characters (blanks and "*" not counted); an
// international one (IAT) an account of 1 to 35. Empty when every line can be sent. Throws
// CException* when the lines cannot be read.
std::vector<std::string> DepositLineProblems(CKVTDatabase* db, const std::string& calendarId);

}  // namespace vosk::procpayroll::taxmoney

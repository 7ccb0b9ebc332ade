// The post-calculation step's year-to-date posting: a company's history checks not yet counted
// (inytd 0) added into the stored year-to-date rows (EYtd), as the year-to-date procedure does
// for one company (KVT_Ytd_Post with @rebuild 0 and every year, db/schema/283_ytd_procedures.sql):
// every row of an employee year that has such a check is written again from all of that year's
// history, with the employee's SSN and the parent company, and the year's checks are marked
// counted, all in one transaction, so a run after a failure or a second run counts nothing twice.
//
// The procedure sums each line into 41 conditional sums (12 months and 4 quarters of hours,
// taxable wages and amount, and the year's hours) in one grouping, which cost most of the step
// (about 30,000 instructions a line at 10,000 employees). Here the same lines are read once, in
// the grouping's order, and summed as they come (money read as stored and made whole
// ten-thousandths here; only a tax line's subject wages, a float, are rounded to money by the statement);
// the rows are inserted many to a statement with their values bound, a sum of zero left to its
// column's default of 0 (a posting early in the year writes a few of the 51 sums a row; each value
// bound has its own cost), and each row's key (YTDID) a new time-ordered GUID made here, so the
// rows of a posting go into the key's index side by side instead of at random places (a random
// key a row, the column's default, made that index's upkeep a sixth of the insert). The rows are
// the procedure's but for their keys, which no one reads as more than unique: the same
// groups (case-blind, trailing blanks ignored), money added as whole ten-thousandths and divided
// once, hours added line by line
// (check by check within a group; the procedure adds them in the order its grouping meets them,
// so hours that are no binary fractions may differ from its sums in the last bit).
#pragma once

#include "platform/mfc/cstring.h"

namespace vosk::procpayroll {

// Posts company `co`'s checks not yet counted; `parentCompany`, when not empty, is recorded on
// the rows instead of the company's own parent. Throws CDBException*; nothing is written then.
void PostYtd(const CString& dsn, const CString& co, const CString& parentCompany);

}  // namespace vosk::procpayroll

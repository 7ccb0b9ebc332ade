// The W-2 print run's decisions over tax-form records and totals, without the outside objects:
// whether a record belongs to the copy being printed, which routine prints it, the employer lines
// the company totals forms carry, how many totals forms a set needs and where their edge marks
// go, and the HTML error report of a set.
#pragma once

#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

VOSK_COM_SMARTPTR_TYPEDEF(IDispatch);

namespace vosk::w2print {

// One employee's tax-form record as the run reads it: its columns and its blocks.
struct W2TaxFormRow {
    IDispatchPtr record;
    CString taxFormId, taxFormProcessId, employeeId, formMode;
    CPropertiesBlock federal;   // the boxes, "HasPuertoRico" and the Puerto Rico amounts
    CPropertiesBlock state;     // "State<n>", "<state>Wages", "<state>Withheld", "<state>EIN"
    CPropertiesBlock local;     // "Local<n>", "Local<n>ReportWith" ..., "<code>Wages", "<code>Withheld"
    CPropertiesBlock box14;     // "code<n>" and the amount under each code
    CPropertiesBlock company;   // "co_ein", "co_name", "co_address1", "co_address2", "co_city" ...
    CPropertiesBlock employee;  // the employee's identity and addresses
};

// What a form routine did with a record: only printed records are stamped.
enum class W2Printed { Printed, Skipped };

// The copy being printed, as the qualification of a record reads it.
struct W2CopyFilter {
    CString state;  // a state copy's state
    CString local;  // a local copy's tax code
    bool includeRelated = false;
    bool includeAllLocalsForStateCopy = false;
    bool thirdPartySickPay = false;
};
// Whether the record belongs to the copy: a state copy prints employees with an amount of the
// state, a local copy those with the local tax or its box 14 line; with "IncludeRelated" also
// employees whose local taxes are reported or deposited with the local copy's tax (or lie in the
// state copy's state) or whose box 14 lines name it. A local's report-with, deposit-with or agency
// code counts only against a non-empty local copy: an empty code never matches.
bool W2RowQualifies(const W2TaxFormRow& row, const W2CopyFilter& copy);

// The routine a qualifying record goes to.
enum class W2PrintCase { Corrected, W2, PuertoRico, Reissue, None };
struct W2CaseInputs {
    bool printCorrections = false, printLatestCopyOnly = false, printReissueUpdates = false;
    bool puertoRicoCopySet = false;
};
W2PrintCase W2RowCase(const W2TaxFormRow& row, const W2CaseInputs& in);

// The employer lines the company totals forms show.
struct W2CompanyLines {
    CString ein, name, address1, address2, cityLine;
};
// The lines of a record printed as an Original W-2.
W2CompanyLines W2CompanyLinesOf(const W2TaxFormRow& row);

// The number of totals forms of a set: by box 12 (3 a form after the first, which takes up to
// 3), box 14 (6 a form), states (2 a form) and, when shown, localities (2 a form).
int W2TotalsFormCount(int box12Count, int box14Count, int stateCount, int localCount, bool showLocals);
// Whether the edge marks are set once the form of index `printed` (from 0) of `count` is printed.
bool W2TotalsEdgeMarksAfter(int printed, int count);

// The HTML error report of a set. Texts are escaped, so a name with "&" or "<" stays text.
struct W2ErrorLine {
    CString employeeId, employeeName, box;
    double amount = 0;
};
std::string W2ErrorReportHtml(const CString& co, const CString& companyName, int year, const CString& created,
                              const std::vector<W2ErrorLine>& errors);

}  // namespace vosk::w2print

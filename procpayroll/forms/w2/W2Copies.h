// The printed copies of one employee's W-2, as plain values: his state and local lines laid out
// two state rows and two local rows to a form-copy row, the rows compacted for the copy sets that
// print one form a row, each row's copy count, the forms each copy needs for box 12 (four a form)
// and box 14 (six a form), and each form's page record with its copy letter and sort key.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "procpayroll/forms/w2/W2Adders.h"
#include "procpayroll/forms/w2/W2FormData.h"
#include "procpayroll/forms/w2/W2Lines.h"

namespace vosk::w2print {

using W2CopyRow = W2Adders::CW2QuadStateLocalData;

// The form-copy rows of the adders' state and local lines. Each state line opens a row with its
// state ("<code>  <state ID>") and collects its localities' groups into the two local rows, a
// further row when a group needs more (the second local row of a group's last row "XX" when it
// stays empty); the New Jersey private-plan line is the second state row of the New Jersey row.
// A locality line is placed once for its state line, however many of its group's lines open it.
// `reuseMarker`: a red copy or the three-up stock, where a line may take an "XX" slot.
std::vector<W2CopyRow> W2FormCopyRows(const W2Adders& a, bool reuseMarker);

// Moves the lines of each row into the free slots of the row before it and removes the rows left
// bare, for the employer and red copies and the three-up stock (`compact`); then, if no row is
// left, adds an empty one; then sets each row's copy count for the employee copies: 2 with a state
// row, 1 more for a second state row or a second row, and the local rows' copies (an Indiana
// county line, ", IN", has none; the three-up stock gives a city row each).
void W2CompactAndCount(std::vector<W2CopyRow>& rows, bool compact, bool threeUp);

// The copy set a W-2 is printed for.
struct W2CopyKind {
    bool employee = false, employer = false, state = false, local = false, red = false;
};

// One form to draw: its row, copy index (-1 copy B) and box 12/box 14 form index, and its letter.
struct W2PlannedForm {
    int row = 0, copy = 0, form = 0;
    char letter = 'B';
};
// The forms of an employee in drawing order: on the employee copies each row's copy count (the
// first row once more, copy B), on the other sets one copy a row, each copy as many forms as box
// 12 and box 14 need. Rows after the first are left out on red copies and under a state filter,
// unless the filter is "IN" with "INCLUDE_LOCAL_COPIES_FOR_FILTERED_STATE", or, without that
// option, a local filter is given too.
std::vector<W2PlannedForm> W2PlanForms(const std::vector<W2CopyRow>& rows, const W2CopyKind& kind,
                                       std::size_t box12Count, std::size_t box14Count, const CString& stateFilter,
                                       const CString& localFilter, bool includeLocalCopiesForFilteredState);

// The page record of one planned form: the identity, employer and mailer blocks, the address and
// delivery lines, boxes 1 to 11, the form's box 12 and box 14 entries, the box 13 marks and the
// row's state and local slots. `record` carries over what a form leaves unset (the plan number).
void W2FillPageRecord(const W2FormValues& v, const CString& companyCode, const CString& employeeIdField,
                      const W2Adders& a, const W2CopyRow& row, const W2PlannedForm& planned,
                      vosk::w2forms::CW2FormData& record);

// The sort key from the comma-separated sort text: "W2 " (unless a part names "taxform"), then
// each part's field value (lower-cased, " desc" and " asc" removed, trimmed, upper-cased and
// without "EINFO.") with a blank, cut to 20 characters. `field` reads a field by name, none for a
// name the employee does not have: false then, and `key` is left as it was.
bool W2SortKey(const CString& sortText, const std::function<std::optional<CString>(const CString& name)>& field,
               CString& key);

}  // namespace vosk::w2print

// What one corrected W-2 (W-2c) shows, as plain values: the employer and the employee with the
// social security number and name reported before, the box 13 marks and boxes 1 to 11 beside their
// correct values, the box 12 and box 14 pairs, the state and local lines of both records, their
// groups of two state and two local lines a form, the check whether anything differs, and the form
// records a correction prints. The W-2 print run reads the two tax-form records (the correction and
// the record it corrects) and hands their blocks here.
//
// Every pair holds the value reported before ("previous") and the correct one. Amounts compare
// exactly, without rounding; codes, labels and state IDs compare exactly, letter case included.
#pragma once

#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/forms/w2/W2Adders.h"
#include "procpayroll/forms/w2/W2FormData.h"
#include "procpayroll/forms/w2/W2Lines.h"

namespace vosk::w2print {

using vosk::w2forms::CW2CFormData;

// The blocks of a correction's two records: "correct" the correction's own, "previous" those of the
// record it corrects. The correct company block is the previous record's when the correction has
// none. Each side's sick pay paid by a third party joins boxes 1 to 6 and its state amounts when
// that side's company block says "co_w2Include3PSP".
struct W2cRecords {
    CPropertiesBlock correctFederal, previousFederal;
    CPropertiesBlock correctCompany, previousCompany;
    CPropertiesBlock correctEmployee;
    CPropertiesBlock correctState, previousState;
    CPropertiesBlock correctLocal, previousLocal;
    CPropertiesBlock correctBox14, previousBox14;
    bool CorrectSickPay() const { return correctCompany.GetValueBool("co_w2Include3PSP") != 0; }
    bool PreviousSickPay() const { return previousCompany.GetValueBool("co_w2Include3PSP") != 0; }
};

// The employer (box a, b), the employee (boxes d, h, i: first name, a blank and the middle
// initial; last name; address), the social security number and the name reported before (boxes f
// and g: each reported name part that is empty takes the current one, the middle name cut to its
// initial; empty when no part was reported) and the box 13 marks of both records. True when the
// social security number was corrected.
bool W2cIdentity(const W2cRecords& r, CW2CFormData& form);

// Boxes 1 to 11 by the box definitions in force: each side's amount is the value under the box's
// key when that side's block holds the key (0 otherwise), with its "3PSP" companion for boxes 1 to 6
// when that side includes third party sick pay. A box without a definition keeps 0 and 0; but for
// box 9, which the forms of some years only have, it adds "Encountered an error getting corrected
// box <n> information." to `warnings`.
void W2cReadBoxes(const W2cRecords& r, const W2BoxKeyLookup& keys, CW2CFormData& form,
                  std::vector<CString>& warnings);

// The W-2c's own adders over the W-2c lists of `a` (the entries keep the order of their first
// addition, one entry a code):
// adds both amounts into the code's box 12 entry, or appends it;
void AddW2CBox12Amounts(W2Adders& a, const CString& code, double previousAmount, double correctAmount);
// replaces the texts of the code's box 14 entry (a code whose value is a text, "DI P.P.#"), or
// appends it with zero amounts;
void SetW2CBox14Texts(W2Adders& a, const CString& code, const CString& previousText, const CString& correctText);
// replaces the amounts of the code's box 14 entry (not added to), or appends it without texts;
void SetW2CBox14Amounts(W2Adders& a, const CString& code, double previousAmount, double correctAmount);
// a state line, under the run's filters: dropped when the state filter names another state (a
// labelled line, the New Jersey private plan's, is kept as on the W-2) or the local filter lies in
// another state; otherwise added into the state's line (its state IDs replaced by the ones given
// that are not empty), or appended;
void AddStateLineC(W2Adders& a, const CString& state, double previousTax, double correctTax, double previousWages,
                   double correctWages, const CString& previousStateId, const CString& correctStateId,
                   const CString& label = CString());
// a local line: dropped unless the local filter is empty or names the line or the line it reports
// with, and the state filter is empty or its state; added into the code's line, or appended, its
// state then having a line (with zero amounts when new) marked as having a locality.
void AddLocalLineC(W2Adders& a, const CString& code, const CString& state, const CString& reportWith,
                   const CString& description, double previousWages, double correctWages, double previousTax,
                   double correctTax);

// The box 12 pairs: each definition with a key, read as boxes 1 to 11 are (without sick pay), adds
// under its code (the box code after "12", leading white space removed) unless both amounts are 0.
void W2cReadBox12(const W2cRecords& r, const std::vector<W2Box12Definition>& definitions, W2Adders& a);
// The box 14 pairs over the labels of both records ("code<n>", the correction's first, then the
// previous record's it lacks): "DI P.P.#" by its texts when either is not empty, every other label by
// its amounts when either is not 0. A label only the previous record has is corrected to 0.
void W2cReadBox14(const W2cRecords& r, W2Adders& a);

// The state and local lines of both records into the W-2c lists, each side's values on its own side:
// "State<n>" with its wages, withholding and state ID (sick pay as the side includes it); New York's
// wages are the side's box 1, New Jersey's private plan ("NJFLIEPWithheld", "NJFLIEPPlanNumber") is
// the line "NJFLI" labelled "FLI P.P.#" with the plan number as its state ID; "KREDAS" and "KJDAS"
// add to the Kentucky state tax. "Local<n>" with its wages and withholding (no sick pay), report-with
// and description; the Yonkers localities' wages are the side's box 1; "KREDAC" and "KJDAC" add to the
// first Kentucky locality whose wages and tax are both not 0, else make lines of their own,
// "KY-KREDAC" and "KY-KJDAC". A state or locality whose amounts are both 0 adds no line.
void BuildW2cStateLocalLines(W2Adders& a, const CW2CFormData& form, const W2cRecords& r);

// Whether a W-2c state line differs: its tax, wages or state ID.
bool W2cStateLineDiffers(const W2Adders::CStateTaxInfoC& line);

// The state and local lines laid out on forms: entry n of `previous` and of `correct` is one form,
// with the reported and the correct values of the same lines. Each differing state line takes a state
// slot, and every state line (differing or not) brings the localities that report on their own in its
// state, each followed by those reported with it; a third locality opens the next form.
struct W2cGroups {
    std::vector<W2Adders::CW2QuadStateLocalData> previous, correct;
};
// The groups as laid out: a form is closed when its second state slot is taken (with a single state
// line, when its first is), and at the end when it holds anything; a form holding nothing is never
// made.
W2cGroups W2cGroupLines(const std::vector<W2Adders::CStateTaxInfoC>& states,
                        const std::vector<W2Adders::LocalTaxInfoW2C>& locals);
// Moves lines of each form into the free slots of the form before it, removing a form left empty.
void W2cCompactGroups(W2cGroups& groups);

// What a correction prints.
struct W2cForms {
    bool needed = false;      // something reported before differs from its correct value
    bool groupError = false;  // more reported groups than correct ones: nothing is printed
    std::vector<CW2CFormData> forms;  // one record a printed form, in print order
};
// The correction check and the form records of one correction whose lists `a` holds: every form
// carries `working`'s federal part; its box 12 and box 14 lines are the differing entries, four and
// six a form (an unchanged "DI P.P.#" plan number goes before a changed "DI"), as many forms a group
// as the longer list needs; each group of state and local lines makes that many forms. With a state
// filter and no local filter only the first group prints.
W2cForms W2cFormRecords(const CW2CFormData& working, bool ssnCorrected, const W2Adders& a);

// The copy letter of a W-2c: "A" on red copies, "1" on state or local copies, "D" on the employer's,
// else "C".
char W2cCopyLetter(bool red, bool stateOrLocal, bool employer);

}  // namespace vosk::w2print

// What one employee's W-2 shows, read from the blocks of his tax-form record as plain values:
// the employer lines of box c and of the mailer page, the employee's identity and his two
// address blocks, the box 13 marks, boxes 1 to 11 by the box definitions in force, the box 12
// and box 14 entries, the state and local lines with the Kentucky credits, and the amount checks
// that decide whether the form is printed and add it to the copy set's totals. The W-2 print
// run reads the outside records and hands their values here.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/forms/w2/W2Adders.h"

namespace vosk::w2print {

// The values of one employee's W-2 up to box 11 (box 11 holds its parts "11a" and "11b").
struct W2FormValues {
    CString employeeId;  // the record's identifier text, as stored
    CString employerEin, employerName, employerAddress1, employerAddress2, employerCityStateZip;
    CString mailerEmployerName, mailerEmployerAddress1, mailerEmployerAddress2, mailerEmployerCityStateZip;
    int truncateSsn = 0;
    CString employeeSsn, controlNumber, employeeName;
    std::array<CString, 6> employeeAddress;
    int employeeAddressIsForeign = 0;
    std::array<CString, 6> mailingAddress;
    int mailingAddressIsForeign = 0;
    std::array<double, 11> boxes{};
    int statutoryChecked = 0, deceasedChecked = 0, pensionPlanChecked = 0, householdEmpChecked = 0,
        deferredCompChecked = 0, thirdPartySickPayChecked = 0;
};

// An address record's six texts, or the company's own.
struct W2AddressTexts {
    CString name, address1, address2, city, state, zip;
};

// The employer lines from the record's company block ("co_ein", "co_name", the address and
// "%s, %s %s" of city, state and ZIP code), then, in this order: the form address (null when
// none applies), the company's own name and address (null unless employer copies show them),
// and for the mailer lines only, the mailer address. An address record without a name keeps the
// name it replaces ("co_name" for box c, box c's name for the mailer).
void W2EmployerLines(const CPropertiesBlock& company, const W2AddressTexts* formAddress,
                     const W2AddressTexts* companyOwn, const W2AddressTexts* mailerAddress, W2FormValues& v);

// Box a, d and e: the stored social security number, the control number (the company code, a
// blank and the identifier without its leading white space) and the name line (first name,
// initial, three blanks and last name; on red copies first name and initial padded to 25).
void W2Identity(const CPropertiesBlock& employee, const CString& companyCode, bool redCopy, W2FormValues& v);

// The employee's and the mailing address, six lines each, domestic or foreign. Once a foreign
// address replaces a block, its lines 3 to 6 start empty, so no domestic line stays among the
// foreign parts.
void W2AddressLines(const CPropertiesBlock& employee, W2FormValues& v);

// A social security number's digits; two numbers are one person's when their digits are equal.
CString W2SsnDigits(const CString& ssn);
// Box a on a form that masks the number: "XXX-XX-" and the last four of its digits.
CString W2MaskedSsn(const CString& ssn);

// The box definitions in force on the year end: each box code's key (empty: the box has no
// amount), or none when the code has no definition.
using W2BoxKeyLookup = std::function<std::optional<CString>(const char* boxCode)>;

// The box 13 marks and boxes 1 to 11 from the federal block. Boxes 1 to 6 add the amount under
// the key followed by "3PSP" when the company includes third party sick pay; box 11 adds "11a"
// and "11b". A box code without a definition keeps its amount at 0; for a box every form has
// (all but box 9 and the parts "11a" and "11b", which are on the forms of some years only) it adds
// the warning "Encountered an error getting box <code> information." to `warnings`.
void W2ReadBoxes(const CPropertiesBlock& federal, const W2BoxKeyLookup& keys, bool include3PSP,
                 W2FormValues& v, std::vector<CString>& warnings);

// A box 12 definition in force: its box code ("12D", "12 DD") and its key.
struct W2Box12Definition {
    CString boxCode, key;
};
// The box 12 entries: each definition with a key and a nonzero amount adds under its code (the
// box code after "12", leading white space removed). True when a positive amount came under "J".
bool W2ReadBox12(const CPropertiesBlock& federal, const std::vector<W2Box12Definition>& definitions, W2Adders& a);
// The box 14 entries of the box 14 block ("code<n>" from 1 to the first empty one): the text of
// "DI P.P.#", else the label's nonzero amount, which a state or local copy of the label also
// shows as a box 14 local line.
void W2ReadBox14(const CPropertiesBlock& box14, W2Adders& a);
// The state and local lines of the state and local blocks, with the Kentucky credits of the
// federal block on the Kentucky state line and the first Kentucky locality with an amount (else
// on a line of their own); `info` receives the lines that say where a credit went.
void W2ReadStateAndLocalLines(const CPropertiesBlock& state, const CPropertiesBlock& local,
                              const CPropertiesBlock& federal, double box1, bool include3PSP, W2Adders& a,
                              std::vector<CString>& info);

// The boxes 1 to 11 below zero as a refusal names them (" 1, 5"); empty when none is. A W-2 with
// one is refused: no W-2 run prints it, and neither the totals forms nor the W-3 count it.
CString W2NegativeBoxes(const std::array<double, 11>& boxes);
// The warning of a W-2 refused for those boxes.
CString W2NegativeBoxWarning(const CString& companyName, const CString& employeeId, const CString& boxes);

// What the amount checks decided, with their warnings in order.
struct W2Acceptance {
    bool accepted = false;
    std::vector<CString> warnings;
};
// The amount checks of one W-2 whose lines the adders hold. A negative box 1 to 11 refuses the
// form with one warning; negative box 14, box 12, state and local amounts are warned of and the
// form still prints; a form with nothing to print, or without a state line under a state or
// local filter, is left out silently. Every negative amount is a line of the error log. An
// accepted form adds into `companyBoxes`, the company box 12 and box 14 lists and `printedCount`.
W2Acceptance W2CheckAmounts(const W2FormValues& v, bool jEntry, bool oneNamedForm, const CString& companyName,
                            const CString& employeeName, W2Adders& a, double companyBoxes[11], int& printedCount);

}  // namespace vosk::w2print

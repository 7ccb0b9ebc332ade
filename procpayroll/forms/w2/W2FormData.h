// The records the W-2 pages are printed from: one printed W-2 (`CW2FormData`), one W-2c page
// (`CW2CFormData`) and the names and addresses of a Puerto Rico W-2. The run fills them; the page
// printers (W2Pages.h) only read them.
#pragma once

#include <array>

#include "platform/mfc/cstring.h"

namespace vosk::w2forms {

// One printed W-2: an employee's form, or the company totals form. A new record has every text
// empty, every amount 0, `PrintThisForm` 1 and the three flags 0.
struct CW2FormData {
    int SequenceKey = 0;  // the builder's ordering key; never printed
    CString EmployeeId;   // the reference line of the mailing block carries it
    CString CompanyCode;
    CString SsnText;  // box a
    CString EmployerEin;  // box b
    CString EmployerName;  // box c
    CString EmployerAddress1, EmployerAddress2;
    CString EmployerCityLine;
    std::array<CString, 4> ReturnAddressLines;  // the employer's return address of the page finish
    CString ControlNumber;  // box d
    // Box e: first name and initial, three blanks, last name (on a red copy the first name and
    // initial padded to 25 characters, the last name directly after); on a totals form its count.
    CString EmployeeNameLine;
    // Box f: street 1, street 2, city line; 4 to 6 the rest of a foreign address or totals text.
    std::array<CString, 6> EmployeeAddressLines;
    // Boxes 1 to 11 in box order (index 0 is box 1).
    std::array<double, 11> BoxAmounts{};
    std::array<CString, 4> Box12Code;  // box 12 a to d
    std::array<double, 4> Box12Amount{};
    // "X" or empty: statutory employee, deceased, retirement plan, third-party sick pay, household
    // employee, deferred compensation. The W-2 layouts print the first, third and fourth.
    std::array<CString, 6> Box13Marks;
    std::array<CString, 6> Box14Label;
    std::array<double, 6> Box14Amount{};
    std::array<CString, 6> Box14Text;  // shown instead of the amount on a line labelled "DI P.P.#"
    std::array<CString, 2> StateIdText;  // box 15 of state lines 1 and 2
    std::array<double, 2> StateWages{};  // box 16
    std::array<double, 2> StateTax{};    // box 17
    CString FliPlanText;  // box 16 of a state line whose box 15 text is "    FLI P.P.#"
    std::array<double, 2> LocalWages{};  // box 18
    std::array<double, 2> LocalTax{};    // box 19
    std::array<CString, 2> LocalityName;  // box 20
    std::array<CString, 3> MarkText;  // printed at mark positions 1 to 3
    CString SortKeyText;
    int PrintThisForm = 1;  // 0: the builder skips the employee
    std::array<CString, 6> MailAddressLines;
    int ForeignAddress = 0;      // 1: boxes e and f in the compact seven-line form
    int ForeignMailAddress = 0;  // 1: the mailing block has seven lines
    int EdgeMarks = 0;           // 1: the page finish draws the edge marks (company totals only)
};

// One W-2c page. Every pair holds the correct value and the previously reported one; a page shows
// only what differs. A new record has empty texts and zeros.
struct CW2CFormData {
    struct AmountLine {
        CString Code;
        double Correct = 0, Previous = 0;
    };
    struct TextPair {
        CString Correct, Previous;
    };

    CString CorrectSsn;  // box d
    CString EmployerEin;  // box b
    CString EmployeeFirstName;  // box h: first name, a blank, the middle initial
    CString EmployeeLastName;
    CString EmployeeAddress1, EmployeeAddress2;  // box i
    CString EmployeeCity, EmployeeState, EmployeeZip;
    CString EmployerName, EmployerAddress1, EmployerAddress2;  // box a
    CString EmployerCity, EmployerZip, EmployerState;
    CString PreviousSsn;   // box f: empty when the number did not change
    CString PreviousName;  // box g: empty when the name did not change
    int PreviousRetirementPlan = 0, CorrectRetirementPlan = 0;  // box 13 marks, 0 or 1
    int PreviousStatutory = 0, CorrectStatutory = 0;
    int PreviousThirdPartySickPay = 0, CorrectThirdPartySickPay = 0;
    std::array<double, 11> CorrectBox{};   // boxes 1 to 11 (index 0 is box 1)
    std::array<double, 11> PreviousBox{};
    std::array<AmountLine, 4> Box12Lines;  // box 12 a to d
    std::array<AmountLine, 6> Box14Lines;
    std::array<TextPair, 6> Box14Texts;  // the texts of the box 14 lines whose code is "DI P.P.#"
    std::array<CString, 2> StateCode;    // box 15 state of state lines 1 and 2
    std::array<CString, 2> PreviousStateId, CorrectStateId;
    std::array<double, 2> PreviousStateWages{}, CorrectStateWages{};  // box 16
    std::array<double, 2> PreviousStateTax{}, CorrectStateTax{};      // box 17
    std::array<CString, 2> LocalityName;  // box 20
    std::array<double, 2> PreviousLocalWages{}, CorrectLocalWages{};  // box 18
    std::array<double, 2> PreviousLocalTax{}, CorrectLocalTax{};      // box 19
};

// The employee's part of a Puerto Rico W-2, as the run reads it from the employee record.
struct PuertoRicoEmployee {
    CString FirstName, MiddleName, LastName;
    CString Ssn;
    CString Address1, Address2, City, State, Zip;
    CString CompanyCode, EmployeeId;
    int StatusColumn = 0;  // the filing status mark: 1 the married column, 2 the other, 0 none
};

// The company's part of a Puerto Rico W-2 (and of every form the run draws from the company).
struct PuertoRicoCompany {
    CString Name, Address1, Address2, City, State, Zip;
    CString Telephone, Ein;
};

}  // namespace vosk::w2forms

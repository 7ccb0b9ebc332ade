// CPrintW2's page cycle the employee forms are drawn in, and the error log's line of an employee.
// The forms of one employee, each given one tax-form record and answering whether it printed it:
// the W-2 is PrintEmployeeW2.cpp, the W-2c PrintW2c.cpp, the Puerto Rico W-2 PrintW2PR.cpp.
#include <algorithm>

#include "outside/kvtmisc/text.h"
#include "procpayroll/forms/w2/PrintW2.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"

using namespace vosk::procpayroll;
using namespace vosk::w2print;
using vosk::w2forms::CW2FormData;

void CPrintW2::AddTaxFormError(IDispatch* employee, const CString& box, double amount) {
    if (!employee) _com_issue_error(E_POINTER);
    const CString id = FieldText(employee, "ID");
    AddTaxFormError(id, Text(employee, "DescFieldValue"), box, amount);
}

void CPrintW2::PrintForm(const CW2FormData& form, char copy) {
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    if (s_.printTotalsOnly || pages.DocumentAborted()) return;
    const int capacity = flags_.copies.red ? 2 : pages.ThreeUpLayout ? 3 : 4;
    if (pages.FormsOnPage == 0) {
        if (pages.StartFormPage(form) != 0) return;
        if (pages.ThreeUpLayout && !flags_.copies.red) pages.DrawThreeUpBackground();
    }
    if (flags_.copies.red)
        pages.PrintRedCopyForm(form);
    else if (pages.ThreeUpLayout)
        pages.PrintThreeUpForm(form, copy);
    else
        pages.PrintFourUpForm(form, copy);
    if (++pages.FormsOnPage >= capacity) {
        pages.FinishFormPage(form);
        pages.FormsOnPage = 0;
    }
}

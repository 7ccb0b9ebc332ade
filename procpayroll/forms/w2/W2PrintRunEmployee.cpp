// CPrintW2's forms of one employee: the W-2c and the Puerto Rico W-2, each given one tax-form
// record and answering whether it printed it, the page cycle the employee forms are drawn in, and
// the error log's line of an employee. The W-2 is PrintEmployeeW2.cpp.
#include <algorithm>

#include "outside/kvtmisc/text.h"
#include "procpayroll/forms/w2/PrintW2.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"

using namespace vosk::procpayroll;
using namespace vosk::w2print;
using vosk::w2forms::CW2FormData;

namespace {

CString Slot(const char* format, int n) {
    CString key;
    key.Format(format, n);
    return key;
}

}  // namespace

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

W2Printed CPrintW2::PrintEmployeeW2c(const W2TaxFormRow& row) {
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    vosk::w2forms::CW2CFormData form;
    const CPropertiesBlock& e = row.employee;
    form.CorrectSsn = e.GetValue("ssn");
    form.EmployerEin = row.company.GetValue("co_ein");
    form.EmployeeFirstName = e.GetValue("firstname");
    form.EmployeeLastName = e.GetValue("lastname");
    form.EmployeeAddress1 = e.GetValue("address1");
    form.EmployeeAddress2 = e.GetValue("address2");
    form.EmployeeCity = e.GetValue("city");
    form.EmployeeState = e.GetValue("state");
    form.EmployeeZip = e.GetValue("zip");
    form.EmployerName = row.company.GetValue("co_name");
    form.EmployerAddress1 = row.company.GetValue("co_address1");
    form.EmployerAddress2 = row.company.GetValue("co_address2");
    form.EmployerCity = row.company.GetValue("co_city");
    form.EmployerState = row.company.GetValue("co_state");
    form.EmployerZip = row.company.GetValue("co_zip");
    // The amounts the corrected record reported before, when the record names it.
    CPropertiesBlock previous;
    const CString corrected = FieldText(row.record, "correctionOf");
    if (!corrected.IsEmpty()) {
        IDispatchPtr earlier =
            Object(company_, "TaxForms", {Var("taxFormId = '" + SqlEscape(corrected) + "'")});
        if (Count(earlier) > 0)
            previous = CPropertiesBlock(FieldText(At(earlier, 0), "federalData"), 10, 0, 1);
    }
    for (int b = 0; b < 11; ++b) {
        if (boxKeys_[b].IsEmpty()) continue;
        form.CorrectBox[b] = row.federal.GetValueDouble(boxKeys_[b]);
        form.PreviousBox[b] = previous.GetValueDouble(boxKeys_[b]);
    }
    if (s_.printTotalsOnly || pages.DocumentAborted()) return W2Printed::Printed;
    const char copy = flags_.copies.employer                         ? 'D'
                      : (flags_.copies.state || flags_.copies.local) ? '1'
                      : flags_.copies.red                            ? 'A'
                                                                     : 'C';
    if (pages.FormsOnPage == 0 && pages.StartFormPage() != 0) return W2Printed::Skipped;
    if (!flags_.copies.red) pages.DrawW2cBackground();
    pages.PrintW2cForm(form, copy);
    pages.EndFormPage();
    pages.FormsOnPage = 0;
    return W2Printed::Printed;
}

W2Printed CPrintW2::PrintEmployeeW2PR(const W2TaxFormRow& row, const CString& confirmation) {
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    // The Puerto Rico amounts by their boxes; the first six entries of the list are not printed.
    std::vector<double> amounts(28, 0.0);
    for (int k = 0; k < 19; ++k) amounts[6 + k] = row.federal.GetValueDouble(Slot("W2PR_box%d", 6 + k));
    for (int k = 0; k < 22; ++k) puertoRicoTotals_[k] += amounts[6 + k];
    pages.PrintedCount += 1;
    if (s_.printTotalsOnly || pages.DocumentAborted()) return W2Printed::Printed;
    vosk::w2forms::PuertoRicoEmployee employee;
    const CPropertiesBlock& e = row.employee;
    employee.FirstName = e.GetValue("firstname");
    employee.MiddleName = e.GetValue("middlename");
    employee.LastName = e.GetValue("lastname");
    employee.Ssn = e.GetValue("ssn");
    employee.Address1 = e.GetValue("address1");
    employee.Address2 = e.GetValue("address2");
    employee.City = e.GetValue("city");
    employee.State = e.GetValue("state");
    employee.Zip = e.GetValue("zip");
    employee.CompanyCode = FieldText(company_, "co");
    employee.EmployeeId = row.employeeId;
    pages.PensionStartText = puertoRicoPensionStart_;
    if (pages.FormsOnPage == 0) pages.DrawPuertoRicoBackground();
    for (int k = 0; k < 2 && !pages.DocumentAborted(); ++k) {
        pages.PrintPuertoRicoForm(amounts, &employee, confirmation);
        ++pages.FormsOnPage;
    }
    if (!pages.DocumentAborted()) pages.FinishFormPage(CW2FormData{});
    pages.FormsOnPage = 0;
    return W2Printed::Printed;
}

// CPrintW2's Puerto Rico W-2 (W-2PR) of one employee: his name for the progress line, the pension
// plan's start date, the 21 boxes the W-2 calculation stored ("W2PR_box6" ... "W2PR_box24") and box
// 11 as the sum of boxes 7 to 10, the checks that leave out a form without a positive amount or with
// a negative one, the copy set's Puerto Rico totals, the online and terminated employees' skips, and
// two copies of the form on a page of their own.
//
// What it reads of the outside records: the employee (by the record's identifier: `taxForm`, `co`,
// `ID`, `empStatus`, `DescFieldValue`, `EmployeeKioskElectionSettings` with its `onlineTaxForm`)
// and the company's status codes (`EmpStatusCodeByKey`, a terminated code's class "T").
#include <stdexcept>

#include "outside/kvtmisc/dates.h"
#include "procpayroll/forms/w2/PrintW2.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"

using namespace vosk::procpayroll;
using namespace vosk::w2print;
using vosk::w2forms::CW2FormData;

namespace {

// The boxes read, in the order they are tested, reported and laid out; box 11 is computed and
// stands between boxes 10 and 12 in the amounts list and the totals.
const char* const kPuertoRicoBoxes[] = {"6",  "6a", "6b", "7",  "8",  "9",  "10", "12", "13", "14", "15",
                                        "16", "16a", "17", "18", "19", "20", "21", "22", "23", "24"};
constexpr int kBoxesRead = 21;
constexpr int kBoxesLaidOut = 22;
constexpr int kFirstAmount = 6;  // the amounts list's first six entries are not boxes

// The pension plan's start date as the form prints it: day, six blanks, month, four blanks, year.
// A text that is not a date prints nothing.
CString PensionStart(const CString& stored) {
    if (stored.IsEmpty()) return {};
    const COleDateTime date = ParseDate(stored);
    if (date.GetStatus() != COleDateTime::valid) return {};
    return date.Format("%d      %m    %Y");
}

}  // namespace

W2Printed CPrintW2::PrintEmployeeW2PR(const W2TaxFormRow& row, const CString& confirmation) {
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    IDispatchPtr employee =
        Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(row.employeeId), _variant_t(LONG(0))});
    if (!employee || Long(employee, "IsNewObject") != 0)
        throw std::runtime_error("the employee of the tax-form record was not found");
    // An employee without a tax form is a W-2 employee, as on the W-2.
    const CString taxForm = Text(employee, "taxForm");
    if (!taxForm.IsEmpty() && taxForm.CompareNoCase("W2") != 0) return W2Printed::Skipped;

    const CPropertiesBlock& e = row.employee;
    CString name = e.GetValue("firstname");
    name.TrimRight();
    name += " " + e.GetValue("middlename").Left(1);
    name.TrimRight();
    name += "   " + e.GetValue("lastname");
    if (!s_.printCompanyBatch) Info(name);
    puertoRicoPensionStart_ = PensionStart(row.federal.GetValue("pr_pensionstart"));

    double boxes[kBoxesRead];
    bool positive = false, negative = false;
    for (int k = 0; k < kBoxesRead; ++k) {
        boxes[k] = row.federal.GetValueDouble(CString("W2PR_box") + kPuertoRicoBoxes[k]);
        positive = positive || boxes[k] > 0;
        negative = negative || boxes[k] < 0;
    }
    if (negative) {
        CString list = " ";
        for (int k = 0; k < kBoxesRead; ++k) {
            if (!(boxes[k] < 0)) continue;
            list += CString(kPuertoRicoBoxes[k]) + ", ";
            AddTaxFormError(employee, kPuertoRicoBoxes[k], boxes[k]);
        }
        list.Delete(list.GetLength() - 2, 2);
        frame_->Warning("Company: " + Text(employee, "co") + ", Employee ID: " + Text(employee, "ID") +
                        " has a negative amount in box(es): " + list + " skipping employee!");
        return W2Printed::Skipped;
    }
    // A form without a positive amount is left out silently.
    if (!positive) return W2Printed::Skipped;

    // The amounts list: six zeros, then boxes 6 to 10, box 11 (boxes 8, 7, 9 and 10 added in that
    // order) and boxes 12 to 24.
    std::vector<double> amounts(kFirstAmount, 0.0);
    amounts.insert(amounts.end(), boxes, boxes + 7);
    amounts.push_back(((boxes[4] + boxes[3]) + boxes[5]) + boxes[6]);
    amounts.insert(amounts.end(), boxes + 7, boxes + kBoxesRead);
    for (int k = 0; k < kBoxesLaidOut; ++k) puertoRicoTotals_[k] += amounts[static_cast<std::size_t>(kFirstAmount + k)];
    pages.PrintedCount += 1;

    // A terminated employee, or one who chose his forms online, stays in the totals and gets no form.
    if (s_.skipOnlineEmployees && NoPaperForms(employee, row.employeeId, Text(employee, "DescFieldValue"))) {
        pages.OnlineCount += 1;
        pages.PrintedCount -= 1;
        return W2Printed::Skipped;
    }

    if (s_.printTotalsOnly || pages.DocumentAborted()) return W2Printed::Printed;
    vosk::w2forms::PuertoRicoEmployee names;
    names.FirstName = e.GetValue("firstname");
    names.MiddleName = e.GetValue("middlename");
    names.LastName = e.GetValue("lastname");
    names.Ssn = e.GetValue("ssn");
    names.Address1 = e.GetValue("address1");
    names.Address2 = e.GetValue("address2");
    names.City = e.GetValue("city");
    names.State = e.GetValue("state");
    names.Zip = e.GetValue("zip");
    names.CompanyCode = Text(employee, "co");
    names.EmployeeId = row.employeeId;
    pages.PensionStartText = puertoRicoPensionStart_;
    // Two copies of the employee's form on a page of their own, the upper and the lower.
    if (pages.FormsOnPage == 0) pages.DrawPuertoRicoBackground();
    for (int k = 0; k < 2 && !pages.DocumentAborted(); ++k) {
        pages.PrintPuertoRicoForm(amounts, &names, confirmation);
        ++pages.FormsOnPage;
    }
    if (!pages.DocumentAborted()) pages.FinishFormPage(CW2FormData{});
    pages.FormsOnPage = 0;
    return pages.DocumentAborted() ? W2Printed::Skipped : W2Printed::Printed;
}

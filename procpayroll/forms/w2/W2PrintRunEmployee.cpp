// CPrintW2's forms of one employee: the W-2 (also a reissued one), the W-2c and the Puerto Rico
// W-2, each given one tax-form record and answering whether it printed it.
//
// The W-2 here fills its forms from the amounts the record stores: the identity and addresses of
// its employee block, boxes 1 to 11 and the box 12 codes by the box definitions in force on the
// year end, its box 14 lines, states and localities (two of each a form, four box 12 codes and six
// box 14 lines a form, so an employee with more gets further forms); it adds the employee into the
// set's totals. An employee with a negative box amount is not printed: the amount is listed in the
// set's error report. In a consolidated group an employee prints once, under the first company
// that prints him (by his social security number).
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

struct Line {
    CString label, text;
    double first = 0, second = 0;
};

// The digits of a social security number: the form the employees of a group are told apart by.
CString Digits(const CString& ssn) {
    CString digits;
    for (int i = 0; i < ssn.GetLength(); ++i)
        if (ssn[i] >= '0' && ssn[i] <= '9') digits += ssn[i];
    return digits;
}

}  // namespace

void CPrintW2::AddTaxFormError(const W2TaxFormRow& row, const CString& box, double amount) {
    TaxFormError e;
    e.employeeId = row.employeeId;
    e.employeeName = row.employee.GetValue("lastname") + ", " + row.employee.GetValue("firstname");
    e.box = box;
    e.amount = amount;
    taxFormErrors_.push_back(e);
}

void CPrintW2::AddCompanyTotals(const W2TaxFormRow& row, const double boxes[11]) {
    for (int b = 0; b < 11; ++b) companyBoxTotals_[b] += boxes[b];
    for (int n = 1;; ++n) {
        const CString state = row.state.GetValue(Slot("State%d", n));
        if (state.IsEmpty()) break;
        auto t = std::find_if(stateTotals_.begin(), stateTotals_.end(),
                              [&](const CTotalStateTaxInfo& s) { return s.state == state; });
        if (t == stateTotals_.end()) t = stateTotals_.insert(stateTotals_.end(), CTotalStateTaxInfo{state});
        t->count += 1;
        t->wages += row.state.GetValueDouble(state + "Wages");
        t->tax += row.state.GetValueDouble(state + "Withheld");
    }
    for (int n = 1;; ++n) {
        const CString code = row.local.GetValue(Slot("Local%d", n));
        if (code.IsEmpty()) break;
        auto t = std::find_if(localTotals_.begin(), localTotals_.end(),
                              [&](const LocalTaxTotalInfo& l) { return l.code == code; });
        if (t == localTotals_.end()) {
            LocalTaxTotalInfo added;
            added.state = code.Left(2);
            added.code = code;
            added.name = row.local.GetValue(Slot("Local%dDescription", n));
            if (added.name.IsEmpty()) added.name = code;
            t = localTotals_.insert(localTotals_.end(), added);
        }
        t->count += 1;
        t->wages += row.local.GetValueDouble(code + "Wages");
        t->tax += row.local.GetValueDouble(code + "Withheld");
    }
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

W2Printed CPrintW2::PrintEmployeeW2(const W2TaxFormRow& row) {
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    const CPropertiesBlock& e = row.employee;
    if (s_.printConsolidatedCompany) {
        const CString ssn = Digits(e.GetValue("ssn"));
        if (ssn.IsEmpty())
            throw std::runtime_error(
                "the employee has no social security number, so his forms of the group cannot be told apart");
        if (!employeesPrinted_.insert(ssn).second) {
            Info("Skipping Employee " + row.employeeId + " -- already printed.");
            return W2Printed::Skipped;
        }
    }

    double boxes[11] = {};
    bool rejected = false;
    for (int b = 0; b < 11; ++b) {
        if (boxKeys_[b].IsEmpty()) continue;
        boxes[b] = row.federal.GetValueDouble(boxKeys_[b]);
        if (boxes[b] < 0) {
            AddTaxFormError(row, Formatted("%d", b + 1), boxes[b]);
            rejected = true;
        }
    }
    if (rejected) return W2Printed::Skipped;

    std::vector<Line> box12, box14, states, locals;
    for (std::size_t k = 0; k < box12Codes_.size(); ++k) {
        const double amount = row.federal.GetValueDouble(box12Keys_[k]);
        if (amount != 0) box12.push_back({box12Codes_[k], "", amount});
    }
    for (int n = 1;; ++n) {
        const CString code = row.box14.GetValue(Slot("code%d", n));
        if (code.IsEmpty()) break;
        const CString text = row.box14.GetValue(code);
        if (code == "DI P.P.#") {
            if (!text.IsEmpty()) box14.push_back({code, text, 0});
        } else if (row.box14.GetValueDouble(code) != 0) {
            box14.push_back({code, "", row.box14.GetValueDouble(code)});
        }
    }
    for (int n = 1;; ++n) {
        const CString state = row.state.GetValue(Slot("State%d", n));
        if (state.IsEmpty()) break;
        states.push_back({state, row.state.GetValue(state + "EIN"), row.state.GetValueDouble(state + "Wages"),
                          row.state.GetValueDouble(state + "Withheld")});
    }
    for (int n = 1;; ++n) {
        const CString code = row.local.GetValue(Slot("Local%d", n));
        if (code.IsEmpty()) break;
        CString name = row.local.GetValue(Slot("Local%dDescription", n));
        locals.push_back({name.IsEmpty() ? code : name, code, row.local.GetValueDouble(code + "Wages"),
                          row.local.GetValueDouble(code + "Withheld")});
    }
    const std::size_t forms = std::max({std::size_t(1), (box12.size() + 3) / 4, (box14.size() + 5) / 6,
                                        (states.size() + 1) / 2, (locals.size() + 1) / 2});

    CW2FormData form;
    form.EmployeeId = row.employeeId;
    form.CompanyCode = FieldText(company_, "co");
    const CString ssn = e.GetValue("ssn");
    form.SsnText = s_.truncateSsn == "1" ? "XXX-XX-" + ssn.Mid(7) : ssn;
    form.EmployerEin = row.company.GetValue("co_ein");
    const W2CompanyLines lines = W2CompanyLinesOf(row);
    form.EmployerName = lines.name;
    form.EmployerAddress1 = lines.address1;
    form.EmployerAddress2 = lines.address2;
    form.EmployerCityLine = lines.cityLine;
    if (flags_.ignoreOverride == 1 && flags_.copies.employer) {
        form.EmployerName = FieldText(company_, "name");
        form.EmployerAddress1 = FieldText(company_, "address1");
        form.EmployerAddress2 = FieldText(company_, "address2");
        form.EmployerCityLine = FieldText(company_, "city") + ", " + FieldText(company_, "state") + " " +
                                FieldText(company_, "zip");
    }
    form.ControlNumber = row.employeeId;
    CString first = e.GetValue("firstname"), middle = e.GetValue("middlename");
    form.EmployeeNameLine =
        first + (middle.IsEmpty() ? CString() : " " + middle.Left(1)) + "   " + e.GetValue("lastname");
    const char* prefix = e.HasKey("mailing_address1") ? "mailing_" : "";
    auto address = [&](const char* key) { return e.GetValue(CString(prefix) + key); };
    form.EmployeeAddressLines[0] = address("address1");
    form.EmployeeAddressLines[1] = address("address2");
    form.EmployeeAddressLines[2] = address("city") + ", " + address("state") + " " + address("zip");
    form.MailAddressLines[0] = form.EmployeeNameLine;
    for (int k = 0; k < 3; ++k) form.MailAddressLines[1 + k] = form.EmployeeAddressLines[k];
    std::copy(std::begin(boxes), std::end(boxes), form.BoxAmounts.begin());
    form.Box13Marks[0] = row.federal.GetValueBool("Statutory") ? "X" : "";
    form.Box13Marks[2] = row.federal.GetValueBool("PensionPlan") ? "X" : "";
    form.Box13Marks[3] = row.federal.GetValueBool("ThirdPartySickPay") ? "X" : "";

    // The copies of the set: the employee's three, the employer's one, the state's or the
    // locality's one.
    std::vector<char> copies;
    if (flags_.copies.employee)
        copies = {'B', 'C', '2'};
    else if (flags_.copies.state || flags_.copies.local)
        copies = {'1'};
    else
        copies = {'D'};

    for (std::size_t f = 0; f < forms; ++f) {
        form.SequenceKey = static_cast<int>(f);
        for (int k = 0; k < 4; ++k) {
            const std::size_t at = 4 * f + k;
            form.Box12Code[k] = at < box12.size() ? box12[at].label : CString();
            form.Box12Amount[k] = at < box12.size() ? box12[at].first : 0;
        }
        for (int k = 0; k < 6; ++k) {
            const std::size_t at = 6 * f + k;
            form.Box14Label[k] = at < box14.size() ? box14[at].label : CString();
            form.Box14Text[k] = at < box14.size() ? box14[at].text : CString();
            form.Box14Amount[k] = at < box14.size() ? box14[at].first : 0;
        }
        for (int k = 0; k < 2; ++k) {
            const std::size_t at = 2 * f + k;
            form.StateIdText[k] = at < states.size() ? states[at].label + "  " + states[at].text : CString();
            form.StateWages[k] = at < states.size() ? states[at].first : 0;
            form.StateTax[k] = at < states.size() ? states[at].second : 0;
            form.LocalityName[k] = at < locals.size() ? locals[at].label : CString();
            form.LocalWages[k] = at < locals.size() ? locals[at].first : 0;
            form.LocalTax[k] = at < locals.size() ? locals[at].second : 0;
        }
        for (char copy : copies) PrintForm(form, copy);
    }

    pages.PrintedCount += 1;
    AddCompanyTotals(row, boxes);
    for (const Line& l : box12) {
        auto at = std::find(companyBox12Codes_.begin(), companyBox12Codes_.end(), l.label);
        if (at == companyBox12Codes_.end()) {
            companyBox12Codes_.push_back(l.label);
            companyBox12Amounts_.push_back(l.first);
        } else {
            companyBox12Amounts_[at - companyBox12Codes_.begin()] += l.first;
        }
    }
    for (const Line& l : box14) {
        if (l.first == 0) continue;
        auto at = std::find(companyBox14Codes_.begin(), companyBox14Codes_.end(), l.label);
        if (at == companyBox14Codes_.end()) {
            companyBox14Codes_.push_back(l.label);
            companyBox14Totals_.push_back(l.first);
            companyBox14Texts_.push_back("");
        } else {
            companyBox14Totals_[at - companyBox14Codes_.begin()] += l.first;
        }
    }
    return W2Printed::Printed;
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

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

bool CPrintW2::NoPaperForms(IDispatch* employee, const CString& employeeId, const CString& employeeName) {
    bool terminated = false;
    if (flags_.settingsStatusCheck == 1) {
        const CString status = Text(employee, "empStatus");
        IDispatchPtr code;
        try {
            code = Object(company_, "EmpStatusCodeByKey", {Var(status)});
        } catch (const _com_error&) {
            code = nullptr;
        }
        if (code)
            terminated = FieldText(code, "StatusClass") == "T";
        else
            frame_->Warning("Employee " + employeeId + " (" + employeeName + ") has the status \"" + status +
                            "\", which is not one of the company's: he is printed as not terminated.");
    }
    if (terminated) {
        Info("Will not print tax form, employee is terminated.");
        return true;
    }
    IDispatchPtr settings;
    try {
        settings = Object(employee, "EmployeeKioskElectionSettings");
    } catch (const _com_error&) {
        settings = nullptr;
    }
    if (!settings || Long(settings, "IsNewObject") != 0) {
        frame_->Warning("Employee " + employeeId + " (" + employeeName +
                        ") has no kiosk election settings: he is printed as not having chosen online forms.");
        return false;
    }
    if (FieldLong(settings, "onlineTaxForm") != 1) return false;
    Info("Will not print tax form, employee has elected for online tax form.");
    return true;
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

// CPrintW2's corrected W-2 (W-2c) of one employee: the correction's record and the record it
// corrects (named by the correction's "OriginalTaxFormId") read into their blocks, the values of
// both set side by side (W2cLines.h), and, when anything differs, one page a form record.
//
// What it reads of the outside records: the record the correction names, by the company's
// `GetEntity("VoskCompany.CTaxForm", id)` (a new record answers that none is stored), its blocks
// `federalData`, `companyData`, `stateData`, `localData`, `box14Data`, and the box definitions in
// force on the year end.
#include <exception>

#include "outside/kvtmisc/errors.h"
#include "procpayroll/forms/w2/PrintW2.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"
#include "procpayroll/forms/w2/W2cLines.h"

using namespace vosk::procpayroll;
using namespace vosk::w2print;

namespace {

CPropertiesBlock Block(IDispatch* record, const char* column) {
    return CPropertiesBlock(FieldText(record, column), 10, 0, 1);
}

}  // namespace

W2Printed CPrintW2::PrintEmployeeW2c(const W2TaxFormRow& row) {
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    // The record the correction corrects; a lookup that fails finds none.
    IDispatchPtr previous;
    try {
        previous = Object(company_, "GetEntity",
                          {Var("VoskCompany.CTaxForm"), Var(row.federal.GetValue("OriginalTaxFormId")),
                           _variant_t(LONG(0))});
        if (previous && Long(previous, "IsNewObject") != 0) previous = nullptr;
    } catch (const _com_error&) {
        previous = nullptr;
    }
    if (!previous) {
        frame_->Warning("Failed to find CTaxForm entry for correction.  No correction to process.");
        return W2Printed::Skipped;
    }

    W2cRecords r;
    r.correctFederal = row.federal;
    r.previousFederal = Block(previous, "federalData");
    const CString previousCompany = FieldText(previous, "companyData");
    r.correctCompany = row.company.IsEmpty() ? CPropertiesBlock(previousCompany, 10, 0, 1) : row.company;
    r.previousCompany = CPropertiesBlock(previousCompany, 10, 0, 1);
    r.correctEmployee = row.employee;
    r.correctState = row.state;
    r.previousState = Block(previous, "stateData");
    r.correctLocal = row.local;
    r.previousLocal = Block(previous, "localData");
    r.correctBox14 = row.box14;
    r.previousBox14 = Block(previous, "box14Data");

    LineFilters = {s_.state, s_.local, s_.includeRelated};
    ClearEmployeeLinesC();
    vosk::w2forms::CW2CFormData working;
    const bool ssnCorrected = W2cIdentity(r, working);
    if (!s_.printCompanyBatch)
        Info("Printing Correction for " + working.EmployeeFirstName + " " + working.EmployeeLastName);

    bool definitions = true;
    try {
        LoadBoxDefinitions();
    } catch (CException* e) {
        e->Delete();
        definitions = false;
    } catch (const std::exception&) {
        definitions = false;
    }
    std::vector<CString> warnings;
    W2cReadBoxes(
        r,
        [&](const char* code) -> std::optional<CString> {
            if (!definitions) return std::nullopt;
            auto at = boxDefinitionKeys_.find(code);
            if (at == boxDefinitionKeys_.end()) return std::nullopt;
            return at->second;
        },
        working, warnings);
    for (const CString& w : warnings) frame_->Warning(w);
    if (definitions)
        W2cReadBox12(r, box12Definitions_, *this);
    else
        frame_->Warning("Encountered an error getting box corrected 12 information.");
    W2cReadBox14(r, *this);
    BuildW2cStateLocalLines(*this, working, r);

    const W2cForms made = W2cFormRecords(working, ssnCorrected, *this);
    if (made.groupError) {
        frame_->Error("Error with states and local correction");
        return W2Printed::Skipped;
    }
    if (!made.needed) {
        Info("No correction needed");
        return W2Printed::Skipped;
    }
    if (s_.printTotalsOnly || pages.DocumentAborted()) return W2Printed::Printed;
    const char copy = W2cCopyLetter(flags_.copies.red, flags_.copies.state || flags_.copies.local,
                                    flags_.copies.employer);
    // One form a page: the page is started (with the form's picture outside red copies) and ended.
    for (const vosk::w2forms::CW2CFormData& form : made.forms) {
        if (pages.FormsOnPage == 0) {
            if (pages.StartFormPage() != 0) return W2Printed::Skipped;
            if (!flags_.copies.red) pages.DrawW2cBackground();
        }
        if (pages.DocumentAborted()) return W2Printed::Skipped;
        pages.PrintW2cForm(form, copy);
        if (pages.EndFormPage() != 0) return W2Printed::Skipped;
        pages.FormsOnPage = 0;
    }
    return W2Printed::Printed;
}

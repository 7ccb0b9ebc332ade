// One employee's 1099 forms: his tax-form record of the run turned into the printed records, the
// skipping rules (the consolidated group's most-recently-paid check, a person printed already,
// nothing to report, the filing minimums, the online election), the copies through the page
// printer, and the record noted for its printed stamp.
//
// What it reads of the outside records: the employee (`ssn`, `co`, `empStatus`, `DescFieldValue`,
// `EmployeeKioskElectionSettings` with its `onlineTaxForm`, the sort's fields by name), the
// company's status codes (`EmpStatusCodeByKey`, a terminated code's class "T"), the company's
// tax-form records (`TaxForms(filter)`: `employeeData`, `companyData`, `formData`, `stateData`,
// `localData`, `correctionOf`, `correctionType`) and the payer's override address.
#include <algorithm>

#include "outside/kvtmisc/errors.h"
#include "platform/sql/sql.h"
#include "procpayroll/forms/f1099/Print1099.h"
#include "procpayroll/forms/w2/W2Lines.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"

using namespace vosk::procpayroll;
using namespace vosk::f1099;
using vosk::w2print::At;
using vosk::w2print::Count;
using vosk::w2print::Why;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);  // E_FAIL

CPropertiesBlock Block(IDispatch* record, const char* column) {
    return CPropertiesBlock(FieldText(record, column), 10, 0, 1);
}

// The correction marks of a form and of the form as first filed, which a correction of identity
// prints beside it: a monies correction marks the form corrected, an identity correction the
// first-filed form. True when the first-filed form is printed too.
template <typename Form>
bool MarkCorrection(Form& form, Form& identityForm, bool printCorrections, const CString& correctionType) {
    form.identityCorrection = correctionType == "IDENTITY" ? 1 : 0;
    const bool printIdentity = printCorrections && correctionType == "IDENTITY";
    if (printIdentity) {
        identityForm.correctedMark = "X";
        identityForm.correctionType = correctionType;
        form.correctionType = correctionType;
    }
    if (printCorrections && correctionType == "MONIES") {
        form.correctedMark = "X";
        form.correctionType = correctionType;
    }
    return printIdentity;
}

CString Quoted(const CString& text) { return SqlEscape(text); }

}  // namespace

HRESULT CPrint1099::CheckMostRecentlyPaid(IDispatch* employee, bool& ok) {
    ok = false;
    if (!settings_ || !settings_->mostRecentlyPaidOnly) {
        ok = true;
        return S_OK;
    }
    CString group = FieldText(company_, "parentCo");
    if (!settings_->consolidationCompany.IsEmpty()) group = settings_->consolidationCompany;
    const CString ssn = vosk::w2print::W2SsnDigits(Text(employee, "ssn"));
    vosk::sql::BatchResult result;
    try {
        std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
        result = manager->GetDatabase()->Run(
            "{CALL DunMarsh_IsEmployeeMostRecentlyPaid_InConsolidatedWith (?, ?, ?, ?)}",
            {group.str(), yearEnd_.Format("01/01/%Y").str(), yearEnd_.Format("%m/%d/%Y").str(), ssn.str()});
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        CString line;
        line.Format(
            "Database exception attempting to check if employee paid in consolidated with companies.\nError:\t%s\n%s\n",
            static_cast<const char*>(text), "");
        frame_->Error(line);
        return kFail;
    }
    const vosk::sql::ResultSet* rows = nullptr;
    for (const vosk::sql::ResultSet& set : result.resultSets)
        if (!set.rows.empty()) {
            rows = &set;
            break;
        }
    if (!rows || rows->rows.front().empty()) {
        frame_->Error("Employee not paid in any consolidated with company");
        return kFail;
    }
    const vosk::sql::Value& first = rows->rows.front()[0];
    const CString paidBy = first.IsNull() ? CString() : CString(first.AsText());
    if (paidBy.CompareNoCase(Text(employee, "co")) == 0) {
        ok = true;
        return S_OK;
    }
    frame_->Warning("Skipping Employee " + Text(employee, "DescFieldValue") +
                    " -- not most recently paid with consolidation settings.");
    frame_->Warning(
        "Employee can be printed from the organization he was paid most recently paid from. Tax Forms are "
        "consolidated to show combined totals.");
    return S_OK;
}

bool CPrint1099::AlreadyPrinted(IDispatch* employee) {
    if (!consolidatedParentsOnly_) return false;
    const CString ssn = vosk::w2print::W2SsnDigits(Text(employee, "ssn"));
    if (ssn.IsEmpty() || !printedPeople_.count(ssn)) return false;
    Info("Employee already proccessed - skipping");
    return true;
}

void CPrint1099::NotePrinted(IDispatch* employee) {
    // A person counts as done once a form of his was printed, so a company of the group that has
    // no record of him leaves him to the next.
    if (!consolidatedParentsOnly_) return;
    const CString ssn = vosk::w2print::W2SsnDigits(Text(employee, "ssn"));
    if (!ssn.IsEmpty()) printedPeople_.insert(ssn);
}

IDispatchPtr CPrint1099::FindRecord(const CString& employeeId) {
    CString filter;
    if (!taxFormId_.IsEmpty())
        filter.Format("taxFormId = '%s'", static_cast<const char*>(Quoted(taxFormId_)));
    else if (consolidatedParentsOnly_ && FieldText(company_, "co") != FieldText(company_, "parentCo"))
        filter.Format("taxForm = '%s' and id = '%s'", static_cast<const char*>(Quoted(formCode_)),
                      static_cast<const char*>(Quoted(employeeId)));
    else
        filter.Format("taxForm = '%s' and id = '%s' and taxFormProcessId = '%s'", static_cast<const char*>(Quoted(formCode_)),
                      static_cast<const char*>(Quoted(employeeId)), static_cast<const char*>(Quoted(taxFormProcessId_)));
    IDispatchPtr records = Object(company_, "TaxForms", {Var(filter)});
    const LONG n = records ? Count(records) : 0;
    if (n <= 0) {
        Info("No forms found for this employee - skipping");
        return nullptr;
    }
    return At(records, n - 1);
}

void CPrint1099::FillParty(C1099Party& p, const CString& employeeId, const CPropertiesBlock& company,
                           const CPropertiesBlock& identity) {
    p.employeeId = employeeId;
    p.companyCode = FieldText(company_, "co");
    p.companyName = company.GetValue("co_name");
    p.companyAddress1 = company.GetValue("co_address1");
    p.companyAddress2 = company.GetValue("co_address2");
    p.companyCityLine = CityLine(company.GetValue("co_city"), company.GetValue("co_state"), company.GetValue("co_zip"));
    p.payerName = p.companyName;
    p.payerAddress1 = p.companyAddress1;
    p.payerAddress2 = p.companyAddress2;
    p.payerCityLine = p.companyCityLine;
    if (payerAddress_) {
        const CString name = FieldText(payerAddress_, "name");
        if (!name.IsEmpty()) p.payerName = name;
        p.payerAddress1 = FieldText(payerAddress_, "address1");
        p.payerAddress2 = FieldText(payerAddress_, "address2");
        p.payerCityLine = OverrideCityLine(FieldText(payerAddress_, "city"), FieldText(payerAddress_, "state"),
                                           FieldText(payerAddress_, "zip"));
    }
    p.payerPhone = company.GetValue("co_phone");
    p.payerTin = company.GetValue("co_ein");
    p.recipientTin = identity.GetValue("ssn");
    p.recipientId = employeeId;
    p.recipientId.TrimLeft(' ');
    p.firstName = identity.GetValue("firstname");
    p.middleName = identity.GetValue("middlename");
    p.lastName = identity.GetValue("lastname");
    p.address1 = identity.GetValue("address1");
    p.address2 = identity.GetValue("address2");
    p.cityLine = CityLine(identity.GetValue("city"), identity.GetValue("state"), identity.GetValue("zip"));
}

CString CPrint1099::BuildSortKey(IDispatch* employee, const CString& prefix, const char* warning) {
    std::optional<CString> key = SortKey(sort_, prefix, [&](const CString& name) -> std::optional<CString> {
        try {
            return FieldText(employee, name);
        } catch (const _com_error&) {
            return std::nullopt;
        }
    });
    if (!key) {
        frame_->Warning(warning);
        return {};
    }
    return *key;
}

bool CPrint1099::PrintsOnPaper(IDispatch* employee) {
    if (!skipOnlineEmployees_) return true;
    if (printTerminatedOnline_) {
        const CString status = Text(employee, "empStatus");
        IDispatchPtr code = Object(company_, "EmpStatusCodeByKey", {Var(status)});
        if (!code) _com_issue_error(E_POINTER);
        if (FieldText(code, "StatusClass") == "T") return true;
    }
    IDispatchPtr election = Object(employee, "EmployeeKioskElectionSettings");
    if (!election) _com_issue_error(E_POINTER);
    if (Long(election, "IsNewObject") == 0 && FieldLong(election, "onlineTaxForm") == 1) {
        Info("Will not print tax form, employee has elected for online tax form.");
        ++onlineCount_;
        return false;
    }
    return true;
}

HRESULT CPrint1099::OpenEmployeeRecord(const CString& employeeId, EmployeeRecord& e) {
    e.employee = Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(employeeId), _variant_t(LONG(0))});
    if (!e.employee) _com_issue_error(E_POINTER);
    bool ok = false;
    HRESULT hr = CheckMostRecentlyPaid(e.employee, ok);
    if (FAILED(hr) || !ok) return FAILED(hr) ? hr : S_OK;
    if (AlreadyPrinted(e.employee)) return S_OK;
    IDispatchPtr record = FindRecord(employeeId);
    if (!record) return S_OK;
    e.identity = Block(record, "employeeData");
    e.companyInfo = Block(record, "companyData");
    e.monies = Block(record, "formData");
    e.correctionOf = FieldText(record, "correctionOf");
    e.correctionType = FieldText(record, "correctionType");
    if (printCorrections_ && e.correctionType.IsEmpty()) {
        frame_->Warning("Failed to find CTaxForm entry for correction.  No correction to process.");
        return S_OK;
    }
    e.record = record;
    return S_OK;
}

IDispatchPtr CPrint1099::FirstFiledRecord(const CString& correctionOf) {
    CString filter;
    filter.Format("taxFormId = '%s' ", static_cast<const char*>(Quoted(correctionOf)));
    IDispatchPtr earlier = Object(company_, "TaxForms", {Var(filter)});
    IDispatchPtr first = earlier && Count(earlier) > 0 ? At(earlier, 0) : nullptr;
    if (!first) _com_issue_error(E_POINTER);
    return first;
}

bool CPrint1099::BoxAmount(const CPropertiesBlock& monies, const CString& label, double& amount) const {
    auto key = boxKeys_.find(label);
    if (key == boxKeys_.end() || key->second.IsEmpty()) return false;
    if (label == "4" && !showFitw_) return false;
    amount = monies.GetValueDouble(key->second);
    if (label == "4" && include3PSP_) amount += monies.GetValueDouble(key->second + "3PSP");
    return true;
}

void CPrint1099::ForEachStateLine(IDispatch* record,
                                  const std::function<void(const CString&, double, double, const CString&)>& add) {
    const CPropertiesBlock states = Block(record, "stateData");
    for (int n = 1;; ++n) {
        CString slot;
        slot.Format("State%d", n);
        const CString st = states.GetValue(slot);
        if (st.IsEmpty()) break;
        // A state the job does not ask for is passed over; the search goes on.
        if (!stateFilter.IsEmpty() && st != stateFilter) continue;
        const CString ein = states.GetValue(st + "EIN");
        add(st, states.GetValueDouble(st + "Withheld"), states.GetValueDouble(st + "Wages"), ein);
        if (include3PSP_) add(st, states.GetValueDouble(st + "Withheld3PSP"), states.GetValueDouble(st + "Wages3PSP"), ein);
    }
}

HRESULT CPrint1099::PrintEmployeeMiscNec(const CString& employeeId) {
    EmployeeRecord e;
    HRESULT hr = OpenEmployeeRecord(employeeId, e);
    if (FAILED(hr) || !e.record) return hr;
    C1099MInfo form, identityForm;
    const bool printIdentity = MarkCorrection(form, identityForm, printCorrections_, e.correctionType);
    if (printIdentity) {
        // The form as first filed: its payer and recipient, every amount 0.
        IDispatchPtr first = FirstFiledRecord(e.correctionOf);
        FillParty(identityForm, employeeId, Block(first, "companyData"), Block(first, "employeeData"));
        identityForm.recipientIsBusiness = Block(first, "employeeData").GetValueBool("isbusiness");
        identityForm.accountText = BuildSortKey(e.employee, formCode_, "Invalid Sort Field Original");
    }

    const int year = yearEnd_.GetStatus() == COleDateTime::valid ? yearEnd_.GetYear() : 0;
    for (std::size_t b = 0; b < kMiscNecBoxLabels.size(); ++b) {
        double amount = 0;
        if (BoxAmount(e.monies, kMiscNecBoxLabels[b], amount)) form.boxAmounts[b] = amount;
    }
    if (DirectSalesMarked(formCode_, year, form.boxAmounts)) form.directSalesMark = "X";
    form.accountText = BuildSortKey(e.employee, formCode_, "Invalid Sort Field");

    stateLines.clear();
    if (showSitw_) {
        ForEachStateLine(e.record, [this](const CString& st, double withheld, double wages, const CString& ein) {
            AddStateLine(st, withheld, wages, ein);
        });
    }
    FillParty(form, employeeId, e.companyInfo, e.identity);
    form.recipientIsBusiness = e.identity.GetValueBool("isbusiness");

    if (filterMinimums_)
        for (const CString& line : ApplyMinimums(year, form.boxAmounts))
            if (!printCompanyBatch_) Info(line);
    const bool allZero =
        std::all_of(form.boxAmounts.begin(), form.boxAmounts.end(), [](double v) { return v == 0; });
    if (allZero && taxFormId_.IsEmpty()) {
        if (!printCompanyBatch_) Info(formCode_ + " Totals are zero - skipping employee");
        return S_FALSE;
    }
    AddToMiscNecTotals(form);
    if (!PrintsOnPaper(e.employee)) {
        form.printForm = 0;
        return S_OK;
    }
    formsPrinted_ += pages_->PrintMiscPasses(form, stateLines, false);
    printedRecords_.push_back(FieldText(e.record, "taxFormId"));
    if (printIdentity) formsPrinted_ += pages_->PrintMiscPasses(identityForm, stateLines, true);
    NotePrinted(e.employee);
    return S_OK;
}

HRESULT CPrint1099::PrintEmployee1099R(const CString& employeeId) {
    EmployeeRecord e;
    HRESULT hr = OpenEmployeeRecord(employeeId, e);
    if (FAILED(hr) || !e.record) return hr;
    C1099RInfo form, identityForm;
    const bool printIdentity = MarkCorrection(form, identityForm, printCorrections_, e.correctionType);
    if (printIdentity) {
        IDispatchPtr first = FirstFiledRecord(e.correctionOf);
        FillParty(identityForm, employeeId, Block(first, "companyData"), Block(first, "employeeData"));
        identityForm.rothFirstYear = e.monies.GetValue("RothYearBegin");
        identityForm.distributionCodes = e.monies.GetValue("distribution_codes");
    }
    FillParty(form, employeeId, e.companyInfo, e.identity);
    auto boxes = form.Boxes();
    for (std::size_t b = 0; b < kRBoxLabels.size(); ++b) {
        double amount = 0;
        if (BoxAmount(e.monies, kRBoxLabels[b], amount)) *boxes[b] = amount;
    }
    form.distributionCodes = e.monies.GetValue("distribution_codes");
    form.deathBenefitPaymentDate = e.monies.GetValue("LastDeathBenefitDateOfPayment");
    form.rothFirstYear = e.monies.GetValue("RothYearBegin");
    form.accountText = BuildSortKey(e.employee, "1099R", "Invalid Sort Field");

    stateLinesR.clear();
    localLines.clear();
    if (showSitw_) {
        ForEachStateLine(e.record, [this](const CString& st, double withheld, double wages, const CString& ein) {
            AddStateLineR(st, withheld, wages, ein);
        });
        const CPropertiesBlock locals = Block(e.record, "localData");
        for (int n = 1;; ++n) {
            CString slot, description;
            slot.Format("Local%d", n);
            description.Format("Local%dDescription", n);
            const CString code = locals.GetValue(slot);
            if (code.IsEmpty()) break;
            if (!localFilter.IsEmpty() && code != localFilter) continue;
            AddLocalLine(code, code.Left(2), code, locals.GetValue(description), locals.GetValueDouble(code + "Wages"),
                         locals.GetValueDouble(code + "Withheld"));
            // The locality's state has a line of its own, without amounts.
            AddStateLineR(code.Left(2), 0, 0, "");
        }
    }
    if (amountNotDetermined_ && form.taxableAmount == 0) form.taxableNotDeterminedMark = "X";
    if (totalDistribution_) form.totalDistributionMark = "X";
    if (iraSepSimple_) form.iraSepSimpleMark = "X";
    const auto amounts = form.Boxes();
    const bool allZero = std::all_of(amounts.begin(), amounts.end(), [](double* v) { return *v == 0; });
    if ((allZero && stateLinesR.empty()) || (!stateFilter.IsEmpty() && stateLinesR.empty())) {
        if (!printCompanyBatch_) Info("1099R Totals are zero - skipping this employee.");
        return S_FALSE;
    }
    AddToRTotals(form);
    if (!PrintsOnPaper(e.employee)) {
        form.printForm = 0;
        return S_OK;
    }
    ++formsPrinted_;
    pages_->PrintRPasses(form, stateLinesR, localLines, false);
    printedRecords_.push_back(FieldText(e.record, "taxFormId"));
    if (printIdentity) pages_->PrintRPasses(identityForm, stateLinesR, localLines, true);
    NotePrinted(e.employee);
    return S_OK;
}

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

HRESULT CPrint1099::PrintEmployeeMiscNec(const CString& employeeId) {
    IDispatchPtr employee =
        Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(employeeId), _variant_t(LONG(0))});
    if (!employee) _com_issue_error(E_POINTER);
    bool ok = false;
    HRESULT hr = CheckMostRecentlyPaid(employee, ok);
    if (FAILED(hr) || !ok) return FAILED(hr) ? hr : S_OK;
    if (AlreadyPrinted(employee)) return S_OK;
    IDispatchPtr record = FindRecord(employeeId);
    if (!record) return S_OK;
    const CPropertiesBlock identity = Block(record, "employeeData"), companyInfo = Block(record, "companyData"),
                           monies = Block(record, "formData");
    const CString correctionOf = FieldText(record, "correctionOf"), correctionType = FieldText(record, "correctionType");
    if (printCorrections_ && correctionType.IsEmpty()) {
        frame_->Warning("Failed to find CTaxForm entry for correction.  No correction to process.");
        return S_OK;
    }
    C1099MInfo form, identityForm;
    form.identityCorrection = correctionType == "IDENTITY" ? 1 : 0;
    const bool printIdentity = printCorrections_ && correctionType == "IDENTITY";
    if (printIdentity) {
        // The form as first filed: its payer and recipient, every amount 0.
        identityForm.correctedMark = "X";
        identityForm.correctionType = correctionType;
        CString filter;
        filter.Format("taxFormId = '%s' ", static_cast<const char*>(Quoted(correctionOf)));
        IDispatchPtr earlier = Object(company_, "TaxForms", {Var(filter)});
        IDispatchPtr first = earlier && Count(earlier) > 0 ? At(earlier, 0) : nullptr;
        if (!first) _com_issue_error(E_POINTER);
        FillParty(identityForm, employeeId, Block(first, "companyData"), Block(first, "employeeData"));
        identityForm.recipientIsBusiness = Block(first, "employeeData").GetValueBool("isbusiness");
        identityForm.accountText = BuildSortKey(employee, formCode_, "Invalid Sort Field Original");
    }

    const int year = yearEnd_.GetStatus() == COleDateTime::valid ? yearEnd_.GetYear() : 0;
    for (std::size_t b = 0; b < kMiscNecBoxLabels.size(); ++b) {
        const CString label = kMiscNecBoxLabels[b];
        auto key = boxKeys_.find(label);
        if (key == boxKeys_.end() || key->second.IsEmpty()) continue;
        if (label == "4" && !showFitw_) continue;
        double amount = monies.GetValueDouble(key->second);
        if (label == "4" && include3PSP_) amount += monies.GetValueDouble(key->second + "3PSP");
        form.boxAmounts[b] = amount;
    }
    if (DirectSalesMarked(formCode_, year, form.boxAmounts)) form.directSalesMark = "X";
    form.accountText = BuildSortKey(employee, formCode_, "Invalid Sort Field");

    stateLines.clear();
    if (showSitw_) {
        const CPropertiesBlock states = Block(record, "stateData");
        for (int n = 1;; ++n) {
            CString slot;
            slot.Format("State%d", n);
            const CString st = states.GetValue(slot);
            if (st.IsEmpty()) break;
            // A state the job does not ask for is passed over; the search goes on.
            if (!stateFilter.IsEmpty() && st != stateFilter) continue;
            const CString ein = states.GetValue(st + "EIN");
            AddStateLine(st, states.GetValueDouble(st + "Withheld"), states.GetValueDouble(st + "Wages"), ein);
            if (include3PSP_)
                AddStateLine(st, states.GetValueDouble(st + "Withheld3PSP"), states.GetValueDouble(st + "Wages3PSP"),
                             ein);
        }
    }
    FillParty(form, employeeId, companyInfo, identity);
    form.recipientIsBusiness = identity.GetValueBool("isbusiness");
    if (printCorrections_ && correctionType == "MONIES") {
        form.correctedMark = "X";
        form.correctionType = correctionType;
    }
    if (printIdentity) form.correctionType = correctionType;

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
    if (!PrintsOnPaper(employee)) {
        form.printForm = 0;
        return S_OK;
    }
    formsPrinted_ += pages_->PrintMiscPasses(form, stateLines, false);
    printedRecords_.push_back(FieldText(record, "taxFormId"));
    if (printIdentity) formsPrinted_ += pages_->PrintMiscPasses(identityForm, stateLines, true);
    NotePrinted(employee);
    return S_OK;
}

HRESULT CPrint1099::PrintEmployee1099R(const CString& employeeId) {
    IDispatchPtr employee =
        Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(employeeId), _variant_t(LONG(0))});
    if (!employee) _com_issue_error(E_POINTER);
    bool ok = false;
    HRESULT hr = CheckMostRecentlyPaid(employee, ok);
    if (FAILED(hr) || !ok) return FAILED(hr) ? hr : S_OK;
    if (AlreadyPrinted(employee)) return S_OK;
    IDispatchPtr record = FindRecord(employeeId);
    if (!record) return S_OK;
    const CPropertiesBlock identity = Block(record, "employeeData"), companyInfo = Block(record, "companyData"),
                           monies = Block(record, "formData");
    const CString correctionOf = FieldText(record, "correctionOf"), correctionType = FieldText(record, "correctionType");
    if (printCorrections_ && correctionType.IsEmpty()) {
        frame_->Warning("Failed to find CTaxForm entry for correction.  No correction to process.");
        return S_OK;
    }
    C1099RInfo form, identityForm;
    form.identityCorrection = correctionType == "IDENTITY" ? 1 : 0;
    const bool printIdentity = printCorrections_ && correctionType == "IDENTITY";
    if (printIdentity) {
        identityForm.correctedMark = "X";
        identityForm.correctionType = correctionType;
        CString filter;
        filter.Format("taxFormId = '%s' ", static_cast<const char*>(Quoted(correctionOf)));
        IDispatchPtr earlier = Object(company_, "TaxForms", {Var(filter)});
        IDispatchPtr first = earlier && Count(earlier) > 0 ? At(earlier, 0) : nullptr;
        if (!first) _com_issue_error(E_POINTER);
        FillParty(identityForm, employeeId, Block(first, "companyData"), Block(first, "employeeData"));
        identityForm.rothFirstYear = monies.GetValue("RothYearBegin");
        identityForm.distributionCodes = monies.GetValue("distribution_codes");
    }
    FillParty(form, employeeId, companyInfo, identity);
    if (printCorrections_ && correctionType == "MONIES") {
        form.correctedMark = "X";
        form.correctionType = correctionType;
    }
    if (printIdentity) form.correctionType = correctionType;
    auto boxes = form.Boxes();
    for (std::size_t b = 0; b < kRBoxLabels.size(); ++b) {
        const CString label = kRBoxLabels[b];
        auto key = boxKeys_.find(label);
        if (key == boxKeys_.end() || key->second.IsEmpty()) continue;
        if (label == "4" && !showFitw_) continue;
        double amount = monies.GetValueDouble(key->second);
        if (label == "4" && include3PSP_) amount += monies.GetValueDouble(key->second + "3PSP");
        *boxes[b] = amount;
    }
    form.distributionCodes = monies.GetValue("distribution_codes");
    form.deathBenefitPaymentDate = monies.GetValue("LastDeathBenefitDateOfPayment");
    form.rothFirstYear = monies.GetValue("RothYearBegin");
    form.accountText = BuildSortKey(employee, "1099R", "Invalid Sort Field");

    stateLinesR.clear();
    localLines.clear();
    if (showSitw_) {
        const CPropertiesBlock states = Block(record, "stateData");
        for (int n = 1;; ++n) {
            CString slot;
            slot.Format("State%d", n);
            const CString st = states.GetValue(slot);
            if (st.IsEmpty()) break;
            if (!stateFilter.IsEmpty() && st != stateFilter) continue;
            const CString ein = states.GetValue(st + "EIN");
            AddStateLineR(st, states.GetValueDouble(st + "Withheld"), states.GetValueDouble(st + "Wages"), ein);
            if (include3PSP_)
                AddStateLineR(st, states.GetValueDouble(st + "Withheld3PSP"), states.GetValueDouble(st + "Wages3PSP"),
                              ein);
        }
        const CPropertiesBlock locals = Block(record, "localData");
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
    if (!PrintsOnPaper(employee)) {
        form.printForm = 0;
        return S_OK;
    }
    ++formsPrinted_;
    pages_->PrintRPasses(form, stateLinesR, localLines, false);
    printedRecords_.push_back(FieldText(record, "taxFormId"));
    if (printIdentity) pages_->PrintRPasses(identityForm, stateLinesR, localLines, true);
    NotePrinted(employee);
    return S_OK;
}

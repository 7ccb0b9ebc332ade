#include "procpayroll/yearend/w2calc/CalcW2.h"

#include <algorithm>
#include <vector>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "platform/sql/sql.h"
#include "procpayroll/run/ProcessBatches.h"
#include "procpayroll/yearend/YearEndAmounts.h"
#include "procpayroll/yearend/YearEndRun.h"
#include "procpayroll/yearend/w2calc/W2Closing.h"
#include "procpayroll/yearend/w2calc/W2FederalRows.h"
#include "procpayroll/yearend/w2calc/W2PuertoRico.h"
#include "procpayroll/yearend/w2calc/W2Revision.h"

using namespace vosk::procpayroll;
using namespace vosk::yearend;

namespace {

// A tax line of the year that no line of the W-2 can take: the employee's W-2 is not written.
class W2TaxUnplaced : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record's stored number, whatever property of that name its class offers (an address answers
// printOnCheck as a yes or no; the year-end forms take only the stored 1).
LONG StoredLong(IDispatch* record, const char* name) {
    _variant_t v = Call(Use(record), "FieldV", {Var(name)});
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    v.ChangeType(VT_I4);
    return v.lVal;
}

// A flag of the employee: set only when its value is exactly 1.
bool Flag(IDispatch* employee, const char* name) {
    return StoredLong(employee, name) == 1;
}

// The six blocks of a tax-form record as it holds them now.
W2RecordBlocks Blocks(IDispatch* record) {
    auto block = [&](const char* column) { return CPropertiesBlock(FieldText(record, column), 10, 0, 1); };
    return {block("employeeData"), block("federalData"), block("stateData"),
            block("localData"),    block("box14Data"),   block("companyData")};
}

// Moves the company's current-period range (the check keys its employees' current records are read
// over) for as long as it lives, and puts back the range it found: the company object is the run's,
// and what the range was set to for one employee's read is no one else's business.
class CurrentRangeMove {
public:
    CurrentRangeMove(IDispatch* company, const W2CheckKeyRange& range)
        : company_(company), start_(FieldLong(company, "reptFromProcess")), end_(FieldLong(company, "reptToProcess")) {
        Store(company, "reptFromProcess", _variant_t(range.start));
        Store(company, "reptToProcess", _variant_t(range.end));
    }
    ~CurrentRangeMove() {
        try {
            Store(company_, "reptFromProcess", _variant_t(start_));
            Store(company_, "reptToProcess", _variant_t(end_));
        } catch (const _com_error&) {
            // Only the company object of this run holds the range; it is never saved.
        }
    }
    CurrentRangeMove(const CurrentRangeMove&) = delete;
    CurrentRangeMove& operator=(const CurrentRangeMove&) = delete;

private:
    IDispatch* company_;
    LONG start_, end_;
};

}  // namespace

YearEndContext CCalcW2::Context() const {
    W2CodeLookups* lookups = lookups_.get();
    return {system_.GetInterfacePtr(),
            company_.GetInterfacePtr(),
            frame_->Progress(),
            periodEnd_,
            overrideAddress_.GetInterfacePtr(),
            [lookups](const CString& code) { return lookups->YearEndCode(code); }};
}

void CCalcW2::Run(ProcessorFrame& frame) {
    frame_ = &frame;
    frame.Start("Calculating Year End W2 Data");
    try {
        const CPropertiesBlock& props = frame.Properties();
        taxFormProcessId_ = props.GetValue("taxFormProcessId");
        filterString_ = props.GetValue("filterString");
        runType_ = props.GetValue("runType");
        if (runType_.IsEmpty()) runType_ = "Original";
        frame.Info("Processing " + runType_ + " forms");

        if (YearEndFilterRefused(frame, filterString_)) return;
        if (runType_ != "Original" && runType_ != "Correction" && runType_ != "Reissue") {
            frame.Error(Fmt("The run type \"%s\" is none of Original, Correction and Reissue. Nothing was "
                            "calculated.",
                            runType_));
            frame.Fail();
            return;
        }

        system_ = frame.System();
        IDispatchPtr process = YearEndLoadProcess(system_, taxFormProcessId_);
        periodEnd_ = COleDateTime(FieldDate(process, "periodEnd"));
        calculationTime_ = COleDateTime::GetCurrentTime();

        company_ = YearEndLoadCompany(frame);
        if (!company_) return;

        // An Original run starts the process's calculation afresh.
        if (runType_ == "Original") {
            try {
                SetField(process, "properties", Var(""));
                Call(process, "SaveChanges");
            } catch (const _com_error&) {
            }
        }

        boxRules_ = std::make_unique<W2BoxRules>(system_, periodEnd_);
        countries_ = Object(system_, "Countries");
        lookups_ = std::make_unique<W2CodeLookups>(system_, company_);
        include3PSP_ = FieldLong(company_, "w2Include3PSP") != 0;
        overrideAddress_ = YearEndFindOverrideAddress(company_, {"W2", "YearEnd"}, periodEnd_, [&](int k) {
            frame.Info(k == 0 ? "Found override W2 Address.  Will use for Company information."
                              : "Found override Year End Address.  Will use for Company information.");
        });
        frame.Info(include3PSP_ ? "Including Third Party Sick Pay" : "Excluding Third Party Sick Pay");

        CalculateEmployees();

        // An employee whose form could not be calculated fails the job, and the process is not
        // marked as calculated.
        YearEndFinishRun(frame, process, failedEmployees_, filterString_.IsEmpty());
    } catch (const _com_error& e) {
        YearEndRunFailed(frame, "W2", e);
    } catch (CException* e) {
        YearEndRunFailed(frame, "W2", e);
    }
}

void CCalcW2::CalculateEmployees() {
    ProcessorFrame& frame = *frame_;
    CString filter = "IsNull(taxForm, 'W2') = 'W2' ";
    if (!filterString_.IsEmpty()) filter += " AND " + filterString_;
    // The employees in the order of their forms: by last name, first name and identifier, letter
    // case aside. Each is loaded in its turn and let go at its end, so the run holds one
    // employee's records at a time however large the company.
    std::vector<SelectedEmployee> employees =
        SelectEmployees(company_, filter, "UPPER(lastname), UPPER(firstname), UPPER(id)");

    LONG n = static_cast<LONG>(employees.size());
    frame.SetMax(n);
    CString found;
    found.Format("Found %d employees to calculate.", n);
    frame.Info(found);

    YearEndAddFederalAndCompanyInfo(companyBlock_, Context());

    for (LONG i = 0; i < n; ++i) {
        IDispatchPtr employee;
        CString desc = employees[i].id;
        try {
            frame.SetPos(i);
            employee = Object(company_, "GetEntity",
                              {Var("VoskEmployee.Employee"), Var(employees[i].id), _variant_t(LONG(0))});
            Use(employee);
            CString id = FieldText(employee, "ID");
            desc = Text(employee, "DescFieldValue");
            CString existingFilter;
            existingFilter.Format(
                "IsNull(taxForm, 'W2') = 'W2' and id = '%s' and periodEnd = '12/31/%d' and taxFormProcessId "
                "= '%s' ",
                static_cast<const char*>(SqlEscape(id)), periodEnd_.GetYear(),
                static_cast<const char*>(SqlEscape(taxFormProcessId_)));
            IDispatchPtr existing = Object(company_, "TaxForms", {Var(existingFilter)});

            bool done = true;
            if (runType_ == "Original") {
                done = CalculateOriginal(employee, existing);
            } else {
                // The record reported last is the last of the process's records, in the order
                // they were written.
                LONG count = Count(existing);
                const bool reissue = runType_ == "Reissue";
                if (count == 0) {
                    frame.Warning(Fmt(reissue ? "Unable to find taxForms to reissue employee updates for %s, "
                                                "skipping employee."
                                              : "Unable to find taxForms to correct for %s, skipping employee.",
                                      desc));
                    continue;
                }
                IDispatchPtr previous = At(existing, count - 1);
                done = reissue ? ProcessReissue(employee, previous) : ProcessCorrection(employee, previous);
            }
            if (!done) ++failedEmployees_;
        } catch (const _com_error& e) {
            // The employee is named with the cause, after the run's own line.
            frame.Warning(employee ? "Unhandled exception processing W2s" : "Error loading employee");
            CString cause = e.Description().length() ? CString(static_cast<const char*>(e.Description()))
                                                     : CString(e.ErrorMessage());
            CString text;
            text.Format("\tThe W2 of %s could not be calculated: %s", static_cast<const char*>(desc),
                        static_cast<const char*>(cause));
            frame.Warning(text);
            ++failedEmployees_;
        } catch (const W2RateMissing& e) {
            frame.Warning("Unhandled exception processing W2s");
            CString text;
            text.Format("\tThe W2 of %s could not be closed: %s", static_cast<const char*>(desc), e.what());
            frame.Warning(text);
            ++failedEmployees_;
        } catch (const W2TaxUnplaced& e) {
            CString text;
            text.Format("\tThe W2 of %s could not be calculated: %s", static_cast<const char*>(desc), e.what());
            frame.Warning(text);
            ++failedEmployees_;
        }
    }
}

bool CCalcW2::CalculateOriginal(IDispatch* employee, IDispatch* existing) {
    ProcessorFrame& frame = *frame_;
    CString desc = Text(employee, "DescFieldValue");
    // What the new record replaces besides the earlier Original: the corrections (W-2c) and
    // reissued statements of the process, which go with it and are named once they are gone.
    LONG corrections = 0, reissues = 0;
    for (LONG i = 0, n = Count(existing); i < n; ++i) {
        CString mode = FieldText(At(existing, i), "formMode");
        if (mode == "Correction") ++corrections;
        else if (mode == "Reissue") ++reissues;
    }
    auto sayReplaced = [&] {
        if (corrections == 0 && reissues == 0) return;
        CString text;
        text.Format(
            "The Original run replaced the W-2 records of %s: %d correction(s) (W-2c) and %d reissued "
            "statement(s) of the process were deleted.",
            static_cast<const char*>(desc), static_cast<int>(corrections), static_cast<int>(reissues));
        frame.Warning(text);
    };
    // The new record replaces every earlier record of the employee once it is saved.
    IDispatchPtr record = NewRecord(employee, "Original");
    Store(record, "companyData", Var(companyBlock_.Pack()));
    IDispatch* replaced = Count(existing) > 0 ? existing : nullptr;
    if (!CalculateEmployee(employee, record)) {
        // No W-2 data this year: an Original run leaves no record of it.
        if (replaced && !SaveRecord(nullptr, replaced)) {
            frame.Warning(Fmt("W2 Calculation Failed for: %s", desc));
            return false;
        }
        sayReplaced();
        return true;
    }
    if (!SaveRecord(record, replaced)) {
        frame.Warning(Fmt("W2 Calculation Failed for: %s", desc));
        return false;
    }
    sayReplaced();
    CString line;
    line.Format("\tEmployee %s (%s)", static_cast<const char*>(FieldText(employee, "ID")),
                static_cast<const char*>(desc));
    frame.Item(line);
    return true;
}

bool CCalcW2::ProcessCorrection(IDispatch* employee, IDispatch* previous) {
    return ProcessRevision(employee, previous, false);
}

bool CCalcW2::ProcessReissue(IDispatch* employee, IDispatch* previous) {
    return ProcessRevision(employee, previous, true);
}

bool CCalcW2::ProcessRevision(IDispatch* employee, IDispatch* previous, bool reissue) {
    ProcessorFrame& frame = *frame_;
    if (FieldText(employee, "taxForm").Left(4) == "1099") return true;
    CString desc = Text(employee, "DescFieldValue");
    CString id = FieldText(employee, "ID");
    frame.Info(Fmt(reissue ? "Processing W2 Reissue Updates for %s" : "Processing W2 Correction for %s", desc));

    // The new record is built and compared in memory; it is written only when it is kept.
    IDispatchPtr record = NewRecord(employee, reissue ? "Reissue" : "Correction");
    if (!CalculateEmployee(employee, record)) {
        frame.Warning(Fmt(reissue ? "No W2 data was calculated for %s this year: no reissued statement was written."
                                  : "No W2 data was calculated for %s this year: no correction was written.",
                          desc));
        return true;
    }
    Store(record, "companyData", Var(companyBlock_.Pack()));

    W2RecordBlocks was = Blocks(Use(previous)), now = Blocks(record);
    auto info = [&](const CString& text) { frame.Info(text); };
    W2Variances found = CalcW2CompareReported(was, now, info);
    if (reissue) {
        if (found.NeedCorrection()) {
            frame.Info(Fmt("\tThis may be a correction, No Reissued Statement found for: %s", desc));
            return true;
        }
        CalcW2CompareReissued(was, now, found, info);
        if (!found.address && !found.box14) {
            frame.Info(Fmt("\tNo Reissued Statement found for: %s", desc));
            return true;
        }
    } else {
        CalcW2WriteCorrectionGroups(found, info);
        if (!found.NeedCorrection()) {
            frame.Info(Fmt("\tNo variances found for: %s", desc));
            return true;
        }
        if (found.ssn || found.name) {
            CalcW2KeepReportedIdentity(was, found, now.employee);
            Store(record, "employeeData", Var(now.employee.Pack()));
        }
    }

    now.federal.SetAt(kW2OriginalTaxFormKey, FieldText(previous, "taxFormId"));
    Store(record, "federalData", Var(now.federal.Pack()));
    if (!SaveRecord(record, nullptr)) {
        frame.Warning(Fmt(reissue ? "W2 Reissued Statement Failed for: %s" : "W2 Calculation Failed for: %s", desc));
        return false;
    }
    CString line;
    line.Format(reissue ? "\tSuccessfully Processed Reissued Statement for Employee %s (%s)"
                        : "\tSuccessfully Processed Correction for Employee %s (%s)",
                static_cast<const char*>(desc), static_cast<const char*>(id));
    frame.Item(line);
    return true;
}

IDispatchPtr CCalcW2::NewRecord(IDispatch* employee, const char* formMode) {
    return YearEndNewRecord(company_, employee, "W2", formMode, calculationTime_, periodEnd_, taxFormProcessId_);
}

bool CCalcW2::SaveRecord(IDispatch* record, IDispatch* replaced) {
    return YearEndSaveRecord(*frame_, record, replaced, "calcw2");
}

std::optional<CString> CCalcW2::BoxKey(const char* box) {
    std::optional<BoxDefinition> definition = FindBox(box);
    if (!definition) return std::nullopt;
    return definition->keyName;
}

std::optional<CCalcW2::BoxDefinition> CCalcW2::FindBox(const CString& box) { return boxRules_->Box(box); }

IDispatchPtr CCalcW2::SystemTaxCode(const CString& code) {
    try {
        if (!systemTaxCodes_) systemTaxCodes_ = Object(Use(system_), "TaxCodes");
        IDispatchPtr entry = Object(Use(systemTaxCodes_), "ItemByKey", {Var(code)});
        if (entry && FieldText(entry, "tcode") == code) return entry;
    } catch (const _com_error&) {
    }
    return nullptr;
}

IDispatchPtr CCalcW2::CodeGroup(const char* name) {
    auto known = codeGroups_.find(name);
    if (known != codeGroups_.end()) return known->second;
    IDispatchPtr group;
    try {
        IDispatchPtr groups = Object(Use(company_), "CodeGroups");
        group = Object(Use(groups), "ItemByKey", {Var(name)});
        if (group && FieldText(group, "groupCode") != name) group = nullptr;
    } catch (const _com_error&) {
        group = nullptr;  // the company keeps no such group
    }
    codeGroups_[name] = group;
    return group;
}

IDispatchPtr CCalcW2::ForeignCountry(const CString& country, const CString& who) {
    IDispatchPtr record;
    try {
        record = Object(Use(countries_), "ItemByKey", {Var(country)});
        if (record && FieldText(record, "countryCode") != country) record = nullptr;
    } catch (const _com_error&) {
        record = nullptr;
    }
    if (!record) {
        CString text;
        text.Format(
            "%s has the country \"%s\", which is not among the system's countries: the address is "
            "reported as in the United States.",
            static_cast<const char*>(who), static_cast<const char*>(country));
        frame_->Warning(text);
        return nullptr;
    }
    CString name = Text(record, "CountryName");
    name.MakeUpper();
    if (name == "US" || name == "USA" || name == "UNITED STATES") return nullptr;
    return record;
}

void CCalcW2::AddEmployeeData(IDispatch* employee, CPropertiesBlock& data) {
    CString who = "Employee " + FieldText(employee, "ID") + " (" + Text(employee, "DescFieldValue") + ")";
    data.SetAt("ssn", Text(employee, "ssn"));
    data.SetAt("firstname", Text(employee, "firstname"));
    data.SetAt("middlename", Text(employee, "middleName"));
    data.SetAt("lastname", Text(employee, "lastname"));
    data.SetAt("suffix", Text(employee, "suffix"));
    static const char* const kAddress[] = {"address1", "address2", "city", "state", "zip", "county"};
    for (const char* key : kAddress) data.SetAt(key, Text(employee, key));
    for (const char* key : kAddress) data.SetAt(CString("mailing_") + key, Text(employee, key));

    CString country = Text(employee, "country");
    if (!country.IsEmpty()) {
        IDispatchPtr foreign = ForeignCountry(country, who);
        if (foreign) {
            data.SetAt("foreign_address1", Text(employee, "foreignAddress1"));
            data.SetAt("foreign_address2", Text(employee, "foreignAddress2"));
            data.SetAt("foreign_province", Text(employee, "foreignProvince"));
            data.SetAt("foreign_city", Text(employee, "foreignCity"));
            data.SetAt("foreign_postalCode", Text(employee, "foreignPostalCode"));
            data.SetAt("foreign_country", Text(foreign, "CountryName"));
            data.SetAt("foreign_countryCode", Text(foreign, "CountryCode"));
            data.SetAt("foreign_taxNumber", Text(employee, "foreignTaxNumber"));
        }
    }

    // The mailing address: the first of the employee's addresses that is to be printed on checks
    // and in force on the year end.
    IDispatchPtr addresses = Object(employee, "Addresses", {Var("")});
    for (LONG i = 0, n = Count(addresses); i < n; ++i) {
        IDispatchPtr address = At(addresses, i);
        if (StoredLong(address, "printOnCheck") != 1 || Long(address, "IsActive", {When(periodEnd_)}) == 0)
            continue;
        for (const char* key : kAddress) data.SetAt(CString("mailing_") + key, FieldText(address, key));
        CString mailingCountry = FieldText(address, "country");
        if (!mailingCountry.IsEmpty()) {
            IDispatchPtr foreign = ForeignCountry(mailingCountry, who + " (mailing address)");
            if (foreign) {
                data.SetAt("mailing_foreign_address1", FieldText(address, "foreignAddress1"));
                data.SetAt("mailing_foreign_address2", FieldText(address, "foreignAddress2"));
                data.SetAt("mailing_foreign_province", FieldText(address, "foreignProvince"));
                data.SetAt("mailing_foreign_city", FieldText(address, "foreignCity"));
                data.SetAt("mailing_foreign_postalCode", FieldText(address, "foreignPostalCode"));
                data.SetAt("mailing_foreign_country", Text(foreign, "CountryName"));
                data.SetAt("mailing_foreign_countryCode", Text(foreign, "CountryCode"));
            }
        }
        break;
    }

    YearEndAddEmployeeDates(data, employee);
    YearEndAddEmployeeRates(data, employee, periodEnd_);
    data.SetAtBool("owner", YearEndEmployeeIsOwner(employee));
    data.SetAt("workstate", Text(employee, "workState"));
    data.SetAt("sex", Text(employee, "sex"));
}

bool CCalcW2::CalculateEmployee(IDispatch* employee, IDispatch* record) {
    ProcessorFrame& frame = *frame_;
    CString taxForm = FieldText(employee, "taxForm");
    if (taxForm.Left(4) == "1099") return false;

    CPropertiesBlock federalData, employeeData, stateData, localData, box14Data;
    AddEmployeeData(employee, employeeData);
    federalData.SetAtBool("ERMatch401k", 0);

    EmployeeBuild build;
    build.pension = Flag(employee, "pension");
    build.deferredComp = Flag(employee, "deferredComp");
    bool statutory = Flag(employee, "statutory");
    bool deceased = Flag(employee, "deceased");
    bool legalRep = Flag(employee, "legalRep");
    bool household = Flag(employee, "domesticEmpl");
    bool thirdPartySickPay = false;

    bool ss = FieldLong(company_, "UseSSYTD") == 1;
    IDispatchPtr lines = Object(employee, ss ? "SSYTD" : "YTD", {When(periodEnd_)});
    LONG lineCount = Count(lines);
    if (lineCount == 0) return false;
    build.lineCount = lineCount;

    CString id = FieldText(employee, "ID");
    build.id = id;
    CString companyName = FieldText(company_, "name");
    int taxYear = periodEnd_.GetYear();
    auto boxKey = [this](const char* box) { return BoxKey(box); };
    auto warn = [&](const CString& text) { frame.Warning(text); };
    static const char* const kW2PRGroups[] = {"W2PR_Wages", "W2PR_Commissions", "W2PR_Allowances",
                                              "W2PR_Tips", "W2PR_GovFund"};

    for (LONG r = 0; r < lineCount; ++r) {
        IDispatchPtr item = At(lines, r);
        CString det = FieldText(Use(item), "det");
        CString code = FieldText(item, "detCode");
        double amount = FieldDouble(item, "amount");
        double taxable = FieldDouble(item, "Taxable");
        if (amount == 0 && taxable == 0) continue;
        if (CalcW2IsSocialSecurityCredit(det, code)) build.socialSecurityCredit = true;
        if (CalcW2PRIsPuertoRicoTax(det, code)) build.puertoRico = true;

        if (det == "T") {
            IDispatchPtr tax;
            bool thirdParty = EndsWith3P(code);
            if (thirdParty) {
                // Third party sick pay of a tax: the company keeps the tax under its base code.
                tax = lookups_->FindCompanyCode("T", code.Left(code.GetLength() - 2), periodEnd_);
            } else {
                tax = lookups_->FindCompanyCode("T", code, periodEnd_);
                if (!tax) tax = lookups_->FindCompanyTax(code);
                if (!tax) {
                    frame.Warning("Company " + companyName + ", Employee ID " + id +
                                  " has a YTD record of a tax " + code +
                                  " not belonging to the company, skipping tax!");
                }
            }
            if (tax) {
                W2TaxLine line{lookups_->YearEndCode(code), taxable, amount, FieldDouble(item, "hours")};
                W2FederalOutcome outcome = CalcW2PostFederalTaxLine(federalData, line, taxYear, boxKey, warn);
                if (outcome.socialSecurityCredit) build.socialSecurityCredit = true;
                // Lines the federal rows do not take go on to the state and local columns.
                if (!outcome.placed)
                    PostStateAndLocal(build, tax, line.code, ToDateLine{det, code, amount, taxable},
                                      thirdParty, stateData, localData, box14Data);
            }
        } else if (det == "E") {
            IDispatchPtr earning;
            try {
                earning = lookups_->FindCompanyCode("E", code, periodEnd_);
            } catch (const _com_error&) {
                earning = nullptr;
            }
            if (earning && include3PSP_ && amount > 0) {
                CString earnType;
                try {
                    earnType = FieldText(earning, "earnType");
                } catch (const _com_error&) {
                    earnType.Empty();  // an earning without a type
                }
                if (CalcW2IsThirdPartySickPayEarning(earnType)) thirdPartySickPay = true;
            }
            PostEarning(build, code, amount, federalData, box14Data);
            // Overtime paid at a rate of its own counts in the "ALOT" group's box 14 line.
            try {
                IDispatchPtr group = CodeGroup("ALOT");
                if (group && Long(group, "IsCodeInGroup", {Var(det), Var(code)}) != 0) build.alot += amount;
            } catch (const _com_error&) {
            }
        } else if (det == "D") {
            // A direct deposit line ("PPD22", "PPD32" ...) is where the net pay went, not a
            // deduction: no box of the W-2 takes it.
            if (code.Left(3) == "PPD") continue;
            IDispatchPtr deduction;
            try {
                deduction = lookups_->FindCompanyCode("D", code, periodEnd_);
            } catch (const _com_error&) {
                deduction = nullptr;
            }
            if (!deduction) {
                frame.Warning("Company " + companyName + ", Employee ID " + id +
                              " has a YTD record of a deduction " + code +
                              " that the company's deduction codes could not give.");
            }
            PostDeduction(build, code, amount, federalData, box14Data);
        }

        // The Puerto Rico W-2's sums: every line counts in each group that holds its code.
        for (int g = 0; g < 5; ++g) {
            try {
                IDispatchPtr group = CodeGroup(kW2PRGroups[g]);
                if (group && Long(group, "IsCodeInGroup", {Var(det), Var(code)}) != 0)
                    build.w2pr[g] += amount;
            } catch (const _com_error&) {
            }
        }
    }

    if (build.alot > 0) YearEndAddCodedAmount(box14Data, "EX OT WAGES", build.alot);
    for (int g = 0; g < 5; ++g)
        if (build.w2pr[g] > 0) YearEndAddAmount(federalData, build.w2pr[g], kW2PRGroups[g]);

    // Box 12 CC: the exempt wages of the year's social security credits.
    if (build.socialSecurityCredit) AddHireExemptWages(employee, federalData);
    // Box 12 codes A and B and the repairs of negative social security and Medicare wages; a box
    // without a definition ends them where they are, a missing tax rate the employee's build.
    CalcW2CloseSocialSecurityAndMedicare(federalData, boxKey, [this](const char* code) { return TaxRate(code); });

    federalData.SetAtBool("Statutory", statutory);
    federalData.SetAtBool("Deceased", deceased);
    federalData.SetAtBool("PensionPlan", build.pension);
    federalData.SetAtBool("LegalRep", legalRep);
    federalData.SetAtBool("HouseholdEmp", household);
    federalData.SetAtBool("DeferredComp", build.deferredComp);
    federalData.SetAtBool("ThirdPartySickPay", thirdPartySickPay);

    // An employee with a Puerto Rico tax, a line of the year or a tax set-up in force on the year
    // end, gets the W-2PR's boxes in the same blocks.
    if (!build.puertoRico) {
        try {
            IDispatchPtr taxes = Object(employee, "Taxes");
            IDispatchPtr tax = Object(Use(taxes), "ItemByKeyDate", {Var("PR"), When(periodEnd_)});
            build.puertoRico = tax && FieldText(tax, "tcode") == "PR";
        } catch (const _com_error&) {
            build.puertoRico = false;  // no Puerto Rico tax set up
        }
    }
    if (build.puertoRico) CalculateW2PR(employee, federalData, employeeData);

    Store(record, "employeeData", Var(employeeData.Pack()));
    Store(record, "federalData", Var(federalData.Pack()));
    Store(record, "stateData", Var(stateData.Pack()));
    Store(record, "localData", Var(localData.Pack()));
    Store(record, "box14Data", Var(box14Data.Pack()));
    return true;
}

void CCalcW2::PostStateAndLocal(EmployeeBuild& build, IDispatch* tax, const CString& code,
                                const ToDateLine& line, bool thirdParty, CPropertiesBlock& stateData,
                                CPropertiesBlock& localData, CPropertiesBlock& box14Data) {
    ProcessorFrame& frame = *frame_;
    // What the state and local columns read of the company tax (its kind is not needed here).
    TaxCodeFacts facts;
    facts.code = FieldText(Use(tax), "tcode");
    facts.description = FieldText(tax, "description");
    facts.ein = FieldText(tax, "taxId");
    facts.localFlag = FieldLong(tax, "localFlag");
    facts.employeeTaxFlag = FieldLong(tax, "employeeTax");
    const CString taxCode = facts.code;  // the company's code, which the lookups go by
    facts.code = lookups_->YearEndCode(taxCode);

    // A state's own tax: its two letters, its third party sick pay line, or California's 592.
    const bool stateTax = FieldLong(tax, "stateTax") == 1;
    if (stateTax && (code.GetLength() == 2 || EndsWith3P(code) || code == "CA592")) {
        YearEndAddW2StateTaxColumns(stateData, facts, line, thirdParty);
    } else if (stateTax) {
        // A state withholding code kept under a name of its own ("PASIT") with no two-letter
        // year-end code: the system tax code says whose state it is. One that names no state
        // cannot be placed, and its wages and tax are on no W-2: the employee's W-2 is refused.
        IDispatchPtr systemCode = SystemTaxCode(taxCode);
        if (systemCode && FieldLong(systemCode, "isStateWithholding") == 1) {
            CString state = FieldText(systemCode, "state");
            state.Trim();
            if (state.GetLength() != 2) {
                CString text;
                text.Format(
                    "the state withholding tax %s has no two-letter year-end code and its system tax code names "
                    "no state: its wages and tax would be on no state line of the W-2.",
                    static_cast<const char*>(taxCode));
                throw W2TaxUnplaced(text.GetString());
            }
            TaxCodeFacts byState = facts;
            byState.code = state;
            YearEndAddW2StateTaxColumns(stateData, byState, line, thirdParty);
        }
    }

    if (facts.LocalReporting()) {
        // The system tax code's classification and the locality and agency of its detail in force
        // on the year end decide the placement and the description.
        CString classification, locality, agency;
        std::optional<CString> agencyCode;
        IDispatchPtr systemCode = SystemTaxCode(taxCode);
        bool looked = false;
        try {
            if (systemCode) {
                classification = FieldText(systemCode, "classification");
                IDispatchPtr detail = Object(Use(systemCode), "Detail", {When(periodEnd_)});
                if (detail) {
                    locality = FieldText(detail, "locality");
                    agency = FieldText(detail, "agency");
                    agencyCode = agency;
                    looked = true;
                }
            }
        } catch (const _com_error&) {
            looked = false;
        }
        if (!looked) {
            CString text;
            text.Format(
                "An error loading tax table information for code %s was\nencountered while determining the "
                "local tax disposition and description\non the W2 for employee %s.  Please review that "
                "employee's W2 and \nensure that the placement and naming of the local tax is correct.",
                static_cast<const char*>(line.detCode), static_cast<const char*>(build.id));
            frame.Warning(text);
        }
        W2LocalDisposition disposition =
            CalcW2LocalDisposition(facts.code, classification, locality, agency, facts.description);
        switch (disposition.placement) {
            case W2LocalPlacement::StateColumns:
                YearEndAddW2StateTaxColumns(stateData, facts, line, thirdParty);
                break;
            case W2LocalPlacement::Box14:
                if (line.amount > 0)
                    YearEndAddCodedAmount(box14Data,
                                          disposition.box14Label.IsEmpty() ? code : disposition.box14Label,
                                          line.amount);
                break;
            case W2LocalPlacement::LocalColumn: {
                W2LocalColumnFacts column;
                column.code = facts.code;
                column.description = disposition.description;
                column.ein = facts.ein;
                column.agency = agencyCode;
                if (systemCode) {
                    column.reportWith = FieldText(systemCode, "reportWith");
                } else if (!thirdParty) {
                    // The form is still reported; only the code the tax is reported with is unknown.
                    frame.Warning("The local tax " + taxCode + " of employee " + build.id +
                                  " is not among the system's tax codes: its W2 local column has no "
                                  "report-with code.");
                }
                // The code the tax is deposited with, one step of redirection followed.
                column.depositWith = FieldText(tax, "depositWith");
                if (column.depositWith.IsEmpty()) column.depositWith = taxCode;
                try {
                    IDispatchPtr again = lookups_->FindCompanyCode("T", taxCode, periodEnd_);
                    CString with = again ? FieldText(again, "depositWith") : CString();
                    if (!with.IsEmpty() && with != taxCode) {
                        IDispatchPtr other = lookups_->FindCompanyCode("T", with, periodEnd_);
                        if (other) {
                            CString next = FieldText(other, "depositWith");
                            column.depositWith = next.IsEmpty() ? with : next;
                            column.overriddenDepositWith = true;
                        }
                    }
                } catch (const _com_error&) {
                    column.overriddenDepositWith = false;
                }
                CalcW2AddLocalColumns(localData, stateData, column, line, thirdParty, build.lineCount);
                break;
            }
        }
    }

    W2PrivatePlan own{facts.ein, FieldDouble(tax, "privatePlanRate"), FieldLong(tax, "privatePlan"),
                      FieldText(tax, "other1")};
    std::optional<W2PrivatePlan> njsdip;
    if (code == "NJSDI-EP") {
        IDispatchPtr plan = lookups_->FindCompanyCode("T", "NJSDIP", periodEnd_);
        if (plan)
            njsdip = W2PrivatePlan{FieldText(plan, "taxId"), FieldDouble(plan, "privatePlanRate"),
                                   FieldLong(plan, "privatePlan"), FieldText(plan, "other1")};
    }
    CalcW2PostPlanTaxes(stateData, box14Data, code, line.amount, own, njsdip,
                        [&](const CString& text) { frame.Error(text); });
}

void CCalcW2::AddBox14Line(CPropertiesBlock& box14Data, const CString& label, double amount,
                           const CString& what) {
    if (CalcW2IsSlotKey(label)) {
        CString text;
        text.Format(
            "The box 14 label \"%s\" of %s names a line of the box 14 list itself: %.2f is not reported in "
            "box 14.",
            static_cast<const char*>(label), static_cast<const char*>(what), amount);
        frame_->Warning(text);
        return;
    }
    YearEndAddCodedAmount(box14Data, label, amount);
}

IDispatchPtr CCalcW2::FindCodeBox(const char* kind, const CString& code, const char* typeField, CString& box,
                                  CString& type) {
    IDispatchPtr record;
    try {
        record = lookups_->FindCompanyCode(kind, code, 0);
        if (record) {
            box = FieldText(record, "w2Box");
            type = FieldText(record, typeField);
        }
    } catch (const _com_error&) {
    }
    return record;
}

void CCalcW2::ApplyW2Type(EmployeeBuild& build, const char* kind, const CString& type, CString& box) {
    std::optional<W2BoxRules::Type> w2Type = boxRules_->TypeOf(kind, type);
    if (!w2Type) return;
    if (!w2Type->w2Box.IsEmpty()) box = w2Type->w2Box;
    if (w2Type->pension) build.pension = true;
    if (w2Type->deferred) build.deferredComp = true;
}

void CCalcW2::PostEarning(EmployeeBuild& build, const CString& code, double& amount,
                          CPropertiesBlock& federalData, CPropertiesBlock& box14Data) {
    ProcessorFrame& frame = *frame_;
    CString box, earnType;
    IDispatchPtr earning = FindCodeBox("E", code, "earnType", box, earnType);
    if (!earnType.IsEmpty()) ApplyW2Type(build, "E", earnType, box);
    if (earnType.CompareNoCase("MemoERMatch") == 0) federalData.SetAtBool("ERMatch401k", 1);
    if (earnType == "Add") amount = AddCut(amount);
    if (!earning || box.IsEmpty()) return;

    std::optional<BoxDefinition> definition = FindBox(box);
    if (definition) {
        if (definition->pension) build.pension = true;
        if (definition->deferred) build.deferredComp = true;
    }
    if (box.Left(2) == "14") {
        AddBox14Line(box14Data,
                     CalcW2Box14Label(definition ? definition->keyName : CString(), box,
                                      FieldText(earning, "box14Description")),
                     amount, "earning " + code);
        return;
    }
    CString missing;
    if (box == "7") {
        // Tips are reported in box 7 and taken out of box 3; the amount moves only when both boxes
        // have keys, else box 3 keeps it.
        std::optional<BoxDefinition> three = FindBox("3");
        if (definition && three && !definition->keyName.IsEmpty() && !three->keyName.IsEmpty()) {
            YearEndAddAmount(federalData, -amount, three->keyName);
            YearEndAddAmount(federalData, amount, definition->keyName);
            return;
        }
        missing = definition && !definition->keyName.IsEmpty() ? CString("3") : CString("7");
    } else if (definition) {
        YearEndAddAmount(federalData, amount, definition->keyName);
        return;
    } else {
        missing = box;
    }
    CString text;
    text.Format(
        "W-2 box %s has no definition in force on the year end: %.2f of earning %s is not reported%s.",
        static_cast<const char*>(missing), amount, static_cast<const char*>(code),
        box == "7" ? " in box 7 and stays in box 3" : "");
    frame.Warning(text);
}

void CCalcW2::PostDeduction(EmployeeBuild& build, const CString& code, double& amount,
                            CPropertiesBlock& federalData, CPropertiesBlock& box14Data) {
    CString box, dedType;
    IDispatchPtr deduction = FindCodeBox("D", code, "dedType", box, dedType);
    dedType.MakeUpper();
    if (!dedType.IsEmpty()) {
        ApplyW2Type(build, "D", dedType, box);
        if (dedType.Left(3) == "ADD") {
            amount = AddCut(amount);
        } else if (dedType == "KJDAC" || dedType == "KREDAS" || dedType == "KJDAS" || dedType == "KREDAC") {
            // Kentucky's local deductions, which the state's W-2 reports under their own keys.
            YearEndAddAmount(federalData, amount, dedType);
        }
    }
    if (!deduction || box.IsEmpty()) return;

    std::optional<BoxDefinition> definition = FindBox(box);
    if (!definition) {
        frame_->Warning("Error calulating deduction amount for " + code);
        return;
    }
    if (definition->pension) build.pension = true;
    if (definition->deferred) build.deferredComp = true;
    if (box.Left(2) != "14") {
        YearEndAddAmount(federalData, amount, definition->keyName);
        return;
    }
    AddBox14Line(box14Data,
                 CalcW2Box14Label(definition->keyName, box, FieldText(deduction, "box14Description")), amount,
                 "deduction " + code);
}

void CCalcW2::AddHireExemptWages(IDispatch* employee, CPropertiesBlock& federalData) {
    // The employee's current records answer for the company's range as it stands when they are
    // read; the range is the company's again afterwards.
    CurrentRangeMove range(company_, CalcW2CreditRange(periodEnd_));
    IDispatchPtr current = Object(employee, "Current");
    for (LONG i = 0, n = Count(current); i < n; ++i) {
        IDispatchPtr item = At(current, i);
        if (!CalcW2IsSocialSecurityCredit(FieldText(Use(item), "det"), FieldText(item, "detCode"))) continue;
        std::optional<CString> key = BoxKey(kW2BoxHireExemptWages);
        if (key) YearEndAddAmount(federalData, FieldDouble(item, "taxableWages"), *key);
    }
}

double CCalcW2::TaxRate(const char* code) {
    auto known = rates_.find(code);
    if (known == rates_.end()) known = rates_.emplace(code, YearEndSystemTaxRate(system_, code, periodEnd_)).first;
    if (!known->second) throw W2RateMissing(YearEndRateMissingText(code, periodEnd_));
    return *known->second;
}

HRESULT CCalcW2::CalculateW2PR(IDispatch* employee, CPropertiesBlock& federalData, CPropertiesBlock& employeeData) {
    if (!employee) return E_FAIL;
    ProcessorFrame& frame = *frame_;
    frame.Item("Calculating W2PR for " + Text(employee, "DescFieldValue"));
    const int year = periodEnd_.GetYear();
    auto inGroup = [this](const char* name, const CString& det, const CString& code) {
        try {
            IDispatchPtr group = CodeGroup(name);
            return group && Long(group, "IsCodeInGroup", {Var(det), Var(code)}) != 0;
        } catch (const _com_error&) {
            return false;  // the group cannot say: the box takes nothing of the line
        }
    };

    W2PRBoxes boxes;
    IDispatchPtr lines = Object(employee, "YTD", {When(periodEnd_)});
    for (LONG i = 0, n = Count(lines); i < n; ++i) {
        IDispatchPtr item = At(lines, i);
        boxes.Add({FieldText(Use(item), "det"), FieldText(item, "detCode"), FieldDouble(item, "Taxable"),
                   FieldDouble(item, "amount")},
                  year, inGroup);
    }
    if (boxes.SocialSecurityCredit()) {
        CurrentRangeMove range(company_, CalcW2CreditRange(periodEnd_));
        IDispatchPtr current = Object(employee, "Current");
        for (LONG i = 0, n = Count(current); i < n; ++i) {
            IDispatchPtr item = At(current, i);
            if (CalcW2IsSocialSecurityCredit(FieldText(Use(item), "det"), FieldText(item, "detCode")))
                boxes.AddExemptWages(FieldDouble(item, "taxableWages"));
        }
    }

    COleDateTime start = PensionStart(employee);
    const bool found = start.GetStatus() == COleDateTime::valid;
    federalData.SetAt("pr_pensionstart", found ? start.Format("%m/%d/%Y") : CString());
    federalData.SetAt("pr_pensionstart_mm", found ? start.Format("%m%d%Y") : CString());
    boxes.Write(federalData);

    CString status;
    try {
        IDispatchPtr taxes = Object(employee, "Taxes");
        IDispatchPtr tax = Object(Use(taxes), "ItemByKeyDate", {Var("PR"), When(periodEnd_)});
        if (tax && FieldText(tax, "tcode") == "PR") status = FieldText(tax, "filingStatus");
    } catch (const _com_error&) {
        status.Empty();  // no Puerto Rico tax record: unmarried
    }
    employeeData.SetAt("PR_CivilStatus", CalcW2PRCivilStatus(status));
    return S_OK;
}

COleDateTime CCalcW2::PensionStart(IDispatch* employee) {
    COleDateTime none;
    none.SetStatus(COleDateTime::null);
    IDispatchPtr group = CodeGroup("W2PR_pension");
    if (!group) return none;
    const CString co = FieldText(employee, "co");
    const CString id = FieldText(employee, "ID");
    std::unique_ptr<CKVTDatabaseConnectionManager> db = frame_->OpenDatabase();
    const int last = periodEnd_.GetYear();
    for (int year = CalcW2PRPensionSearchStart(COleDateTime(FieldDate(employee, "hireDate"))); year <= last; ++year) {
        COleDateTime start = none;
        IDispatchPtr lines = Object(employee, "YTD", {When(COleDateTime(year, 12, 31, 0, 0, 0))});
        for (LONG i = 0, n = Count(lines); i < n; ++i) {
            try {
                IDispatchPtr item = At(lines, i);
                CString det = FieldText(Use(item), "det"), code = FieldText(item, "detCode");
                if (Long(group, "IsCodeInGroup", {Var(det), Var(code)}) == 0) continue;
                // The values are bound: a code or identifier with a quote is only data.
                CString sql;
                sql.Format(
                    "SELECT TOP 1 eph.checkDate FROM EPayHist eph INNER JOIN EPayHistDetail ephd ON "
                    "CAST(eph.TRANS AS varchar(40)) = ephd.TRANS INNER JOIN CCalendar ON eph.co = CCalendar.co AND "
                    "eph.calendarId = CCalendar.calendarId WHERE eph.co = ? AND eph.id = ? AND CCalendar.checkDate "
                    ">= '01/01/%d' AND CCalendar.checkDate <= '12/31/%d' AND ephd.det = ? AND ephd.detCode = ? "
                    "ORDER BY eph.checkDate",
                    year, year);
                vosk::sql::BatchResult rows = db->GetDatabase()->Run(
                    sql, {co.GetString(), id.GetString(), det.GetString(), code.GetString()});
                if (rows.resultSets.empty() || rows.resultSets[0].rows.empty()) continue;
                const vosk::sql::Value& date = rows.resultSets[0].rows[0][0];
                if (date.IsNull()) continue;
                // A later line of the year that was paid too gives the date.
                start = COleDateTime(date.AsOleDate());
            } catch (const _com_error&) {
                continue;  // this line's test or search failed: the next line is tried
            } catch (CDBException* e) {
                e->Delete();
                continue;
            } catch (const std::exception&) {
                continue;
            }
        }
        if (start.GetStatus() == COleDateTime::valid) return start;
    }
    return none;
}

VOSK_OBJECT_ROW(CLSID_CalcW2, CCalcW2);

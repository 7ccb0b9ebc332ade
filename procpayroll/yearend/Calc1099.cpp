#include "procpayroll/yearend/Calc1099.h"

#include <algorithm>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "procpayroll/yearend/YearEndRun.h"
#include "procpayroll/yearend/YearEndCompany.h"

using namespace vosk::procpayroll;
using namespace vosk::yearend;

namespace {

CString DateText(const COleDateTime& d, const char* format) {
    return d.Format(format);
}

// A record's stored field as text, whatever members its class has of that name.
CString Stored(IDispatch* record, const char* name) {
    _variant_t v = Call(Use(record), "FieldV", {Var(name)});
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return CString();
    v.ChangeType(VT_BSTR);
    return CString(vosk::BstrToAnsi(v.bstrVal));
}


}  // namespace

YearEndContext CCalc1099::Context() const {
    return {system_.GetInterfacePtr(), company_.GetInterfacePtr(), frame_->Progress(), periodEnd_,
            overrideAddress_.GetInterfacePtr(), {}};
}

CString CCalc1099::PeriodEndText() const {
    return DateText(periodEnd_, "%m/%d/%Y");
}

void CCalc1099::Run(ProcessorFrame& frame) {
    frame_ = &frame;
    frame.Start("Calculating Year End 1099 Data");
    try {
        const CPropertiesBlock& props = frame.Properties();
        taxFormProcessId_ = props.GetValue("taxFormProcessId");
        formCode_ = props.GetValue("formCode");
        runType_ = props.GetValue("runType");
        if (runType_.IsEmpty()) runType_ = "Original";
        employeeFilter_ = props.GetValue("filterString");
        if (YearEndFilterRefused(frame, employeeFilter_)) return;
        // A form code names one of the three forms; any other finds no employee, and a run that
        // calculated nothing it was asked must not end as if it had.
        if (!formCode_.IsEmpty() && formCode_ != "1099M" && formCode_ != "1099NEC" && formCode_ != "1099R") {
            frame.Error(Fmt("The form code \"%s\" is none of 1099M, 1099NEC and 1099R. Nothing was calculated.",
                            formCode_));
            frame.Fail();
            return;
        }
        if (!employeeFilter_.IsEmpty()) employeeFilter_ += " AND ";
        employeeFilter_ += " left( taxForm, 4) = '1099' ";
        if (!formCode_.IsEmpty()) employeeFilter_ += " AND taxForm = '" + SqlEscape(formCode_) + "'";
        frame.Info("Processing " + runType_ + " forms");

        system_ = frame.System();
        IDispatchPtr process = YearEndLoadProcess(system_, taxFormProcessId_);
        periodEnd_ = COleDateTime(FieldDate(process, "periodEnd"));
        calculationTime_ = COleDateTime::GetCurrentTime();
        if (!formCode_.IsEmpty())
            frame.Info(Fmt("Calculating %s forms for Year End %s", formCode_, PeriodEndText()));

        company_ = YearEndLoadCompany(frame);
        if (!company_) return;

        // The override address: the form's, else the 1099 forms', else the year-end one.
        overrideAddress_ =
            YearEndFindOverrideAddress(company_, {formCode_, "1099", "YearEnd"}, periodEnd_, [&](int k) {
                frame.Info(k == 0 ? "Found override W2 Address.  Will use for Company information."
                                  : "Found override Year End Address.  Will use for Company information.");
            });

        employees_ = std::make_unique<EmployeesInTurn>(company_, frame.Dsn(), employeeFilter_, "");
        include3PSP_ = FieldLong(company_, "w2Include3PSP") != 0;
        frame.Info(include3PSP_ ? "Including Third Party Sick Pay" : "Excluding Third Party Sick Pay");

        Calc1099SelectEmployees();
        employees_.reset();

        // An employee whose form could not be calculated fails the job, and the process is not
        // marked as calculated.
        YearEndFinishRun(frame, process, failedEmployees_, props.GetValue("filterString").IsEmpty());
    } catch (const _com_error& e) {
        YearEndRunFailed(frame, "1099", e);
    } catch (CException* e) {
        YearEndRunFailed(frame, "1099", e);
    }
}

IDispatchPtr CCalc1099::FieldSet(const CString& form) {
    if (form == "1099M") return miscFields_;
    if (form == "1099NEC") return necFields_;
    return rFields_;
}

void CCalc1099::Calc1099SelectEmployees() {
    ProcessorFrame& frame = *frame_;
    CString pe = PeriodEndText();
    auto fields = [&](const CString& form) {
        CString filter;
        filter.Format("taxForm = '%s' AND startDate <= '%s' and endDate >= '%s'",
                      static_cast<const char*>(form), static_cast<const char*>(pe),
                      static_cast<const char*>(pe));
        return Object(system_, "Form1099Fields", {Var(filter)});
    };
    miscFields_ = fields("1099M");
    rFields_ = fields("1099R");
    necFields_ = fields("1099NEC");

    LONG n = static_cast<LONG>(employees_->size());
    frame.SetMax(n);
    CString found;
    found.Format("Found %d employees to calculate.", n);
    frame.Info(found);

    YearEndAddFederalAndCompanyInfo(companyBlock_, Context());

    for (LONG i = 0; i < n; ++i) {
        IDispatchPtr employee;
        try {
            frame.SetPos(i);
            employee = employees_->Load(static_cast<std::size_t>(i));
            Use(employee);
            CString id = FieldText(employee, "ID");
            CString form = FieldText(employee, "taxForm");
            CString filter;
            filter.Format(
                "IsNull(taxForm, 'W2') <> 'W2' and id = '%s' and periodEnd = '12/31/%d' and taxFormProcessId "
                "= '%s' "
                "and taxForm = '%s'",
                static_cast<const char*>(SqlEscape(id)), periodEnd_.GetYear(),
                static_cast<const char*>(SqlEscape(taxFormProcessId_)),
                static_cast<const char*>(SqlEscape(form)));
            IDispatchPtr existing = Object(company_, "TaxForms", {Var(filter)});
            LONG count = Count(existing);
            CString desc = Text(employee, "DescFieldValue");
            if (runType_ == "Correction") {
                if (count == 0) {
                    frame.Warning(Fmt("Unable to find taxForms to correct for %s, skipping employee.", desc));
                    continue;
                }
                Calc1099ProcessCorrection(employee, At(existing, count - 1));
                continue;
            }
            IDispatchPtr record;
            IDispatchPtr replaced;
            if (runType_ == "Original" || count == 0) {
                // An Original run replaces every earlier record of the employee once the new one
                // is saved; another run type fills a new record only when there is none.
                record = NewRecord(employee, form, runType_);
                if (count > 0) replaced = existing;
            } else {
                CString text;
                text.Format("Found %d existing tax form(s) for %s.", count, static_cast<const char*>(desc));
                frame.Item(text);
                record = At(existing, count - 1);
            }
            Store(record, "companyData", Var(companyBlock_.Pack()));
            if (!Calc1099BuildFormData(employee, record, form)) continue;
            SaveRecord(record, replaced);
        } catch (const _com_error&) {
            frame.Warning(employee ? "Unknown error processing tax form." : "Error loading employee");
            ++failedEmployees_;
        }
    }
}

IDispatchPtr CCalc1099::NewRecord(IDispatch* employee, const CString& form, const char* runType) {
    return YearEndNewRecord(company_, employee, form, runType, calculationTime_, periodEnd_, taxFormProcessId_);
}

bool CCalc1099::SaveRecord(IDispatch* record, IDispatch* replaced) {
    return YearEndSaveRecord(*frame_, record, replaced, "calc1099");
}

IDispatch* CCalc1099::CodeGroup(const CString& name) {
    auto it = codeGroups_.find(name);
    if (it != codeGroups_.end()) return it->second.GetInterfacePtr();
    IDispatchPtr group;
    try {
        group =
            Object(company_, "GetEntity", {Var("VoskCompany.CCodeGroup"), Var(name), _variant_t(LONG(0))});
        if (group && Long(group, "IsNewObject") != 0) group = nullptr;
    } catch (const _com_error&) {
        group = nullptr;
    }
    codeGroups_[name] = group;
    return group.GetInterfacePtr();
}

IDispatchPtr CCalc1099::ToDates(IDispatch* employee, DATE date) {
    bool ss = Long(company_, "UseSSYTD") != 0;
    return Object(employee, ss ? "SSYTD" : "YTD", {When(date)});
}

bool CCalc1099::Calc1099BuildFormData(IDispatch* employee, IDispatch* record, const CString& form) {
    ProcessorFrame& frame = *frame_;
    CString desc = Text(employee, "DescFieldValue");
    CString id = FieldText(employee, "ID");
    CString line;
    line.Format("Processing %s for Employee %s (%s)", static_cast<const char*>(form),
                static_cast<const char*>(desc), static_cast<const char*>(id));
    frame.Info(line);

    CString pe = PeriodEndText();
    // Only the three 1099 forms have year-end set-ups and system fields: another form code (the
    // bare "1099", say) would find no set-up and leave the payee without a form, so the employee
    // and the form are named.
    if (form != "1099M" && form != "1099NEC" && form != "1099R") {
        frame.Error(Fmt("Employee %s has tax form \"%s\", which is none of the 1099 forms 1099M, 1099NEC and "
                        "1099R: no 1099 was calculated for the employee.",
                        desc + " (" + id + ")", form));
        return false;
    }
    CString filter;
    filter.Format("formCode = '%s' and startDate <= '%s' and endDate >= '%s'",
                  static_cast<const char*>(SqlEscape(form)),
                  static_cast<const char*>(DateText(periodEnd_, "01/01/%Y")), static_cast<const char*>(pe));
    IDispatchPtr setups = Object(company_, "FormSetups", {Var(filter)});
    if (Count(setups) == 0) {
        frame.Error(
            Fmt("Failed to load Form %s Setups.  No field definitions are active for '%s'.", form, pe));
        return false;
    }
    IDispatchPtr setup;
    try {
        setup = Object(setups, "ItemByKeyDate", {Var(form), When(periodEnd_)});
        Use(setup);
    } catch (const _com_error&) {
        frame.Error(
            Fmt("Error loading %s Form Setup Information.\nMake sure you have a valid Form 1099 Setup active "
                "for %s",
                form, pe));
        return false;
    }
    IDispatchPtr definitions = Object(setup, "Fields");

    // Every block but the company's starts empty: a record built again holds the year once.
    CPropertiesBlock formBlock, stateBlock, localBlock, employeeBlock;

    CString tin = Text(employee, "ssn");
    employeeBlock.SetAt("ssn", tin);
    {
        // A payee without a taxpayer identification number gets the form all the same (the
        // amounts were paid), but someone has to ask for the number before it is filed.
        CString digits = tin;
        digits.Remove('-');
        digits.Remove(' ');
        if (digits.IsEmpty())
            frame.Warning(Fmt("Employee %s has no taxpayer identification number (ssn) for the %s.",
                              desc + " (" + id + ")", form));
    }
    employeeBlock.SetAt("firstname", RemoveNamePunctuation(Text(employee, "firstname")));
    employeeBlock.SetAt("middlename", RemoveNamePunctuation(Text(employee, "middleName")));
    employeeBlock.SetAt("lastname", Text(employee, "lastname"));
    employeeBlock.SetAt("businessname", Text(employee, "businessName"));
    for (const char* key : {"address1", "address2", "city", "state", "zip", "county"})
        employeeBlock.SetAt(key, Text(employee, key));
    YearEndAddEmployeeDates(employeeBlock, employee);
    employeeBlock.SetAtBool("isbusiness", Long(employee, "IsBusiness") != 0);
    employeeBlock.SetAtBool("owner", YearEndEmployeeIsOwner(employee));
    YearEndAddEmployeeRates(employeeBlock, employee, periodEnd_);
    employeeBlock.SetAt("workstate", Text(employee, "workState"));
    employeeBlock.SetAt("sex", Text(employee, "sex"));
    CString status;
    try {
        IDispatchPtr statuses = Object(company_, "EmployeeStatuses");
        IDispatchPtr statusRecord = Object(Use(statuses), "ItemByKey", {Var(Text(employee, "empStatus"))});
        if (statusRecord) status = FieldText(statusRecord, "description");
    } catch (const _com_error&) {
    }
    employeeBlock.SetAt("empstatus", status);
    Store(record, "employeeData", Var(employeeBlock.Pack()));

    if (form == "1099R") {
        CString codes = Text(employee, "distributionCodes");
        if (codes.IsEmpty())
            codes = CPropertiesBlock(FieldText(setup, "properties"), 10, 0, 1).GetValue("codes");
        formBlock.SetAt("distribution_codes", codes);
        Calc1099AddDeathBenefitDate(employee, codes, formBlock);
    }

    IDispatchPtr lines = ToDates(employee, periodEnd_);
    LONG lineCount = Count(lines);

    // The field definitions with their block keys; a field the system does not know ends the
    // employee's build.
    struct Definition {
        CString key;
        CString code;
    };
    std::vector<Definition> defs;
    IDispatchPtr systemFields = FieldSet(form);
    for (LONG d = 0; d < Count(definitions) && lineCount > 0; ++d) {
        IDispatchPtr def = At(definitions, d);
        CString code = FieldText(Use(def), "code");
        if (code.IsEmpty()) continue;
        // Read as the stored field: by name, "fieldName" is also the entity's FieldName(index).
        CString fieldName = Stored(def, "fieldName");
        IDispatchPtr systemField;
        try {
            systemField = Object(Use(systemFields), "ItemByKey", {Var(fieldName)});
        } catch (const _com_error&) {
            systemField = nullptr;
        }
        if (!systemField) {
            frame.Warning(Fmt("Unable to load system 1099 field ( [%s][%s] ).", fieldName, form));
            _com_issue_error(E_POINTER);
        }
        defs.push_back({FieldText(systemField, "blockKey"), code});
    }

    IDispatchPtr taxCodes = Object(company_, "TaxCodes");
    for (LONG r = 0; r < lineCount; ++r) {
        IDispatchPtr item = At(lines, r);
        ToDateLine ytd;
        ytd.det = FieldText(Use(item), "det");
        ytd.detCode = FieldText(item, "detCode");
        ytd.amount = FieldDouble(item, "amount");
        ytd.taxable = FieldDouble(item, "Taxable");
        CString key = ytd.Key();

        for (const Definition& def : defs) {
            if (def.code == key) {
                YearEndAddAmount(formBlock, ytd.amount, def.key);
                continue;
            }
            IDispatch* group = CodeGroup(def.code);
            if (group && Long(group, "IsCodeInGroup", {Var(ytd.det), Var(ytd.detCode)}) != 0)
                YearEndAddAmount(formBlock, ytd.amount, def.key);
        }
        try {
            IDispatch* pickup = CodeGroup("MDPICKUP");
            if (pickup && Long(pickup, "IsCodeInGroup", {Var(ytd.det), Var(ytd.detCode)}) != 0)
                YearEndAddAmount(formBlock, ytd.amount, "MDSTATEPICKUP");
        } catch (const _com_error&) {
        }

        if (key.Left(5) == "TFITW") {
            if (!EndsWith3P(key)) {
                YearEndAddTaxAmounts(formBlock, ytd, "FedWages", "FedWithheld");
            } else {
                YearEndAddAmount(formBlock, ytd.taxable, "FedWages3PSP");
                YearEndAddAmount(formBlock, -ytd.taxable, "FedWages");
                YearEndAddAmount(formBlock, ytd.amount, "FedWithheld3PSP");
            }
        } else if (ytd.det == "T") {
            try {
                IDispatchPtr tax = Object(taxCodes, "ItemByKeyDate", {Var(ytd.detCode), When(periodEnd_)});
                TaxCodeFacts facts = YearEndTaxCodeFacts(system_, Use(tax));
                bool massLeave = ytd.detCode == "MAFLC-E" || ytd.detCode == "MAMLC-E";
                if (facts.state != facts.code && !EndsWith3P(ytd.detCode) && !massLeave &&
                    (facts.taxType != "LOCAL" || facts.state == "MD")) {
                    // A tax reported under its state: a Maryland county tax adds only its
                    // withholding to the state's.
                    if (facts.taxType == "LOCAL") ytd.taxable = 0;
                    IDispatchPtr stateTax = Object(taxCodes, "ItemByKey", {Var(facts.state)});
                    facts = YearEndTaxCodeFacts(system_, Use(stateTax));
                }
                if (facts.taxType == "SITW" || (EndsWith3P(ytd.detCode) && facts.code.GetLength() == 4) ||
                    massLeave)
                    YearEndAddStateTaxColumns(stateBlock, facts, ytd);
                else if (facts.taxType == "LOCAL")
                    YearEndAddLocalTaxColumns(localBlock, facts, ytd);
            } catch (const _com_error&) {
            }
        }
    }

    if (form == "1099R") {
        rothYear_.Empty();
        COleDateTime start(Date(employee, "hireDate"));
        COleDateTime earliest(2006, 12, 31, 0, 0, 0);
        if (!IsGood(start) || start < earliest) start = earliest;
        for (int y = start.GetYear(); y <= periodEnd_.GetYear() && rothYear_.IsEmpty(); ++y) {
            IDispatchPtr yearLines = ToDates(employee, COleDateTime(y, 12, 31, 0, 0, 0));
            IDispatchPtr deductions = Object(company_, "DeductionCodes");
            for (LONG r = 0; r < Count(yearLines) && rothYear_.IsEmpty(); ++r) {
                IDispatchPtr item = At(yearLines, r);
                CString detCode = FieldText(Use(item), "detCode");
                if (FieldText(item, "det") != "D" || detCode.Left(3) == "PPD") continue;
                IDispatchPtr ded = Object(Use(deductions), "ItemByKey", {Var(detCode)});
                if (!ded) continue;
                CString description = FieldText(ded, "description");
                description.MakeUpper();
                CString box = FieldText(ded, "w2Box");
                if (description.Left(6) == "ROTH 4" || box == "12AA" || box == "12BB")
                    rothYear_.Format("%d", y);
            }
        }
        if (!rothYear_.IsEmpty()) formBlock.SetAt("RothYearBegin", rothYear_);
    }

    Store(record, "formData", Var(formBlock.Pack()));
    Store(record, "stateData", Var(stateBlock.Pack()));
    Store(record, "localData", Var(localBlock.Pack()));
    return true;
}

void CCalc1099::Calc1099AddDeathBenefitDate(IDispatch* employee, const CString& codes,
                                            CPropertiesBlock& block) {
    if (codes.Find('C') < 0 && codes.Find('c') < 0) return;
    DATE d = Date(employee, "LastDeathBenefitDateOfPayment", {_variant_t(LONG(periodEnd_.GetYear()))});
    COleDateTime when(d);
    if (IsGood(when)) block.SetAt("LastDeathBenefitDateOfPayment", when.Format("%m/%d/%Y"));
}

void CCalc1099::Calc1099ProcessCorrection(IDispatch* employee, IDispatch* previous) {
    ProcessorFrame& frame = *frame_;
    CString form = FieldText(employee, "taxForm");
    if (form == "W2") return;
    CString desc = Text(employee, "DescFieldValue");
    frame.Info(Fmt("Processing %s Correction for %s", form, desc));

    // The correction is built whole and saved only once it is classified: a failure on the way
    // leaves no half-made record.
    IDispatchPtr record = NewRecord(employee, form, "Correction");
    if (!Calc1099BuildFormData(employee, record, form)) return;
    CPropertiesBlock freshCompany;
    YearEndAddFederalAndCompanyInfo(freshCompany, Context());
    Store(record, "companyData", Var(freshCompany.Pack()));

    auto block = [](IDispatch* r, const char* column) {
        return CPropertiesBlock(FieldText(r, column), 10, 0, 1);
    };
    auto info = [&](const CString& text) { frame.Info(text); };
    frame.Info("\tChecking company information.");
    int companyDiffers =
        YearEndWriteCorrectionText(block(previous, "companyData"), block(record, "companyData"), info);
    frame.Info("\tChecking employee information.");
    int employeeDiffers =
        YearEndWriteCorrectionText(block(previous, "employeeData"), block(record, "employeeData"), info);

    bool identity = false;
    if (companyDiffers || employeeDiffers) {
        CPropertiesBlock was = block(previous, "employeeData"), now = block(record, "employeeData");
        CPropertiesBlock wasCo = block(previous, "companyData"), nowCo = block(record, "companyData");
        auto differs = [](CString a, CString b, bool digitsOnly) {
            if (digitsOnly) {
                a.Remove('-');
                b.Remove('-');
            }
            return a.CompareNoCase(b) != 0;
        };
        auto check = [&](bool differ, const char* message) {
            if (!differ) return;
            frame.Info(message);
            identity = true;
        };
        auto businessName = [](const CPropertiesBlock& b) {
            CString name = b.GetValue("businessname");
            return name.IsEmpty() ? b.GetValue("lastname") : name;
        };
        check(differs(was.GetValue("ssn"), now.GetValue("ssn"), true), "Variance in SSN");
        check(differs(wasCo.GetValue("co_ein"), nowCo.GetValue("co_ein"), true), "Variance in EIN");
        check(differs(businessName(was), businessName(now), false), "\tVariance in Business Name");
        const std::pair<const char*, const char*> fields[] = {
            {"firstname", "\tVariance in First Name"}, {"middlename", "\tVariance in Middle Name."},
            {"lastname", "\tVariance in Last Name."},  {"address1", "\tVariance in address1"},
            {"address2", "\tVariance in address2."},   {"city", "\tVariance in city."},
            {"state", "\tVariance in state."},         {"zip", "\tVariance in zip."}};
        for (const auto& [key, message] : fields)
            check(differs(was.GetValue(key), now.GetValue(key), false), message);
    }

    frame.Info("\tChecking monetary amounts.");
    int monies = YearEndWriteCorrectionText(block(previous, "formData"), block(record, "formData"), info);
    frame.Info("\tChecking Local Tax.");
    monies |= YearEndWriteCorrectionText(block(previous, "localData"), block(record, "localData"), info);
    frame.Info("\tChecking State Tax.");
    monies |= YearEndWriteCorrectionText(block(previous, "stateData"), block(record, "stateData"), info);

    CString id = FieldText(employee, "ID");
    if (!identity && !monies) {
        frame.Info(Fmt("\tNo variances found for: %s", desc));
        return;
    }
    if (!identity) {
        if (form == "1099R")
            frame.Info("\tVariance in monies, distribution code or taxes.");
        else
            frame.Info("\tVariance in monies or taxes.");
    }
    Store(record, "correctionOf", Var(FieldText(previous, "taxFormId")));
    Store(record, "correctionType", Var(identity ? "IDENTITY" : "MONIES"));
    if (!SaveRecord(record, nullptr)) {
        frame.Warning(Fmt("%s Calculation Failed for: %s", form, desc));
        return;
    }
    frame.Item(Fmt(identity ? "\tSuccessfully Processed Correction for Employee %s (%s) Error Type 2"
                            : "\tSuccessfully Processed Correction for Employee %s (%s) Error Type 1",
                   desc, id));
}

VOSK_OBJECT_ROW(CLSID_Calc1099, CCalc1099);

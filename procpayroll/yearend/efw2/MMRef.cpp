#include "procpayroll/yearend/efw2/MMRef.h"

#include "platform/print/Canvas.h"

#include <cctype>

#include "platform/mfc/oledatetime.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "platform/registry/home.h"
#include "procpayroll/run/ProcessBatches.h"
#include "procpayroll/yearend/YearEndRun.h"
#include "procpayroll/yearend/w2calc/W2BoxRules.h"
#include "procpayroll/yearend/w2calc/W2Closing.h"
#include "procpayroll/yearend/w2calc/W2CodeLookups.h"

#include <array>
#include <map>
#include <set>

using namespace vosk::procpayroll;
using namespace vosk::efw2;

namespace {

std::string Std(const CString& text) { return static_cast<const char*>(text); }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A record's text by name (its property, else its stored field); empty when it has neither.
std::string Member(IDispatch* object, const char* name) {
    try {
        return Std(FieldText(object, name));
    } catch (const _com_error&) {
        return {};
    }
}

// The calendar day of a date the system accepts as a date; none for an empty or unusable one.
std::optional<std::chrono::year_month_day> CivilDate(DATE date) {
    COleDateTime d(date);
    if (!IsGood(d)) return std::nullopt;
    return std::chrono::year_month_day{std::chrono::year{d.GetYear()}, std::chrono::month{unsigned(d.GetMonth())},
                                       std::chrono::day{unsigned(d.GetDay())}};
}

_variant_t DateVar(DATE date) {
    _variant_t v;
    v.vt = VT_DATE;
    v.date = date;
    return v;
}

bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A field the publication requires that a set-up record leaves empty, named with the record, its
// field and the place it leaves blank: the file is still written (the SSA may refuse it).
struct RequiredField {
    const char* column;
    const std::string* value;
    const char* what;
};
void WarnOfEmptyFields(ProcessorFrame& frame, const std::string& record, std::initializer_list<RequiredField> fields,
                       const char* where) {
    for (const RequiredField& f : fields)
        if (Blank(*f.value))
            frame.Warning((record + " has no " + f.column + ": the " + where + "'s " + f.what + " is blank.").c_str());
}

void TransmittalFailed(ProcessorFrame& frame, const std::string& why, const std::string& closing) {
    frame.Error(("The Form 6559 report was not made: " + why + ". The wage files are complete and stay: " + closing)
                    .c_str());
    frame.Fail();
}

}  // namespace

void CMMRef::Run(ProcessorFrame& frame) {
    frame_ = &frame;
    // Every run starts clean, also a second run of the same object.
    submitterWritten_ = false;
    njPlanWarned_ = false;
    block_ = {};
    blockStates_.clear();
    file_ = {};
    transmittal_.clear();
    frame.Start("Create MMRef File");
    const CPropertiesBlock& props = frame.Properties();
    std::string location = Std(props.GetValue("MMRefFileLocation"));
    long long maxSize = MaxFileSize(Std(props.GetValue("MMRefMaxSize")));
    state_ = Upper(Std(props.GetValue("MMRefState")));
    submittalType_ = props.GetValueLong("MMRefSubmittalType");
    skipMqge_ = props.GetValueBool("MMRefSkipMQGE") != 0;
    COleDateTime yearEnd(props.GetValueDate("MMRefYearEnd"));
    std::string preparerCode = Std(props.GetValue("MMRefPreparer"));
    std::string companies = Std(props.GetValue("MMRefCompanies"));

    IDispatch* system = frame.System();
    IDispatchPtr preparer;
    if (!preparerCode.empty()) {
        try {
            preparer = Object(system, "Preparers");
            preparer = preparer ? Object(preparer, "ItemByKey", {Var(preparerCode.c_str())}) : nullptr;
        } catch (const _com_error&) {
            preparer = nullptr;
        }
    }
    if (!preparer) {
        frame.Error("Preparer not found or not specified");
        frame.Fail();
        return;
    }
    if (yearEnd.GetStatus() != COleDateTime::valid || yearEnd.m_dt == 0) {
        frame.Error("MMRefYearEnd is not a date: the tax year is not known");
        frame.Fail();
        return;
    }
    taxYear_ = yearEnd.GetYear();
    yearEnd_ = yearEnd.m_dt;
    transmitter_.ein = Member(preparer, "ein");
    transmitter_.name = Member(preparer, "name");
    transmitter_.address = Member(preparer, "address");
    transmitter_.city = Member(preparer, "city");
    transmitter_.state = Member(preparer, "state");
    transmitter_.zip = Member(preparer, "zip");
    transmitter_.contactName = Member(preparer, "contactName");
    transmitter_.phone = Member(preparer, "phone");
    transmitter_.phoneExtension = Member(preparer, "phoneExtension");
    transmitter_.email = Member(preparer, "email");
    transmitter_.fax = Member(preparer, "fax");
    transmitter_.userId = Member(preparer, "userId");
    transmitter_.resubWfid = Member(preparer, "resubWfid");
    transmitter_.vendorCode = Member(preparer, "vendorCode");
    transmitter_.submittalType = submittalType_;
    if (state_ != "MA")
        WarnOfEmptyFields(frame, "The preparer " + preparerCode,
                          {{"userId", &transmitter_.userId, "user identification (RA 12-19)"},
                           {"vendorCode", &transmitter_.vendorCode,
                            "software vendor code (RA 20-23, asked for with the software code 99)"}},
                          "submitter record");
    WarnOfEmptyFields(frame, "The preparer " + preparerCode,
                      {{"name", &transmitter_.name, "submitter name (RA 217-273)"},
                       {"address", &transmitter_.address, "delivery address (RA 296-317)"},
                       {"city", &transmitter_.city, "city (RA 318-339)"},
                       {"state", &transmitter_.state, "state abbreviation (RA 340-341)"},
                       {"zip", &transmitter_.zip, "ZIP code (RA 342-346)"},
                       {"contactName", &transmitter_.contactName, "contact name (RA 396-422)"},
                       {"phone", &transmitter_.phone, "contact phone number (RA 423-437)"},
                       {"email", &transmitter_.email, "contact e-mail (RA 446-485)"}},
                      "submitter record");

    if (location.empty()) {
        location = vosk::FilesHome() + "/output/";
        vosk::MakeDirectories(location);
    }
    writer_ = std::make_unique<WageFileWriter>(location, maxSize, state_);
    std::string current = "Preparer " + preparerCode;
    try {
        IDispatchPtr list = Object(system, "Companies");
        LONG count = list ? Long(list, "Count") : 0;
        frame.SetMax(count);
        int written = 0;
        for (LONG i = 0; i < count; ++i) {
            frame.SetPos(i);
            IDispatchPtr company = Object(list, "ItemByIx", {_variant_t(i)});
            std::string co = Member(company, "co");
            if (!CompanySelected(companies, co)) continue;
            current = "Company " + co;
            WriteWageFile(company);
            ++written;
        }
        if (written == 0) {
            frame.Error("No company of MMRefCompanies was found: no wage file was written");
            writer_->Abandon();
            frame.Fail();
            return;
        }
        current = "The wage file";
        std::string message = writer_->CloseFile(BuildFinalRecord(file_, state_));
        file_ = {};
        // The wage files are complete and in place: a report that cannot be made fails the run
        // but leaves them, and says so.
        try {
            frame.Info(PrintTransmittalReport(location).c_str());
        } catch (const vosk::forms::CanvasError& e) {
            return TransmittalFailed(frame, e.what(), message);
        } catch (const _com_error& e) {
            CString text = e.Description().length() ? CString(static_cast<const char*>(e.Description())) : CString("");
            return TransmittalFailed(frame, Std(text.IsEmpty() ? CString(e.ErrorMessage()) : text), message);
        } catch (const std::exception& e) {
            return TransmittalFailed(frame, e.what(), message);
        }
        bool mqge = false;
        for (const auto& row : transmittal_) mqge |= row.mqge;
        if (mqge)
            frame.Warning(
                "MQGE employment has been detected.\nPLEASE examine the 6559 report looking for MQGE employment\n"
                "and verify that the employer is actually a government employer.\nIf they are not, this "
                "indicates that you have employees setup\nincorrectly.  Contact KVT for more information.\n");
        frame.Info(message.c_str());
        frame.End();
    } catch (const Efw2ValueError& e) {
        writer_->Abandon();
        frame.Error((current + ": " + e.what()).c_str());
        frame.Fail();
    } catch (const Efw2FileError& e) {
        writer_->Abandon();
        frame.Error(e.what());
        frame.Fail();
    } catch (CException* e) {
        // A failed database read (the sick pay check): the cause is named, no file is left.
        CString text = GetErrorStringFromException(e);
        e->Delete();
        writer_->Abandon();
        frame.Error((current + ": " + Std(text)).c_str());
        frame.Fail();
    } catch (const std::exception& e) {
        writer_->Abandon();
        frame.Error((current + ": " + e.what()).c_str());
        frame.Fail();
    } catch (const _com_error& e) {
        writer_->Abandon();
        CString text = e.Description().length() ? CString(static_cast<const char*>(e.Description())) : CString("");
        frame.Error((current + ": " + Std(text.IsEmpty() ? CString(e.ErrorMessage()) : text)).c_str());
        frame.Fail();
    }
}

void CMMRef::WriteWageFile(IDispatch* company) {
    if (!submitterWritten_) {
        writer_->WriteRecord(BuildSubmitterRecord(transmitter_, state_));
        submitterWritten_ = true;
    }
    // The regular block; when it met Medicare-qualified government employees, a second block
    // reports them alone.
    bool mqgeFound = false;
    WriteEmployerBlock(company, false, mqgeFound);
    if (mqgeFound) WriteEmployerBlock(company, true, mqgeFound);
}

void CMMRef::WriteEmployerBlock(IDispatch* company, bool mqgeBlock, bool& mqgeFound) {
    EmployerInfo e;
    e.ein = Member(company, "federalId");
    e.name = Member(company, "name");
    e.address1 = Member(company, "address1");
    e.address2 = Member(company, "address2");
    e.city = Member(company, "city");
    e.state = Member(company, "state");
    e.zip = Member(company, "zip");
    e.employerKind = Member(company, "employerKind");
    e.taxYear = taxYear_;
    e.mqge = mqgeBlock;
    e.sickPayFound = CompanyHasThirdPartySickPay(company);
    if (!mqgeBlock)
        WarnOfEmptyFields(*frame_, "Company " + Member(company, "co"),
                          {{"name", &e.name, "employer name (RE 40-96)"},
                           {"address1", &e.address1, "delivery address (RE 119-140)"},
                           {"city", &e.city, "city (RE 141-162)"},
                           {"state", &e.state, "state abbreviation (RE 163-164)"},
                           {"zip", &e.zip, "ZIP code (RE 165-169)"}},
                          "employer record");
    if (state_ == "PA" || state_ == "AL") {
        try {
            IDispatchPtr taxes = Object(company, "TaxCodes");
            DATE yearEnd = COleDateTime(taxYear_, 12, 31, 0, 0, 0).m_dt;
            IDispatchPtr tax =
                taxes ? Object(taxes, "ItemByKeyDate", {Var(state_.c_str()), DateVar(yearEnd)}) : nullptr;
            if (tax && FieldLong(tax, "stateTax") == 1) {
                // The state's account number: the record's accountNumber where it has one, else
                // its tax identifier, the column the company tax records keep it in.
                std::string account = Member(tax, "accountNumber");
                if (account.empty()) account = Member(tax, "taxId");
                e.stateAccount = StateAccountNumber(account, state_);
            }
        } catch (const _com_error&) {
            // No tax record of the state: the account field stays blank.
        }
    }
    writer_->WriteRecord(BuildEmployerRecord(e, state_));
    stateContext_ = {};
    stateContext_.taxYear = taxYear_;
    stateContext_.stateAccount = e.stateAccount;
    if (!state_.empty()) {
        std::string ein = e.ein;
        DigitsOnly(ein);
        ein = ein.substr(0, 9);
        ein.append(9 - ein.size(), '0');
        stateContext_.employerEin = ein;
        stateContext_.companyPhone = Member(company, "phone");
    }
    if (state_ == "PR") {
        // The texts of the company's FITWPR tax; none when the company has no such tax.
        try {
            IDispatchPtr taxes = Object(company, "TaxCodes");
            IDispatchPtr tax = taxes ? Object(taxes, "ItemByKeyDate", {Var("FITWPR"), DateVar(yearEnd_)}) : nullptr;
            if (tax) {
                stateContext_.prTexts[0] = Member(tax, "other1");
                stateContext_.prTexts[1] = Member(tax, "other2");
                stateContext_.prTexts[2] = Member(tax, "other3");
            }
        } catch (const _com_error&) {
            // No FITWPR tax: the three texts stay blank.
        }
    }
    WriteEmployees(company, mqgeBlock, mqgeFound);
    // The SSA refuses an employer block without a wage record: a company with nobody to report
    // is no block of the file, and the run that was asked for its block has not done it.
    if (block_.rwCount == 0)
        throw std::runtime_error("no employee to report for " + std::to_string(taxYear_) +
                                 (state_.empty() ? std::string() : " in the " + state_ + " file") +
                                 ": an employer block without a wage record is refused by the SSA. No wage file "
                                 "was written");
    WriteTotalRecords(company, mqgeBlock);
}

namespace {

// What the pass keeps of a company's earning or deduction code, read once a block: its type, and
// the W-2 box its lines go to with the retirement plan mark, as the W-2 resolves them.
struct CodeFacts {
    bool found = false;
    std::string type, w2Box;
    bool retirementPlan = false;
};

// The text of a record's member, empty when the record has no such member.
std::string Optional(IDispatch* record, const char* name) {
    try {
        return Std(FieldText(record, name));
    } catch (const _com_error&) {
        return {};
    }
}

std::string ComText(const _com_error& e) {
    std::string text = e.Description().length() ? static_cast<const char*>(e.Description()) : "";
    return text.empty() ? Std(CString(e.ErrorMessage())) : text;
}

// Whether a company code group holds a line's code (`IsCodeInGroup`); no group, or a group whose
// call fails, holds nothing.
bool GroupHolds(IDispatch* group, const std::string& det, const std::string& code) {
    if (!group) return false;
    try {
        return Long(group, "IsCodeInGroup", {Var(det.c_str()), Var(code.c_str())}) != 0;
    } catch (const _com_error&) {
        return false;
    }
}

// What a code group adds for a year-to-date line: the line's amount when the group holds its
// code, else 0.
double GroupAmount(bool groupHoldsCode, double amount) { return groupHoldsCode ? amount : 0; }

}  // namespace

// The employees of the company in SSN order: each employee reported on a W-2 whose year asks for a
// record in this block gets its RW (and RO) and is added into the totals. An employee whose data
// cannot be written (a value that does not fit, a failing read) ends the run with an error naming
// the employee.
void CMMRef::WriteEmployees(IDispatch* company, bool mqgeBlock, bool& mqgeFound) {
    ProcessorFrame& frame = *frame_;
    frame.Info("Processing W2 Mag Media");
    std::vector<SelectedEmployee> employees = SelectEmployees(company, "", "ssn");
    vosk::yearend::W2CodeLookups lookups(frame.System(), company);
    vosk::yearend::W2BoxRules boxRules(frame.System(), yearEnd_);
    AmountRules rules{state_, false};
    try {
        rules.companyThirdPartySickPay = FieldLong(company, "w2Include3PSP") != 0;
    } catch (const _com_error&) {
        rules.companyThirdPartySickPay = false;
    }
    const Selection selection{state_, skipMqge_ || !state_.empty(), mqgeBlock};
    // The social security and Medicare rates of the year, read once a block when an employee's
    // tips need them; a year without its table stops the run, naming the table.
    std::map<std::string, double> rates;
    auto rate = [&](const char* code) {
        auto it = rates.find(code);
        if (it != rates.end()) return it->second;
        std::optional<double> found = vosk::yearend::YearEndSystemTaxRate(frame.System(), code, yearEnd_);
        if (!found) throw std::runtime_error(vosk::yearend::YearEndRateMissingText(code, yearEnd_));
        return rates.emplace(code, *found).first->second;
    };
    const std::string employer = Upper(Member(company, "name")).substr(0, 57);

    // The company's set-up of a code, read once a block.
    std::map<std::string, CodeFacts> earnings, deductions;
    auto codeFacts = [&](const char* kind, const std::string& code) -> const CodeFacts& {
        auto& cache = *kind == 'E' ? earnings : deductions;
        auto it = cache.find(code);
        if (it != cache.end()) return it->second;
        CodeFacts f;
        IDispatchPtr record;
        try {
            record = lookups.FindCompanyCode(kind, CString(code.c_str()), yearEnd_);
        } catch (const _com_error&) {
            record = nullptr;  // a code the company no longer has adds nothing
        }
        if (record) {
            f.found = true;
            f.type = Optional(record, *kind == 'E' ? "earnType" : "dedType");
            vosk::yearend::W2BoxRules::Resolved box =
                boxRules.Resolve(kind, CString(f.type.c_str()), CString(Optional(record, "w2Box").c_str()));
            f.w2Box = Std(box.box);
            f.retirementPlan = box.pension;
        }
        return cache.emplace(code, f).first->second;
    };
    // Whether a tax code is the employee's state income tax for this file: the company's tax of
    // the code is a state income tax of the file's state.
    // The tax's account number text goes into the block's state account number.
    struct StateTaxFacts {
        bool state = false;
        std::string account;
    };
    std::map<std::string, StateTaxFacts> stateTaxes;
    auto stateTaxFacts = [&](const std::string& code, const std::string& yearEndCode) -> StateTaxFacts {
        if (state_.empty() || yearEndCode == "MODSC" || state_.substr(0, 2) != yearEndCode.substr(0, 2)) return {};
        auto it = stateTaxes.find(code);
        if (it != stateTaxes.end()) return it->second;
        StateTaxFacts f;
        try {
            IDispatchPtr tax = lookups.FindCompanyCode("T", CString(code.c_str()), yearEnd_);
            f.state = tax && FieldLong(tax, "stateTax") == 1;
            if (f.state) {
                f.account = Optional(tax, "accountNumber");
                if (f.account.empty()) f.account = Optional(tax, "taxId");
            }
        } catch (const _com_error&) {
            f = {};  // the company has no such tax
        }
        return stateTaxes.emplace(code, f).first->second;
    };
    // A "PR" file: the company's W-2PR code groups and which codes each holds.
    IDispatchPtr prGroups[14];
    std::map<std::string, std::array<bool, 14>> prMembers;
    if (state_ == "PR") {
        IDispatchPtr groups;
        try {
            groups = Object(company, "CodeGroups");
        } catch (const _com_error&) {
            groups = nullptr;
        }
        for (int i = 0; i < 14 && groups; ++i) {
            try {
                prGroups[i] = Object(groups, "ItemByKey", {Var(("W2PR_box" + std::to_string(kPrBoxes[i])).c_str())});
            } catch (const _com_error&) {
                prGroups[i] = nullptr;  // no such group: its box stays zero
            }
        }
    }

    // A "MA" file: the company's group of the deductions Massachusetts reports, and its members.
    IDispatchPtr maGroup;
    std::map<std::string, bool> maMembers;
    if (state_ == "MA") {
        try {
            IDispatchPtr groups = Object(company, "CodeGroups");
            maGroup = groups ? Object(groups, "ItemByKey", {Var("Z_MAW2MAG")}) : nullptr;
        } catch (const _com_error&) {
            maGroup = nullptr;  // no such group: no deduction is reported
        }
    }

    // A locality file: what the system's tax codes tell of the employee's Ohio tax lines, read once
    // a block. An Ohio code the system does not know, or whose detail is not in force at the year's
    // end, cannot be placed: the run stops with an error naming the code and the employee.
    const bool locality = IsLocalityFile(state_);
    IDispatchPtr systemTaxes;
    if (locality) systemTaxes = Object(frame.System(), "TaxCodes");
    std::map<std::string, LocalTaxLine> ohioFacts;
    auto ohioFactsOf = [&](const std::string& code) -> const LocalTaxLine& {
        auto it = ohioFacts.find(code);
        if (it != ohioFacts.end()) return it->second;
        LocalTaxLine facts;
        IDispatchPtr taxCode, detail;
        try {
            taxCode = systemTaxes ? Object(systemTaxes, "ItemByKey", {Var(code.c_str())}) : nullptr;
        } catch (const _com_error&) {
            taxCode = nullptr;
        }
        if (!taxCode) throw std::runtime_error("the Ohio tax code " + code + " is not a system tax code");
        if (state_ == "OH") {
            facts.district = OhioDistrictNumber(Optional(taxCode, "description"));
        } else {
            try {
                detail = Object(taxCode, "Detail", {DateVar(yearEnd_)});
            } catch (const _com_error&) {
                detail = nullptr;
            }
            if (!detail)
                throw std::runtime_error("the Ohio tax code " + code + " has no detail in force at the year's end");
            facts.agency = Optional(detail, "agency");
            facts.localCode = Optional(detail, "localCode");
        }
        return ohioFacts.emplace(code, facts).first->second;
    };

    for (const SelectedEmployee& selected : employees) {
        std::string id = Std(selected.id);
        frame.Info(("Employee " + id).c_str());
        std::string name = id;
        try {
            // One employee at a time, released at the end of its turn: the pass holds no more than
            // one employee's records however large the company.
            IDispatchPtr employee =
                Object(company, "GetEntity", {Var("VoskEmployee.Employee"), Var(id.c_str()), _variant_t(LONG(0))});
            // Employees reported on a W-2: "W2", or no form named, as the W-2 calculation takes them.
            std::string taxForm = Std(FieldText(Use(employee), "taxForm"));
            if (!taxForm.empty() && taxForm != "W2") continue;

            bool ssnValid = true;
            EmployeeIdentity person;
            person.ssn = EmployeeSsn(Std(FieldText(employee, "ssn")), ssnValid);
            Surname surname =
                EmployeeSurname(Std(FieldText(employee, "lastname")), Std(FieldText(employee, "suffix")));
            person.lastName = surname.name;
            person.suffix = surname.suffix;
            person.firstName = CleanGivenName(Std(FieldText(employee, "firstname")));
            person.middleName = CleanGivenName(Std(FieldText(employee, "middleName")));
            person.address1 = CleanAddressText(Std(FieldText(employee, "address1")), 22);
            person.address2 = CleanAddressText(Std(FieldText(employee, "address2")), 22);
            person.city = CleanAddressText(Std(FieldText(employee, "city")), 22);
            person.state = CleanAddressText(Std(FieldText(employee, "state")), 2);
            person.zip = Std(FieldText(employee, "zip"));
            name = person.firstName + " " + person.lastName;

            EmployeeWageAmounts amounts;
            if (state_ == "NJ") amounts.njPrivatePlanNumber = NewJerseyPlanNumber(company);
            amounts.statutoryEmployee = FieldLong(employee, "statutory") == 1;
            amounts.retirementPlan = FieldLong(employee, "pension") == 1;
            std::vector<LocalTaxLine> localLines;
            IDispatchPtr lines = Object(employee, "YTD", {DateVar(yearEnd_)});
            LONG count = Long(Use(lines), "Count");
            for (LONG i = 0; i < count; ++i) {
                IDispatchPtr item = Object(lines, "ItemByIx", {_variant_t(i)});
                YtdLine line;
                line.amount = FieldDouble(Use(item), "amount");
                line.taxable = FieldDouble(item, "Taxable");
                line.hours = state_.empty() ? 0 : FieldDouble(item, "hours");
                line.det = Std(FieldText(item, "det"));
                std::string code = Std(FieldText(item, "detCode"));
                // A "MD" file: the exemptions of the employee's federal income tax set-ups (the
                // codes the year-end forms know as "FITW…"), whatever the line's amounts.
                if (state_ == "MD" && line.det == "T" &&
                    Std(lookups.YearEndCode(CString(code.c_str()))).starts_with("FITW")) {
                    try {
                        IDispatchPtr taxes = Object(employee, "Taxes");
                        IDispatchPtr tax = taxes ? Object(taxes, "ItemByKeyDate", {Var(code.c_str()), DateVar(yearEnd_)})
                                                 : nullptr;
                        if (tax) amounts.mdExemptions += FieldDouble(tax, "exemptions");
                    } catch (const _com_error&) {
                        // No set-up of the code: it adds no exemptions.
                    }
                }
                if (locality && line.det == "T") {
                    LocalTaxLine local;
                    if ((state_ == "OH" && code.starts_with("OH") && code != "OH" && code != "OHSUI") ||
                        (state_.starts_with("OH") && state_ != "OH" && code.starts_with("OH-")))
                        local = ohioFactsOf(code);
                    local.code = code;
                    local.taxable = line.taxable;
                    local.amount = line.amount;
                    localLines.push_back(local);
                    // An Indiana file takes its account number from the company's "IN" tax.
                    if (state_ == "IN" && code.starts_with("IN-")) {
                        StateTaxFacts in = stateTaxFacts("IN", "IN");
                        if (in.state) AddStateAccountNumber(stateContext_.stateAccount, in.account, "IN");
                    }
                }
                if (line.amount == 0 && line.taxable == 0 && line.hours == 0) continue;
                line.code = code;
                if (line.det == "T") {
                    line.code = Std(lookups.YearEndCode(CString(code.c_str())));
                    StateTaxFacts facts = stateTaxFacts(code, line.code);
                    line.stateIncomeTax = facts.state;
                    if (facts.state && (line.amount != 0 || line.taxable != 0) && !line.code.ends_with("SUI") &&
                        !line.code.starts_with("IN-"))
                        AddStateAccountNumber(stateContext_.stateAccount, facts.account, line.code.substr(0, 2));
                } else if (line.det == "E" || line.det == "D") {
                    const CodeFacts& f = codeFacts(line.det == "E" ? "E" : "D", code);
                    line.codeFound = f.found;
                    line.type = f.type;
                    line.w2Box = f.w2Box;
                    line.retirementPlan = f.retirementPlan;
                    if (maGroup && line.det == "D") {
                        auto it = maMembers.find(code);
                        if (it == maMembers.end()) {
                            const bool in = GroupHolds(maGroup, "D", code);
                            it = maMembers.emplace(code, in).first;
                        }
                        line.maGroup = it->second;
                    }
                }
                if (state_ == "PR" && !LineSkipped(line)) {
                    auto key = line.det + "|" + code;
                    auto it = prMembers.find(key);
                    if (it == prMembers.end()) {
                        std::array<bool, 14> in{};
                        for (int g = 0; g < 14; ++g) in[g] = GroupHolds(prGroups[g], line.det, code);
                        it = prMembers.emplace(key, in).first;
                    }
                    for (int g = 0; g < 14; ++g) line.prGroups[g] = GroupAmount(it->second[g], line.amount);
                }
                AddYtdLine(amounts, line, rules);
            }
            // Box 12 codes A and B, the tax on tips the employee's pay could not bear, as the W-2
            // works them out at its close (of the amounts before the repair of negative wages):
            // the RO reports their sum. A Puerto Rico file reports the W-2PR's own.
            if (state_ != "PR" && amounts.ssTips > 0) {
                const vosk::yearend::W2UncollectedTipTax uncollected = vosk::yearend::CalcW2UncollectedTipTax(
                    {amounts.ssWages, amounts.ssTips, amounts.medicareWages, amounts.ssTax, amounts.medicareTax}, rate);
                amounts.uncollectedTipTax += uncollected.socialSecurity + uncollected.medicare;
            }
            FinishAmounts(amounts);

            Decision decision = SelectEmployee(amounts, selection, mqgeFound);
            if (locality) decision = LocalityIncludes(amounts, state_, localLines) ? Decision::Write : Decision::NotCandidate;
            // An Indiana employee with county tax alone is reported under Indiana.
            if (state_ == "IN" && amounts.stateCode.empty() && decision == Decision::Write) amounts.stateCode = "IN";
            switch (decision) {
            case Decision::Negative:
                frame.Warning(("Company: " + employer + ", Employee: " + person.firstName + " " + person.lastName +
                               " has a negative amount, skipping")
                                  .c_str());
                continue;
            case Decision::PuertoRico:
                // Once, in the regular block.
                if (!mqgeBlock)
                    frame.Warning(("Company: " + employer + ", Employee: " + person.firstName + " " + person.lastName +
                                   " (" + id +
                                   ") has Puerto Rico taxes: his W-2PR is reported in the Puerto Rico wage file "
                                   "(MMRefState PR), not in this block")
                                      .c_str());
                continue;
            case Decision::NotCandidate:
            case Decision::MqgeElsewhere:
                continue;
            case Decision::Write:
                break;
            }
            if (!ssnValid)
                frame.Warning(("Company: " + employer + ", Employee: " + person.firstName + " " + person.lastName +
                               " (" + id + ") has no SSN of nine digits; it is reported as 000000000")
                                  .c_str());
            NormalizeSSN(person.ssn);
            std::string rw = BuildWageRecord(person, amounts, state_);
            std::string ro;
            if (NeedsOptionalRecord(amounts, state_)) {
                std::string civil;
                if (state_ == "PR") {
                    try {
                        IDispatchPtr taxes = Object(employee, "Taxes");
                        IDispatchPtr pr = taxes ? Object(taxes, "ItemByKeyDate", {Var("PR"), DateVar(yearEnd_)}) : nullptr;
                        if (pr) civil = CivilStatus(Std(FieldText(pr, "filingStatus")));
                    } catch (const _com_error&) {
                        civil.clear();  // no Puerto Rico tax set-up: the civil status is blank
                    }
                }
                ro = BuildOptionalRecord(amounts, state_, civil);
            }
            ++file_.rwBegun;
            writer_->WriteRecord(rw);
            if (!ro.empty()) {
                writer_->WriteRecord(ro);
                ++block_.roCount;
            }
            if (state_ == "MD") AddMarylandCountyTax(amounts);
            if (!state_.empty()) {
                EmploymentDates dates = StateEmploymentDates(
                    CivilDate(FieldDate(employee, "hireDate")), CivilDate(FieldDate(employee, "termDate")),
                    Std(FieldText(employee, "empStatus")), CivilDate(yearEnd_).value());
                if (locality) {
                    for (const std::string& rs :
                         BuildLocalityRecords(person, amounts, dates, stateContext_, state_, localLines))
                        writer_->WriteRecord(rs);
                } else {
                    writer_->WriteRecord(BuildStateRecord(person, amounts, dates, stateContext_, state_));
                }
            }
            AddEmployeeToTotals(amounts, state_, block_, blockStates_, file_);
        } catch (const Efw2ValueError& e) {
            throw std::runtime_error("Employee " + id + " (" + name + "): " + e.what());
        } catch (const _com_error& e) {
            throw std::runtime_error("Employee " + id + " (" + name + "): " + ComText(e));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("Employee " + id + " (" + name + "): " + e.what());
        }
    }
}

void CMMRef::WriteTotalRecords(IDispatch* company, bool mqgeBlock) {
    writer_->WriteRecord(BuildTotalRecord(block_, state_));
    if (block_.roCount > 0) writer_->WriteRecord(BuildOptionalTotalRecord(block_, state_));
    TransmittalEmployerRow row;
    row.name = Upper(Member(company, "name")).substr(0, 30);
    row.ein = Member(company, "federalId");
    row.mqge = mqgeBlock;
    row.rwCount = block_.rwCount;
    double totals[7] = {block_.ssWages, block_.ssTips,       block_.wages,      block_.federalIncomeTax,
                        block_.ssTax,   block_.medicareWages, block_.medicareTax};
    std::copy(std::begin(totals), std::end(totals), row.totals);
    for (std::size_t i = 0; i < blockStates_.size() && i < 5; ++i)
        row.states[i] = {blockStates_[i].code, blockStates_[i].wages, blockStates_[i].tax};
    transmittal_.push_back(row);
    block_ = {};
    blockStates_.clear();
}

// A New Jersey file: the company's private disability plan number, the digits of the identifier of
// its "NJSDI-E" tax in force at the year's end when the company runs a private plan (a rate of 0
// and "privatePlan=1" in the tax's properties). A private plan without a number is warned of once
// a run. No such tax, or one that is no private plan, gives no number.
std::string CMMRef::NewJerseyPlanNumber(IDispatch* company) {
    IDispatchPtr tax;
    try {
        IDispatchPtr taxes = Object(company, "TaxCodes");
        tax = taxes ? Object(taxes, "ItemByKeyDate", {Var("NJSDI-E"), DateVar(yearEnd_)}) : nullptr;
        if (tax && Std(FieldText(tax, "tcode")) != "NJSDI-E") tax = nullptr;
    } catch (const _com_error&) {
        return {};  // the company has no such tax in force
    }
    if (!tax || FieldDouble(tax, "companyRate") != 0) return {};
    CPropertiesBlock properties(Text(tax, "Properties", {DateVar(yearEnd_), Var("")}), 10, 0, 1);
    if (properties.GetValueLong("privatePlan") != 1) return {};
    std::string number = Member(tax, "taxId");
    DigitsOnly(number);
    if (number.empty() && !njPlanWarned_) {
        frame_->Warning("NJ Private Disability Plan Number Not Entered!!!");
        njPlanWarned_ = true;
    }
    return number;
}

// Whether an employee of the company (not a 1099 payee) had third-party sick pay tax in the year.
bool CMMRef::CompanyHasThirdPartySickPay(IDispatch* company) {
    LONG flag = 0;
    try {
        flag = FieldLong(company, "w2Include3PSP");
    } catch (const _com_error&) {
        return false;
    }
    if (flag == 0) return false;
    // The tax codes of the year's withheld taxes, each tested by the year-end code the form rules
    // know it by, so that a company whose sick pay codes are named otherwise is found too.
    auto db = frame_->OpenDatabase();
    CString co = SqlEscape(CString(Member(company, "co").c_str()));
    CString sql;
    sql.Format(
        "SELECT DISTINCT y.detCode FROM EYtd y WHERE y.co = '%s' AND y.year = %d AND y.det = 'T' AND y.aamount > 0 "
        "AND y.ID IN (SELECT e.ID FROM EInfo e WHERE e.co = y.co AND LEFT(IsNull(e.taxForm, ''), 4) <> '1099')",
        static_cast<const char*>(co), taxYear_);
    static const std::set<std::string> kSickPayCodes = {"FITW3P", "SS3P", "MED3P", "FITW433P", "SS433P", "MED433P"};
    vosk::yearend::W2CodeLookups lookups(frame_->System(), company);
    for (const CString& code : FirstColumn(db->GetDatabase(), sql))
        if (kSickPayCodes.contains(Std(lookups.YearEndCode(code)))) return true;
    return false;
}
VOSK_OBJECT_ROW(CLSID_MMRef, CMMRef);

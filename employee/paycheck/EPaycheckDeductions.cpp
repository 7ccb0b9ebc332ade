// Deductions on the paycheck: calculation codes, the posting of the employee's deductions (pretax
// before the taxes, the others after), the yearly limits of deduction types with their age bands
// and compensation cap, and the make-up of arrears from what net pay is left.
#include <cmath>
#include <cstring>
#include <limits>

#include "employee/accruals/EToDate.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/EDed.h"
#include "outside/components/system/VoskSystem.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "platform/com/bstr.h"

using namespace vosk::paycheck::stages;
using vosk::paycheck::QueryAs;

namespace {

using Line = IKVTEPaycheckDetail;

// The check's list of blocked deduction codes: most checks block none, and an empty list blocks
// nothing, so it is looked at before the check is asked about a code.
const vosk::voskole::FieldSite kDedBlocksField("dedBlocks");

// A deduction record's code: read from the stored value when the record is this server's (the
// code is a plain column of it), else through its getter.
CString DedCodeOf(IKVTEDed* ded) {
    static const vosk::voskole::FieldSite kDcode("dcode");
    CKVTEntityBase* own = vosk::voskole::EntityPart(ded);
    if (!own || own->TableName.CompareNoCase("EDed") != 0) return Read(ded, &IKVTEDed::get_dcode);
    CString dcode;
    links::Check(vosk::voskole::ReadFieldText(*own, kDcode, &dcode));
    return dcode;
}

// The deduction record itself when it is this system's (its fields and limits are then read
// without going through its interface by name); null for any other object.
CEDed* OwnDed(IKVTEDed* ded) {
    CKVTEntityBase* part = vosk::voskole::EntityPart(ded);
    return part ? dynamic_cast<CEDed*>(part) : nullptr;
}

// A deduction's calculation code, as its getter answers it.
CString CalcCodeOf(IKVTEDed* ded) {
    if (CEDed* own = OwnDed(ded)) return own->ControlledText("calcCode");
    return Read(ded, &IKVTEDed::get_calcCode);
}

_com_ptr_t<IKVTEDed> DedAt(IKVTCollection* deductions, LONG i) {
    return As<IKVTEDed>(ItemAt(deductions, i), IID_IKVTEDed);
}

EntityPtr CompanyCodeOf(IKVTEDed* ded) {
    IKVTEntity* raw = nullptr;
    links::Check(ded->get_CDed(&raw));
    if (!raw) _com_issue_error(E_FAIL);
    return EntityPtr(raw, false);
}

using vosk::paysetup::OwnMembers;
using CodeMembers = vosk::paycheck::taxreads::CompanyCodeMembers;

// A company deduction code's deduction type ("DedType", else its "dedType" field).
CString DedTypeOf(IKVTEntity* code) {
    if (code) {
        const CodeMembers own(code);
        if (own.IsDeductionCode()) return own.Read(CodeMembers::Text::DedType);
    }
    return links::AsText(vosk::paycheck::FirstMember(code, {"DedType", "dedType"}));
}

// The system's list of deduction type limits: through the system's own interface when it is this
// system's object, else by the member's name.
CollectionPtr SystemCodeLimits(IKVTEntity* system) {
    return OwnMembers<IKVTSystem>(system, IID_IKVTSystem).Collection(&IKVTSystem::get_CodeLimits, "CodeLimits");
}

// The limit record of a deduction type in force on a date from the system's list; null when the
// type has none on that date. Most types have no limit, so the miss is answered without raising.
EntityPtr CodeLimitOf(IKVTCollection* limits, const CString& type, DATE date) {
    if (!limits) return EntityPtr();
    IKVTEntity* raw = nullptr;
    if (FAILED(limits->get_ItemByKeyDate(Bstr(type), date, &raw)) || !raw) return EntityPtr();
    return EntityPtr(raw, false);
}

// The fields of a year-to-date total. A to-date record of this system has no read
// rules of its own: its fields are read where they are stored, by positions found once; any other
// record answers through its getters by name.
const vosk::voskole::FieldSite kTotalDet("det"), kTotalDetCode("detCode"), kTotalAmount("amount");

CKVTEntityBase* OwnTotal(IKVTEntity* record) {
    CKVTEntityBase* part = vosk::voskole::EntityPart(record);
    return part && dynamic_cast<CEToDate*>(part) ? part : nullptr;
}
CString TotalText(IKVTEntity* record, CKVTEntityBase* own, const vosk::voskole::FieldSite& site) {
    if (!own) return FieldText(record, site.Name());
    CString text;
    links::Check(vosk::voskole::ReadFieldText(*own, site, &text));
    return text;
}
double TotalAmount(IKVTEntity* record, CKVTEntityBase* own) {
    if (!own) return FieldNumber(record, kTotalAmount.Name());
    double v = 0;
    links::Check(vosk::voskole::ReadFieldDouble(*own, kTotalAmount, &v));
    return v;
}

}  // namespace

// ------------------------------------------------------------------------------ shared pieces

EntityPtr CEPaycheck::DeductionCode(const CString& dcode) {
    CollectionPtr codes = GetCompanyDeductions();
    if (!codes) _com_issue_error(E_FAIL);
    return ItemKey(codes, dcode);
}

CollectionPtr CEPaycheck::EmployeeCollection(const char* member) {
    // The employee is this system's own record: the lists the stages ask for are called through
    // its interface, any other by member name.
    using Getter = HRESULT (IKVTEmployee::*)(IKVTCollection**);
    static const struct {
        const char* name;
        Getter get;
    } kLists[] = {
        {"Deductions", &IKVTEmployee::get_Deductions},     {"FringeBenefits", &IKVTEmployee::get_FringeBenefits},
        {"Insurance", &IKVTEmployee::get_Insurance},       {"Rates", &IKVTEmployee::get_Rates},
        {"Accruals", &IKVTEmployee::get_Accruals},         {"DirectDeposits", &IKVTEmployee::get_DirectDeposits},
    };
    EntityPtr employee = GetEmployee();
    CollectionPtr c;
    Getter get = nullptr;
    for (const auto& list : kLists)
        if (strcmp(list.name, member) == 0) get = list.get;
    _com_ptr_t<IKVTEmployee> typed = get ? QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee) : nullptr;
    if (typed) {
        IKVTCollection* raw = nullptr;
        links::Check((typed.GetInterfacePtr()->*get)(&raw));
        c = CollectionPtr(raw, false);
    } else {
        c = links::AsCollection(links::LateCall(employee, member));
    }
    if (!c) _com_issue_error(E_POINTER);
    return c;
}

bool CEPaycheck::InLimitGroup(const CString& type, const CString& sharedTypes, const CString& codeType) {
    if (codeType.IsEmpty()) return false;
    if (codeType.CompareNoCase(type) == 0) return true;
    CString list = "," + sharedTypes + ",";
    return list.Find(static_cast<const char*>("," + codeType + ",")) >= 0;
}

double CEPaycheck::CutToLimit(double limit, double groupTotal, double amount) {
    if (limit == 0 || amount + groupTotal <= limit) return amount;
    if (groupTotal >= limit) return 0;
    return ::round(limit - groupTotal, 2);
}

CString CEPaycheck::SharedLimitTypes(const CString& type) {
    EntityPtr record = CodeLimitRecord(type);
    if (!record) return CString();
    try {
        return MemberText(record, "sharedTypes");
    } catch (const _com_error&) {
        return CString();
    }
}

EntityPtr CEPaycheck::CodeLimitRecord(const CString& type) {
    try {
        CollectionPtr limits = SystemCodeLimits(GetSystem());
        return CodeLimitOf(limits, type, GetCheckDate());
    } catch (const _com_error&) {
        return EntityPtr();
    }
}

EntityPtr CEPaycheck::CompanyDeductionCodeOf(IKVTEDed* ded, const CString& dcode) {
    // The same record the deduction's own lookup answers (the company's code of its dcode),
    // without asking the company for its list again; a code the list does not answer goes to
    // the deduction's lookup, which reports the failure as it always has.
    try {
        if (CollectionPtr codes = GetCompanyDeductions()) {
            IKVTEntity* raw = nullptr;
            if (SUCCEEDED(codes->get_ItemByKey(Bstr(dcode), &raw)) && raw) {
                EntityPtr item(raw, false);
                if (links::Query(item, links::kIID_IKVTCDed)) return item;
            }
        }
    } catch (const _com_error&) {
    }
    return CompanyCodeOf(ded);
}

double CEPaycheck::LimitGroupTotal(const CString& type, const CString& shared, bool withLines, bool withCurrent,
                                   bool warn) {
    double total = 0;
    PaycheckPtr self = GetPaycheckPtr();
    _com_ptr_t<IKVTProgress> sink = Sink();
    // The company's deduction codes, asked for at the first code and used for the rest of the walk.
    CollectionPtr codes;
    auto codeOf = [&](const CString& code) {
        if (!codes) codes = GetCompanyDeductions();
        if (!codes) _com_issue_error(E_FAIL);
        return ItemKey(codes, code);
    };
    // Whether a code of det "D" belongs to the group; a code the company does not know does not.
    auto member = [&](const CString& code) {
        try {
            return InLimitGroup(type, shared, DedTypeOf(codeOf(code)));
        } catch (const _com_error&) {
            if (warn && code.Left(3) != "PPD") Say(sink, &IKVTProgress::AddWarning, "Unable to MakeUpShortFall for " + code);
            return false;
        }
    };
    CollectionPtr ytd = links::EmployeeYearToDate(GetEmployee(), false, GetCheckDate());
    if (ytd) {
        for (LONG i = 0; i < Count(ytd); ++i) {
            EntityPtr record = ItemAt(ytd, i);
            CKVTEntityBase* own = OwnTotal(record);
            if (TotalText(record, own, kTotalDet) != "D") continue;
            CString code = TotalText(record, own, kTotalDetCode);
            if (!member(code)) continue;
            total += TotalAmount(record, own);
            if (withCurrent) total += ReadWith<double>(self.GetInterfacePtr(), &IKVTEPaycheck::get_CurrentAmount, "D", code);
        }
    }
    if (withLines) {
        CollectionPtr lines = GetDetailItems();
        for (LONG i = 0; i < Count(lines); ++i) {
            auto line = As<Line>(ItemAt(lines, i), IID_IKVTEPaycheckDetail);
            if (Read(line.GetInterfacePtr(), &Line::get_det) != "D") continue;
            if (!member(Read(line.GetInterfacePtr(), &Line::get_detCode))) continue;
            total += Read(line.GetInterfacePtr(), &Line::get_amount);
        }
    }
    return total;
}

double CEPaycheck::BoundDeduction(IKVTEDed* ded, IKVTEPaycheckDetail* line, double amount) {
    // A deduction record of this system gives its three limits with one look-up of its code.
    if (CEDed* own = OwnDed(ded)) {
        auto ytd = [&] { return GetYtdAmount(Read(line, &Line::get_det), Read(line, &Line::get_detCode), true); };
        links::Check(own->BoundAmount(amount, ytd, &amount));
        return amount;
    }
    links::Check(ded->CheckCurrentAmountBounds(amount, &amount));
    double annual = Read(ded, &IKVTEDed::get_annualMaximum);
    if (annual != 0) {
        double ytd = GetYtdAmount(Read(line, &Line::get_det), Read(line, &Line::get_detCode), true);
        links::Check(ded->CheckYearToDateBounds(amount, ytd, &amount));
    }
    return amount;
}

// ------------------------------------------------------------------------------ calculation codes

HRESULT CEPaycheck::EvaluateCalcCode(IKVTEPaycheckDetail* detail, CString calcCode) {
    if (!detail) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    try {
        PaycheckPtr self = GetPaycheckPtr();
        IKVTEPaycheck* pay = self.GetInterfacePtr();
        double rate = Read(detail, &Line::get_rate);
        if (calcCode.Find('%') >= 0) {
            double base = 0;
            if (calcCode.GetLength() <= 1) {
                base = ReadWith<double>(pay, &IKVTEPaycheck::get_CurrentAmount, "E", "");
            } else {
                CString key = calcCode.Mid(1);
                key.TrimLeft();
                links::Check(pay->get_CodeAmount(Bstr(key), &base));
            }
            links::Check(detail->put_amount(::round(base * rate / 100.0, 2)));
        } else if (calcCode.GetLength() > 3 && calcCode.Left(2).CompareNoCase("H(") == 0) {
            // The text inside "H(...)": its last character is taken for the closing parenthesis.
            CString key = calcCode.Mid(2);
            key.Trim();
            key = key.Left(key.GetLength() - 1);
            key.TrimRight();
            double hours = 0;
            links::Check(pay->get_CodeHours(Bstr(key), &hours));
            links::Check(detail->put_amount(::round(hours * rate, 2)));
        } else {
            LONG multiplier = Read(pay, &IKVTEPaycheck::get_deductionMultiplier);
            if (multiplier != 0) links::Check(detail->put_amount(multiplier * rate));
        }
        if (Read(detail, &Line::get_det) == "D") {
            CString type = DedTypeOf(DeductionCode(Read(detail, &Line::get_detCode)));
            type.MakeUpper();
            if (type.Left(3) == "ADD") links::Check(detail->put_amount(Read(detail, &Line::get_amount) * -1.0));
        }
        return S_OK;
    } catch (const _com_error& e) {
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}

// ------------------------------------------------------------------------------ type limits

double CEPaycheck::LookupBracketAmount(CString type, double rate, LONG applyCompensationCap) {
    EntityPtr record = CodeLimitRecord(type);
    if (!record) return 0;  // no limit of this type on the check date
    return BracketAmountOf(record, type, rate, applyCompensationCap);
}

double CEPaycheck::BracketAmountOf(IKVTEntity* record, const CString& type, double rate, LONG applyCompensationCap) {
    try {
        COleDateTime checkDate = GetCheckDate();
        using Limit = IKVTSCodeLimit;
        const OwnMembers<Limit> limitOf(record, IID_IKVTSCodeLimit);
        double result = limitOf.Double(&Limit::get_baseLimit, "baseLimit");
        EntityPtr employee = GetEmployee();
        // The employee is this system's own record: its members are read through its interface.
        _com_ptr_t<IKVTEmployee> person = vosk::paycheck::QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
        DATE born = person ? Read(person.GetInterfacePtr(), &IKVTEmployee::get_birthDate)
                           : links::AsDouble(links::LateCall(employee, "birthDate"));
        COleDateTime birth(born);
        if (static_cast<DATE>(birth) > 0 && birth.GetStatus() == COleDateTime::valid) {
            int age = Age(COleDateTime(checkDate.GetYear(), 12, 31, 0, 0, 0), birth);
            double firstAge = limitOf.Double(&Limit::get_firstAge, "firstAge");
            double firstLimit = limitOf.Double(&Limit::get_firstAgeLimit, "firstAgeLimit");
            double lower = limitOf.Double(&Limit::get_secondBandLowerAge, "secondBandLowerAge");
            double upper = limitOf.Double(&Limit::get_secondBandUpperAge, "secondBandUpperAge");
            double bandLimit = limitOf.Double(&Limit::get_secondBandLimit, "secondBandLimit");
            double above = limitOf.Double(&Limit::get_limitAboveSecondBand, "limitAboveSecondBand");
            bool firstBand = firstAge > 0 && firstLimit > 0 && age >= firstAge;
            if (lower == 0 && upper == 0 && bandLimit == 0 && above == 0) {
                if (firstBand) result = firstLimit;
            } else if (firstBand && age < lower) {
                result = firstLimit;
            } else if (lower <= age && age <= upper) {
                result = bandLimit;
            } else if (age > upper) {
                result = above;
            }
        }
        if (applyCompensationCap) {
            double periods = 52;
            try {
                CString frequency = links::AsText(links::LateCall(employee, "payFrequency"));
                CollectionPtr frequencies =
                    links::AsCollection(links::LateCall(GetCompany(), vosk::paycheck::company::kPayFrequencies));
                if (frequencies) periods = MemberDouble(ItemKey(frequencies, frequency), "TaxPeriods");
            } catch (const _com_error&) {
                periods = 52;
            }
            if (periods == 0) periods = 52;
            auto payDate = [&]() -> DATE {
                CString option =
                    links::AsText(links::LateCall(GetCompany(), vosk::paycheck::company::kRateStartDateOption));
                return option == "Entered Date" ? static_cast<DATE>(checkDate) : static_cast<DATE>(GetRateStartDate());
            };
            double salary = 0, baseRate = 0;
            try {
                salary = links::AsDouble(links::LateCall(employee, "Salary", {_variant_t(payDate(), VT_DATE)}));
            } catch (const _com_error&) {
                salary = 0;
            }
            try {
                baseRate = links::AsDouble(links::LateCall(employee, "BaseRate", {_variant_t(payDate(), VT_DATE)}));
            } catch (const _com_error&) {
                baseRate = 0;
            }
            double annual = salary != 0
                                ? salary * periods
                                : baseRate * links::AsDouble(links::LateCall(employee, "defaultHours")) * periods;
            double compensation = limitOf.Double(&Limit::get_compensationLimit, "compensationLimit");
            if (compensation != 0 && annual != 0 && annual > compensation && rate > 0 && rate <= 25) {
                double cap = ::round(compensation * rate / 100, 2);
                if (result > cap) result = cap;
            }
        }
        return result;
    } catch (const _com_error& e) {
        // The type has a limit on the check date that could not be read: the deduction goes on
        // without it, but not silently.
        try {
            Say(Sink(), &IKVTProgress::AddWarning,
                "The annual limit of deduction type " + type + " could not be read; it was not applied.");
        } catch (const _com_error&) {
        }
        (void)e;
        return 0;
    }
}

// ------------------------------------------------------------------------------ posting

bool CEPaycheck::DeductionDue(IKVTEDed* ded, IKVTEntity* code, const CString& dcode, LONG bPretax) {
    PaycheckPtr self = GetPaycheckPtr();
    IKVTEPaycheck* pay = self.GetInterfacePtr();
    CString blocks;
    links::Check(vosk::voskole::ReadFieldText(*this, kDedBlocksField, &blocks));
    if (!blocks.IsEmpty() && ReadWith<LONG>(pay, &IKVTEPaycheck::get_IsBlocked, "D", dcode) != 0) return false;
    // The record's pretax flag is its code's: read from the code the caller already holds.
    const CodeMembers codeOf(code);
    bool pretax = codeOf.Long(CodeMembers::Flag::Pretax) != 0;
    if (pretax != (bPretax != 0)) return false;
    DATE begin = Read(pay, &IKVTEPaycheck::get_beginDate), end = Read(pay, &IKVTEPaycheck::get_endDate);
    bool due = ReadWith<LONG>(ded, &IKVTEDed::get_IsTimeForEvent, static_cast<DATE>(GetDeductionStartDate()), begin, end) != 0;
    if (codeOf.Long(CodeMembers::Flag::UsePayPeriod) == 1) {
        DATE start = Read(ded, &IKVTEDed::get_startDate), stop = Read(ded, &IKVTEDed::get_endDate);
        due = (begin <= start && start <= end) || (begin <= stop && stop <= end) || (start <= begin && end <= stop);
    }
    if (!due) return false;
    CString restriction = codeOf.Read(CodeMembers::Text::CalendarCode);
    if (!restriction.IsEmpty()) {
        EntityPtr current = links::AsEntity(links::LateCall(GetCompany(), vosk::paycheck::company::kCurrentCalendar));
        CString value = current ? MemberText(current, "CalendarCode") : CString();
        if (restriction != value) return false;
    }
    return true;
}

HRESULT CEPaycheck::PostDeductions(LONG bPretax) {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    // A failure names the deduction being posted, then the failing call's description.
    CString failure = "Error posting deductions.";
    return RunReported(sink, failure, [&] {
        PaycheckPtr self = GetPaycheckPtr();
        CollectionPtr deductions = EmployeeCollection("Deductions");
        // The system's list of type limits, asked for by the first deduction that has a type and
        // used by the rest of the stage (the system answers each request with the list it keeps,
        // and a payroll does not write limits). A list that cannot be read gives no limits, as
        // CodeLimitRecord answers.
        CollectionPtr limits;
        bool limitsRead = false;
        auto limitOf = [&](const CString& type) -> EntityPtr {
            if (!limitsRead) {
                try {
                    limits = SystemCodeLimits(GetSystem());
                } catch (const _com_error&) {
                    limits = nullptr;
                }
                limitsRead = true;
            }
            return CodeLimitOf(limits, type, GetCheckDate());
        };
        for (LONG i = 0; i < Count(deductions); ++i) {
            _com_ptr_t<IKVTEDed> ded = DedAt(deductions, i);
            CString dcode = DedCodeOf(ded);
            failure = "Error posting deduction " + dcode + ".";
            EntityPtr code = CompanyDeductionCodeOf(ded, dcode);
            if (!DeductionDue(ded, code, dcode, bPretax)) continue;

            DetailPtr line = AddDeductionDetail(ded);
            CString calcCode = CalcCodeOf(ded);
            // A code that cannot be evaluated would leave the rate on the line as if it were the
            // amount: the stage fails instead of posting a wrong figure.
            HRESULT calc = EvaluateCalcCode(line, calcCode);
            if (FAILED(calc)) {
                Say(sink, &IKVTProgress::AddError,
                    "Failed to evaluate calculation code '" + calcCode + "' of deduction " + dcode + ".");
                _com_issue_error(calc);
            }
            double amount = Read(line.GetInterfacePtr(), &Line::get_amount);
            links::Check(line->put_amount(0));  // the year to date with this check must not count it
            amount = BoundDeduction(ded, line, amount);

            double limit = 0, group = 0;
            CString type = DedTypeOf(code);
            if (!type.IsEmpty()) {
                // The type's limit record serves both the limit and the types that share it.
                EntityPtr limitRecord = limitOf(type);
                double rate = Read(line.GetInterfacePtr(), &Line::get_rate);
                LONG cap = CodeMembers(code).Long(CodeMembers::Flag::CompensationLimit);
                if (limitRecord) limit = BracketAmountOf(limitRecord, type, rate, cap);
                // The types sharing the limit matter only to a type that has one.
                if (limit != 0) {
                    CString shared;
                    try {
                        shared = OwnMembers<IKVTSCodeLimit>(limitRecord, IID_IKVTSCodeLimit)
                                     .Text(&IKVTSCodeLimit::get_sharedTypes, "sharedTypes");
                    } catch (const _com_error&) {
                        shared.Empty();
                    }
                    group = LimitGroupTotal(type, shared, true, false, false);
                }
            }
            links::Check(line->put_amount(CutToLimit(limit, group, amount)));

            HRESULT script = EvaluateScriptCalcCode(line, calcCode, ded);
            if (FAILED(script)) {
                Say(sink, &IKVTProgress::AddError,
                    "Failed to evaluate script calculation code '" + calcCode + "' of deduction " + dcode + ".");
                _com_issue_error(script);
            }
            amount = Read(line.GetInterfacePtr(), &Line::get_amount);
            links::Check(line->put_amount(0));
            amount = BoundDeduction(ded, line, amount);
            links::Check(line->put_amount(CutToLimit(limit, group, amount)));

            const CodeMembers codeOf(code);
            if (codeOf.Long(CodeMembers::Flag::PaidViaDirectDeposit) != 0) {
                if (Read(ded.GetInterfacePtr(), &IKVTEDed::get_agency).IsEmpty())
                    links::Check(ded->put_agency(Bstr(codeOf.Read(CodeMembers::Text::DefaultAgency))));
                if (Read(self.GetInterfacePtr(), &IKVTEPaycheck::get_dirDepBlocked) == 0) {
                    DetailPtr deposit = AddDeductionDirectDepositDetail(ded);
                    _variant_t identity;
                    links::Check(EntityPtr(deposit)->get_IdentityFieldValue(&identity));
                    links::Check(line->put_relatedGuidfield(Bstr(links::AsText(identity))));
                    links::Check(deposit->put_amount(0));
                }
            }
        }
    });
}

// ------------------------------------------------------------------------------ arrears

HRESULT CEPaycheck::MakeupShortfall() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, nullptr, [&] {
        PaycheckPtr self = GetPaycheckPtr();
        IKVTEPaycheck* pay = self.GetInterfacePtr();
        auto net = [&] { return Read(pay, &IKVTEPaycheck::get_NetPay); };
        if (Read(pay, &IKVTEPaycheck::get_IsManual) == 1 || Read(pay, &IKVTEPaycheck::get_IsThirdParty) == 1 ||
            Read(pay, &IKVTEPaycheck::get_IsReversal) == 1)
            return;
        DATE checkDate = GetCheckDate();
        CollectionPtr deductions = EmployeeCollection("Deductions");
        // Nothing is made up from a check without net pay. The net pay is first asked at the
        // first arrear: the deductions before it change nothing, and most checks have none.
        bool netChecked = false;
        for (LONG i = 0; i < Count(deductions); ++i) {
            _com_ptr_t<IKVTEDed> ded = DedAt(deductions, i);
            IKVTEDed* d = ded.GetInterfacePtr();
            double arrear = Read(d, &IKVTEDed::get_arrear);
            if (arrear == 0) continue;
            if (!netChecked) {
                if (net() <= 0) return;
                netChecked = true;
            }
            CString dcode = Read(d, &IKVTEDed::get_dcode);
            if (ReadWith<LONG>(pay, &IKVTEPaycheck::get_IsBlocked, "D", dcode) != 0) continue;
            LONG active = 0;
            links::Check(EntityPtr(ded)->get_IsActive(checkDate, &active));
            if (!active) continue;
            EntityPtr code = CompanyCodeOf(d);
            if (MemberLong(code, "makeup") == 0) continue;

            double makeup = arrear;
            double goalBalance = Read(d, &IKVTEDed::get_GoalBalance);
            double current = ReadWith<double>(pay, &IKVTEPaycheck::get_CurrentAmount, "D", dcode);
            bool goalCut = false;
            if (goalBalance > 0 && makeup + current > goalBalance) {
                makeup = goalBalance - current;
                goalCut = true;
            }
            links::Check(d->CheckCurrentAmountBounds(makeup, &makeup));
            if (makeup > net()) makeup = net();

            CString type = DedTypeOf(code);
            if (!type.IsEmpty()) {
                double limit = LookupBracketAmount(type, Read(d, &IKVTEDed::get_rate), MemberLong(code, "compensationLimit"));
                if (limit != 0) {
                    double group = LimitGroupTotal(type, SharedLimitTypes(type), false, true, true);
                    makeup = CutToLimit(limit, group, makeup);
                }
            }
            if (makeup == 0) continue;

            DetailPtr line = AddDeductionDetail(d);
            links::Check(line->put_amount(0));
            if (Read(d, &IKVTEDed::get_annualMaximum) != 0) {
                double ytd = GetYtdAmount(Read(line.GetInterfacePtr(), &Line::get_det),
                                          Read(line.GetInterfacePtr(), &Line::get_detCode), true);
                links::Check(d->CheckYearToDateBounds(makeup, ytd, &makeup));
            }
            links::Check(line->put_amount(makeup));
            DetailPtr dropped = CopyDetail(line);
            links::Check(dropped->put_IsDropped(1));
            links::Check(dropped->put_amount(-Read(dropped.GetInterfacePtr(), &Line::get_amount)));
            // When the goal is what limited the make-up, the goal is reached and the rest of the
            // arrear is settled with it. Without a goal cut (or with nothing collected) the arrear
            // that was not taken stays owed.
            if (goalCut && makeup > 0 && makeup == goalBalance - current && arrear > makeup)
                links::Check(dropped->put_amount(-arrear));
            if (MemberLong(code, "IsPretax") != 0) {
                // The taxes are figured again with the new pretax line; as in the first tax
                // stage, a failure there is the tax stage's to report.
                m_bTaxablesCalculated = false;
                CalculateTaxes(0);
            }
        }
    });
}

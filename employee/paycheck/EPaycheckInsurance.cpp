// Insurance deductions (stages 10 and 14): for each insurance enrolment covering the check, the
// employee's share of the premium as a deduction line and the employer's contribution as an
// earning line, with payee payment lines, after refreshing the enrolment's figured amounts when
// the plan, the employee's age or pay, or the enrolment itself has made them stale (the refreshed
// figures are stored by the check's commit, with the check). The per-period figures, coverage
// window and age come from the enrolment's own calculations.
#include <cmath>
#include <exception>
#include <optional>

#include "employee/benefits/EIns.h"
#include "employee/benefits/InsPlanReads.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/fieldreads.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paycheck::stages;
using namespace vosk::benefits;

namespace {

using Line = IKVTEPaycheckDetail;

// The check's list of blocked deduction codes: an empty one (most checks') blocks nothing.
const vosk::voskole::FieldSite kDedBlocksField("dedBlocks");

// The enrolment's fields the stage reads, each found once per class.
const vosk::voskole::FieldSite kDeduct("deduct");
const vosk::voskole::FieldSite kS125("s125");
const vosk::voskole::FieldSite kCalculatedDeductionDate("calculatedDeductionDate");
const vosk::voskole::FieldSite kLastDate("lastDate");
const vosk::voskole::FieldSite kStartDate("startDate");
const vosk::voskole::FieldSite kOvContribution("ovContribution");
const vosk::voskole::FieldSite kOvERContributionMax("ovERContributionMax");
const vosk::voskole::FieldSite kOvPremiumAmount("ovPremiumAmount");
const vosk::voskole::FieldSite kSame3rdPartyAccount("same3rdPartyAccount");
const vosk::voskole::FieldSite kOvDedFreqCalc("ovDedFreqCalc");
const vosk::voskole::FieldSite kBankAccount3rdParty("bankAccount3rdParty");
const vosk::voskole::FieldSite kBankAccount3rdPartyER("bankAccount3rdPartyER");

bool Valid(DATE d) { return IsGood(COleDateTime(d)); }

COleDateTime LastDayOf(const COleDateTime& d) {
    COleDateTime first(d.GetYear(), d.GetMonth(), 1, 0, 0, 0);
    int year = d.GetMonth() == 12 ? d.GetYear() + 1 : d.GetYear();
    int month = d.GetMonth() == 12 ? 1 : d.GetMonth() + 1;
    return COleDateTime(COleDateTime(year, month, 1, 0, 0, 0).m_dt - 1);
}

}  // namespace

// ------------------------------------------------------------------------------ pure rules

CEPaycheck::MonthPosition CEPaycheck::PayPositionInMonth(DATE checkDate, const CString& payFrequency) {
    MonthPosition position;
    COleDateTime check(checkDate);
    if (payFrequency == "W" || payFrequency == "B") {
        int step = payFrequency == "W" ? 7 : 14;
        auto sameMonth = [&](DATE d) {
            COleDateTime t(d);
            return t.GetYear() == check.GetYear() && t.GetMonth() == check.GetMonth();
        };
        DATE first = checkDate;
        while (sameMonth(first - step)) first -= step;
        DATE last = first;
        position.periods = 1;
        while (sameMonth(last + step)) {
            last += step;
            ++position.periods;
        }
        position.last = COleDateTime(last).GetDay() == check.GetDay();
        position.fifth = position.last && position.periods == (payFrequency == "W" ? 5 : 3);
    } else if (payFrequency == "S") {
        position.periods = 2;
    } else {
        position.annualize = true;
    }
    return position;
}

double CEPaycheck::CapEmployerContribution(double amount, double monthToDate, double maximum,
                                           const CString& planSpreading) {
    if (monthToDate > 0 && maximum > 0 && monthToDate + amount > maximum && planSpreading != "Annualize") {
        double left = maximum - monthToDate;
        return left < 0 ? 0 : left;
    }
    return amount;
}

double CEPaycheck::CapElection(double amount, double election, double taken) {
    if (taken >= election) return 0;
    if (amount + taken > election) return election - taken;
    return amount;
}

// ------------------------------------------------------------------------------ helpers

void CEPaycheck::NoteFiguredEnrolment(IKVTEntity* enrolment) {
    for (const EntityPtr& held : m_figuredEnrolments)
        if (held.GetInterfacePtr() == enrolment) return;
    m_figuredEnrolments.emplace_back(enrolment);
}

// ------------------------------------------------------------------------------ the stage

HRESULT CEPaycheck::PostInsurance(LONG bPretax) {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, nullptr, [&] {
        PaycheckPtr self = GetPaycheckPtr();
        IKVTEPaycheck* pay = self.GetInterfacePtr();
        COleDateTime checkDate = GetCheckDate();
        DATE check = checkDate;
        DATE d0 = GetInsuranceStartDate();
        EntityPtr employee = GetEmployee();
        // The employee and its enrolments are this system's own records: their members are called
        // through their interfaces rather than by name.
        _com_ptr_t<IKVTEmployee> person = vosk::paycheck::QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
        if (!person) _com_issue_error(E_NOINTERFACE);
        IKVTEmployee* ee = person.GetInterfacePtr();
        // The employee's number, for a warning only.
        auto id = [&] { return Read(ee, &IKVTEmployee::get_ID); };
        CollectionPtr enrolments;
        {
            IKVTCollection* raw = nullptr;
            links::Check(ee->get_ActiveInsurance(d0, &raw));
            enrolments = CollectionPtr(raw, false);
        }
        if (!enrolments) return;
        // Read once, by the first enrolment that needs it: the employee's pay frequency does not
        // change in the stage.
        CString payFrequency;
        bool payFrequencyRead = false;
        auto frequency = [&]() -> const CString& {
            if (!payFrequencyRead) {
                payFrequency = Read(ee, &IKVTEmployee::get_payFrequency);
                payFrequencyRead = true;
            }
            return payFrequency;
        };
        auto info = [&](const CString& text) { Say(sink, &IKVTProgress::UpdateInfo, text); };
        for (LONG i = 0; i < Count(enrolments); ++i) {
            EntityPtr ins = ItemAt(enrolments, i);
            _com_ptr_t<IKVTEIns> insRecord = vosk::paycheck::QueryAs<IKVTEIns>(ins, IID_IKVTEIns);
            if (!insRecord) continue;
            IKVTEIns* enrolment = insRecord.GetInterfacePtr();
            CEIns* own = dynamic_cast<CEIns*>(enrolment);
            // What the enrolment had to warn of while the stage worked on it (covered people it
            // left out) goes to the paycheck's warnings, however the enrolment's turn ends.
            struct Warnings {
                CEIns* own;
                IKVTProgress* sink;
                ~Warnings() {
                    if (!own) return;
                    for (const CString& text : own->TakeWarnings())
                        if (sink) sink->AddWarning(Bstr(text));
                }
            } warnings{own, sink.GetInterfacePtr()};
            // The enrolment's fields: where they are stored for this system's own enrolment, by
            // name for another.
            auto number = [&](const vosk::voskole::FieldSite& field) {
                if (!own) return FieldNumber(ins, field.Name());
                double v = 0;
                links::Check(vosk::voskole::ReadFieldDouble(*own, field, &v));
                return v;
            };
            auto text = [&](const vosk::voskole::FieldSite& field) {
                if (!own) return FieldText(ins, field.Name());
                CString v;
                links::Check(vosk::voskole::ReadFieldText(*own, field, &v));
                return v;
            };
            // 1-3: deduct, plan, pass and code, coverage. The stage runs once for the pretax
            // enrolments and once for the others: which pass an enrolment belongs to is told
            // before its coverage window is worked out, so that each enrolment's window is worked
            // out in its own pass only. The window answers without failing, so a failure to
            // tell the pass is raised after it, for an enrolment it covers, as it always was.
            if (number(kDeduct) == 0) continue;
            // A section 125 enrolment is posted in the pretax pass only: the other pass passes it
            // by before looking up its plan (which would end in the same skip).
            if (own && !bPretax && number(kS125) == 1) continue;
            // This system's own enrolment keeps what its members read (its plans, the plan date,
            // the pay periods, the covered people) while the stage works on it in this pass:
            // nothing the stage does before a script runs changes them, and the coverage end, the
            // age, the recalculation, its save and the amounts would each read them again. The
            // stage reads the plan the members keep; a script is handed a copy of its own.
            std::optional<CEIns::CallScope> keep;
            if (own) keep.emplace(*own);
            auto planCopy = [&] {
                IKVTEntity* raw = nullptr;
                return SUCCEEDED(enrolment->get_CInsPlan(d0, &raw)) ? EntityPtr(raw, false) : EntityPtr();
            };
            EntityPtr plan = own ? own->PlanOn(d0) : planCopy();
            if (!plan) continue;
            const bool s125 = number(kS125) == 1;
            if (s125 && !bPretax) continue;
            CString dcode;
            std::exception_ptr passFailure;
            if (!s125) {
                try {
                    dcode = PlanText(plan, PlanTexts::DedCode);
                    LONG pretax = MemberLong(DeductionCode(dcode), "IsPretax");
                    if (!((pretax == 1 && bPretax) || (pretax == 0 && !bPretax))) continue;
                } catch (const _com_error&) {
                    passFailure = std::current_exception();
                }
            }
            DATE coverageStart = ReadWith<DATE>(enrolment, &IKVTEIns::get_CoverageStart, check);
            DATE coverageEnd = ReadWith<DATE>(enrolment, &IKVTEIns::get_CoverageEnd, check);
            if (!(d0 >= coverageStart && d0 <= coverageEnd)) continue;
            if (passFailure) std::rethrow_exception(passFailure);
            if (s125) dcode = PlanText(plan, PlanTexts::s125DedCode);
            CString blocks;
            links::Check(vosk::voskole::ReadFieldText(*this, kDedBlocksField, &blocks));
            if (!blocks.IsEmpty() && ReadWith<LONG>(pay, &IKVTEPaycheck::get_IsBlocked, "D", dcode) != 0) continue;

            // 4: dates the plan needs.
            CString ageBasis = PlanText(plan, PlanTexts::ageBasis);
            DATE seniority = 0;
            if (ageBasis == "B" && !Valid(Read(ee, &IKVTEmployee::get_birthDate)))
                Say(sink, &IKVTProgress::AddWarning,
                    "Warning: Employee " + id() + " has no birth date and it is required for insurance.");
            if (ageBasis == "H") {
                seniority = Read(ee, &IKVTEmployee::get_adjSeniorityDate);
                if (!Valid(seniority)) seniority = Read(ee, &IKVTEmployee::get_hireDate);
                if (!Valid(seniority))
                    Say(sink, &IKVTProgress::AddWarning,
                        "Warning: Employee " + id() + " has no hire date and it is required for insurance.");
            }
            {
                LONG age = 0;
                if (FAILED(enrolment->get_CalcAge(check, &age)))
                    Say(sink, &IKVTProgress::AddWarning, "Warning: Unable to determine insurance age.");
            }

            // 5: spreading and the check's place in its month.
            CString planSpreading = PlanText(plan, PlanTexts::spreadMethod);
            CString spreading = planSpreading;
            MonthPosition position = PayPositionInMonth(check, frequency());
            if (position.annualize) spreading = "Annualize";
            CString override = text(kOvDedFreqCalc);
            if (!override.IsEmpty()) spreading = override;
            if (position.fifth && spreading == "No 5th") continue;

            // The figures are written to the enrolment here and stored by the check's commit,
            // with the check: no write while the check is calculated. A save the enrolment would
            // refuse fails the stage here all the same, with the save's own reasons (the refused
            // save writes nothing).
            auto refresh = [&] {
                ReadWith<LONG>(enrolment, &IKVTEIns::get_CalculateValues, check);
                LONG canSave = 0;
                if (FAILED(ins->get_CanSaveChanges(&canSave)) || !canSave) links::Check(ins->SaveChanges());
                NoteFiguredEnrolment(ins);
            };
            // 6: the plan changed after the amounts were figured.
            try {
                DATE planDate = PlanNumber(plan, PlanNumbers::planDate);
                DATE calculated = number(kCalculatedDeductionDate);
                DATE lastDate = number(kLastDate);
                if (Valid(planDate) && Valid(calculated) && planDate > calculated && check >= planDate &&
                    check >= calculated && (!Valid(lastDate) || planDate >= lastDate)) {
                    info("Calculating employee insurance amounts.");
                    refresh();
                }
            } catch (const _com_error&) {
            }

            CString calcType = PlanText(plan, PlanTexts::calcType);
            if (calcType != "C" && spreading == "Annualize") {
                bool refreshed = false;
                // 7a: the plan's age date came round.
                if (PlanLong(plan, PlanLongs::ageRated) == 1 && (ageBasis == "H" || ageBasis == "B")) {
                    DATE source = ageBasis == "H" ? seniority : Read(ee, &IKVTEmployee::get_birthDate);
                    DATE calculated = number(kCalculatedDeductionDate);
                    if (Valid(source) && Valid(calculated)) {
                        COleDateTime s(source);
                        int year = checkDate.GetYear() - 1;
                        if (s.GetMonth() > checkDate.GetMonth() ||
                            (s.GetMonth() == checkDate.GetMonth() && s.GetDay() > checkDate.GetDay()))
                            year = checkDate.GetYear();
                        DATE anniversary = COleDateTime(year, s.GetMonth(), 1, 0, 0, 0).m_dt + (s.GetDay() - 1);
                        double n = std::floor(check - anniversary), m = std::floor(check - calculated);
                        if (anniversary <= check &&
                            ((n >= 362 && n < 375 && (m >= 300 || m <= 30)) || check == calculated)) {
                            info("Recalculating Employee Deduction Amount based on Plan Age Date.");
                            info("Calculating employee insurance amounts due to a birth date.");
                            refresh();
                            refreshed = true;
                        }
                    }
                }
                // 7b: the employee's pay changed after the amounts were figured.
                if (PlanLong(plan, PlanLongs::compensationBased) == 1 && !refreshed) {
                    EntityPtr rate;
                    try {
                        CString option = links::AsText(
                            links::LateCall(GetCompany(), vosk::paycheck::company::kRateStartDateOption));
                        DATE rateDate = option == "Entered Date" ? check : static_cast<DATE>(GetRateStartDate());
                        rate = ItemKeyDate(EmployeeCollection("Rates"), "Base", rateDate);
                    } catch (const _com_error&) {
                    }
                    if (rate) {
                        DATE calculated = number(kCalculatedDeductionDate);
                        DATE rateStart = FieldNumber(rate, "startDate");
                        if (!Valid(calculated) || (rateStart > calculated && check > calculated)) {
                            info("Recalculating Employee Deduction Amount based on Compensation Change.");
                            info("Calculating employee insurance amounts due to compensation change.");
                            refresh();
                            refreshed = true;
                        }
                    }
                }
                // 7c: never figured, or figured before the enrolment started.
                DATE calculated = number(kCalculatedDeductionDate);
                if (!Valid(calculated) || calculated < number(kStartDate)) {
                    info("Calculating employee insurance amounts.");
                    refresh();
                }
            }

            CString comment = PlanText(plan, PlanTexts::comment);
            CString ecode = PlanText(plan, PlanTexts::erEarnCode);
            if (calcType == "C") {
                if (!PlanText(plan, PlanTexts::ScriptFunction).IsEmpty()) {
                    // The script may change the enrolment: its members read afresh from here on.
                    keep.reset();
                    EntityPtr scriptPlan = own ? planCopy() : plan;
                    if (!scriptPlan) _com_issue_error(E_FAIL);
                    links::Check(EvaluateScriptFunction(employee, scriptPlan, comment, dcode, ecode, ins));
                }
                continue;
            }

            // 8: amounts and lines.
            double employer = ReadWith<double>(enrolment, &IKVTEIns::get_PayPeriodContribution, check);
            double monthToDate = ecode.IsEmpty() ? 0 : GetMtdAmount("E", ecode, true);
            double maximum = number(kOvContribution) == 1 ? number(kOvERContributionMax)
                                                                       : PlanNumber(plan, PlanNumbers::erMonthlyMax);
            employer = CapEmployerContribution(employer, monthToDate, maximum, planSpreading);
            double employee_ = ReadWith<double>(enrolment, &IKVTEIns::get_PayPeriodPremium, check);
            if (PlanLong(plan, PlanLongs::DeductNetOfContribution) == 1) employee_ -= employer;
            if (employee_ < 0) employee_ = 0;
            CString planType = PlanText(plan, PlanTexts::planType);
            if (employee_ > 0 && !dcode.IsEmpty() && (planType == "FSA" || planType == "DepCare")) {
                double election =
                    ::round(Read(ee, &IKVTEmployee::get_TimesPaidPerYear) * number(kOvPremiumAmount), 2);
                COleDateTime start(number(kStartDate));
                double taken = 0;
                if (start.GetMonth() == 1) {
                    taken = GetYtdAmount("D", dcode, true);
                } else {
                    // The months from the enrolment's start before the check's month, each as of
                    // its last day, plus this month with this check; the check's month is counted
                    // once.
                    taken = GetMtdAmount("D", dcode, true);
                    COleDateTime month(start.GetYear(), start.GetMonth(), 1, 0, 0, 0);
                    while (month.m_dt < check && !(month.GetYear() == checkDate.GetYear() &&
                                                   month.GetMonth() == checkDate.GetMonth())) {
                        COleDateTime last = LastDayOf(month);
                        taken += GetMtdAmountAsOf(COleDateTime(last), "D", dcode);
                        month = COleDateTime(last.m_dt + 1);
                    }
                }
                employee_ = CapElection(employee_, election, taken);
            }
            bool dirDepBlocked = Read(pay, &IKVTEPaycheck::get_dirDepBlocked) != 0;
            bool payee = PlanLong(plan, PlanLongs::payeePayment) == 1;
            auto link = [&](DetailPtr& line, LONG share, const CString& code) {
                DetailPtr payment = AddInsuranceDetail(insRecord, share, code);
                _variant_t identity;
                links::Check(payment->get_IdentityFieldValue(&identity));
                links::Check(line->put_relatedGuidfield(Bstr(links::AsText(identity))));
                links::Check(payment->put_amount(0));
            };
            if (employee_ > 0 && !dcode.IsEmpty()) {
                DetailPtr line = AddDetail("D", dcode, 0, employee_);
                links::Check(line->put_Comment(Bstr(comment)));
                links::Check(line->put_TransType(Bstr("I")));
                if (!dirDepBlocked && payee && !text(kBankAccount3rdParty).IsEmpty()) link(line, 0, dcode);
            }
            if (employer != 0 && !ecode.IsEmpty()) {
                DetailPtr line = AddDetail("E", ecode, 0, employer);
                links::Check(line->put_Comment(Bstr(comment)));
                links::Check(line->put_TransType(Bstr("I")));
                bool same = number(kSame3rdPartyAccount) != 0;
                if (!dirDepBlocked && payee &&
                    ((same && !text(kBankAccount3rdParty).IsEmpty()) ||
                     (!same && !text(kBankAccount3rdPartyER).IsEmpty())))
                    link(line, 1, ecode);
            }
        }
    });
}

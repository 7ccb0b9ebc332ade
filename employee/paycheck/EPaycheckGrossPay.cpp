// The gross pay stage and what it runs per line: hours extension of earning and deduction lines
// with the deduction limits and the workers' compensation threshold switch, calculation codes,
// group-term life; the employee's hourly rate for the tax stage; the special pays.
#include <cmath>
#include <vector>

#include "employee/paycheck/EPaycheckEarnings.h"
#include "employee/paycheck/StandardHours.h"
#include "outside/kvtmisc/dates.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

bool SameCents(double a, double b) { return std::fabs(a - b) < 0.005; }

}  // namespace

// ------------------------------------------------------------------------------ the stage

HRESULT CEPaycheck::CalculatePay() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return StageGuard(sink, [&]() -> HRESULT {
        CollectionPtr lines = GetDetailItems();
        // A code the company does not have ends the stage: the line cannot be priced.
        auto code = [&](IKVTCollection* codes, const CString& key, const char* what) {
            try {
                return ItemByKey(codes, key);
            } catch (const _com_error& e) {
                AddError(sink, CString("Failed to find company ") + what + " code '" + key + "'.");
                if (e.Error() == E_ACCESSDENIED) AddError(sink, "Insufficent Rights?");
                throw;
            }
        };
        // First pass: every earning and deduction line extended and its calculation code run. The
        // count is read for every line, so lines a script adds are visited in the same pass.
        for (LONG i = 0; i < CountOf(lines); ++i) {
            DetailPtr line = LineAt(lines, i);
            CString det = Det(line);
            CString calc;
            if (det == "E") {
                ExtendHours(line);
                calc = TextOf(code(GetCompanyEarnings(), DetCode(line), "earning"), "calcCode");
            } else if (det == "D") {
                CollectionPtr deductions = CollectionOf(GetCompany(), vosk::paycheck::company::kDeductionCodes);
                EntityPtr ded = code(deductions, DetCode(line), "deduction");
                ExtendDeductionHours(line, ded);
                calc = TextOf(ded, "calcCode");
            }
            if (calc.IsEmpty()) continue;
            // A failing script leaves the line as it stands; the calculation goes on with the next.
            try {
                RunLineCalcCode(line, calc);
            } catch (const _com_error& e) {
                ReportError(sink, e);
            }
        }
        // Second pass: group-term life and the deductions whose sign turns, once all are extended.
        for (LONG i = 0; i < CountOf(lines); ++i) CalculateGroupTermLife(LineAt(lines, i));
        return S_OK;
    });
}

void CEPaycheck::RunLineCalcCode(IKVTEPaycheckDetail* line, const CString& code, IKVTEntity* record) {
    links::Check(EvaluateScriptCalcCode(line, code, record));
}

// ------------------------------------------------------------------------------ hours extension

namespace {

// Hours times rate for a line with hours and no amount; a line that has an amount keeps it.
// Answers whether it set the amount.
bool ExtendLine(CEPaycheck& paycheck, IKVTEPaycheckDetail* line) {
    double amount = Amount(line);
    double hours = Hours(line);
    if (amount != 0 || hours == 0) return false;
    paycheck.LookupDetailRate(line);
    SetAmount(line, AggressiveRound(hours * Rate(line), 2));
    return true;
}

}  // namespace

HRESULT CEPaycheck::ExtendHours(IKVTEPaycheckDetail* line) {
    if (!line) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    EntityPtr company = GetCompany();
    // Labor fields: raised failures (an unknown job or cost centre) reach the stage.
    if (LongOf(company, "UseRateSourceOrder") == 1) {
        if (LongOf(company, "FillDetailFieldsFromRates") == 1) {
            CollectionPtr rates = CollectionOf(GetEmployee(), "Rates");
            // Its result is not looked at: the line keeps the fields it has.
            GetPaycheckPtr()->UpdatePaycheckDetailFields(line, rates);
        }
        if (Get(line, &IKVTEPaycheckDetail::get_shift).IsEmpty())
            Put(line, &IKVTEPaycheckDetail::put_shift, LookupDetailShift(line));
        if (Get(line, &IKVTEPaycheckDetail::get_wcc).IsEmpty())
            Put(line, &IKVTEPaycheckDetail::put_wcc, LookupDetailWcc(line));
    }
    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        ExtendLine(*this, line);
        CString wcc = Get(line, &IKVTEPaycheckDetail::get_wcc);
        if (wcc.IsEmpty()) return S_OK;
        // The line's straight-time hourly rate: the earning code's factor and addition taken out.
        double factor = 1, addition = 0;
        try {
            EntityPtr earn = ItemByKey(GetCompanyEarnings(), DetCode(line));
            double f = NumberOf(earn, "RateFactor");
            if (f != 0 && f != 1) factor = f;
            double a = NumberOf(earn, "RateAdder");
            if (a != 0) addition = a;
        } catch (const _com_error&) {
        }
        try {
            EntityPtr cls = ItemByKey(CollectionOf(company, "WorkersCompClasses"), wcc);
            CString alternate = TextOf(cls, "AlternateCode");
            double threshold = NumberOf(cls, "ThresholdRate");
            if (LongOf(cls, "SkipThreshold") != 0 || alternate.IsEmpty() || threshold == 0) return S_OK;
            double hours = Hours(line);
            if (hours <= 0) return S_OK;
            double x = Amount(line) / hours / factor - addition;
            if (::round(x, 6) >= threshold) Put(line, &IKVTEPaycheckDetail::put_wcc, alternate);
        } catch (const _com_error&) {
        }
        return S_OK;
    } catch (const _com_error& e) {
        AddError(sink, "Failed to extend hours times payrate");
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}

HRESULT CEPaycheck::ExtendDeductionHours(IKVTEPaycheckDetail* line, IKVTEntity* deductionCode) {
    if (!line || !deductionCode) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    CString det = Det(line);
    CString code = DetCode(line);
    double perCheck = NumberOf(deductionCode, "CheckLimit");
    double annual = NumberOf(deductionCode, "YearLimit");
    CString dedType = TextOf(deductionCode, "DedType");
    LONG option = LongOf(deductionCode, "compensationLimit");
    PaycheckPtr self = GetPaycheckPtr();
    auto current = [&] {
        double c = 0;
        links::Check(self->get_CurrentAmount(_bstr_t(static_cast<const char*>(det)),
                                             _bstr_t(static_cast<const char*>(code)), &c));
        return c;
    };
    // Each limit holds on its own: the per-check maximum also on a code without a yearly limit.
    auto limit = [&]() {
        double a = Amount(line);
        if (a == 0) return;
        double yearly = annual;
        if (!dedType.IsEmpty()) {
            double bracket = DeductionTypeLimit(dedType, a, option);
            if (bracket > 0 && (yearly == 0 || yearly > bracket)) yearly = bracket;
        }
        try {
            if (perCheck != 0 && a > perCheck) {
                a = perCheck;
                SetAmount(line, ::round(a, 2));
            }
            if (yearly == 0) return;
            double c = current();
            double ytd = YearToDateAmount(det, code);
            bool several = !SameCents(a, c);
            if (ytd + a > yearly + 0.004) {
                a = ytd >= yearly ? 0 : yearly - ytd;
                SetAmount(line, ::round(a, 2));
            }
            if (!several) return;
            c = current();
            if (c + ytd <= yearly + 0.004) return;
            // Other lines of the code are cut, in collection order, until the year's total fits.
            _com_ptr_t<IUnknown> me = QueryAs<IUnknown>(line, IID_IUnknown);
            CollectionPtr lines = GetDetailItems();
            for (LONG i = 0; i < CountOf(lines) && c + ytd > yearly + 0.004; ++i) {
                DetailPtr other = LineAt(lines, i);
                // Lines are told apart as objects: lines not yet saved all carry subTrans 0.
                if (QueryAs<IUnknown>(other, IID_IUnknown).GetInterfacePtr() == me.GetInterfacePtr()) continue;
                if (Det(other) != det || DetCode(other) != code) continue;
                LONG dropped = 0;
                links::Check(other->get_IsDropped(&dropped));
                if (dropped) continue;
                double v = Amount(other);
                if (v == 0) continue;
                double rest = c - v;
                if (ytd + rest > yearly) {
                    SetAmount(other, 0);
                    c = rest;
                } else {
                    double n = ::round(yearly - (ytd + rest), 2);
                    SetAmount(other, n);
                    c -= v - n;
                }
            }
        } catch (const _com_error&) {
            // What was written stays; the extension goes on.
        }
    };
    limit();
    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        // An amount found by hours times rate is held to the same limits.
        if (ExtendLine(*this, line)) limit();
        return S_OK;
    } catch (const _com_error& e) {
        AddError(sink, "Failed to extend hours times payrate");
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}

double CEPaycheck::DeductionTypeLimit(const CString& dedType, double amount, LONG option) {
    return LookupBracketAmount(dedType, amount, option);
}

double CEPaycheck::YearToDateAmount(const CString& det, const CString& detCode) {
    return GetYtdAmount(kvt_bstr_t(static_cast<const char*>(det)), kvt_bstr_t(static_cast<const char*>(detCode)), false);
}

// ------------------------------------------------------------------------------ group-term life

namespace {

struct CostBand {
    double upperAge;
    double costPerThousand;  // a year's cost of 1,000 of coverage
};

// The cost bands of group-term life coverage in force at `date`: the system's taxable-benefit
// record "GTL", whose bands are each an upper age and the monthly cost of 1,000 of coverage (the
// published table); a band with no upper age is the last, for every older age. Raises E_FAIL when
// no record is in force.
std::vector<CostBand> GroupTermLifeBands(IKVTEntity* system, DATE date) {
    CollectionPtr benefits = CollectionOf(system, "TaxableBenefits");
    IKVTEntity* raw = nullptr;
    HRESULT hr = benefits ? benefits->get_ItemByKeyDate(_bstr_t("GTL"), date, &raw) : E_FAIL;
    EntityPtr record(raw, false);
    if (FAILED(hr) || !record) _com_issue_error(E_FAIL);
    std::vector<CostBand> bands;
    for (int band = 1; band <= 15; ++band) {
        _variant_t which(static_cast<LONG>(band));
        double upper = links::AsDouble(links::LateCall(record, "BandMaxAge", {which}));
        double monthly = links::AsDouble(links::LateCall(record, "BandValue", {which}));
        if (upper == 0 && monthly == 0) break;
        bands.push_back({upper == 0 ? 1e9 : upper, monthly * 12});
        if (upper == 0) break;
    }
    if (bands.empty()) _com_issue_error(E_FAIL);
    return bands;
}

}  // namespace

HRESULT CEPaycheck::CalculateGroupTermLife(IKVTEPaycheckDetail* line) {
    if (!line) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    return links::Guard([&]() -> HRESULT {
        CString det = Det(line);
        if (det == "E") {
            EntityPtr earn = ItemByKey(GetCompanyEarnings(), DetCode(line));
            CString type = TextOf(earn, "earnType");
            if (type == "GTL") {
                double coverage = Hours(line);
                SetHours(line, 0);
                SetRate(line, 0);
                SetAmount(line, 0);
                COleDateTime checkDate = GetCheckDate();
                std::vector<CostBand> bands;
                try {
                    bands = GroupTermLifeBands(GetSystem(), checkDate.m_dt);
                } catch (const _com_error&) {
                    AddWarning(Sink(), "No group-term life cost table in force at the check date; '" + DetCode(line) +
                                           "' is left at 0.");
                    throw;
                }
                COleDateTime birth(DateOf(GetEmployee(), "birthDate"));
                if (!IsGood(birth)) return S_OK;
                // The age the employee reaches in the calendar year of the check.
                COleDateTime yearEnd(checkDate.GetYear(), 12, 31, 0, 0, 0);
                int age = Age(yearEnd, birth);
                double units = ::round((coverage - 50000) / 1000, 1);
                if (units <= 0) return S_OK;
                double cost = 0;
                for (const CostBand& band : bands)
                    if (band.upperAge >= age) {
                        cost = band.costPerThousand;
                        break;
                    }
                double periods = 0;
                links::Check(GetPaycheckPtr()->get_TaxPeriods(&periods));
                if (periods == 0) periods = 52;
                SetAmount(line, ::round(cost * units / periods, 2));
            } else if (type == "Memo Hours") {
                SetAmount(line, 0);
            }
        } else if (det == "D") {
            EntityPtr ded = ItemByKey(CollectionOf(GetCompany(), vosk::paycheck::company::kDeductionCodes), DetCode(line));
            CString type = TextOf(ded, "DedType");
            type.MakeUpper();
            if (type.Left(3) == "ADD") SetAmount(line, -Amount(line));
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ hourly rate

double CEPaycheck::GetHourlyRate(IKVTEntity* tax) {
    if (!tax) _com_issue_error(E_POINTER);
    EntityPtr employee = GetEmployee();
    CString autoPay = TextOf(employee, "autoPay");
    CString tipped = TextOf(employee, "tipped");
    if (autoPay != "Salary" && tipped.IsEmpty()) {
        double rate = 0;
        try {
            rate = links::AsDouble(links::LateCall(employee, "BaseRate", {_variant_t(GetCheckDate().m_dt, VT_DATE)}));
        } catch (const _com_error&) {
            rate = 0;
        }
        if (rate != 0) return rate;
    }
    _bstr_t tcode(static_cast<const char*>(TextOf(tax, "tcode")));
    PaycheckPtr self = GetPaycheckPtr();
    double hours = 0;
    links::Check(self->get_TaxableHours(tcode, &hours));
    if (hours == 0 && autoPay == "Salary") {
        // A salaried employee without taxable hours works a standard period.
        hours = vosk::paycheck::StandardPeriodHours(GetCompany(), employee);
    }
    double overtimeHours = 0, overtimeAmount = 0, wages = 0;
    links::Check(self->get_OvertimeHours(&overtimeHours));
    links::Check(self->get_OvertimeAmount(&overtimeAmount));
    links::Check(self->get_Taxable(tcode, &wages));
    hours -= overtimeHours;
    wages -= overtimeAmount;
    if (std::fabs(hours) < 1e-9) return 0;
    return wages / hours;
}

// ------------------------------------------------------------------------------ special pays

HRESULT CEPaycheck::PostSpecialPays() {
    _com_ptr_t<IKVTProgress> sink = Sink();
    return StageGuard(sink, [&]() -> HRESULT {
        CollectionPtr lines = GetDetailItems();
        PaycheckPtr self = GetPaycheckPtr();
        // The average hourly pay is taken once, before any premium: a weighted premium is not pay
        // at the regular rate, so it must not raise the rate of the lines after it.
        bool averaged = false;
        double average = 0;
        for (LONG i = 0; i < CountOf(lines); ++i) {
            DetailPtr line = LineAt(lines, i);
            if (Det(line) != "E") continue;
            CString type = TextOf(ItemByKey(GetCompanyEarnings(), DetCode(line)), "earnType");
            if (type == "OT-Weighted") {
                if (!averaged) {
                    double pay = 0, hours = 0;
                    links::Check(self->get_TotalPay(&pay));
                    links::Check(self->get_TotalHours(&hours));
                    average = hours != 0 ? pay / hours : 0;
                    averaged = true;
                }
                if (average == 0) continue;
                SetAmount(line, ::round(Amount(line) + average * Hours(line) / 2, 2));
            } else if (type == "Memo Hours") {
                SetAmount(line, 0);
            }
        }
        return S_OK;
    });
}

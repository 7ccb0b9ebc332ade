// The pay rate of a line that has hours and no amount: the lookup by the company's rate source
// order (candidates from the line, its earning code, job, shift and cost centres, one selected and
// adjusted) and the lookup by rate code (a fixed cascade with the job's, shift's and earning
// code's additions and factors).
#include "employee/paycheck/EPaycheckEarnings.h"
#include "outside/components/company/VoskCompany.h"
#include "outside/kvtmisc/dates.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;

namespace {

// The date at which the employee's rate records are chosen for a line.
DATE RateDate(CEPaycheck& paycheck, IKVTEPaycheckDetail* line, IUnknown* company) {
    if (links::OwnMembers<IKVTCompany>(company, IID_IKVTCompany)
            .Long(&IKVTCompany::get_RatesByDetailBeginDate, "RatesByDetailBeginDate") == 1) {
        COleDateTime begin(GetDate(line, &IKVTEPaycheckDetail::get_beginDate));
        if (IsGood(begin)) return begin.m_dt;
    }
    return paycheck.GetRateStartDate().m_dt;
}

double BaseRate(CEPaycheck& paycheck, DATE date) {
    EntityPtr employee = paycheck.GetEmployee();
    if (_com_ptr_t<IKVTEmployee> own = vosk::paycheck::QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee)) {
        double rate = 0;
        links::Check(own->get_BaseRate(date, &rate));
        return rate;
    }
    return links::AsDouble(links::LateCall(paycheck.GetEmployee(), "BaseRate", {_variant_t(date, VT_DATE)}));
}

// The rate of the employee's record of `code` in force at `date`; 0 when the employee has none.
// Other failures are raised.
double EmployeeCodeRate(CEPaycheck& paycheck, const CString& code, DATE date) {
    CollectionPtr rates = CollectionOf(paycheck.GetEmployee(), "Rates");
    IKVTEntity* raw = nullptr;
    HRESULT hr = rates->get_ItemByKeyDate(_bstr_t(static_cast<const char*>(code)), date, &raw);
    EntityPtr record(raw, false);
    if (hr == E_INVALIDARG || (SUCCEEDED(hr) && !record)) return 0;
    links::Check(hr);
    return NumberOf(record, "rate");
}

CString EmployeeField(CEPaycheck& paycheck, const char* name) { return TextOf(paycheck.GetEmployee(), name); }

struct Candidate {
    double rate = 0;
    CString code;
    double addition = 0;
    double factor = 0;
};

// Fills a candidate from the source its letter names; a failure keeps what was read before it.
void FillCandidate(CEPaycheck& paycheck, IKVTEPaycheckDetail* line, char letter, Candidate& c) {
    EntityPtr company = paycheck.GetCompany();
    try {
        switch (letter) {
            case 'a': c.rate = Rate(line); return;
            case 'b': c.code = Get(line, &IKVTEPaycheckDetail::get_rateCode); return;
            case 'c': {
                CString key = DetCode(line);
                if (key.IsEmpty()) return;
                EntityPtr earn = ItemByKey(paycheck.GetCompanyEarnings(), key);
                c.rate = NumberOf(earn, "rate");
                c.code = TextOf(earn, "RateCode");
                c.addition = NumberOf(earn, "RateAdder");
                c.factor = NumberOf(earn, "RateFactor");
                return;
            }
            case 'd': {
                CString key = Get(line, &IKVTEPaycheckDetail::get_jobCode);
                if (key.IsEmpty()) key = EmployeeField(paycheck, "jobCode");
                if (key.IsEmpty()) return;
                EntityPtr job = ItemByKey(CollectionOf(company, "Jobs"), key);
                c.rate = NumberOf(job, "rate");
                c.code = TextOf(job, "rateCode");
                c.addition = NumberOf(job, "RateAdder");
                c.factor = NumberOf(job, "RateFactor");
                return;
            }
            case 'e': {
                CString key = Get(line, &IKVTEPaycheckDetail::get_shift);
                if (key.IsEmpty()) return;
                EntityPtr shift = ItemByKey(CollectionOf(company, "Shifts"), key);
                c.rate = NumberOf(shift, "rate");
                c.addition = NumberOf(shift, "RateAdder");
                c.factor = NumberOf(shift, "RateFactor");
                return;
            }
            default: {
                if (letter < 'f' || letter > 'j') return;
                int level = letter - 'f' + 1;
                CString key = LineCostCentre(line, level);
                if (key.IsEmpty()) {
                    CString name;
                    name.Format("cc%d", level);
                    key = EmployeeField(paycheck, name);
                }
                if (key.IsEmpty()) return;
                CollectionPtr records = CollectionOf(company, "Departments", {_variant_t(static_cast<LONG>(level))});
                EntityPtr record = ItemByKey(records, key);
                c.rate = NumberOf(record, "rate");
                c.code = TextOf(record, "rateCode");
                return;
            }
        }
    } catch (const _com_error&) {
    }
}

}  // namespace

void CEPaycheck::LookupRate(IKVTEPaycheckDetail* line) {
    if (!line) _com_issue_error(E_POINTER);
    if (Det(line) != "E") return;
    EntityPtr company = GetCompany();
    Candidate highest, lowest, first;
    bool taken = false;
    DATE rateDate = 0;
    try {
        rateDate = RateDate(*this, line, company);
        double base = BaseRate(*this, rateDate);
        highest.rate = base;
        highest.code = "Base";
        lowest = highest;
    } catch (const _com_error&) {
    }
    double sumAdditions = 0, largestAddition = 0, productFactors = 1, largestFactor = 0;
    CString order = TextOf(company, "RateSourceOrder");
    for (int i = 0; i < order.GetLength(); ++i) {
        char letter = order[i];
        if (letter < 'a' || letter > 'j') continue;
        Candidate c;
        FillCandidate(*this, line, letter, c);
        if (c.rate == 0 && !c.code.IsEmpty()) {
            try {
                c.rate = EmployeeCodeRate(*this, c.code, rateDate);
                if (!taken) {
                    first = c;
                    taken = true;
                }
            } catch (const _com_error&) {
                c.rate = 0;
            }
        }
        if (!taken && c.rate > 0) {
            first = c;
            taken = true;
        }
        // Ties keep the earlier candidate, so the base rate wins a tie.
        if (c.rate > highest.rate) highest = c;
        if (c.rate > 0 && (lowest.rate == 0 || c.rate < lowest.rate)) lowest = c;
        sumAdditions += c.addition;
        if (c.factor > 0) productFactors *= c.factor;
        if (c.addition > largestAddition) largestAddition = c.addition;
        if (c.factor > largestFactor) largestFactor = c.factor;
    }
    if (Rate(line) > 0 && LongOf(company, "KeepEnteredRate") == 1) return;

    double rate = 0;
    CString code;
    switch (LongOf(company, "RateSelectionMethod")) {
        case 0: rate = highest.rate, code = highest.code; break;
        case 1: rate = lowest.rate, code = lowest.code; break;
        case 2:
            rate = Rate(line);
            code = Get(line, &IKVTEPaycheckDetail::get_rateCode);
            if (rate == 0 && !code.IsEmpty()) rate = EmployeeCodeRate(*this, code, RateDate(*this, line, company));
            break;
        case 3: rate = first.rate, code = first.code; break;
        default: break;
    }
    if (rate == 0) {
        try {
            rate = BaseRate(*this, RateDate(*this, line, company));
        } catch (const _com_error&) {
            AddError(Sink(), "No Base rate found");
            throw;
        }
    }
    double p = productFactors == 0 ? 1 : productFactors;
    double f = largestFactor == 0 ? 1 : largestFactor;
    switch (LongOf(company, "RateAdjustmentMethod")) {
        case 0: rate = (rate + sumAdditions) * p; break;
        case 1: rate = (rate + sumAdditions) * f; break;
        case 2: rate = (rate + largestAddition) * p; break;
        case 3: rate = (rate + largestAddition) * f; break;
        case 4: rate = rate * p + sumAdditions; break;
        case 5: rate = rate * p + largestAddition; break;
        case 6: rate = rate * f + sumAdditions; break;
        case 7: rate = rate * f + largestAddition; break;
        default: break;
    }
    SetRate(line, rate);
    Put(line, &IKVTEPaycheckDetail::put_rateCode, code);
}

void CEPaycheck::LookupRateByRateCode(IKVTEPaycheckDetail* line) {
    if (!line) _com_issue_error(E_POINTER);
    CString det = Det(line);
    EntityPtr company = GetCompany();
    // The line's company earning code, found once: nothing below changes the line's code.
    EntityPtr earn;
    bool earnFound = false;
    if (Rate(line) == 0 && det == "E") {
        earn = FindByKey(GetCompanyEarnings(), DetCode(line));
        earnFound = true;
        CString jobCode = Get(line, &IKVTEPaycheckDetail::get_jobCode);
        EntityPtr job;
        if (!jobCode.IsEmpty()) {
            try {
                job = ItemByKey(CollectionOf(company, "Jobs"), jobCode);
                CString shift = TextOf(job, "defaultShift");
                if (Get(line, &IKVTEPaycheckDetail::get_shift).IsEmpty() && !shift.IsEmpty())
                    Put(line, &IKVTEPaycheckDetail::put_shift, shift);
            } catch (const _com_error&) {
            }
        }
        if (earn && Get(line, &IKVTEPaycheckDetail::get_rateCode).IsEmpty())
            Put(line, &IKVTEPaycheckDetail::put_rateCode, TextOf(earn, "RateCode"));
        if (job && Get(line, &IKVTEPaycheckDetail::get_rateCode).IsEmpty())
            Put(line, &IKVTEPaycheckDetail::put_rateCode, TextOf(job, "rateCode"));
        DATE rateDate = RateDate(*this, line, company);
        CString rateCode = Get(line, &IKVTEPaycheckDetail::get_rateCode);
        if (!rateCode.IsEmpty()) SetRate(line, EmployeeCodeRate(*this, rateCode, rateDate));
        if (Rate(line) == 0 && earn)
            SetRate(line, links::OwnMembers<IKVTCEarn>(earn, IID_IKVTCEarn).Double(&IKVTCEarn::get_rate, "rate"));
        // The employee's rate records of the line's job, then of its cost centres, in their order.
        auto fromRecords = [&](auto matches) {
            CollectionPtr rates = CollectionOf(GetEmployee(), "Rates");
            LONG count = CountOf(rates);
            for (LONG i = 0; i < count && Rate(line) == 0; ++i) {
                EntityPtr record = ItemAt(rates, i);
                if (InForce(record, rateDate) && matches(record)) SetRate(line, NumberOf(record, "rate"));
            }
        };
        if (Rate(line) == 0 && !jobCode.IsEmpty())
            fromRecords([&](IKVTEntity* record) { return TextOf(record, "jobCode") == jobCode; });
        if (Rate(line) == 0 && job && NumberOf(job, "rate") != 0) SetRate(line, NumberOf(job, "rate"));
        CString centres[5];
        bool anyCentre = false;
        for (int level = 1; level <= 5; ++level) {
            centres[level - 1] = LineCostCentre(line, level);
            anyCentre = anyCentre || !centres[level - 1].IsEmpty();
        }
        if (Rate(line) == 0 && anyCentre)
            fromRecords([&](IKVTEntity* record) {
                for (int level = 1; level <= 5; ++level) {
                    CString name;
                    name.Format("cc%d", level);
                    CString value = TextOf(record, name);
                    if (!value.IsEmpty() && value != centres[level - 1]) return false;
                }
                return true;
            });
        if (Rate(line) == 0) SetRate(line, BaseRate(*this, rateDate));
        if (job) {
            double addition = NumberOf(job, "RateAdder");
            if (addition != 0) SetRate(line, Rate(line) + addition);
            double factor = NumberOf(job, "RateFactor");
            if (factor != 0) SetRate(line, Rate(line) * factor);
        }
    } else if (Rate(line) == 0 && det == "D") {
        CString rateCode = Get(line, &IKVTEPaycheckDetail::get_rateCode);
        if (!rateCode.IsEmpty()) SetRate(line, EmployeeCodeRate(*this, rateCode, RateDate(*this, line, company)));
        if (Rate(line) == 0) {
            CollectionPtr deductions = CollectionOf(company, vosk::paycheck::company::kDeductionCodes);
            SetRate(line, NumberOf(ItemByKey(deductions, DetCode(line)), "rate"));
        }
    }
    if (det != "E") return;
    // The shift's and the earning code's additions and factors, also on a rate the line came with.
    if (!earnFound) earn = FindByKey(GetCompanyEarnings(), DetCode(line));
    CString shiftCode = Get(line, &IKVTEPaycheckDetail::get_shift);
    if (!shiftCode.IsEmpty()) {
        EntityPtr shift = FindByKeyDate(CollectionOf(company, "Shifts"), shiftCode, GetCheckDate().m_dt);
        if (shift) {
            if (Rate(line) == 0) SetRate(line, NumberOf(shift, "rate"));
            double addition = NumberOf(shift, "RateAdder");
            if (addition != 0) SetRate(line, Rate(line) + addition);
            double factor = NumberOf(shift, "RateFactor");
            if (factor != 0) SetRate(line, Rate(line) * factor);
        }
    }
    if (earn) {
        const links::OwnMembers<IKVTCEarn> code(earn, IID_IKVTCEarn);
        double addition = code.Double(&IKVTCEarn::get_RateAdder, "RateAdder");
        if (addition != 0) SetRate(line, Rate(line) + addition);
        double factor = code.Double(&IKVTCEarn::get_RateFactor, "RateFactor");
        if (factor != 0) SetRate(line, Rate(line) * factor);
    }
}

// The prevailing-wage stage: every job-coded earning line whose rate group (the job's, the company's
// or the employee's default) has a matching rate entry is repriced at that entry's rate, and its
// fringes are posted (EPaycheckPrevailingFringes.cpp).
//
// It runs only for a company holding the "Prevailing" service at the level "Full" on the check
// date. The number of lines is read once, so the fringe lines it adds are never repriced.
#include "employee/paycheck/EPaycheckEarnings.h"
#include "employee/paysetup/CompanyLookups.h"
#include "outside/kvtmisc/dates.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;

namespace {

using D = IKVTEPaycheckDetail;

bool SameText(const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }

LONG ActiveAt(IKVTEntity* record, DATE date) {
    LONG active = 0;
    links::Check(record->get_IsActive(date, &active));
    return active;
}

// Whether the company holds the prevailing-wage service in full on `date`. A company without the
// service, or whose services cannot be read, does not.
bool ServedInFull(IUnknown* company, DATE date) {
    try {
        EntityPtr service = links::CompanyServiceOn(company, "Prevailing", date);
        return service && SameText(TextOf(service, "Level"), "Full");
    } catch (const _com_error&) {
        return false;
    }
}

// The employee's process modification; null when the employee has only an unsaved new one.
EntityPtr ProcessModification(IUnknown* employee) {
    EntityPtr modification = links::AsEntity(links::LateCall(employee, "PWProcessModifications"));
    if (!modification) return modification;
    LONG isNew = 0;
    links::Check(modification->get_IsNewObject(&isNew));
    return isNew ? EntityPtr() : modification;
}

// What the set-up says about matching rate entries, read once for the stage.
struct Matching {
    bool classification = false;  // MatchClassification or MatchPosition
    bool costCentres = false;
    CString positionCode;           // the employee's
    CString employeeCostCentres[5];
};

// Whether rate entry `entry` prices the line at the prevailing-wage date.
bool EntryMatches(IKVTEntity* entry, IKVTEPaycheckDetail* line, const CString& detCode, DATE pwDate,
                  const Matching& matching) {
    if (!SameText(TextOf(entry, "ecode"), detCode)) return false;
    if (ActiveAt(entry, pwDate) == 0) return false;
    // A line with a shift needs an entry of that shift; a line without one takes any entry.
    CString shift = Get(line, &D::get_shift);
    if (!shift.IsEmpty() && !SameText(TextOf(entry, "shift"), shift)) return false;
    if (matching.classification) {
        CString classification = TextOf(entry, "classification");
        if (!classification.IsEmpty() && !SameText(classification, matching.positionCode)) return false;
    }
    if (matching.costCentres) {
        static const char* const kNames[5] = {"cc1", "cc2", "cc3", "cc4", "cc5"};
        for (int level = 1; level <= 5; ++level) {
            // The line's own cost centre, else the employee's; an entry without one takes either.
            CString mine = LineCostCentre(line, level);
            if (mine.IsEmpty()) mine = matching.employeeCostCentres[level - 1];
            CString theirs = TextOf(entry, kNames[level - 1]);
            if (theirs.IsEmpty()) theirs = mine;
            if (!SameText(mine, theirs)) return false;
        }
    }
    return true;
}

}  // namespace

HRESULT CEPaycheck::PrevailingWage() {
    _com_ptr_t<IKVTProgress> sink = Sink();
    return StageGuard(sink, [&]() -> HRESULT {
        EntityPtr company = GetCompany();
        DATE checkDate = GetCheckDate().m_dt;
        if (!ServedInFull(company, checkDate)) return S_OK;

        EntityPtr setup = links::AsEntity(links::LateCall(company, "PrevailingWageSetup"));
        if (!setup) _com_issue_error(E_POINTER);
        CollectionPtr fringes = CollectionOf(setup, "Fringes");
        CollectionPtr rateGroups = CollectionOf(setup, "RateGroups");
        EntityPtr employee = GetEmployee();
        EntityPtr modification = ProcessModification(employee);
        CollectionPtr fringeModifications = CollectionOf(employee, "PWFringeModifications");

        // The default rate group: the company's when it serves all jobs, the employee's when his
        // serves all jobs.
        CString defaultGroup;
        CString companyDefault = TextOf(setup, "DefaultRateGroup");
        if (!companyDefault.IsEmpty() && LongOf(setup, "AllJobs") == 1) defaultGroup = companyDefault;
        CString employeeDefault;
        bool employeeAlways = false;
        if (modification) {
            employeeDefault = TextOf(modification, "DefaultRateGroup");
            if (!employeeDefault.IsEmpty() && LongOf(modification, "AllJobs") == 1) defaultGroup = employeeDefault;
            employeeAlways = !employeeDefault.IsEmpty() && LongOf(modification, "AlwaysUseDefaultRateGroup") == 1;
        }

        Matching matching;
        matching.classification = LongOf(setup, "MatchPosition") == 1 || LongOf(setup, "MatchClassification") == 1;
        matching.costCentres = LongOf(setup, "MatchCostCenters") == 1;
        if (matching.classification) matching.positionCode = TextOf(employee, "positionCode");
        if (matching.costCentres) {
            static const char* const kNames[5] = {"cc1", "cc2", "cc3", "cc4", "cc5"};
            for (int i = 0; i < 5; ++i) matching.employeeCostCentres[i] = TextOf(employee, kNames[i]);
        }
        bool payHigherRate = LongOf(setup, "PayHigherRate") == 1;
        bool ratesAtLineDate = LongOf(company, "RatesAtLineDate") == 1;
        bool pwAtLineDate = TextOf(company, "PWStartDateOption") == "Entered Date";
        CollectionPtr jobs = CollectionOf(company, "Jobs");

        CollectionPtr lines = GetDetailItems();
        const LONG count = CountOf(lines);
        for (LONG i = 0; i < count; ++i) {
            DetailPtr line = LineAt(lines, i);
            COleDateTime begin(GetDate(line, &D::get_beginDate));
            // An unset begin date (and any before 2000) marks a line that is not dated work.
            if (begin.GetYear() < 2000) continue;
            DATE rateDate = GetRateStartDate().m_dt;
            if (ratesAtLineDate && IsGood(begin)) rateDate = begin.m_dt;
            double baseRate =
                links::AsDouble(links::LateCall(employee, "BaseRate", {_variant_t(rateDate, VT_DATE)}));
            DATE pwDate = GetPrevailingWageStartDate().m_dt;
            if (pwAtLineDate) pwDate = IsGood(begin) ? begin.m_dt : checkDate;

            CString jobCode = Get(line, &D::get_jobCode);
            if (Det(line) != "E" || jobCode.IsEmpty()) continue;

            CString wcc = Get(line, &D::get_wcc);
            CString detCode = DetCode(line);
            IKVTEntity* rawJob = nullptr;
            links::Check(jobs->get_ItemByKey(_bstr_t(static_cast<const char*>(jobCode)), &rawJob));
            EntityPtr job(rawJob, false);
            double multiplier = NumberOf(ItemByKey(GetCompanyEarnings(), detCode), "Multiplier");
            if (multiplier == 0 || multiplier == 1) multiplier = 1.0;

            // The job's own rate group and class, when it has stored prevailing-wage settings.
            CString group;
            if (job) {
                EntityPtr settings;
                try {
                    settings = links::AsEntity(links::LateCall(job, "PrevailingWage"));
                } catch (const _com_error&) {
                }
                LONG isNew = 1;
                if (settings) links::Check(settings->get_IsNewObject(&isNew));
                if (settings && !isNew) {
                    group = TextOf(settings, "RateGroup");
                    CString jobWcc = TextOf(settings, "wcc");
                    if (!jobWcc.IsEmpty() && wcc.IsEmpty()) wcc = jobWcc;
                }
            }
            if (group.IsEmpty()) group = defaultGroup;
            if (employeeAlways) group = employeeDefault;
            if (group.IsEmpty()) continue;

            EntityPtr rateGroup = FindByKey(rateGroups, group);
            if (!rateGroup) continue;
            CollectionPtr rates = CollectionOf(rateGroup, "Rates");
            EntityPtr entry;
            for (LONG r = 0; r < CountOf(rates) && !entry; ++r) {
                EntityPtr candidate = ItemAt(rates, r);
                if (candidate && EntryMatches(candidate, line, detCode, pwDate, matching)) entry = candidate;
            }
            if (!entry) continue;

            double prevailing = NumberOf(entry, "rate");
            if (payHigherRate && baseRate * multiplier > prevailing) prevailing = baseRate * multiplier;
            SetRate(line, prevailing);
            SetAmount(line, ::round(Rate(line) * Hours(line), 2));
            Put(line, &D::put_Comment, TextOf(entry, "description"));
            if (Get(line, &D::get_wcc).IsEmpty()) Put(line, &D::put_wcc, wcc);
            if (Get(line, &D::get_shift).IsEmpty()) Put(line, &D::put_shift, TextOf(entry, "shift"));

            PostPrevailingFringes(line, entry, setup, fringes, fringeModifications, pwDate, wcc);
        }
        return S_OK;
    });
}

// Workers' compensation of a paycheck: the calculation stage, which settles the class of each line
// (threshold switches, OCIP classes) and posts each class's premium lines on its subject wages held
// to the yearly wage limit, and the records built at commit from the labor distribution rows, with
// subject wages held to the same limit and the premium lines' amounts shared over the records.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheckEarnings.h"
#include "employee/paycheck/EPaycheckLaborRows.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/CompanyLookups.h"
#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/paysetup/ELaborDist.h"
#include "employee/paysetup/EWorkComp.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/components/system/companykeep.h"
#include "outside/components/system/keptlookups.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/errorinfo.h"
#include "platform/sql/sql.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CapSubjectWages;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::PolicyYear;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

CString PaycheckText(IKVTEPaycheck* self, HRESULT (IKVTEPaycheck::*get)(BSTR*)) {
    BSTR raw = nullptr;
    links::Check((self->*get)(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

LONG Flag(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(LONG*)) {
    LONG v = 0;
    links::Check((line->*get)(&v));
    return v;
}

// The company's class and class-rate members the stage reads for every paycheck: each reads one
// stored column, so a framework record of the table is read through the column's field site; any
// other object is asked by the member's name.
using vosk::paycheck::taxreads::ColumnMember;
using vosk::paycheck::taxreads::RecordDate;
using vosk::paycheck::taxreads::RecordDouble;
using vosk::paycheck::taxreads::RecordLong;
using vosk::paycheck::taxreads::RecordText;
using vosk::paysetup::OwnMembers;
using CodeMembers = vosk::paycheck::taxreads::CompanyCodeMembers;
namespace wc {
const ColumnMember kAlternateCode{"CWorkComp", "AlternateCode", "alternateCode"};
const ColumnMember kThresholdRate{"CWorkComp", "ThresholdRate", "thresholdRate"};
const ColumnMember kSkipThreshold{"CWorkComp", "SkipThreshold", "skipThreshold"};
const ColumnMember kWageLimit{"CWorkCompRate", "WageLimit", "wageLimit"};
const ColumnMember kLimitStart{"CWorkCompRate", "LimitStart", "limitStart"};
const ColumnMember kPolicyDate{"CWorkCompRate", "PolicyDate", "startDate"};
const ColumnMember kUsePeriodEnd{"CWorkCompRate", "UsePeriodEnd", "usePeriodEnd"};
const ColumnMember kPerHour{"CWorkCompRate", "PerHour", "perHour"};
const ColumnMember kIncludePremium{"CWorkCompRate", "IncludePremium", "includePremium"};
const ColumnMember kCodeGroup{"CWorkCompRate", "CodeGroup", "codeGroup"};
const ColumnMember kEarnCode{"CWorkCompRate", "EarnCode", "earnCode"};
const ColumnMember kDedCode{"CWorkCompRate", "DedCode", "dedCode"};
const ColumnMember kRate{"CWorkCompRate", "rate", "rate"};
const ColumnMember kRate2{"CWorkCompRate", "rate2", "rate2"};
// The factors of a class rate, in this order.
const ColumnMember kFactors[6] = {{"CWorkCompRate", "expRate", "expRate"}, {"CWorkCompRate", "rate3", "rate3"},
                                  {"CWorkCompRate", "rate4", "rate4"},     {"CWorkCompRate", "rate5", "rate5"},
                                  {"CWorkCompRate", "rate6", "rate6"},     {"CWorkCompRate", "rate7", "rate7"}};
}  // namespace wc

// The company's workers' compensation classes and class rates, looked up by both stages of every
// paycheck (about 15,000 instructions for a class and its rate, through the company's lists),
// kept from one paycheck to the next: a class by its code, a class rate by its class, state and
// date, and the number of classes. They stand while the same company object asks and neither
// table (CWorkComp, CWorkCompRate) has been written since they were read, by this process or from
// outside; the company hands out copies of the records it keeps under the same rule, so a kept
// record is the one a fresh lookup would find. Only the latest company's records are kept (a
// job worker opens a company object of its own for each job), and only records found: a lookup
// that fails is made again, and fails again, each time. A company whose data source cannot be
// told keeps nothing.
class ClassKeep {
public:
    using Stamp = vosk::components::KeptLookups::Stamp;
    struct Stamps {
        Stamp classes, rates;
        bool operator==(const Stamps&) const = default;
    };

    static ClassKeep& The() {
        static auto* kept = new ClassKeep;
        return *kept;
    }
    EntityPtr Find(IKVTEntity* company, const std::string& dsn, const Stamps& stamps, const std::string& key) {
        EntityPtr found;
        keep_.Read(company, dsn, stamps, [&](const Records& kept) {
            auto it = kept.records.find(key);
            if (it != kept.records.end()) found = it->second;
            return true;
        });
        return found;
    }
    bool FindCount(IKVTEntity* company, const std::string& dsn, const Stamps& stamps, LONG* count) {
        return keep_.Read(company, dsn, stamps, [&](const Records& kept) {
            if (kept.count < 0) return false;
            *count = kept.count;
            return true;
        });
    }
    // Keeps `record` (or the count when `record` is null) read while the tables stood at `stamps`.
    void Keep(IKVTEntity* company, const std::string& dsn, const Stamps& stamps, const std::string& key,
              const EntityPtr& record, LONG count = -1) {
        keep_.Add(company, dsn, stamps, [&](Records& kept) {
            if (record)
                kept.records[key] = record;
            else
                kept.count = count;
        });
    }

private:
    struct Records {
        std::map<std::string, EntityPtr> records;
        LONG count = -1;
        std::size_t size() const { return records.size(); }
        friend void swap(Records& a, Records& b) noexcept {
            a.records.swap(b.records);
            std::swap(a.count, b.count);
        }
    };
    // A company has a few dozen classes and rates; a keep asked for many more starts over.
    vosk::components::CompanyKeep<Stamps, Records> keep_{1024};
};

// A stage's lookups of the company's classes and class rates, through the keep: the company's list
// of classes is asked for only when a lookup is not kept.
class ClassLookups {
public:
    explicit ClassLookups(const EntityPtr& company) : company_(company) {
        CKVTEntityBase* part = company ? vosk::voskole::EntityPart(company) : nullptr;
        if (part) dsn_ = part->GetDSN().GetString();
        keeping_ = !dsn_.empty();
        // Taken before anything is read: a write while it is read leaves what was read unkept.
        if (keeping_)
            stamps_ = {vosk::components::KeptLookups::Now(dsn_, "CWorkComp"),
                       vosk::components::KeptLookups::Now(dsn_, "CWorkCompRate")};
    }

    LONG Count() {
        LONG n = 0;
        if (keeping_ && ClassKeep::The().FindCount(company_, dsn_, stamps_, &n)) return n;
        n = CountOf(List());
        if (keeping_) ClassKeep::The().Keep(company_, dsn_, stamps_, std::string(), EntityPtr(), n);
        return n;
    }
    // The class of the code (ItemByKey of the company's classes); raises _com_error when none.
    EntityPtr Class(const CString& code) {
        key_.assign("C\x1f").append(code.GetString());
        return Kept([&] { return ItemByKey(List(), code); });
    }
    // The rate of class `cls` (of code `code`) for the state on the date (ItemByKeyDate of the
    // class's rates); raises _com_error when none.
    EntityPtr Rate(const EntityPtr& cls, const CString& code, const CString& state, DATE date) {
        key_.assign("R\x1f").append(code.GetString()).append(1, '\x1f').append(state.GetString()).append(1, '\x1f');
        key_.append(reinterpret_cast<const char*>(&date), sizeof date);
        return Kept([&] { return ItemByKeyDate(CollectionOf(cls, "Rates"), state, date); });
    }

private:
    IKVTCollection* List() {
        if (!classes_) classes_ = CollectionOf(company_, "WorkersCompClasses");
        return classes_;
    }
    template <class Read>
    EntityPtr Kept(Read read) {
        if (keeping_)
            if (EntityPtr kept = ClassKeep::The().Find(company_, dsn_, stamps_, key_)) return kept;
        const std::string key = key_;
        EntityPtr found = read();
        if (keeping_ && found) ClassKeep::The().Keep(company_, dsn_, stamps_, key, found);
        return found;
    }

    EntityPtr company_;
    CollectionPtr classes_;
    std::string dsn_;
    bool keeping_ = false;
    ClassKeep::Stamps stamps_{};
    std::string key_;
};

// The first day of the limit year of a class rate: its own limit start when it has one, else the
// anniversary of the policy it belongs to.
COleDateTime LimitYearAnniversary(IKVTEntity* rate) {
    DATE start = RecordDate(rate, wc::kLimitStart);
    if (start == 0) start = RecordDate(rate, wc::kPolicyDate);
    return COleDateTime(start);
}

// The employee's workers' compensation wages to date in the limit year of `rate` (placed by the
// period end date when the rate says so, else by the check date). The query runs on the thread's
// connection to the system's data source, so that checks written earlier in the caller's unit of
// work count too. Database failures are raised as CDBException*.
double WagesToDate(CEPaycheck& paycheck, IKVTEntity* rate) {
    CEPaycheck::PaycheckPtr self = paycheck.GetPaycheckPtr();
    const bool byPeriodEnd = RecordLong(rate, wc::kUsePeriodEnd) == 1;
    COleDateTime reference = paycheck.GetCheckDate();
    if (byPeriodEnd) {
        DATE end = 0;
        links::Check(self->get_endDate(&end));
        reference = COleDateTime(end);
    }
    COleDateTime start, end;
    PolicyYear(reference, LimitYearAnniversary(rate), start, end);
    EntityPtr system = paycheck.GetSystem();
    if (!system) _com_issue_error(E_POINTER);
    BSTR rawDsn = nullptr;
    links::Check(system->get_DSN(&rawDsn));
    const CString dsn = vosk::paycheck::Text(_bstr_t(rawDsn, false));
    const CString sql = "{call KVT_EPaycheck_GetWCWagesToDate(" +
                        AddQuotesAndCleanup(PaycheckText(self, &IKVTEPaycheck::get_co).GetString()) + ", " +
                        AddQuotesAndCleanup(PaycheckText(self, &IKVTEPaycheck::get_ID).GetString()) + ", '" +
                        (byPeriodEnd ? "1" : "0") + "', '" + start.Format("%m/%d/%Y") + "', '" +
                        end.Format("%m/%d/%Y") + "')}";
    CKVTRecordset rows(&vosk::voskole::Database(dsn));
    rows.Open(sql.GetString());
    double wages = 0;
    if (!rows.IsEOF()) {
        CString value;
        rows.GetFieldValue(static_cast<short>(0), value);
        wages = std::atof(value.GetString());
    }
    rows.Close();
    return wages;
}

// Each factor of a class rate that reads 0 counts as 1, on the company's record itself. `read`,
// when given, takes each factor as the record answers it afterwards: a factor not written is the
// one read, a written one is read again.
void FactorsDefaultToOne(IKVTEntity* rate, double (*read)[6] = nullptr) {
    for (int f = 0; f < 6; ++f) {
        double value = RecordDouble(rate, wc::kFactors[f]);
        if (value == 0) {
            links::LatePut(rate, wc::kFactors[f].member, _variant_t(1.0));
            if (read) value = RecordDouble(rate, wc::kFactors[f]);
        }
        if (read) (*read)[f] = value;
    }
}

// A line's straight-time hourly rate: for an earning, its amount per hour with the code's
// multiplier and rate adder taken out (none when the code cannot be read); else amount per hour.
double StraightTimeRate(IKVTCollection* earnings, IKVTEPaycheckDetail* line, bool earning) {
    const double hours = Hours(line), amount = Amount(line);
    if (!earning) return amount / hours;
    double multiplier = 1, adder = 0;
    try {
        EntityPtr earn = ItemByKey(earnings, DetCode(line));
        const CodeMembers code(earn);
        double m = code.Figure(CodeMembers::Number::Multiplier);
        if (m != 0 && m != 1) multiplier = m;
        adder = code.Figure(CodeMembers::Number::RateAdder);
    } catch (const _com_error&) {
        multiplier = 1, adder = 0;
    }
    return amount / hours / multiplier - adder;
}

// Whether a rate reaches a threshold; sums of cents carry binary noise, so compare to 6 places.
bool Reaches(double rate, double threshold) { return ::round(rate, 6) >= threshold; }

}  // namespace

// ------------------------------------------------------------------------------ the stage

HRESULT CEPaycheck::DoWC() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return StageGuard(sink, [&]() -> HRESULT {
        EntityPtr employee = GetEmployee();
        EntityPtr company = GetCompany();
        PaycheckPtr self = GetPaycheckPtr();
        // The employee is this system's own record: read through its interface.
        const OwnMembers<IKVTEmployee> person(employee, IID_IKVTEmployee);
        const CString employeeClass = person.Text(&IKVTEmployee::get_wcc, "wcc");
        if (employeeClass.IsEmpty()) return S_FALSE;
        const DATE checkDate = GetCheckDate().m_dt;
        CollectionPtr earnings = GetCompanyEarnings();
        ClassLookups classes(company);
        // A company that cannot hand out its classes fails the stage here, before anything else.
        classes.Count();

        bool fullPrevailing = false;
        try {
            EntityPtr service = links::CompanyServiceOn(company, "Prevailing", checkDate);
            fullPrevailing = service && vosk::paycheck::taxreads::ServiceLevel(service).CompareNoCase("Full") == 0;
        } catch (const _com_error&) {
            fullPrevailing = false;
        }

        CollectionPtr lines = GetDetailItems();
        // The paycheck moves to the employee class's alternate class when the hour-weighted
        // straight-time rate of its earnings in that class reaches the threshold; each such earning
        // that reaches it moves too.
        try {
            EntityPtr cls = classes.Class(employeeClass);
            const CString alternate = RecordText(cls, wc::kAlternateCode);
            const double threshold = RecordDouble(cls, wc::kThresholdRate);
            if (RecordLong(cls, wc::kSkipThreshold) == 0 && !alternate.IsEmpty() && threshold != 0) {
                double totalHours = 0, weighted = 0;
                const LONG count = CountOf(lines);
                for (LONG i = 0; i < count; ++i) {
                    DetailPtr line = LineAt(lines, i);
                    if (Flag(line, &IKVTEPaycheckDetail::get_IsDropped) || Flag(line, &IKVTEPaycheckDetail::get_IsMemo) ||
                        Flag(line, &IKVTEPaycheckDetail::get_IsEmployer) || Det(line) != "E")
                        continue;
                    const CString wcc = Get(line, &IKVTEPaycheckDetail::get_wcc);
                    if (!wcc.IsEmpty() && wcc != employeeClass) continue;
                    const double hours = Hours(line);
                    if (hours == 0) continue;
                    const double rate = StraightTimeRate(earnings, line, true);
                    totalHours += hours;
                    weighted += hours * rate;
                    if (Reaches(rate, threshold)) Put(line, &IKVTEPaycheckDetail::put_wcc, alternate);
                }
                if (totalHours > 0 && Reaches(weighted / totalHours, threshold))
                    links::Check(self->put_wcc(_bstr_t(static_cast<const char*>(alternate))));
            }
        } catch (const _com_error&) {
            // An employee class the company cannot answer for has no paycheck-level switch.
        }

        // Each line: its own class's threshold switch, the OCIP class of a prevailing-wage job,
        // and its class gathered into the list (the employee's class first, each class once).
        // Lines this stage adds later are not visited.
        const LONG lineCount = CountOf(lines);
        std::vector<CString> classList{employeeClass};
        for (LONG i = 0; i < lineCount; ++i) {
            DetailPtr line = LineAt(lines, i);
            const CString lineClass = Get(line, &IKVTEPaycheckDetail::get_wcc);
            CString recorded = lineClass;
            if (!lineClass.IsEmpty()) {
                try {
                    EntityPtr cls = classes.Class(lineClass);
                    const CString alternate = RecordText(cls, wc::kAlternateCode);
                    const double threshold = RecordDouble(cls, wc::kThresholdRate);
                    if (RecordLong(cls, wc::kSkipThreshold) == 0 && !alternate.IsEmpty() && Hours(line) != 0) {
                        const double rate = StraightTimeRate(earnings, line, Det(line) == "E");
                        if (threshold > 0 && Reaches(rate, threshold)) {
                            CString text;
                            text.Format("Employee detail item exceeds the workers comp threshold for %s, updating code to %s.",
                                        TextOf(cls, "wcc").GetString(), alternate.GetString());
                            if (sink) sink->UpdateInfo(_bstr_t(static_cast<const char*>(text)));
                            Put(line, &IKVTEPaycheckDetail::put_wcc, alternate);
                        }
                    }
                } catch (const _com_error&) {
                    // The line keeps its class; a class the company lacks is met again below.
                }
            }
            if (fullPrevailing) {
                const CString job = Get(line, &IKVTEPaycheckDetail::get_jobCode);
                if (!job.IsEmpty()) {
                    try {
                        EntityPtr setup = links::AsEntity(links::LateCall(ItemByKey(CollectionOf(company, "Jobs"), job),
                                                                          "PrevailingWage"));
                        if (setup && TextOf(setup, "wcc") == "OCIP") {
                            recorded = "OCIP" + Get(line, &IKVTEPaycheckDetail::get_wcc);
                            Put(line, &IKVTEPaycheckDetail::put_wcc, recorded);
                        }
                    } catch (const _com_error&) {
                        // A job the company cannot answer for marks nothing.
                    }
                }
            }
            if (!recorded.IsEmpty() && recorded != employeeClass) {
                bool listed = false;
                for (const CString& c : classList) listed = listed || c == recorded;
                if (!listed) classList.push_back(recorded);
            }
        }

        const CString state = person.Text(&IKVTEmployee::get_workState, "workState");
        if (state.IsEmpty()) {
            AddWarning(sink, "Warning: Employee ID " + TextOf(employee, "ID") + " does not have a WorkState.");
            return S_FALSE;
        }

        // A class or class rate the company lacks fails the stage before any premium line is
        // posted: the premiums of the paycheck would be wrong without telling.
        auto classRate = [&](const CString& code) {
            EntityPtr cls;
            try {
                cls = classes.Class(code);
            } catch (const _com_error&) {
                AddError(sink, "The workers comp code '" + code + "' is not set up for the company.");
                throw;
            }
            try {
                return classes.Rate(cls, code, state, checkDate);
            } catch (const _com_error&) {
                AddError(sink, "The workers comp code '" + code + "' has no rate for state " + state + " on " +
                                   GetCheckDate().Format("%m/%d/%Y") + ".");
                throw;
            }
        };
        std::vector<EntityPtr> rates;
        double wageLimit = 0;
        for (const CString& code : classList) {
            rates.push_back(classRate(code));
            const double limit = RecordDouble(rates.back(), wc::kWageLimit);
            if (limit != 0) wageLimit = limit;
        }
        double wagesToDate = 0;
        if (wageLimit != 0) {
            try {
                wagesToDate = WagesToDate(*this, rates.front());
            } catch (CDBException* e) {
                CString why = e->m_strError;
                e->Delete();
                AddError(sink, "Failed to read the workers comp wages to date: " + why);
                return E_FAIL;
            }
        }

        for (size_t k = 0; k < classList.size(); ++k) {
            const CString& code = classList[k];
            EntityPtr rate = rates[k];
            const CString dedCode = RecordText(rate, wc::kDedCode);
            const CString earnCode = RecordText(rate, wc::kEarnCode);
            // A class without premium codes posts nothing; the classes after it still do.
            if (dedCode.IsEmpty() && earnCode.IsEmpty()) continue;
            FactorsDefaultToOne(rate);
            EntityPtr group;
            const CString groupName = RecordText(rate, wc::kCodeGroup);
            if (!groupName.IsEmpty())
                group = FindByKey(CollectionOf(company, vosk::paycheck::company::kCodeGroups), groupName);
            const bool includePremium = RecordLong(rate, wc::kIncludePremium) != 0;

            double hours = 0, wages = 0;
            LONG dedLine = -1, earnLine = -1;
            for (LONG j = 0; j < lineCount; ++j) {
                DetailPtr line = LineAt(lines, j);
                const CString det = Det(line), detCode = DetCode(line);
                const CString wcc = Get(line, &IKVTEPaycheckDetail::get_wcc);
                const bool belongs = (k == 0 && wcc.IsEmpty()) || wcc == code;
                if (!belongs) continue;
                bool counts = !Flag(line, &IKVTEPaycheckDetail::get_IsDropped) && !Flag(line, &IKVTEPaycheckDetail::get_IsMemo);
                if (counts) {
                    counts = group ? links::AsLong(links::LateCall(group, "IsCodeInGroup",
                                                                   {_variant_t(static_cast<const char*>(det)),
                                                                    _variant_t(static_cast<const char*>(detCode))})) == 1
                                   : det == "E";
                }
                if (counts) {
                    const double lineHours = Hours(line), amount = Amount(line);
                    hours += lineHours;
                    wages += amount;
                    if (!includePremium && det == "E") {
                        // Only the straight-time part of overtime pay is subject; pay below straight
                        // time is not subject at all.
                        const double m = CodeMembers(ItemByKey(earnings, detCode)).Figure(CodeMembers::Number::Multiplier);
                        if (m > 1) {
                            wages -= amount - amount * (1 / m);
                        } else if (m != 0 && m < 1) {
                            hours -= lineHours;
                            wages -= amount;
                        }
                    }
                }
                if (det == "E" && detCode == earnCode) earnLine = j;
                if (det == "D" && detCode == dedCode) dedLine = j;
            }
            if (wageLimit != 0) wages = CapSubjectWages(wageLimit, wagesToDate, wages);
            const double base = RecordLong(rate, wc::kPerHour) == 1 ? hours : wages;

            auto premiumLine = [&](const char* det, const CString& premiumCode, LONG position, const ColumnMember& rateName) {
                const double premiumRate = RecordDouble(rate, rateName);
                DetailPtr line;
                if (position >= 0) {
                    // A premium line already on the paycheck takes the new base and rate and keeps
                    // its amount.
                    line = LineAt(lines, position);
                    SetHours(line, ::round(base, 4));
                } else {
                    line = AddDetail(det, premiumCode, base, ::round(premiumRate * base, 2));
                }
                SetRate(line, premiumRate);
            };
            if (!dedCode.IsEmpty()) premiumLine("D", dedCode, dedLine, wc::kRate2);
            if (!earnCode.IsEmpty()) premiumLine("E", earnCode, earnLine, wc::kRate);
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ records at commit

namespace {

using payrecords::FieldWrite;

// An entry's keys, state and figures on its row, as the properties write them, in this order.
void PutEntryFields(IKVTEWorkComp* row, const CWCEntry& entry, const CString& state) {
    auto put = [&](HRESULT (IKVTEWorkComp::*setter)(BSTR), const CString& value) {
        links::Check((row->*setter)(_bstr_t(static_cast<const char*>(value))));
    };
    put(&IKVTEWorkComp::put_cc1, entry.cc1);
    put(&IKVTEWorkComp::put_cc2, entry.cc2);
    put(&IKVTEWorkComp::put_cc3, entry.cc3);
    put(&IKVTEWorkComp::put_cc4, entry.cc4);
    put(&IKVTEWorkComp::put_cc5, entry.cc5);
    put(&IKVTEWorkComp::put_jobCode, entry.jobCode);
    put(&IKVTEWorkComp::put_wcc, entry.wcc);
    put(&IKVTEWorkComp::put_state, state);
    links::Check(row->put_TotalHours(entry.totalHours));
    links::Check(row->put_totalWages(entry.totalWages));
    links::Check(row->put_subjectHours(entry.subjectHours));
    links::Check(row->put_subjectWages(entry.subjectWages));
    links::Check(row->put_premiumAmount(entry.premiumAmount));
    links::Check(row->put_premiumAmount2(entry.premiumAmount2));
}

// The same written straight into a row of this module; S_FALSE when the properties are to write
// them.
HRESULT WriteEntryFields(CEWorkComp& row, const CWCEntry& entry, const CString& state) {
    static const char* const kNames[14] = {
        CKVTEntityBase::KeptFieldName("cc1"),          CKVTEntityBase::KeptFieldName("cc2"),
        CKVTEntityBase::KeptFieldName("cc3"),          CKVTEntityBase::KeptFieldName("cc4"),
        CKVTEntityBase::KeptFieldName("cc5"),          CKVTEntityBase::KeptFieldName("jobCode"),
        CKVTEntityBase::KeptFieldName("wcc"),          CKVTEntityBase::KeptFieldName("state"),
        CKVTEntityBase::KeptFieldName("totalHours"),   CKVTEntityBase::KeptFieldName("totalWages"),
        CKVTEntityBase::KeptFieldName("subjectHours"), CKVTEntityBase::KeptFieldName("subjectWages"),
        CKVTEntityBase::KeptFieldName("premiumAmount"), CKVTEntityBase::KeptFieldName("premiumAmount2")};
    auto text = [&](int n, const CString& value) { return FieldWrite::Text(kNames[n], value.GetString()); };
    auto number = [&](int n, double value) { return FieldWrite::Number(kNames[n], value); };
    const FieldWrite writes[14] = {text(0, entry.cc1),
                                   text(1, entry.cc2),
                                   text(2, entry.cc3),
                                   text(3, entry.cc4),
                                   text(4, entry.cc5),
                                   text(5, entry.jobCode),
                                   text(6, entry.wcc),
                                   text(7, state),
                                   number(8, entry.totalHours),
                                   number(9, entry.totalWages),
                                   number(10, entry.subjectHours),
                                   number(11, entry.subjectWages),
                                   number(12, entry.premiumAmount),
                                   number(13, entry.premiumAmount2)};
    const HRESULT hr = row.StoreFields(writes, 14);
    links::Check(hr);
    return hr;
}

// The class rate's rates on a row: rate, rate2, expRate, rate3 to rate7.
void PutRateFields(IKVTEWorkComp* row, const double (&rates)[8]) {
    links::Check(row->put_rate(rates[0]));
    links::Check(row->put_rate2(rates[1]));
    links::Check(row->put_expRate(rates[2]));
    links::Check(row->put_rate3(rates[3]));
    links::Check(row->put_rate4(rates[4]));
    links::Check(row->put_rate5(rates[5]));
    links::Check(row->put_rate6(rates[6]));
    links::Check(row->put_rate7(rates[7]));
}

HRESULT WriteRateFields(CEWorkComp& row, const double (&rates)[8]) {
    static const char* const kNames[8] = {
        CKVTEntityBase::KeptFieldName("rate"),  CKVTEntityBase::KeptFieldName("rate2"),
        CKVTEntityBase::KeptFieldName("expRate"), CKVTEntityBase::KeptFieldName("rate3"),
        CKVTEntityBase::KeptFieldName("rate4"), CKVTEntityBase::KeptFieldName("rate5"),
        CKVTEntityBase::KeptFieldName("rate6"), CKVTEntityBase::KeptFieldName("rate7")};
    FieldWrite writes[8];
    for (int n = 0; n < 8; ++n) writes[n] = FieldWrite::Number(kNames[n], rates[n]);
    const HRESULT hr = row.StoreFields(writes, 8);
    links::Check(hr);
    return hr;
}

using vosk::paycheck::labor::LaborRow;

// The rows of the paycheck's labor collection, in its order. A row the labor build saved as an
// object answers for itself while it has not changed since (`kept`: what that build kept).
template <class Kept>
void ReadLaborRows(IKVTCollection* labor, const Kept* kept, std::vector<LaborRow>& rows) {
    const LONG count = CountOf(labor);
    for (LONG i = 0; i < count; ++i) {
        _com_ptr_t<IKVTELaborDist> row = QueryAs<IKVTELaborDist>(ItemAt(labor, i), IID_IKVTELaborDist);
        if (!row) _com_issue_error(E_NOINTERFACE);
        const auto at = static_cast<size_t>(i);
        const auto* own = kept && at < kept->serials.size() && at < kept->changes.size()
                              ? dynamic_cast<CELaborDist*>(row.GetInterfacePtr())
                              : nullptr;
        if (own && own->Serial() == kept->serials[at] && own->Changes() == kept->changes[at]) {
            rows.push_back(kept->rows[at]);
            continue;
        }
        auto text = [&](HRESULT (IKVTELaborDist::*get)(BSTR*)) {
            BSTR raw = nullptr;
            links::Check((row.GetInterfacePtr()->*get)(&raw));
            return vosk::paycheck::Text(_bstr_t(raw, false));
        };
        LaborRow r;
        r.key.wcc = text(&IKVTELaborDist::get_wcc);
        r.key.cc1 = text(&IKVTELaborDist::get_cc1);
        r.key.cc2 = text(&IKVTELaborDist::get_cc2);
        r.key.cc3 = text(&IKVTELaborDist::get_cc3);
        r.key.cc4 = text(&IKVTELaborDist::get_cc4);
        r.key.cc5 = text(&IKVTELaborDist::get_cc5);
        r.key.jobCode = text(&IKVTELaborDist::get_jobCode);
        r.det = text(&IKVTELaborDist::get_det);
        r.detCode = text(&IKVTELaborDist::get_detCode);
        r.transType = text(&IKVTELaborDist::get_TransType);
        links::Check(row->get_hours(&r.hours));
        links::Check(row->get_amount(&r.amount));
        rows.push_back(r);
    }
}

// A workers' compensation row's columns when it is written as values: the paycheck's three keys,
// the row's own GUID, the entry's fields, then the class rate's rates (none when the row has no
// rate).
constexpr int kWorkCompColumnCount = 26;
const char* const kWorkCompColumns[kWorkCompColumnCount] = {
    "Trans",        "calendarId",   "CO",            "guidfield",      "cc1",     "cc2",   "cc3",
    "cc4",          "cc5",          "jobCode",       "wcc",            "state",   "totalHours",
    "totalWages",   "subjectHours", "subjectWages",  "premiumAmount",  "premiumAmount2",
    "rate",         "rate2",        "expRate",       "rate3",          "rate4",   "rate5",
    "rate6",        "rate7"};

}  // namespace

HRESULT CEPaycheck::BuildWorkersComp(IDispatch* pProgress) {
    HRESULT hr = BuildWorkersCompEntries(pProgress, CString());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEPaycheck::BuildWorkersCompEntries(IDispatch* pProgress, CString wcc) {
    _com_ptr_t<IKVTProgress> sink;
    CString employeeId;
    // A message of the build: "Employee <ID>" and the text, as a warning and in LastError.
    auto report = [&](const CString& tail, bool lastError = true) {
        const CString text = "Employee " + employeeId + tail;
        if (lastError) LastError += text;
        AddWarning(sink, text);
    };
    return links::Guard([&]() -> HRESULT {
        sink = QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress);
        PaycheckPtr self = GetPaycheckPtr();
        employeeId = PaycheckText(self, &IKVTEPaycheck::get_ID);
        EntityPtr company = GetCompany();
        ClassLookups classes(company);
        if (classes.Count() == 0) return S_FALSE;

        // The rows the labor build wrote as values, while they stand; else the rows of the
        // paycheck's collection.
        std::vector<LaborRow> rows;
        const KeptLaborRows* written = m_pKeptLaborRows.get();
        if (written && written->asValues) {
            // They stand while the paycheck holds no labor collection and the table has not been
            // written since, by this process or from outside.
            CSingleLock held(&m_LaborDistSync, TRUE);
            if (m_pLaborDist || payrules::LaborDistWrites(PaycheckCalculateModeProcess) != written->tableWrites ||
                vosk::voskole::OutsideChangeCount(written->dsn) != written->outsideChanges)
                written = nullptr;
        } else {
            written = nullptr;
        }
        if (written) {
            rows = written->rows;
        } else {
            CollectionPtr labor;
            try {
                IKVTCollection* raw = nullptr;
                links::Check(self->get_LaborDistribution(&raw));
                labor = CollectionPtr(raw, false);
                if (!labor) _com_issue_error(E_POINTER);
            } catch (const _com_error&) {
                report(" Failed in Workers Comp (couldn't read labor distribution)");
                throw;
            }
            ReadLaborRows(labor, m_pKeptLaborRows.get(), rows);
        }

        // One entry per class and labor keys, in the order first met; the state is that of the
        // last state unemployment tax row, else the employee's work state.
        CWCEntryArray entries;
        CString state;
        for (LaborRow& r : rows) {
            bool known = false;
            for (INT_PTR e = 0; e < entries.GetSize() && !known; ++e) known = entries[e].IsSameKey(r.key);
            if (!known) entries.Add(r.key);
            if (r.det == "T" && r.detCode.Mid(2, 3) == "SUI") state = r.detCode.Left(2);
            if (state.IsEmpty())
                state = OwnMembers<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee)
                            .Text(&IKVTEmployee::get_workState, "workState");
        }
        if (state.IsEmpty()) return S_FALSE;

        // The class, its rate for the state and its code group, fetched again only when the class
        // changes from one entry to the next.
        const DATE startDate = GetWorkCompStartDate().m_dt;
        CString heldClass;
        EntityPtr cls, rate, group;
        // `found`: the class when the caller has just looked it up.
        auto hold = [&](const CString& code, EntityPtr found = EntityPtr()) {
            cls = nullptr, rate = nullptr, group = nullptr;
            heldClass = code;
            cls = found ? found : classes.Class(code);
            rate = classes.Rate(cls, code, state, startDate);
            const CString groupName = RecordText(rate, wc::kCodeGroup);
            if (!groupName.IsEmpty())
                group = FindByKey(CollectionOf(company, vosk::paycheck::company::kCodeGroups), groupName);
        };
        CollectionPtr earnings = GetCompanyEarnings();
        for (INT_PTR e = 0; e < entries.GetSize(); ++e) {
            CWCEntry& entry = entries[e];
            if (!cls || heldClass != entry.wcc) {
                EntityPtr found;
                try {
                    found = classes.Class(entry.wcc);
                } catch (const _com_error&) {
                    // A company that does not use workers' compensation may ask not to be told.
                    if ((LongOf(company, "OptionFlags") & 2) == 0 && sink) {
                        report(" Failed in Workers Comp (couldn't find workers comp code " + entry.wcc + ")", false);
                        AddWarning(sink, "If this company is not using workers comp, remove the workers comp");
                        AddWarning(sink, "codes setup on the company and this message will go away!");
                    }
                    return S_FALSE;
                }
                try {
                    hold(entry.wcc, found);
                } catch (const _com_error&) {
                    report(" Failed in Workers Comp (couldn't find workers comp rate for code " + entry.wcc + " state " +
                           state + ")");
                    return S_FALSE;
                }
            }
            const bool includePremium = RecordLong(rate, wc::kIncludePremium) != 0;
            for (const LaborRow& r : rows) {
                if (!r.key.IsSameKey(entry) || r.transType == "M") continue;
                const bool counts = group ? links::AsLong(links::LateCall(
                                                group, "IsCodeInGroup",
                                                {_variant_t(static_cast<const char*>(r.det)),
                                                 _variant_t(static_cast<const char*>(r.detCode))})) == 1
                                          : r.det == "E";
                if (!counts) continue;
                const double sign = r.det == "E" ? 1 : r.det == "D" ? -1 : 0;
                entry.totalHours += sign * r.hours;
                entry.subjectHours += sign * r.hours;
                entry.totalWages += sign * r.amount;
                entry.subjectWages += sign * r.amount;
                if (includePremium || r.det != "E") continue;
                double factor = 0;
                try {
                    factor = CodeMembers(ItemByKey(earnings, r.detCode)).Figure(CodeMembers::Number::OvertimeFactor);
                } catch (const _com_error&) {
                    report(" Failed in Workers Comp (couldn't find earning code code " + r.detCode + ")");
                    return S_FALSE;
                }
                if (factor == 0 || factor == 1) continue;
                if (factor > 1) {
                    entry.subjectWages -= r.amount - r.amount * (1 / factor);
                } else {
                    entry.totalHours -= r.hours;
                    entry.subjectHours -= r.hours;
                    entry.subjectWages -= r.amount;
                }
            }
        }

        // The wage limit of the class rate held last governs the whole paycheck.
        double subject = 0;
        for (INT_PTR e = 0; e < entries.GetSize(); ++e) subject += entries[e].subjectWages;
        const double limit = rate ? RecordDouble(rate, wc::kWageLimit) : 0;
        if (limit != 0 && subject != 0) {
            double wagesToDate = 0;
            try {
                wagesToDate = WagesToDate(*this, rate);
            } catch (CDBException* e) {
                e->Delete();
                report(" Failed in Workers Comp (database error)");
                return E_FAIL;
            }
            const double counted = CapSubjectWages(limit, wagesToDate, subject);
            if (counted == 0) {
                for (INT_PTR e = 0; e < entries.GetSize(); ++e) entries[e].subjectWages = 0;
            } else if (counted != subject) {
                vosk::paycheck::PennyProrate(entries, counted, subject);
            }
        }

        // The premium lines' amounts shared over the entries that become rows, so that the rows
        // carry every cent of them.
        try {
            if (!rate) _com_issue_error(E_POINTER);
            const LONG hoursBasis = RecordLong(rate, wc::kPerHour);
            CWCEntryArray shared;
            std::vector<INT_PTR> at;
            for (INT_PTR e = 0; e < entries.GetSize(); ++e) {
                if (!vosk::paycheck::BecomesRow(entries[e])) continue;
                shared.Add(entries[e]);
                at.push_back(e);
            }
            CWCEntryArray& target = at.empty() ? entries : shared;
            auto codeAmount = [&](const char* det, const CString& code) {
                double v = 0;
                links::Check(self->get_CodeAmount(_bstr_t(static_cast<const char*>(det + code)), &v));
                return v;
            };
            const CString dedCode = RecordText(rate, wc::kDedCode);
            const CString earnCode = RecordText(rate, wc::kEarnCode);
            if (!dedCode.IsEmpty()) vosk::paycheck::AllocatePremiumAmount2(target, codeAmount("D", dedCode), hoursBasis);
            if (!earnCode.IsEmpty()) vosk::paycheck::AllocatePremiumAmount(target, codeAmount("E", earnCode), hoursBasis);
            for (size_t s = 0; s < at.size(); ++s) {
                entries[at[s]].premiumAmount = shared[static_cast<INT_PTR>(s)].premiumAmount;
                entries[at[s]].premiumAmount2 = shared[static_cast<INT_PTR>(s)].premiumAmount2;
            }
        } catch (const _com_error&) {
            report(" Failed in Workers Comp (couldn't post to existing pay entry record)");
            return S_FALSE;
        }

        // Each entry that becomes a row, with its class rate's rates when the class has a rate.
        struct RowPlan {
            INT_PTR entry;
            bool rated;
            double rates[8];
        };
        std::vector<RowPlan> plans;
        for (INT_PTR e = 0; e < entries.GetSize(); ++e) {
            const CWCEntry& entry = entries[e];
            if (!vosk::paycheck::BecomesRow(entry)) continue;
            if (!wcc.IsEmpty() && wcc != entry.wcc) continue;
            if (!cls || heldClass != entry.wcc) {
                try {
                    hold(entry.wcc);
                } catch (const _com_error&) {
                    // The row is written without the class's rates.
                    cls = rate = group = nullptr;
                }
            }
            RowPlan plan{e, false, {}};
            if (rate) {
                double factors[6];
                FactorsDefaultToOne(rate, &factors);
                const double rates[8] = {RecordDouble(rate, wc::kRate), RecordDouble(rate, wc::kRate2), factors[0], factors[1],
                                         factors[2],             factors[3],              factors[4], factors[5]};
                plan.rated = true;
                std::copy(rates, rates + 8, plan.rates);
            }
            plans.push_back(plan);
        }

        // A stored paycheck that holds no workers' compensation collection writes its rows as
        // values in one batch; a collection asked for later reads them from the table.
        bool held = false;
        {
            CSingleLock lock(&m_WorkersCompSync, TRUE);
            held = m_pWorkersComp != nullptr;
        }
        CString keys[3], dsn;
        if (!held && vosk::paycheck::labor::KeysForRowsAsValues(*this, keys, dsn)) {
            using vosk::sql::Value;
            auto text = [](const CString& v) { return Value::Text(vosk::voskole::ToUtf8(v.GetString())); };
            vosk::voskole::RowBatch batch;
            for (const RowPlan& plan : plans) {
                const CWCEntry& entry = entries[plan.entry];
                std::vector<Value> values{text(keys[0]),
                                          text(keys[1]),
                                          text(keys[2]),
                                          Value::Text(vosk::voskole::ToUtf8(CreateGuid())),
                                          text(entry.cc1),
                                          text(entry.cc2),
                                          text(entry.cc3),
                                          text(entry.cc4),
                                          text(entry.cc5),
                                          text(entry.jobCode),
                                          text(entry.wcc),
                                          text(state),
                                          Value::Double(entry.totalHours),
                                          Value::Double(entry.totalWages),
                                          Value::Double(entry.subjectHours),
                                          Value::Double(entry.subjectWages),
                                          Value::Double(entry.premiumAmount),
                                          Value::Double(entry.premiumAmount2)};
                for (double r : plan.rates) values.push_back(plan.rated ? Value::Double(r) : Value::Null());
                batch.AddValues(vosk::voskole::TableOfClass("VoskEmployee.EWorkComp").GetString(), kWorkCompColumns,
                                std::move(values));
            }
            try {
                batch.Save(dsn);
            } catch (CDBException* e) {
                // Nothing of the batch was written.
                const CString why = e->m_strError;
                e->Delete();
                vosk::SetThreadErrorInfo(("Unable to save the workers comp rows: " + why).GetString(),
                                         "VoskEmployee.EWorkComp");
                AddWarning(sink, "Failed save workers comp");
                LastError += "Failed to save workers comp. ";
                _com_issue_error(E_FAIL);
            }
            return S_OK;
        }

        CollectionPtr records;
        try {
            IKVTCollection* raw = nullptr;
            links::Check(self->get_WorkersComp(&raw));
            records = CollectionPtr(raw, false);
            if (!records) _com_issue_error(E_POINTER);
        } catch (const _com_error&) {
            report(" Failed in Workers Comp (couldn't load workers comp entries)");
            throw;
        }
        for (const RowPlan& plan : plans) {
            const CWCEntry& entry = entries[plan.entry];
            IKVTEntity* rawItem = nullptr;
            links::Check(records->NewItem(&rawItem));
            _com_ptr_t<IKVTEWorkComp> row = QueryAs<IKVTEWorkComp>(EntityPtr(rawItem, false), IID_IKVTEWorkComp);
            if (!row) _com_issue_error(E_NOINTERFACE);
            auto* own = dynamic_cast<CEWorkComp*>(row.GetInterfacePtr());
            if (!own || WriteEntryFields(*own, entry, state) == S_FALSE) PutEntryFields(row, entry, state);
            if (!plan.rated) continue;
            if (!own || WriteRateFields(*own, plan.rates) == S_FALSE) PutRateFields(row, plan.rates);
        }

        try {
            links::Check(records->Save());
        } catch (const _com_error&) {
            AddWarning(sink, "Failed save workers comp");
            LastError += "Failed to save workers comp. ";
            throw;
        }
        return S_OK;
    });
}

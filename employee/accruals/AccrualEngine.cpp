#include "employee/accruals/AccrualEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "employee/paycheck/PaycheckCodeRule.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/StandardHours.h"
#include "employee/runtime/EntityPropsSave.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/errorinfo.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paysetup;

namespace {

using AccrPtr = _com_ptr_t<IKVTEAccr>;

bool Good(DATE d) { return IsGood(COleDateTime(d)) != 0; }

// -x, with nothing moved written as 0 rather than -0.
double Negated(double x) { return 0.0 - x; }

// The system's money rounding (half away from zero) to `places` decimals.
double Round(double value, int places) { return ::round(value, places); }

DATE MakeDate(int year, int month, int day) {
    COleDateTime d(year, month, day, 0, 0, 0);
    return d.GetStatus() == COleDateTime::valid ? d.m_dt : 0;
}

// ------------------------------------------------------------------------------ the accrual's fields
// A field's name as the framework's calls take it, made once on this thread for each name (a run
// reads and writes a few names many times; each call made and freed its text before).
BSTR FieldName(const char* name) {
    struct Made {
        const char* asked;  // the name as last passed
        std::string text;
        _bstr_t name;
    };
    thread_local std::vector<Made> made;
    for (const Made& m : made)
        if (m.asked == name && m.text == name) return m.name;
    for (Made& m : made)
        if (m.text == name) {
            m.asked = name;
            return m.name;
        }
    made.push_back({name, name, _bstr_t(name)});
    return made.back().name;
}
double Num(IKVTEntity* e, const char* name) {
    double d = 0;
    Check(e->get_FieldDouble(FieldName(name), &d));
    return d;
}
void SetNum(IKVTEntity* e, const char* name, double value) { Check(e->put_FieldDouble(FieldName(name), value)); }
DATE DateOf(IKVTEntity* e, const char* name) {
    DATE d = 0;
    Check(e->get_FieldDate(FieldName(name), &d));
    return d;
}
void SetDateOf(IKVTEntity* e, const char* name, DATE value) { Check(e->put_FieldDate(FieldName(name), value)); }
CString TextOf(IKVTEntity* e, const char* name) {
    BSTR raw = nullptr;
    Check(e->get_Field(FieldName(name), &raw));
    _bstr_t text(raw, false);
    return CString(static_cast<const char*>(text));
}
void SetTextOf(IKVTEntity* e, const char* name, const CString& value) {
    Check(e->put_Field(_bstr_t(name), _bstr_t(value.GetString())));
}

// A value read by name as a number or a text; empty and null read as 0 and "".
double VarNum(const _variant_t& v) {
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return 0;
    // the kinds a number is mostly held in, as a conversion would give them
    if (v.vt == VT_R8) return v.dblVal;
    if (v.vt == VT_I4) return v.lVal;
    _variant_t copy(v);
    copy.ChangeType(VT_R8);
    return copy.dblVal;
}
CString VarText(const _variant_t& v) {
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return CString();
    return AsText(v);
}
// A flag field of the accrual (stored as a boolean or a number): set when not 0.
bool FlagOf(IKVTEntity* e, const char* name) {
    _variant_t v;
    Check(e->get_FieldV(FieldName(name), &v));
    return VarNum(v) != 0;
}

// A member of a company record: by its interface's name, else the record's column of that name.
_variant_t ReadMember(IUnknown* record, const char* name) {
    if (LateHas(record, name)) return LateCall(record, name);
    EntityPtr e = Query(record, IID_IKVTEntity);
    if (!e) _com_issue_error(DISP_E_UNKNOWNNAME);
    _variant_t v;
    Check(e->get_FieldV(_bstr_t(name), &v));
    return v;
}

// The members of company records read while a step lends the payroll's lines, each record held
// with its values so that no other record takes its place. A record's few names are found by the
// address of the name the engine passes (its literals) before their text is compared.
struct KeptMembers {
    struct Value {
        const char* asked;  // the name as last passed
        std::string name;
        _variant_t value;
    };
    struct Record {
        _com_ptr_t<IUnknown> held;
        std::vector<Value> values;
        const _variant_t* Find(const char* name) {
            for (const Value& v : values)
                if (v.asked == name) return &v.value;
            for (Value& v : values)
                if (v.name == name) {
                    v.asked = name;
                    return &v.value;
                }
            return nullptr;
        }
    };
    std::unordered_map<IUnknown*, Record> records;
};

// The members kept for the step's run that lends `lent`, remembered for this thread so that the
// run's many reads do not look them up by name each time.
KeptMembers& MembersKept(const vosk::kvtmisc::PayrollLines* lent) {
    static thread_local const vosk::kvtmisc::PayrollLines* lastLent = nullptr;
    static thread_local std::weak_ptr<void> last;
    if (lent == lastLent)
        if (std::shared_ptr<void> kept = last.lock()) return *static_cast<KeptMembers*>(kept.get());
    std::shared_ptr<void>& kept = lent->Kept("company record members");
    if (!kept) kept = std::make_shared<KeptMembers>();
    lastLent = lent;
    last = kept;
    return *static_cast<KeptMembers*>(kept.get());
}

// A member of a company record (an accrual code, a line of its chart). While a step lends the
// payroll's lines, each record's member is read once for the step's run: the runs of all the
// payroll's accruals ask the same codes and chart lines the same members again and again, each a
// call by name, and the step works from the company's set-up as it stood when first asked (as it
// does for the codes and charts themselves). A read that fails is not kept. The answer is the
// kept value itself, else `read`.
const _variant_t& MemberRef(IUnknown* record, const char* name, _variant_t& read) {
    const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current();
    if (!lent || !record) return read = ReadMember(record, name);
    KeptMembers::Record& members = MembersKept(lent).records[record];
    if (!members.held) members.held = record;
    if (const _variant_t* found = members.Find(name)) return *found;
    read = ReadMember(record, name);
    members.values.push_back({name, name, read});
    return members.values.back().value;
}
_variant_t Member(IUnknown* record, const char* name) {
    _variant_t read;
    return MemberRef(record, name, read);
}
// The employee's base rate on a day (the employee's BaseRate). A run asks it twice, and the runs
// of an employee's paycheck ask it for the same day: while a step lends the payroll's lines, the
// last employee's rate on the last day asked is kept (the employee held, so no other takes its
// place) until another employee or day is asked. A rate that cannot be had is asked each time.
double BaseRateOn(IDispatch* employee, DATE day) {
    const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current();
    if (!lent || !employee) return AsDouble(LateCall(employee, "BaseRate", {_variant_t(day, VT_DATE)}));
    struct LastRate {
        _com_ptr_t<IDispatch> employee;
        DATE day = 0;
        double rate = 0;
    };
    std::shared_ptr<void>& kept = lent->Kept("employee base rate");
    if (!kept) kept = std::make_shared<LastRate>();
    LastRate& last = *static_cast<LastRate*>(kept.get());
    if (last.employee.GetInterfacePtr() == employee && last.day == day) return last.rate;
    const double rate = AsDouble(LateCall(employee, "BaseRate", {_variant_t(day, VT_DATE)}));
    last.employee = employee;
    last.day = day;
    last.rate = rate;
    return rate;
}
double MemberNum(IUnknown* record, const char* name) {
    _variant_t read;
    return VarNum(MemberRef(record, name, read));
}
LONG MemberLong(IUnknown* record, const char* name) { return static_cast<LONG>(std::lround(MemberNum(record, name))); }
CString MemberText(IUnknown* record, const char* name) {
    _variant_t read;
    return VarText(MemberRef(record, name, read));
}

// ------------------------------------------------------------------------------ progress
void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const CString& text) {
    if (!progress) return;
    _bstr_t line(text.GetString());
    (progress->*member)(line);
}
void Info(IKVTProgress* p, const CString& text) { Say(p, &IKVTProgress::UpdateInfo, text); }
void Warning(IKVTProgress* p, const CString& text) { Say(p, &IKVTProgress::AddWarning, text); }
void ErrorLine(IKVTProgress* p, const CString& text) { Say(p, &IKVTProgress::AddError, text); }

CString Format(const char* format, double value, const CString& text) {
    CString s;
    s.Format(format, value, text.GetString());
    return s;
}

CString ComText(const _com_error& e) {
    CString text = GetErrorStringFromException(e);
    return text;
}

// ------------------------------------------------------------------------------ collections
LONG CountOf(IKVTCollection* list) {
    LONG n = 0;
    Check(list->get_Count(&n));
    return n;
}
EntityPtr ItemOf(IKVTCollection* list, LONG i) {
    IKVTEntity* raw = nullptr;
    Check(list->get_ItemByIx(i, &raw));
    return EntityPtr(raw, false);
}

CollectionPtr Banks(IKVTEAccr* accrual) {
    IKVTCollection* raw = nullptr;
    Check(accrual->get_BankBalances(&raw));
    return CollectionPtr(raw, false);
}

// The chart line for a length of service: the last line, in the chart's order, whose months of
// service do not exceed it.
EntityPtr ChartLine(IUnknown* code, LONG months) {
    // While a step lends the payroll's lines, the code's chart is read once for the step's run.
    CollectionPtr chart;
    if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current()) {
        std::shared_ptr<void>& kept = lent->Kept(std::string("accrual chart\x1f") + MemberText(code, "co").GetString() +
                                                 "\x1f" + MemberText(code, "bcode").GetString());
        if (!kept) kept = std::make_shared<CollectionPtr>(AsCollection(Member(code, "Chart")));
        chart = *static_cast<CollectionPtr*>(kept.get());
    } else {
        chart = AsCollection(Member(code, "Chart"));
    }
    EntityPtr chosen;
    if (!chart) return chosen;
    const LONG count = CountOf(chart);
    for (LONG i = 0; i < count; ++i) {
        EntityPtr line = ItemOf(chart, i);
        if (MemberLong(line, "monthsOfService") <= months) chosen = line;
    }
    return chosen;
}

LONG WholeMonths(DATE from, DATE to) {
    COleDateTime a(std::floor(from)), b(std::floor(to));
    LONG months = (b.GetYear() - a.GetYear()) * 12 + (b.GetMonth() - a.GetMonth());
    if (months > 0 && b.GetDay() < a.GetDay()) --months;
    else if (months < 0 && b.GetDay() > a.GetDay()) ++months;
    return months;
}

CString EmployeeName(IUnknown* employee) {
    return VarText(LateCall(employee, "lastname")) + ", " + VarText(LateCall(employee, "firstname"));
}

// The hourly rate at which a roll-over values bank dollars in hours, on `day`: the employee's base
// rate, else (a salaried employee) his salary over the standard hours of his pay period, as his
// paycheck reckons it; 0 when he has neither. A failing read of the base rate is raised.
double HourlyRateForBanks(IDispatch* employee, IKVTEAccr* accrual, DATE day) {
    const double base = BaseRateOn(employee, day);
    if (base != 0) return base;
    double salary = 0;
    try {
        salary = AsDouble(LateCall(employee, "Salary", {_variant_t(day, VT_DATE)}));
        if (salary == 0) return 0;
        IKVTEntity* rawCompany = nullptr;
        Check(accrual->get_Company(&rawCompany));
        EntityPtr company(rawCompany, false);
        const double hours = vosk::paycheck::StandardPeriodHours(company, employee);
        return hours != 0 ? salary / hours : 0;
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        return 0;  // no salary, or no pay frequency to spread it over
    }
}

}  // namespace

// ------------------------------------------------------------------------------ one run's state

struct CAccrualEngine::Run {
    IKVTEAccr* accrual = nullptr;
    IKVTEntity* entity = nullptr;  // the accrual's field access
    EntityPtr code;
    _com_ptr_t<IDispatch> employee;
    IKVTCollection* parent = nullptr;
    IKVTProgress* progress = nullptr;
    DATE checkDate = 0, accrualDate = 0;
    LONG process = 0, sequence = 0;
    double baseRate = 0;
    bool perCheck = true;
    bool valueAtBaseRate = false;
    bool dollarBased = false;
    // The accrual's company, employee and code as its history rows store them, read for the
    // run's first row (each of its rows asked the record for them again).
    std::vector<vosk::sql::Value> keys;
    double snapAvailableHours = 0, snapAvailableDollars = 0, snapBankedHours = 0, snapBankedDollars = 0;

    Run(IKVTEAccr* a, IKVTCollection* parentCollection, IKVTProgress* bar, DATE date, LONG checkSequence, bool byCheck)
        : accrual(a), entity(a), parent(parentCollection), progress(bar), checkDate(date), sequence(checkSequence),
          perCheck(byCheck) {}
};

// ------------------------------------------------------------------------------ building blocks

// ------------------------------------------------------------------------------ history rows

void CAccrualEngine::SaveHistory(vosk::kvtmisc::AccrualHistoryRows& rows, const CString& dsn) {
    rows.SaveAs<vosk::voskole::RowBatch>(dsn);
}

void CAccrualEngine::PostHistory(DATE date, LONG process, IKVTEAccr* accrual, const char* transType, double hours,
                                 double amount, LONG checkSequence, DATE referenceDate) {
    PostHistoryKeyed(date, process, accrual, transType, hours, amount, checkSequence, referenceDate, nullptr);
}

void CAccrualEngine::PostHistoryKeyed(DATE date, LONG process, IKVTEAccr* accrual, const char* transType,
                                      double hours, double amount, LONG checkSequence, DATE referenceDate,
                                      std::vector<vosk::sql::Value>* keys) {
    using vosk::sql::Value;
    double banked = 0, bankedDollars = 0;
    Check(accrual->get_BankedAvailableHours(&banked));
    Check(accrual->get_BankedAvailableDollars(&bankedDollars));
    double newHours = Num(accrual, "availableHours") + banked;
    double newAmount = Num(accrual, "availableDollars") + bankedDollars;
    if (CString(transType) == "2R") {
        newHours -= hours;
        newAmount -= amount;
    }
    LONG mode = 0;
    Check(accrual->get_Mode(&mode));
    vosk::kvtmisc::AccrualHistoryRows* lent = vosk::kvtmisc::AccrualHistoryRows::Current();
    if (!lent) {
        // A history record saved on its own, with the save hooks of the company's script.
        CLSID clsid{};
        Check(CLSIDFromProgID(u"VoskEmployee.EAccrHist", &clsid));
        EntityPtr row = CreateEntity(clsid);
        Check(row->put_Mode(mode));
        Check(row->put_Parent(accrual));
        SetTextOf(row, "co", TextOf(accrual, "co"));
        SetTextOf(row, "ID", TextOf(accrual, "ID"));
        SetTextOf(row, "bcode", TextOf(accrual, "bcode"));
        SetDateOf(row, "date", date);
        Check(row->put_FieldLong(_bstr_t("process"), process));
        SetTextOf(row, "TransType", transType);
        SetNum(row, "hours", hours);
        SetNum(row, "newBalanceHours", newHours);
        SetNum(row, "amount", amount);
        SetNum(row, "newBalanceAmount", newAmount);
        Check(row->put_FieldLong(_bstr_t("checkSequence"), checkSequence));
        if (Good(referenceDate)) SetDateOf(row, "referenceDate", referenceDate);
        Check(row->SaveChanges());
        return;
    }
    if (mode != 0 && mode != 1) _com_issue_error(E_INVALIDARG);
    auto text = [](const CString& v) { return Value::Text(vosk::voskole::ToUtf8(v.GetString())); };
    std::vector<Value> read;
    if (!keys || keys->empty()) {
        read = {text(TextOf(accrual, "co")), text(TextOf(accrual, "ID")), text(TextOf(accrual, "bcode"))};
        if (keys) *keys = read;
    } else {
        read = *keys;
    }
    // The values the history record above would store (its save stores the transaction type as
    // given: the engine posts the stored forms).
    lent->Add({mode == 0 ? "EAccrHist" : "EAccrHistPrecalc",
               {std::move(read[0]), std::move(read[1]), std::move(read[2]), Value::FromOleDate(date), Value::Integer(process), Value::Text(transType), Value::Double(hours),
                Value::Double(newHours), Value::Double(amount), Value::Double(newAmount),
                Value::Integer(checkSequence), Good(referenceDate) ? Value::FromOleDate(referenceDate) : Value::Null(),
                Value::Text(vosk::voskole::ToUtf8(CreateGuid()))}});
}

bool CAccrualEngine::HasSaveHook(IUnknown* company, const char* entity) {
    try {
        EntityPtr at = company ? Query(company, IID_IKVTEntity) : EntityPtr();
        if (!at) return true;
        _variant_t runner = LateCall(at, "VBScriptRunner");
        if ((runner.vt != VT_DISPATCH && runner.vt != VT_UNKNOWN) || !runner.punkVal) return false;
        for (const char* suffix : {"_SaveChanges", "_PostSaveChanges"}) {
            const std::string name = std::string(entity) + suffix;
            if (VarNum(LateCall(runner.punkVal, "HasFunction", {_variant_t(name.c_str())})) != 0) return true;
        }
        return false;
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        return true;
    }
}

void CAccrualEngine::Post(Run& run, const char* transType, double hours, double dollars) {
    PostHistoryKeyed(run.checkDate, run.process, run.accrual, transType, hours, dollars, run.sequence,
                     run.accrualDate, &run.keys);
}

DATE CAccrualEngine::NextAnniversary(DATE start, DATE after) {
    COleDateTime s(std::floor(start));
    const int month = s.GetMonth(), offset = s.GetDay() - 1;
    int year = s.GetYear();
    DATE candidate = std::floor(start);
    while (candidate <= after) {
        DATE first = MakeDate(year, month, 1);
        if (first == 0) return candidate;  // beyond the calendar: no later anniversary
        candidate = first + offset;
        ++year;
    }
    return candidate;
}

bool CAccrualEngine::AnniversaryInRange(DATE from, DATE anniversary, DATE to) {
    return to >= NextAnniversary(anniversary, from);
}

bool CAccrualEngine::IsClearDue(IUnknown* code, DATE lastClearDate, DATE accrualDate, DATE lengthOfService,
                                int currentYear) {
    const CString clearOn = MemberText(code, "clearOn");
    if (clearOn.IsEmpty()) return false;
    if (clearOn == "Cal" || clearOn == "Cal Y/E")
        return Good(lastClearDate) && COleDateTime(lastClearDate).GetYear() < COleDateTime(accrualDate).GetYear();
    if (clearOn == "Anniv") {
        const LONG offset = MemberLong(code, "anniversaryOffsetDays");
        if (offset != 0) lengthOfService += offset;
        return Good(lastClearDate) && AnniversaryInRange(lastClearDate, lengthOfService, accrualDate);
    }
    // A month and day: "M/D" or "MM/DD", else the month in the first two characters and the day
    // in the last two.
    int month = 0, day = 0;
    const int slash = clearOn.Find('/');
    if (slash > 0) {
        month = std::atoi(clearOn.Left(slash).GetString());
        day = std::atoi(clearOn.Mid(slash + 1).GetString());
    } else if (clearOn.GetLength() >= 2) {
        month = std::atoi(clearOn.Left(2).GetString());
        day = std::atoi(clearOn.Right(2).GetString());
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (MakeDate(currentYear, month, day) == 0 || !Good(lastClearDate)) return false;
    DATE anniversary = MakeDate(currentYear - 2, month, day);
    return anniversary != 0 && AnniversaryInRange(lastClearDate, anniversary, accrualDate);
}

IDispatch* CAccrualEngine::GetExtension() {
    // While a step lends the payroll's lines, one extension (an object without state of its own)
    // serves the step's runs: each run made its own.
    std::shared_ptr<void>* kept = nullptr;
    if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current(); lent && !accrExtension_) {
        kept = &lent->Kept("accrual extension");
        if (*kept) accrExtension_ = *static_cast<_com_ptr_t<IDispatch>*>(kept->get());
    }
    if (!accrExtension_) {
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(u"VuvEvevaderiz.EAccrExtension", &clsid);
        IDispatch* made = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&made));
        if (FAILED(hr)) _com_issue_error(hr);
        accrExtension_.Attach(made);
        if (kept) *kept = std::make_shared<_com_ptr_t<IDispatch>>(accrExtension_);
    }
    return accrExtension_;
}

// ------------------------------------------------------------------------------ code sums

namespace {

// The key of a family letter and code among a group's members: as the database compares codes,
// false for a text that is not plain ASCII.
bool MemberKey(const std::string& det, const std::string& detCode, std::string* key) {
    return vosk::kvtmisc::PayrollLines::MemberKey(det, detCode, key);
}

std::string Quoted(const CString& text) {
    std::string out = "'";
    for (const char* p = text.GetString(); *p; ++p) {
        out += *p;
        if (*p == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace

CAccrualEngine::CodeSums::CodeSums(IUnknown* owner) {
    try {
        EntityPtr at = owner ? Query(owner, IID_IKVTEntity) : EntityPtr();
        if (at) company_ = FindOnChain(at, kIID_IKVTCompany);
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);  // no company: every code is asked of the paycheck
        company_ = nullptr;
    }
}

namespace {

// The hours and amount of `code` on `check`: summed here when the code is a group, else as the
// paycheck answers them.
void CodeFigures(CAccrualEngine::CodeSums& sums, IUnknown* check, const CString& code, double* hours,
                 double* amount) {
    if (sums.Sum(check, code, hours, amount)) return;
    *hours = VarNum(LateCall(check, "CodeHours", {_variant_t(code.GetString())}));
    *amount = VarNum(LateCall(check, "CodeAmount", {_variant_t(code.GetString())}));
}

}  // namespace

// The company's group named `code`, found as the paycheck finds it (the company's code groups by
// key), with its members when they could be read and are plain ASCII.
const CAccrualEngine::CodeSums::Group& CAccrualEngine::CodeSums::GroupOf(const CString& code) {
    const std::string asked(code.GetString());
    if (auto kept = groups_.find(asked); kept != groups_.end()) return kept->second;
    // While a step lends the payroll's lines, a known answer is kept for the step's run.
    std::shared_ptr<void>* forRun = nullptr;
    if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current(); lent && company_) {
        char company[32];
        std::snprintf(company, sizeof company, "%p", static_cast<void*>(company_.GetInterfacePtr()));
        forRun = &lent->Kept(std::string("code group\x1f") + company + "\x1f" + asked);
        if (*forRun) return *static_cast<const Group*>(forRun->get());
    }
    Group answer;
    try {
        CollectionPtr groups = company_ ? AsCollection(LateCall(company_, "CodeGroups")) : CollectionPtr();
        LONG count = 0;
        EntityPtr group;
        if (!company_) answer.known = false;
        if (groups && !(SUCCEEDED(groups->get_Count(&count)) && count == 0)) {
            IKVTEntity* raw = nullptr;
            HRESULT hr = groups->get_ItemByKey(_bstr_t(code.GetString()), &raw);
            EntityPtr found(raw, false);
            if (SUCCEEDED(hr)) group = found;
        }
        if (group) {
            answer.found = true;
            CString co;
            try {
                co = TextOf(group, "co");
            } catch (const _com_error&) {
                co.Empty();
            }
            if (co.IsEmpty()) co = TextOf(company_, "co");
            BSTR rawDsn = nullptr;
            Check(group->get_DSN(&rawDsn));
            _bstr_t dsn(rawDsn, false);
            const std::string sql = "SELECT det, detCode FROM CCodeGroupMember WHERE co = " + Quoted(co) +
                                    " AND groupCode = " + Quoted(TextOf(group, "groupCode"));
            CKVTRecordset rows(&vosk::voskole::Database(CString(static_cast<const char*>(dsn))));
            rows.Open(sql.c_str());
            auto read = std::make_unique<Members>();
            bool plain = true;
            while (plain && !rows.IsEOF()) {
                CString det, detCode;
                rows.GetFieldValue(static_cast<short>(0), det);
                rows.GetFieldValue(static_cast<short>(1), detCode);
                std::string key;
                plain = MemberKey(det.GetString(), detCode.GetString(), &key);
                read->insert(std::move(key));
                rows.MoveNext();
            }
            rows.Close();
            if (plain) answer.members = std::move(read);
        }
    } catch (const _com_error&) {
        answer.members.reset();
        answer.known = answer.found;
    } catch (CDBException* e) {
        e->Delete();
        answer.members.reset();
        answer.known = answer.found;
    }
    SetErrorInfo(0, nullptr);  // a group not found is an answer: nothing is left for a later call
    if (forRun && answer.known) {
        auto kept = std::make_shared<Group>(std::move(answer));
        *forRun = kept;
        return *kept;
    }
    return groups_.emplace(asked, std::move(answer)).first->second;
}

const std::vector<vosk::kvtmisc::PayrollLines::Line>* CAccrualEngine::CodeSums::LinesRead(IUnknown* check) {
    const vosk::kvtmisc::PayrollLines* read = vosk::kvtmisc::PayrollLines::Current();
    if (!read) return nullptr;
    if (check == linesOf_) return lines_;
    try {
        EntityPtr paycheck = Query(check, IID_IKVTEntity);
        const CString trans = paycheck ? TextOf(paycheck, "TRANS") : VarText(LateCall(check, "TRANS"));
        lines_ = read->Of(trans.GetString());
        linesOf_ = check;
        return lines_;
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
}

bool CAccrualEngine::CodeSums::Sum(IUnknown* check, const CString& code, double* hours, double* amount) {
    namespace lines = vosk::paycheck::lines;
    *hours = 0;
    *amount = 0;
    if (!check) return false;
    const Group& group = GroupOf(code);
    if (const std::vector<vosk::kvtmisc::PayrollLines::Line>* read = LinesRead(check)) {
        double h = 0, a = 0;
        if (group.found) {
            if (!group.members) return false;
            // The group's lines, line by line in the paycheck's order, rounded as it rounds.
            std::string key;
            for (const vosk::kvtmisc::PayrollLines::Line& line : *read) {
                if (line.dropped) continue;
                const std::string* lineKey = &line.key;
                if (!line.keyed) {
                    if (!MemberKey(line.det, line.code, &key)) return false;
                    lineKey = &key;
                }
                if (!group.members->count(*lineKey)) continue;
                h += line.hours;
                a += line.amount;
            }
            *hours = Round(h, 6);
            *amount = Round(a, 6);
            return true;
        }
        if (!group.known) return false;
        // No such group: the paycheck's own rule for a code's figures, on the lines read.
        namespace coderule = vosk::paycheck::coderule;
        CString letter, rest;
        if (!coderule::Split(code, &letter, &rest)) return true;
        const std::string det(letter.GetString()), wanted(rest.GetString());
        for (const vosk::kvtmisc::PayrollLines::Line& line : *read) {
            if (!coderule::Counts(line.dropped, line.det, line.code, det, wanted)) continue;
            h += line.hours;
            a += line.amount;
        }
        *hours = coderule::Figure(h);
        *amount = coderule::Figure(a);
        return true;
    }
    const Members* members = group.members.get();
    if (!members) return false;
    _com_ptr_t<IKVTEPaycheck> paycheck;
    if (FAILED(check->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&paycheck))) || !paycheck)
        return false;
    try {
        IKVTCollection* raw = nullptr;
        Check(paycheck->get_Details(&raw));
        CollectionPtr details(raw, false);
        if (!details) return false;
        const LONG count = CountOf(details);
        // Line by line in the paycheck's order, as the paycheck adds them, then rounded as it rounds.
        double h = 0, a = 0;
        std::string key;
        for (LONG i = 0; i < count; ++i) {
            lines::DetailPtr line = lines::At(details, i);
            if (lines::Flag(line, &IKVTEPaycheckDetail::get_IsDropped)) continue;
            if (!MemberKey(vosk::BstrToAnsi(lines::Det(line).GetBSTR()), vosk::BstrToAnsi(lines::Code(line).GetBSTR()),
                           &key))
                return false;
            if (!members->count(key)) continue;
            h += lines::Hours(line);
            a += lines::Amount(line);
        }
        *hours = Round(h, 6);
        *amount = Round(a, 6);
        return true;
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        *hours = 0;
        *amount = 0;
        return false;
    }
}

void CAccrualEngine::ApplyUsage(Run& run, double hours, double dollars, const char* transType, double* hoursLeft,
                                double* dollarsLeft) {
    IKVTEntity* a = run.entity;
    double takeHours = hours, takeDollars = dollars;
    auto revalue = [&](IKVTEntity* e, const char* h, const char* d, double newHours, double oldDollars,
                       double minus) {
        SetNum(e, h, newHours);
        SetNum(e, d, run.valueAtBaseRate ? Round(newHours * run.baseRate, 6) : oldDollars - minus);
    };
    if (MemberLong(run.code, "allowBanking") == 0) {
        revalue(a, "availableHours", "availableDollars", Num(a, "availableHours") - hours, Num(a, "availableDollars"),
                dollars);
        takeHours = takeDollars = 0;
    } else {
        const CString order = MemberText(run.code, "usageOrder");
        if (order == "Available") {
            const double available = Num(a, "availableHours");
            if (available <= takeHours) {
                takeHours -= available;
                takeDollars -= Num(a, "availableDollars");
                SetNum(a, "availableHours", 0);
                SetNum(a, "availableDollars", 0);
            } else {
                revalue(a, "availableHours", "availableDollars", available - takeHours, Num(a, "availableDollars"),
                        takeDollars);
                takeHours = takeDollars = 0;
            }
        }
        if (takeHours != 0 || takeDollars != 0) {
            CollectionPtr banks = Banks(run.accrual);
            const LONG count = CountOf(banks);
            for (LONG i = 0; i < count; ++i) {
                EntityPtr row = ItemOf(banks, i);
                const double rowHours = Num(row, "AvailableHours");
                if (rowHours == 0) continue;
                if (rowHours <= takeHours) {
                    takeHours -= rowHours;
                    takeDollars -= Num(row, "AvailableDollars");
                    SetNum(row, "AvailableHours", 0);
                    SetNum(row, "AvailableDollars", 0);
                    if (takeHours <= 0) break;
                } else {
                    revalue(row, "AvailableHours", "AvailableDollars", rowHours - takeHours,
                            Num(row, "AvailableDollars"), takeDollars);
                    takeHours = takeDollars = 0;
                    break;
                }
            }
        }
        if (order == "Bank" || takeHours != 0 || takeDollars != 0) {
            const double available = Num(a, "availableHours");
            if (available <= takeHours && available > 0) {
                takeHours -= available;
                takeDollars -= Num(a, "availableDollars");
                SetNum(a, "availableHours", 0);
                SetNum(a, "availableDollars", 0);
            } else if (available <= 0) {
                SetNum(a, "availableHours", available - takeHours);
                SetNum(a, "availableDollars", Num(a, "availableDollars") - takeDollars);
                takeHours = takeDollars = 0;
            } else {
                revalue(a, "availableHours", "availableDollars", available - takeHours, Num(a, "availableDollars"),
                        takeDollars);
                takeHours = takeDollars = 0;
            }
        }
    }
    *hoursLeft = takeHours;
    *dollarsLeft = takeDollars;
    Post(run, transType, Negated(hours - takeHours), Negated(dollars - takeDollars));
}

void CAccrualEngine::TakeUsage(Run& run, bool clearOrRollOver, double useHours, double useDollars,
                               double* restHours, double* restDollars) {
    IKVTEntity* a = run.entity;
    auto addUsed = [&](double h, double d) {
        const double used = Num(a, "usedHours") + h;
        SetNum(a, "usedHours", used);
        if (run.perCheck && run.valueAtBaseRate)
            SetNum(a, "usedDollars", Round(used * run.baseRate, 6));
        else
            SetNum(a, "usedDollars", Num(a, "usedDollars") + d);
    };
    double leftHours = 0, leftDollars = 0;
    *restHours = useHours;
    *restDollars = useDollars;
    if (clearOrRollOver) {
        const double balance = run.snapBankedHours + run.snapAvailableHours;
        if (Num(a, "availableHours") <= 0 && useHours >= 0) return;  // all of it after the clear
        if (balance <= 0 && useHours < 0) {
            ApplyUsage(run, useHours, useDollars, "1U", &leftHours, &leftDollars);
            addUsed(useHours, useDollars);
            *restHours = *restDollars = 0;
        } else if (balance - useHours < 0) {
            const double dollars = run.snapBankedDollars + run.snapAvailableDollars;
            ApplyUsage(run, balance, dollars, "1U", &leftHours, &leftDollars);
            addUsed(balance, dollars);
            *restHours = useHours - balance;
            *restDollars = useDollars - dollars;
        } else {
            ApplyUsage(run, useHours, useDollars, "1U", &leftHours, &leftDollars);
            addUsed(useHours, useDollars);
            *restHours = *restDollars = 0;
        }
        return;
    }
    ApplyUsage(run, useHours, useDollars, "1U", &leftHours, &leftDollars);
    addUsed(useHours - leftHours, useDollars - leftDollars);
    *restHours = leftHours;
    *restDollars = leftDollars;
}

void CAccrualEngine::TakeRest(Run& run, double restHours, double restDollars) {
    if (restHours == 0 && restDollars == 0) return;
    IKVTEntity* a = run.entity;
    double leftHours = 0, leftDollars = 0;
    ApplyUsage(run, restHours, restDollars, "4U", &leftHours, &leftDollars);
    const double used = Num(a, "usedHours") + restHours - leftHours;
    SetNum(a, "usedHours", used);
    if (run.valueAtBaseRate)
        SetNum(a, "usedDollars", Round(used * run.baseRate, 6));
    else
        SetNum(a, "usedDollars", Num(a, "usedDollars") + restDollars - leftDollars);
}

// A plain clear keeps the balance up to the carry-over maximum (the most hours kept over a clear)
// and removes the rest; a clear into another accrual empties the available balance. The "2C" row
// carries everything removed, so the accrual's history still sums to its balance; what goes to
// another accrual is posted there as "3T" with the hours it receives.
void CAccrualEngine::Clear(Run& run, double carryOverMaximum) {
    IKVTEntity* a = run.entity;
    const CString rollInto = MemberText(run.code, "rollIntoCode");
    const CString excessCode = MemberText(run.code, "excessCode");
    const double available = Num(a, "availableHours"), availableDollars = Num(a, "availableDollars");
    double carried = available, carriedDollars = availableDollars, excess = 0, excessDollars = 0;
    if (!rollInto.IsEmpty()) {
        const double ratio = available != 0 ? availableDollars / available : 0;
        if (available > carryOverMaximum) {
            carried = carryOverMaximum;
            carriedDollars = carryOverMaximum * ratio;
            if (!excessCode.IsEmpty() && available - carryOverMaximum > 0 && carryOverMaximum > 0) {
                excess = available - carryOverMaximum;
                const double cap = MemberNum(run.code, "maxExcessTransfer");
                if (cap != 0 && excess > cap) excess = cap;
                excessDollars = excess * ratio;
            }
        }
    }
    // What a plain clear keeps: the balance, at most the carry-over maximum (a balance below zero
    // stays owed), its dollars in proportion.
    double kept = 0, keptDollars = 0;
    if (rollInto.IsEmpty()) {
        kept = available;
        keptDollars = availableDollars;
        if (available > carryOverMaximum) {
            kept = carryOverMaximum;
            keptDollars = available != 0 ? carryOverMaximum * (availableDollars / available) : 0;
        }
    }
    for (const char* column : {"usedHours", "availableHours", "usedDollars", "availableDollars", "accruedHours"})
        SetNum(a, column, 0);
    SetNum(a, "availableHours", kept);
    SetNum(a, "availableDollars", keptDollars);
    if (run.perCheck) SetNum(a, "ratePerRemainder", 0);
    Post(run, "2C", kept - available, keptDollars - availableDollars);
    if (rollInto.IsEmpty()) return;

    // The receiving accrual of the employee in force at the check date; a failing lookup (or
    // revaluation) means the employee has none.
    auto receiver = [&](const CString& bcode) -> AccrPtr {
        try {
            IKVTEntity* raw = nullptr;
            Check(run.parent->get_ItemByKeyDate(_bstr_t(bcode.GetString()), run.checkDate, &raw));
            EntityPtr found(raw, false);
            if (!found) return AccrPtr();
            AccrPtr accrual(found);
            if (!accrual) return AccrPtr();
            if (run.perCheck) {
                IDispatch* rawCode = nullptr;
                Check(accrual->get_CAccr(&rawCode));
                _com_ptr_t<IDispatch> code(rawCode, false);
                if (MemberLong(code, "valueAtBaseRate") == 1) {
                    SetNum(found, "availableDollars", Round(Num(found, "availableHours") * run.baseRate, 6));
                    SetNum(found, "usedDollars", Round(Num(found, "usedHours") * run.baseRate, 6));
                    SetNum(found, "probationDollars",
                           Round(Num(found, "probationHours") * run.baseRate, 6));
                }
            }
            return accrual;
        } catch (const _com_error&) {
            SetErrorInfo(0, nullptr);
            return AccrPtr();
        }
    };
    auto give = [&](IKVTEAccr* to, double hours, double dollars) {
        SetNum(to, "availableHours", Num(to, "availableHours") + hours);
        SetNum(to, "availableDollars", Num(to, "availableDollars") + dollars);
        PostHistory(run.checkDate, run.process, to, "3T", hours, dollars, run.sequence, run.accrualDate);
        Check(to->SaveChanges());
    };
    if (AccrPtr to = receiver(rollInto)) give(to, carried, carriedDollars);
    if (excessCode.IsEmpty()) return;
    AccrPtr excessTo = receiver(excessCode);
    if (excess <= 0) return;
    if (excessTo) {
        give(excessTo, excess, excessDollars);
        Info(run.progress, Format("Transferring Excess Hours of %f to %s.", excess, excessCode));
    } else {
        Warning(run.progress,
                Format("Could not transfer excess hours of %f to %s. Employee not setup with code.", excess, excessCode));
    }
}

void CAccrualEngine::RollOver(Run& run, double carryOverMaximum) {
    IKVTEntity* a = run.entity;
    const double available = Num(a, "availableHours");
    if (run.perCheck || available != 0) SetDateOf(a, "lastClearDate", run.accrualDate);
    if (available == 0) return;
    const double availableDollars = Num(a, "availableDollars");
    const double ratio = availableDollars / available;
    double rolled = available, rolledDollars = availableDollars;
    if (available > carryOverMaximum && carryOverMaximum != 0) {
        rolled = carryOverMaximum;
        rolledDollars = carryOverMaximum * ratio;
    }
    for (const char* column : {"usedHours", "availableHours", "usedDollars", "availableDollars"}) SetNum(a, column, 0);
    // What is above the carry-over maximum is not banked: it leaves the balance as a "2C".
    if (rolled != available) Post(run, "2C", -(available - rolled), -(availableDollars - rolledDollars));

    const double maxBank = MemberNum(run.code, "maxBank");
    const bool recalc = MemberText(run.code, "bankMode") == "RECALCHOURS";
    // The hourly rate bank dollars are valued in hours at, read once; 0 when the employee has none,
    // and the bank hours then stay as they are.
    bool rateRead = false;
    double bankRate = 0;
    auto rateAtCheck = [&] {
        if (!rateRead) {
            bankRate = HourlyRateForBanks(run.employee, run.accrual, run.checkDate);
            rateRead = true;
            if (bankRate == 0)
                Warning(run.progress, EmployeeName(run.employee) + " (" + VarText(LateCall(run.employee, "ID")) +
                                          ") has no hourly rate: the bank hours of " + TextOf(a, "bcode") +
                                          " are kept as they stand.");
        }
        return bankRate;
    };
    // Every change the roll-over makes to a bank row it finds (hours valued anew, hours trimmed to
    // the bank maximum) is posted as a "2C", so the history still sums to the balance, and noted
    // with the payroll, so that its deletion puts the row back.
    struct BankChange {
        EntityPtr row;
        double hours = 0, dollars = 0;  // removed from the row
    };
    std::vector<BankChange> changes;
    auto changed = [&](IKVTEntity* row, double hours, double dollars) {
        for (BankChange& c : changes)
            if (c.row.GetInterfacePtr() == row) {
                c.hours += hours;
                c.dollars += dollars;
                return;
            }
        changes.push_back({EntityPtr(row), hours, dollars});
    };
    CollectionPtr banks = Banks(run.accrual);
    const LONG count = CountOf(banks);
    double sumHours = 0, sumDollars = 0;
    for (LONG i = 0; i < count; ++i) {
        EntityPtr row = ItemOf(banks, i);
        if (recalc && Num(row, "AvailableDollars") != 0 && rateAtCheck() != 0) {
            const double before = Num(row, "AvailableHours");
            const double hours = Num(row, "AvailableDollars") / bankRate;
            SetNum(row, "AvailableHours", run.perCheck ? Round(hours, 2) : hours);
            if (Num(row, "AvailableHours") != before) changed(row, before - Num(row, "AvailableHours"), 0);
        }
        sumHours += Num(row, "AvailableHours");
        sumDollars += Num(row, "AvailableDollars");
    }
    sumHours += rolled;
    sumDollars += rolledDollars;
    if (sumHours > maxBank) {
        double over = sumHours - maxBank;
        for (LONG i = 0; i < count; ++i) {
            EntityPtr row = ItemOf(banks, i);
            const double hours = Num(row, "AvailableHours");
            if (hours == 0) continue;
            const double dollars = Num(row, "AvailableDollars");
            const double rowRatio = dollars / hours;
            if (hours >= over) {
                const double left = hours - over;
                SetNum(row, "AvailableHours", left);
                SetNum(row, "AvailableDollars", run.perCheck ? Round(left * rowRatio, 2) : left * rowRatio);
                changed(row, over, dollars - Num(row, "AvailableDollars"));
                break;
            }
            SetNum(row, "AvailableHours", 0);
            SetNum(row, "AvailableDollars", 0);
            changed(row, hours, dollars);
            over -= hours;
            if (over <= 0) break;
        }
    }
    SetNum(a, "accruedHours", 0);
    if (run.perCheck) SetNum(a, "ratePerRemainder", 0);
    if (!changes.empty()) {
        double hours = 0, dollars = 0;
        for (const BankChange& c : changes) {
            hours += c.hours;
            dollars += c.dollars;
        }
        Post(run, "2C", -hours, -dollars);
        LONG mode = 0;
        Check(run.accrual->get_Mode(&mode));
        if (mode == 0) {
            BSTR rawDsn = nullptr;
            Check(run.entity->get_DSN(&rawDsn));
            _bstr_t dsn(rawDsn, false);
            CKVTDatabase& db = vosk::voskole::Database(CString(static_cast<const char*>(dsn)));
            for (const BankChange& c : changes) {
                CString sql;
                sql.Format(
                    "INSERT INTO EAccrBankChange (co, ID, Bcode, process, bankGuid, hours, dollars) "
                    "VALUES (?, ?, ?, %ld, ?, %.17g, %.17g)",
                    static_cast<long>(run.process), c.hours, c.dollars);
                try {
                    db.Run(sql, {TextOf(a, "co").GetString(), TextOf(a, "ID").GetString(),
                                 TextOf(a, "bcode").GetString(), TextOf(c.row, "GUIDFIELD").GetString()});
                } catch (CDBException* e) {
                    const CString why = GetErrorStringFromException(e);
                    e->Delete();
                    vosk::SetThreadErrorInfo(("Unable to note a bank change: " + why).GetString(), "VoskEmployee.EAccr");
                    RaiseFailure(E_FAIL);
                }
            }
        }
    }
    if (rolled > maxBank) {
        const double cut = rolled - maxBank;
        const double cutDollars = Round(rolledDollars / rolled * cut, 2);
        Post(run, "2C", -cut, -cutDollars);
        rolledDollars -= cutDollars;
        rolled = maxBank;
    }
    Post(run, "2R", -rolled, -rolledDollars);
    IKVTEntity* raw = nullptr;
    Check(banks->NewItem(&raw));
    EntityPtr row(raw, false);
    SetTextOf(row, "co", TextOf(a, "co"));
    SetTextOf(row, "ID", TextOf(a, "ID"));
    SetTextOf(row, "Bcode", TextOf(a, "bcode"));
    SetDateOf(row, "EffectiveDate", run.checkDate);
    SetNum(row, "RollOverHours", rolled);
    SetNum(row, "AvailableHours", rolled);
    SetNum(row, "RollOverDollars", rolledDollars);
    SetNum(row, "AvailableDollars", rolledDollars);
    if (recalc && rolledDollars != 0 && rateAtCheck() != 0) {
        // The new bank holds the rolled dollars' worth of hours: what that differs from the hours
        // rolled is posted, as for the banks found.
        const double hours = rolledDollars / bankRate;
        SetNum(row, "AvailableHours", run.perCheck ? Round(hours, 2) : hours);
        const double gained = Num(row, "AvailableHours") - rolled;
        if (gained != 0) Post(run, "2C", gained, 0);
    }
    Check(banks->Save());
}

void CAccrualEngine::ApplyLimits(Run& run, IUnknown* chart, double dollarsPerHour, double* hours, double* dollars) {
    IDispatch* extension = GetExtension();  // a missing extension stops the run without a line
    try {
        VARIANT args[6];
        for (VARIANT& v : args) VariantInit(&v);
        args[0].vt = VT_DISPATCH;
        args[0].pdispVal = run.accrual;
        args[1].vt = VT_BYREF | VT_R8;
        args[1].pdblVal = hours;
        args[2].vt = VT_BYREF | VT_R8;
        args[2].pdblVal = dollars;
        _com_ptr_t<IDispatch> chartDispatch;
        if (chart) chart->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&chartDispatch));
        args[3].vt = VT_DISPATCH;
        args[3].pdispVal = chartDispatch;
        args[4].vt = VT_R8;
        args[4].dblVal = dollarsPerHour;
        args[5].vt = VT_DISPATCH;
        args[5].pdispVal = run.progress;
        HRESULT hr = S_OK;
        const DISPID id = [&] {
            LPOLESTR name = const_cast<LPOLESTR>(u"ApplyBalanceLimits");
            DISPID d = DISPID_UNKNOWN;
            hr = extension->GetIDsOfNames(IID_NULL, &name, 1, 0, &d);
            return d;
        }();
        if (SUCCEEDED(hr)) hr = LateInvoke(extension, id, DISPATCH_METHOD, args, 6, nullptr);
        if (FAILED(hr)) RaiseFailure(hr);
    } catch (const _com_error& e) {
        ErrorLine(run.progress, "Failed to apply balance limits");
        ErrorLine(run.progress, ComText(e));
        throw;
    }
}

void CAccrualEngine::ApplyMaxAccrued(Run& run, IUnknown* chart, double dollarsPerHour, double* hours,
                                     double* dollars) {
    if (MemberLong(run.code, "dollarBased") != 0) {
        Info(run.progress, "MaxAccrued limit is not applied to dollar-based accruals.");
        return;
    }
    double maximum = chart ? MemberNum(chart, "maxAccrued") : 0;
    const double own = Num(run.entity, "maxAccrued");
    if (own != 0) maximum = own;
    if (maximum == 0) return;
    const double accrued = Num(run.entity, "accruedHours");
    if (accrued + *hours > maximum) {
        const double reduction = accrued + *hours - maximum;
        CString line;
        line.Format("MaxAccrued applied - accrued hours reduced by %f", reduction);
        Info(run.progress, line);
        *hours -= reduction;
        *dollars = Round(*hours * dollarsPerHour, 6);
    }
}

void CAccrualEngine::PostAccrual(Run& run, bool inProbation, double hours, double dollars) {
    IKVTEntity* a = run.entity;
    SetNum(a, "accruedHours", Num(a, "accruedHours") + hours);
    const bool revalue = run.perCheck && run.valueAtBaseRate;
    if (inProbation) {
        SetNum(a, "probationHours", Num(a, "probationHours") + hours);
        SetNum(a, "probationDollars", Num(a, "probationDollars") + dollars);
        if (revalue) SetNum(a, "probationDollars", Round(Num(a, "probationHours") * run.baseRate, 6));
        Post(run, "6E", hours, dollars);
        Post(run, "7A", -hours, -dollars);
    } else {
        SetNum(a, "availableHours", Num(a, "availableHours") + hours);
        SetNum(a, "availableDollars", Num(a, "availableDollars") + dollars);
        if (revalue) SetNum(a, "availableDollars", Round(Num(a, "availableHours") * run.baseRate, 6));
        Post(run, "5E", hours, dollars);
    }
}

void CAccrualEngine::ReleaseProbation(Run& run) {
    IKVTEntity* a = run.entity;
    const double hours = Num(a, "probationHours"), dollars = Num(a, "probationDollars");
    SetNum(a, "availableHours", Num(a, "availableHours") + hours);
    SetNum(a, "availableDollars", Num(a, "availableDollars") + dollars);
    if (run.perCheck && run.valueAtBaseRate)
        SetNum(a, "availableDollars", Round(Num(a, "availableHours") * run.baseRate, 6));
    Post(run, "7A", hours, dollars);
    SetNum(a, "probationHours", 0);
    SetNum(a, "probationDollars", 0);
}

// ------------------------------------------------------------------------------ shared set-up

namespace {

// The length-of-service date: the accrual's own, else the employee's adjusted seniority date,
// else the hire date; 0 when none is a valid date.
DATE LengthOfService(IKVTEntity* accrual, IDispatch* employee) {
    DATE los = DateOf(accrual, "lengthOfService");
    if (Good(los)) return los;
    los = VarNum(LateCall(employee, "adjSeniorityDate"));
    if (Good(los)) return los;
    los = VarNum(LateCall(employee, "hireDate"));
    return Good(los) ? los : 0;
}

_com_ptr_t<IDispatch> EmployeeOf(IKVTEAccr* accrual) {
    IKVTEntity* raw = nullptr;
    Check(accrual->get_Employee(&raw));
    EntityPtr employee(raw, false);
    return _com_ptr_t<IDispatch>(employee);
}

EntityPtr CodeOf(IKVTEAccr* accrual) {
    IDispatch* raw = nullptr;
    Check(accrual->get_CAccr(&raw));
    _com_ptr_t<IDispatch> held(raw, false);
    return EntityPtr(held);
}

// The probation status at a date; a failure is reported with the employee's name and leaves.
ProbationStatus Probation(IKVTEAccr* accrual, IDispatch* employee, DATE date, IKVTProgress* progress) {
    ProbationStatus status = NotInProbation;
    HRESULT hr = accrual->ComputeProbation(date, &status);
    if (FAILED(hr)) {
        _com_error e(hr);
        CString text = EmployeeName(employee) + "  (" + VarText(LateCall(employee, "ID")) + ") with error: " +
                       CString(e.ErrorMessage());
        ErrorLine(progress, "Failed EAccr::ComputeProbation for employee " + text);
        RaiseFailure(hr);
    }
    return status;
}

int CurrentYear() { return COleDateTime::GetCurrentTime().GetYear(); }

}  // namespace

// ------------------------------------------------------------------------------ per-check run

bool CAccrualEngine::SkipsPerCheck(IKVTEAccr* accrual, int nPass, DATE checkDate, IKVTProgress* progress,
                                   LONG showWarnings) {
    IKVTEntity* a = accrual;
    auto warn = [&](const CString& text) {
        if (showWarnings) Info(progress, text);
    };
    Info(progress, TextOf(a, "bcode"));
    LONG active = 0;
    Check(a->get_IsActive(checkDate, &active));
    if (!active) {
        warn("skipping, is not active!");
        return true;
    }
    EntityPtr code = CodeOf(accrual);
    if (!MemberText(code, "frequency").IsEmpty()) {
        warn("skipping, frequency based accrual!");
        return true;
    }
    const bool handsOn = !MemberText(code, "rollIntoCode").IsEmpty();
    if ((!handsOn && nPass == 1) || (handsOn && nPass == 0)) {
        warn("skipping this pass!");
        return true;
    }
    return false;
}

long CAccrualEngine::ProcessPerCheck(IKVTEAccr* accrual, LONG block, int nPass, int checkSequence, DATE checkDate,
                                     IKVTCollection* parentCollection, IUnknown* check, IUnknown* calendar,
                                     IKVTProgress* progress, LONG showWarnings) {
    Run run(accrual, parentCollection, progress, checkDate, checkSequence, true);
    // While a step lends the payroll's lines, the company's "no such hook" answers to the saves'
    // hooks are remembered for the step's group of employees (kept until the step commits the
    // group): each accrual's save otherwise asked the company's script twice.
    if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current()) {
        std::shared_ptr<void>& hooks = lent->Kept(vosk::kvtmisc::PayrollLines::kGroupSaveHooks);
        if (!hooks) hooks = std::make_shared<entityprops::HookBatch>();
    }
    IKVTEntity* a = accrual;
    run.code = CodeOf(accrual);
    if (!check) _com_issue_error(E_POINTER);
    const CString basis = MemberText(run.code, "accrualDateBasis");
    run.accrualDate = checkDate;
    if (basis == "PeriodEnd") run.accrualDate = VarNum(LateCall(check, "endDate"));
    else if (basis == "PeriodBegin") run.accrualDate = VarNum(LateCall(check, "beginDate"));
    run.process = static_cast<LONG>(VarNum(LateCall(calendar, "process")));

    run.employee = EmployeeOf(accrual);
    // The warning's text is made only when it is given: its names are three calls by name.
    auto rateWarning = [&] {
        return EmployeeName(run.employee) + "\t(" + VarText(LateCall(run.employee, "ID")) +
               ") - Unable to load employees base rate.  Accrued dollars will not be calculated for hourly accruals";
    };
    try {
        run.baseRate = BaseRateOn(run.employee, run.accrualDate);
    } catch (const _com_error&) {
        run.baseRate = 0;
        if (showWarnings) Warning(progress, rateWarning());
    }
    const DATE los = LengthOfService(a, run.employee);
    if (los == 0) {
        if (showWarnings)
            Warning(progress, "Cannot determine Length-Of-Service on Employee #" + VarText(LateCall(run.employee, "ID")));
        return 1;
    }
    const CString clearOn = MemberText(run.code, "clearOn");
    DATE lastClear = DateOf(a, "lastClearDate");
    if ((clearOn == "Anniv" || clearOn == "Cal" || clearOn == "Cal Y/E") && !Good(lastClear)) lastClear = los;

    run.valueAtBaseRate = MemberLong(run.code, "valueAtBaseRate") == 1;
    run.dollarBased = MemberLong(run.code, "dollarBased") == 1;
    if (run.valueAtBaseRate) {
        SetNum(a, "availableDollars", Round(Num(a, "availableHours") * run.baseRate, 6));
        SetNum(a, "usedDollars", Round(Num(a, "usedHours") * run.baseRate, 6));
        SetNum(a, "probationDollars", Round(Num(a, "probationHours") * run.baseRate, 6));
    }

    const ProbationStatus probation = Probation(accrual, run.employee, run.accrualDate, progress);
    const bool inProbation = probation == InProbation, justOut = probation == JustOutOfProbation;
    if (inProbation) Info(progress, "Employee is in probation period");
    if (justOut) Info(progress, "Employee is just out of probation period");

    bool clear = IsClearDue(run.code, lastClear, run.accrualDate, los, CurrentYear());
    bool rollOver = false;
    if (clear && MemberLong(run.code, "allowBanking") == 1) {
        rollOver = true;
        clear = false;
    }
    if (clear) Info(progress, "Accrual is being cleared!");
    if (rollOver) Info(progress, "Accrual is being Rolled Over!");

    const CString hoursCode = MemberText(run.code, "hoursCode");
    CodeSums sums(run.employee);
    double hoursWorked = 0, amountWorked = 0;
    CodeFigures(sums, check, hoursCode, &hoursWorked, &amountWorked);
    const double maximumHours = MemberNum(run.code, "maximumHours");
    if (maximumHours != 0 && hoursWorked > maximumHours) hoursWorked = maximumHours;
    if (FlagOf(a, "overrideHours")) hoursWorked = Num(a, "hours");
    const double minimumHours = MemberNum(run.code, "minimumHours");
    if (minimumHours != 0 && minimumHours > hoursWorked && VarText(LateCall(check, "CheckAttributes")) != "Rev")
        hoursWorked = 0;
    if (run.valueAtBaseRate) amountWorked = Round(hoursWorked * run.baseRate, 6);

    const LONG months = WholeMonths(los, run.accrualDate);
    CString line;
    line.Format("LOS %i months", static_cast<int>(months));
    Info(progress, line);
    EntityPtr chart = ChartLine(run.code, months);
    if (chart) Info(progress, "Found LOS Chart Entry");
    double rate = 0, carryOverMaximum = 0, perHours = 0;
    if (chart) {
        rate = MemberNum(chart, "rate");
        carryOverMaximum = MemberNum(chart, "carryOverMaximum");
        perHours = MemberNum(chart, "perHours");
    }
    if (FlagOf(a, "overrideRate")) rate = Num(a, "rate");
    if (Num(a, "carryOverMaximum") != 0) carryOverMaximum = Num(a, "carryOverMaximum");
    const double dollarsPerHour = hoursWorked != 0 ? amountWorked / hoursWorked : 0;

    run.snapAvailableHours = Num(a, "availableHours");
    run.snapAvailableDollars = Num(a, "availableDollars");
    Check(accrual->get_BankedAvailableHours(&run.snapBankedHours));
    Check(accrual->get_BankedAvailableDollars(&run.snapBankedDollars));

    double useHours = 0, useDollars = 0;
    const CString usageCode = MemberText(run.code, "usageCode");
    if (!usageCode.IsEmpty()) {
        CodeFigures(sums, check, usageCode, &useHours, &useDollars);
        if (run.valueAtBaseRate) useDollars = Round(useHours * run.baseRate, 6);
    }
    double restHours = 0, restDollars = 0;
    TakeUsage(run, clear || rollOver, useHours, useDollars, &restHours, &restDollars);
    if (clear) {
        SetDateOf(a, "lastClearDate", run.accrualDate);
        Clear(run, carryOverMaximum);
    } else if (rollOver) {
        RollOver(run, carryOverMaximum);
    }
    TakeRest(run, restHours, restDollars);

    double hours = 0, dollars = 0;
    if (MemberLong(run.code, "perHourWorked") != 1) {
        if (!run.dollarBased) {
            hours = rate;
            dollars = Round(rate * dollarsPerHour, 6);
        } else {
            dollars = rate;
            hours = dollarsPerHour != 0 ? Round(rate / dollarsPerHour, 6) : 0;
        }
    } else if (perHours == 0) {
        hours = Round(hoursWorked * rate, 6);
        dollars = Round(amountWorked * rate, 6);
    } else {
        const double remainder = Num(a, "ratePerRemainder");
        const double units = std::floor((remainder + hoursWorked) / perHours);
        hours = units * rate;
        dollars = Round(hours * dollarsPerHour, 6);
        SetNum(a, "ratePerRemainder", remainder + hoursWorked - units * perHours);
    }
    if (run.valueAtBaseRate) dollars = Round(hours * run.baseRate, 6);
    if (FlagOf(a, "overrideAmount")) {
        if (!run.dollarBased) {
            hours = Num(a, "amount");
            dollars = Round(hours * dollarsPerHour, 6);
        } else {
            dollars = Num(a, "amount");
            if (dollarsPerHour != 0) hours = Round(dollars / dollarsPerHour, 6);
        }
    }
    if (VarText(LateCall(run.employee, "empStatus")) == "T") hours = dollars = 0;

    ApplyLimits(run, chart, dollarsPerHour, &hours, &dollars);
    ApplyMaxAccrued(run, chart, dollarsPerHour, &hours, &dollars);
    if (run.valueAtBaseRate) dollars = Round(hours * run.baseRate, 6);

    if (block == 0) {
        PostAccrual(run, inProbation, hours, dollars);
        SetDateOf(a, "lastAccrueDate", run.accrualDate);
    }
    if (justOut) ReleaseProbation(run);

    if (!run.dollarBased) {
        try {
            run.baseRate = BaseRateOn(run.employee, run.accrualDate);
        } catch (const _com_error&) {
            if (showWarnings) Warning(progress, rateWarning());
        }
        SetNum(a, "availableDollars", Round(Num(a, "availableHours") * run.baseRate, 2));
        SetNum(a, "probationDollars", Round(Num(a, "probationHours") * run.baseRate, 2));
    }
    if (MemberLong(run.code, "allowBanking") == 1) Check(Banks(accrual)->Save());
    Check(a->SaveChanges());
    return 0;
}

// ------------------------------------------------------------------------------ frequency run

long CAccrualEngine::ProcessFrequencyBased(IKVTEAccr* accrual, LONG block, LONG precalc, int checkSequence,
                                           DATE checkDate, DATE serviceOptionDate, IKVTCollection* parentCollection,
                                           IUnknown* calendar, IKVTProgress* progress, LONG /*showWarnings*/) {
    Run run(accrual, parentCollection, progress, checkDate, checkSequence, false);
    run.accrualDate = serviceOptionDate;
    IKVTEntity* a = accrual;

    LONG active = 0;
    Check(a->get_IsActive(checkDate, &active));
    if (!active) return 1;
    run.employee = EmployeeOf(accrual);
    const DATE los = LengthOfService(a, run.employee);
    if (los == 0) return 1;
    const DATE lastAccrue = DateOf(a, "lastAccrueDate");
    const DATE lastClear = DateOf(a, "lastClearDate");
    const ProbationStatus probation = Probation(accrual, run.employee, serviceOptionDate, progress);
    const bool inProbation = probation == InProbation, justOut = probation == JustOutOfProbation;
    try {
        run.baseRate = BaseRateOn(run.employee, serviceOptionDate);
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        run.baseRate = 0;
    }
    run.code = CodeOf(accrual);
    run.valueAtBaseRate = MemberLong(run.code, "valueAtBaseRate") == 1;
    run.dollarBased = MemberLong(run.code, "dollarBased") == 1;
    run.process = static_cast<LONG>(VarNum(LateCall(calendar, "process")));
    bool clear = IsClearDue(run.code, lastClear, serviceOptionDate, los, CurrentYear());
    bool rollOver = false;
    if (clear && MemberLong(run.code, "allowBanking") == 1) {
        rollOver = true;
        clear = false;
    }

    EntityPtr chart = ChartLine(run.code, WholeMonths(los, serviceOptionDate));
    double rate = chart ? MemberNum(chart, "rate") : 0;
    double carryOverMaximum = chart ? MemberNum(chart, "carryOverMaximum") : 0;
    if (FlagOf(a, "overrideRate")) rate = Num(a, "rate");
    if (Num(a, "carryOverMaximum") != 0) carryOverMaximum = Num(a, "carryOverMaximum");

    // The payroll's paychecks of the employee, for the use and for "accrue only when paid".
    const CString calendarId = VarText(LateCall(calendar, "calendarId"));
    auto paychecks = [&] {
        return AsCollection(LateCall(run.employee, precalc ? "PrecalcPay" : "PayrollHistory",
                                     {_variant_t(calendarId.GetString())}));
    };
    double useHours = 0, useDollars = 0;
    const CString usageCode = MemberText(run.code, "usageCode");
    if (!usageCode.IsEmpty()) {
        CollectionPtr checks = paychecks();
        const LONG count = checks ? CountOf(checks) : 0;
        CodeSums sums(run.employee);
        for (LONG i = 0; i < count; ++i) {
            try {
                EntityPtr check = ItemOf(checks, i);
                double hours = 0, dollars = 0;
                CodeFigures(sums, check, usageCode, &hours, &dollars);
                useHours += hours;
                useDollars += dollars;
            } catch (const _com_error&) {
                SetErrorInfo(0, nullptr);  // a paycheck that cannot be read adds nothing
            }
        }
    }
    run.snapAvailableDollars = Num(a, "availableDollars");
    run.snapAvailableHours = Num(a, "availableHours");
    Check(accrual->get_BankedAvailableDollars(&run.snapBankedDollars));
    Check(accrual->get_BankedAvailableHours(&run.snapBankedHours));

    double restHours = 0, restDollars = 0;
    TakeUsage(run, clear || rollOver, useHours, useDollars, &restHours, &restDollars);
    if (clear) {
        SetDateOf(a, "lastClearDate", serviceOptionDate);
        Clear(run, carryOverMaximum);
    } else if (rollOver) {
        RollOver(run, carryOverMaximum);
    }
    TakeRest(run, restHours, restDollars);

    // The day the payroll accrues at: the service option date, or the check date when that is
    // later. A code whose service option is the day the employee's service counts from (his hire
    // date) gives the same date in every payroll; judged at it, an accrual would fall due once and
    // never again, since the last accrue date it sets could never be passed.
    const DATE accruesAt = std::max(serviceOptionDate, checkDate);
    bool due = false;
    double hours = 0, dollars = 0;
    try {
        const CString frequency = MemberText(run.code, "frequency");
        if (frequency == "EEAnn") {
            const DATE last = Good(lastAccrue) ? lastAccrue : MakeDate(1900, 1, 1);
            due = accruesAt >= NextAnniversary(los, last);
        } else {
            IKVTEntity* rawCompany = nullptr;
            Check(accrual->get_Company(&rawCompany));
            EntityPtr company(rawCompany, false);
            CollectionPtr codes = AsCollection(LateCall(company, "FrequencyCodes"));
            if (!codes) _com_issue_error(E_POINTER);
            IKVTEntity* rawFrequency = nullptr;
            Check(codes->get_ItemByKey(_bstr_t(frequency.GetString()), &rawFrequency));
            EntityPtr code(rawFrequency, false);
            const _variant_t sod(accruesAt, VT_DATE);
            due = VarNum(LateCall(code, "IsDue", {_variant_t(lastAccrue, VT_DATE), sod, sod, sod, _variant_t(0L)})) == 1;
        }
        if (due) {
            const double amount = FlagOf(a, "overrideAmount") ? Num(a, "amount") : rate;
            if (run.dollarBased) {
                dollars = amount;
                hours = run.baseRate != 0 ? Round(dollars / run.baseRate, 6) : 0;
            } else {
                hours = amount;
                dollars = Round(hours * run.baseRate, 6);
            }
        }
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);  // an unknown frequency or a failing due test: not due
    }
    if (VarText(LateCall(run.employee, "empStatus")) == "T") hours = dollars = 0;
    ApplyLimits(run, chart, run.baseRate, &hours, &dollars);
    ApplyMaxAccrued(run, chart, run.baseRate, &hours, &dollars);

    bool blocked = block != 0;
    if (!blocked && MemberLong(run.code, "accrueOnlyWhenPaid") == 1) {
        CollectionPtr checks = paychecks();
        if (!checks || CountOf(checks) == 0) {
            blocked = true;
            Info(progress, "Employee not paid, accrual will be skipped.");
        }
    }
    if (!blocked) {
        PostAccrual(run, inProbation, hours, dollars);
        if (due) SetDateOf(a, "lastAccrueDate", accruesAt);
    }
    if (justOut) ReleaseProbation(run);
    if (!run.dollarBased) {
        SetNum(a, "availableDollars", Round(Num(a, "availableHours") * run.baseRate, 2));
        SetNum(a, "probationDollars", Round(Num(a, "probationHours") * run.baseRate, 2));
    }
    Check(Banks(accrual)->Save());
    Check(a->SaveChanges());
    return 0;
}

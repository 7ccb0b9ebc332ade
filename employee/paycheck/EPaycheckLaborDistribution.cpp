// The labor distribution of a paycheck: every regular earning line becomes one row with its own
// cost centres, job and workers' compensation class; deductions, memo earnings and taxes are
// spread over those rows in shares (their matched earnings, the tip earnings, the lines subject
// to the tax, else the regular earnings), each share rounded to the cent with the rest on one row.
// The rows are saved by the paycheck's mode: history in one batch, pre-calculation row by row.
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "employee/paycheck/EPaycheckEarnings.h"
#include "employee/paycheck/EPaycheckLaborRows.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/paysetup/ELaborDist.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/errorinfo.h"
#include "platform/sql/sql.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace taxreads = vosk::paycheck::taxreads;

namespace vosk::paycheck::labor {

// The seven key fields of a line: cost centres 1 to 5, job, class.
struct Keys {
    CString cc[5];
    CString jobCode;
    CString wcc;
};

// What a line copies from its detail, whatever the line it follows carries: read once per detail,
// whatever the number of lines the detail is spread over.
struct DetailFields {
    CString rateCode;
    COleDateTime beginDate;
    COleDateTime endDate;
    CString TransType;
    CString shift;
    CString Comment;
};

}  // namespace vosk::paycheck::labor

// What the ratios of a spread line read of its detail, read once per detail.
struct CEPaycheck::LaborDetail {
    CString det;
    CString detCode;
    vosk::paycheck::labor::Keys keys;
    CString comment;
};

namespace {

using Item = CTempLaborDistributionItem;
using LaborRowPtr = _com_ptr_t<IKVTELaborDist>;
using vosk::paycheck::labor::DetailFields;
using vosk::paycheck::labor::Keys;

Keys LineKeys(IKVTEPaycheckDetail* line) {
    using D = IKVTEPaycheckDetail;
    static constexpr vosk::paycheck::linereads::TextGetter kKeys[7] = {&D::get_cc1, &D::get_cc2,     &D::get_cc3,
                                                                       &D::get_cc4, &D::get_cc5,     &D::get_jobCode,
                                                                       &D::get_wcc};
    CString read[7];
    vosk::paycheck::linereads::Texts(line, kKeys, 7, read);
    Keys k;
    for (int level = 0; level < 5; ++level) k.cc[level] = std::move(read[level]);
    k.jobCode = std::move(read[5]);
    k.wcc = std::move(read[6]);
    return k;
}

// Whether the text is the one letter `c`.
bool IsLetter(const CString& text, char c) {
    const std::string_view v = text.view();
    return v.size() == 1 && v[0] == c;
}

CString* ItemCostCentre(Item& item, int level) {
    CString* fields[5] = {&item.cc1, &item.cc2, &item.cc3, &item.cc4, &item.cc5};
    return fields[level - 1];
}

// The detail's own keys and comment written over a line where the detail has them.
void OverwriteWithDetail(Item& item, const Keys& keys, const CString& comment) {
    for (int level = 1; level <= 5; ++level)
        if (!keys.cc[level - 1].IsEmpty()) *ItemCostCentre(item, level) = keys.cc[level - 1];
    if (!keys.jobCode.IsEmpty()) item.jobCode = keys.jobCode;
    if (!comment.IsEmpty()) item.Comment = comment;
    if (!keys.wcc.IsEmpty()) item.wcc = keys.wcc;
}

LONG Flag(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(LONG*)) {
    LONG v = 0;
    links::Check((line->*get)(&v));
    return v;
}

// The employee's own keys, read through its interface.
using EmployeeText = HRESULT (IKVTEmployee::*)(BSTR*);
constexpr EmployeeText kEmployeeKeys[7] = {&IKVTEmployee::get_cc1, &IKVTEmployee::get_cc2, &IKVTEmployee::get_cc3,
                                           &IKVTEmployee::get_cc4, &IKVTEmployee::get_cc5, &IKVTEmployee::get_jobCode,
                                           &IKVTEmployee::get_wcc};
CString Read(IKVTEmployee* employee, EmployeeText get) {
    BSTR raw = nullptr;
    links::Check((employee->*get)(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

// A progress line; a sink that refuses it does not change the build.
void Info(IKVTProgress* sink, const CString& text) {
    if (sink) sink->UpdateInfo(_bstr_t(static_cast<const char*>(text)));
}

// "<label><n>" to the progress, the text Format("<label>%d", n) makes; made only when there is a
// progress to take it.
void InfoCount(IKVTProgress* sink, const char* label, INT_PTR n) {
    if (!sink) return;
    const std::string text = label + std::to_string(static_cast<int>(n));
    sink->UpdateInfo(_bstr_t(text.c_str()));
}

// The detail's values spread over its share lines: each line takes value × its ratio, to the cent;
// what rounding leaves of a value goes to the first line that holds some of that value, else,
// when no line holds any, to the first line.
void Spread(CLaborItemArray& shares, const double* values, double Item::*const* fields, int count) {
    INT_PTR n = shares.GetSize();
    if (n == 0) return;
    double rest[3] = {0, 0, 0};
    for (int v = 0; v < count; ++v) {
        rest[v] = values[v];
        for (INT_PTR i = 0; i < n; ++i) {
            shares[i].*fields[v] = ::round(values[v] * shares[i].ratio, 2);
            rest[v] -= shares[i].*fields[v];
        }
    }
    bool left = false;
    for (int v = 0; v < count; ++v) {
        rest[v] = ::round(rest[v], 2);
        if (rest[v] == 0) continue;
        for (INT_PTR i = 0; i < n; ++i) {
            if (shares[i].*fields[v] == 0) continue;
            shares[i].*fields[v] = ::round(shares[i].*fields[v] + rest[v], 2);
            rest[v] = 0;
            break;
        }
        if (rest[v] != 0) left = true;
    }
    if (left)
        for (int v = 0; v < count; ++v) shares[0].*fields[v] = ::round(shares[0].*fields[v] + rest[v], 2);
}

// The copied fields but the comment, which the caller has read already.
DetailFields ReadDetailFields(IKVTEPaycheckDetail* line, const CString& comment) {
    DetailFields f;
    using D = IKVTEPaycheckDetail;
    static constexpr vosk::paycheck::linereads::TextGetter kTexts[3] = {&D::get_rateCode, &D::get_TransType,
                                                                        &D::get_shift};
    CString read[3];
    vosk::paycheck::linereads::Texts(line, kTexts, 3, read);
    f.rateCode = std::move(read[0]);
    f.beginDate = COleDateTime(GetDate(line, &IKVTEPaycheckDetail::get_beginDate));
    f.endDate = COleDateTime(GetDate(line, &IKVTEPaycheckDetail::get_endDate));
    f.TransType = std::move(read[1]);
    f.shift = std::move(read[2]);
    f.Comment = comment;
    return f;
}

// A row's fields as the properties write them, in the order written.
void PutRowFields(IKVTELaborDist* row, const Item& line, const _bstr_t& empty) {
    auto put = [&](HRESULT (IKVTELaborDist::*setter)(BSTR), const CString& value) {
        if (value.IsEmpty()) {
            links::Check((row->*setter)(empty));
            return;
        }
        links::Check((row->*setter)(_bstr_t(static_cast<const char*>(value))));
    };
    put(&IKVTELaborDist::put_det, line.det);
    put(&IKVTELaborDist::put_detCode, line.detCode);
    links::Check(row->put_hours(line.hours));
    links::Check(row->put_amount(line.amount));
    links::Check(row->put_rate(line.rate));
    put(&IKVTELaborDist::put_cc1, line.cc1);
    put(&IKVTELaborDist::put_cc2, line.cc2);
    put(&IKVTELaborDist::put_cc3, line.cc3);
    put(&IKVTELaborDist::put_cc4, line.cc4);
    put(&IKVTELaborDist::put_cc5, line.cc5);
    put(&IKVTELaborDist::put_jobCode, line.jobCode);
    put(&IKVTELaborDist::put_rateCode, line.rateCode);
    links::Check(row->put_beginDate(line.beginDate.m_dt));
    links::Check(row->put_endDate(line.endDate.m_dt));
    put(&IKVTELaborDist::put_TransType, line.TransType);
    put(&IKVTELaborDist::put_shift, line.shift);
    put(&IKVTELaborDist::put_wcc, line.wcc);
    put(&IKVTELaborDist::put_Comment, line.Comment);
}

// The same fields, the same values and order, written straight into a row of this module: a row
// is made for every line of every paycheck. S_FALSE when the row's class cannot take them so (the
// caller then puts them).
HRESULT WriteRowFields(CELaborDist& row, const Item& line) {
    using W = payrecords::FieldWrite;
    static const char* const kNames[18] = {
        CKVTEntityBase::KeptFieldName("det"),       CKVTEntityBase::KeptFieldName("detCode"),
        CKVTEntityBase::KeptFieldName("hours"),     CKVTEntityBase::KeptFieldName("amount"),
        CKVTEntityBase::KeptFieldName("rate"),      CKVTEntityBase::KeptFieldName("cc1"),
        CKVTEntityBase::KeptFieldName("cc2"),       CKVTEntityBase::KeptFieldName("cc3"),
        CKVTEntityBase::KeptFieldName("cc4"),       CKVTEntityBase::KeptFieldName("cc5"),
        CKVTEntityBase::KeptFieldName("jobCode"),   CKVTEntityBase::KeptFieldName("rateCode"),
        CKVTEntityBase::KeptFieldName("beginDate"), CKVTEntityBase::KeptFieldName("endDate"),
        CKVTEntityBase::KeptFieldName("TransType"), CKVTEntityBase::KeptFieldName("shift"),
        CKVTEntityBase::KeptFieldName("wcc"),       CKVTEntityBase::KeptFieldName("comment")};
    auto text = [&](int n, const CString& value) { return W::Text(kNames[n], value.GetString()); };
    auto number = [&](int n, double value) { return W::Number(kNames[n], value); };
    auto date = [&](int n, const COleDateTime& value) { return W::Date(kNames[n], value.m_dt); };
    const W writes[18] = {text(0, line.det),         text(1, line.detCode),    number(2, line.hours),
                          number(3, line.amount),    number(4, line.rate),     text(5, line.cc1),
                          text(6, line.cc2),         text(7, line.cc3),        text(8, line.cc4),
                          text(9, line.cc5),         text(10, line.jobCode),   text(11, line.rateCode),
                          date(12, line.beginDate),  date(13, line.endDate),   text(14, line.TransType),
                          text(15, line.shift),      text(16, line.wcc),       text(17, line.Comment)};
    const HRESULT hr = row.StoreFields(writes, 18);
    links::Check(hr);
    return hr;
}

// A history row's columns when it is written as values: the paycheck's three keys, the row's own
// GUID, then the fields in the order the row objects write them.
constexpr int kLaborColumnCount = 22;
const char* const kLaborColumns[kLaborColumnCount] = {
    "Trans", "calendarId", "CO",      "guidfield", "det",       "detCode", "hours",     "amount",
    "rate",  "cc1",        "cc2",     "cc3",       "cc4",       "cc5",     "jobCode",   "rateCode",
    "beginDate", "endDate", "TransType", "shift",   "wcc",       "comment"};

// The values a row object of the line would store: texts as given (an empty one stays empty),
// figures as they are, a date of 0 as none.
std::vector<vosk::sql::Value> LaborRowValues(const vosk::sql::Value (&keys)[3], const Item& line) {
    using vosk::sql::Value;
    auto text = [](const CString& v) {
        return v.IsEmpty() ? Value::Text(std::string()) : Value::Text(vosk::voskole::ToUtf8(v.GetString()));
    };
    auto date = [](const COleDateTime& v) { return v.m_dt == 0 ? Value::Null() : Value::FromOleDate(v.m_dt); };
    return {keys[0],
            keys[1],
            keys[2],
            Value::Text(vosk::voskole::ToUtf8(CreateGuid())),
            text(line.det),
            text(line.detCode),
            Value::Double(line.hours),
            Value::Double(line.amount),
            Value::Double(line.rate),
            text(line.cc1),
            text(line.cc2),
            text(line.cc3),
            text(line.cc4),
            text(line.cc5),
            text(line.jobCode),
            text(line.rateCode),
            date(line.beginDate),
            date(line.endDate),
            text(line.TransType),
            text(line.shift),
            text(line.wcc),
            text(line.Comment)};
}

// A row as the workers' compensation build reads it, taking the line's texts (the line is not
// read again).
vosk::paycheck::labor::LaborRow WrittenRow(Item&& line) {
    vosk::paycheck::labor::LaborRow written;
    written.key.wcc = std::move(line.wcc);
    written.key.cc1 = std::move(line.cc1);
    written.key.cc2 = std::move(line.cc2);
    written.key.cc3 = std::move(line.cc3);
    written.key.cc4 = std::move(line.cc4);
    written.key.cc5 = std::move(line.cc5);
    written.key.jobCode = std::move(line.jobCode);
    written.det = std::move(line.det);
    written.detCode = std::move(line.detCode);
    written.transType = std::move(line.TransType);
    written.hours = line.hours;
    written.amount = line.amount;
    return written;
}

void CopyDetailFields(Item& item, const DetailFields& f) {
    item.rateCode = f.rateCode;
    item.beginDate = f.beginDate;
    item.endDate = f.endDate;
    item.TransType = f.TransType;
    item.shift = f.shift;
    item.Comment = f.Comment;
}

}  // namespace

// ------------------------------------------------------------------------------ class from cost centres

CString CEPaycheck::GetCostCenterLevelWcc(LONG level, const CString& value) {
    if (level < 1 || level > 5) return CString();
    try {
        CollectionPtr records = CollectionOf(GetCompany(), "Departments", {_variant_t(level)});
        return TextOf(ItemByKey(records, value), "wcc");
    } catch (const _com_error&) {
        // A value the company does not keep at that level gives no class.
        return CString();
    }
}

CString CEPaycheck::GetCostCenterWcc(IKVTEPaycheckDetail* detail) {
    EntityPtr employee = GetEmployee();
    // The deepest level first; at each level the line's value before the employee's.
    for (int level = 5; level >= 1; --level) {
        CString name;
        name.Format("cc%d", level);
        const CString candidates[2] = {LineCostCentre(detail, level), TextOf(employee, name)};
        for (const CString& value : candidates) {
            if (value.IsEmpty()) continue;
            CString wcc = GetCostCenterLevelWcc(level, value);
            if (!wcc.IsEmpty()) return wcc;
        }
    }
    return CString();
}

// ------------------------------------------------------------------------------ ratios

// What the ratios read of the company's earning and deduction codes, kept for one build: the
// company's records stay as they are while a paycheck's rows are made, and every spread line would
// read the same ones again. A read that fails is not kept, so it fails again where it is needed.
struct CEPaycheck::LaborCodeCache {
    CollectionPtr earnings;
    LONG earningCount = 0;
    CollectionPtr deductions;
    bool fetched = false;

    struct Earning {
        EntityPtr record;
        // The members read: a few per earning, found by a look along the list (room for them all
        // is made at once, so a member handed out stays where it is).
        std::vector<std::pair<const taxreads::ColumnMember*, CString>> members;
    };
    std::vector<Earning> byIndex;                                 // the company's earnings in collection order
    std::map<std::string, EntityPtr, std::less<>> earningByCode;  // found by key
    std::map<std::string, CString, std::less<>> earnTypeByCode;
    std::map<std::string, EntityPtr, std::less<>> deductionByCode;  // null: none of the code

    void Fetch(CEPaycheck& paycheck) {
        if (fetched) return;
        earnings = paycheck.GetCompanyEarnings();
        earningCount = CountOf(earnings);
        // The paycheck's own copy of the company's deduction codes; when the company answers none,
        // asked again so that the failure is raised here.
        deductions = paycheck.GetCompanyDeductions();
        if (!deductions) deductions = CollectionOf(paycheck.GetCompany(), vosk::paycheck::company::kDeductionCodes);
        byIndex.assign(static_cast<std::size_t>(earningCount > 0 ? earningCount : 0), Earning{});
        fetched = true;
    }
    // A member of the company's earning at `index` (read from its stored column when the earning
    // is a framework record of the code table). The text stays while the cache does.
    const CString& EarningMember(LONG index, const taxreads::ColumnMember& member) {
        Earning& e = byIndex[static_cast<std::size_t>(index)];
        for (const auto& kept : e.members)
            if (kept.first == &member) return kept.second;
        if (!e.record) e.record = ItemAt(earnings, index);
        CString value = taxreads::RecordText(e.record, member);
        if (e.members.empty()) e.members.reserve(kEarningMembers);
        if (e.members.size() == kEarningMembers) {
            // More members than room: the one asked is handed out from a list of its own.
            overflow.push_back(std::move(value));
            return overflow.back();
        }
        e.members.emplace_back(&member, std::move(value));
        return e.members.back().second;
    }
    EntityPtr EarningByCode(const CString& code) {
        return Kept(earningByCode, code, [&] { return ItemByKey(earnings, code); });
    }
    const CString& EarnTypeOf(const CString& code) {
        return Kept(earnTypeByCode, code,
                    [&] { return taxreads::RecordText(EarningByCode(code), taxreads::column::kEarnType); });
    }
    EntityPtr DeductionByCode(const CString& code) {
        return Kept(deductionByCode, code, [&] { return FindByKey(deductions, code); });
    }

private:
    // The members the ratios read of an earning: its matching deduction, code and type.
    static constexpr std::size_t kEarningMembers = 3;
    std::deque<CString> overflow;

    // The value kept under `key`, else the one `read` gives, kept from then on. A read that
    // throws keeps nothing, so the failure comes again where it would have come.
    template <class V, class Read>
    static V& Kept(std::map<std::string, V, std::less<>>& kept, const CString& key, Read read) {
        auto found = kept.find(key.view());
        if (found != kept.end()) return found->second;
        V value = read();
        return kept.emplace(key.str(), std::move(value)).first->second;
    }
};

void CEPaycheck::CalculateLaborDistributionRatios(IKVTEPaycheckDetail* detail, CLaborItemArray& source,
                                                  CLaborItemArray& result, LaborCodeCache* codes) {
    LaborCodeCache own;
    SpreadRatios(ReadLaborDetail(detail), source, result, codes ? *codes : own);
}

CEPaycheck::LaborDetail CEPaycheck::ReadLaborDetail(IKVTEPaycheckDetail* detail) {
    return ReadSpreadLine(detail, Det(detail));
}

CEPaycheck::LaborDetail CEPaycheck::ReadSpreadLine(IKVTEPaycheckDetail* detail, const CString& det) {
    LaborDetail d;
    d.det = det;
    d.detCode = DetCode(detail);
    d.keys = LineKeys(detail);
    d.comment = Get(detail, &IKVTEPaycheckDetail::get_Comment);
    return d;
}

void CEPaycheck::SpreadRatios(const LaborDetail& detail, CLaborItemArray& source, CLaborItemArray& result,
                              LaborCodeCache& company) {
    const CString& det = detail.det;
    const CString& detCode = detail.detCode;
    const Keys& keys = detail.keys;
    const CString& comment = detail.comment;
    company.Fetch(*this);
    const LONG earningCount = company.earningCount;

    // The base: the lines whose key ("E"/"D" followed by the code) the table marks yes, or, for
    // the regular kind, every non-memo earning.
    enum class Base { None, Matching, Tips, Taxable, Regular } base = Base::None;
    // A few keys per detail: a look along the list finds one. A line's key is its family and its
    // code as one text, compared in place. The table holds views of the texts it was given, which
    // all stay put while it is used: the source lines' own texts (the source is not changed here),
    // the company's code texts the cache keeps, and a constant. Every look in the table is made
    // before the first result line is added.
    struct Marked {
        std::string_view family, code;
        bool yes;
    };
    std::vector<Marked> table;
    table.reserve(8);
    // Whether two keys are the same text once family and code are put together, compared part by
    // part where they lie: where the families differ in length, the shorter family (s) with the
    // start of its code makes up the longer family (l), and the rest of that code is l's code.
    auto sameKey = [](const Marked& m, std::string_view f, std::string_view c) {
        if (m.family.size() + m.code.size() != f.size() + c.size()) return false;
        if (m.family.size() == f.size()) return m.family == f && m.code == c;
        const bool mShorter = m.family.size() < f.size();
        const std::string_view s = mShorter ? m.family : f, sCode = mShorter ? m.code : c;
        const std::string_view l = mShorter ? f : m.family, lCode = mShorter ? c : m.code;
        const std::size_t over = l.size() - s.size();
        return l.substr(0, s.size()) == s && l.substr(s.size()) == sCode.substr(0, over) &&
               sCode.substr(over) == lCode;
    };
    auto find = [&](const CString& family, const CString& code) -> Marked* {
        const std::string_view f = family.view(), c = code.view();
        for (Marked& m : table)
            if (sameKey(m, f, c)) return &m;
        return nullptr;
    };
    auto mark = [&](const CString& family, const CString& code, bool yes) {
        if (Marked* m = find(family, code))
            m->yes = yes;
        else
            table.push_back(Marked{family.view(), code.view(), yes});
    };
    static const CString kEarning("E");
    // Whether each line is in the base.
    const INT_PTR count = source.GetSize();
    std::vector<char> members(static_cast<std::size_t>(count));
    bool membersRead = false;

    if (IsLetter(det, 'D')) {
        // A deduction posted to match earnings follows those earnings.
        for (LONG i = 0; i < earningCount; ++i) {
            if (company.EarningMember(i, taxreads::column::kEarnMatchingDeduction) != detCode) continue;
            mark(kEarning, company.EarningMember(i, taxreads::column::kEarnCodeByCode), true);
            base = Base::Matching;
        }
    }
    if (base == Base::None && IsLetter(det, 'E')) {
        // Gross receipts follow the tips.
        if (company.EarnTypeOf(detCode) == "MemoGrsRecpt") {
            base = Base::Tips;
            for (LONG i = 0; i < earningCount; ++i) {
                if (company.EarningMember(i, taxreads::column::kEarnType).Find("Tip") >= 0)
                    mark(kEarning, company.EarningMember(i, taxreads::column::kEarnCodeByCode), true);
            }
        }
    }
    if (base == Base::None && IsLetter(det, 'T')) {
        // A tax follows the earnings and deductions subject to it on the check date.
        // The walk tells each line's membership as it marks: a tax line is in no tax's base.
        base = Base::Taxable;
        const DATE checkDate = GetCheckDate().m_dt;
        for (INT_PTR i = 0; i < count; ++i) {
            const Item& record = source[i];
            if (IsLetter(record.det, 'T')) continue;
            if (const Marked* known = find(record.det, record.detCode)) {
                members[static_cast<std::size_t>(i)] = known->yes;
                continue;
            }
            bool yes = false;
            if (IsLetter(record.det, 'E')) {
                EntityPtr earn = company.EarningByCode(record.detCode);
                yes = taxreads::EarningTaxable(earn, record.detCode, checkDate, detCode) == 1;
            } else {
                EntityPtr ded = company.DeductionByCode(record.detCode);
                yes = ded && taxreads::DeductionExempt(ded, record.detCode, checkDate, detCode) == 1;
            }
            mark(record.det, record.detCode, yes);
            members[static_cast<std::size_t>(i)] = yes;
        }
        membersRead = true;
    }
    if (base == Base::None) base = Base::Regular;

    auto member = [&](const Item& record) {
        if (base != Base::Regular) {
            const Marked* found = find(record.det, record.detCode);
            return found && found->yes;
        }
        if (!IsLetter(record.det, 'E')) return false;
        const CString& type = company.EarnTypeOf(record.detCode);
        return type.IsEmpty() || type.Find("Memo") < 0;
    };

    // Whether each line is in the base, asked once per line (the detail's keys written over a line
    // below leave its family and code as they are).
    if (!membersRead)
        for (INT_PTR i = 0; i < count; ++i) members[static_cast<std::size_t>(i)] = member(source[i]);
    double sum = 0;
    for (INT_PTR i = 0; i < count; ++i)
        if (members[static_cast<std::size_t>(i)]) sum += source[i].amount;
    const double total = ::round(sum, 2);

    if (total == 0) {
        // Nothing to follow: the whole detail on one line of its own keys.
        Item line;
        line.det = det;
        line.detCode = detCode;
        line.ratio = 1.0;
        OverwriteWithDetail(line, keys, comment);
        result.Add(line);
        return;
    }
    // The detail's keys, each written over a line's where the detail has it.
    const CString* const detailKeys[7] = {&keys.cc[0], &keys.cc[1], &keys.cc[2], &keys.cc[3],
                                          &keys.cc[4], &keys.jobCode, &keys.wcc};
    for (INT_PTR i = 0; i < count; ++i) {
        if (!members[static_cast<std::size_t>(i)]) continue;
        const Item& line = source[i];
        // The line's keys as the detail leaves them, compared with each result line's.
        const CString* const lineKeys[7] = {&line.cc1, &line.cc2, &line.cc3, &line.cc4,
                                            &line.cc5, &line.jobCode, &line.wcc};
        const CString* merged[7];
        for (int k = 0; k < 7; ++k) merged[k] = detailKeys[k]->IsEmpty() ? lineKeys[k] : detailKeys[k];
        const double share = line.amount / total;
        bool found = false;
        for (INT_PTR j = 0; j < result.GetSize() && !found; ++j) {
            Item& r = result[j];
            if (r.cc1 == *merged[0] && r.cc2 == *merged[1] && r.cc3 == *merged[2] && r.cc4 == *merged[3] &&
                r.cc5 == *merged[4] && r.jobCode == *merged[5] && r.wcc == *merged[6]) {
                r.ratio += share;
                found = true;
            }
        }
        if (found) continue;
        // The line copied once, in its place among the results.
        Item& copy = result[result.Add(source[i])];
        OverwriteWithDetail(copy, keys, comment);
        copy.det = det;
        copy.detCode = detCode;
        copy.hours = copy.rate = copy.amount = 0;
        copy.ratio = share;
    }
}

// ------------------------------------------------------------------------------ history rows as values

bool vosk::paycheck::labor::KeysForRowsAsValues(CEPaycheck& paycheck, CString (&keys)[3], CString& dsn) {
    int isNew = 0;
    if (FAILED(paycheck.ImplGetIsNewObject(&isNew)) || isNew) return false;
    const char* const fields[3] = {"Trans", "calendarId", "co"};
    for (int k = 0; k < 3; ++k) {
        keys[k] = links::ReadText(paycheck, fields[k]);
        if (keys[k].IsEmpty()) return false;
    }
    dsn = paycheck.GetDSN();
    return !dsn.IsEmpty();
}

// ------------------------------------------------------------------------------ the build

HRESULT CEPaycheck::BuildLaborDistribution(IDispatch* pProgress) {
    // What an earlier build kept goes: only the rows this build saves may be kept.
    m_pKeptLaborRows.reset();
    _com_ptr_t<IKVTProgress> sink = QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress);
    PaycheckPtr self = GetPaycheckPtr();
    CollectionPtr details = GetDetailItems();
    const LONG count = CountOf(details);
    InfoCount(sink, "DetailCount ", count);

    CLaborItemArray lines;
    EntityPtr employee = GetEmployee();
    // The employee is this system's own record: its keys are read through its interface, asked
    // for when a key is first needed.
    _com_ptr_t<IKVTEmployee> held;
    auto person = [&]() -> IKVTEmployee* {
        if (!held) held = QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
        if (!held) _com_issue_error(E_NOINTERFACE);
        return held.GetInterfacePtr();
    };

    // One walk sorts the lines that are not dropped: regular earnings; deductions and memo
    // earnings; taxes. Each kind keeps the lines' order.
    // A spread line keeps the kind the walk read of it.
    std::vector<DetailPtr> regular;
    std::vector<std::pair<DetailPtr, CString>> spreadFirst, spreadTaxes;
    for (LONG i = 0; i < count; ++i) {
        DetailPtr detail = LineAt(details, i);
        if (Flag(detail, &IKVTEPaycheckDetail::get_IsDropped) != 0) continue;
        const CString det = Det(detail);
        if (det == "E") {
            const LONG memo = Flag(detail, &IKVTEPaycheckDetail::get_IsMemo);
            if (memo == 0) regular.push_back(detail);
            if (memo == 1) spreadFirst.emplace_back(detail, det);
        } else if (det == "D") {
            spreadFirst.emplace_back(detail, det);
        } else if (det == "T") {
            spreadTaxes.emplace_back(detail, det);
        }
    }

    // Regular earnings: one line each, with its own values.
    for (const DetailPtr& detail : regular) {
        Item line;
        const Keys keys = LineKeys(detail);
        line.det = "E";
        line.detCode = DetCode(detail);
        OverwriteWithDetail(line, keys, CString());
        line.hours = Hours(detail);
        line.rate = Rate(detail);
        line.amount = Amount(detail);
        CopyDetailFields(line, ReadDetailFields(detail, Get(detail, &IKVTEPaycheckDetail::get_Comment)));
        if (line.wcc.IsEmpty()) {
            BSTR raw = nullptr;
            links::Check(self->get_wcc(&raw));
            line.wcc = vosk::paycheck::Text(_bstr_t(raw, false));
        }
        if (line.wcc.IsEmpty()) line.wcc = Read(person(), &IKVTEmployee::get_wcc);
        if (line.wcc.IsEmpty()) line.wcc = GetCostCenterWcc(detail);
        lines.Add(line);
    }

    // Deductions and memo earnings, then taxes: each spread over the lines made before it.
    LaborCodeCache companyCodes;
    auto spreadPass = [&](bool taxes) {
        static double Item::*const kHoursAmount[] = {&Item::hours, &Item::amount};
        static double Item::*const kHoursRateAmount[] = {&Item::hours, &Item::rate, &Item::amount};
        for (const auto& [detail, det] : taxes ? spreadTaxes : spreadFirst) {
            CLaborItemArray shares;
            LaborDetail read;
            try {
                read = ReadSpreadLine(detail, det);
                SpreadRatios(read, lines, shares, companyCodes);
            } catch (const _com_error&) {
                AddWarning(sink, taxes ? "Failed to calculate labor distribution ratios (taxes)"
                                       : "Failed to calculate labor distribution ratios");
                throw;
            }
            if (taxes) {
                const double values[] = {Hours(detail), Rate(detail), Amount(detail)};
                Spread(shares, values, kHoursRateAmount, 3);
            } else {
                const double values[] = {Hours(detail), Amount(detail)};
                Spread(shares, values, kHoursAmount, 2);
            }
            // The comment is the one the ratios read.
            const DetailFields fields = ReadDetailFields(detail, read.comment);
            for (INT_PTR j = 0; j < shares.GetSize(); ++j) {
                CopyDetailFields(shares[j], fields);
                lines.Add(shares[j]);
            }
        }
    };
    {
        // The spreads only read the company's codes: their taxability answers are kept.
        taxreads::TaxabilityKeep taxability(GetDSN(), links::ReadText(*this, "co"));
        spreadPass(false);
        spreadPass(true);
    }

    // Labor rows have tables for history and pre-calculation only: an entry or manual paycheck
    // keeps none, and its lines are only counted.
    LONG mode = 0;
    links::Check(self->get_Mode(&mode));
    if (mode != PaycheckCalculateModeProcess && mode != PaycheckCalculateModePrecalc) {
        InfoCount(sink, "aLaborDistribution size ", lines.GetSize());
        return 11;
    }

    // The rows, with the paycheck's and then the employee's keys where a line has none.
    using P = IKVTEPaycheck;
    HRESULT (P::*const paycheckKeys[7])(BSTR*) = {&P::get_cc1, &P::get_cc2, &P::get_cc3, &P::get_cc4,
                                                  &P::get_cc5, &P::get_jobCode, &P::get_wcc};
    CString paycheckValues[7], employeeValues[7];
    for (int k = 0; k < 7; ++k) {
        BSTR raw = nullptr;
        const auto get = paycheckKeys[k];  // GCC 12 bounds check misreads a call through arr[i]
        links::Check((self.GetInterfacePtr()->*get)(&raw));
        paycheckValues[k] = vosk::paycheck::Text(_bstr_t(raw, false));
        employeeValues[k] = Read(person(), kEmployeeKeys[k]);
    }
    for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
        Item& line = lines[i];
        CString* fields[7] = {&line.cc1, &line.cc2, &line.cc3, &line.cc4, &line.cc5, &line.jobCode, &line.wcc};
        for (int k = 0; k < 7; ++k)
            if (fields[k]->IsEmpty()) *fields[k] = paycheckValues[k];
        for (int k = 0; k < 7; ++k)
            if (fields[k]->IsEmpty()) *fields[k] = employeeValues[k];
    }

    // A stored paycheck that holds no labor collection has its history rows written as values in
    // one batch: no row object is made for them, and a collection asked for later reads them from
    // the table. A paycheck not yet stored, or one holding its collection, makes row objects.
    bool collectionHeld = true;
    {
        CSingleLock held(&m_LaborDistSync, TRUE);
        collectionHeld = m_pLaborDist != nullptr;
    }
    CString keyTexts[3], dsn;
    if (mode == PaycheckCalculateModeProcess && !collectionHeld &&
        vosk::paycheck::labor::KeysForRowsAsValues(*this, keyTexts, dsn)) {
        vosk::sql::Value keys[3];
        for (int k = 0; k < 3; ++k) keys[k] = vosk::sql::Value::Text(vosk::voskole::ToUtf8(keyTexts[k].GetString()));
        const char* const table = payrules::LaborDistTable(PaycheckCalculateModeProcess);
        auto written = std::make_shared<KeptLaborRows>();
        vosk::voskole::RowBatch batch;
        written->rows.reserve(static_cast<std::size_t>(lines.GetSize()));
        for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
            batch.AddValues(table, kLaborColumns, LaborRowValues(keys, lines[i]));
            written->rows.push_back(WrittenRow(std::move(lines[i])));
        }
        InfoCount(sink, "aLaborDistribution size ", lines.GetSize());
        try {
            batch.Save(dsn);
        } catch (CDBException* e) {
            // Nothing of the batch was written.
            const CString why = e->m_strError;
            e->Delete();
            vosk::SetThreadErrorInfo(("Unable to save the labor distribution rows: " + why).GetString(),
                                     "VoskEmployee.ELaborDistCollection");
            AddWarning(sink, "Failed to save labor distribution");
            _com_issue_error(E_FAIL);
        }
        written->asValues = true;
        written->dsn = dsn;
        written->tableWrites = payrules::LaborDistWrites(PaycheckCalculateModeProcess);
        written->outsideChanges = vosk::voskole::OutsideChangeCount(dsn);
        m_pKeptLaborRows = std::move(written);
        Info(sink, "Saved LaborDist");
        return S_OK;
    }

    IKVTCollection* rawRows = nullptr;
    links::Check(self->get_LaborDistribution(&rawRows));
    CollectionPtr rows(rawRows, false);
    if (!rows) _com_issue_error(E_POINTER);
    // Most rows leave several text fields empty: they are all given this one empty text (a value
    // handed in is the row's to copy, not to keep).
    const _bstr_t empty("");
    // A history build keeps what it writes for the workers' compensation build, which reads the
    // rows next (a row whose object cannot be told apart keeps nothing).
    auto kept = mode == PaycheckCalculateModeProcess ? std::make_shared<KeptLaborRows>() : nullptr;
    std::vector<LaborRowPtr> made;  // the kept rows' objects, for their change counts once saved
    for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
        Item& line = lines[i];
        IKVTEntity* rawItem = nullptr;
        links::Check(rows->NewItem(&rawItem));
        LaborRowPtr row = QueryAs<IKVTELaborDist>(EntityPtr(rawItem, false), IID_IKVTELaborDist);
        if (!row) _com_issue_error(E_NOINTERFACE);
        auto* own = dynamic_cast<CELaborDist*>(row.GetInterfacePtr());
        if (!own || WriteRowFields(*own, line) == S_FALSE) PutRowFields(row, line, empty);
        if (kept) {
            if (own) {
                kept->serials.push_back(own->Serial());
                kept->rows.push_back(WrittenRow(std::move(line)));
                made.push_back(row);
            } else {
                kept.reset();
            }
        }
    }
    InfoCount(sink, "aLaborDistribution size ", lines.GetSize());

    if (mode == PaycheckCalculateModeProcess) {
        try {
            links::Check(rows->Save());
        } catch (const _com_error&) {
            AddWarning(sink, "Failed to save labor distribution");
            throw;
        }
        // The counts are taken once the rows are saved: the rows are this build's new objects, and
        // nothing but this build has written to them so far.
        LONG saved = -1;
        if (kept && SUCCEEDED(rows->get_Count(&saved)) && saved == static_cast<LONG>(kept->rows.size())) {
            for (const LaborRowPtr& row : made)
                kept->changes.push_back(dynamic_cast<CELaborDist*>(row.GetInterfacePtr())->Changes());
            m_pKeptLaborRows = std::move(kept);
        }
    } else {
        // Every row of the collection is written to the pre-calculation table, those loaded before
        // included. A row that cannot be written fails the build: the caller's unit of work then
        // takes back the rows already written.
        LONG rowCount = 0;
        try {
            rowCount = CountOf(rows);
        } catch (const _com_error&) {
            AddWarning(sink, "Failed to save labor distribution");
            throw;
        }
        for (LONG i = 0; i < rowCount; ++i) {
            try {
                EntityPtr entity = ItemAt(rows, i);
                links::Check(entity->put_Mode(mode));
                LaborRowPtr row = QueryAs<IKVTELaborDist>(entity, IID_IKVTELaborDist);
                if (!row) _com_issue_error(E_NOINTERFACE);
                BSTR rawDet = nullptr;
                links::Check(row->get_det(&rawDet));
                double amount = 0, rate = 0;
                links::Check(row->get_amount(&amount));
                links::Check(row->get_rate(&rate));
                if (vosk::paycheck::Text(_bstr_t(rawDet, false)) == "T" && amount == 0 && rate != 0) {
                    // An employer tax row without an amount: its wages at the tax's rate, to the cent.
                    BSTR rawCode = nullptr;
                    links::Check(row->get_detCode(&rawCode));
                    const CString code = vosk::paycheck::Text(_bstr_t(rawCode, false));
                    EntityPtr tax = ItemByKeyDate(GetCompanyTaxes(), code, GetCheckDate().m_dt);
                    if (LongOf(tax, "EmployeeTaxFlag") == 0) {
                        double taxRate = links::AsDouble(
                            links::LateCall(tax, "CompanyRateOn", {_variant_t(GetCheckDate().m_dt, VT_DATE)}));
                        links::Check(row->put_amount(::round(rate * taxRate, 2)));
                    }
                }
                links::Check(entity->SaveChanges());
            } catch (const _com_error& e) {
                CString warning;
                warning.Format("Failed to save labor distribution row %d", static_cast<int>(i + 1));
                CString why = Description(e);
                if (!why.IsEmpty()) warning += ": " + why;
                AddWarning(sink, warning);
                throw;
            }
        }
    }
    Info(sink, "Saved LaborDist");
    return S_OK;
}

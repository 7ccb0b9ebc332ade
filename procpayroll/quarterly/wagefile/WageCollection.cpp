#include "procpayroll/quarterly/wagefile/WageCollection.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/exceptions.h"
#include "procpayroll/quarterly/wagefile/QWageDetail.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll::quarterly {

namespace {

double Amount(const CString& text) { return round(atof(text), 2); }

// A date column ("yyyy-mm-dd…"); 0 when empty or not a date.
DATE DateOf(const CString& text) {
    int y = 0, m = 0, d = 0;
    if (text.GetLength() < 10 || sscanf(text, "%4d-%2d-%2d", &y, &m, &d) != 3) return 0;
    COleDateTime date;
    if (date.SetDate(y, m, d) != 0) return 0;
    return date;
}

// An employee's ID as the database compares it (letter case and trailing blanks aside), to find
// one table's rows of an employee by another's.
std::string SqlIdKey(CString id) {
    id.TrimRight(' ');
    id.MakeLower();
    return std::string(id.GetString());
}

// 1 unless the text is "0".
LONG Flag(const CString& text) { return text == "0" ? 0 : 1; }

// The key of an employee's record under an account: the account and the SSN, or, for an SSN that
// names nobody (not nine digits, all zeros or all nines), the account and the employee's ID, so
// that employees without a real number are never merged into one.
std::string EmployeeKey(const CString& account, const CString& ssn, const CString& id) {
    std::string digits;
    for (const char* p = ssn.GetString(); *p; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const bool real = digits.size() == 9 && digits != "000000000" && digits != "999999999";
    return std::string(account.GetString()) + (real ? std::string(ssn.GetString()) : "\nID " + std::string(id.GetString()));
}

void PutText(IQWageDetail* r, HRESULT (IQWageDetail::*put)(BSTR), const CString& text) {
    kvt_bstr_t value(text);
    (r->*put)(value.GetBSTR());
}

void Add(IQWageDetail* r, HRESULT (IQWageDetail::*get)(double*), HRESULT (IQWageDetail::*put)(double), double amount) {
    double now = 0;
    (r->*get)(&now);
    (r->*put)(now + amount);
}

class Rows {
public:
    Rows(CKVTDatabase* db, const CString& sql) : rs_(db) { rs_.Open(sql); }
    // Closing never throws out of here: a failure that ends the rows early is the one reported.
    ~Rows() {
        try {
            rs_.Close();
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    }
    bool Next() {
        if (started_) rs_.MoveNext();
        started_ = true;
        return !rs_.IsEOF();
    }
    CString operator[](int i) const {
        CString v;
        rs_.GetFieldValue(i, v);
        return v;
    }

private:
    CKVTRecordset rs_;
    bool started_ = false;
};

// Runs `body`; a database or COM failure becomes the task's warning naming the procedure, and
// answers false.
template <class Body>
bool Guarded(ProcessorFrame& log, const WageTask& task, const char*& procedure, Body body) {
    CString error;
    try {
        body();
        return true;
    } catch (CException* e) {
        error = GetErrorStringFromException(e);
        e->Delete();
    } catch (const _com_error& e) {
        error = GetErrorStringFromException(e);
    }
    log.Warning("Task " + task.id + ", company " + task.co + ": " + procedure + " failed: " + error);
    return false;
}

}  // namespace

const char* WeeksProcedure(const CString& state) {
    return state == "PA" ? "KVT_CQMM_AmountWeeks" : "KVT_CQMM_Weeks";
}

CString WeeksCall(const CString& state, const COleDateTime& from, const COleDateTime& periodEnd, const CString& co) {
    CString sql;
    sql.Format("{call %s(%s, %s, %s", WeeksProcedure(state), QuotedSQLDateFormat(from).GetString(),
               QuotedSQLDateFormat(periodEnd).GetString(), AddQuotesAndCleanup(co).GetString());
    // Pennsylvania's weeks are those paid at least its credit-week amount, by the employee's ID.
    if (state == "PA") sql += ", 'PACreditWeek', 'PA', 'Pennsylvania credit-week amount', 0";
    return sql + ")}";
}

CString WeeksRefusal(CKVTDatabase* db, const CString& state, const COleDateTime& periodEnd) {
    if (state != "PA") return CString();
    const CString day = QuotedSQLDateFormat(periodEnd);
    CString sql;
    sql.Format("SELECT COUNT(*) FROM SVariable WHERE name = 'PACreditWeek' AND code = 'PA' AND startDate <= %s "
               "AND endDate >= %s",
               day.GetString(), day.GetString());
    Rows rows(db, sql);
    if (rows.Next() && atoi(rows[0]) > 0) return CString();
    return "has no Pennsylvania credit-week amount (PACreditWeek) in force on " + periodEnd.Format("%m/%d/%Y") +
           " to count its credit weeks by";
}

IQWageDetail* WageDetailList::NewRecord(const CString& ein, const CString& ssn) {
    IQWageDetail* record = records_.New();
    PutText(record, &IQWageDetail::put_ein, ein);
    PutText(record, &IQWageDetail::put_ssn, ssn);
    // The keys as the record gives them back, as the records' own texts were sorted by.
    kvt_bstr_t heldEin, heldSsn;
    record->get_ein(heldEin.GetAddress());
    record->get_ssn(heldSsn.GetAddress());
    const std::string account(CString(heldEin).GetString());
    auto [at, added] = accountNumbers_.emplace(account, static_cast<uint32_t>(accountNames_.size()));
    if (added) accountNames_.push_back(account);
    keys_.push_back({at->second, std::string(CString(heldSsn).GetString())});
    return record;
}

size_t WageDetailList::Gather(ProcessorFrame& log, CKVTDatabase* db, const WageTask& task, WageAccount account,
                              const CString& accountError, const CString& stateTaxCode, const CString& taskCode,
                              bool zeroPays) {
    const int quarter = Quarter(task.periodEnd);
    const int year = task.periodEnd.GetYear();
    const COleDateTime firstDay = FirstDayInQuarter(task.periodEnd);
    const CString lastDay = QuotedSQLDateFormat(LastDayInQuarter(task.periodEnd));
    const CString state = stateTaxCode.Left(2);
    const CString co = AddQuotesAndCleanup(task.co);

    if (!accountError.IsEmpty())
        log.Warning("Task " + task.id + ", company " + task.co + ": the tax record of " + stateTaxCode +
                    " could not be read: " + accountError);
    account.number.MakeUpper();
    if (account.number.Left(7) == "APPLIED") {
        log.Warning("Company: " + task.co + " is being processed with an APPLIED FOR ein.");
        account.number.Empty();
    }
    if (account.number.IsEmpty()) account.number = "APPLIED FOR " + task.co;
    const std::string acct(account.number.GetString());
    accounts_.emplace(acct, std::string(task.co.GetString()));

    // The rows of this task's employees by ID as SQL compares it (SqlIdKey): the later procedures'
    // rows, which carry the IDs of the history, are found through it.
    std::unordered_map<std::string, size_t> byId;
    size_t taken = 0;
    const char* procedure = "KVT_CQMM_EInfo_Wages";
    Guarded(log, task, procedure, [&] {
        // The employees' rows under the code (KVT_CQMM_EInfo_Rows's, the zero-pay rows too when
        // asked), read apart from the employees' own columns: the rows are a few numbers each, and
        // the employees are then read a row at a time in ID order, so the run never holds every
        // employee's columns at once.
        CString sql;
        sql.Format("{call KVT_CQMM_EInfo_Wages(%i, %i, %s, %s, %d)}", quarter, year, co.GetString(),
                   AddQuotesAndCleanup(stateTaxCode).GetString(), zeroPays ? 1 : 0);
        // A row's code and its two amounts the records take (the tax withheld is not theirs), held
        // as numbers: every employee's rows are held while the employees are read.
        struct WageRow {
            CString tcode;
            double wages, taxable;
        };
        std::unordered_map<std::string, std::vector<WageRow>> wagesById;  // by the ID as SQL compares it
        {
            Rows keys(db, sql);
            while (keys.Next()) {
                wagesById[SqlIdKey(keys[0])].push_back({keys[1], Amount(keys[2]), Amount(keys[3])});
            }
        }
        procedure = "EInfo";
        sql.Format(
            "SELECT e.ssn, e.co, e.ID, e.lastname, e.firstname, e.middleName, e.address1, e.address2, e.city, e.state, "
            "e.zip, e.county, (SELECT MAX(ISNULL(p.rate, 0)) FROM ERate p WHERE p.co = e.co AND p.ID = e.ID AND "
            "(p.startDate IS NULL OR p.startDate <= CAST(%s AS datetime)) AND (p.endDate IS NULL OR p.endDate >= "
            "CAST(%s AS datetime))), e.autoPay, (SELECT MAX(ISNULL(p.salary, 0)) FROM ERate p WHERE p.co = e.co AND "
            "p.ID = e.ID AND (p.startDate IS NULL OR p.startDate <= CAST(%s AS datetime)) AND (p.endDate IS NULL OR "
            "p.endDate >= CAST(%s AS datetime))), e.sex, e.title, e.hireDate, "
            "e.termDate, NULL, NULL, NULL, NULL, e.empType, e.wcc, CASE WHEN ISNULL(e.seasonal, 0) <> 0 THEN '1' ELSE "
            "'0' END, CASE WHEN ISNULL(e.officer, 0) <> 0 THEN '1' ELSE '0' END, e.wageType, CASE WHEN "
            "ISNULL(e.family, 0) <> 0 THEN '1' ELSE '0' END, CASE WHEN ISNULL(e.probation, 0) <> 0 THEN '1' ELSE '0' "
            "END, CASE WHEN ISNULL(e.statutory, 0) <> 0 THEN '1' ELSE '0' END, e.user1, e.user2, e.user3, e.user4, "
            "e.co, e.rehireDate, e.taxForm, e.user5, e.user6, e.user7, e.user8, e.socCode FROM EInfo e WHERE e.co = %s "
            "ORDER BY e.ID",
            lastDay.GetString(), lastDay.GetString(), lastDay.GetString(), lastDay.GetString(), co.GetString());
        Rows employeeRows(db, sql);
        // An employee's columns, numbered as KVT_CQMM_EInfo_Rows numbers them (its wage columns,
        // 19-22, are the wage row's).
        auto rows = [&](int i) -> CString { return employeeRows[i]; };
        auto blank = [&](LONG include) {
            IQWageDetail* r = NewRecord(account.number, "000000000");
            PutText(r, &IQWageDetail::put_ID, "BLANK");
            r->put_includeInFile(include);
            employees_[EmployeeKey(account.number, "000000000", "BLANK")] = records_.Size() - 1;
            byId[SqlIdKey("BLANK")] = records_.Size() - 1;
            ++taken;
        };
        bool anyEmployee = false;  // an employee of the rows has his record
        while (employeeRows.Next()) {
            auto found = wagesById.find(SqlIdKey(employeeRows[2]));
            if (found == wagesById.end()) continue;
            anyEmployee = true;
            for (const WageRow& w : found->second) {
                const CString& code = w.tcode;
                const bool stateRow = code == state && (stateTaxCode == "CASUI" || stateTaxCode == "MESUI" ||
                                                        stateTaxCode == "NYSUI" || stateTaxCode == "ORSUI");
                if (!(code == stateTaxCode || code == stateTaxCode + "3P" || stateRow)) continue;
                const CString ssn = rows(0), id = rows(2);
                double wages = w.wages, taxable = w.taxable;
                if (wages < 0) {
                    log.Warning("Company: " + task.co + ", Employee: " + rows(4) + " " + rows(3) + ", ID: " + id +
                                " has negative wages, skipping.");
                    continue;
                }
                if (account.wagesAsZero || stateRow) wages = taxable = 0;
                const std::string key = EmployeeKey(account.number, ssn, id);
                auto found = employees_.find(key);
                if (found != employees_.end()) {
                    IQWageDetail* r = records_.Live(found->second);
                    Add(r, &IQWageDetail::get_QSUIWages, &IQWageDetail::put_QSUIWages, wages);
                    Add(r, &IQWageDetail::get_QSUITaxableWages, &IQWageDetail::put_QSUITaxableWages, taxable);
                    byId[SqlIdKey(id)] = found->second;
                    ++taken;
                    continue;
                }
                IQWageDetail* r = NewRecord(account.number, ssn);
                PutText(r, &IQWageDetail::put_ID, id);
                PutText(r, &IQWageDetail::put_lastname, rows(3));
                PutText(r, &IQWageDetail::put_firstname, rows(4));
                PutText(r, &IQWageDetail::put_middleName, rows(5));
                PutText(r, &IQWageDetail::put_address1, rows(6));
                PutText(r, &IQWageDetail::put_address2, rows(7));
                PutText(r, &IQWageDetail::put_city, rows(8));
                PutText(r, &IQWageDetail::put_state, rows(9));
                PutText(r, &IQWageDetail::put_zip, rows(10));
                PutText(r, &IQWageDetail::put_county, rows(11));
                PutText(r, &IQWageDetail::put_sex, rows(15));
                PutText(r, &IQWageDetail::put_title, rows(16));
                r->put_hourlyrate(Amount(rows(12)));
                PutText(r, &IQWageDetail::put_autopay, rows(13));
                r->put_salary(Amount(rows(14)));
                r->put_hireDate(DateOf(rows(17)));
                r->put_rehireDate(DateOf(rows(36)));
                r->put_termDate(DateOf(rows(18)));
                PutText(r, &IQWageDetail::put_user1, rows(31));
                PutText(r, &IQWageDetail::put_user2, rows(32));
                PutText(r, &IQWageDetail::put_user3, rows(33));
                PutText(r, &IQWageDetail::put_user4, rows(34));
                PutText(r, &IQWageDetail::put_taxForm, rows(37));
                PutText(r, &IQWageDetail::put_user5, rows(38));
                PutText(r, &IQWageDetail::put_user6, rows(39));
                PutText(r, &IQWageDetail::put_user7, rows(40));
                PutText(r, &IQWageDetail::put_user8, rows(41));
                PutText(r, &IQWageDetail::put_socCode, rows(42));
                r->put_QSUIWages(wages);
                r->put_QSUITaxableWages(taxable);
                PutText(r, &IQWageDetail::put_empType, rows(23));
                PutText(r, &IQWageDetail::put_wcc, rows(24));
                PutText(r, &IQWageDetail::put_wagetype, rows(27));
                r->put_statutory(Flag(rows(30)));
                r->put_seasonal(Flag(rows(25)));
                r->put_officer(Flag(rows(26)));
                r->put_family(Flag(rows(28)));
                r->put_probation(Flag(rows(29)));
                r->put_includeInFile(1);
                employees_[key] = records_.Size() - 1;
                byId[SqlIdKey(id)] = records_.Size() - 1;
                ++taken;
            }
        }
        // A company with nothing to list still files, as a record standing for it.
        if (zeroPays && !anyEmployee) blank(1);
        if (taskCode.Left(2) == "NJ") blank(0);
    });

    // The further amounts, each procedure's rows added to the records of this task's employees.
    using Get = HRESULT (IQWageDetail::*)(double*);
    using Put = HRESULT (IQWageDetail::*)(double);
    auto addRows = [&](const CString& sql, std::initializer_list<std::pair<Get, Put>> columns) {
        Rows rows(db, sql);
        while (rows.Next()) {
            auto found = byId.find(SqlIdKey(rows[0]));
            if (found == byId.end()) continue;
            IQWageDetail* r = records_.Live(found->second);
            int column = 1;
            for (auto [get, put] : columns) Add(r, get, put, Amount(rows[column++]));
        }
    };
    Guarded(log, task, procedure, [&] {
        CString sql;
        using PutFlag = HRESULT (IQWageDetail::*)(LONG);
        const PutFlag months[] = {&IQWageDetail::put_workedMonth1, &IQWageDetail::put_workedMonth2,
                                  &IQWageDetail::put_workedMonth3};
        for (int m = 0; m < 3; ++m) {
            // The month's setter taken out of the array before the calls: GCC 12's bounds check
            // misreads a call made straight through an array of member-function pointers.
            const PutFlag worked = months[m];
            procedure = "KVT_CQMM_12thMonth";
            COleDateTime twelfth(firstDay.GetYear(), firstDay.GetMonth() + m, 12, 0, 0, 0);
            sql.Format("{call KVT_CQMM_12thMonth(%s, %s, %s)}", QuotedSQLDateFormat(twelfth).GetString(),
                       co.GetString(), AddQuotesAndCleanup(stateTaxCode).GetString());
            Rows rows(db, sql);
            while (rows.Next()) {
                auto found = byId.find(SqlIdKey(rows[0]));
                if (found != byId.end()) (records_.Live(found->second)->*worked)(1);
            }
        }
        procedure = "KVT_CQMM_Hours";
        sql.Format("{call KVT_CQMM_Hours(%i, %i, %s)}", quarter, year, co.GetString());
        addRows(sql, {{&IQWageDetail::get_QHours, &IQWageDetail::put_QHours}});
        procedure = WeeksProcedure(state);
        // Weeks that cannot be counted (a year without the amount they are counted by) are left
        // out with a warning; the amounts after them are still read.
        const CString weeksRefused = WeeksRefusal(db, state, task.periodEnd);
        if (weeksRefused.IsEmpty()) {
            addRows(WeeksCall(state, firstDay, task.periodEnd, task.co), {{&IQWageDetail::get_weeksWorked, &IQWageDetail::put_weeksWorked}});
        } else {
            log.Warning("Task " + task.id + ", company " + task.co + ": no weeks are reported, as the company " +
                        weeksRefused + ".");
        }
        procedure = "KVT_CQMM_Gross";
        sql.Format("{call KVT_CQMM_Gross(%i, %i, %s)}", quarter, year, co.GetString());
        addRows(sql, {{&IQWageDetail::get_QGrossWages, &IQWageDetail::put_QGrossWages}});
        procedure = "KVT_CQMM_Tips";
        sql.Format("{call KVT_CQMM_Tips(%i, %i, %s)}", quarter, year, co.GetString());
        addRows(sql, {{&IQWageDetail::get_QTips, &IQWageDetail::put_QTips}});
        procedure = "KVT_CQMM_SIT";
        sql.Format("{call KVT_CQMM_SIT(%i, %i, %s, %s)}", quarter, year, co.GetString(),
                   AddQuotesAndCleanup(state).GetString());
        addRows(sql, {{&IQWageDetail::get_QSITWWages, &IQWageDetail::put_QSITWWages},
                      {&IQWageDetail::get_QSITWTaxableWages, &IQWageDetail::put_QSITWTaxableWages},
                      {&IQWageDetail::get_QSITWAmount, &IQWageDetail::put_QSITWAmount},
                      {&IQWageDetail::get_YTDSITWWages, &IQWageDetail::put_YTDSITWWages},
                      {&IQWageDetail::get_YTDSITWAmount, &IQWageDetail::put_YTDSITWAmount}});
        procedure = "KVT_CQMM_NYLocals";
        sql.Format("{call KVT_CQMM_NYLocals(%i, %i, %s)}", quarter, year, co.GetString());
        addRows(sql, {{&IQWageDetail::get_YTDNYCWAmount, &IQWageDetail::put_YTDNYCWAmount},
                      {&IQWageDetail::get_YTDYONWAmount, &IQWageDetail::put_YTDYONWAmount}});
    });
    return taken;
}

void WageDetailList::Sort(std::string (*fold)(std::string_view)) {
    std::vector<std::string> accounts = accountNames_;
    if (fold)
        for (std::string& a : accounts) a = fold(a);
    std::vector<size_t> order(keys_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::string> ssns;
    if (fold) {
        ssns.reserve(keys_.size());
        for (const SortKey& k : keys_) ssns.push_back(fold(k.ssn));
    }
    auto ssnOf = [&](size_t i) -> const std::string& { return fold ? ssns[i] : keys_[i].ssn; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = strcasecmp(accounts[keys_[a].account].c_str(), accounts[keys_[b].account].c_str());
        return c != 0 ? c < 0 : strcasecmp(ssnOf(a).c_str(), ssnOf(b).c_str()) < 0;
    });
    records_.Reorder(order);
    std::vector<SortKey> keys;
    keys.reserve(keys_.size());
    std::vector<size_t> placeOf(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        keys.push_back(std::move(keys_[order[k]]));
        placeOf[order[k]] = k;
    }
    keys_.swap(keys);
    // The key map points at the records' new places.
    for (auto& [key, at] : employees_) at = placeOf[at];
}

CString WageDetailList::CompanyOfAccount(const CString& account) const {
    auto found = accounts_.find(account.GetString());
    return found == accounts_.end() ? CString() : CString(found->second.c_str());
}

}  // namespace vosk::procpayroll::quarterly

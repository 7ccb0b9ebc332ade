#include "procpayroll/taxmoney/GenTaxDep.h"

#include <cstdlib>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/QueryTimeout.h"
#include "procpayroll/taxmoney/StepSupport.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::taxmoney;

namespace {

// A frequency definition the rules name that the system does not have: the decision ends
// without a deposit and without a line.
struct NoDefinition {};

CString QuotedDate(DATE d) { return "'" + DateText(d) + "'"; }

// The rows of one query, read column by column.
class Query {
public:
    Query(CKVTDatabase* db, const CString& sql) : rs_(db) { rs_.Open(sql); }
    ~Query() {
        try {
            rs_.Close();
        } catch (CException* e) {
            e->Delete();
        }
    }
    bool Next() {
        if (first_)
            first_ = false;
        else
            rs_.MoveNext();
        return !rs_.IsEOF();
    }
    CString Text(int i) const {
        CString text;
        rs_.GetFieldValue(i, text);
        return text;
    }
    double Number(int i) const { return std::atof(Text(i)); }
    long Long(int i) const { return std::atol(Text(i)); }
    DATE Date(int i) const {
        CDBVariant v;
        rs_.GetFieldValue(i, v);
        return DateOf(v);
    }

private:
    CKVTRecordset rs_;
    bool first_ = true;
};

// The span condition of a dated record in force on `date`.
CString InForce(DATE date) {
    return "startDate <= " + QuotedDate(date) + " AND (endDate IS NULL OR endDate >= " + QuotedDate(date) + ")";
}

struct Outstanding {
    CString guid;
    CString tcode;
    DATE liabilityDate = 0;
    double amount = 0;
};

struct CompanyTax {
    CString tcode;
    bool exempt = false;
    CString frequencyCode;
};

// A frequency definition: its kind and the months its periods end in.
struct FrequencyDefinition {
    int kind = 1;
    int endMonths[4] = {3, 6, 9, 12};
    int dueDateParameter = 0;  // the definition's own n of its due date; 0: the tax code's
    int dueMonths = 0;         // its due date counts from the end of a later month (DueDateRule)
    const std::vector<DATE>* holidays = nullptr;
    const std::vector<DATE>* closedDays = nullptr;  // a due date on one of these or a weekend moves on

    DATE PeriodDate(DATE date, int n) const {
        return taxmoney::PeriodDate(kind, endMonths, date, n, holidays ? *holidays : std::vector<DATE>{});
    }
    DATE Due(DATE date, int n) const {
        DueDateRule rule;
        rule.n = n;
        rule.months = dueMonths;
        rule.closedDays = closedDays;
        return taxmoney::DueDate(kind, endMonths, date, rule, holidays ? *holidays : std::vector<DATE>{});
    }
};

}  // namespace

struct CGenTaxDep::Payroll {
    CKVTDatabase* db = nullptr;
    IDispatch* system = nullptr;
    IDispatchPtr company, calendar;
    CString co, calendarId, entryId;
    DATE checkDate = 0;
    LONG process = 0;
    bool lastPayrollOfYear = false;
    bool forcedCreditDeposit = false;
    bool rescheduled = false;
    CString nextId;
    DATE nextCheckDate = 0;
    std::vector<Outstanding> liabilities;
    LONG nextSeq = 0;
    // The District of Columbia's legal holidays, which the semi-weekly and next-day deposits' due
    // days skip besides weekends (business days of the tax law), read when first asked.
    mutable std::vector<DATE> holidays;
    mutable bool holidaysRead = false;
    // The Federal Reserve's closing days, past which a due date kept to banking days moves.
    mutable std::vector<DATE> bankHolidays;
    mutable bool bankHolidaysRead = false;

    const std::vector<DATE>& Holidays(std::vector<DATE>& list, bool& read, const char* table) const {
        if (!read) {
            for (const CString& day : FirstColumn(db, CString("SELECT holidayDate FROM ") + table))
                list.push_back(ParseDate(day).m_dt);
            read = true;
        }
        return list;
    }
    // The bureau holds the company's tax money on the check date (its "Tax" service is "Full"):
    // deposits and their removal are posted to the bureau's ledger.
    bool fullImpound = false;

    FrequencyDefinition Definition(const CString& code) const {
        Query q(db,
                "SELECT d.kind, d.endMonth1, d.endMonth2, d.endMonth3, d.endMonth4, ISNULL(x.dueDateParameter, 0), "
                "ISNULL(x.dueMonths, 0), ISNULL(x.closedDays, '') "
                "FROM STaxFrequencyDefinition d LEFT JOIN STaxFrequencyDueDate x ON x.code = d.code WHERE d.code = " +
                    Quoted(code));
        if (!q.Next()) throw NoDefinition{};
        FrequencyDefinition def;
        def.kind = static_cast<int>(q.Long(0));
        def.dueDateParameter = static_cast<int>(q.Long(5));
        def.dueMonths = static_cast<int>(q.Long(6));
        CString closed = q.Text(7);
        if (def.kind == kSemiWeekly || def.kind == kNextBankingDay || closed == "LEGAL")
            Holidays(holidays, holidaysRead, "SLegalHoliday");
        def.holidays = &holidays;
        if (closed == "LEGAL")
            def.closedDays = &holidays;
        else if (closed == "BANK")
            def.closedDays = &Holidays(bankHolidays, bankHolidaysRead, "SBankHoliday");
        for (int i = 0; i < 4; ++i) def.endMonths[i] = static_cast<int>(q.Long(i + 1));
        return def;
    }

    // The company's tax record of `tcode` in force on `date`; false when there is none.
    bool CompanyRecord(const CString& tcode, DATE date, CompanyTax* out, CString* depositWith = nullptr) const {
        Query q(db, "SELECT tcode, exempt, depositFrequency, depositWith FROM CTax WHERE co = " + Quoted(co) +
                        " AND tcode = " + Quoted(tcode) + " AND " + InForce(date) + " ORDER BY startDate DESC");
        if (!q.Next()) return false;
        if (out) *out = {q.Text(0), q.Long(1) != 0, q.Text(2)};
        if (depositWith) *depositWith = q.Text(3);
        return true;
    }

    // The tax helper's outstanding liabilities: the company's liabilities of this payroll and the
    // ones before it not yet deposited, in the order of their payrolls.
    void LoadOutstanding() {
        liabilities.clear();
        Query q(db, "SELECT guidfield, tcode, liabilityDate, amount FROM CTaxLiability WHERE co = " + Quoted(co) +
                        " AND depositId IS NULL AND checkDate <= " + QuotedDate(checkDate) +
                        " ORDER BY checkDate, calendarId, seq, tcode");
        while (q.Next()) liabilities.push_back({q.Text(0), q.Text(1), q.Date(2), q.Number(3)});
        std::vector<CString> seq = FirstColumn(db, "SELECT MAX(seq) FROM CTaxDeposit WHERE co = " + Quoted(co));
        nextSeq = seq.empty() ? 0 : std::atol(seq.front());
    }

    // The tax helper's creation of a deposit: the deposit record, its tax deposit check (one Trans)
    // and the group's liabilities marked deposited.
    void CreateDeposit(const CString& tcode, const std::vector<size_t>& members, double amount, DATE dueDate,
                       bool periodOpen) {
        CString trans = FirstColumn(db, "SELECT CAST(NEWID() AS varchar(40))").front();
        CString guid = FirstColumn(db, "SELECT CAST(NEWID() AS varchar(40))").front();
        CString name = tcode + " " + DateText(dueDate);
        CString sql;
        sql.Format("INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, checkDate, date2, process, amount, name, "
                   "Trans) VALUES (%s, %s, %s, 'Tax', %s, %s, %ld, %s, %s, %s)",
                   static_cast<const char*>(Quoted(co)), static_cast<const char*>(Quoted(entryId)),
                   static_cast<const char*>(Quoted(tcode)), static_cast<const char*>(QuotedDate(checkDate)),
                   static_cast<const char*>(QuotedDate(dueDate)), static_cast<long>(process),
                   static_cast<const char*>(Money(amount)), static_cast<const char*>(Quoted(name)),
                   static_cast<const char*>(Quoted(trans)));
        db->ExecuteSQL(sql);
        sql.Format("INSERT INTO CTaxDeposit (guidfield, co, calendarId, Trans, tcode, name, amount, dueDate, checkDate, "
                   "process, periodOpen, seq) VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %ld, %d, %ld)",
                   static_cast<const char*>(Quoted(guid)), static_cast<const char*>(Quoted(co)),
                   static_cast<const char*>(Quoted(entryId)), static_cast<const char*>(Quoted(trans)),
                   static_cast<const char*>(Quoted(tcode)), static_cast<const char*>(Quoted(name)),
                   static_cast<const char*>(Money(amount)), static_cast<const char*>(QuotedDate(dueDate)),
                   static_cast<const char*>(QuotedDate(checkDate)), static_cast<long>(process), periodOpen ? 1 : 0,
                   static_cast<long>(++nextSeq));
        db->ExecuteSQL(sql);
        for (size_t i : members)
            db->ExecuteSQL("UPDATE CTaxLiability SET depositId = " + Quoted(guid) +
                           " WHERE guidfield = " + Quoted(liabilities[i].guid));
        if (fullImpound) {
            PostDepositCheck(trans, tcode, name, amount);
            PostDepositLiability(trans, guid, tcode, name, amount);
        }
    }

    // The bureau's ledger entries of a deposit: its check paid out of the tax money the bureau
    // holds ('TaxDepChk', the check's Trans) and each deposit record's liability settled
    // ('TaxDepLiab', the record's identity as reference). A removal posts both again with the
    // amounts negated, so that a removed deposit leaves the ledger as before it.
    void PostDepositCheck(const CString& trans, const CString& tcode, const CString& name, double amount) const {
        PostLedger("TaxDepChk", trans, tcode, name, amount, CString());
    }
    void PostDepositLiability(const CString& trans, const CString& record, const CString& tcode, const CString& name,
                              double amount) const {
        PostLedger("TaxDepLiab", trans, tcode, name, amount, record);
    }
    void PostLedger(const char* type, const CString& trans, const CString& tcode, const CString& name, double amount,
                    const CString& reference) const {
        CString sql;
        sql.Format("INSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, accountId, name, memo, "
                   "flag, reference) VALUES ('%s', %s, %s, %s, %s, %s, %s, %s, %s, 1, %s)",
                   type, static_cast<const char*>(Quoted(trans)), static_cast<const char*>(Quoted(co)),
                   static_cast<const char*>(Quoted(entryId)), static_cast<const char*>(QuotedDate(checkDate)),
                   static_cast<const char*>(Money(amount)), static_cast<const char*>(EscrowAccount(tcode)),
                   static_cast<const char*>(Quoted(tcode)), static_cast<const char*>(Quoted(name)),
                   static_cast<const char*>(Quoted(reference)));
        db->ExecuteSQL(sql);
    }
    // The account the tax money is held in: where the company's tax transfer set-up for the code
    // (else its general one) sends it on the check date; NULL when none does.
    CString EscrowAccount(const CString& tcode) const {
        std::vector<CString> found = FirstColumn(
            db, "SELECT destinationAccountId FROM CTransfer WHERE co = " + Quoted(co) + " AND kind = 'Tax' AND " +
                    InForce(checkDate) + " AND (qualifier = " + Quoted(tcode) +
                    " OR ISNULL(qualifier, '') = '') AND ISNULL(destinationAccountId, '') <> '' "
                    "ORDER BY CASE WHEN ISNULL(qualifier, '') = '' THEN 1 ELSE 0 END, priority");
        return found.empty() ? CString("NULL") : Quoted(found.front());
    }
};

void CGenTaxDep::Run(ProcessorFrame& frame) {
    frame.Start("Generating Tax Deposits");
    frame.Action("Loading Calendar Record...");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    bool rescheduled = frame.Properties().GetValueBool("Rescheduled") != 0;
    // Every failure ends the step with its text and Goodbye(-1); the transaction, unwound, leaves
    // the deposits, checks and liabilities as they were.
    RunToTheEdge(frame, "Tax deposits not generated: ", [&] { Generate(frame, calendarId, rescheduled); });
}

void CGenTaxDep::Generate(ProcessorFrame& frame, const CString& calendarId, bool rescheduled) {
    Payroll p;
    p.system = frame.System();
    p.calendarId = calendarId;
    p.rescheduled = rescheduled;
    p.company = frame.LoadCompany();
    Use(p.company);
    p.calendar = CalendarEntryOrFail(frame, p.company, calendarId);
    if (!p.calendar) return;
    p.co = FieldText(p.company, "co");
    p.checkDate = FieldDate(p.calendar, kCalendarCheckDate);
    p.entryId = FieldText(p.calendar, kCalendarId);
    p.process = FieldLong(p.calendar, "ProcessNumber");
    p.lastPayrollOfYear = FieldLong(p.calendar, "lastPayrollOfYear") != 0;
    p.forcedCreditDeposit = FieldLong(p.calendar, "forceCreditDeposit") == 1;

    if (IsStepBlocked(p.system, p.calendar, "taxDepositBlocked")) {
        frame.Info("Tax Deposits are blocked for this payroll.");
        frame.End();
        return;
    }
    bool redo = IsStepBlocked(p.system, p.calendar, "redoDayDeposits");
    // No tax service on the check date, or one that cannot be read: the bureau holds none of the
    // company's tax money.
    try {
        IDispatchPtr services = Object(Use(p.company), "Services");
        IDispatchPtr service = Object(Use(services), "ItemByKeyDate", {Var("Tax"), _variant_t(p.checkDate, VT_DATE)});
        p.fullImpound = FieldText(Use(service), "serviceLevel") == "Full";
    } catch (const _com_error&) {
        p.fullImpound = false;
    }

    vosk::employee::UnitOfWork unit(frame.Dsn(), "GenTaxDep");
    p.db = &unit.Database();
    QueryTimeoutLifted noTimeout(p.db, 0);

    if (redo && !rescheduled) {
        frame.Action("Delete Day's Prior Deposit...");
        RemovePriorDeposits(frame, p);
    }

    frame.Action("Loading Tax Helper...");
    frame.Action("Asking for outstanding liabilities...");
    p.LoadOutstanding();
    frame.Action("Determining next check date...");
    {
        Query next(p.db, "SELECT TOP 1 calendarId, checkDate FROM CCalendar WHERE co = " + Quoted(p.co) +
                             " AND checkDate > " + QuotedDate(p.checkDate) + " ORDER BY checkDate, calendarId");
        if (next.Next()) {
            p.nextId = next.Text(0);
            p.nextCheckDate = next.Date(1);
        }
    }
    frame.Info("Calendar ID " + calendarId + " " + DateText(p.checkDate));
    frame.Info("Next Calendar ID " + p.nextId + " " + (p.nextCheckDate != 0 ? DateText(p.nextCheckDate) : CString()));

    // Each liability's deposit-with code.
    std::vector<CString> depositWith;
    std::vector<double> amounts;
    for (const Outstanding& l : p.liabilities) {
        CString code = l.tcode, with;
        {
            Query q(p.db, "SELECT tcode, depositWith FROM STaxCode WHERE tcode = " + Quoted(code));
            if (q.Next()) with = q.Text(1);
        }
        // A Pennsylvania non-resident local code is grouped under the code it names.
        if (code.Left(3) == "PA-" && code.Right(1) == "N" && code.GetLength() == 10 && !with.IsEmpty()) {
            code = with;
            with.Empty();
            Query q(p.db, "SELECT tcode, depositWith FROM STaxCode WHERE tcode = " + Quoted(code));
            if (q.Next()) with = q.Text(1);
        }
        // A code the system does not list, or lists without a deposit-with code, is deposited
        // with itself.
        if (with.IsEmpty()) with = code;
        std::vector<CString> allow =
            FirstColumn(p.db, "SELECT allowGroupWithOverride FROM STaxCodeDetail WHERE tcode = " + Quoted(code) +
                                  " AND " + InForce(l.liabilityDate) + " ORDER BY startDate DESC");
        if (!allow.empty() && std::atol(allow.front()) != 0) {
            frame.Info("Allow Group With Override Found: " + code);
            CompanyTax record;
            CString recordWith;
            bool found = p.CompanyRecord(l.tcode, l.liabilityDate, &record, &recordWith);
            if (found && !recordWith.IsEmpty() && recordWith != record.tcode)
                found = p.CompanyRecord(recordWith, l.liabilityDate, &record, &recordWith);
            if (found && !recordWith.IsEmpty()) {
                with = recordWith;
                frame.Info("Using " + with + " as Deposith With");
            } else if (!found) {
                frame.Warning("Caught an error getting CTax Record.");
            }
        }
        depositWith.push_back(with);
        amounts.push_back(l.amount);
    }

    FederalDeposit federal;
    for (bool federalPass : {true, false}) {
        std::vector<DepositGroup> groups = GroupLiabilities(depositWith, amounts, federalPass);
        for (size_t g = 0; g < groups.size(); ++g) {
            const DepositGroup& group = groups[g];
            frame.Action("Testing and Generating Deposit for " + group.key);
            if (group.Net() == 0 && rescheduled)
                frame.Info("No deposit amount found due for tax, skipping (Rescheduled Deposit Wizard)");
            bool created = GenerateDeposit(frame, p, group.liabilities, group.key, group.positive, group.negative, federal);
            if (federalPass) federal.due = g + 1 == groups.size() && group.Net() <= 0 ? true : created;
        }
    }
    unit.Commit();
    frame.End();
}

bool CGenTaxDep::GenerateDeposit(ProcessorFrame& frame, Payroll& p, const std::vector<size_t>& members,
                                 const CString& key, double positive, double negative, FederalDeposit& federal) {
    if (key == "3PTY") return false;
    CompanyTax record;
    if (!p.CompanyRecord(key, p.checkDate, &record)) {
        bool found = false;
        if (key == "FITW") {
            Query q(p.db, "SELECT tcode, exempt, depositFrequency FROM CTax WHERE co = " + Quoted(p.co) + " AND " +
                              InForce(p.checkDate) + " AND tcode LIKE 'FITW%' ORDER BY startDate, tcode");
            if (q.Next()) {
                record = {q.Text(0), q.Long(1) != 0, q.Text(2)};
                found = true;
            }
        } else if (key.Left(7) == "SSCOVID" || key.Left(9) == "SS43COVID" || key.Left(9) == "SSPRCOVID" ||
                   key.Left(11) == "SS43PRCOVID") {
            // The latest record of the code begun by the check date, whatever its end.
            Query q(p.db, "SELECT tcode, exempt, depositFrequency FROM CTax WHERE co = " + Quoted(p.co) +
                              " AND tcode = " + Quoted(key) + " AND startDate <= " + QuotedDate(p.checkDate) +
                              " ORDER BY startDate DESC");
            if (q.Next()) {
                record = {q.Text(0), q.Long(1) != 0, q.Text(2)};
                found = true;
            }
        }
        if (!found) {
            frame.Error("The company has no tax record for " + key + " on " + DateText(p.checkDate));
            throw Reported{};
        }
    }

    DepositTax tax;
    tax.key = key;
    tax.taxCode = record.tcode;
    tax.exempt = record.exempt;
    tax.frequencyCode = record.frequencyCode;
    tax.checkDate = p.checkDate;
    tax.lastPayrollOfYear = p.lastPayrollOfYear;
    tax.forcedCreditDeposit = p.forcedCreditDeposit;
    int dueParameter = 1;
    try {
        {
            Query q(p.db, "SELECT doneWithQuarterlies, dueDateParameter FROM STaxCodeDetail WHERE tcode = " +
                              Quoted(record.tcode) + " AND " + InForce(p.checkDate) + " ORDER BY startDate DESC");
            tax.detailFound = q.Next();
            if (tax.detailFound) {
                tax.doneWithQuarterlies = q.Long(0) == 1;
                dueParameter = static_cast<int>(q.Long(1));
            }
        }
        {
            Query q(p.db,
                    "SELECT rule, defaultCode, defaultFollowFederal, threshold1, code1, alternateRule1, followFederal1, "
                    "threshold2, code2, alternateRule2, followFederal2, threshold3, code3, alternateRule3, "
                    "followFederal3 FROM STaxDepositFrequency WHERE tcode = " +
                        Quoted(record.tcode) + " AND frequencyCode = " + Quoted(record.frequencyCode));
            tax.frequencyFound = q.Next();
            if (tax.frequencyFound) {
                tax.rule = q.Text(0);
                tax.defaultCode = q.Text(1);
                tax.defaultFollowFederal = q.Long(2) != 0;
                for (int i = 0; i < 3; ++i) {
                    tax.levels[i].threshold = q.Number(3 + 4 * i);
                    tax.levels[i].code = q.Text(4 + 4 * i);
                    tax.levels[i].alternateRule = q.Text(5 + 4 * i);
                    tax.levels[i].followFederal = q.Long(6 + 4 * i) != 0;
                }
            }
        }
    } catch (CException* e) {
        e->Delete();
        return false;
    }

    DepositCalendar calendar;
    calendar.anotherCheckDateInPeriod = [&](const CString& code) {
        frame.Action("Checking to see if another check date is in the same tax period");
        frame.Info("Current Check Date " + COleDateTime(p.checkDate).Format() + ", Next Check Date " +
                   (p.nextCheckDate != 0 ? COleDateTime(p.nextCheckDate).Format() : CString()) +
                   ", Frequency Code " + code);
        FrequencyDefinition def = p.Definition(code);
        // A payroll with no later one has no other check date in any period.
        if (p.nextCheckDate == 0) {
            frame.Info("There are no more check dates in the tax period");
            return false;
        }
        std::vector<DepositMessage> lines;
        bool another = AnotherCheckDateInTaxPeriod(def.kind, def.endMonths, p.checkDate, p.nextCheckDate,
                                                   def.PeriodDate(p.checkDate, 1), &lines);
        for (const DepositMessage& line : lines) frame.Info(line.text);
        return another;
    };
    calendar.dueDate = [&](const CString& rule) {
        FrequencyDefinition def = p.Definition(rule);
        return def.Due(p.checkDate, def.dueDateParameter > 0 ? def.dueDateParameter : dueParameter);
    };
    calendar.annual = [&](const CString& rule) { return p.Definition(rule).kind == 4; };

    DepositDecision decision;
    try {
        decision = DecideDeposit(tax, positive, negative, federal, calendar);
    } catch (const NoDefinition&) {
        return false;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    for (const DepositMessage& line : decision.messages) {
        if (line.kind == DepositMessage::Info)
            frame.Info(line.text);
        else if (line.kind == DepositMessage::Warning)
            frame.Warning(line.text);
        else
            frame.Error(line.text);
    }
    if (!decision.create) return false;
    try {
        p.CreateDeposit(record.tcode, members, ::round(positive - negative, 2), decision.dueDate, decision.periodOpen);
    } catch (CDBException* e) {
        // A deposit written in part would be money half moved: the run ends and its transaction
        // takes back every deposit it made.
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Warning("Could not create tax deposit:");
        frame.Warning(text);
        frame.Error("Tax deposits not generated");
        throw Reported{};
    }
    return true;
}

void CGenTaxDep::RemovePriorDeposits(ProcessorFrame& frame, Payroll& p) {
    CString sql;
    sql.Format("KVT_GenTaxDep_DelPrior_StopACH %s, %s", static_cast<const char*>(Quoted(p.co)),
               static_cast<const char*>(QuotedSQLDateFormat(COleDateTime(p.checkDate))));
    try {
        p.db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        e->Delete();
    }

    struct Transfer {
        CString identification, reference, status;
    };
    std::vector<Transfer> transfers;
    {
        Query q(p.db, "SELECT identification, reference, status FROM CAchTransfers WHERE entrydesc = 'TAXPAYMENT' AND "
                      "calendarId IN (SELECT calendarId FROM CCalendar WHERE co = " +
                          Quoted(p.co) + " AND checkDate = " + QuotedDate(p.checkDate) + ")");
        while (q.Next()) transfers.push_back({q.Text(0), q.Text(1), q.Text(2)});
    }
    struct Check {
        CString trans, tcode, calendarId, name;
        long passOver;
        double amount;
    };
    std::vector<Check> checks;
    {
        // A check voided before is not voided again.
        Query q(p.db, "SELECT Trans, code, calendarId, passOver, name, amount FROM CMiscCheckHist WHERE checkType = "
                      "'Tax' AND co = " +
                          Quoted(p.co) + " AND checkDate = " + QuotedDate(p.checkDate) +
                          " AND (status IS NULL OR status <> 'V') ORDER BY Trans");
        while (q.Next()) checks.push_back({q.Text(0), q.Text(1), q.Text(2), q.Text(4), q.Long(3), q.Number(5)});
    }
    for (const Check& check : checks) {
        frame.Info("Examining " + check.tcode + " deposit.");
        if (check.passOver == 1) continue;
        bool sent = false;
        for (const Transfer& t : transfers)
            if (t.reference.CompareNoCase(check.trans) == 0 && t.identification == check.tcode && t.status != "void") {
                sent = true;
                break;
            }
        if (sent) {
            frame.Warning("Cannot delete day's prior deposit for tax " + check.tcode + ".");
            frame.Warning("Deposit already sent via ACH");
            continue;
        }
        frame.Info("Voiding " + check.tcode + " deposit.");
        p.db->ExecuteSQL("UPDATE CMiscCheckHist SET status = 'V' WHERE Trans = " + Quoted(check.trans));
        frame.Info("Check Voided.");
        if (p.fullImpound) {
            frame.Info("Reversing SBGL Deposit.");
            p.PostDepositCheck(check.trans, check.tcode, check.name, -check.amount);
        }
        struct Record {
            CString guid, name;
            double amount;
        };
        std::vector<Record> records;
        {
            Query q(p.db, "SELECT guidfield, name, amount FROM CTaxDeposit WHERE calendarId = " + Quoted(check.calendarId) +
                              " AND UPPER(Trans) = UPPER(" + Quoted(check.trans) + ") AND checkDate = " + QuotedDate(p.checkDate) +
                              " ORDER BY seq");
            while (q.Next()) records.push_back({q.Text(0), q.Text(1), q.Number(2)});
        }
        for (auto r = records.rbegin(); r != records.rend(); ++r) {
            if (p.fullImpound) {
                frame.Info("Restoring SBGL Liability (A/P) " + r->name);
                p.PostDepositLiability(check.trans, r->guid, check.tcode, r->name, -r->amount);
            }
            frame.Info("Deleting tax deposit record " + r->name);
            p.db->ExecuteSQL("UPDATE CTaxLiability SET depositId = NULL WHERE depositId = " + Quoted(r->guid));
            p.db->ExecuteSQL("DELETE FROM CTaxDeposit WHERE guidfield = " + Quoted(r->guid));
        }
    }
}

VOSK_OBJECT_ROW(CLSID_GenTaxDep, CGenTaxDep);

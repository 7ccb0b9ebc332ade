#include "procpayroll/taxmoney/GenTaxLiab.h"

#include <cstdlib>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/QueryTimeout.h"
#include "procpayroll/taxmoney/StepSupport.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::taxmoney;

namespace {

_variant_t When(DATE d) { return _variant_t(d, VT_DATE); }

// The first column of the first row as a number (an empty sum is 0).
double FirstNumber(CKVTDatabase* db, const CString& sql) {
    std::vector<CString> values = FirstColumn(db, sql);
    return values.empty() ? 0.0 : std::atof(values.front());
}

// An item of a keyed collection, or null when the collection reports no such item.
IDispatchPtr Lookup(IDispatch* collection, const char* member, std::initializer_list<_variant_t> args) {
    try {
        return Object(collection, member, args);
    } catch (const _com_error&) {
        return nullptr;
    }
}

}  // namespace

// A liability of the payroll that a deposit holds, as the run found it.
struct CGenTaxLiab::DepositMark {
    CString tcode, transtype, depositId;
    double amount = 0;
};

struct CGenTaxLiab::Payroll {
    CKVTDatabase* db = nullptr;
    IDispatch* system = nullptr;
    IDispatchPtr company, calendar, systemTaxCodes;
    CString calendarId;  // the job's
    CString entryId;     // the entry's own
    CString co;
    DATE checkDate = 0;
    LONG process = 0;
    std::vector<Liability> rows;
    LONG nextSeq = 0;

    IDispatchPtr CompanyTaxCodes() const { return Object(Use(company), "TaxCodes"); }
    IDispatchPtr CompanyTaxCode(const CString& code, DATE date) const {
        IDispatchPtr codes = CompanyTaxCodes();
        return Lookup(Use(codes), "ItemByKeyDate", {Var(code), When(date)});
    }
    // The "N/A" table entry of system tax code `code` in force on `date`; raises when there is none.
    IDispatchPtr TaxTable(const CString& code, DATE codeDate) const {
        IDispatchPtr taxCode = Object(Use(systemTaxCodes), "ItemByKeyDate", {Var(code), When(codeDate)});
        IDispatchPtr tables = Object(Use(taxCode), "TaxTables");
        return Object(Use(tables), "ItemByKeyDate", {Var("N/A"), When(checkDate)});
    }

    // A new row of this payroll, as the deferral and the MO discount make them.
    Liability Entry() const {
        Liability row;
        row.calendarId = entryId;
        row.liabilityDate = checkDate;
        row.process = process;
        row.transtype = "L";
        return row;
    }

    void Load() {
        rows.clear();
        CString sql;
        sql.Format("SELECT guidfield, tcode, transtype, liabilityDate, process, amount, taxable, seq FROM CTaxLiability "
                   "WHERE calendarId = %s ORDER BY seq, tcode",
                   static_cast<const char*>(Quoted(calendarId)));
        CKVTRecordset rs(db);
        rs.Open(sql);
        nextSeq = 0;
        while (!rs.IsEOF()) {
            Liability row;
            CString text;
            rs.GetFieldValue(0, row.guid);
            rs.GetFieldValue(1, row.tcode);
            rs.GetFieldValue(2, row.transtype);
            CDBVariant date;
            rs.GetFieldValue(3, date);
            row.liabilityDate = DateOf(date);
            rs.GetFieldValue(4, text);
            row.process = std::atol(text);
            rs.GetFieldValue(5, text);
            row.amount = std::atof(text);
            rs.GetFieldValue(6, text);
            row.taxable = std::atof(text);
            rs.GetFieldValue(7, text);
            nextSeq = std::max<LONG>(nextSeq, std::atol(text));
            row.calendarId = entryId;
            rows.push_back(row);
            rs.MoveNext();
        }
        rs.Close();
    }

    // Writes the rows marked changed: an amount for a stored row, the whole row for a new one.
    void Save() {
        for (Liability& row : rows) {
            if (!row.changed) continue;
            CString sql;
            if (!row.guid.IsEmpty()) {
                sql.Format("UPDATE CTaxLiability SET amount = %s WHERE guidfield = %s",
                           static_cast<const char*>(Money(row.amount)), static_cast<const char*>(Quoted(row.guid)));
                db->ExecuteSQL(sql);
            } else {
                LONG seq = ++nextSeq;
                sql.Format("INSERT INTO CTaxLiability (co, calendarId, tcode, transtype, checkDate, liabilityDate, "
                           "process, amount, taxable, seq) VALUES (%s, %s, %s, %s, '%s', '%s', %ld, %s, %s, %ld)",
                           static_cast<const char*>(Quoted(co)), static_cast<const char*>(Quoted(row.calendarId)),
                           static_cast<const char*>(Quoted(row.tcode)), static_cast<const char*>(Quoted(row.transtype)),
                           static_cast<const char*>(DateText(checkDate)),
                           static_cast<const char*>(DateText(row.liabilityDate)), static_cast<long>(row.process),
                           static_cast<const char*>(Money(row.amount)), static_cast<const char*>(Money(row.taxable)),
                           static_cast<long>(seq));
                db->ExecuteSQL(sql);
                CString find;
                find.Format("SELECT guidfield FROM CTaxLiability WHERE calendarId = %s AND seq = %ld",
                            static_cast<const char*>(Quoted(calendarId)), static_cast<long>(seq));
                std::vector<CString> ids = FirstColumn(db, find);
                if (!ids.empty()) row.guid = ids.front();
            }
            row.changed = false;
        }
    }
};

void CGenTaxLiab::Run(ProcessorFrame& frame) {
    frame.Start("Generating Tax Liabilities");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    // Every failure ends the step with its text and Goodbye(-1); the transaction, unwound, leaves
    // the payroll's liabilities as they were.
    RunToTheEdge(frame, "Tax liabilities not generated: ", [&] { Generate(frame, calendarId); });
}

void CGenTaxLiab::Generate(ProcessorFrame& frame, const CString& calendarId) {
    Payroll p;
    p.system = frame.System();
    p.calendarId = calendarId;
    p.company = frame.LoadCompany();
    Use(p.company);
    p.calendar = CalendarEntryOrFail(frame, p.company, calendarId);
    if (!p.calendar) return;
    p.co = FieldText(p.company, "co");
    p.checkDate = FieldDate(p.calendar, kCalendarCheckDate);
    p.entryId = FieldText(p.calendar, kCalendarId);
    p.process = FieldLong(p.calendar, "ProcessNumber");
    p.systemTaxCodes = Object(p.system, "TaxCodes");

    vosk::employee::UnitOfWork unit(frame.Dsn(), "GenTaxLiab");
    p.db = &unit.Database();
    // The step's queries wait as long as they take; the thread's connection gets its own time-out
    // back however the step ends.
    QueryTimeoutLifted noTimeout(p.db, 0);

    // The liabilities a deposit holds are made again like the others and go back into their
    // deposits at the end; the procedure itself refuses to drop a deposited row.
    std::vector<DepositMark> deposited = TakeDepositsAside(p);

    CString sql;
    sql.Format("KVT_GenTaxLiab_AddCTaxLiability %s ", static_cast<const char*>(Quoted(calendarId)));
    try {
        p.db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Fatal error adding tax liabilities");
        frame.Error(text);
        throw Reported{};
    }

    std::vector<TaxCodeSpan> spans;
    IDispatchPtr codes = p.CompanyTaxCodes();
    LONG count = Long(Use(codes), "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr code = Object(codes, "ItemByIx", {_variant_t(i)});
        spans.push_back({FieldText(Use(code), "tcode"), FieldDate(code, "startDate"), FieldDate(code, "endDate")});
    }
    CString fitw3p = FindFitw3p(spans, p.checkDate);

    sql.Format("KVT_GenTaxLiab_AddCTaxLiability_Cobra %s, %s", static_cast<const char*>(Quoted(calendarId)),
               static_cast<const char*>(Quoted(fitw3p)));
    try {
        p.db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Fatal error adding tax credits for Cobra.");
        frame.Error(text);
        throw Reported{};
    }

    p.Load();
    Recompute(p);
    p.Save();
    if (!MoDiscount(frame, p)) throw Reported{};
    for (const char* variant : kVariants) DeferSSCovid(frame, p, variant);
    for (const char* variant : kVariants) LimitCovidCredits(frame, p, variant);
    p.Save();
    if (!PutDepositsBack(frame, p, deposited)) throw Reported{};
    PostEscrow(frame, p);
    unit.Commit();
    frame.End();
}

std::vector<CGenTaxLiab::DepositMark> CGenTaxLiab::TakeDepositsAside(Payroll& p) {
    std::vector<DepositMark> marks;
    CString sql;
    sql.Format("SELECT tcode, transtype, depositId, amount FROM CTaxLiability WHERE calendarId = %s AND depositId IS "
               "NOT NULL ORDER BY seq, tcode",
               static_cast<const char*>(Quoted(p.calendarId)));
    CKVTRecordset rs(p.db);
    rs.Open(sql);
    while (!rs.IsEOF()) {
        DepositMark mark;
        CString amount;
        rs.GetFieldValue(0, mark.tcode);
        rs.GetFieldValue(1, mark.transtype);
        rs.GetFieldValue(2, mark.depositId);
        rs.GetFieldValue(3, amount);
        mark.amount = std::atof(amount);
        marks.push_back(mark);
        rs.MoveNext();
    }
    rs.Close();
    if (!marks.empty()) {
        sql.Format("UPDATE CTaxLiability SET depositId = NULL WHERE calendarId = %s AND depositId IS NOT NULL",
                   static_cast<const char*>(Quoted(p.calendarId)));
        p.db->ExecuteSQL(sql);
    }
    return marks;
}

bool CGenTaxLiab::PutDepositsBack(ProcessorFrame& frame, Payroll& p, const std::vector<DepositMark>& marks) {
    if (marks.empty()) return true;
    struct Row {
        CString guid, tcode, transtype;
        double amount = 0;
        bool taken = false;
    };
    std::vector<Row> rows;
    {
        CString sql;
        sql.Format("SELECT guidfield, tcode, transtype, amount FROM CTaxLiability WHERE calendarId = %s ORDER BY seq, "
                   "tcode",
                   static_cast<const char*>(Quoted(p.calendarId)));
        CKVTRecordset rs(p.db);
        rs.Open(sql);
        while (!rs.IsEOF()) {
            Row row;
            CString amount;
            rs.GetFieldValue(0, row.guid);
            rs.GetFieldValue(1, row.tcode);
            rs.GetFieldValue(2, row.transtype);
            rs.GetFieldValue(3, amount);
            row.amount = std::atof(amount);
            rows.push_back(row);
            rs.MoveNext();
        }
        rs.Close();
    }
    // Each deposited liability goes back on the row of the same code and kind that owes the same
    // money to the cent: the deposit then still pays exactly what is owed. One that the payroll
    // no longer owes so (its history changed since the deposit) would leave the deposit paying
    // money that is not owed, or owed money counted as paid: the run is refused and changes nothing.
    for (const DepositMark& mark : marks) {
        Row* found = nullptr;
        for (Row& row : rows)
            if (!row.taken && row.tcode == mark.tcode && row.transtype == mark.transtype &&
                ::round(row.amount, 2) == ::round(mark.amount, 2)) {
                found = &row;
                break;
            }
        if (!found) {
            CString deposit = mark.depositId;
            std::vector<CString> names =
                FirstColumn(p.db, "SELECT name FROM CTaxDeposit WHERE guidfield = " + Quoted(mark.depositId));
            if (!names.empty() && !names.front().IsEmpty()) deposit = names.front() + " (" + mark.depositId + ")";
            double now = 0;
            bool owed = false;
            for (const Row& row : rows)
                if (row.tcode == mark.tcode && row.transtype == mark.transtype && !row.taken) {
                    now = row.amount;
                    owed = true;
                    break;
                }
            frame.Error("The " + mark.tcode + " liability of this payroll, " + Money(mark.amount) +
                        ", is deposited by tax deposit " + deposit + " and would now be " +
                        (owed ? Money(now) : CString("none")) +
                        ": remove that deposit before the liabilities are made again.");
            return false;
        }
        found->taken = true;
        p.db->ExecuteSQL("UPDATE CTaxLiability SET depositId = " + Quoted(mark.depositId) +
                         " WHERE guidfield = " + Quoted(found->guid));
    }
    return true;
}

void CGenTaxLiab::Recompute(Payroll& p) {
    for (Liability& row : p.rows) {
        try {
            IDispatchPtr ctax = p.CompanyTaxCode(CompanyCodeOf(row.tcode, row.transtype), row.liabilityDate);
            if (!ctax || FieldLong(ctax, "noRecompute") != 0) continue;
            CString code = FieldText(ctax, "tcode");
            IDispatchPtr table = p.TaxTable(code, row.liabilityDate);
            CString type = FieldText(Use(table), "liabilityCalc");
            CString qco = Quoted(p.co), qcode = SqlEscape(code), qentry = SqlEscape(p.entryId);
            CString sql;
            if (type == "D") {
                sql.Format("Select sum(amount) as tamt from elabordist where det = 'T' and detcode = '%s' AND "
                           "calendarid = '%s' AND amount > 0 AND co = %s",
                           static_cast<const char*>(qcode), static_cast<const char*>(qentry),
                           static_cast<const char*>(qco));
                row.amount = ::round(FirstNumber(p.db, sql), 2);
                row.changed = true;
            } else if (type == "U") {
                CString day = DateText(p.checkDate);
                sql.Format("SELECT SUM(ELaborDist.hours) AS tamt FROM dbo.ELaborDist INNER JOIN dbo.EPayHist ON "
                           "dbo.ELaborDist.Trans = dbo.EPayHist.Trans WHERE (ELaborDist.co = %s) AND (ELaborDist.det "
                           "= 'T') AND (ELaborDist.detCode = '%s') AND (DATEPART(q, EPayHist.checkDate) = DATEPART(q, "
                           "'%s')) AND (DATEPART(yy, EPayHist.checkDate) = DATEPART(yy, '%s' ))",
                           static_cast<const char*>(qco), static_cast<const char*>(qcode),
                           static_cast<const char*>(day), static_cast<const char*>(day));
                double quarterHours = FirstNumber(p.db, sql);
                sql.Format("Select sum(hours) as tamt from elabordist where det = 'T' and detcode = '%s' AND "
                           "calendarid = '%s' AND co = %s",
                           static_cast<const char*>(qcode), static_cast<const char*>(qentry),
                           static_cast<const char*>(qco));
                double payrollHours = FirstNumber(p.db, sql);
                row.amount = HoursAboveLimit(FieldDouble(table, "rate"), FieldDouble(table, "wageLimit"),
                                             quarterHours, payrollHours);
                row.changed = true;
            } else if (type != "V") {
                // The company's own rate of the tax for the record in force; the table's when the
                // company has none of its own.
                double rate = FieldDouble(ctax, "companyRate");
                if (rate == 0) rate = FieldDouble(table, "rate");
                double amount = WagesTimesRate(row.taxable, rate);
                if (amount != row.amount) {
                    row.amount = amount;
                    row.changed = true;
                }
            }
        } catch (const _com_error&) {
            // A tax whose codes or table cannot be read keeps its amount.
        }
    }
}

bool CGenTaxLiab::MoDiscount(ProcessorFrame& frame, Payroll& p) {
    if (!p.CompanyTaxCode("MODSC", p.checkDate) || !p.CompanyTaxCode("MO", p.checkDate)) return true;
    COleDateTime check(p.checkDate);
    try {
        const char* format =
            "Select sum(amount) as tamt from CTaxLiability where tcode = '%s' and transtype = 'L' and process <= %i "
            "and liabilitydate >= '%i-01-01' and co = %s";
        CString sql;
        sql.Format(format, "MO", static_cast<int>(p.process), check.GetYear(), static_cast<const char*>(Quoted(p.co)));
        double mo = FirstNumber(p.db, sql);
        sql.Format(format, "MODSC", static_cast<int>(p.process), check.GetYear(),
                   static_cast<const char*>(Quoted(p.co)));
        double booked = -FirstNumber(p.db, sql);
        double change = MoDiscountChange(MoDiscountEarned(mo), booked);
        if (change != 0) {
            sql.Format("KVT_GenTaxLiab_AddMODSC_Labor %s ", static_cast<const char*>(Quoted(p.calendarId)));
            try {
                p.db->ExecuteSQLBatches(sql);
            } catch (CDBException* e) {
                CString text = GetErrorStringFromException(e);
                e->Delete();
                frame.Error("Fatal error adding MODSC to labor distribution");
                frame.Error(text);
                return false;
            }
        }
        Liability row = p.Entry();
        row.tcode = "MODSC";
        row.amount = -change;
        row.changed = true;
        p.rows.push_back(row);
        p.Save();
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Warning("Error processing MO Discount");
        frame.Error(text);
    } catch (const _com_error&) {
        frame.Warning("Error processing MO Discount (2)");
    }
    return true;
}

void CGenTaxLiab::DeferSSCovid(ProcessorFrame& frame, Payroll& p, const CString& v) {
    if (!p.CompanyTaxCode("SS" + v + "COVID21-R", p.checkDate) || !p.CompanyTaxCode("SS" + v + "COVID22-R", p.checkDate))
        return;
    if (!HasSocialSecurityToDefer(p.rows, v)) return;
    frame.Info("Deferring SS-R for COVID21 and COVID22 deposits");
    CString sql;
    sql.Format("CreateSSCovidELaborDistRows %s ", static_cast<const char*>(Quoted(p.entryId)));
    try {
        p.db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Failed to create SS Covid ELaborDist rows");
        frame.Error(text);
        throw Reported{};
    }
    DeferSocialSecurity(p.rows, v, p.Entry());
}

double CGenTaxLiab::GetErcQuarterRemaining(Payroll& p, const CString& v) {
    IDispatchPtr codes = p.CompanyTaxCodes();
    IDispatchPtr ctax = Lookup(Use(codes), "ItemByKey", {Var("C" + v + "ERC-CR")});
    if (!ctax) return kNoLimit;
    if (FieldLong(ctax, "quarterLimit") == 0) return kNoLimit;
    CString code = FieldText(ctax, "tcode");
    double limit = FieldDouble(Use(p.TaxTable(code, p.checkDate)), "wageLimit");
    if (limit == 0) return kNoLimit;
    COleDateTime check(p.checkDate);
    int firstMonth = (check.GetMonth() - 1) / 3 * 3 + 1;
    COleDateTime first(check.GetYear(), firstMonth, 1, 0, 0, 0);
    // The quarters end on March 31, June 30, September 30 and December 31.
    int lastDay = (firstMonth == 1 || firstMonth == 10) ? 31 : 30;
    COleDateTime last(check.GetYear(), firstMonth + 2, lastDay, 0, 0, 0);
    CString sql;
    sql.Format("SELECT SUM(amount) FROM CTaxLiability WHERE co = %s AND tcode = '%s' and liabilityDate >= '%s' and "
               "liabilityDate <= '%s' and calendarId <> '%s'",
               static_cast<const char*>(Quoted(p.co)), static_cast<const char*>(SqlEscape(code)),
               static_cast<const char*>(first.Format("%m/%d/%Y")), static_cast<const char*>(last.Format("%m/%d/%Y")),
               static_cast<const char*>(SqlEscape(p.entryId)));
    return ErcQuarterRemaining(true, limit, FirstNumber(p.db, sql));
}

void CGenTaxLiab::LimitCovidCredits(ProcessorFrame& frame, Payroll& p, const CString& v) {
    CString mode = CreditModeLetter(p.checkDate);
    CreditSums sums = SumCreditBases(p.rows, mode, v);
    double allowance = sums.erc > 0 ? GetErcQuarterRemaining(p, v) : kNoLimit;
    if (std::max(allowance, 0.0) < sums.erc) frame.Info("Limiting CERC-CR to quarter limit");
    bool ercLimited = false;
    if (taxmoney::LimitCovidCredits(p.rows, mode, v, allowance, &ercLimited))
        frame.Info("Limiting COVID credit to federal tax liability");
}

void CGenTaxLiab::PostEscrow(ProcessorFrame& frame, Payroll& p) {
    IDispatchPtr accounts = Object(p.system, "BankAccounts");
    try {
        IDispatchPtr services = Object(Use(p.company), "Services");
        IDispatchPtr service = Object(Use(services), "ItemByKeyDate", {Var("Tax"), When(p.checkDate)});
        if (FieldText(Use(service), "serviceLevel") != "Full") return;
    } catch (const _com_error&) {
        return;  // no tax service on the check date: the bureau holds none of the company's tax money
    }
    IDispatchPtr taxCodes = p.CompanyTaxCodes();
    CString sql;
    sql.Format("{call KVT_GenTaxLiab_GatherLiabilities(%s)}", static_cast<const char*>(Quoted(p.calendarId)));
    CKVTRecordset rs(p.db);
    rs.Open(sql);
    while (!rs.IsEOF()) {
        CString entry, amountText, tcode, depositCode;
        CDBVariant liabilityDate, checkDate;
        rs.GetFieldValue(0, entry);
        rs.GetFieldValue(1, liabilityDate);
        rs.GetFieldValue(2, amountText);
        rs.GetFieldValue(3, tcode);
        rs.GetFieldValue(4, checkDate);
        rs.GetFieldValue(5, depositCode);
        rs.MoveNext();

        LONG flag = 0;
        try {
            IDispatchPtr setups = Object(Use(p.company), "TransferSetups");
            IDispatchPtr setup = Object(Use(setups), "FindTransfer",
                                        {Var("Tax"), When(p.checkDate), Var(""), Var(""), Var(""), Var(""), Var(""),
                                         Var(""), Var(tcode)});
            IDispatchPtr account = Object(accounts, "ItemByKey", {Var(FieldText(Use(setup), "destinationAccountId"))});
            flag = FieldLong(Use(account), "AccountType");
        } catch (const _com_error&) {
            flag = 0;
        }
        if (flag == 1) {
            if (depositCode == "3PTY") flag = 0;
            if (tcode == depositCode) {
                try {
                    IDispatchPtr ctax = Object(Use(taxCodes), "ItemByKeyDate", {Var(tcode), When(p.checkDate)});
                    if (FieldText(Use(ctax), "depositFrequency") != "Never") {
                        flag = 1;
                    } else {
                        flag = 0;
                        frame.Info("Skipping SB GL entries for " + tcode + ", tax is never deposited.");
                    }
                } catch (const _com_error&) {
                }
            }
        }
        if (flag != 1) continue;
        double amount = std::atof(amountText);
        if (tcode.Right(3) == "-CR") amount = -amount;
        try {
            IDispatchPtr ledger = Object(p.system, "SBGL");
            Call(Use(ledger), "AddTaxEscrowLiability",
                 {Var(entry), Var(FieldText(p.company, "co")), Var(p.calendarId), When(DateOf(liabilityDate)),
                  _variant_t(amount), Var(tcode), Var(depositCode), When(DateOf(checkDate)), Var("")});
        } catch (const _com_error&) {
            frame.Warning("Couldn't create sb gl entry for tax escrow liability!");
        }
    }
    rs.Close();
}

VOSK_OBJECT_ROW(CLSID_GenTaxLiab, CGenTaxLiab);

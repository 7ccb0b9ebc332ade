#include "procpayroll/run/GenAgencyChks.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <string>

#include "employee/master/EmployeeRules.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "platform/com/codepage.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;


namespace {

_variant_t When(DATE d) { return _variant_t(d, VT_DATE); }

CString Formatted(const char* format, const CString& a, const CString& b) {
    CString text;
    text.Format(format, static_cast<const char*>(a), static_cast<const char*>(b));
    return text;
}

// Two dates that lie less than half a second apart are the same moment.
bool SameMoment(DATE a, DATE b) { return std::fabs(a - b) * 86400.0 < 0.5; }

// An employee id as the database compares it: without regard to case or trailing blanks.
std::string IdKey(const CString& id) {
    std::string key(id.GetString());
    while (!key.empty() && key.back() == ' ') key.pop_back();
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// The window around the check date that the pass reads prenoting deductions in: wider than the
// moment it compares (SameMoment), so no deduction it pays is left out.
CString PrenoteWindow(const char* column, DATE checkDate) {
    const DATE day = std::floor(checkDate);
    CString text;
    text.Format("%s >= '%s' AND %s < '%s'", column, static_cast<const char*>(COleDateTime(day - 1).Format("%Y-%m-%d")),
                column, static_cast<const char*>(COleDateTime(day + 2).Format("%Y-%m-%d")));
    return text;
}

// Every line the pass may pay, from one query, in the order the pass pays them: the payroll's
// employees by id; an employee's deductions in their list's order; a deduction's paychecks of
// the payroll by date and calculation order; a paycheck's lines by sub-transaction. A line comes
// with its employee's deduction of its code that prenotes around the check date, that code's
// set-up, the check that paid it already, and the employee's name columns (the payment is made out
// to the name the employee record describes itself by). What the pass decides exactly (letter case, the
// line's account, the prenote moment) it decides on the values read.
std::vector<CGenAgencyChks::PrenoteLine> PrenoteLines(CKVTDatabase& db, const CString& co, const CString& calendarId,
                                                     DATE checkDate) {
    const std::string company = "'" + std::string(SqlEscape(co).GetString()) + "'";
    const std::string sql =
        "SELECT d.ID, e.ssn, d.dcode, d.prenoteDate, c.payDuringPrenote, c.dcode, d.bankAccount3rdParty, "
        "h.CALENDARID, l.det, l.detCode, l.account, l.TransType, l.amount, l.GUIDFIELD, l.agency, " +
        vosk::procpayroll::PrenotePaymentCheckSql("l.GUIDFIELD", company) +
        ", e.IsBusiness, e.lastname, e.firstname, e.middleName, e.businessName"
        " FROM EDed d"
        " JOIN EInfo e ON e.co = d.co AND e.ID = d.ID"
        " LEFT JOIN CDed c ON c.co = d.co AND c.dcode = d.dcode"
        " JOIN EPayHist h ON h.co = d.co AND h.id = d.ID AND h.CALENDARID = '" +
        std::string(SqlEscape(calendarId).GetString()) +
        "'"
        // the lines by their paycheck: the index by code, company and kind would walk every line
        // of the code in the history (a database without statistics may take either)
        " JOIN EPayHistDetail l WITH (INDEX(EPayHistDetail_trans)) ON l.TRANS = CONVERT(varchar(40), h.TRANS) AND "
        "l.det = 'D' AND l.detCode = d.dcode"
        " WHERE d.co = " +
        company + " AND " + std::string(PrenoteWindow("d.prenoteDate", checkDate).GetString()) +
        // Only the lines the pass may pay, and every line of a code the company lacks (which fails
        // the pass): the pass passes over the others, two of three of the payroll's deduction
        // lines of prenoting employees, each of which was asked which check paid it and sorted.
        " AND (c.dcode IS NULL OR (c.payDuringPrenote = 1 AND LEFT(ISNULL(l.account, ''), 5) IN ('PPD23', 'PPD33')))"
        " ORDER BY d.ID, d.priority, (SELECT ISNULL(p.priority, 0) FROM CDed p WHERE p.dcode = d.dcode AND "
        "p.co = d.co), d.dcode, d.startDate, h.checkDate, h.calcOrder, l.subTrans";
    // Read as the records read their fields: dates to the millisecond, money as its number.
    vosk::sql::BatchResult result = db.Run(sql.c_str());
    std::vector<CGenAgencyChks::PrenoteLine> lines;
    if (result.resultSets.empty()) return lines;
    for (const auto& row : result.resultSets[0].rows) {
        auto text = [&](int i) { return CString(row[i].AsText().c_str()); };
        CGenAgencyChks::PrenoteLine l;
        l.employeeId = text(0);
        l.ssn = text(1);
        l.dcode = text(2);
        l.prenoteDate = row[3].IsNull() ? 0 : row[3].AsOleDate();
        l.payDuringPrenote = row[4].IsNull() ? 0 : static_cast<LONG>(row[4].AsInteger());
        l.codeKnown = !row[5].IsNull();
        l.bankAccount3rdParty = text(6);
        l.calendarId = text(7);
        l.det = text(8);
        l.detCode = text(9);
        l.account = text(10);
        l.transType = text(11);
        l.amount = row[12].IsNull() ? 0 : row[12].AsDouble();
        l.guid = text(13);
        l.agency = text(14);
        l.paid = !row[15].IsNull();
        if (l.paid) l.paidBy = text(15);
        // The names as the record reads its columns: NULL as an empty text, in the system's code page.
        auto name = [&](int i) { return CString(vosk::Utf8ToAnsi(row[i].AsText()).c_str()); };
        vosk::employee::NameParts parts;
        parts.isBusiness = !row[16].IsNull() && row[16].AsInteger() != 0;
        parts.lastName = name(17);
        parts.firstName = name(18);
        parts.middleName = name(19);
        parts.businessName = name(20);
        l.employeeName = vosk::employee::Description(parts);
        lines.push_back(std::move(l));
    }
    return lines;
}

// The prenote payments saved together at most (their records are held until saved).
constexpr std::size_t kPaymentsASave = 500;

// The company's next miscellaneous check number, as a check's own save reads it: one past the
// highest of the company's checks.
LONG NextMiscCheckNumber(CGenAgencyChks::PrenotePass& pass) {
    CKVTDatabase& db = vosk::voskole::Database(pass.frame.Dsn());
    CKVTRecordset rs(&db);
    rs.Open("SELECT ISNULL(MAX(number), 0) + 1 FROM CMiscCheckHist WHERE co = '" +
            SqlEscape(FieldText(pass.company, "co")) + "'");
    CString number;
    if (!rs.IsEOF()) rs.GetFieldValue(static_cast<short>(0), number);
    rs.Close();
    return number.IsEmpty() ? 1 : std::atol(number);
}

}  // namespace

void CGenAgencyChks::Run(ProcessorFrame& frame) {
    frame.Start("Generating Agency Checks");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    try {
        IDispatchPtr company = frame.LoadCompany();
        IDispatchPtr calendar = FindCalendarEntry(Use(company), calendarId);
        Use(calendar);
        if (IsStepBlocked(frame.System(), calendar, "agencyChecksBlocked")) {
            frame.Info("Agency Checks are blocked for this payroll.");
            frame.End();
            return;
        }
        frame.Action(calendarId);
        frame.Action(FieldText(calendar, kCalendarId));
        if (!PayDueAgencies(frame, company, calendar)) return;
        PayPrenotingDeductions(frame, company, calendar);
        // The steps after this one select the payroll's checks among those made here (a third of
        // the employees' prenote payments in the demo payroll): a server that still took the
        // table for the few checks it held before compares every deduction line with every check.
        vosk::voskole::Database(frame.Dsn()).RefreshStaleStatistics("CMiscCheckHist");
        frame.End();
    } catch (const _com_error&) {
        // A missing company or entry, or a record the step could not reach: nothing further is
        // paid, and the job fails so that the payroll's agency checks are looked at.
        frame.Error("Agency checks not created....  Was a company and calendar entry specified?");
        frame.Fail();
    }
}

bool CGenAgencyChks::PayDueAgencies(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar) {
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    DATE periodBegin = FieldDate(calendar, "periodBegin");
    DATE periodEnd = FieldDate(calendar, "periodEnd");
    CString calendarId = FieldText(calendar, kCalendarId);
    IDispatchPtr progress(frame.Progress());

    IDispatchPtr agencies = Object(company, "Agencies");
    LONG count = Long(Use(agencies), "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr agency = Object(agencies, "ItemByIx", {_variant_t(i)});
        CString code = FieldText(Use(agency), "agency");
        frame.Info("Processing agency: " + code);
        LONG due = Long(agency, "IsTimeForCheck", {When(checkDate), When(periodBegin), When(periodEnd)});
        if (due != 1) {
            frame.Info("Not time for agency check (" + code + ") to be created");
            continue;
        }
        try {
            Call(agency, "GenerateCheck", {Var(calendarId), _variant_t(LONG(40)), _variant_t(progress.GetInterfacePtr())});
        } catch (const _com_error&) {
            frame.Warning(Formatted("Error generating agency check for '%s' (%s).", FieldText(agency, "name"), code));
            // The agency keeps its last check date, so the missed check is due again next time.
            continue;
        }
        SetField(agency, "lastCheckDate", When(checkDate));
        try {
            Call(agency, "SaveChanges");
        } catch (const _com_error&) {
            CString text = Text(agency, "LastError");
            frame.Error(text.IsEmpty() ? CString("CAgency Save Changes failed in Gen Agency Checks") : text);
            frame.Fail();
            return false;
        }
    }
    return true;
}

void CGenAgencyChks::PayPrenotingDeductions(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar) {
    const CString calendarId = FieldText(calendar, kCalendarId);
    const DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    const CString co = FieldText(company, "co");
    // The payments, their marks and their ledger entries are one transaction on the connection the
    // records save through, so the look-ups see the pass's own payments and a kill leaves none.
    CKVTDatabase& db = vosk::voskole::Database(frame.Dsn());
    std::vector<PrenoteLine> lines;
    try {
        // The selection joins the payroll's paychecks, their lines and the checks paid for them:
        // tables the calculation and this step's due agencies have just filled. A server that
        // still takes them for the few rows they held at its last analysis walks every line of a
        // code once a paycheck (seconds at 1,000 employees, growing with the square of the
        // payroll); their statistics are made afresh first where the tables outgrew them.
        db.RefreshStaleStatistics("EPayHist, EPayHistDetail, EDed, CMiscCheckHist, CAgencyCheckLine");
        lines = PrenoteLines(db, co, calendarId, checkDate);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("SQL Error reading the prenoting deductions: " + text);
        return;
    }
    if (lines.empty()) return;
    PrenotePass pass{company, calendar, frame.System(), frame, {}, {}, {}, {}, {}, 0};
    auto rollBack = [&db] {
        try {
            db.Rollback();
        } catch (CDBException* e) {
            e->Delete();
        }
    };
    try {
        db.BeginTrans();
        for (PrenoteLine& line : lines) {
            // A deduction whose code the company does not have cannot be looked at: the step fails.
            if (!line.codeKnown) _com_issue_error(E_INVALIDARG);
            if (line.payDuringPrenote != 1) continue;
            if (!SameMoment(line.prenoteDate, checkDate)) continue;
            if (!IsPrenotePaymentLine(line.det, line.detCode, line.account, line.transType, line.dcode)) continue;
            GeneratePrenotePayment(pass, line);
            // Saved a few hundred at a time, so a large payroll's checks are not all held at once;
            // the transaction still covers every one.
            if (pass.payments.size() >= kPaymentsASave) SavePrenotePayments(pass);
        }
        SavePrenotePayments(pass);
        db.CommitTrans();
    } catch (CDBException* e) {
        // The transaction could not be begun or committed: no payment of the pass stays.
        rollBack();
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("SQL Error producing Agency Check: " + text);
    } catch (...) {
        rollBack();
        throw;
    }
}

void CGenAgencyChks::GeneratePrenotePayment(PrenotePass& pass, const PrenoteLine& line) {
    ProcessorFrame& frame = pass.frame;
    const double amount = line.amount;
    if (amount == 0) {
        CString text;
        text.Format("Skipping agency check %s because it is zero.", static_cast<const char*>(line.agency));
        frame.Info(text);
        return;
    }
    // The check carries the line it pays (`paidLine`): a line some check paid already is not paid
    // again, so the step can run a second time. A line without its stored identity cannot carry
    // that mark and is not paid.
    const CString& lineGuid = line.guid;
    const CString& employeeId = line.employeeId;
    const CString& detCode = line.detCode;
    if (lineGuid.IsEmpty()) {
        frame.Error(Formatted("Employee [%s]: the line of deduction %s is not stored; no payment made.", employeeId,
                              detCode));
        return;
    }
    auto paidNow = pass.paidNow.find(IdKey(lineGuid));
    const CString paidBy = paidNow != pass.paidNow.end() ? paidNow->second : line.paid ? line.paidBy : CString();
    if (paidNow != pass.paidNow.end() || line.paid) {
        frame.Info(Formatted("Employee [%s]: deduction %s of this payroll was paid already by agency check ",
                             employeeId, detCode) +
                   paidBy + ".");
        return;
    }

    AgencyFacts& agency = pass.Agency(line.agency);
    const CString& agencyCode = agency.code;
    if (agency.noNegativeChecks && amount < 0) {
        CString text;
        text.Format("Skipping agency check %s because it would be negative.", static_cast<const char*>(agencyCode));
        frame.Info(text);
        return;
    }
    if (!agency.transferFound) {
        // No bank account pays this agency's checks on the date: this payment is left out and the
        // run goes on with the next line.
        frame.Error("No Agency Check Transfer");
        return;
    }

    const CString& employeeName = line.employeeName;
    CString action;
    action.Format(
        "Employee %s [%s]: Generating Payment to %s for Employee Deduction %s as DirectDeposit is prenoting with "
        "this payroll.",
        static_cast<const char*>(employeeName), static_cast<const char*>(employeeId),
        static_cast<const char*>(agency.description), static_cast<const char*>(detCode));
    frame.Action(action);

    CLSID clsid{};
    std::u16string progId = vosk::AnsiToUtf16("VoskCompany.CMiscCheckHist");
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) _com_issue_error(hr);
    IDispatch* created = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&created));
    if (FAILED(hr)) _com_issue_error(hr);
    IDispatchPtr check(created, false);

    IDispatch* calendar = pass.calendar;
    const DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    Put(check, "Parent", _variant_t(pass.company));
    SetField(check, "code", Var(agencyCode));
    SetField(check, "checkType", Var("Agency"));
    SetField(check, "createdDate", When(COleDateTime::GetCurrentTime().m_dt));
    SetField(check, "checkDate", When(checkDate));
    SetField(check, "periodBegin", When(FieldDate(calendar, "periodBegin")));
    SetField(check, "periodEnd", When(FieldDate(calendar, "periodEnd")));
    SetField(check, "process", _variant_t(FieldLong(calendar, "processNumber")));
    SetField(check, "date2", When(checkDate));
    SetField(check, "flag", _variant_t(LONG(0)));
    SetField(check, "name", Var(employeeName));
    for (int i = 1; i <= 5; ++i) {
        CString name;
        name.Format("line%d", i);
        SetField(check, name, Var(agency.lines[i - 1]));
    }
    SetField(check, "amount", _variant_t(amount));

    const CString& payMethod = agency.payMethod;
    if (payMethod != "Check" && payMethod != "None") {
        CString text;
        text.Format("Employee %s [%s]: Agency %s configured to pay as %s.  Will be Paid Via Check.",
                    static_cast<const char*>(employeeId), static_cast<const char*>(employeeName),
                    static_cast<const char*>(agencyCode), static_cast<const char*>(payMethod));
        frame.Warning(text);
    }
    CString status = agency.statusT ? "T" : "P";
    if (payMethod == "None") status = "Z";
    SetField(check, "status", Var(status));

    try {
        CString listing =
            PrenoteListing(agency.showSsn, employeeId, line.ssn, employeeName, amount, line.bankAccount3rdParty);
        SetField(check, "amount3", _variant_t(amount));
        SetField(check, "amount2", _variant_t(0.0));
        SetField(check, "calendarId", Var(line.calendarId));
        SetField(check, "listing", Var(listing));
    } catch (const _com_error&) {
        // The listing is a courtesy of the stub: the check goes on with what was written.
    }

    const CString& bankAccount = agency.bankAccount;
    try {
        if (payMethod != "None") SetField(check, "bankAccount", Var(bankAccount));
        // The payment and its mark on the line are the one row written here.
        SetField(check, "paidLine", Var(lineGuid));
        IKVTEntity* entity = nullptr;
        check->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity));
        IUnknownPtr heldEntity(entity, false);
        if (entity && !vosk::voskole::EntityTableName(entity).IsEmpty()) {
            // A record of the framework joins the pass's batch, with what its own save would give
            // it first: the company, a new identity and the company's next check number (read
            // once a pass; the batch is saved before anything else numbers a check).
            if (pass.nextNumber == 0) pass.nextNumber = NextMiscCheckNumber(pass);
            auto put = [entity](const char* name, const _variant_t& value) {
                _bstr_t field(name);
                HRESULT hr = entity->put_FieldV(field, value);
                if (FAILED(hr)) _com_issue_error(hr);
            };
            put("co", Var(FieldText(pass.company, "co")));
            put("Trans", Var(CreateGuid()));
            put("number", _variant_t(pass.nextNumber));
            LONG canSave = 0;
            if (FAILED(entity->get_CanSaveChanges(&canSave)) || !canSave) _com_issue_error(E_FAIL);
            HRESULT added = pass.batch.Add(entity);
            if (FAILED(added)) _com_issue_error(added);
            ++pass.nextNumber;
        } else {
            Call(check, "SaveChanges");
        }
        pass.paidNow[IdKey(lineGuid)] = FieldText(check, "number");
        pass.payments.push_back({check, pass.PostsToLedger(bankAccount) && payMethod != "None"});
    } catch (CDBException* e) {
        e->Delete();
        frame.Error("SQL Error producing Agency Check");
    } catch (const _com_error&) {
        frame.Error("Error producing agency check");
    }
}

void CGenAgencyChks::SavePrenotePayments(PrenotePass& pass) {
    // One write for all the checks: saved one by one, each record's save asked the database's
    // change counts again (a third of the step at 10,000 employees).
    if (!pass.batch.Empty()) pass.batch.Save(pass.frame.Dsn());
    for (const PrenotePass::Payment& payment : pass.payments) {
        if (!payment.postsToLedger) continue;
        IDispatch* check = payment.check;
        try {
            IDispatchPtr ledger = Object(pass.system, "GeneralLedger");
            Call(Use(ledger), "PostMiscCheck",
                 {Var(""), Var(FieldText(check, "Trans")), Var(FieldText(check, "calendarId")),
                  When(FieldDate(check, "checkDate")), _variant_t(FieldDouble(check, "amount")),
                  Var(FieldText(check, "bankAccount")), _variant_t(FieldLong(check, "number")),
                  Var(FieldText(check, "name")), Var(FieldText(check, "code")), _variant_t(LONG(0)), Var("")});
        } catch (const _com_error&) {
            pass.frame.Info("Could not create a GL entry a paid agency check! (NOTE: the Agency check was created)");
        }
    }
    pass.payments.clear();
}

CGenAgencyChks::AgencyFacts& CGenAgencyChks::PrenotePass::Agency(const CString& code) {
    auto found = agencies.find(IdKey(code));
    if (found != agencies.end()) return found->second;
    // An agency the company does not have is a failure of the step, as any record it cannot reach.
    IDispatchPtr list = Object(company, "Agencies");
    IDispatchPtr agency = Object(Use(list), "ItemByKey", {Var(code)});
    AgencyFacts facts;
    facts.code = FieldText(Use(agency), "agency");
    facts.description = Text(agency, "DescFieldValue");
    facts.noNegativeChecks = FieldLong(agency, "noNegativeChecks") == 1;
    facts.payMethod = FieldText(agency, "payMethod");
    facts.statusT = FieldLong(agency, "statusT") == 1;
    facts.showSsn = FieldLong(agency, "showSsn") == 1;
    for (int i = 1; i <= 5; ++i) {
        CString name;
        name.Format("line%d", i);
        facts.lines[i - 1] = FieldText(agency, name);
    }
    IDispatchPtr setup;
    try {
        IDispatchPtr setups = Object(company, "TransferSetups");
        setup = Object(Use(setups), "FindTransfer",
                       {Var("Agency"), When(FieldDate(calendar, kCalendarCheckDate)), Var(""), Var(""), Var(""),
                        Var(""), Var(""), Var(""), Var(facts.code)});
    } catch (const _com_error&) {
        setup = nullptr;
    }
    facts.transferFound = setup != nullptr;
    if (setup) facts.bankAccount = FieldText(setup, "bankAccount");
    return agencies.emplace(IdKey(code), std::move(facts)).first->second;
}

bool CGenAgencyChks::PrenotePass::PostsToLedger(const CString& bankAccount) {
    auto found = ledgerAccounts.find(IdKey(bankAccount));
    if (found != ledgerAccounts.end()) return found->second;
    bool postGL = false;
    try {
        IDispatchPtr accounts = Object(company, "BankAccounts");
        IDispatchPtr account = Object(Use(accounts), "ItemByKey", {Var(bankAccount)});
        postGL = account && FieldLong(account, "postGL") != 0;
    } catch (const _com_error&) {
        postGL = false;
    }
    ledgerAccounts.emplace(IdKey(bankAccount), postGL);
    return postGL;
}

VOSK_OBJECT_ROW(CLSID_GenAgencyChks, CGenAgencyChks);

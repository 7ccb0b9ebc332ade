#include "procpayroll/taxmoney/GenTransfers.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/codepage.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/textcompare.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/QueryTimeout.h"
#include "procpayroll/taxmoney/StepSupport.h"
#include "procpayroll/taxmoney/TransferList.h"
#include "procpayroll/taxmoney/TransferRules.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::taxmoney;

namespace {

_variant_t When(DATE d) { return _variant_t(d, VT_DATE); }
CString QuotedDate(DATE d) { return "'" + DateText(d) + "'"; }
CString QuotedOrNull(const CString& text, bool present) { return present ? Quoted(text) : CString("NULL"); }

// A text of the system's code page as the database compares it.
std::string Utf8Of(const CString& text) {
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80) return vosk::AnsiToUtf8(text.GetString());
    return text.GetString();
}

// All rows of one query, each column read as text (NULL as an empty text), read before the caller
// asks anything else of the database.
std::vector<std::vector<CString>> Rows(CKVTDatabase* db, const CString& sql, int columns) {
    std::vector<std::vector<CString>> rows;
    CKVTRecordset rs(db);
    rs.Open(sql);
    while (!rs.IsEOF()) {
        std::vector<CString> row(columns);
        for (int i = 0; i < columns; ++i) rs.GetFieldValue(i, row[i]);
        rows.push_back(std::move(row));
        rs.MoveNext();
    }
    rs.Close();
    return rows;
}

// A record's text that the record may not have: empty then.
CString OptionalText(IUnknown* record, const char* name) {
    try {
        return FieldText(record, name);
    } catch (const _com_error&) {
        return CString();
    }
}

class FrameLog : public TransferLog {
public:
    explicit FrameLog(ProcessorFrame& frame) : frame_(frame) {}
    void Info(const CString& text) override { frame_.Info(text); }
    void Warning(const CString& text) override { frame_.Warning(text); }

private:
    ProcessorFrame& frame_;
};

// A section's query that fails: its two lines, then the run ends without writing anything, so
// that no payroll is left with part of its transfers.
[[noreturn]] void SectionFailed(ProcessorFrame& frame, const char* text, CDBException* e) {
    CString detail = GetErrorStringFromException(e);
    e->Delete();
    frame.Error(text);
    frame.Error(detail);
    throw Reported{};
}

}  // namespace

struct CGenTransfers::Payroll {
    ProcessorFrame* frame = nullptr;
    CKVTDatabase* db = nullptr;
    IDispatch* system = nullptr;
    IDispatchPtr company, calendar;
    CString entryId, co;
    DATE checkDate = 0, beginDate = 0, endDate = 0;
    LONG process = 0;
    BankingCalendar banking;
    TransferList transfers;
    std::unique_ptr<FrameLog> log;

    // The company's transfer set-up for a kind on the check date: the lookup's seven keys are the
    // cost centres 1 to 5, the job code and the qualifier (check attributes, tax code or workers'
    // compensation class). False when the company has none.
    // The answers are kept for the run: the set-ups are read, never written, while it runs, and the
    // same few keys come back for every paycheck (asked of the company twice a paycheck, the
    // look-up was a sixth of the step at 10,000 employees). A failed look-up is not kept.
    bool FindSetup(const CString& kind, const CString (&keys)[7], TransferSetup* setup) const {
        std::string key(kind.GetString());
        for (const CString& k : keys) key += std::string("\x1f") + k.GetString();
        auto kept = setupsFound.find(key);
        if (kept == setupsFound.end()) {
            std::optional<TransferSetup> found;
            TransferSetup read;
            if (ReadSetup(kind, keys, &read)) found = read;
            kept = setupsFound.emplace(std::move(key), std::move(found)).first;
        }
        if (!kept->second) return false;
        *setup = *kept->second;
        return true;
    }
    mutable std::map<std::string, std::optional<TransferSetup>> setupsFound;

    bool ReadSetup(const CString& kind, const CString (&keys)[7], TransferSetup* setup) const {
        IDispatchPtr setups = Object(Use(company), "TransferSetups");
        IDispatchPtr found = Object(Use(setups), "FindTransfer",
                                    {Var(kind), When(checkDate), Var(keys[0]), Var(keys[1]), Var(keys[2]),
                                     Var(keys[3]), Var(keys[4]), Var(keys[5]), Var(keys[6])});
        if (!found) return false;
        setup->kind = FieldText(found, "kind");
        setup->fromAccount = FieldText(found, "accountId");
        setup->toAccount = FieldText(found, "destinationAccountId");
        setup->dateRule = FieldText(found, "dateRule");
        setup->method = FieldText(found, "method");
        return true;
    }

    void Add(const TransferSetup& setup, double amount, DATE date, DATE dueDate, const CString& accountOverride,
             const CString& note = CString()) {
        transfers.AddTransfer(*log, banking, setup, amount, note, COleDateTime(date), COleDateTime(dueDate),
                              accountOverride);
    }

    // The payment method of the company's agency `agency`; false when the company has no such agency.
    // Kept for the run by the code as asked (the step writes no agency): the same few agencies come
    // back for each group of lines and each agency check.
    bool AgencyMethod(const CString& agency, CString* method) const {
        auto kept = agencyMethods.find(agency);
        if (kept == agencyMethods.end()) {
            auto rows = Rows(db, "SELECT payMethod FROM CAgency WHERE co = " + Quoted(co) + " AND agency = " +
                                     Quoted(agency),
                             1);
            std::optional<CString> found;
            if (!rows.empty()) found = rows.front()[0];
            kept = agencyMethods.emplace(agency, std::move(found)).first;
        }
        if (!kept->second) return false;
        *method = *kept->second;
        return true;
    }
    mutable std::map<CString, std::optional<CString>> agencyMethods;

    // Whether the agency is paid from its own checks of the payroll instead of its withheld
    // deductions: its set-up for the agency alone has an override flag and the override method
    // AGENCYCHECK (any letter case). Decided once per agency and kept, so that the withheld pass
    // and the check pass never both pay an agency, nor both leave it out. A set-up that cannot be
    // read counts as no override.
    bool PaidByAgencyChecks(const CString& agency) {
        auto known = agencyChecks.find(agency);
        if (known != agencyChecks.end()) return known->second;
        bool paidByChecks = false;
        try {
            IDispatchPtr setups = Object(Use(company), "TransferSetups");
            IDispatchPtr found = Object(Use(setups), "FindTransfer",
                                        {Var("Agency"), When(checkDate), Var(""), Var(""), Var(""), Var(""), Var(""),
                                         Var(""), Var(agency)});
            if (found && FieldLong(found, "overrideFlag") != 0) {
                CString method = FieldText(found, "overrideMethod");
                method.MakeUpper();
                paidByChecks = method == "AGENCYCHECK";
            }
        } catch (const _com_error&) {
            paidByChecks = false;
        }
        agencyChecks[agency] = paidByChecks;
        return paidByChecks;
    }
    std::map<CString, bool> agencyChecks;

    // The set-up for a kind and keys; none, with the warning naming the money, when the company
    // has none.
    std::optional<TransferSetup> SetupFor(const CString& kind, const CString (&keys)[7], double amount,
                                          const CString& what) const {
        TransferSetup setup;
        if (FindSetup(kind, keys, &setup)) return setup;
        NoSetup(kind, amount, what);
        return std::nullopt;
    }

    // Whether money paid into `account` is the bureau's to account for: a system bank account
    // whose service-bureau flag (accountType) is 1.
    bool BureauAccount(const CString& account) const {
        auto rows = Rows(db, "SELECT accountType FROM SBankAccount WHERE accountId = " + Quoted(account), 1);
        return !rows.empty() && std::atol(rows.front()[0]) == 1;
    }

    // One entry of the bureau's ledger for this payroll: 'Trust' (money the bureau holds in trust
    // for the company's payees: an agency's liability, named by its code, or the net pay),
    // 'DirDepAR', 'TaxAR' or 'WCAR' (what the company owes the bureau for direct deposits, taxes
    // and workers' compensation). A failure is the warning given, and the run goes on.
    void PostLedger(const char* type, const CString& name, DATE date, double amount, const CString& account,
                    const char* warning) const {
        CString sql;
        sql.Format("INSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, accountId, name, flag) "
                   "VALUES ('%s', %s, %s, %s, %s, %s, %s, %s, 1)",
                   type, static_cast<const char*>(Quoted(entryId)), static_cast<const char*>(Quoted(co)),
                   static_cast<const char*>(Quoted(entryId)), static_cast<const char*>(QuotedDate(date)),
                   static_cast<const char*>(Money(amount)), static_cast<const char*>(Quoted(account)),
                   static_cast<const char*>(Quoted(name)));
        try {
            db->ExecuteSQL(sql);
        } catch (CDBException* e) {
            e->Delete();
            frame->Warning(warning);
        }
    }

    // An agency's liability, when its money goes into a bureau account: one entry per transfer
    // made, so that each liability reaches the ledger once.
    void PostAgencyLiability(const TransferSetup& setup, const CString& agency, double amount,
                             const char* warning) const {
        if (!BureauAccount(setup.toAccount)) return;
        PostLedger("Trust", agency, checkDate, amount, setup.toAccount, warning);
    }

    // The transfer of a row whose set-up the company lacks: money that is not moved is named.
    void NoSetup(const CString& kind, double amount, const CString& what) const {
        if (amount == 0) return;
        frame->Warning("No transfer set-up for " + kind + ": " + fmt(amount, 2) + " of " + what +
                       " not transferred");
    }
};

// The rows of one section's procedure, each handed to `handle`. The procedure failing fails the
// run with the text `failed`; a row failing (a COM error, and a database error where
// `databaseErrorsPerRow`) is a warning naming the section and the row's money, and the section
// goes on with the next row.
void CGenTransfers::EachRow(Payroll& p, const CString& procedure, int columns, const char* failed,
                            const char* section, bool databaseErrorsPerRow,
                            const std::function<RowMoney(const std::vector<CString>&)>& money,
                            const std::function<void(const std::vector<CString>&, const RowMoney&)>& handle) {
    std::vector<std::vector<CString>> rows;
    try {
        rows = Rows(p.db, "{call " + procedure + "(" + Quoted(p.entryId) + ")}", columns);
    } catch (CDBException* e) {
        SectionFailed(*p.frame, failed, e);
    }
    HandleRows(p, rows, section, databaseErrorsPerRow, money, handle);
}

// Each row of a section read already, handed to `handle` as EachRow hands them.
void CGenTransfers::HandleRows(Payroll& p, const std::vector<std::vector<CString>>& rows, const char* section,
                               bool databaseErrorsPerRow,
                               const std::function<RowMoney(const std::vector<CString>&)>& money,
                               const std::function<void(const std::vector<CString>&, const RowMoney&)>& handle) {
    ProcessorFrame& frame = *p.frame;
    for (const auto& row : rows) {
        const RowMoney m = money(row);
        auto lost = [&](const char* error) {
            frame.Warning(CString(error) + " Error preparing " + section + ": " + fmt(m.amount, 2) + " " + m.what +
                          " not transferred");
        };
        try {
            handle(row, m);
        } catch (const _com_error&) {
            lost("COM");
        } catch (CDBException* e) {
            if (!databaseErrorsPerRow) throw;
            e->Delete();
            lost("SQL");
        }
    }
}

void CGenTransfers::Run(ProcessorFrame& frame) {
    frame.Start("GenTransfers");
    // A failure outside the guarded rows ends the step with its text and Goodbye(-1); the
    // transaction, unwound, leaves the payroll's earlier transfers as they were.
    RunToTheEdge(frame, "Transfers not generated: ", [&] { Generate(frame); });
}

void CGenTransfers::Generate(ProcessorFrame& frame) {
    Payroll p;
    p.frame = &frame;
    p.system = frame.System();
    p.company = frame.CompanyOrFail();
    if (!p.company) return;
    CString calendarId = frame.Properties().GetValue("CalendarId");
    frame.Title("Calendar ID = " + calendarId);
    p.calendar = CalendarEntryOrFail(frame, p.company, calendarId);
    if (!p.calendar) return;
    if (IsStepBlocked(p.system, p.calendar, "transfersBlocked")) {
        frame.Info("Transfers are blocked for this payroll.");
        frame.End();
        return;
    }
    LONG accounts = 0;
    try {
        IDispatchPtr bankAccounts = Object(p.system, "BankAccounts");
        if (bankAccounts) accounts = Long(bankAccounts, "Count");
    } catch (const _com_error&) {
        accounts = 0;
    }
    if (accounts == 0) frame.Info("No system level bank accounts loaded");

    p.co = FieldText(p.company, "co");
    p.entryId = FieldText(p.calendar, kCalendarId);
    p.checkDate = FieldDate(p.calendar, kCalendarCheckDate);
    p.beginDate = FieldDate(p.calendar, "periodBegin");
    p.endDate = FieldDate(p.calendar, "periodEnd");
    p.process = FieldLong(p.calendar, "ProcessNumber");
    p.log = std::make_unique<FrameLog>(frame);

    vosk::employee::UnitOfWork unit(frame.Dsn(), "GenTransfers");
    p.db = &unit.Database();
    QueryTimeoutLifted noTimeout(p.db, 0);

    // The ledger entries of an earlier run go with the transfer checks they came with.
    p.db->ExecuteSQL("DELETE FROM SBGLEntry WHERE co = " + Quoted(p.co) + " AND calendarId = " + Quoted(p.entryId) +
                     " AND entryType IN ('Trust', 'DirDepAR', 'TaxAR', 'WCAR')");

    std::vector<DATE> holidays;
    for (const auto& row : Rows(p.db, "SELECT holidayDate FROM SBankHoliday", 1))
        holidays.push_back(ParseDate(row[0]).m_dt);
    p.banking = BankingCalendar(holidays);

    PaycheckTransfers(p);
    TaxTransfers(p);
    TaxCheckTransfers(p);
    WorkersCompTransfers(p);
    AgencyTransfers(p);
    AgencyCheckTransfers(p);
    BillingTransfers(p);
    RecordTransferChecks(p);
    unit.Commit();
    frame.End();
}

void CGenTransfers::PaycheckTransfers(Payroll& p) {
    ProcessorFrame& frame = *p.frame;
    // The payroll's paychecks with their employees' names, by employee id, date and paycheck, from
    // one read (a query an employee cost about as much as the transfers it found). An employee's
    // paychecks are the rows whose ids the database takes for the same (regardless of case and
    // trailing blanks, as it groups them), so they are put together here as they come: grouped by
    // the database first and joined back to the paychecks, the read sorted the payroll twice. An
    // employee has one record, so every one of its rows carries the same name.
    std::vector<std::vector<CString>> rows;
    try {
        rows = Rows(p.db,
                    "SELECT h.id, e.lastname, e.firstname, h.checkAttributes, h.VOIDEDTRANS, h.CALENDARID, h.TRANS, "
                    "h.checkDate, h.cc1, h.cc2, h.cc3, h.cc4, h.cc5, h.jobCode, h.accountId, h.netCheck, "
                    "h.dirDepAmount FROM EPayHist h LEFT JOIN EInfo e ON e.co = h.co AND e.id = h.id WHERE h.co = " +
                        Quoted(p.co) + " AND h.CALENDARID = " + Quoted(p.entryId) +
                        " ORDER BY h.id, h.checkDate, h.TRANS",
                    17);
    } catch (CDBException* e) {
        SectionFailed(frame, "SQL Error preparing paycheck transfers", e);
    }
    auto sameEmployee = [](const CString& a, const CString& b) {
        return a == b || vosk::sql::SameText(Utf8Of(a), Utf8Of(b));
    };
    std::vector<std::pair<std::size_t, std::size_t>> employees;  // each employee's rows: first, end
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (employees.empty() || !sameEmployee(rows[i][0], rows[employees.back().first][0]))
            employees.push_back({i, i + 1});
        else
            employees.back().second = i + 1;
    frame.SetMax(static_cast<LONG>(employees.size()));
    CString lastCheckDateText;
    DATE lastCheckDate = 0;
    bool checkDateRead = false;
    for (const auto& [first, end] : employees) {
        const CString& id = rows[first][0];
        frame.Item(rows[first][1] + ", " + rows[first][2] + "  (" + id + ")");
        try {
            std::vector<std::vector<CString>> checks;
            for (std::size_t i = first; i < end; ++i) checks.emplace_back(rows[i].begin() + 3, rows[i].end());
            for (const auto& c : checks) {
                const CString& attributes = c[0];
                bool included = !IsThirdPartySickPay(attributes);
                CString reason = "Not included : Third Party Sick Pay";
                if (IsReversal(attributes)) {
                    frame.Info("Researching Reversal");
                    auto reversed = Rows(p.db, "SELECT checkAttributes FROM EPayHist WHERE TRANS = " + Quoted(c[1]), 1);
                    if (reversed.empty()) _com_issue_error(E_POINTER);  // the reversed check cannot be had
                    frame.Info("Original Check Type: " + reversed.front()[0]);
                    if (ReversesThirdPartySickPay(reversed.front()[0])) {
                        reason = "Not included : Original Check is Third Party Sick Pay";
                        included = false;
                    }
                }
                if (!included) {
                    frame.Info("Check being excluded from transfers for employee " + id);
                    frame.Info("Reason: " + reason);
                    continue;
                }
                frame.Info("Calendar Id = " + c[2]);
                frame.Info("Trans = " + c[3]);
                // A payroll's checks share a date or two: its text is read again only when it changes.
                if (!checkDateRead || c[4] != lastCheckDateText) {
                    checkDateRead = true;
                    lastCheckDateText = c[4];
                    lastCheckDate = ParseDate(c[4]).m_dt;
                }
                const DATE checkDate = lastCheckDate;
                double net = std::atof(c[12]), deposit = std::atof(c[13]);
                CString what = "check " + c[3] + " of employee " + id;
                // Net pay and direct deposit each on their own: one failing does not cost the other.
                const CString netKeys[7] = {c[5], c[6], c[7], c[8], c[9], c[10], attributes};
                const CString depositKeys[7] = {c[5], c[6], c[7], c[8], c[9], c[10], ""};
                struct Part {
                    const char* kind;
                    const CString (&keys)[7];
                    double amount;
                    CString override;
                } parts[] = {{"Paychecks", netKeys, net, c[11]}, {"DirDep", depositKeys, deposit, ""}};
                for (const Part& part : parts) {
                    try {
                        TransferSetup setup;
                        if (!p.FindSetup(part.kind, part.keys, &setup)) {
                            p.NoSetup(part.kind, part.amount, what);
                            continue;
                        }
                        // The set-up is looked up on the company's check date; the paycheck's own
                        // date dates the transfer.
                        p.Add(setup, part.amount, checkDate, checkDate, part.override);
                    } catch (const _com_error&) {
                        frame.Warning(CString("COM Error preparing ") + part.kind + " transfer: " + fmt(part.amount, 2) +
                                      " of " + what + " not transferred");
                    }
                }
            }
        } catch (const _com_error&) {
            frame.Error("Error processing employee " + id);
        } catch (CDBException* e) {
            e->Delete();
            frame.Error("Error processing employee " + id);
        }
    }
}

void CGenTransfers::TaxTransfers(Payroll& p) {
    ProcessorFrame& frame = *p.frame;
    std::vector<std::vector<CString>> rows;
    try {
        rows = Rows(p.db, "{call Dunmarsh_GenTransfers_Tax(" + Quoted(p.entryId) + ")}", 13);
    } catch (CDBException* e) {
        SectionFailed(frame, "SQL Error preparing tax transfer", e);
    }
    // The whole result is scanned before any row is handed on, so a deferred row after its "-R"
    // row still keeps that row out.
    SocialSecurityDeferral deferral;
    for (const auto& row : rows) deferral.Scan(row[0], std::atof(row[12]));

    IDispatchPtr taxCodes;
    try {
        taxCodes = Object(Use(p.company), "TaxCodes");
    } catch (const _com_error&) {
        taxCodes = nullptr;
    }
    for (const auto& row : rows) {
        const CString& code = row[0];
        double amount = std::atof(row[12]);
        try {
            // A tax the company never deposits is not moved; a code the company cannot answer for
            // is moved.
            bool never = false;
            try {
                IDispatchPtr ctax = Object(Use(taxCodes), "ItemByKeyDate", {Var(code), When(p.checkDate)});
                never = FieldText(Use(ctax), "depositFrequency") == "Never";
            } catch (const _com_error&) {
                never = false;
            }
            if (never || deferral.LeavesOut(code)) continue;
            // The set-up's twelve keys are the code and the procedure's eleven key texts; the
            // company matches the code as the qualifier and the first six texts as the cost
            // centres and the job.
            const CString keys[7] = {row[1], row[2], row[3], row[4], row[5], row[6], code};
            // The liabilities carry no due date of their own: the check date stands for both.
            if (auto setup = p.SetupFor("Tax", keys, amount, "tax " + code))
                p.Add(*setup, amount, p.checkDate, p.checkDate, CString());
        } catch (const _com_error&) {
            frame.Warning("COM Error preparing tax transfer: " + fmt(amount, 2) + " of tax " + code +
                          " not transferred");
        }
    }
}

void CGenTransfers::TaxCheckTransfers(Payroll& p) {
    EachRow(
        p, "KVT_GenTransfers_Tax_Checks", 3, "SQL Error preparing tax transfer (2)", "tax transfer (2)", false,
        [](const std::vector<CString>& row) { return RowMoney{std::atof(row[1]), "of tax check " + row[0]}; },
        [&](const std::vector<CString>& row, const RowMoney& m) {
            const CString keys[7] = {"", "", "", "", "", "", row[0]};
            // Dated from the check's due date under a "Due" rule, else from the check date.
            if (auto setup = p.SetupFor("Tax", keys, m.amount, "tax check " + row[0]))
                p.Add(*setup, m.amount, p.checkDate, ParseDate(row[2]).m_dt, CString());
        });
}

void CGenTransfers::WorkersCompTransfers(Payroll& p) {
    EachRow(
        p, "KVT_GenTransfers_WC", 8, "SQL Error preparing WC transfer", "WC transfer", false,
        [](const std::vector<CString>& row) {
            return RowMoney{std::atof(row[7]), "of workers' compensation " + row[6]};
        },
        [&](const std::vector<CString>& row, const RowMoney& m) {
            const CString keys[7] = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
            if (auto setup = p.SetupFor("WC", keys, m.amount, "workers' compensation " + row[6]))
                p.Add(*setup, m.amount, p.checkDate, p.checkDate, CString());
        });
}

void CGenTransfers::AgencyTransfers(Payroll& p) {
    ProcessorFrame& frame = *p.frame;
    // The payroll's agency deduction lines summed by agency, cost centres and job, those withheld
    // and those paid by direct deposit apart, from one read of the lines (the sums and order of
    // KVT_GenTransfers_Agency_Withheld and DunMarsh_GenTransfers_DirDep_Deductions_Withheld, each
    // of which read all the lines). Nothing the step writes before the direct deposit pass changes
    // what the lines' view shows.
    std::vector<std::vector<CString>> withheld, byDeposit;
    try {
        const char* kGroups = "agency, cc1, cc2, cc3, cc4, cc5, jobCode";
        for (auto& row : Rows(p.db,
                              CString("SELECT byDeposit, agency, SUM(amount), cc1, cc2, cc3, cc4, cc5, jobCode FROM "
                                      "vGenTransfersAgencyLines WHERE calendarId = ") +
                                  Quoted(p.entryId) + " GROUP BY byDeposit, " + kGroups + " ORDER BY byDeposit, " +
                                  kGroups,
                              9))
            (std::atol(row[0]) == 1 ? byDeposit : withheld).emplace_back(row.begin() + 1, row.end());
    } catch (CDBException* e) {
        SectionFailed(frame, "SQL Error preparing agency transfer", e);
    }

    // Deductions withheld for agencies, by agency, cost centres and job.
    HandleRows(
        p, withheld, "agency transfer", true,
        [](const std::vector<CString>& row) { return RowMoney{std::atof(row[1]), "withheld for agency " + row[0]}; },
        [&](const std::vector<CString>& row, const RowMoney& m) {
            const CString& agency = row[0];
            CString method;
            if (!p.AgencyMethod(agency, &method)) {
                frame.Warning("Failed to find CAgency '" + agency + "'");
                _com_issue_error(E_INVALIDARG);
            }
            if (method == "None" || p.PaidByAgencyChecks(agency)) return;
            const CString keys[7] = {row[2], row[3], row[4], row[5], row[6], row[7], agency};
            if (auto setup = p.SetupFor("Agency", keys, m.amount, "agency " + agency)) {
                p.PostAgencyLiability(*setup, agency, m.amount, "Couldn't add agency liability to general ledger!");
                // The deductions carry no due date: the check date stands for both.
                p.Add(*setup, m.amount, p.checkDate, p.checkDate, CString());
            }
        });

    // Agencies paid from their own checks: one transfer per agency check of the payroll.
    std::vector<std::vector<CString>> agencies;
    try {
        agencies = Rows(p.db, "SELECT agency, payMethod FROM CAgency WHERE co = " + Quoted(p.co) + " ORDER BY agency", 2);
    } catch (CDBException* e) {
        SectionFailed(frame, "SQL Error preparing agency transfer using override method.", e);
    }
    for (const auto& a : agencies) {
        const CString& agency = a[0];
        if (a[1] == "None" || !p.PaidByAgencyChecks(agency)) continue;
        try {
            auto checks = Rows(p.db,
                               "SELECT amount FROM CMiscCheckHist WHERE co = " + Quoted(p.co) + " AND calendarId = " +
                                   Quoted(p.entryId) + " AND code = " + Quoted(agency) +
                                   " AND checkType = 'Agency' AND paidLine IS NULL AND ISNULL(status, '') <> 'V' "
                                   "ORDER BY checkDate, number",
                               1);
            const CString keys[7] = {"", "", "", "", "", "", agency};
            TransferSetup setup;
            bool found = p.FindSetup("Agency", keys, &setup);
            for (const auto& check : checks) {
                double amount = std::atof(check[0]);
                if (!found) {
                    p.NoSetup("Agency", amount, "agency check of " + agency);
                    continue;
                }
                p.PostAgencyLiability(setup, agency, amount, "Couldn't add agency liability to general ledger!");
                p.Add(setup, amount, p.checkDate, p.checkDate, CString());
            }
        } catch (const _com_error&) {
            frame.Warning("COM Error preparing agency transfer using override method: agency " + agency +
                          " not transferred");
        } catch (CDBException* e) {
            e->Delete();
            frame.Warning("SQL Error preparing agency transfer using override method: agency " + agency +
                          " not transferred");
        }
    }

    // Deductions paid to agencies by direct deposit, whatever the agency's method.
    HandleRows(
        p, byDeposit, "agency (paid via Direct Deposit)  transfer", false,
        [](const std::vector<CString>& row) { return RowMoney{std::atof(row[1]), "for agency " + row[0]}; },
        [&](const std::vector<CString>& row, const RowMoney& m) {
            const CString& agency = row[0];
            const CString keys[7] = {row[2], row[3], row[4], row[5], row[6], row[7], agency};
            if (auto setup = p.SetupFor("DirDep-Ded", keys, m.amount, "agency " + agency)) {
                p.PostAgencyLiability(*setup, agency, m.amount,
                                      "Couldn't add agency (paid via Direct Deposit) liability to general ledger!");
                p.Add(*setup, m.amount, p.checkDate, p.checkDate, CString());
            }
        });
}

void CGenTransfers::AgencyCheckTransfers(Payroll& p) {
    ProcessorFrame& frame = *p.frame;
    EachRow(
        p, "KVT_GenTransfers_Agency_Checks", 2, "SQL Error preparing agency transfer (2)", "agency transfer (2)", true,
        [](const std::vector<CString>& row) { return RowMoney{std::atof(row[1]), "of a check of agency " + row[0]}; },
        [&](const std::vector<CString>& row, const RowMoney& m) {
            const CString& agency = row[0];
            CString method;
            if (!p.AgencyMethod(agency, &method)) {
                frame.Warning("COM Error preparing agency transfer (2): " + fmt(m.amount, 2) + " " + m.what +
                              " not transferred, the company has no such agency");
                return;
            }
            if (method == "None") return;
            const CString keys[7] = {"", "", "", "", "", "", agency};
            // The check's money stands for the withheld line it paid, which the withheld passes
            // leave out: its agency liability is posted here, as theirs would have been.
            if (auto setup = p.SetupFor("Agency", keys, m.amount, "a check of agency " + agency)) {
                p.PostAgencyLiability(*setup, agency, m.amount, "Couldn't add agency liability to general ledger!");
                p.Add(*setup, m.amount, p.checkDate, p.checkDate, CString());
            }
        });
}

void CGenTransfers::BillingTransfers(Payroll& p) {
    EachRow(
        p, "KVT_GenTransfers_Billing", 2, "SQL Error preparing billing transfer", "billing transfer", false,
        [](const std::vector<CString>& row) { return RowMoney{std::atof(row[0]), "of " + row[1]}; },
        [&](const std::vector<CString>& row, const RowMoney& m) {
            const CString keys[7] = {"", "", "", "", "", "", ""};
            if (auto setup = p.SetupFor("Billing", keys, m.amount, row[1]))
                p.Add(*setup, m.amount, p.checkDate, p.checkDate, CString(), row[1]);
        });
}

void CGenTransfers::RecordTransferChecks(Payroll& p) {
    ProcessorFrame& frame = *p.frame;
    // The payroll's transfer checks are made afresh: an earlier run's go first.
    p.db->ExecuteSQL("DELETE FROM CMiscCheckHist WHERE co = " + Quoted(p.co) + " AND calendarId = " +
                     Quoted(p.entryId) + " AND checkType = 'Transfer'");
    // The payee of the transfer checks: the company's service bureau, else the company itself.
    // name, address lines 1 and 2, city, state, zip.
    std::vector<CString> bureau;
    try {
        auto rows = Rows(p.db,
                         "SELECT b.name, b.address1, b.address2, b.city, b.state, b.zip FROM SServiceBureau b "
                         "JOIN Company c ON c.sbCode = b.sbCode WHERE c.co = " +
                             Quoted(p.co),
                         6);
        if (!rows.empty()) bureau = rows.front();
    } catch (CDBException* e) {
        e->Delete();
    }
    std::vector<CString> client = {OptionalText(p.company, "name"),     OptionalText(p.company, "address1"),
                                   OptionalText(p.company, "address2"), OptionalText(p.company, "city"),
                                   OptionalText(p.company, "state"),    OptionalText(p.company, "zip")};

    for (size_t i = 0; i < p.transfers.Count(); ++i) {
        const CTransferItem& t = p.transfers[i];
        if (t.amount == 0) continue;
        PostReceivable(p, t);
        if (t.fromAccount == t.toAccount || t.method == "None") continue;

        if (bureau.empty()) frame.Warning("No Service Bureau Entry found... Transfer checks made payable to CLIENT!");
        const std::vector<CString>& payee = bureau.empty() ? client : bureau;
        const CString& name = payee[0];
        bool ach = t.method == "ACH";
        CString memo = "          ********** " + t.kind + " Transfer **********\r\n\r\n" + "          Payable To: " +
                       name + "\r\n\r\n" + "          Transfer Amount              " + fmtd(t.amount, 12, 2) + "\r\n";
        CString sql;
        sql.Format("INSERT INTO CMiscCheckHist (co, calendarId, code, checkType, createdDate, periodBegin, periodEnd, "
                   "process, checkDate, date2, flag, name, line1, line2, payeeCity, payeeState, payeeZip, amount, "
                   "status, achAmount, checkAmount, achAccountId, paymentMethod, memo, bankAccount, note) VALUES (%s, "
                   "%s, %s, 'Transfer', %s, %s, %s, %ld, %s, %s, 0, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, "
                   "%s, %s, %s)",
                   static_cast<const char*>(Quoted(p.co)), static_cast<const char*>(Quoted(p.entryId)),
                   static_cast<const char*>(Quoted(t.kind)),
                   static_cast<const char*>(QuotedDate(COleDateTime::GetCurrentTime().m_dt)),
                   static_cast<const char*>(QuotedOrNull(DateText(p.beginDate), p.beginDate != 0)),
                   static_cast<const char*>(QuotedOrNull(DateText(p.endDate), p.endDate != 0)),
                   static_cast<long>(p.process), static_cast<const char*>(QuotedDate(t.transferDate.m_dt)),
                   static_cast<const char*>(QuotedDate(t.transferDate.m_dt)), static_cast<const char*>(Quoted(name)),
                   static_cast<const char*>(Quoted(payee[1])), static_cast<const char*>(Quoted(payee[2])),
                   static_cast<const char*>(Quoted(payee[3])), static_cast<const char*>(Quoted(payee[4])),
                   static_cast<const char*>(Quoted(payee[5])),
                   static_cast<const char*>(Money(t.amount)), ach ? "'Z'" : "'P'",
                   static_cast<const char*>(Money(ach ? t.amount : 0)),
                   static_cast<const char*>(Money(ach ? 0 : t.amount)),
                   static_cast<const char*>(QuotedOrNull(t.toAccount, ach)), ach ? "'ACH'" : "NULL",
                   static_cast<const char*>(Quoted(memo)), static_cast<const char*>(Quoted(t.fromAccount)),
                   static_cast<const char*>(Quoted(t.note)));
        p.db->ExecuteSQL(sql);
    }
}

// What the company owes the bureau for a transfer into one of the bureau's accounts, on the
// transfer's own date: net pay held in trust, direct deposits (with those of deductions), taxes
// and workers' compensation. Other kinds post nothing here.
void CGenTransfers::PostReceivable(Payroll& p, const CTransferItem& t) {
    static const struct {
        const char* kind;
        const char* type;
        const char* warning;
    } kReceivables[] = {
        {"Paychecks", "Trust", "Couldn't add trust A/R to general ledger!"},
        {"DirDep", "DirDepAR", "Couldn't add dir dep A/R to general ledger!"},
        {"DirDep-Ded", "DirDepAR", "Couldn't add dir dep (deductions) A/R to general ledger!"},
        {"Tax", "TaxAR", "Couldn't add tax A/R to general ledger!"},
        {"WC", "WCAR", "Couldn't add workers' compensation A/R to general ledger!"},
    };
    for (const auto& r : kReceivables) {
        if (t.kind != r.kind) continue;
        if (p.BureauAccount(t.toAccount)) p.PostLedger(r.type, CString(), t.transferDate.m_dt, t.amount, t.toAccount, r.warning);
        return;
    }
}

VOSK_OBJECT_ROW(CLSID_GenTransfers, CGenTransfers);

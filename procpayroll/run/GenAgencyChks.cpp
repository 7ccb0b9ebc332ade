#include "procpayroll/run/GenAgencyChks.h"

#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/numbers.h"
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

// The employees of the company with a deduction whose prenote date lies within a day of the check
// date, from one query, so that only their deductions are loaded (a payroll's employees are
// otherwise each read for their deductions to find the few that prenote). The window is wider
// than the moment the pass compares, so no deduction it pays is left out. False when the question
// could not be asked: every employee is then looked at.
bool PrenotingEmployees(ProcessorFrame& frame, DATE checkDate, std::set<std::string>* ids) {
    try {
        const DATE day = std::floor(checkDate);
        CString sql;
        sql.Format("SELECT DISTINCT ID FROM EDed WHERE co = '%s' AND prenoteDate >= '%s' AND prenoteDate < '%s'",
                   static_cast<const char*>(SqlEscape(frame.JobCo())),
                   static_cast<const char*>(COleDateTime(day - 1).Format("%Y-%m-%d")),
                   static_cast<const char*>(COleDateTime(day + 2).Format("%Y-%m-%d")));
        auto manager = frame.OpenDatabase();
        CKVTRecordset rows(manager->GetDatabase());
        rows.Open(sql);
        while (!rows.IsEOF()) {
            CString id;
            rows.GetFieldValue(static_cast<short>(0), id);
            ids->insert(IdKey(id));
            rows.MoveNext();
        }
        rows.Close();
        return true;
    } catch (CDBException* e) {
        e->Delete();
        ids->clear();
        return false;
    }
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
    CString calendarId = FieldText(calendar, kCalendarId);
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    IDispatchPtr employees = Object(company, "CalendarEmployees", {Var(calendarId)});
    IDispatchPtr deductionCodes = Object(company, "DeductionCodes");
    std::set<std::string> prenoting;
    const bool selected = PrenotingEmployees(frame, checkDate, &prenoting);
    for (LONG e = 0; e < Long(Use(employees), "Count"); ++e) {
        IDispatchPtr employee = Object(employees, "ItemByIx", {_variant_t(e)});
        if (selected && !prenoting.count(IdKey(Text(Use(employee), "ID")))) continue;
        IDispatchPtr deductions = Object(Use(employee), "Deductions");
        for (LONG d = 0; d < Long(Use(deductions), "Count"); ++d) {
            IDispatchPtr deduction = Object(deductions, "ItemByIx", {_variant_t(d)});
            CString dcode = FieldText(Use(deduction), "dcode");
            IDispatchPtr code = Object(Use(deductionCodes), "ItemByKey", {Var(dcode)});
            if (FieldLong(Use(code), "payDuringPrenote") != 1) continue;
            if (!SameMoment(FieldDate(deduction, "prenoteDate"), checkDate)) continue;
            IDispatchPtr history = Object(employee, "PayrollHistory", {Var(calendarId)});
            for (LONG p = 0; p < Long(Use(history), "Count"); ++p) {
                IDispatchPtr paycheck = Object(history, "ItemByIx", {_variant_t(p)});
                IDispatchPtr lines = Object(Use(paycheck), "Details");
                for (LONG l = 0; l < Long(Use(lines), "Count"); ++l) {
                    IDispatchPtr line = Object(lines, "ItemByIx", {_variant_t(l)});
                    if (!IsPrenotePaymentLine(FieldText(Use(line), "det"), FieldText(line, "detCode"),
                                              FieldText(line, "account"), FieldText(line, "TransType"), dcode))
                        continue;
                    GeneratePrenotePayment(company, calendar, employee, paycheck, line, code, deduction,
                                           frame.System(), frame);
                }
            }
        }
    }
}

HRESULT CGenAgencyChks::GeneratePrenotePayment(IDispatch* company, IDispatch* calendar, IDispatch* employee,
                                               IDispatch* paycheck, IDispatch* line, IDispatch*,
                                               IDispatch* employeeDeduction, IDispatch* system, ProcessorFrame& frame) {
    double amount = FieldDouble(line, "amount");
    if (amount == 0) {
        CString text;
        text.Format("Skipping agency check %s because it is zero.", static_cast<const char*>(FieldText(line, "agency")));
        frame.Info(text);
        return S_OK;
    }
    // The check carries the line it pays (`paidLine`): a line some check paid already is not paid
    // again, so the step can run a second time. A line without its stored identity cannot carry
    // that mark and is not paid.
    CString lineGuid = FieldText(line, "GUIDFIELD");
    CString employeeId = FieldText(employee, "ID");
    CString detCode = FieldText(line, "detCode");
    if (lineGuid.IsEmpty()) {
        frame.Error(Formatted("Employee [%s]: the line of deduction %s is not stored; no payment made.", employeeId,
                              detCode));
        return S_OK;
    }
    try {
        auto manager = frame.OpenDatabase();
        CString paidBy = PrenotePaymentCheck(*manager->GetDatabase(), FieldText(company, "co"), lineGuid);
        if (!paidBy.IsEmpty()) {
            frame.Info(Formatted("Employee [%s]: deduction %s of this payroll was paid already by agency check ",
                                 employeeId, detCode) +
                       paidBy + ".");
            return S_OK;
        }
    } catch (CDBException* e) {
        e->Delete();
        frame.Error("SQL Error producing Agency Check");
        return S_OK;
    }

    IDispatchPtr agencies = Object(company, "Agencies");
    IDispatchPtr agency = Object(Use(agencies), "ItemByKey", {Var(FieldText(line, "agency"))});
    CString agencyCode = FieldText(Use(agency), "agency");
    if (FieldLong(agency, "noNegativeChecks") == 1 && amount < 0) {
        CString text;
        text.Format("Skipping agency check %s because it would be negative.", static_cast<const char*>(agencyCode));
        frame.Info(text);
        return S_OK;
    }

    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    IDispatchPtr setup;
    try {
        IDispatchPtr setups = Object(company, "TransferSetups");
        setup = Object(Use(setups), "FindTransfer",
                       {Var("Agency"), When(checkDate), Var(""), Var(""), Var(""), Var(""), Var(""), Var(""),
                        Var(agencyCode)});
    } catch (const _com_error&) {
        setup = nullptr;
    }
    if (!setup) {
        // No bank account pays this agency's checks on the date: this payment is left out and the
        // run goes on with the next line.
        frame.Error("No Agency Check Transfer");
        return S_OK;
    }

    CString employeeName = Text(employee, "DescFieldValue");
    CString action;
    action.Format(
        "Employee %s [%s]: Generating Payment to %s for Employee Deduction %s as DirectDeposit is prenoting with "
        "this payroll.",
        static_cast<const char*>(employeeName), static_cast<const char*>(employeeId),
        static_cast<const char*>(Text(agency, "DescFieldValue")), static_cast<const char*>(detCode));
    frame.Action(action);

    CLSID clsid{};
    std::u16string progId = vosk::AnsiToUtf16("VoskCompany.CMiscCheckHist");
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) _com_issue_error(hr);
    IDispatch* created = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&created));
    if (FAILED(hr)) _com_issue_error(hr);
    IDispatchPtr check(created, false);

    Put(check, "Parent", _variant_t(company));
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
        SetField(check, name, Var(FieldText(agency, name)));
    }
    SetField(check, "amount", _variant_t(amount));

    CString payMethod = FieldText(agency, "payMethod");
    if (payMethod != "Check" && payMethod != "None") {
        CString text;
        text.Format("Employee %s [%s]: Agency %s configured to pay as %s.  Will be Paid Via Check.",
                    static_cast<const char*>(employeeId), static_cast<const char*>(employeeName),
                    static_cast<const char*>(agencyCode), static_cast<const char*>(payMethod));
        frame.Warning(text);
    }
    CString status = FieldLong(agency, "statusT") == 1 ? "T" : "P";
    if (payMethod == "None") status = "Z";
    SetField(check, "status", Var(status));

    try {
        bool withSsn = FieldLong(agency, "showSsn") == 1;
        CString listing = PrenoteListing(withSsn, employeeId, FieldText(employee, "ssn"), employeeName, amount,
                                         FieldText(employeeDeduction, "bankAccount3rdParty"));
        SetField(check, "amount3", _variant_t(amount));
        SetField(check, "amount2", _variant_t(0.0));
        SetField(check, "calendarId", Var(FieldText(paycheck, "calendarId")));
        SetField(check, "listing", Var(listing));
    } catch (const _com_error&) {
        // The listing is a courtesy of the stub: the check goes on with what was written.
    }

    CString bankAccount = FieldText(setup, "bankAccount");
    try {
        if (payMethod != "None") SetField(check, "bankAccount", Var(bankAccount));
        // The payment and its mark on the line are the one row written here.
        SetField(check, "paidLine", Var(lineGuid));
        Call(check, "SaveChanges");

        bool postGL = false;
        try {
            IDispatchPtr accounts = Object(company, "BankAccounts");
            IDispatchPtr account = Object(Use(accounts), "ItemByKey", {Var(bankAccount)});
            postGL = account && FieldLong(account, "postGL") != 0;
        } catch (const _com_error&) {
            postGL = false;
        }
        if (postGL && payMethod != "None") {
            try {
                IDispatchPtr ledger = Object(system, "GeneralLedger");
                Call(Use(ledger), "PostMiscCheck",
                     {Var(""), Var(FieldText(check, "Trans")), Var(FieldText(check, "calendarId")),
                      When(FieldDate(check, "checkDate")), _variant_t(FieldDouble(check, "amount")),
                      Var(FieldText(check, "bankAccount")), _variant_t(FieldLong(check, "number")),
                      Var(FieldText(check, "name")), Var(FieldText(check, "code")), _variant_t(LONG(0)), Var("")});
            } catch (const _com_error&) {
                frame.Info("Could not create a GL entry a paid agency check! (NOTE: the Agency check was created)");
            }
        }
    } catch (CDBException* e) {
        e->Delete();
        frame.Error("SQL Error producing Agency Check");
    } catch (const _com_error&) {
        frame.Error("Error producing agency check");
    }
    return S_OK;
}

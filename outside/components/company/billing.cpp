// A company's billing records, its miscellaneous checks and the agency's check (billing.h,
// paysetup_records.h).
#include "outside/components/company/billing.h"

#include <cmath>
#include <map>

#include "outside/components/common/agencypaid.h"
#include "outside/components/common/checklisting.h"
#include "outside/components/company/paysetup_records.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/sql.h"

namespace vosk::components {

namespace {

// Whether a record with a frequency code is due on a payroll: not when it was already done for
// that check date or a later one; every payroll without a frequency; else as the company's
// frequency code says.
template <class R>
HRESULT FrequencyDue(R* record, const std::string& what, const std::string& frequency, DATE last, DATE checkDate,
                     DATE periodBegin, DATE periodEnd, bool* due) {
    *due = false;
    if (last != 0 && std::floor(checkDate) <= std::floor(last)) return S_OK;
    if (frequency.empty()) {
        *due = true;
        return S_OK;
    }
    IKVTEntity* code = nullptr;
    HRESULT hr = LoadOneByProgId(record, "VoskCompany.CFrequencyCode", "code = " + SqlText(frequency), &code);
    if (FAILED(hr)) return hr;
    IKVTCFrequencyCode* freq = nullptr;
    if (code) code->QueryInterface(IID_IKVTCFrequencyCode, reinterpret_cast<void**>(&freq));
    if (code) code->Release();
    if (!freq) return record->Error(E_INVALIDARG, what + " names the unknown frequency " + frequency + ".");
    LONG answer = 0;
    hr = freq->IsDue(last, checkDate, periodBegin, periodEnd, 0, &answer);
    freq->Release();
    if (FAILED(hr)) return hr;
    *due = answer != 0;
    return S_OK;
}

// Writes a line to a progress object's member (UpdateInfo, AddWarning, ...), when there is one; a
// progress object that fails is not the caller's failure.
void Tell(IDispatch* progress, const char16_t* member, const std::string& text) {
    if (!progress) return;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(progress->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = AnsiBstr(text);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    progress->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    VariantClear(&arg);
}

}  // namespace

// ------------------------------------------------------------------------------ billing product

HRESULT CCBillingDetail::IsDue(DATE checkDate, DATE periodBegin, DATE periodEnd, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&]() -> HRESULT {
        bool due = false;
        HRESULT hr = FrequencyDue(this, "Billing product " + Text("productName"), Text("frequency"),
                                  Date("lastBilled"), checkDate, periodBegin, periodEnd, &due);
        if (SUCCEEDED(hr)) *pVal = due ? 1 : 0;
        return hr;
    });
}

HRESULT CCBillingDetail::get_Definition(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    IDispatch* found = nullptr;
    BSTR type = AnsiBstr("VoskSystem.SBillingProduct");
    BSTR name = AnsiBstr(Text("productName"));
    HRESULT hr = GetEntity(type, name, 0, &found);
    SysFreeString(type);
    SysFreeString(name);
    if (FAILED(hr)) return hr;
    if (!found) return S_OK;
    hr = found->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
    found->Release();
    return hr;
}

// ------------------------------------------------------------------------------ misc check

HRESULT CCMiscCheckHist::ImplSaveChanges() {
    int isNew = 0;
    ImplGetIsNewObject(&isNew);
    if (isNew) {
        std::string co = CompanyCode();
        if (co.empty()) return Error(E_FAIL, "A miscellaneous check needs its company.");
        HRESULT hr = S_OK;
        if (Text("co").empty()) hr = PutFieldText("co", co);
        if (SUCCEEDED(hr) && Text("Trans").empty()) hr = PutFieldText("Trans", CreateGuid().GetString());
        if (SUCCEEDED(hr) && Number("number") == 0) {
            try {
                auto rows = SelectRows(GetDSN().GetString(),
                                       "SELECT ISNULL(MAX(number), 0) + 1 FROM CMiscCheckHist WHERE co = " + SqlText(co));
                hr = ImplPutFieldLong("number", rows.empty() ? 1 : std::atol(rows[0][0].c_str()));
            } catch (CException* e) {
                return Error(E_FAIL, "Unable to number the miscellaneous check.", TakeExceptionText(e));
            }
        }
        if (FAILED(hr)) return hr;
    }
    return CRecordEntity<CCMiscCheckHist, IKVTCMiscCheckHist>::ImplSaveChanges();
}

// ------------------------------------------------------------------------------ agency check

HRESULT CCAgency::GenerateCheck(BSTR calendarId, LONG nMaxLines, IDispatch* pProgress, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&]() -> HRESULT {
        std::string co = CompanyCode(), agency = Text("agency"), calId = BstrToAnsi(calendarId);
        std::string dsn = GetDSN().GetString();
        if (calId.empty()) return Error(E_INVALIDARG, "An agency check needs the payroll's calendar entry.");
        IKVTCompany* company = nullptr;
        if (m_pParent) m_pParent->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&company));
        if (!company) return Error(E_FAIL, "Agency " + agency + " is not reached through its company.");
        struct Release {
            IUnknown* p;
            ~Release() {
                if (p) p->Release();
            }
        } holdCompany{company};

        // The payroll and the lines this agency is owed: the deduction lines of the entry's
        // paychecks and of the company's earlier paychecks (an agency due only on some payrolls,
        // such as the first of the month, is paid then what the payrolls in between withheld for
        // it) that are not void, not dropped, not void-marked (agencyProcess -1), not paid
        // yet, and not paid to a payee's bank account: a deposited deduction (account PPD22/PPD32)
        // reached the payee already, a prenoting one (PPD23/PPD33) is paid by the agency step's
        // prenote payment, and the payee's own deposit and prenote lines record those payments.
        // A line's agencyProcess otherwise only says which payroll's agency run it belongs to
        // (stamped at calculation, 0 after a reset); whether it was paid is its CAgencyCheckLine
        // row or a prenote payment's paidLine.
        // The lines are joined to their paychecks by the paycheck's identity as text, the type
        // of the line's TRANS column: compared as an identifier, the line's index cannot be
        // used and every paycheck walks every line of the database.
        std::vector<std::vector<std::string>> entry, lines;
        try {
            entry = SelectRows(dsn, "SELECT checkDate, periodBegin, periodEnd, process FROM CCalendar WHERE co = " +
                                        SqlText(co) + " AND calendarId = " + SqlText(calId));
            lines = SelectRows(
                dsn,
                "SELECT h.id, ISNULL(e.firstname, '') + ' ' + ISNULL(e.lastname, ''), d.GUIDFIELD, d.amount "
                "FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CONVERT(varchar(40), h.TRANS) "
                "LEFT JOIN EInfo e ON e.co = h.co AND e.id = h.id WHERE h.co = " +
                    SqlText(co) + " AND (h.CALENDARID = " + SqlText(calId) +
                    " OR h.checkDate <= (SELECT c.checkDate FROM CCalendar c WHERE c.co = " + SqlText(co) +
                    " AND c.calendarId = " + SqlText(calId) + "))" +
                    " AND h.IsVoid = 0 AND d.det = 'D' AND d.agency = " + SqlText(agency) +
                    " AND ISNULL(d.TransType, '') <> 'X'"
                    " AND LEFT(ISNULL(d.account, ''), 5) NOT IN ('PPD22', 'PPD32', 'PPD23', 'PPD33')"
                    " AND ISNULL(d.detCode, '') NOT IN ('PPD22', 'PPD32', 'PPD23', 'PPD33')"
                    " AND ISNULL(d.agencyProcess, 0) <> -1 AND NOT " +
                    AgencyLinePaidSql("d.GUIDFIELD") + " ORDER BY h.id, d.GUIDFIELD");
        } catch (CException* e) {
            return Error(E_FAIL, "Unable to read what agency " + agency + " is owed.", TakeExceptionText(e));
        }
        // What each employee is owed: id, name, amount (to the cent).
        std::vector<std::vector<std::string>> owed;
        std::vector<double> owedAmounts;
        for (const auto& line : lines) {
            if (owed.empty() || owed.back()[0] != line[0]) {
                owed.push_back({line[0], line[1]});
                owedAmounts.push_back(0);
            }
            owedAmounts.back() += std::atof(line[3].c_str());
        }
        for (std::size_t i = 0; i < owed.size(); ++i)
            owed[i].push_back(fmt(round(owedAmounts[i], 2), 2).GetString());
        if (entry.empty()) return Error(E_INVALIDARG, "The company has no calendar entry " + calId + ".");
        auto dateOf = [](const std::string& text) {
            auto canonical = vosk::sql::ParseDateText(text);
            return canonical ? static_cast<DATE>(vosk::sql::CanonicalDateToOle(*canonical)) : DATE(0);
        };
        DATE checkDate = dateOf(entry[0][0]), periodBegin = dateOf(entry[0][1]), periodEnd = dateOf(entry[0][2]);
        LONG process = std::atol(entry[0][3].c_str());

        double total = 0;
        for (const auto& row : owed) total += std::atof(row[2].c_str());
        total = round(total, 2);
        // Owed lines that make no check stay unpaid (unmarked) and are reported, so that they are
        // looked at rather than forgotten.
        if (total == 0) {
            if (!owed.empty())
                Tell(pProgress, u"AddWarning",
                     "Agency " + agency + ": the lines owed by " + std::to_string(owed.size()) +
                         " employee(s) total 0.00; no check written and the lines are left unpaid.");
            return S_OK;
        }
        if (total < 0 && Number("noNegativeChecks") == 1) {
            Tell(pProgress, u"AddWarning",
                 "Agency " + agency + ": the lines owed total " + fmt(total, 2).GetString() +
                     " and the agency takes no negative checks; no check written and the lines of " +
                     std::to_string(owed.size()) + " employee(s) are left unpaid.");
            return S_OK;
        }

        IKVTEntity* transfer = nullptr;
        BSTR kind = AnsiBstr("Agency"), none = AnsiBstr(""), qualifier = AnsiBstr(agency);
        HRESULT hr = company->FindTransfer(kind, checkDate, none, none, none, none, none, none, qualifier, &transfer);
        SysFreeString(kind);
        SysFreeString(none);
        SysFreeString(qualifier);
        if (FAILED(hr)) return hr;
        if (!transfer) return Error(E_FAIL, "No Agency Check Transfer for agency " + agency + ".");
        BSTR column = AnsiBstr("accountId"), account = nullptr;
        hr = transfer->get_Field(column, &account);
        SysFreeString(column);
        transfer->Release();
        if (FAILED(hr)) return hr;
        std::string bankAccount = BstrToAnsi(account);
        SysFreeString(account);

        // The listing: one line per employee, up to nMaxLines lines; the rest summed on the last.
        bool ssn = Number("showSsn") == 1;
        std::string listing = CheckListingHeader(ssn) + "\r\n\r\n";
        std::size_t shown = owed.size();
        if (nMaxLines > 0 && owed.size() > static_cast<std::size_t>(nMaxLines)) shown = nMaxLines - 1;
        for (std::size_t i = 0; i < shown; ++i)
            listing += CheckListingLine({owed[i][0], "", owed[i][1], fmtd(std::atof(owed[i][2].c_str()), 10, 2).GetString(), ""}, ssn) + "\r\n";
        if (shown < owed.size()) {
            Tell(pProgress, u"AddWarning",
                 "Agency " + agency + ": " + std::to_string(owed.size() - shown) +
                     " employee(s) are summed on the last line of the check's listing of at most " +
                     std::to_string(nMaxLines) + " line(s).");
            double rest = 0;
            for (std::size_t i = shown; i < owed.size(); ++i) rest += std::atof(owed[i][2].c_str());
            listing += CheckListingLine({"", "", "Others (" + std::to_string(owed.size() - shown) + ")",
                                         fmtd(rest, 10, 2).GetString(), ""},
                                        ssn) +
                       "\r\n";
        }

        // The check and the marking of its lines are one transaction.
        CKVTDatabase& db = vosk::voskole::Database(GetDSN());
        db.BeginTrans();
        CComObject<CCMiscCheckHist>* check = nullptr;
        hr = NewObject(&check);
        if (FAILED(hr)) {
            db.Rollback();
            return hr;
        }
        auto text = [&](const char* name, const std::string& value) {
            if (SUCCEEDED(hr)) hr = check->PutFieldText(name, value);
        };
        auto number = [&](const char* name, double value) {
            if (SUCCEEDED(hr)) hr = check->ImplPutFieldDouble(name, value);
        };
        auto date = [&](const char* name, DATE value) {
            if (SUCCEEDED(hr)) hr = check->ImplPutFieldDate(name, value, 0);
        };
        try {
            check->put_Parent(company);
            hr = check->InitEmpty();
            text("co", co);
            text("code", agency);
            text("checkType", "Agency");
            date("createdDate", COleDateTime::GetCurrentTime().m_dt);
            date("checkDate", checkDate);
            date("periodBegin", periodBegin);
            date("periodEnd", periodEnd);
            number("process", process);
            date("date2", checkDate);
            number("flag", 0);
            text("name", Text("name"));
            for (int i = 1; i <= 5; ++i) {
                std::string line = "line" + std::to_string(i);
                text(line.c_str(), Text(line.c_str()));
            }
            number("amount", total);
            text("status", Number("statusT") == 1 ? "T" : "P");
            number("amount3", total);
            number("amount2", 0);
            text("calendarId", calId);
            text("listing", listing);
            text("bankAccount", bankAccount);
            if (SUCCEEDED(hr)) hr = check->SaveChanges();
            if (SUCCEEDED(hr)) hr = PostToLedger(check, bankAccount, calId, checkDate, total);
            // Each paid line is marked by its own row naming the check, written a few hundred rows
            // a statement; a line some other run marked meanwhile fails the unique index, and the
            // whole check is undone.
            if (SUCCEEDED(hr)) {
                const std::string checkTrans = SqlText(check->Text("Trans"));
                const std::size_t kRowsAStatement = 500;
                for (std::size_t from = 0; from < lines.size(); from += kRowsAStatement) {
                    std::string sql = "INSERT INTO CAgencyCheckLine (co, checkTrans, paidLine) VALUES ";
                    for (std::size_t i = from; i < lines.size() && i < from + kRowsAStatement; ++i)
                        sql += std::string(i == from ? "" : ", ") + "(" + SqlText(co) + ", " + checkTrans + ", " +
                               SqlText(lines[i][2]) + ")";
                    ExecuteStatement(dsn, sql);
                }
            }
        } catch (CException* e) {
            hr = Error(E_FAIL, "Unable to write the check of agency " + agency + ".", TakeExceptionText(e));
        }
        if (FAILED(hr)) {
            db.Rollback();
            std::string why = check->LastError.GetString();
            check->Release();
            return why.empty() ? hr : Error(hr, "Unable to write the check of agency " + agency + ".", why);
        }
        db.CommitTrans();
        Tell(pProgress, u"UpdateInfo",
             "Agency check " + check->Text("number") + " written for " + agency + " (" + Text("name") + "): " +
                 fmt(total, 2).GetString() + " for " + std::to_string(owed.size()) + " employee(s).");
        *pVal = check->Self();
        return S_OK;
    });
}

// A check drawn on a service-bureau account (account type 1) goes to the service bureau's ledger,
// as committed paychecks do; a check on the company's own account has no ledger entry. The entry
// is written on the framework connection, so the caller's transaction covers it.
HRESULT CCAgency::PostToLedger(CComObject<CCMiscCheckHist>* check, const std::string& bankAccount,
                               const std::string& calendarId, DATE checkDate, double amount) {
    std::string co = CompanyCode(), dsn = GetDSN().GetString();
    std::vector<std::vector<std::string>> account;
    try {
        account = SelectRows(dsn, "SELECT ISNULL(accountType, 0) FROM CBankAccount WHERE co = " + SqlText(co) +
                                      " AND accountId = " + SqlText(bankAccount));
    } catch (CException* e) {
        return Error(E_FAIL, "Unable to read bank account " + bankAccount + ".", TakeExceptionText(e));
    }
    if (account.empty() || std::atol(account[0][0].c_str()) != 1) return S_OK;

    CComObject<CSBGL>* ledger = nullptr;
    HRESULT hr = NewObject(&ledger);
    if (FAILED(hr)) return hr;
    ledger->SetDsn(dsn);
    auto bstr = [](const std::string& text) { return AnsiBstr(text); };
    BSTR trans = bstr(check->Text("Trans")), company = bstr(co), calendar = bstr(calendarId),
         accountId = bstr(bankAccount), name = bstr(Text("name")), memo = bstr("Agency check " + Text("agency")),
         reference = bstr(Text("agency"));
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = static_cast<LONG>(check->Number("number"));
    hr = ledger->AddCheckEntry(trans, company, calendar, checkDate, amount, accountId, number, name, memo, 0,
                               reference);
    for (BSTR b : {trans, company, calendar, accountId, name, memo, reference}) SysFreeString(b);
    ledger->Release();
    if (FAILED(hr)) {
        std::string why;
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) == S_OK && info) {
            BSTR text = nullptr;
            if (SUCCEEDED(info->GetDescription(&text))) why = BstrToAnsi(text);
            SysFreeString(text);
            info->Release();
        }
        return Error(hr, "Unable to post the check of agency " + Text("agency") + " to the service-bureau ledger.",
                     why);
    }
    return S_OK;
}

}  // namespace vosk::components

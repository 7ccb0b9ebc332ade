#include "procpayroll/taxmoney/DepositLineChecks.h"

#include <cstdio>
#include <cstdlib>

#include "outside/kvtmisc/banking.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"

namespace vosk::procpayroll::taxmoney {

std::vector<std::string> DepositLineProblems(CKVTDatabase* db, const std::string& calendarId) {
    // The lines the ACH transactions are made from, with or without a routing number: a deposit
    // line is one of the PPD codes or one that names a bank.
    const std::string sql =
        "SELECT h.id, d.detCode, d.amount, d.dirDepTransit, d.account, d.isInternational, "
        "CAST(d.GUIDFIELD AS varchar(40)) "
        "FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) "
        "WHERE h.CALENDARID = " +
        std::string(static_cast<const char*>(AddQuotesAndCleanup(calendarId.c_str()))) +
        " AND h.IsVoid = 0 AND d.det = 'D' "
        "AND (d.detCode LIKE 'PPD%' OR ISNULL(d.dirDepTransit, '') <> '') "
        "AND (d.amount > 0 OR d.detCode IN ('PPD23', 'PPD33', 'PPD28', 'PPD38')) "
        "AND NOT EXISTS (SELECT 1 FROM CMiscCheckHist m WHERE m.paidLine = d.GUIDFIELD AND m.checkType = 'Agency' "
        "AND ISNULL(m.status, '') <> 'V') "
        "ORDER BY h.id, d.detCode, d.GUIDFIELD";
    std::vector<std::string> problems;
    CKVTRecordset rs(db);
    rs.Open(sql.c_str());
    auto text = [&](short i) {
        CString value;
        rs.GetFieldValue(i, value);
        return std::string(static_cast<const char*>(value));
    };
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const std::string id = text(0), code = text(1), transit = text(3), account = text(4);
        char amount[32];
        std::snprintf(amount, sizeof amount, "%.2f", round(std::atof(text(2).c_str()), 2));
        const bool international = std::atol(text(5).c_str()) != 0;
        const std::string line = "Employee " + id + ": deposit line " + code + " of " + std::string(amount) + " (line " + text(6) + ")";
        // An international account is reached through the gateway: nine zeros stand for its
        // routing number, which the check digit lets pass.
        if (transit.empty())
            problems.push_back(line + " has no routing number.");
        else if (!vosk::banking::IsRoutingNumber(transit))
            problems.push_back(line + " has routing number \"" + transit +
                               "\", which is not nine digits whose check digit holds.");
        const std::string written = vosk::banking::AchAccountText(account);
        const std::size_t width = international ? 35 : vosk::banking::kAchAccountWidth;
        if (written.empty())
            problems.push_back(line + " has no account number.");
        else if (written.size() > width)
            problems.push_back(line + " has account number \"" + account + "\", longer than " +
                               std::to_string(width) + " characters.");
    }
    rs.Close();
    return problems;
}

}  // namespace vosk::procpayroll::taxmoney

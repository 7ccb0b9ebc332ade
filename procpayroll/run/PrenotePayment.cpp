#include "procpayroll/run/PrenotePayment.h"

#include "outside/components/common/agencypaid.h"
#include "outside/components/common/checklisting.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/numbers.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll {

bool IsPrenotePaymentLine(const CString& det, const CString& detCode, const CString& account,
                          const CString& transType, const CString& dcode) {
    CString prefix = account.Left(5);
    return det == "D" && detCode == dcode && (prefix == "PPD23" || prefix == "PPD33") && transType != "X";
}

std::string PrenotePaymentCheckSql(const std::string& line, const std::string& co) {
    // Paid by a prenote payment (its paidLine) or by the agency's own check (a CAgencyCheckLine
    // row): the number of the check that paid it, or 0 when the marked line's check is gone.
    // Each way is its own look-up by the paid line's index (the payment's paidLine; the agency
    // check line's paidLine, then the check by its key): asked as one condition with OR, neither
    // database could use those indexes, and every look-up read all of the company's checks.
    return "CASE WHEN " + vosk::components::AgencyLinePaidSql(line) +
           " THEN ISNULL((SELECT MAX(paid.number) FROM (SELECT number FROM CMiscCheckHist WHERE paidLine = " + line +
           " AND co = " + co +
           " UNION ALL SELECT c.number FROM CAgencyCheckLine k JOIN CMiscCheckHist c ON c.Trans = "
           "k.checkTrans WHERE k.paidLine = " +
           line + " AND c.co = " + co + ") paid), 0) END";
}

CString PrenotePaymentCheck(CKVTDatabase& db, const CString& co, const CString& lineGuid) {
    std::string line = "'" + std::string(SqlEscape(lineGuid).GetString()) + "'";
    std::string company = "'" + std::string(SqlEscape(co).GetString()) + "'";
    CKVTRecordset rs(&db);
    rs.Open(("SELECT " + PrenotePaymentCheckSql(line, company)).c_str());
    if (rs.IsEOF()) return CString();
    CDBVariant value;
    rs.GetFieldValue(static_cast<short>(0), value);
    if (value.m_dwType == DBVT_NULL) return CString();
    CString number;
    rs.GetFieldValue(static_cast<short>(0), number);
    return number;
}

CString PrenoteListing(bool withSsn, const CString& id, const CString& ssn, const CString& name, double amount,
                       const CString& account) {
    std::string listing = vosk::components::CheckListingHeader(withSsn) + "\r\n\r\n" +
                          vosk::components::CheckListingLine(
                              {id.GetString(), ssn.GetString(), name.GetString(), fmtd(amount, 10, 2).GetString(),
                               account.GetString()},
                              withSsn) +
                          "\r\n";
    return CString(listing.c_str());
}

}  // namespace vosk::procpayroll

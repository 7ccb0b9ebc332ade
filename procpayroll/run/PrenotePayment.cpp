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

CString PrenotePaymentCheck(CKVTDatabase& db, const CString& co, const CString& lineGuid) {
    // Paid by a prenote payment (its paidLine) or by the agency's own check (a CAgencyCheckLine
    // row): the number of the check that paid it, or 0 when the marked line's check is gone.
    std::string line = "'" + std::string(SqlEscape(lineGuid).GetString()) + "'";
    CString sql;
    sql.Format("SELECT ISNULL((SELECT MAX(number) FROM CMiscCheckHist WHERE co = '%s' AND (paidLine = %s "
               "OR Trans IN (SELECT checkTrans FROM CAgencyCheckLine WHERE paidLine = %s))), 0) WHERE %s",
               static_cast<const char*>(SqlEscape(co)), line.c_str(), line.c_str(),
               vosk::components::AgencyLinePaidSql(line).c_str());
    CKVTRecordset rs(&db);
    rs.Open(sql);
    if (rs.IsEOF()) return CString();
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

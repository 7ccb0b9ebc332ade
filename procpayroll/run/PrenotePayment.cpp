#include "procpayroll/run/PrenotePayment.h"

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
    CString sql;
    sql.Format("SELECT ISNULL(number, 0) FROM CMiscCheckHist WHERE co = '%s' AND paidLine = '%s'",
               static_cast<const char*>(SqlEscape(co)), static_cast<const char*>(SqlEscape(lineGuid)));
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

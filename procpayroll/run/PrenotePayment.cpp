#include "procpayroll/run/PrenotePayment.h"

#include "outside/components/common/checklisting.h"
#include "outside/kvtmisc/numbers.h"

namespace vosk::procpayroll {

bool IsPrenotePaymentLine(const CString& det, const CString& detCode, const CString& account,
                          const CString& transType, const CString& dcode) {
    CString prefix = account.Left(5);
    return det == "D" && detCode == dcode && (prefix == "PPD23" || prefix == "PPD33") && transType != "X";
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

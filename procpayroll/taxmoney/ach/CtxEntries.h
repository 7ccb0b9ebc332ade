// CTX batches: child-support payments, each entry carrying a whole ASC X12 820 payment order /
// remittance advice (version 004010) cut into 80-character "05" addenda records.
//
// Before it writes anything an entry finds its paying bank account: the transfer's source GUID is
// followed through the transfers it names to the check history of the payment, whose account
// identifier names a service-bureau or company bank account, whose detail gives the routing and
// account numbers of the payer in the BPR segment. A broken chain refuses the entry.
#pragma once

#include <optional>

#include "procpayroll/taxmoney/ach/AchEntries.h"

namespace vosk::ach {

class CCTXEntries : public CAchEntries {
public:
    CCTXEntries(CAchFile* file, AchLookups* system) : CAchEntries(file, system, "CTX") {}

    bool WriteBatchHeader(std::string_view description, std::string_view odfi, const std::tm& descriptiveDate,
                          const std::tm& effectiveDate) override;
    bool WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                             const std::tm& descriptiveDate, const std::tm& effectiveDate,
                             std::string_view destinationCountry, std::string_view destinationCurrency,
                             std::string_view odfi) override;

    // A child-support entry (entry type "ChldSuppCTX" in any letter case). Any other entry type
    // is refused: a CTX batch carries nothing else, and a payment is never left out unreported.
    bool AddEntry(AchTransfer& transfer) override;
    std::string WriteEntryDetail(std::string_view transactionCode, std::string_view rdfi, std::string_view account,
                                 double amount) override;
    // Writes the addenda of the payment text; the argument is not used.
    bool WriteAddenda(std::string_view text) override;

    // Builds the X12 text of one payment into the segment fields, paymentText and addendaCount.
    // Throws std::invalid_argument when the stored remittance text is not a count, "*" and that
    // many segments, and std::logic_error when the check history or bank account is missing.
    void BuildPaymentText(std::string_view senderId, std::string_view rdfi, std::string_view account,
                          std::string_view receiverName, double amount);

    std::string isaSegment;
    std::string gsSegment;
    std::string stSegment;
    std::string bprSegment;
    std::string seSegment;
    std::string geSegment;
    std::string ieaSegment;
    std::string paymentText;
    int addendaCount = 0;
    std::optional<CheckHistory> checkHistory;
    std::optional<BankAccountDetail> bankAccountDetail;
};

}  // namespace vosk::ach

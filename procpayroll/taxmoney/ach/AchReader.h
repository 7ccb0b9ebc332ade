// The reader of this system's NACHA files: it reads a file back through the same record layouts
// the writer uses and checks everything a bank would reject it on: 94-character records ended by
// CR LF, ten-record blocking with 9-filled lines only after the file control, the order of the
// records, routing check digits (the entries' and the immediate destination's), an originating
// DFI that can begin a routing number, a file ID modifier of A-Z or 0-9, transaction codes against the batch's service class, the
// addenda of each entry (the indicator, the CTX addenda count and sequence, the seven IAT addenda
// in order, the entry detail sequence number), ascending trace numbers that begin with the
// batch's originating DFI, batch headers and controls that agree, and the counts, entry hashes,
// totals, batch count and block count of the controls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vosk::ach {

// The problems of the file, each naming its line (1-based); empty when the file is sound.
std::vector<std::string> CheckAchFile(std::string_view bytes);

// The batches whose effective entry date is no banking day: a Saturday, a Sunday or one of
// `holidays` (each "YYYY-MM-DD", as the bank holiday list keeps them; anything after the date is
// passed over). Each problem names the batch header's line.
std::vector<std::string> CheckAchBankingDays(std::string_view bytes, const std::vector<std::string>& holidays);

// One prenotification the file must carry: its transaction code ("23", "33", ...), the receiving
// DFI's routing number (nine digits) and the account.
struct AchPrenote {
    std::string transactionCode, routing, account;
};
// The prenotifications of `expected` that the file does not carry as a zero-dollar entry of that
// code, routing number and account (blanks around the account passed over).
std::vector<std::string> CheckAchPrenotes(std::string_view bytes, const std::vector<AchPrenote>& expected);

// The X12 text of each CTX entry of the file, joined from its addenda (trailing blanks dropped).
std::vector<std::string> CtxPaymentTexts(std::string_view bytes);

}  // namespace vosk::ach

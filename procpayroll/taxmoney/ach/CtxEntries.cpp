#include "procpayroll/taxmoney/ach/CtxEntries.h"

#include <set>
#include <stdexcept>

#include "procpayroll/taxmoney/ach/AchLayout.h"

namespace vosk::ach {

namespace {

constexpr int kAddendaText = 80;
constexpr int kMaxAddenda = 9999;  // the entry's four-digit addenda count

std::string Format(const std::tm& t, const char* format) {
    char out[32];
    if (std::strftime(out, sizeof out, format, &t) == 0) return {};
    return out;
}

// A value as one X12 element: the bank-file fold, and the separators of this text ("*", ">",
// "\") turned into blanks so that a value never splits an element or ends a segment.
std::string Element(std::string_view value) {
    std::string out = FoldAchText(value);
    for (char& c : out)
        if (c == '*' || c == '>' || c == '\\') c = ' ';
    return out;
}

// The value cut or padded with blanks to exactly `width` characters (the fixed ISA elements
// must keep their widths for the interchange header to be read at all).
std::string Fixed(std::string_view value, std::size_t width) {
    std::string out = Element(value).substr(0, width);
    out.resize(width, ' ');
    return out;
}

bool IsChildSupport(std::string_view type) {
    constexpr std::string_view kType = "CHLDSUPPCTX";
    if (type.size() != kType.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        char c = type[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kType[i]) return false;
    }
    return true;
}

}  // namespace

bool CCTXEntries::WriteBatchHeader(std::string_view description, std::string_view odfi, const std::tm& descriptiveDate,
                                   const std::tm& effectiveDate) {
    return WriteBatchHeaderRecord("220", "CTX", description, odfi, descriptiveDate, effectiveDate);
}

bool CCTXEntries::WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                                      const std::tm& descriptiveDate, const std::tm& effectiveDate,
                                      std::string_view destinationCountry, std::string_view destinationCurrency,
                                      std::string_view odfi) {
    return WriteIatBatchHeaderRecord("220", "IAT", description, originatorId, descriptiveDate, effectiveDate,
                                     destinationCountry, destinationCurrency, odfi);
}

bool CCTXEntries::AddEntry(AchTransfer& transfer) {
    const std::string entryType = transfer.entryType();
    if (!IsChildSupport(entryType))
        return Refuse("entry type \"" + entryType + "\" is not a child-support payment and cannot go in a CTX batch");
    if (!system) return Refuse("no look-ups for the CTX payment chain");

    // Follow the transfers each names until the GUID names none: that one is the payment's.
    std::string guid = transfer.sourceGuid();
    std::set<std::string> seen;
    while (!guid.empty()) {
        if (!seen.insert(guid).second) return Refuse("the source GUIDs of transfer " + guid + " lead back to it");
        std::optional<std::string> next = system->TransferSourceGuid(guid);
        if (!next) break;
        guid = *next;
    }
    if (guid.empty()) return Refuse("the transfer names no source payment");
    checkHistory = system->CheckHistoryByTrans(guid);
    if (!checkHistory) return Refuse("no check history for payment " + guid);
    std::optional<std::string> accountGuid = system->SystemBankAccountGuid(checkHistory->accountId);
    if (!accountGuid) accountGuid = system->CompanyBankAccountGuid(checkHistory->accountId, checkHistory->co);
    if (!accountGuid) return Refuse("no bank account " + checkHistory->accountId + " for company " + checkHistory->co);
    bankAccountDetail = system->BankAccountDetailByGuid(*accountGuid);
    if (!bankAccountDetail) return Refuse("no detail for bank account " + checkHistory->accountId);

    EntryFields entry;
    if (!FormEntry(transfer, entry)) return false;
    // The whole text first: a bad remittance text throws before anything of the entry is written.
    BuildPaymentText(senderId, entry.rdfi, entry.account, individualName, entry.amount);
    if (addendaCount > kMaxAddenda) return Refuse("the payment text needs more than 9999 addenda records");
    hasAddenda = 1;
    const std::string trace = WriteEntryDetail(entry.transactionCode, entry.rdfi, entry.account, entry.amount);
    WriteAddenda({});
    transfer.put_traceNumber(trace);
    transfer.SaveChanges();
    return file->Good();
}

void CCTXEntries::BuildPaymentText(std::string_view sender, std::string_view rdfi, std::string_view account,
                                   std::string_view receiverName, double amount) {
    if (!checkHistory || !bankAccountDetail)
        throw std::logic_error("the CTX payment text needs the check history and the bank account detail");
    const std::tm now = file->Now();
    const std::string ymd = Format(now, "%y%m%d");
    const std::string ccyymmdd = Format(now, "%Y%m%d");
    const std::string hhmm = Format(now, "%H%M");
    const std::string sender15 = Fixed(sender, 15);
    const std::string receiver15 = Fixed(receiverName.substr(0, 15), 15);
    const std::int64_t cents = AmountCents(amount);
    char dollars[32];
    std::snprintf(dollars, sizeof dollars, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));

    isaSegment = "ISA*00*          *00*          *ZZ*" + sender15 + "*ZZ*" + receiver15 + "*" + ymd + "*" + hhmm +
                 "*U*00401*000000001*0*P*>\\";
    gsSegment = "GS*RA*" + sender15 + "*" + receiver15 + "*" + ccyymmdd + "*" + hhmm + "*000000011*X*004010\\";
    stSegment = "ST*820*9999\\";
    bprSegment = std::string("BPR*D*") + dollars + "*C*DXC*CTX*01*" + Element(bankAccountDetail->routingNumber) +
                 "*01*" + Element(bankAccountDetail->accountNumber) + "*" + Fixed(sender, 10) + "*000000001*01*" +
                 Element(rdfi) + "*DA*" + Element(account) + "*" + ccyymmdd + "*PCS\\";

    const std::string& stored = checkHistory->remittanceSegments;
    const std::size_t star = stored.find('*');
    if (star == std::string::npos)
        throw std::invalid_argument("the remittance text of the check history has no segment count");
    const std::string countText = stored.substr(0, star);
    int count = 0;
    if (countText.empty() || countText.size() > 6) throw std::invalid_argument("the remittance segment count is not a number");
    for (const char c : countText) {
        if (c < '0' || c > '9') throw std::invalid_argument("the remittance segment count is not a number");
        count = count * 10 + (c - '0');
    }
    const std::string segments = FoldAchText(std::string_view(stored).substr(star + 1));
    // The SE segment counts the segments; a stored count that disagrees with the text would make
    // the transaction set unreadable, so it is refused rather than written.
    int terminators = 0;
    for (const char c : segments) terminators += c == '\\';
    if (terminators != count || (!segments.empty() && segments.back() != '\\'))
        throw std::invalid_argument("the remittance text holds " + std::to_string(terminators) +
                                    " segments where its count says " + countText);

    seSegment = "SE*" + std::to_string(count + 3) + "*9999\\";
    geSegment = "GE*1*000000011\\";
    ieaSegment = "IEA*1*000000001";
    paymentText = isaSegment + gsSegment + stSegment + bprSegment + segments + seSegment + geSegment + ieaSegment + "\\";
    addendaCount = static_cast<int>((paymentText.size() + kAddendaText - 1) / kAddendaText);
}

std::string CCTXEntries::WriteEntryDetail(std::string_view transactionCode, std::string_view rdfi,
                                          std::string_view account, double amount) {
    hasAddenda = 1;
    file->AdvanceTraceNumber();
    const std::int64_t cents = AmountCents(amount);
    const FieldValue values[] = {transactionCode, rdfi,           account,           cents,
                                 individualId,    addendaCount,   individualName,    discretionaryData,
                                 file->traceNumber};
    char record[kRecordLength];
    BuildRecord(kCtxEntryDetail, values, record);
    file->WriteRecord(record);
    CountEntry(transactionCode, rdfi, cents);
    return file->traceNumber;
}

bool CCTXEntries::WriteAddenda(std::string_view /*text*/) {
    const std::string_view text(paymentText);
    const std::string_view seq =
        std::string_view(file->traceNumber).substr(file->traceNumber.size() > 7 ? file->traceNumber.size() - 7 : 0);
    bool ok = true;
    char record[kRecordLength];
    for (int i = 1; i <= addendaCount; ++i) {
        const std::size_t from = static_cast<std::size_t>(i - 1) * kAddendaText;
        const FieldValue values[] = {text.substr(from, kAddendaText), i, seq};
        BuildRecord(kAddenda05, values, record);
        ok = file->WriteRecord(record) && ok;
        CountAddenda();
    }
    return ok;
}

}  // namespace vosk::ach

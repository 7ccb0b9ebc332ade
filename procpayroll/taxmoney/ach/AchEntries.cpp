#include "procpayroll/taxmoney/ach/AchEntries.h"

#include <cmath>

#include "outside/kvtmisc/banking.h"
#include "outside/kvtmisc/numbers.h"
#include "procpayroll/taxmoney/ach/AchLayout.h"

namespace vosk::ach {

namespace {

constexpr std::int64_t kMaxAmountCents = 9999999999LL;  // the entry detail's ten digits

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

std::string Ymd(const std::tm& t) {
    char out[16];
    if (std::strftime(out, sizeof out, "%y%m%d", &t) == 0) return {};
    return out;
}

// The last seven characters of a trace number: the entry detail sequence number of its addenda.
std::string_view Sequence(const std::string& trace) {
    return trace.size() > 7 ? std::string_view(trace).substr(trace.size() - 7) : std::string_view(trace);
}

// The text without the blanks it begins with (an identification number is written from its
// first character that is not a blank).
std::string_view TrimmedLeft(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

std::string_view Trimmed(std::string_view s) {
    s = TrimmedLeft(s);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A prenotification (second digit 3 or 8: 23, 28, 33, 38, ...) is a zero-dollar entry.
bool IsPrenote(std::string_view code) { return code.size() == 2 && (code[1] == '3' || code[1] == '8'); }

std::string Joined(std::string_view a, std::string_view b) {
    std::string out(a);
    out += '*';
    out += b;
    out += '\\';
    return out;
}

}  // namespace

std::int64_t AmountCents(double amount) {
    if (!std::isfinite(amount)) return -1;
    const double cents = ::round(std::fabs(amount), 2) * 100.0;
    if (cents > static_cast<double>(kMaxAmountCents) + 0.5) return -1;
    return std::llround(cents);
}

CAchEntries::CAchEntries(CAchFile* f, AchLookups* sys, std::string sec)
    : file(f), system(sys), entryClassCode(std::move(sec)) {}

std::string CAchEntries::EntryLabel() const {
    const std::string_view id = Trimmed(individualId);
    const std::string_view name = Trimmed(individualName);
    std::string out = "the entry";
    if (!id.empty()) out += " of " + std::string(id);
    if (!name.empty()) out += " (" + std::string(name) + ")";
    return out;
}

bool CAchEntries::Refuse(std::string why) {
    lastError = "Refused " + EntryLabel() + ": " + why;
    return false;
}

bool CAchEntries::CreditsOnly() const { return file->serviceClassCode == "220"; }

bool CAchEntries::WriteBatchHeaderRecord(std::string_view serviceClassCode, std::string_view entryClass,
                                         std::string_view description, std::string_view odfi,
                                         const std::tm& descriptiveDate, const std::tm& effectiveDate) {
    file->serviceClassCode = std::string(serviceClassCode);
    const std::string descriptive = descriptiveDateOption == "0" ? std::string() : Ymd(descriptiveDate);
    const std::string effective = Ymd(effectiveDate);
    const std::string_view entryDesc = entryDescription.empty() ? description : std::string_view(entryDescription);
    const FieldValue values[] = {serviceClassCode, companyName, companyDiscretionaryData, companyId,
                                 entryClass,       entryDesc,   descriptive,              effective,
                                 odfi,             file->batchNumber};
    char record[kRecordLength];
    BuildRecord(kBatchHeader, values, record);
    const bool ok = file->WriteRecord(record);
    file->batchCompanyId = companyId;
    file->batchOdfi = std::string(odfi);
    file->batchEntryCount = file->batchEntryHash = file->batchDebitCents = file->batchCreditCents = 0;
    return ok;
}

bool CAchEntries::WriteIatBatchHeaderRecord(std::string_view serviceClassCode, std::string_view entryClass,
                                            std::string_view description, std::string_view originatorId,
                                            const std::tm& /*descriptiveDate*/, const std::tm& effectiveDate,
                                            std::string_view destinationCountry,
                                            std::string_view destinationCurrency, std::string_view odfi) {
    file->serviceClassCode = std::string(serviceClassCode);
    const std::string currency = destinationCurrency.empty() ? std::string("USD") : std::string(destinationCurrency);
    const std::string_view exchange = currency == "USD" ? "FF" : "FV";
    const std::string effective = Ymd(effectiveDate);
    const FieldValue values[] = {serviceClassCode, exchange, destinationCountry, originatorId, entryClass,
                                 description,      currency, effective,          odfi,         file->batchNumber};
    char record[kRecordLength];
    BuildRecord(kIatBatchHeader, values, record);
    const bool ok = file->WriteRecord(record);
    // The batch control repeats its header: the originator identification in its company
    // identification field, and the header's originating DFI identification.
    file->batchCompanyId = std::string(originatorId);
    file->batchOdfi = std::string(odfi);
    file->batchEntryCount = file->batchEntryHash = file->batchDebitCents = file->batchCreditCents = 0;
    return ok;
}

bool CAchEntries::FormEntry(AchTransfer& transfer, EntryFields& entry, std::size_t accountWidth) {
    const std::string transCode = transfer.transCode();
    entry.amount = transfer.amount();
    const std::string account = transfer.account();

    // Every refusal names the receiving account besides the entry.
    const std::string to = "account " + (account.empty() ? std::string("<none>") : account) + ": ";
    entry.transactionCode = transCode.size() >= 2 ? transCode.substr(transCode.size() - 2) : transCode;
    if (entry.transactionCode.size() != 2 || !AllDigits(entry.transactionCode))
        return Refuse(to + "transaction code \"" + transCode + "\" does not end in two digits");
    if (entry.amount < 0) {
        // A negative amount moves the money the other way: credit and debit swap.
        char& second = entry.transactionCode[1];
        if (second == '2')
            second = '7';
        else if (second == '7')
            second = '2';
    }
    if (!FormBankNumbers(transfer, entry, accountWidth)) return false;
    entry.cents = AmountCents(entry.amount);
    if (entry.cents < 0) return Refuse(to + "amount is beyond the ten digits of an entry");
    // A prenotification moves no money: one with an amount is no entry a bank takes.
    if (IsPrenote(entry.transactionCode) && entry.cents != 0)
        return Refuse(to + "prenotification (transaction code " + entry.transactionCode + ") carries an amount");
    entry.amount = std::fabs(entry.amount);
    if (CreditsOnly() && entry.transactionCode[1] >= '5')
        return Refuse(to + "debit entry (transaction code " + entry.transactionCode + ") in a credits-only batch");
    if (!file->TraceNumberCanAdvance())
        return Refuse(to + "trace number \"" + file->traceNumber + "\" cannot be advanced");
    return true;
}

// The routing number must hold its check digit and the account must fit its field whole: a
// number cut or mistyped sends the money to another account, or has the bank return it.
bool CAchEntries::FormBankNumbers(AchTransfer& transfer, EntryFields& entry, std::size_t accountWidth) {
    const std::string transit = transfer.transit();
    const std::string account = transfer.account();
    // Refusals name the account after the entry, and the line the entry was made from.
    const std::string to = "account " + (account.empty() ? std::string("<none>") : account) + ": ";
    const std::string source = transfer.sourceGuid();
    const std::string line = source.empty() ? std::string() : " (line " + source + ")";
    entry.rdfi = Upper(std::string_view(transit).substr(0, 9));
    if (entry.rdfi.size() != 9 || !AllDigits(entry.rdfi))
        return Refuse(to + "receiving DFI identification \"" + transit + "\" is not nine digits" + line);
    if (!vosk::banking::IsRoutingNumber(entry.rdfi))
        return Refuse(to + "routing number \"" + entry.rdfi + "\" fails its check digit" + line);
    entry.account = vosk::banking::AchAccountText(account);
    if (entry.account.empty()) return Refuse(to + "account number is missing" + line);
    if (entry.account.size() > accountWidth)
        return Refuse(to + "account number is longer than " + std::to_string(accountWidth) + " characters" + line);
    return true;
}

void CAchEntries::CountEntry(std::string_view transactionCode, std::string_view rdfi, std::int64_t cents) {
    ++file->batchEntryCount;
    ++file->fileEntryCount;
    std::int64_t routing = 0;
    for (const char c : rdfi.substr(0, 8)) routing = routing * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    file->batchEntryHash += routing;
    file->fileEntryHash += routing;
    // Second digit 1 to 4 is a credit, 5 to 9 a debit; prenotes carry no amount.
    const char kind = transactionCode.size() == 2 ? transactionCode[1] : '0';
    if (kind >= '5' && kind <= '9') {
        file->batchDebitCents += cents;
        file->fileDebitCents += cents;
    } else if (kind >= '1' && kind <= '4') {
        file->batchCreditCents += cents;
        file->fileCreditCents += cents;
    }
}

void CAchEntries::CountAddenda() {
    ++file->batchEntryCount;
    ++file->fileEntryCount;
}

bool CAchEntries::AddEntry(AchTransfer& transfer) {
    EntryFields entry;
    if (!FormEntry(transfer, entry)) return false;
    const std::string addendum = transfer.addendum();
    hasAddenda = addendum.empty() ? 0 : 1;
    const std::string trace = WriteEntryDetail(entry.transactionCode, entry.rdfi, entry.account, entry.amount);
    if (hasAddenda == 1) WriteAddenda(addendum);
    transfer.put_traceNumber(trace);
    transfer.SaveChanges();
    return file->Good();
}

std::string CAchEntries::WriteEntryDetail(std::string_view transactionCode, std::string_view rdfi,
                                          std::string_view account, double amount) {
    file->AdvanceTraceNumber();
    const std::int64_t cents = AmountCents(amount);
    const FieldValue values[] = {transactionCode, rdfi,              account,    cents,
                                 TrimmedLeft(individualId),          individualName,    discretionaryData,
                                 hasAddenda == 1 ? 1 : 0,            file->traceNumber};
    char record[kRecordLength];
    BuildRecord(kEntryDetail, values, record);
    file->WriteRecord(record);
    CountEntry(transactionCode, rdfi, cents);
    return file->traceNumber;
}

bool CAchEntries::WriteAddenda(std::string_view text) {
    const FieldValue values[] = {text, 1, Sequence(file->traceNumber)};
    char record[kRecordLength];
    BuildRecord(kAddenda05, values, record);
    const bool ok = file->WriteRecord(record);
    CountAddenda();
    return ok;
}

bool CAchEntries::AddIatEntry(AchTransfer& transfer, const IatParties& parties) {
    EntryFields entry;
    if (!FormEntry(transfer, entry, kIatAccountWidth)) return false;
    const std::string trace = WriteIatEntryDetail(entry.transactionCode, entry.rdfi, entry.account, entry.amount);
    transfer.put_traceNumber(trace);
    // The entry detail announces seven addenda, so all seven are written for every IAT entry,
    // the offset record of a group too (its receiver fields are then empty).
    WriteIatAddenda(transfer, parties);
    transfer.SaveChanges();
    return file->Good();
}

std::string CAchEntries::WriteIatEntryDetail(std::string_view transactionCode, std::string_view rdfi,
                                             std::string_view account, double amount) {
    file->AdvanceTraceNumber();
    const std::int64_t cents = AmountCents(amount);
    const FieldValue values[] = {transactionCode, rdfi, 7, cents, account, file->traceNumber};
    char record[kRecordLength];
    BuildRecord(kIatEntryDetail, values, record);
    file->WriteRecord(record);
    CountEntry(transactionCode, rdfi, cents);
    return file->traceNumber;
}

bool CAchEntries::WriteIatAddenda(AchTransfer& transfer, const IatParties& p) {
    const std::string entryType = transfer.entryType();
    const std::string entryDesc = transfer.entryDesc();
    const std::string country = transfer.country();
    const double amount = transfer.amount();
    std::string name;
    for (const char c : transfer.name())
        if (c != ',') name += c;
    name = Upper(name);
    const std::string receiverId(TrimmedLeft(transfer.ID()));

    const std::string_view type = SameText(entryType, "Pay") ? "SAL" : SameText(entryDesc, "TAXPAYMENT") ? "TAX" : "REM";
    const std::int64_t foreign = Upper(country) == "CA" ? AmountCents(amount) : 0;
    const std::string_view seq = Sequence(file->traceNumber);
    const std::string originatorCityState = Joined(p.originatorCity, p.originatorState);
    const std::string receiverCityState = Joined(p.receiverCity, p.receiverState);
    const std::string receiverCountryPostal = Joined(country, p.receiverPostalCode);

    const FieldValue a10[] = {type, foreign < 0 ? 0 : foreign, name, seq};
    const FieldValue a11[] = {p.originatorName, p.originatorStreet, seq};
    const FieldValue a12[] = {originatorCityState, p.originatorCountryPostalCode, seq};
    const FieldValue a13[] = {p.originatingDfiName, p.originatingDfiId, seq};
    const FieldValue a14[] = {p.receivingDfiName, p.receivingDfiQualifier, p.receivingDfiId, country, seq};
    const FieldValue a15[] = {receiverId, p.receiverStreet, seq};
    const FieldValue a16[] = {receiverCityState, receiverCountryPostal, seq};
    const std::span<const FieldValue> all[] = {a10, a11, a12, a13, a14, a15, a16};

    bool ok = true;
    char record[kRecordLength];
    for (int i = 0; i < 7; ++i) {
        BuildRecord(kIatAddenda[i], all[i], record);
        ok = file->WriteRecord(record) && ok;
        CountAddenda();
    }
    return ok;
}

bool CPPDEntries::WriteBatchHeader(std::string_view description, std::string_view odfi, const std::tm& descriptiveDate,
                                   const std::tm& effectiveDate) {
    return WriteBatchHeaderRecord("200", "PPD", description, odfi, descriptiveDate, effectiveDate);
}

bool CPPDEntries::WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                                      const std::tm& descriptiveDate, const std::tm& effectiveDate,
                                      std::string_view destinationCountry, std::string_view destinationCurrency,
                                      std::string_view odfi) {
    return WriteIatBatchHeaderRecord("200", "IAT", description, originatorId, descriptiveDate, effectiveDate,
                                     destinationCountry, destinationCurrency, odfi);
}

bool CCCDEntries::WriteBatchHeader(std::string_view description, std::string_view odfi, const std::tm& descriptiveDate,
                                   const std::tm& effectiveDate) {
    return WriteBatchHeaderRecord("200", "CCD", description, odfi, descriptiveDate, effectiveDate);
}

bool CCCDEntries::WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                                      const std::tm& descriptiveDate, const std::tm& effectiveDate,
                                      std::string_view destinationCountry, std::string_view destinationCurrency,
                                      std::string_view odfi) {
    return WriteIatBatchHeaderRecord("200", "IAT", description, originatorId, descriptiveDate, effectiveDate,
                                     destinationCountry, destinationCurrency, odfi);
}

}  // namespace vosk::ach

#include "procpayroll/taxmoney/ach/AchReader.h"

#include <cstdint>
#include <optional>

#include "outside/kvtmisc/banking.h"
#include "procpayroll/taxmoney/ach/AchLayout.h"

namespace vosk::ach {

namespace {

// The file's lines without their CR LF; a problem for any other line end.
std::vector<std::string_view> Lines(std::string_view bytes, std::vector<std::string>* problems) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string_view::npos) {
            if (problems) problems->push_back("line " + std::to_string(lines.size() + 1) + ": no CR LF at the end of the file");
            lines.push_back(bytes.substr(at));
            break;
        }
        std::string_view line = bytes.substr(at, lf - at);
        if (line.empty() || line.back() != '\r') {
            if (problems) problems->push_back("line " + std::to_string(lines.size() + 1) + ": ends in LF without CR");
        } else {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        at = lf + 1;
    }
    return lines;
}

bool Digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::int64_t Number(std::string_view s) {
    std::int64_t v = 0;
    for (const char c : s) v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    return v;
}

// Whether eight digits can begin a routing number: its first two name a Federal Reserve district
// (00 to 12), a thrift (21 to 32), an electronic transaction number (61 to 72) or traveler's
// checks (80). A tax ID in the originating DFI field (94123456, say) fails here.
bool IsRoutingPrefix(std::string_view odfi) {
    if (odfi.size() != 8 || !Digits(odfi)) return false;
    const int district = (odfi[0] - '0') * 10 + (odfi[1] - '0');
    return district <= 12 || (district >= 21 && district <= 32) || (district >= 61 && district <= 72) ||
           district == 80;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A field of a record by its layout and name.
std::string_view Get(const RecordLayout& layout, std::string_view record, std::string_view name) {
    const int i = layout.Find(name);
    if (i < 0) return {};
    const FieldSpec& f = layout.fields[static_cast<std::size_t>(i)];
    return record.substr(static_cast<std::size_t>(f.position - 1), static_cast<std::size_t>(f.width));
}

bool IsValidTransactionCode(int code) {
    switch (code) {
    case 22: case 23: case 24: case 27: case 28: case 29:
    case 32: case 33: case 34: case 37: case 38: case 39:
    case 42: case 43: case 47: case 48: case 52: case 53: case 55:
        return true;
    default:
        return false;
    }
}

class Checker {
public:
    explicit Checker(std::vector<std::string>& problems) : problems_(problems) {}

    void Run(const std::vector<std::string_view>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            n_ = i + 1;
            if (line.size() != static_cast<std::size_t>(kRecordLength)) {
                Problem("record is " + std::to_string(line.size()) + " characters, not 94");
                continue;
            }
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
                    Problem("record holds a character a bank file may not carry");
                    break;
                }
            Record(line);
        }
        n_ = lines.size();
        if (!sawHeader_) Problem("no file header");
        if (!sawFileControl_) Problem("no file control");
        if (inBatch_) Problem("the last batch has no batch control");
        if (lines.size() % kBlockingFactor != 0)
            Problem("the file has " + std::to_string(lines.size()) + " records, not a multiple of ten");
        lineTotal_ = lines.size();
        if (fileControl_) CheckFileControl(*fileControl_);
    }

private:
    void Problem(const std::string& text) { problems_.push_back("line " + std::to_string(n_) + ": " + text); }

    void Record(std::string_view r) {
        const bool nines = r.find_first_not_of('9') == std::string_view::npos;
        if (sawFileControl_) {
            if (!nines) Problem("a record after the file control that is not a 9-filled line");
            return;
        }
        if (nines && r[0] == '9' && sawHeader_ && !inBatch_) {
            // Cannot be a file control: its reserved field is blank.
            Problem("a 9-filled line before the file control");
            return;
        }
        switch (r[0]) {
        case '1': FileHeader(r); break;
        case '5': BatchHeader(r); break;
        case '6': Entry(r); break;
        case '7': Addenda(r); break;
        case '8': BatchControl(r); break;
        case '9':
            if (inBatch_) Problem("file control inside a batch");
            sawFileControl_ = true;
            CloseEntry();
            fileControl_ = std::string(r);
            fileControlLine_ = n_;
            break;
        default: Problem(std::string("unknown record type '") + r[0] + "'");
        }
    }

    void FileHeader(std::string_view r) {
        if (sawHeader_) Problem("a second file header");
        if (n_ != 1) Problem("the file header is not the first record");
        sawHeader_ = true;
        const RecordLayout& L = kFileHeader;
        if (Get(L, r, "priorityCode") != "01") Problem("priority code is not 01");
        if (Get(L, r, "recordSize") != "094") Problem("record size is not 094");
        if (Get(L, r, "blockingFactor") != "10") Problem("blocking factor is not 10");
        if (Get(L, r, "formatCode") != "1") Problem("format code is not 1");
        if (!Digits(Get(L, r, "fileCreationDateTime"))) Problem("file creation date and time are not digits");
        // The receiving point is a bank: a blank and its routing number.
        const std::string_view destination = Get(L, r, "immediateDestination");
        if (destination[0] != ' ' || !vosk::banking::IsRoutingNumber(destination.substr(1)))
            Problem("immediate destination \"" + std::string(destination) + "\" is not a blank and a routing number");
        const char modifier = Get(L, r, "fileIdModifier")[0];
        if (!((modifier >= 'A' && modifier <= 'Z') || (modifier >= '0' && modifier <= '9')))
            Problem(std::string("file ID modifier '") + modifier + "' is not a capital letter or a digit");
    }

    void BatchHeader(std::string_view r) {
        if (!sawHeader_) Problem("batch header before the file header");
        if (inBatch_) Problem("batch header inside a batch (no batch control before it)");
        inBatch_ = true;
        ++batchCount_;
        sec_ = std::string(Get(kBatchHeader, r, "standardEntryClassCode"));
        const RecordLayout& L = sec_ == "IAT" ? kIatBatchHeader : kBatchHeader;
        serviceClass_ = std::string(Get(L, r, "serviceClassCode"));
        if (serviceClass_ != "200" && serviceClass_ != "220" && serviceClass_ != "225")
            Problem("service class code " + serviceClass_ + " is not 200, 220 or 225");
        if (sec_ != "PPD" && sec_ != "CCD" && sec_ != "CTX" && sec_ != "IAT")
            Problem("standard entry class " + sec_ + " is not PPD, CCD, CTX or IAT");
        companyId_ = std::string(Get(L, r, sec_ == "IAT" ? "originatorIdentification" : "companyIdentification"));
        odfi_ = std::string(Get(L, r, "originatingDfi"));
        if (!Digits(odfi_))
            Problem("originating DFI identification \"" + odfi_ + "\" is not eight digits");
        else if (!IsRoutingPrefix(odfi_))
            Problem("originating DFI identification \"" + odfi_ + "\" does not begin a routing number");
        batchNumber_ = std::string(Get(L, r, "batchNumber"));
        if (Number(batchNumber_) != batchCount_) Problem("batch number " + batchNumber_ + " is not " + std::to_string(batchCount_));
        if (!Digits(Get(L, r, "effectiveEntryDate"))) Problem("effective entry date is not six digits");
        if (sec_ == "IAT") {
            const std::string_view fx = Get(L, r, "foreignExchangeIndicator");
            const std::string_view currency = Get(L, r, "isoDestinationCurrencyCode");
            if (fx != "FF" && fx != "FV" && fx != "VF") Problem("foreign exchange indicator is not FF, FV or VF");
            if ((fx == "FF") != (currency == "USD")) Problem("foreign exchange indicator does not fit the destination currency");
            if (Trim(Get(L, r, "isoDestinationCountryCode")).size() != 2) Problem("destination country is not two letters");
        } else {
            const std::string_view desc = Get(L, r, "companyDescriptiveDate");
            if (desc != "      " && !Digits(desc)) Problem("company descriptive date is neither blank nor a date");
        }
        count_ = hash_ = debit_ = credit_ = 0;
    }

    void CloseEntry() {
        if (!entryOpen_) return;
        entryOpen_ = false;
        const std::size_t at = n_;
        n_ = entryLine_;
        if (indicator_ != (addenda_ > 0 ? '1' : '0'))
            Problem(std::string("addenda record indicator ") + indicator_ + " but " + std::to_string(addenda_) + " addenda follow");
        if (sec_ == "CTX" && announced_ != addenda_)
            Problem("the entry announces " + std::to_string(announced_) + " addenda and has " + std::to_string(addenda_));
        if (sec_ == "IAT") {
            if (announced_ != addenda_)
                Problem("the IAT entry announces " + std::to_string(announced_) + " addenda and has " + std::to_string(addenda_));
            if (addenda_ < 7) Problem("the IAT entry lacks its seven mandatory addenda");
        }
        if ((sec_ == "PPD" || sec_ == "CCD") && addenda_ > 1) Problem("more than one addenda record on a " + sec_ + " entry");
        n_ = at;
    }

    void Entry(std::string_view r) {
        if (!inBatch_) {
            Problem("entry detail outside a batch");
            return;
        }
        CloseEntry();
        const RecordLayout& L = sec_ == "CTX" ? kCtxEntryDetail : sec_ == "IAT" ? kIatEntryDetail : kEntryDetail;
        const std::string_view code = Get(L, r, "transactionCode");
        const int tc = Digits(code) ? static_cast<int>(Number(code)) : -1;
        if (!IsValidTransactionCode(tc)) Problem("transaction code " + std::string(code) + " is not one of NACHA's");
        const bool isDebit = tc % 10 >= 5;
        if (serviceClass_ == "220" && isDebit) Problem("debit entry (code " + std::string(code) + ") in a credits-only batch");
        if (serviceClass_ == "225" && !isDebit) Problem("credit entry (code " + std::string(code) + ") in a debits-only batch");
        const std::string_view rdfi = Get(L, r, "receivingDfi");
        if (!vosk::banking::IsRoutingNumber(rdfi)) Problem("routing number " + std::string(rdfi) + " fails its check digit");
        const std::string_view amount = Get(L, r, "amount");
        if (!Digits(amount)) Problem("amount is not digits");
        const std::int64_t cents = Number(amount);
        if ((tc % 10 == 3 || tc % 10 == 8) && cents != 0) Problem("a prenote carries an amount");
        const std::string_view trace = Get(L, r, "traceNumber");
        if (!Digits(trace)) Problem("trace number is not fifteen digits");
        if (trace.substr(0, 8) != odfi_) Problem("trace number does not begin with the batch's originating DFI");
        if (!lastTrace_.empty() && std::string(trace) <= lastTrace_) Problem("trace number " + std::string(trace) + " does not ascend");
        lastTrace_ = std::string(trace);
        indicator_ = Get(L, r, "addendaRecordIndicator")[0];
        announced_ = sec_ == "CTX" || sec_ == "IAT" ? static_cast<int>(Number(Get(L, r, "numberOfAddenda"))) : 0;
        addenda_ = 0;
        entryOpen_ = true;
        entryLine_ = n_;
        ++count_;
        hash_ += Number(rdfi.substr(0, 8));
        if (isDebit)
            debit_ += cents;
        else
            credit_ += cents;
    }

    void Addenda(std::string_view r) {
        if (!entryOpen_) {
            Problem("addenda record without an entry detail before it");
            return;
        }
        ++addenda_;
        ++count_;
        const std::string_view type = r.substr(1, 2);
        const std::string_view seq = r.substr(87, 7);
        if (seq != std::string_view(lastTrace_).substr(8)) Problem("entry detail sequence number is not the entry's trace sequence");
        if (sec_ == "IAT") {
            const int expected = 9 + addenda_;
            if (addenda_ <= 7 && Number(type) != expected)
                Problem("IAT addenda " + std::string(type) + " where " + std::to_string(expected) + " belongs");
            if (addenda_ > 7 && type != "17" && type != "18") Problem("IAT addenda " + std::string(type) + " after the seven mandatory ones");
            if (addenda_ == 1 && !Digits(r.substr(6, 18))) Problem("foreign payment amount is not digits");
        } else {
            if (type != "05") Problem("addenda type " + std::string(type) + " is not 05");
            const std::string_view n = Get(kAddenda05, r, "addendaSequenceNumber");
            if (Number(n) != addenda_) Problem("addenda sequence number " + std::string(n) + " is not " + std::to_string(addenda_));
            if (sec_ == "CTX" && addenda_ > 9999) Problem("more than 9999 addenda on a CTX entry");
        }
    }

    void BatchControl(std::string_view r) {
        if (!inBatch_) {
            Problem("batch control outside a batch");
            return;
        }
        CloseEntry();
        inBatch_ = false;
        const RecordLayout& L = kBatchControl;
        if (Get(L, r, "serviceClassCode") != serviceClass_) Problem("batch control's service class differs from its header's");
        if (Get(L, r, "companyIdentification") != companyId_) Problem("batch control's company identification differs from its header's");
        if (Get(L, r, "originatingDfi") != odfi_) Problem("batch control's originating DFI differs from its header's");
        if (Get(L, r, "batchNumber") != batchNumber_) Problem("batch control's batch number differs from its header's");
        if (Number(Get(L, r, "entryAddendaCount")) != count_ % 1000000)
            Problem("batch entry/addenda count " + std::string(Get(L, r, "entryAddendaCount")) + " is not " + std::to_string(count_));
        if (Number(Get(L, r, "entryHash")) != hash_ % 10000000000LL)
            Problem("batch entry hash " + std::string(Get(L, r, "entryHash")) + " is not " + std::to_string(hash_ % 10000000000LL));
        if (Number(Get(L, r, "totalDebit")) != debit_ % 1000000000000LL) Problem("batch debit total is not the sum of its debits");
        if (Number(Get(L, r, "totalCredit")) != credit_ % 1000000000000LL) Problem("batch credit total is not the sum of its credits");
        fileCount_ += count_;
        fileHash_ += hash_;
        fileDebit_ += debit_;
        fileCredit_ += credit_;
    }

    void CheckFileControl(const std::string& r) {
        n_ = fileControlLine_;
        const RecordLayout& L = kFileControl;
        if (Number(Get(L, r, "batchCount")) != batchCount_) Problem("batch count is not " + std::to_string(batchCount_));
        const std::int64_t blocks = static_cast<std::int64_t>((lineTotal_ + kBlockingFactor - 1) / kBlockingFactor);
        if (Number(Get(L, r, "blockCount")) != blocks) Problem("block count is not " + std::to_string(blocks));
        if (Number(Get(L, r, "entryAddendaCount")) != fileCount_ % 100000000) Problem("file entry/addenda count is not " + std::to_string(fileCount_));
        if (Number(Get(L, r, "entryHash")) != fileHash_ % 10000000000LL)
            Problem("file entry hash " + std::string(Get(L, r, "entryHash")) + " is not " + std::to_string(fileHash_ % 10000000000LL));
        if (Number(Get(L, r, "totalDebit")) != fileDebit_ % 1000000000000LL) Problem("file debit total is not the sum of its debits");
        if (Number(Get(L, r, "totalCredit")) != fileCredit_ % 1000000000000LL) Problem("file credit total is not the sum of its credits");
        if (Get(L, r, "reserved").find_first_not_of(' ') != std::string_view::npos) Problem("file control's reserved field is not blank");
    }

    std::vector<std::string>& problems_;
    std::size_t n_ = 0;
    bool sawHeader_ = false, sawFileControl_ = false, inBatch_ = false, entryOpen_ = false;
    std::optional<std::string> fileControl_;
    std::size_t fileControlLine_ = 0, lineTotal_ = 0, entryLine_ = 0;
    std::string sec_, serviceClass_, companyId_, odfi_, batchNumber_, lastTrace_;
    char indicator_ = '0';
    int announced_ = 0, addenda_ = 0;
    std::int64_t batchCount_ = 0, count_ = 0, hash_ = 0, debit_ = 0, credit_ = 0;
    std::int64_t fileCount_ = 0, fileHash_ = 0, fileDebit_ = 0, fileCredit_ = 0;
};

}  // namespace

std::vector<std::string> CheckAchFile(std::string_view bytes) {
    std::vector<std::string> problems;
    const std::vector<std::string_view> lines = Lines(bytes, &problems);
    Checker(problems).Run(lines);
    return problems;
}

std::vector<std::string> CtxPaymentTexts(std::string_view bytes) {
    std::vector<std::string> texts;
    bool ctx = false, collecting = false;
    std::string current;
    auto finish = [&] {
        if (collecting) texts.emplace_back(Trim(current));
        collecting = false;
        current.clear();
    };
    for (const std::string_view line : Lines(bytes, nullptr)) {
        if (line.size() != static_cast<std::size_t>(kRecordLength)) continue;
        switch (line[0]) {
        case '5':
            finish();
            ctx = Get(kBatchHeader, line, "standardEntryClassCode") == "CTX";
            break;
        case '6':
            finish();
            collecting = ctx;
            break;
        case '7':
            if (collecting) current += Get(kAddenda05, line, "paymentRelatedInformation");
            break;
        default: finish();
        }
    }
    finish();
    return texts;
}

namespace {

// The number of days from 1970-01-01 (a Thursday) to a date of the Gregorian calendar.
long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A date's day number from "YYYY-MM-DD" (or six digits "YYMMDD" of this century); -1 when the
// text is no date.
long DayNumber(std::string_view text) {
    int y = 0, m = 0, d = 0;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && Digits(text.substr(0, 4)) &&
        Digits(text.substr(5, 2)) && Digits(text.substr(8, 2))) {
        y = static_cast<int>(Number(text.substr(0, 4)));
        m = static_cast<int>(Number(text.substr(5, 2)));
        d = static_cast<int>(Number(text.substr(8, 2)));
    } else if (text.size() == 6 && Digits(text)) {
        y = 2000 + static_cast<int>(Number(text.substr(0, 2)));
        m = static_cast<int>(Number(text.substr(2, 2)));
        d = static_cast<int>(Number(text.substr(4, 2)));
    } else {
        return -1;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) return -1;
    return DaysFromCivil(y, m, d);
}

}  // namespace

std::vector<std::string> CheckAchBankingDays(std::string_view bytes, const std::vector<std::string>& holidays) {
    std::vector<long> closed;
    for (const std::string& h : holidays) {
        const long day = DayNumber(std::string_view(h).substr(0, 10));
        if (day >= 0) closed.push_back(day);
    }
    std::vector<std::string> problems;
    const std::vector<std::string_view> lines = Lines(bytes, nullptr);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view r = lines[i];
        if (r.size() != static_cast<std::size_t>(kRecordLength) || r[0] != '5') continue;
        const RecordLayout& L = Get(kBatchHeader, r, "standardEntryClassCode") == "IAT" ? kIatBatchHeader : kBatchHeader;
        const std::string_view date = Get(L, r, "effectiveEntryDate");
        const long day = DayNumber(date);
        const std::string at = "line " + std::to_string(i + 1) + ": ";
        if (day < 0) {
            problems.push_back(at + "effective entry date " + std::string(date) + " is no date");
            continue;
        }
        const long weekday = ((day % 7) + 11) % 7;  // 0 Sunday ... 6 Saturday (1970-01-01 a Thursday)
        if (weekday == 0 || weekday == 6)
            problems.push_back(at + "effective entry date " + std::string(date) + " is a " +
                               (weekday == 0 ? "Sunday" : "Saturday"));
        else
            for (const long c : closed)
                if (c == day) {
                    problems.push_back(at + "effective entry date " + std::string(date) + " is a bank holiday");
                    break;
                }
    }
    return problems;
}

std::vector<std::string> CheckAchPrenotes(std::string_view bytes, const std::vector<AchPrenote>& expected) {
    // The zero-dollar entries of the PPD and CCD batches: code, routing number and account.
    std::vector<AchPrenote> found;
    std::string sec;
    for (const std::string_view r : Lines(bytes, nullptr)) {
        if (r.size() != static_cast<std::size_t>(kRecordLength)) continue;
        if (r[0] == '5') sec = std::string(Get(kBatchHeader, r, "standardEntryClassCode"));
        if (r[0] != '6' || (sec != "PPD" && sec != "CCD")) continue;
        if (Number(Get(kEntryDetail, r, "amount")) != 0) continue;
        found.push_back({std::string(Get(kEntryDetail, r, "transactionCode")),
                         std::string(Get(kEntryDetail, r, "receivingDfi")),
                         std::string(Trim(Get(kEntryDetail, r, "dfiAccountNumber")))});
    }
    auto trimmed = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        return std::string(Trim(s));
    };
    std::vector<std::string> problems;
    for (const AchPrenote& p : expected) {
        const std::string account = trimmed(p.account);
        bool carried = false;
        for (const AchPrenote& f : found)
            if (f.transactionCode == p.transactionCode && f.routing == p.routing && f.account == account) carried = true;
        if (!carried)
            problems.push_back("no prenotification " + p.transactionCode + " to account " + account + " at " +
                               p.routing);
    }
    return problems;
}

}  // namespace vosk::ach

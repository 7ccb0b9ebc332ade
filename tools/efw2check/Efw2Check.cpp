#include "Efw2Check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "outside/kvtmisc/numbers.h"
#include "outside/taxengine/taxengine.h"

namespace vosk::efw2check {

std::string Fault::Text() const {
    std::string out;
    if (record) out += "record " + std::to_string(record) + " (" + id + ")";
    else out += "file";
    if (start) out += ", positions " + std::to_string(start) + "-" + std::to_string(end);
    if (!field.empty()) out += ", " + field;
    return out + ": " + message;
}

std::vector<Record> Records(std::span<const Input> inputs, const Options& options) {
    std::vector<Record> out;
    std::size_t number = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string_view file = inputs[i].text;
        if (!options.lineEnds) {
            for (std::size_t at = 0; at < file.size(); at += kRecordLength)
                out.push_back({++number, i, file.substr(at, kRecordLength)});
            continue;
        }
        std::size_t at = 0;
        while (at < file.size()) {
            std::size_t end = file.find("\r\n", at);
            if (end == std::string_view::npos) {
                out.push_back({++number, i, file.substr(at), false});
                break;
            }
            out.push_back({++number, i, file.substr(at, end - at)});
            at = end + 2;
        }
    }
    return out;
}

namespace {

// ------------------------------------------------------------------ the year's tax figures

// Social security of a tax year from the tax data: the rate and wage base of the employee's
// entry SS in force on the year's first day.
struct SocialSecurity {
    long long baseCents = 0;
    long long maxTaxCents = 0;  // the rate times the base, to the cent
    double rate = 0;
    std::string source;
};

struct TaxData {
    std::string error;  // why the folder could not be read
    std::vector<tax::Table> tables;
};

const TaxData& LoadTaxData(const std::string& dir) {
    static std::mutex lock;
    static std::map<std::string, TaxData> loaded;
    std::lock_guard<std::mutex> guard(lock);
    auto it = loaded.find(dir);
    if (it != loaded.end()) return it->second;
    TaxData data;
    try {
        data.tables = tax::LoadTaxDataDir(dir);
        if (data.tables.empty()) data.error = "no tax-data entries in " + dir;
    } catch (const std::exception& e) {
        data.error = e.what();
    }
    return loaded.emplace(dir, std::move(data)).first->second;
}

std::optional<SocialSecurity> SocialSecurityOf(const TaxData& data, int year) {
    std::string first = std::to_string(year) + "-01-01";
    for (const auto& t : data.tables) {
        if (t.tcode != "SS" || t.startDate > first || (!t.endDate.empty() && t.endDate < first)) continue;
        if (t.rate <= 0 || t.wageLimit <= 0) continue;
        SocialSecurity ss;
        ss.rate = t.rate;
        ss.baseCents = std::llround(t.wageLimit * 100);
        ss.maxTaxCents = std::llround(::round(t.rate * t.wageLimit, 2) * 100);
        ss.source = t.source;
        return ss;
    }
    return std::nullopt;
}

// -------------------------------------------------------------------------- field values

bool AllOf(std::string_view s, char c) {
    return std::all_of(s.begin(), s.end(), [c](char x) { return x == c; });
}
bool Blank(std::string_view s) { return AllOf(s, ' '); }
bool Digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char x) { return x >= '0' && x <= '9'; });
}
// The keyboard characters the publication's character set allows (blank to tilde).
bool Keyboard(char c) { return c >= 0x20 && c <= 0x7e; }
bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool AlnumChar(char c) { return Upper(c) || Lower(c) || (c >= '0' && c <= '9'); }

std::string_view TrimRight(std::string_view s) {
    std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// A value as a fault quotes it: without its trailing blanks; "blanks" for an empty field.
std::string Quote(std::string_view v) {
    std::string_view t = TrimRight(v);
    if (t.empty()) return "blanks";
    return "\"" + std::string(t) + "\"";
}

// Left-justified: the field is blank, or its first character is not.
bool LeftJustified(std::string_view v) { return v.empty() || v[0] != ' ' || Blank(v); }

long long Cents(std::string_view digits) {
    long long n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

std::string Dollars(long long cents) {
    std::string s = std::to_string(cents / 100) + ".";
    long long c = cents % 100;
    if (c < 10) s += "0";
    return s + std::to_string(c);
}

// "F, N, S or blank": the values in order, a blank field last.
std::string Join(const std::set<std::string>& values) {
    std::vector<std::string> names;
    for (const auto& v : values)
        if (!v.empty()) names.push_back(v);
    if (values.contains("")) names.push_back("blank");
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return out;
}

// Why an e-mail address is not well formed by the publication's rules; "" when it is.
std::string EmailFault(std::string_view v) {
    std::string_view a = TrimRight(v);
    std::size_t at = a.find('@');
    if (at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos) return "it must hold one @";
    if (at == 0 || at + 1 == a.size()) return "it must not begin or end with @";
    if (a.find(' ') != std::string_view::npos) return "it holds a blank";
    if (a.front() == '.' || a.back() == '.') return "it must not begin or end with a period";
    if (a.find("..") != std::string_view::npos) return "it holds consecutive periods";
    std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
    if (local.back() == '.' || domain.front() == '.') return "a period stands next to the @";
    static const std::string_view kLocal = "~!#$%^&*_+{}|?'-=/`.";
    for (char c : local)
        if (!AlnumChar(c) && kLocal.find(c) == std::string_view::npos)
            return std::string("the character ") + c + " left of the @";
    for (std::size_t i = 0; i < domain.size(); ++i) {
        char c = domain[i];
        if (!AlnumChar(c) && c != '-' && c != '.') return std::string("the character ") + c + " right of the @";
        if (c == '-' && (i == 0 || domain[i - 1] == '.' || (i + 1 < domain.size() && domain[i + 1] == '.')))
            return "a hyphen next to the @ or a period";
    }
    std::size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos) return "it has no top-level domain";
    std::string_view top = domain.substr(dot + 1);
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), [](char c) { return Upper(c) || Lower(c); }))
        return "\"" + std::string(top) + "\" is not a top-level domain";
    return "";
}

const std::set<std::string_view> kSubmitterEinNever = {"07", "08", "09", "17", "18", "19", "28",
                                                       "29", "49", "69", "70", "78", "79", "89"};

// -------------------------------------------------------------------------------- checker

// One employer block: its RE's facts and the sums of its records.
struct Block {
    std::size_t reRecord = 0;
    int year = 0;
    bool held = false;  // the table holds the block's tax year
    char employmentCode = ' ';
    std::string jurisdiction = "domestic";
    char sickPay = '0';
    std::map<int, long long> rw, ro, rs;  // sums by the start of the field
    std::set<int> rwBroken, roBroken, rsBroken;
    bool rwUnread = false, roUnread = false;
    long long rwCount = 0, roCount = 0, rsCount = 0;
    std::optional<SocialSecurity> ss;
};

class Checker {
public:
    Checker(std::span<const Input> inputs, const Options& options)
        : inputs_(inputs), options_(options), table_(BuiltInTable()) {
        for (const auto& rule : table_.rules()) {
            if (rule.variant.empty()) ids_.insert(rule.record);
            if (rule.kind == Kind::StateTotal) stateTotals_.insert(rule.totalAt);
        }
    }

    std::vector<Fault> Run() {
        auto records = Records(inputs_, options_);
        for (std::size_t i = 0; i < inputs_.size(); ++i)
            if (inputs_[i].text.empty()) AddFile(i, "the file is empty");
        if (records.empty()) {
            if (inputs_.empty()) AddFile(std::nullopt, "no file was given");
            return faults_;
        }
        // The submitter's record is read with the layout of the first employer's tax year.
        for (const Record& r : records) {
            if (r.text.size() >= 6 && r.text.substr(0, 2) == "RE" && Digits(r.text.substr(2, 4))) {
                firstYear_ = static_cast<int>(Cents(r.text.substr(2, 4)));
                break;
            }
        }
        for (const Record& r : records) {
            std::string_view id = r.text.substr(0, std::min<std::size_t>(2, r.text.size()));
            bool known = ids_.contains(std::string(id));
            if (!Whole(r, id)) {
                // A cut record is still placed, so one short record does not hide the order; its
                // block's totals are not compared, as its amounts could not be read.
                if (known) {
                    Order(r, id);
                    if (id == "RW") block_.rwUnread = true;
                    if (id == "RO") block_.roUnread = true;
                }
                continue;
            }
            if (!known) {
                Add(r, id, "unknown record identifier " + Quote(id));
                continue;
            }
            Order(r, id);
            if (id == "RE") Employer(r);
            Fields(r, id);
        }
        if (last_ != "RF") AddFile(std::nullopt, "no RF record ends the submission");
        // In record order, each record's faults by position, the submission's own last.
        std::stable_sort(faults_.begin(), faults_.end(), [](const Fault& a, const Fault& b) {
            return std::make_tuple(a.record == 0, a.record, a.start) < std::make_tuple(b.record == 0, b.record, b.start);
        });
        return faults_;
    }

private:
    // ------------------------------------------------------------------------ faults

    void Add(const Record& r, std::string_view id, std::string message, const FieldRule* f = nullptr) {
        Fault fault;
        if (inputs_.size() > 1) fault.file = inputs_[r.input].name;
        fault.record = r.number;
        fault.id = std::string(id);
        if (f) {
            fault.start = f->start;
            fault.end = f->end;
            fault.field = f->name;
        }
        fault.message = std::move(message);
        faults_.push_back(std::move(fault));
    }
    void AddFile(std::optional<std::size_t> input, std::string message) {
        Fault fault;
        if (input && inputs_.size() > 1) fault.file = inputs_[*input].name;
        fault.message = std::move(message);
        faults_.push_back(std::move(fault));
    }

    // ---------------------------------------------------------------------- structure

    bool Whole(const Record& r, std::string_view id) {
        if (r.text.size() != static_cast<std::size_t>(kRecordLength)) {
            Add(r, id, "the record is " + std::to_string(r.text.size()) + " characters, not 512" +
                           (options_.lineEnds ? " before its CR LF" : ""));
            return false;
        }
        if (!r.ended) {
            Add(r, id, "the record does not end with CR LF");
            return false;
        }
        if (options_.lineEnds && r.text.find_first_of("\r\n") != std::string_view::npos) {
            Add(r, id, "a lone CR or LF inside the record");
            return false;
        }
        return true;
    }

    // RA; then per employer RE, each RW with its RO and RS records, RT, RU when the block has RO
    // records, RV when it has RS records; RF once, last.
    void Order(const Record& r, std::string_view id) {
        static const std::map<std::string, std::set<std::string>, std::less<>> kNext = {
            {"", {"RA"}},
            {"RA", {"RE"}},
            {"RE", {"RW"}},
            {"RW", {"RW", "RO", "RS", "RT"}},
            {"RO", {"RW", "RS", "RT"}},
            {"RS", {"RW", "RS", "RT"}},
            {"RT", {"RU", "RV", "RE", "RF"}},
            {"RU", {"RV", "RE", "RF"}},
            {"RV", {"RE", "RF"}},
            {"RF", {}},
        };
        const auto& allowed = kNext.at(last_);
        if (!allowed.contains(std::string(id))) {
            std::string expected;
            for (const auto& n : allowed) expected += (expected.empty() ? "" : ", ") + n;
            Add(r, id, std::string(id) + " after " + (last_.empty() ? "the submission's start" : last_) +
                           (expected.empty() ? ": nothing may follow RF" : ": expected " + expected));
        }
        if ((id == "RE" || id == "RF" || id == "RV") && (last_ == "RT") && block_.roCount)
            Add(r, id, "the block has " + std::to_string(block_.roCount) + " RO records but no RU record");
        if (id == "RU" && block_.roCount == 0) Add(r, id, "an RU record in a block without RO records");
        if (id == "RV" && block_.rsCount == 0) Add(r, id, "an RV record in a block without RS records");
        if (id == "RE") {
            block_ = Block();
            block_.reRecord = r.number;
        } else if (id == "RW") {
            ++block_.rwCount;
            ++fileRw_;
        } else if (id == "RO") {
            ++block_.roCount;
        } else if (id == "RS") {
            ++block_.rsCount;
        }
        last_ = std::string(id);
    }

    // The block's tax year, employment code, jurisdiction and sick pay indicator from its RE.
    void Employer(const Record& r) {
        std::string_view year = r.text.substr(2, 4);
        if (Digits(year)) block_.year = static_cast<int>(Cents(year));
        block_.held = block_.year && table_.HoldsYear(block_.year);
        block_.employmentCode = r.text[218];
        block_.jurisdiction = r.text[219] == ' ' ? "domestic" : std::string(1, r.text[219]);
        block_.sickPay = r.text[220];
        const FieldRule* yf = table_.At("RE", 3, table_.LastYear());
        if (!block_.year) {
            Add(r, "RE", Quote(year) + " is not a year; the block's fields are not read", yf);
            return;
        }
        if (!block_.held) {
            Add(r, "RE",
                "no field table for tax year " + std::to_string(block_.year) + " (the table holds " +
                    std::to_string(table_.FirstYear()) + "-" + std::to_string(table_.LastYear()) +
                    "); the block's fields are not read",
                yf);
            return;
        }
        std::string dir = options_.taxDataDir.empty() ? VOSK_TAXDATA_DIR : options_.taxDataDir;
        const TaxData& data = LoadTaxData(dir);
        if (!data.error.empty()) {
            Add(r, "RE", "the tax data cannot be read: " + data.error, yf);
            return;
        }
        block_.ss = SocialSecurityOf(data, block_.year);
        if (!block_.ss)
            Add(r, "RE",
                "the tax data (" + dir + ") holds no social security entry SS for " + std::to_string(block_.year) +
                    ", so its wages and tax cannot be checked",
                yf);
    }

    int YearOf(std::string_view id) const {
        if (id == "RA") return firstYear_ && table_.HoldsYear(firstYear_) ? firstYear_ : table_.LastYear();
        if (!block_.reRecord) return table_.LastYear();  // records before any RE: placed wrongly already
        return block_.held ? block_.year : 0;
    }

    // ------------------------------------------------------------------------- fields

    void Fields(const Record& r, std::string_view id) {
        int year = YearOf(id);
        if (!year) return;
        std::string variant;
        if (!options_.state.empty() && table_.HasVariant(id, options_.state)) variant = options_.state;
        values_.clear();
        amounts_.clear();
        auto key = std::make_tuple(std::string(id), variant, year);
        auto cached = layouts_.find(key);
        if (cached == layouts_.end()) cached = layouts_.emplace(key, table_.Fields(id, variant, year)).first;
        for (const FieldRule* f : cached->second) {
            std::string_view v = r.text.substr(f->start - 1, f->width());
            values_[f->start] = {f, v};
            Field(r, id, *f, v, year);
        }
        if (id == "RS") StateSums(r, year);
        if (id == "RA") Submitter(r, year);
        else if (id == "RE") EmployerRules(r, year);
        else if (id == "RW") Employee(r, year);
        else if (id == "RO") Optional(r);
        else if (id == "RS") State(r);
        else if (id == "RT" && variant.empty()) TotalRules(r);
        if (id == "RA" || id == "RE" || id == "RW" || id == "RS") Addresses(r, year);
    }

    void Field(const Record& r, std::string_view id, const FieldRule& f, std::string_view v, int year) {
        Kind kind = f.kind;
        if (f.federalOnly && !options_.state.empty()) kind = Kind::Printable;
        auto bad = [&](const std::string& what) { Add(r, id, what, &f); };
        // Every field holds keyboard characters only.
        for (char c : v) {
            if (!Keyboard(c)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
                bad(std::string("a character that is not in the character set (byte ") + hex + ")");
                return;
            }
        }
        bool blank = Blank(v);
        switch (kind) {
        case Kind::Const:
            if (v != f.param) bad(Quote(v) + " where the record identifier is \"" + f.param + "\"");
            return;
        case Kind::Blank:
            if (options_.blanksChecked && !blank) bad(Quote(v) + " where the field must be blank");
            return;
        case Kind::Alnum:
        case Kind::Free:
            if (std::any_of(v.begin(), v.end(), Lower)) bad(Quote(v) + " is not upper case");
            else if (kind == Kind::Alnum && !LeftJustified(v)) bad(Quote(v) + " is not left-justified");
            break;
        case Kind::Printable:
            break;
        case Kind::Email:
            if (!LeftJustified(v)) bad(Quote(v) + " is not left-justified");
            else if (!blank) {
                std::string why = EmailFault(v);
                if (!why.empty()) bad(Quote(v) + " is not a well-formed e-mail address: " + why);
            }
            break;
        case Kind::Phone: {
            std::string_view t = TrimRight(v);
            if (!blank && (!LeftJustified(v) || !Digits(t))) bad(Quote(v) + " is not digits only, left-justified");
            break;
        }
        case Kind::UserId:
            if (!blank && (v.find(' ') != std::string_view::npos || std::any_of(v.begin(), v.end(), Lower)))
                bad(Quote(v) + " is not an eight-character user id (upper case, no blanks)");
            break;
        case Kind::Vendor:
            if (!blank && !Digits(v)) bad(Quote(v) + " is not a four-digit vendor code");
            return;  // its rule with the software code is the submitter's
        case Kind::Wfid:
            if (std::any_of(v.begin(), v.end(), Lower)) bad(Quote(v) + " is not upper case");
            return;  // its rule with the resub indicator is the submitter's
        case Kind::Ein:
            if ((f.param == "agent" || f.param == "other") && blank) return;
            if (!Digits(v)) bad(Quote(v) + " is not nine digits");
            else if (kSubmitterEinNever.contains(v.substr(0, 2)) || (f.param != "submitter" && v.substr(0, 2) == "00"))
                bad(Quote(v) + " begins with " + std::string(v.substr(0, 2)) + ", which no EIN does");
            return;
        case Kind::Ssn:
            if (!Digits(v)) bad(Quote(v) + " is not nine digits (zeros when not known)");
            else if (v[0] == '9' || v.substr(0, 3) == "666") bad(Quote(v) + " begins with 9 or 666, which no SSN does");
            return;
        case Kind::Year:
            if (!Digits(v)) bad(Quote(v) + " is not a year");
            return;
        case Kind::Code:
            if (!f.values.contains(std::string(blank ? "" : v)))
                bad(Quote(v) + " is not " + (f.values.size() > 12 ? "a code the field allows" : "one of " + Join(f.values)));
            return;
        case Kind::State:
            if (!blank && !f.values.contains(std::string(v))) bad(Quote(v) + " is not a postal abbreviation");
            return;  // required: with the address
        case Kind::Zip:
            if (!blank && !Digits(v)) bad(Quote(v) + " is not five digits");
            return;  // required: with the address
        case Kind::Zip4:
            if (!blank && !Digits(v)) bad(Quote(v) + " is not four digits");
            return;
        case Kind::Country:
            if (!blank && !std::all_of(v.begin(), v.end(), Upper)) bad(Quote(v) + " is not a country code");
            return;
        case Kind::DigitsOrBlank:
            if (!blank && !Digits(v)) bad(Quote(v) + " is neither digits nor blank");
            return;
        case Kind::Money:
        case Kind::Total:
        case Kind::StateTotal:
            Amount(r, id, f, v);
            return;
        case Kind::Count:
            CountField(r, id, f, v);
            return;
        }
        if (blank && f.RequiredIn(year)) bad("a required field is blank");
    }

    // A money field: digits only. Its amount goes to the block's sums (RW, RO, RS) or is compared
    // with them (RT, RU and the states' totals).
    void Amount(const Record& r, std::string_view id, const FieldRule& f, std::string_view v) {
        if (!Digits(v)) {
            Add(r, id,
                Blank(v) ? "blank where an amount stands (zeros when there is none)"
                         : Quote(v) + " is not an amount (digits only, right-justified and zero-filled)",
                &f);
            if (id == "RW") block_.rwBroken.insert(f.start);
            if (id == "RO") block_.roBroken.insert(f.start);
            return;
        }
        long long cents = Cents(v);
        amounts_[f.start] = cents;
        if (id == "RW") block_.rw[f.start] += cents;
        if (id == "RO") block_.ro[f.start] += cents;
        if (f.kind == Kind::Total) {
            bool rw = f.totalOf == "RW";
            if (rw ? block_.rwUnread : block_.roUnread) return;
            if ((rw ? block_.rwBroken : block_.roBroken).contains(f.totalAt)) return;
            const auto& sums = rw ? block_.rw : block_.ro;
            auto it = sums.find(f.totalAt);
            long long sum = it == sums.end() ? 0 : it->second;
            const FieldRule* of = table_.At(f.totalOf, f.totalAt, YearOf(id));
            if (sum != cents)
                Add(r, id,
                    Dollars(cents) + " is not the total of the block's " + f.totalOf + " records (positions " +
                        std::to_string(f.totalAt) + "-" + std::to_string(of ? of->end : f.totalAt) + "), " +
                        Dollars(sum),
                    &f);
        }
        if (f.kind == Kind::StateTotal) {
            bool block = id == "RT";
            if ((block ? block_.rsBroken : fileRsBroken_).contains(f.totalAt)) return;
            const auto& sums = block ? block_.rs : fileRs_;
            auto it = sums.find(f.totalAt);
            long long sum = it == sums.end() ? 0 : it->second;
            if (sum != cents)
                Add(r, id,
                    Dollars(cents) + " is not the total of the " + (block ? "block's" : "file's") + " RS records, " +
                        Dollars(sum),
                    &f);
        }
    }

    void CountField(const Record& r, std::string_view id, const FieldRule& f, std::string_view v) {
        if (!Digits(v)) {
            Add(r, id, Quote(v) + " is not a count (digits only, right-justified and zero-filled)", &f);
            return;
        }
        long long n = Cents(v);
        long long want = f.param == "RW" ? block_.rwCount : f.param == "RO" ? block_.roCount : fileRw_;
        std::string of = f.param == "RW"   ? "RW records in the block"
                         : f.param == "RO" ? "RO records in the block"
                                           : "RW records in the submission";
        if (n != want) Add(r, id, std::to_string(n) + " where the " + of + " are " + std::to_string(want), &f);
    }

    // ---------------------------------------------------------------- record rules

    struct Value {
        const FieldRule* field = nullptr;
        std::string_view text;
    };
    const Value& At(int start) const {
        static const Value none;
        auto it = values_.find(start);
        return it == values_.end() ? none : it->second;
    }
    // The amount of the money field at `start`, when it could be read.
    std::optional<long long> Money(int start) const {
        auto it = amounts_.find(start);
        if (it == amounts_.end()) return std::nullopt;
        return it->second;
    }

    void Submitter(const Record& r, int) {
        const Value &vendor = At(20), &software = At(36), &resub = At(29), &wfid = At(30);
        if (vendor.field && software.field) {
            if (software.text == "99" && Blank(vendor.text))
                Add(r, "RA", "blank, but the software code is 99 (off-the-shelf software)", vendor.field);
            if (software.text != "99" && !Blank(vendor.text))
                Add(r, "RA", Quote(vendor.text) + " where the field is blank unless the software code is 99",
                    vendor.field);
        }
        if (resub.field && wfid.field) {
            if (resub.text == "1" && Blank(wfid.text))
                Add(r, "RA", "blank, but the resub indicator is 1", wfid.field);
            if (resub.text != "1" && !Blank(wfid.text))
                Add(r, "RA", Quote(wfid.text) + " where the field is blank unless the resub indicator is 1", wfid.field);
        }
    }

    void EmployerRules(const Record& r, int year) {
        const Value &agent = At(7), &agentFor = At(17), &kind = At(174), &employment = At(219),
                    &jurisdiction = At(220);
        if (agent.field && agentFor.field) {
            if (agent.text == "1" && Blank(agentFor.text))
                Add(r, "RE", "blank, but the agent indicator is 1 (2678 agent)", agentFor.field);
            if (agent.text != "1" && !Blank(agentFor.text))
                Add(r, "RE", Quote(agentFor.text) + " where the field is blank unless the agent indicator is 1",
                    agentFor.field);
        }
        if (kind.field && jurisdiction.field) {
            if (jurisdiction.text == "P" && !Blank(kind.text))
                Add(r, "RE", Quote(kind.text) + " where the field is blank for Puerto Rico (tax jurisdiction P)",
                    kind.field);
            if (jurisdiction.text != "P" && Blank(kind.text) && kind.field->RequiredIn(year))
                Add(r, "RE", "a required field is blank", kind.field);
        }
        if (employment.field && jurisdiction.field && employment.text == "X" && !Blank(jurisdiction.text))
            Add(r, "RE", "railroad reporting (X) does not apply to Puerto Rico and territorial employers",
                employment.field);
    }

    void Employee(const Record& r, int year) {
        auto f = [&](int start) { return At(start).field; };
        auto ssWages = Money(210), ssTax = Money(221), medWages = Money(232), medTax = Money(243), tips = Money(254);
        char code = block_.employmentCode;
        if (code == 'Q' || code == 'X') {
            const char* why = code == 'Q' ? "Q (Medicare qualified government employment)" : "X (railroad)";
            for (auto [start, amount] : {std::pair{210, ssWages}, {221, ssTax}, {254, tips}})
                if (amount && *amount)
                    Add(r, "RW", Dollars(*amount) + " where the employer's employment code " + why + " reports zeros",
                        f(start));
            if (code == 'X')
                for (auto [start, amount] : {std::pair{232, medWages}, {243, medTax}})
                    if (amount && *amount)
                        Add(r, "RW", Dollars(*amount) + " where the employer's employment code " + why + " reports zeros",
                            f(start));
        }
        if (ssTax && ssWages && tips && *ssTax > 0 && *ssWages == 0 && *tips == 0 && code != 'Q' && code != 'X')
            Add(r, "RW", Dollars(*ssTax) + " of social security tax with no social security wages or tips", f(221));
        if (medTax && medWages && *medTax > 0 && *medWages == 0)
            Add(r, "RW", Dollars(*medTax) + " of Medicare tax with no Medicare wages and tips", f(243));
        if (medWages && ssWages && tips && *medWages < *ssWages + *tips)
            Add(r, "RW",
                Dollars(*medWages) + " is less than the social security wages and tips, " + Dollars(*ssWages + *tips),
                f(232));
        if (block_.ss && ssWages && tips && *ssWages + *tips > block_.ss->baseCents)
            Add(r, "RW",
                "social security wages and tips of " + Dollars(*ssWages + *tips) + " exceed the " +
                    std::to_string(year) + " wage base, " + Dollars(block_.ss->baseCents) + " (tax data SS: " +
                    block_.ss->source + ")",
                f(210));
        if (block_.ss && ssTax && *ssTax > block_.ss->maxTaxCents)
            Add(r, "RW",
                Dollars(*ssTax) + " exceeds the " + std::to_string(year) + " rate times the wage base, " +
                    Dollars(block_.ss->maxTaxCents) + " (tax data SS: " + block_.ss->source + ")",
                f(221));
        if (code == 'H') {
            const auto& minimums = HouseholdMinimums();
            auto min = minimums.find(year);
            if (min == minimums.end()) {
                Add(r, "RW", "no minimum household covered wages for " + std::to_string(year) + " in efw2-years.tsv",
                    f(210));
            } else {
                if (ssWages && tips && *ssWages + *tips > 0 && *ssWages + *tips < min->second)
                    Add(r, "RW",
                        "household social security wages and tips of " + Dollars(*ssWages + *tips) +
                            " are below the year's minimum covered wages, " + Dollars(min->second) +
                            " (report zeros)",
                        f(210));
                if (medWages && *medWages > 0 && *medWages < min->second)
                    Add(r, "RW",
                        "household Medicare wages of " + Dollars(*medWages) +
                            " are below the year's minimum covered wages, " + Dollars(min->second) + " (report zeros)",
                        f(232));
            }
        }
        const Value& sick = At(489);
        if (sick.field && sick.text == "1" && block_.sickPay != '1')
            Add(r, "RW", "third-party sick pay in a block whose RE does not say so (position 221 is not 1)", sick.field);
        Applies(r, "RW");
    }

    void Optional(const Record& r) {
        std::string_view rest = r.text.substr(2);
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '0'; }))
            Add(r, "RO", "an RO record with nothing to report (only blanks and zeros)");
        Applies(r, "RO");
    }

    void State(const Record& r) {
        if (Blank(r.text.substr(2))) Add(r, "RS", "an RS record with nothing after its identifier");
    }

    // The state amounts the states' own total records add up (state taxable wages and tax), into
    // the block's and the file's sums; an amount that cannot be read leaves its totals unchecked.
    void StateSums(const Record& r, int year) {
        for (int start : stateTotals_) {
            const FieldRule* f = table_.At("RS", start, year);
            if (!f) continue;
            std::string_view v = r.text.substr(f->start - 1, f->width());
            if (!Digits(v)) {
                block_.rsBroken.insert(start);
                fileRsBroken_.insert(start);
                continue;
            }
            block_.rs[start] += Cents(v);
            fileRs_[start] += Cents(v);
        }
    }

    // An amount in a field that does not apply to the employees of the block's jurisdiction.
    void Applies(const Record& r, std::string_view id) {
        for (const auto& [start, cents] : amounts_) {
            const FieldRule* f = At(start).field;
            if (!f || f->applies.empty() || !cents || f->applies.contains(block_.jurisdiction)) continue;
            std::string who = block_.jurisdiction == "domestic" ? "a W-2 employer (tax jurisdiction blank)"
                                                                : "tax jurisdiction " + block_.jurisdiction;
            Add(r, std::string(id), Dollars(cents) + " in a field that does not apply to the employees of " + who, f);
        }
    }

    void TotalRules(const Record& r) {
        auto ssWages = Money(40), medWages = Money(70), tips = Money(100);
        if (ssWages && medWages && tips && *medWages < *ssWages + *tips)
            Add(r, "RT",
                Dollars(*medWages) + " is less than the total social security wages and tips, " +
                    Dollars(*ssWages + *tips),
                At(70).field);
    }

    // Each address of the record: a United States address (state and ZIP code) or a foreign one
    // (country code), not both; a required address is one or the other.
    void Addresses(const Record& r, int year) {
        std::string_view id = r.text.substr(0, 2);
        std::map<std::string, const Value*> state, zip, country;
        for (const auto& [start, value] : values_) {
            if (value.field->federalOnly && !options_.state.empty()) continue;  // the state's own field
            if (value.field->kind == Kind::State) state[value.field->param] = &value;
            if (value.field->kind == Kind::Zip) zip[value.field->param] = &value;
            if (value.field->kind == Kind::Country) country[value.field->param] = &value;
        }
        for (const auto& [group, s] : state) {
            const Value* z = zip.count(group) ? zip[group] : nullptr;
            const Value* c = country.count(group) ? country[group] : nullptr;
            bool foreign = c && !Blank(c->text);
            bool domestic = !Blank(s->text) || (z && !Blank(z->text));
            if (foreign && domestic)
                Add(r, std::string(id), Quote(c->text) + " with a United States address (a state or ZIP code)", c->field);
            if (foreign) continue;
            if (Blank(s->text) && s->field->RequiredIn(year)) Add(r, std::string(id), "a required field is blank", s->field);
            if (z && Blank(z->text) && z->field->RequiredIn(year))
                Add(r, std::string(id), "a required field is blank", z->field);
        }
    }

    std::span<const Input> inputs_;
    Options options_;
    const FieldTable& table_;
    std::set<std::string> ids_;   // the records the table holds
    std::set<int> stateTotals_;   // the RS fields the states' own totals add up
    std::map<std::tuple<std::string, std::string, int>, std::vector<const FieldRule*>> layouts_;
    std::vector<Fault> faults_;
    std::string last_;
    int firstYear_ = 0;
    Block block_;
    long long fileRw_ = 0;
    std::map<int, long long> fileRs_;
    std::set<int> fileRsBroken_;
    std::map<int, Value> values_;          // the record's fields by start
    std::map<int, long long> amounts_;     // the record's amounts read, by start
};

}  // namespace

std::vector<Fault> Check(std::span<const Input> inputs, const Options& options) {
    return Checker(inputs, options).Run();
}

std::vector<Fault> Check(std::string_view file, const Options& options) {
    Input input{"", file};
    return Checker(std::span<const Input>(&input, 1), options).Run();
}

}  // namespace vosk::efw2check

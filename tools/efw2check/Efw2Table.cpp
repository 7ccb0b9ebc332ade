#include "Efw2Table.h"

#include <algorithm>
#include <charconv>

namespace vosk::efw2check {

// The data files' texts (efw2-fields.tsv, efw2-years.tsv), compiled in by the build.
extern const char kFieldsTsv[];
extern const char kYearsTsv[];

namespace {

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        std::size_t next = s.find(sep, at);
        out.emplace_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return out;
        at = next + 1;
    }
}

bool ToInt(std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

[[noreturn]] void Fail(const std::string& name, int line, const std::string& what) {
    throw TableError(name + ":" + std::to_string(line) + ": " + what);
}

struct KindName {
    std::string_view name;
    Kind kind;
    bool takesParam;
};

constexpr KindName kKinds[] = {
    {"const", Kind::Const, true},     {"blank", Kind::Blank, false},
    {"alnum", Kind::Alnum, false},    {"free", Kind::Free, false},
    {"printable", Kind::Printable, false}, {"email", Kind::Email, false},
    {"phone", Kind::Phone, false},    {"userid", Kind::UserId, false},
    {"vendor", Kind::Vendor, false},  {"wfid", Kind::Wfid, false},
    {"ein", Kind::Ein, true},         {"ssn", Kind::Ssn, false},
    {"year", Kind::Year, false},      {"code", Kind::Code, true},
    {"state", Kind::State, true},     {"zip", Kind::Zip, true},
    {"zip4", Kind::Zip4, false},      {"country", Kind::Country, true},
    {"digits-or-blank", Kind::DigitsOrBlank, false}, {"money", Kind::Money, false},
    {"total", Kind::Total, true},     {"state-total", Kind::StateTotal, true},
    {"count", Kind::Count, true},
};

const std::set<std::string> kJurisdictions = {"domestic", "P", "V", "G", "S", "N"};
const std::set<std::string> kEinWho = {"submitter", "employer", "agent", "other"};
const std::set<std::string> kCountOf = {"RW", "RO", "RW-file"};
const std::set<std::string> kRecords = {"RA", "RE", "RW", "RO", "RS", "RT", "RU", "RV", "RF"};

}  // namespace

long long ParseCents(std::string_view s) {
    std::size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot), fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
    if (whole.empty() || fraction.size() > 2) return -1;
    long long cents = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return -1;
        cents = cents * 10 + (c - '0');
    }
    std::string f(fraction);
    f.resize(2, '0');
    for (char c : f) {
        if (c < '0' || c > '9') return -1;
        cents = cents * 10 + (c - '0');
    }
    return cents;
}

FieldTable FieldTable::Parse(std::string_view text, const std::string& name) {
    FieldTable table;
    std::map<std::string, std::set<std::string>, std::less<>> sets;
    bool header = false;
    int lineNo = 0;
    for (const std::string& raw : Split(text, '\n')) {
        ++lineNo;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto cols = Split(line, '\t');
        if (cols[0] == "@set") {
            if (cols.size() != 4) Fail(name, lineNo, "a set is @set, its name, its values and its source");
            auto values = Split(cols[2], '|');
            sets[cols[1]] = {values.begin(), values.end()};
            continue;
        }
        if (!header) {
            if (line != "record\tstart\tend\tname\tkind\trequired\tapplies\tyears\tsection")
                Fail(name, lineNo, "the header is not the table's nine columns");
            header = true;
            continue;
        }
        if (cols.size() != 9) Fail(name, lineNo, "a row has nine columns, not " + std::to_string(cols.size()));
        FieldRule r;
        r.line = lineNo;
        std::size_t dot = cols[0].find('.');
        r.record = cols[0].substr(0, dot);
        if (dot != std::string::npos) r.variant = cols[0].substr(dot + 1);
        if (!kRecords.contains(r.record)) Fail(name, lineNo, "unknown record \"" + cols[0] + "\"");
        if (!ToInt(cols[1], r.start) || !ToInt(cols[2], r.end) || r.start < 1 || r.end > kRecordLength ||
            r.end < r.start)
            Fail(name, lineNo, "positions " + cols[1] + "-" + cols[2] + " are not within 1-512");
        r.name = cols[3];
        if (r.name.empty()) Fail(name, lineNo, "a field without a name");

        std::string kind = cols[4], param;
        if (std::size_t colon = kind.find(':'); colon != std::string::npos) {
            param = kind.substr(colon + 1);
            kind = kind.substr(0, colon);
        }
        auto known = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& k) { return k.name == kind; });
        if (known == std::end(kKinds)) Fail(name, lineNo, "unknown kind \"" + cols[4] + "\"");
        if (known->takesParam == param.empty()) Fail(name, lineNo, "kind \"" + cols[4] + "\" is not of its form");
        r.kind = known->kind;
        r.param = param;
        switch (r.kind) {
        case Kind::Const:
            if (static_cast<int>(param.size()) != r.width()) Fail(name, lineNo, "the constant does not fill its field");
            break;
        case Kind::Code:
            for (const std::string& v : Split(param, '|')) {
                if (v.starts_with('@')) {
                    auto set = sets.find(v.substr(1));
                    if (set == sets.end()) Fail(name, lineNo, "unknown set \"" + v + "\"");
                    for (const auto& s : set->second) {
                        if (static_cast<int>(s.size()) != r.width()) Fail(name, lineNo, "\"" + s + "\" does not fill the field");
                        r.values.insert(s);
                    }
                } else if (v == "BLANK") {
                    r.values.insert("");
                } else {
                    if (static_cast<int>(v.size()) != r.width()) Fail(name, lineNo, "\"" + v + "\" does not fill the field");
                    r.values.insert(v);
                }
            }
            break;
        case Kind::State: {
            auto set = sets.find("STATES");
            if (set == sets.end()) Fail(name, lineNo, "a state field before the set STATES");
            r.values = set->second;
            break;
        }
        case Kind::Ein:
            if (!kEinWho.contains(param)) Fail(name, lineNo, "unknown EIN \"" + param + "\"");
            break;
        case Kind::Count:
            if (!kCountOf.contains(param)) Fail(name, lineNo, "unknown count \"" + param + "\"");
            break;
        case Kind::Total:
            r.totalOf = param.substr(0, 2);
            if ((r.totalOf != "RW" && r.totalOf != "RO") || !ToInt(std::string_view(param).substr(2), r.totalAt))
                Fail(name, lineNo, "a total names RW or RO and a position, not \"" + param + "\"");
            break;
        case Kind::StateTotal:
            if (!ToInt(param, r.totalAt)) Fail(name, lineNo, "a state total names a position of RS");
            break;
        default:
            break;
        }

        if (cols[5] == "yes") r.requiredFrom = 1;
        else if (cols[5] == "no") r.requiredFrom = 0;
        else if (!ToInt(cols[5], r.requiredFrom)) Fail(name, lineNo, "required is yes, no or a year");

        if (cols[6] == "federal") {
            r.federalOnly = true;
        } else if (cols[6] != "all") {
            for (const std::string& j : Split(cols[6], ' ')) {
                if (!kJurisdictions.contains(j)) Fail(name, lineNo, "unknown jurisdiction \"" + j + "\"");
                r.applies.insert(j);
            }
            if (r.kind != Kind::Money) Fail(name, lineNo, "only a money field names the jurisdictions it applies to");
        }

        auto years = Split(cols[7], '-');
        if (years.size() != 2 || !ToInt(years[0], r.yearFrom) || !ToInt(years[1], r.yearTo) || r.yearTo < r.yearFrom)
            Fail(name, lineNo, "years are FROM-TO, not \"" + cols[7] + "\"");
        r.section = cols[8];
        if (r.section.empty()) Fail(name, lineNo, "a field without its section");
        table.rules_.push_back(std::move(r));
    }
    if (table.rules_.empty()) Fail(name, lineNo, "the table has no fields");

    table.firstYear_ = table.rules_.front().yearFrom;
    table.lastYear_ = table.rules_.front().yearTo;
    for (const auto& r : table.rules_) {
        table.firstYear_ = std::min(table.firstYear_, r.yearFrom);
        table.lastYear_ = std::max(table.lastYear_, r.yearTo);
    }
    // Each record of each year: its fields in order, from 1 to 512 without a gap or an overlap.
    std::set<std::pair<std::string, std::string>> records;
    for (const auto& r : table.rules_) records.insert({r.record, r.variant});
    for (int year = table.firstYear_; year <= table.lastYear_; ++year) {
        for (const auto& [record, variant] : records) {
            auto fields = table.Fields(record, variant, year);
            if (fields.empty()) {
                if (variant.empty())
                    throw TableError(name + ": record " + record + " has no fields for " + std::to_string(year));
                continue;
            }
            int next = 1;
            for (const FieldRule* f : fields) {
                if (f->start != next)
                    Fail(name, f->line, record + (variant.empty() ? "" : "." + variant) + " " + std::to_string(year) +
                                            ": " + (f->start < next ? "overlaps" : "leaves a gap before") + " position " +
                                            std::to_string(f->start));
                next = f->end + 1;
            }
            if (next != kRecordLength + 1)
                Fail(name, fields.back()->line, record + " " + std::to_string(year) + " ends at " + std::to_string(next - 1));
            if (fields.front()->kind != Kind::Const || fields.front()->start != 1 || fields.front()->param != record)
                Fail(name, fields.front()->line, record + " does not begin with its identifier");
        }
        // A total must name a money field of its year's RW or RO; a state total an RS field.
        for (const auto& r : table.rules_) {
            if (year < r.yearFrom || year > r.yearTo) continue;
            if (r.kind == Kind::Total) {
                const FieldRule* of = table.At(r.totalOf, r.totalAt, year);
                if (!of || of->kind != Kind::Money)
                    Fail(name, r.line, "the total names " + r.totalOf + " " + std::to_string(r.totalAt) +
                                           ", which is not a money field in " + std::to_string(year));
            }
            if (r.kind == Kind::StateTotal && !table.At("RS", r.totalAt, year))
                Fail(name, r.line, "the state total names RS " + std::to_string(r.totalAt) + ", no field");
        }
    }
    return table;
}

std::vector<const FieldRule*> FieldTable::Fields(std::string_view record, std::string_view variant, int year) const {
    std::vector<const FieldRule*> out;
    for (const auto& r : rules_)
        if (r.record == record && r.variant == variant && year >= r.yearFrom && year <= r.yearTo) out.push_back(&r);
    std::sort(out.begin(), out.end(), [](const FieldRule* a, const FieldRule* b) { return a->start < b->start; });
    return out;
}

const FieldRule* FieldTable::At(std::string_view record, int start, int year) const {
    for (const auto& r : rules_)
        if (r.record == record && r.variant.empty() && r.start == start && year >= r.yearFrom && year <= r.yearTo)
            return &r;
    return nullptr;
}

bool FieldTable::HoldsYear(int year) const {
    return std::any_of(rules_.begin(), rules_.end(),
                       [&](const FieldRule& r) { return r.variant.empty() && year >= r.yearFrom && year <= r.yearTo; });
}

bool FieldTable::HasVariant(std::string_view record, std::string_view variant) const {
    return std::any_of(rules_.begin(), rules_.end(),
                       [&](const FieldRule& r) { return r.record == record && r.variant == variant; });
}

std::map<int, long long> ParseYears(std::string_view text, const std::string& name) {
    std::map<int, long long> out;
    bool header = false;
    int lineNo = 0;
    for (const std::string& raw : Split(text, '\n')) {
        ++lineNo;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!header) {
            if (line != "year\thouseholdMinimum\tsource") Fail(name, lineNo, "the header is not year, householdMinimum, source");
            header = true;
            continue;
        }
        auto cols = Split(line, '\t');
        int year = 0;
        if (cols.size() != 3 || !ToInt(cols[0], year)) Fail(name, lineNo, "a row is a year, a figure and its source");
        long long cents = ParseCents(cols[1]);
        if (cents < 0) Fail(name, lineNo, "\"" + cols[1] + "\" is not dollars and cents");
        if (cols[2].empty()) Fail(name, lineNo, "a figure without its source");
        if (!out.emplace(year, cents).second) Fail(name, lineNo, "the year " + cols[0] + " twice");
    }
    return out;
}

const FieldTable& BuiltInTable() {
    static const FieldTable table = FieldTable::Parse(kFieldsTsv, "efw2-fields.tsv");
    return table;
}

const std::map<int, long long>& HouseholdMinimums() {
    static const std::map<int, long long> years = ParseYears(kYearsTsv, "efw2-years.tsv");
    return years;
}

}  // namespace vosk::efw2check

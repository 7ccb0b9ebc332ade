#include "procpayroll/statewage/layout.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "procpayroll/statewage/functions.h"

namespace vosk::statewage {

namespace {

struct MemberInfo {
    const char* name;
    Type type;
};

#define VOSK_QWD_TEXT(name) {#name, Type::Text},
#define VOSK_QWD_DATE(name) {#name, Type::Date},
#define VOSK_QWD_NUMBER(name) {#name, Type::Number},
#define VOSK_QWD_FLAG(name) {#name, Type::Number},
constexpr MemberInfo kDetailMembers[] = {
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
};
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG

struct OutsideInfo {
    Scope scope;
    const char* name;
    Type type;
};
#define VOSK_SW_MEMBER(scope, name, type) {Scope::scope, #name, Type::type},
constexpr OutsideInfo kOutsideMembers[] = {
#include "procpayroll/statewage/members.inc"
};
#undef VOSK_SW_MEMBER

bool Same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> Columns(std::string_view line) {
    std::vector<std::string> cols;
    size_t at = 0;
    while (at <= line.size()) {
        size_t tab = line.find('\t', at);
        if (tab == std::string_view::npos) tab = line.size();
        std::string col = Trim(line.substr(at, tab - at));
        if (!col.empty()) cols.push_back(col);
        at = tab + 1;
    }
    return cols;
}

bool ParsePhase(std::string_view text, Phase* phase) {
    static const std::pair<const char*, Phase> kPhases[] = {{"file-header", Phase::FileHeader},
                                                            {"company-header", Phase::CompanyHeader},
                                                            {"detail", Phase::Detail},
                                                            {"company-trailer", Phase::CompanyTrailer},
                                                            {"file-trailer", Phase::FileTrailer}};
    for (auto& [name, p] : kPhases)
        if (text == name) {
            *phase = p;
            return true;
        }
    return false;
}

bool Integer(std::string_view text, int* out) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::atoi(std::string(text).c_str());
    return true;
}

// Reads the values of one table: the sums it keeps are known beforehand (a trailer may name a sum
// that a later line adds to).
class SourceParser {
public:
    SourceParser(const Layout& layout, const std::string& where) : layout_(layout), where_(where) {}

    Node Parse(std::string_view text, std::optional<Phase> phase) {
        text_ = text;
        at_ = 0;
        phase_ = phase;
        Node n = Expression();
        Skip();
        if (at_ != text_.size()) Fail("unexpected \"" + std::string(text_.substr(at_)) + "\" in \"" + std::string(text) + "\"");
        return n;
    }

    [[noreturn]] void Fail(const std::string& what) const { throw LayoutError(where_ + ": " + what); }

private:
    void Skip() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }

    Node Expression() {
        Node left = Term();
        Skip();
        static const char* kOps[] = {"!=", ">=", "<=", "=", ">", "<"};
        for (const char* op : kOps) {
            size_t n = std::char_traits<char>::length(op);
            if (text_.substr(at_, n) == op) {
                at_ += n;
                Skip();
                Node right = Term();
                Node cmp;
                cmp.kind = Node::Kind::Compare;
                cmp.type = Type::Number;
                cmp.text = op;
                if (left.type == Type::Text) {
                    // A text is compared with a quoted text, exactly (letter case counts).
                    if (right.kind != Node::Kind::Literal || right.type != Type::Text || (cmp.text != "=" && cmp.text != "!="))
                        Fail(std::string("a text is compared with = or != and a quoted text: \"") + std::string(text_) + "\"");
                    cmp.kind = Node::Kind::TextCompare;
                    cmp.args.push_back(std::move(left));
                    cmp.args.push_back(std::move(right));
                    return cmp;
                }
                if (right.kind != Node::Kind::Literal || right.type != Type::Number)
                    Fail(std::string("a comparison takes a number and a number: \"") + std::string(text_) + "\"");
                cmp.number = right.number;
                cmp.args.push_back(std::move(left));
                return cmp;
            }
        }
        return left;
    }

    std::string Word() {
        Skip();
        size_t start = at_;
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == ' ' || c == ',' || c == '(' || c == ')' || c == '=' || c == '<' || c == '>' || c == '!') break;
            ++at_;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    Node Term() {
        Skip();
        if (at_ < text_.size() && text_[at_] == '"') {
            size_t end = text_.find('"', at_ + 1);
            if (end == std::string_view::npos) Fail("a quoted text without its end");
            Node n;
            n.kind = Node::Kind::Literal;
            n.type = Type::Text;
            n.text = std::string(text_.substr(at_ + 1, end - at_ - 1));
            at_ = end + 1;
            return n;
        }
        std::string word = Word();
        if (word.empty()) Fail("a value is missing in \"" + std::string(text_) + "\"");
        Skip();
        if (at_ < text_.size() && text_[at_] == '(') {
            ++at_;
            std::vector<Node> args;
            for (;;) {
                args.push_back(Expression());
                Skip();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] == ')') {
                    ++at_;
                    break;
                }
                Fail("a function's arguments end with \")\": \"" + std::string(text_) + "\"");
            }
            return Function(word, std::move(args));
        }
        return Atom(word);
    }

    Node Function(const std::string& name, std::vector<Node> args) {
        Node n;
        n.args = std::move(args);
        auto one = [&](Type want) {
            if (n.args.size() != 1 || n.args[0].type != want) Fail(name + " takes one value");
        };
        if (name == "fips") {
            one(Type::Text);
            n.kind = Node::Kind::Fips;
        } else if (name == "digits") {
            one(Type::Text);
            n.kind = Node::Kind::Digits;
        } else if (name == "upper") {
            one(Type::Text);
            n.kind = Node::Kind::Upper;
        } else if (name == "join") {
            for (auto& a : n.args)
                if (a.type != Type::Text) Fail("join takes texts");
            n.kind = Node::Kind::Join;
        } else if (name == "anypositive") {
            for (auto& a : n.args)
                if (a.type != Type::Number) Fail("anypositive takes numbers");
            n.kind = Node::Kind::AnyPositive;
            n.type = Type::Number;
        } else if (name == "concat" || name == "either") {
            for (auto& a : n.args)
                if (a.type != Type::Text) Fail(name + " takes texts");
            n.kind = name == "concat" ? Node::Kind::Concat : Node::Kind::Either;
        } else if (name == "choose") {
            if (n.args.size() != 3 || (n.args[1].type == Type::Text) != (n.args[2].type == Type::Text))
                Fail("choose takes a condition and two values of one kind");
            n.kind = Node::Kind::Choose;
            // A date and a number (a zero for no date) choose a date.
            n.type = n.args[1].type == Type::Text                                      ? Type::Text
                     : n.args[1].type == Type::Date || n.args[2].type == Type::Date ? Type::Date
                                                                                      : Type::Number;
        } else if (name == "sum" || name == "minus" || name == "times" || name == "round2" || name == "round0" || name == "min") {
            const size_t want = name == "minus" ? 2 : name == "round2" || name == "round0" ? 1 : 0;
            if ((want && n.args.size() != want) || n.args.empty()) Fail(name + " takes " + (want == 2 ? "two numbers" : want == 1 ? "one number" : "numbers"));
            for (auto& a : n.args)
                if (a.type == Type::Text) Fail(name + " takes numbers");
            n.kind = Node::Kind::Arith;
            n.type = Type::Number;
            n.text = name;
        } else if (name == "alnum") {
            one(Type::Text);
            n.kind = Node::Kind::Alnum;
        } else if (name == "trim") {
            one(Type::Text);
            n.kind = Node::Kind::Trim;
        } else if (name == "left") {
            // The first N characters of a text: left(detail.middleName, 1).
            if (n.args.size() != 2 || n.args[0].type != Type::Text || n.args[1].kind != Node::Kind::Literal ||
                n.args[1].type != Type::Number || n.args[1].number < 1 || n.args[1].number != static_cast<int>(n.args[1].number))
                Fail("left takes a text and a whole number of characters");
            n.kind = Node::Kind::Left;
            n.index = static_cast<int>(n.args[1].number);
            n.args.pop_back();
        } else if (name == "hastax") {
            // Whether the company has a tax record under another key: hastax("WACLA").
            if (n.args.size() != 1 || n.args[0].kind != Node::Kind::Literal || n.args[0].type != Type::Text || n.args[0].text.empty())
                Fail("hastax takes a quoted tax code key");
            NeedCompany(name);
            n.kind = Node::Kind::HasTax;
            n.type = Type::Number;
            n.text = n.args[0].text;
            n.args.clear();
        } else if (name == "top" || name == "topcount") {
            // The key a tally counted most often, and its count: top("company.counties").
            if (n.args.size() != 1 || n.args[0].kind != Node::Kind::Literal || n.args[0].type != Type::Text)
                Fail(name + " takes a quoted tally name");
            n.index = -1;
            for (size_t i = 0; i < layout_.tallies.size(); ++i)
                if (layout_.tallies[i].scope + "." + layout_.tallies[i].name == n.args[0].text) n.index = static_cast<int>(i);
            if (n.index < 0) Fail("unknown tally " + n.args[0].text);
            n.kind = name == "top" ? Node::Kind::Top : Node::Kind::TopCount;
            n.type = name == "top" ? Type::Text : Type::Number;
            n.args.clear();
        } else if (name == "contains") {
            if (n.args.size() != 2 || n.args[0].type != Type::Text || n.args[1].kind != Node::Kind::Literal ||
                n.args[1].type != Type::Text || n.args[1].text.empty())
                Fail("contains takes a text and a quoted text");
            n.kind = Node::Kind::Contains;
            n.type = Type::Number;
            n.text = n.args[1].text;
            n.args.pop_back();
        } else if (name == "tax") {
            // A text of the company's tax record under another key: tax("ME", "AccountNumber").
            Type type;
            if (n.args.size() != 2 || n.args[0].kind != Node::Kind::Literal || n.args[0].type != Type::Text ||
                n.args[0].text.empty() || n.args[1].kind != Node::Kind::Literal || n.args[1].type != Type::Text ||
                !OutsideMember(Scope::Tax, n.args[1].text, &n.index, &type) || type != Type::Text)
                Fail("tax takes a quoted tax code key and the name of a text of the tax record");
            NeedCompany(name);
            n.kind = Node::Kind::OtherTax;
            n.text = n.args[0].text;
            n.args.clear();
        } else if (name == "rows") {
            // Column 1 of the row whose column 0 holds the key's digits, of the rows the company's
            // procedure answers for the quarter: rows("KVT_CQMM_NJBaseWeeks", detail.ssn).
            if (n.args.size() != 2 || n.args[0].kind != Node::Kind::Literal || n.args[0].type != Type::Text ||
                n.args[0].text.empty() || n.args[1].type != Type::Text)
                Fail("rows takes a quoted procedure name and a key");
            NeedCompany(name);
            n.kind = Node::Kind::ProcRow;
            n.text = n.args[0].text;
            n.args.erase(n.args.begin());
        } else if (name == "rate" || name == "liabilities" || name == "folder" || name == "qtd" || name == "taxflat") {
            // Their arguments are keys: quoted texts.
            const size_t want = name == "liabilities" || name == "qtd" ? 2 : 1;
            if (n.args.size() != want) Fail(name + " takes " + (want == 2 ? "two" : "one") + " quoted key" + (want == 2 ? "s" : ""));
            for (auto& a : n.args)
                if (a.kind != Node::Kind::Literal || a.type != Type::Text || a.text.empty()) Fail(name + " takes quoted keys");
            n.text = n.args[0].text;
            n.args.erase(n.args.begin());
            if (name == "rate" || name == "liabilities") NeedCompany(name);
            if (name == "qtd" || name == "taxflat") NeedDetail(name);
            n.kind = name == "rate" ? Node::Kind::OtherRate : name == "liabilities" ? Node::Kind::Liabilities
                   : name == "folder" ? Node::Kind::Folder : name == "qtd" ? Node::Kind::Qtd : Node::Kind::TaxFlat;
            n.type = name == "folder" ? Type::Text : Type::Number;
        } else {
            Fail("unknown function " + name);
        }
        return n;
    }

    void NeedDetail(const std::string& word) const {
        if (phase_ && *phase_ != Phase::Detail) Fail(word + " is read only in employee records");
    }
    void NeedCompany(const std::string& word) const {
        if (phase_ && (*phase_ == Phase::FileHeader || *phase_ == Phase::FileTrailer))
            Fail(word + " is read only between a company's header and its trailer");
    }

    Node Atom(const std::string& word) {
        Node n;
        char* end = nullptr;
        double number = std::strtod(word.c_str(), &end);
        if (!word.empty() && end && *end == 0 && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '.')) {
            n.kind = Node::Kind::Literal;
            n.type = Type::Number;
            n.number = number;
            return n;
        }
        auto simple = [&](Node::Kind k, Type t) {
            n.kind = k;
            n.type = t;
            return n;
        };
        if (word == "employer.name") return NeedCompany(word), simple(Node::Kind::EmployerName, Type::Text);
        if (word == "employer.fein") return NeedCompany(word), simple(Node::Kind::EmployerFein, Type::Text);
        if (word == "account") return NeedCompany(word), simple(Node::Kind::Account, Type::Text);
        if (word == "ssn") return NeedDetail(word), simple(Node::Kind::Ssn, Type::Text);
        if (word == "zip.5") return simple(Node::Kind::Zip5, Type::Text);
        if (word == "zip.ext") return simple(Node::Kind::ZipExt, Type::Text);
        if (word == "quarter") return simple(Node::Kind::Quarter, Type::Number);
        if (word == "state") return simple(Node::Kind::State, Type::Text);
        if (word == "taxcode") return simple(Node::Kind::TaxCode, Type::Text);
        if (word == "fallback.used") {
            NeedCompany(word);
            if (layout_.fallback.empty()) Fail(word + " needs the table's fallback line");
            return simple(Node::Kind::Fallback, Type::Number);
        }
        if (word == "period") return simple(Node::Kind::Period, Type::Date);
        if (word == "today") return simple(Node::Kind::Today, Type::Date);
        if (word == "now") return simple(Node::Kind::Now, Type::Date);
        if (word == "item.date" || word == "item.amount") {
            if (!items_) Fail(word + " is read only in a record written for each item");
            n.index = word == "item.date" ? 0 : 1;
            return simple(Node::Kind::Item, word == "item.date" ? Type::Date : Type::Number);
        }
        if (word == "ownfile") {
            if (!layout_.ownFileWhole) NeedCompany(word);
            if (!layout_.companyFile) Fail(word + " needs the table's file line");
            return simple(Node::Kind::OwnFile, Type::Text);
        }
        for (auto [prefix, kind] : {std::pair{"period:", Node::Kind::Period}, std::pair{"today:", Node::Kind::Today},
                                    std::pair{"now:", Node::Kind::Now}}) {
            if (word.rfind(prefix, 0) != 0) continue;
            n.kind = kind;
            n.type = Type::Text;
            n.text = word.substr(std::char_traits<char>::length(prefix));
            if (n.text.empty()) Fail(word + " has no date format");
            return n;
        }
        if (word.rfind("fn:", 0) == 0) {
            n.kind = Node::Kind::Named;
            n.function = FindFunction(layout_.state, word.substr(3));
            if (!n.function) Fail("unknown function " + word);
            n.type = n.function->type;
            return n;
        }
        size_t dot = word.find('.');
        if (dot != std::string::npos) {
            std::string scope = word.substr(0, dot), member = word.substr(dot + 1);
            if (scope == "detail") {
                NeedDetail(word);
                if (!DetailMember(member, &n.index, &n.type)) Fail("unknown employee value " + word);
                n.kind = Node::Kind::Member;
                n.scope = Scope::Detail;
                return n;
            }
            if (scope == "prep" && member.rfind("item.", 0) == 0) {
                int which = 0;
                if (!Integer(member.substr(5), &which) || which < 1 || which > 3) Fail("unknown preparer item value " + word);
                if (layout_.prepItem.empty()) Fail(word + " needs the table's prep line");
                n.kind = Node::Kind::PrepItem;
                n.type = Type::Text;
                n.index = which;
                return n;
            }
            const std::pair<const char*, Scope> kScopes[] = {{"company", Scope::Company}, {"tax", Scope::Tax}, {"prep", Scope::Prep}};
            for (auto& [name, s] : kScopes)
                if (scope == name) {
                    if (s != Scope::Prep) NeedCompany(word);
                    if (OutsideMember(s, member, &n.index, &n.type)) {
                        n.kind = Node::Kind::Member;
                        n.scope = s;
                        return n;
                    }
                    break;
                }
            for (size_t i = 0; i < layout_.sums.size(); ++i)
                if (layout_.sums[i].scope == scope && layout_.sums[i].name == member) {
                    n.kind = Node::Kind::Sum;
                    n.type = Type::Number;
                    n.index = static_cast<int>(i);
                    return n;
                }
        }
        Fail("unknown value " + word);
    }

public:
    // Whether the values read are those of a record written for each item of a list.
    void AllowItems(bool allow) { items_ = allow; }

private:
    const Layout& layout_;
    bool items_ = false;
    std::string where_;
    std::string_view text_;
    size_t at_ = 0;
    std::optional<Phase> phase_;
};

std::string Where(const std::string& state, int line) { return "layout " + state + ".tsv line " + std::to_string(line); }

// The parts of a value in a line, split at "|" outside quotes.
std::vector<std::string> ValueParts(const std::string& text) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    for (std::string& p : parts) p = Trim(p);
    return parts;
}

// A line of a text record or a warning: fixed text with values in braces, each value with what is
// done to it after a "|": "{detail.QSUIWages|%.2f|left 15}", "{employer.name|left 57|xml}".
Line ParseLine(SourceParser& parser, const std::string& indent, const std::string& text, Phase phase, int number) {
    Line line;
    line.line = number;
    if (!Integer(indent, &line.indent)) parser.Fail("a line starts with its number of leading blanks");
    std::string literal;
    auto flush = [&] {
        if (literal.empty()) return;
        Piece p;
        p.literal = std::move(literal);
        line.pieces.push_back(std::move(p));
        literal.clear();
    };
    for (size_t at = 0; at < text.size();) {
        if (text[at] != '{') {
            literal += text[at++];
            continue;
        }
        size_t end = at + 1;
        for (bool quoted = false; end < text.size(); ++end) {
            if (text[end] == '"') quoted = !quoted;
            if (text[end] == '}' && !quoted) break;
        }
        if (end >= text.size()) parser.Fail("a value without its closing brace in \"" + text + "\"");
        flush();
        std::vector<std::string> parts = ValueParts(text.substr(at + 1, end - at - 1));
        Piece p;
        p.value = parser.Parse(parts[0], phase);
        for (size_t i = 1; i < parts.size(); ++i) {
            const std::string& mod = parts[i];
            int n = 0;
            if (mod == "xml") {
                p.xml = true;
            } else if (mod.rfind("left ", 0) == 0 && Integer(Trim(mod.substr(5)), &n) && n > 0) {
                p.left = n;
            } else if (mod.rfind("pad ", 0) == 0 && Integer(Trim(mod.substr(4)), &n) && n > 0) {
                p.pad = n;
            } else if (mod == "%d" || mod == "%ld") {
                p.places = 0;
            } else if (mod.size() == 4 && mod.compare(0, 2, "%.") == 0 && mod[3] == 'f' && mod[2] >= '0' && mod[2] <= '9') {
                p.places = mod[2] - '0';
            } else {
                parser.Fail("unknown way to write a value: " + mod);
            }
        }
        if (p.value->type == Type::Text && p.places >= 0) parser.Fail("a number's format given to a text: " + parts[0]);
        if (p.value->type != Type::Text && p.places < 0) parser.Fail("a number in a line needs its format (%.2f, %d): " + parts[0]);
        line.pieces.push_back(std::move(p));
        at = end + 1;
    }
    flush();
    return line;
}

}  // namespace

bool DetailMember(std::string_view name, int* index, Type* type) {
    for (size_t i = 0; i < std::size(kDetailMembers); ++i)
        if (Same(name, kDetailMembers[i].name)) {
            *index = static_cast<int>(i);
            *type = kDetailMembers[i].type;
            return true;
        }
    return false;
}

const char* DetailMemberName(int index) { return kDetailMembers[index].name; }
int DetailMemberCount() { return static_cast<int>(std::size(kDetailMembers)); }

bool OutsideMember(Scope scope, std::string_view name, int* index, Type* type) {
    int i = 0;
    for (const OutsideInfo& m : kOutsideMembers) {
        if (m.scope != scope) continue;
        if (Same(name, m.name)) {
            *index = i;
            *type = m.type;
            return true;
        }
        ++i;
    }
    return false;
}

const char* OutsideMemberName(Scope scope, int index) {
    int i = 0;
    for (const OutsideInfo& m : kOutsideMembers)
        if (m.scope == scope && i++ == index) return m.name;
    return "";
}

int OutsideMemberCount(Scope scope) {
    int n = 0;
    for (const OutsideInfo& m : kOutsideMembers)
        if (m.scope == scope) ++n;
    return n;
}

Layout ParseLayout(const std::string& state, std::string_view text) {
    Layout layout;
    layout.state = state;
    // Split into numbered lines.
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    {
        int number = 0;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            if (nl == std::string_view::npos) nl = text.size();
            ++number;
            std::string_view line = text.substr(at, nl - at);
            at = nl + 1;
            std::string trimmed = Trim(line);
            if (trimmed.empty() || trimmed[0] == '#') continue;
            lines.emplace_back(number, Columns(line));
        }
    }
    // The header lines and the sums, before any value is read.
    for (auto& [number, cols] : lines) {
        const std::string where = Where(state, number);
        auto fail = [&](const std::string& what) { throw LayoutError(where + ": " + what); };
        const std::string& key = cols[0];
        if (key == "add" || key == "tally") {
            if (cols.size() < 3) fail(key + " needs a sum and a value");
            size_t dot = cols[1].find('.');
            if (dot == std::string::npos || dot == 0 || dot + 1 == cols[1].size()) fail("a sum is named scope.name: " + cols[1]);
            Sum sum{cols[1].substr(dot + 1), cols[1].substr(0, dot), cols[1].substr(0, dot) == "file"};
            static const char* kReserved[] = {"company", "tax", "prep", "detail", "employer"};
            for (const char* r : kReserved)
                if (sum.scope == r && sum.scope != "company") fail("a sum may not be kept under " + sum.scope);
            std::vector<Sum>& kept = key == "add" ? layout.sums : layout.tallies;
            const std::vector<Sum>& other = key == "add" ? layout.tallies : layout.sums;
            bool known = false;
            for (const Sum& s : kept) known = known || (s.scope == sum.scope && s.name == sum.name);
            for (const Sum& s : other)
                if (s.scope == sum.scope && s.name == sum.name) fail(cols[1] + " is both a sum and a tally");
            int ignored = 0;
            Type ignoredType;
            if (sum.scope == "company" && OutsideMember(Scope::Company, sum.name, &ignored, &ignoredType))
                fail("the sum " + cols[1] + " has the name of a company value");
            if (!known) kept.push_back(sum);
        } else if (key == "length") {
            if (cols.size() != 2 || !Integer(cols[1], &layout.length) || layout.length <= 0) fail("length takes a number");
        } else if (key == "sink") {
            if (cols.size() != 2 || (cols[1] != "line" && cols[1] != "noend")) fail("sink is line or noend");
            layout.noEnd = cols[1] == "noend";
        } else if (key == "fallback") {
            if (cols.size() != 2) fail("fallback takes a tax code key");
            layout.fallback = cols[1];
        } else if (key == "progress") {
            layout.progress = true;
        } else if (key == "errorinfo") {
            if (cols.size() != 2 || cols[1] != "qtrwage") fail("errorinfo takes qtrwage");
            layout.errorInfoOwn = true;
        } else if (key == "prep") {
            for (size_t i = 2; i < cols.size(); ++i) {
                if (cols[i] == "company")
                    layout.prepPerCompany = true;
                else if (cols[i] == "quiet")
                    layout.prepQuiet = true;
                else
                    fail("prep takes an item code and, maybe, company and quiet");
            }
            if (cols.size() < 2) fail("prep takes an item code and, maybe, company and quiet");
            layout.prepItem = cols[1];
        } else if (key == "buffer") {
            if (cols.size() != 2 || (cols[1] != "lf" && cols[1] != "lines")) fail("buffer is lf or lines");
            layout.bufferLineFeed = cols[1] == "lf";
        } else if (key == "encoding") {
            if (cols.size() != 2 || cols[1] != "utf-8") fail("encoding is utf-8");
            layout.utf8 = true;
        } else if (key == "file") {
            if (cols.size() != 3 || (cols[1] != "company" && cols[1] != "whole")) fail("file takes company or whole and the file's name");
            layout.companyFile.emplace();  // its value is read with the records'
            layout.ownFileWhole = cols[1] == "whole";
        }
    }

    Record* record = nullptr;
    auto check = [&](Record& r) {
        if (r.text) {
            if (!r.fields.empty()) throw LayoutError(Where(state, r.line) + ": the text record " + r.id + " has fields; its lines say it");
            if (r.lines.empty()) throw LayoutError(Where(state, r.line) + ": the text record " + r.id + " has no line");
            return;
        }
        if (!r.lines.empty()) throw LayoutError(Where(state, r.line) + ": record " + r.id + " has lines; a record of lines says text");
        std::vector<const Field*> sorted;
        for (const Field& f : r.fields) sorted.push_back(&f);
        std::sort(sorted.begin(), sorted.end(), [](const Field* a, const Field* b) { return a->from < b->from; });
        int next = 1;
        for (const Field* f : sorted) {
            if (f->from != next)
                throw LayoutError(Where(state, r.line) + ": record " + r.id + " has " +
                                  (f->from < next ? "an overlap" : "a gap") + " at position " +
                                  std::to_string(std::min(f->from, next)));
            next = f->to + 1;
        }
        if (next - 1 != r.length)
            throw LayoutError(Where(state, r.line) + ": record " + r.id + " is " + std::to_string(next - 1) +
                              " characters long, not " + std::to_string(r.length));
        std::stable_sort(r.fields.begin(), r.fields.end(), [](const Field& a, const Field& b) { return a.from < b.from; });
    };
    for (auto& [number, cols] : lines) {
        const std::string where = Where(state, number);
        SourceParser parser(layout, where);
        parser.AllowItems(record && record->each && cols[0] != "record");
        const std::string& key = cols[0];
        if (key == "record") {
            if (record) check(*record);
            if (cols.size() < 3) parser.Fail("record needs an id and when it is written");
            Record r;
            r.id = cols[1];
            r.line = number;
            r.length = layout.length;
            r.noEnd = layout.noEnd;
            if (!ParsePhase(cols[2], &r.phase)) parser.Fail("unknown call " + cols[2]);
            for (size_t i = 3; i < cols.size(); ++i) {
                const std::string& opt = cols[i];
                if (opt.rfind("if ", 0) == 0) {
                    r.condition = parser.Parse(opt.substr(3), r.phase);
                } else if (opt == "buffer") {
                    if (r.phase != Phase::CompanyHeader && r.phase != Phase::Detail) parser.Fail("only company headers and employees are held");
                    r.buffer = true;
                } else if (opt == "lead") {
                    if (r.phase != Phase::CompanyTrailer) parser.Fail("only a company trailer record leads the held records");
                    r.lead = true;
                } else if (opt == "noend") {
                    r.noEnd = true;
                } else if (opt == "master") {
                    r.master = true;
                } else if (opt == "file") {
                    if (!layout.companyFile) parser.Fail("a record of the company's own file needs the table's file line");
                    if (!layout.ownFileWhole && (r.phase == Phase::FileHeader || r.phase == Phase::FileTrailer))
                        parser.Fail("the company's own file holds only the company's records");
                    r.toFile = true;
                } else if (opt == "text") {
                    r.text = true;
                } else if (opt.rfind("each ", 0) == 0) {
                    r.each = parser.Parse(opt.substr(5), r.phase);
                    if (r.each->kind != Node::Kind::Liabilities) parser.Fail("each takes a list: liabilities(\"CODE\", \"TYPE\")");
                } else if (opt.rfind("length ", 0) == 0) {
                    if (!Integer(Trim(opt.substr(7)), &r.length) || r.length <= 0) parser.Fail("length takes a number");
                } else if (opt.rfind("reset ", 0) == 0) {
                    std::string scope = Trim(opt.substr(6));
                    if (scope == "file") parser.Fail("the file's sums are never reset");
                    r.resets.push_back(scope);
                } else {
                    parser.Fail("unknown record option " + opt);
                }
            }
            layout.records.push_back(std::move(r));
            record = &layout.records.back();
            continue;
        }
        if (key == "add") {
            if (!record) parser.Fail("add belongs to the record above it");
            Add add;
            size_t dot = cols[1].find('.');
            for (size_t i = 0; i < layout.sums.size(); ++i)
                if (layout.sums[i].scope == cols[1].substr(0, dot) && layout.sums[i].name == cols[1].substr(dot + 1))
                    add.slot = static_cast<int>(i);
            add.source = parser.Parse(cols[2], record->phase);
            if (add.source.type != Type::Number) parser.Fail("a sum adds numbers: " + cols[2]);
            for (size_t i = 3; i < cols.size(); ++i) {
                if (cols[i].rfind("if ", 0) != 0) parser.Fail("unknown add option " + cols[i]);
                add.condition = parser.Parse(cols[i].substr(3), record->phase);
            }
            record->adds.push_back(std::move(add));
            continue;
        }
        if (key == "tally") {
            if (!record) parser.Fail("tally belongs to the record above it");
            Count count;
            for (size_t i = 0; i < layout.tallies.size(); ++i)
                if (layout.tallies[i].scope + "." + layout.tallies[i].name == cols[1]) count.slot = static_cast<int>(i);
            count.key = parser.Parse(cols[2], record->phase);
            if (count.key.type != Type::Text) parser.Fail("a tally counts texts: " + cols[2]);
            for (size_t i = 3; i < cols.size(); ++i) {
                if (cols[i].rfind("if ", 0) != 0) parser.Fail("unknown tally option " + cols[i]);
                count.condition = parser.Parse(cols[i].substr(3), record->phase);
            }
            record->counts.push_back(std::move(count));
            continue;
        }
        if (key == "line") {
            if (!record || !record->text) parser.Fail("a line belongs to a text record");
            if (cols.size() < 3 || cols.size() > 4) parser.Fail("a line is its leading blanks, its text and, maybe, its condition");
            Line line = ParseLine(parser, cols[1], cols[2], record->phase, number);
            if (cols.size() == 4) {
                if (cols[3].rfind("if ", 0) != 0) parser.Fail("unknown line option " + cols[3]);
                line.condition = parser.Parse(cols[3].substr(3), record->phase);
            }
            record->lines.push_back(std::move(line));
            continue;
        }
        if (key == "warn") {
            Warn warn;
            if (cols.size() < 3 || !ParsePhase(cols[1], &warn.phase)) parser.Fail("warn takes a call, maybe a condition, and its text");
            size_t next = 2;
            if (cols.size() == 4) {
                if (cols[2].rfind("if ", 0) != 0) parser.Fail("unknown warn option " + cols[2]);
                warn.condition = parser.Parse(cols[2].substr(3), warn.phase);
                next = 3;
            }
            if (cols.size() != next + 1) parser.Fail("warn takes a call, maybe a condition, and its text");
            warn.text = ParseLine(parser, "0", cols[next], warn.phase, number);
            layout.warnings.push_back(std::move(warn));
            continue;
        }
        int from = 0;
        if (Integer(key, &from)) {
            if (!record) parser.Fail("a field belongs to a record");
            Field f;
            f.from = from;
            if (cols.size() < 3 || !Integer(cols[1], &f.to) || f.to < f.from) parser.Fail("a field is from, to, kind and value");
            const std::string& kind = cols[2];
            size_t next = 3;
            auto value = [&]() -> Node {
                if (cols.size() <= next) parser.Fail("the field " + kind + " needs a value");
                return parser.Parse(cols[next++], record->phase);
            };
            if (kind == "text" || kind == "rtext") {
                f.kind = kind == "text" ? FieldKind::Text : FieldKind::RText;
                f.source = value();
                if (f.source.type != Type::Text) parser.Fail("a text field takes a text: " + cols[3]);
                if (f.kind == FieldKind::RText && (f.source.kind == Node::Kind::ZipExt || f.source.kind == Node::Kind::Zip5))
                    parser.Fail("a ZIP code's part is a text field");
            } else if (kind == "num") {
                f.kind = FieldKind::Num;
                f.source = value();
                if (f.source.type == Type::Text) parser.Fail("a number field takes a number: " + cols[3]);
            } else if (kind == "digits") {
                f.kind = FieldKind::Digits;
                f.source = value();
                if (f.source.type != Type::Text) parser.Fail("a digits field takes a text: " + cols[3]);
            } else if (kind == "lit") {
                f.kind = FieldKind::Lit;
                if (cols.size() <= next) parser.Fail("lit needs its text");
                f.literal = cols[next++];
                if (f.literal.size() >= 2 && f.literal.front() == '"' && f.literal.back() == '"')
                    f.literal = f.literal.substr(1, f.literal.size() - 2);
                if (static_cast<int>(f.literal.size()) > f.Width())
                    parser.Fail("the text \"" + f.literal + "\" is wider than positions " + std::to_string(f.from) + "-" +
                                std::to_string(f.to));
            } else if (kind == "blank") {
                f.kind = FieldKind::Blank;
            } else if (kind.rfind("date:", 0) == 0) {
                f.kind = FieldKind::Date;
                f.literal = kind.substr(5);
                f.source = value();
                if (f.source.type != Type::Date) parser.Fail("a date field takes a date: " + cols[3]);
            } else {
                parser.Fail("unknown field kind " + kind);
            }
            for (; next < cols.size(); ++next) {
                const std::string& mod = cols[next];
                if (f.kind == FieldKind::Num && (mod == "x100" || mod == "\xC3\x97" "100"))
                    f.times100 = true;
                else if (f.kind == FieldKind::Num && mod == "round2")
                    f.round2 = true;
                else if (f.kind == FieldKind::Num && mod == "point" && f.Width() >= 4)
                    f.point = true;
                else if (mod.rfind("if ", 0) == 0 && f.kind != FieldKind::Blank && f.kind != FieldKind::Lit && !f.condition)
                    f.condition = parser.Parse(mod.substr(3), record->phase);
                else
                    parser.Fail("unknown field option " + mod);
            }
            if (f.point && f.times100) parser.Fail("a field with a point is written in dollars and cents, not x100");
            if (f.source.kind == Node::Kind::ZipExt && f.kind != FieldKind::Text) parser.Fail("zip.ext is a text field");
            record->fields.push_back(std::move(f));
            continue;
        }
        static const char* kHeaders[] = {"length", "sink", "fallback", "progress", "errorinfo", "prep",
                                         "buffer", "account", "encoding", "file"};
        bool header = false;
        for (const char* h : kHeaders) header = header || key == h;
        if (!header) parser.Fail("unknown line " + key);
        if (key == "file") {
            layout.companyFile = parser.Parse(cols[2], layout.ownFileWhole ? Phase::FileHeader : Phase::CompanyHeader);
            if (layout.companyFile->type != Type::Text || layout.companyFile->kind == Node::Kind::OwnFile)
                parser.Fail("file takes the file's name, a text");
        }
        if (key == "account") {
            if (cols.size() != 2) parser.Fail("account takes a value");
            layout.account = parser.Parse(cols[1], Phase::CompanyHeader);
            if (layout.account->type != Type::Text || layout.account->kind == Node::Kind::Account)
                parser.Fail("account takes a text of the company or its tax record");
        }
    }
    if (record) check(*record);
    if (layout.records.empty()) throw LayoutError("layout " + state + ".tsv: no record");
    for (const Record& r : layout.records)
        if (!r.text && r.length <= 0) throw LayoutError("layout " + state + ".tsv: no length line");
    // Held records go where the record they follow goes: all to the company's own file, or none.
    std::optional<bool> heldToFile;
    for (const Record& r : layout.records) {
        if (!r.buffer && !r.lead) continue;
        if (heldToFile && *heldToFile != r.toFile)
            throw LayoutError(Where(state, r.line) + ": record " + r.id + " goes elsewhere than the other held records");
        heldToFile = r.toFile;
    }
    return layout;
}

namespace {

struct Tables {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Layout>> loaded;
};

Tables& LoadedTables() {
    static Tables tables;
    return tables;
}

}  // namespace

// The compiled-in texts (layouts.cpp, generated from layouts/*.tsv).
extern const std::pair<const char*, std::string_view> kLayoutTexts[];
extern const size_t kLayoutTextCount;

std::string_view LayoutText(const std::string& state) {
    for (size_t i = 0; i < kLayoutTextCount; ++i)
        if (state == kLayoutTexts[i].first) return kLayoutTexts[i].second;
    return {};
}

std::vector<std::string> LayoutStates() {
    std::vector<std::string> states;
    for (size_t i = 0; i < kLayoutTextCount; ++i) states.emplace_back(kLayoutTexts[i].first);
    return states;
}

const Layout& LayoutOf(const std::string& state) {
    Tables& tables = LoadedTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    auto found = tables.loaded.find(state);
    if (found != tables.loaded.end()) return *found->second;
    std::string_view text = LayoutText(state);
    if (text.empty()) throw LayoutError("there is no wage file layout for " + state);
    auto layout = std::make_unique<Layout>(ParseLayout(state, text));
    const Layout& result = *layout;
    tables.loaded.emplace(state, std::move(layout));
    return result;
}

// Named functions.
namespace {
std::vector<const FunctionEntry*>& Functions() {
    static std::vector<const FunctionEntry*> functions;
    return functions;
}
}  // namespace

FunctionRegistrar::FunctionRegistrar(const FunctionEntry* entry) { Functions().push_back(entry); }

const FunctionEntry* FindFunction(std::string_view state, std::string_view name) {
    const FunctionEntry* shared = nullptr;
    for (const FunctionEntry* f : Functions()) {
        if (name != f->name) continue;
        if (state == f->state) return f;
        if (std::string_view(f->state) == "*") shared = f;
    }
    return shared;
}

}  // namespace vosk::statewage

namespace vosk::statewage {

Node ParseSource(const Layout& layout, std::string_view text) {
    SourceParser parser(layout, "layout " + layout.state + ".tsv, a named function's value");
    return parser.Parse(text, std::nullopt);
}

}  // namespace vosk::statewage

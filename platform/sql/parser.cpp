// Tokenizer and recursive-descent parser of the T-SQL the system runs. T-SQL needs no
// statement separators: a statement ends where the grammar cannot continue it, so the parser
// keeps the words that start statements out of aliases.
#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

#include "platform/sql/ast.h"
#include "platform/sql/sql.h"

namespace vosk::sql::detail {

std::uint64_t NodeId::Next() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::string Lower(std::string s) {
    // (ASCII letters here, the rest through tolower: it reads the locale's table on each call)
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80)
            c = static_cast<char>(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
        else
            c = static_cast<char>(std::tolower(u));
    }
    return s;
}

bool Is(const Token& t, const char* keyword) {
    return t.kind == Token::Name && strcasecmp(t.text.c_str(), keyword) == 0;
}

namespace {

// The character classes of the tokenizer, ASCII decided here without a call into the C library
// (every character of every batch text not known already passes through them).
constexpr bool AsciiAlnum(unsigned char b) {
    return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

bool NameChar(char c) {
    auto b = static_cast<unsigned char>(c);
    return AsciiAlnum(b) || c == '_' || c == '#' || c == '$' || b >= 0x80;
}

bool Space(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) return b == ' ' || (b >= '\t' && b <= '\r');
    return std::isspace(b) != 0;
}

[[noreturn]] void SyntaxError(const std::string& near, int line) {
    throw Error(102, "42000", "Incorrect syntax near '" + near + "' (line " + std::to_string(line) + ").");
}

// How deep the parser may recurse: nested parentheses, CASE, subqueries, blocks and prefix
// operators each take a level. Deeper input is refused before it can exhaust the stack.
constexpr int kMaxNesting = 200;
// The tallest expression tree accepted (a chain of n operators is n tall), SQLite's own limit.
constexpr int kMaxExprDepth = 1000;

[[noreturn]] void TooDeep(int line) {
    throw Error(191, "42000",
                "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
                "into smaller queries (line " +
                    std::to_string(line) + ").");
}

}  // namespace

std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> out;
    out.reserve(s.size() / 6 + 4);  // about one token for every six characters of SQL
    size_t i = 0;
    int line = 1;
    int params = 0;
    auto push = [&](Token::Kind k, std::string text, size_t pos) {
        Token t;
        t.kind = k;
        t.text = std::move(text);
        t.pos = pos;
        t.line = line;
        out.push_back(std::move(t));
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (Space(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            int depth = 0;
            while (i < s.size()) {
                if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') {
                    i += 2;
                    if (--depth == 0) break;
                } else {
                    if (s[i] == '\n') ++line;
                    ++i;
                }
            }
            continue;
        }
        size_t start = i;
        if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'')) {
            if (c != '\'') ++i;
            ++i;
            std::string text;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == '\'') {
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                // the run up to the next quote, in one piece
                size_t quote = s.find('\'', i);
                if (quote == std::string::npos) quote = s.size();
                line += static_cast<int>(std::count(s.begin() + i, s.begin() + quote, '\n'));
                text.append(s, i, quote - i);
                i = quote;
            }
            if (!closed)
                throw Error(105, "42000",
                            "Unclosed quotation mark after the character string '" + text + "'.");
            push(Token::String, std::move(text), start);
            continue;
        }
        if (c == '[' || c == '"') {
            char close = c == '[' ? ']' : '"';
            ++i;
            std::string text;
            while (i < s.size()) {
                if (s[i] == close) {
                    if (i + 1 < s.size() && s[i + 1] == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    break;
                }
                text += s[i++];
            }
            if (i >= s.size()) SyntaxError(std::string(1, c) + text, line);
            ++i;
            push(Token::QuotedName, std::move(text), start);
            continue;
        }
        if (c == '@') {
            ++i;
            if (i < s.size() && s[i] == '@') ++i;
            while (i < s.size() && NameChar(s[i])) ++i;
            push(Token::Variable, s.substr(start, i - start), start);
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
                push(Token::Number, s.substr(start, i - start), start);
                continue;
            }
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i < s.size() && s[i] == '.') {
                ++i;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                size_t j = i + 1;
                if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
                if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            push(Token::Number, s.substr(start, i - start), start);
            continue;
        }
        if (NameChar(c)) {
            while (i < s.size() && NameChar(s[i])) ++i;
            push(Token::Name, s.substr(start, i - start), start);
            continue;
        }
        if (c == '?') {
            ++i;
            push(Token::Param, std::to_string(++params), start);
            continue;
        }
        static const char* const kTwo[] = {"<>", "!=", "<=", ">=", "!<", "!>", "+=", "-=", "*=", "/="};
        bool two = false;
        for (const char* op : kTwo) {
            if (i + 1 < s.size() && s[i] == op[0] && s[i + 1] == op[1]) {
                push(Token::Punct, op, start);
                i += 2;
                two = true;
                break;
            }
        }
        if (two) continue;
        if (std::strchr("(),.;=<>+-*/%&|^~{}!:", c) == nullptr) SyntaxError(std::string(1, c), line);
        push(Token::Punct, std::string(1, c), start);
        ++i;
    }
    Token end;
    end.kind = Token::End;
    end.pos = s.size();
    end.line = line;
    out.push_back(end);
    return out;
}

namespace {

struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        size_t n = std::min(a.size(), b.size());
        int c = strncasecmp(a.data(), b.data(), n);
        return c != 0 ? c < 0 : a.size() < b.size();
    }
};

// Words that start statements or clauses, never taken for an alias or a procedure name.
const std::set<std::string, CaseLess>& Reserved() {
    static const std::set<std::string, CaseLess> words = {
        "select",    "from",    "where",    "group",  "order",       "having",   "union",     "except",
        "intersect", "inner",   "left",     "right",  "full",        "outer",    "cross",     "join",
        "on",        "as",      "insert",   "update", "delete",      "set",      "declare",   "if",
        "else",      "while",   "begin",    "end",    "open",        "fetch",    "close",     "deallocate",
        "exec",      "execute", "return",   "print",  "break",       "continue", "raiserror", "create",
        "drop",      "alter",   "truncate", "commit", "rollback",    "into",     "values",    "with",
        "and",       "or",      "not",      "in",     "is",          "like",     "between",   "case",
        "when",      "then",    "null",     "exists", "distinct",    "top",      "by",        "asc",
        "desc",      "for",     "go",       "option", "use",         "waitfor",  "goto",      "save",
        "apply",     "all",     "default",  "tran",   "transaction", "escape",   "collate"};
    return words;
}
bool IsReserved(std::string_view w) {
    return Reserved().count(w) != 0;
}

bool IsHint(const std::string& w) {
    static const std::set<std::string> hints = {
        "nolock",         "readuncommitted", "updlock", "rowlock",   "holdlock", "tablock",
        "tablockx",       "readpast",        "xlock",   "paglock",   "nowait",   "readcommitted",
        "repeatableread", "serializable",    "index",   "forceseek", "noexpand"};
    return hints.count(Lower(w)) != 0;
}

class Parser {
public:
    Parser(const std::string& src) : src_(src), own_(Tokenize(src)), t_(own_) {}
    // Parses from the text's tokens made already; they must outlive the parser.
    Parser(const std::string& src, const std::vector<Token>& tokens) : src_(src), t_(tokens) {}

    std::vector<StmtP> Batch() {
        std::vector<StmtP> out;
        Each([&](StmtP s) { out.push_back(std::move(s)); });
        return out;
    }
    // Hands each statement of the batch to `take` as soon as it is parsed.
    template <class Take>
    void Each(Take&& take) {
        while (!AtEnd()) {
            if (AcceptP(";")) continue;
            const std::size_t from = Peek().pos, fromToken = i_;
            StmtP s = Statement();
            s->spanFrom = from;
            s->spanTo = AtEnd() ? src_.size() : Peek().pos;
            s->tokenFrom = fromToken;
            s->tokenTo = i_;
            take(std::move(s));
        }
    }

    ExprP SingleExpression() {
        ExprP e = Expression();
        if (!AtEnd()) Fail();
        return e;
    }

private:
    const std::string& src_;
    std::vector<Token> own_;
    const std::vector<Token>& t_;
    size_t i_ = 0;
    int nest_ = 0;
    int maxDepth_ = 0;  // tallest expression finished so far in the current query

    // One level of recursion for the life of the object.
    struct Nest {
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.nest_ > kMaxNesting) {
                --p_.nest_;
                TooDeep(p_.Peek().line);
            }
        }
        ~Nest() { --p_.nest_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
        Parser& p_;
    };

    const Token& Peek(size_t k = 0) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
    bool AtEnd() const { return Peek().kind == Token::End; }
    bool Kw(const char* w, size_t k = 0) const { return Is(Peek(k), w); }
    bool P(const char* p, size_t k = 0) const { return Peek(k).kind == Token::Punct && Peek(k).text == p; }
    bool Accept(const char* w) {
        if (Kw(w)) {
            ++i_;
            return true;
        }
        return false;
    }
    bool AcceptP(const char* p) {
        if (P(p)) {
            ++i_;
            return true;
        }
        return false;
    }
    void Expect(const char* w) {
        if (!Accept(w)) Fail();
    }
    void ExpectP(const char* p) {
        if (!AcceptP(p)) Fail();
    }
    [[noreturn]] void Fail() const {
        const Token& t = Peek();
        SyntaxError(t.kind == Token::End ? std::string("end of batch") : t.text, t.line);
    }
    [[noreturn]] void Unsupported(const std::string& what) const {
        throw Error(40000, "42000",
                    "The statement uses '" + what + "', which this database does not support (line " +
                        std::to_string(Peek().line) + ").");
    }
    bool IsNameToken(size_t k = 0) const {
        return Peek(k).kind == Token::QuotedName ||
               (Peek(k).kind == Token::Name && !IsReserved(Peek(k).text));
    }
    std::string Ident() {
        if (Peek().kind == Token::Name || Peek().kind == Token::QuotedName) return t_[i_++].text;
        Fail();
    }
    // A dotted object name; returns the last part (schema and database parts are dropped).
    std::string ObjectName() {
        std::string name = Ident();
        while (P(".")) {
            ++i_;
            if (P(".")) continue;  // db..table
            name = Ident();
        }
        return name;
    }
    std::string TypeName() {
        std::string name = Lower(ObjectName());
        if (name == "double" && Kw("precision")) {
            ++i_;
            name = "float";
        }
        if (AcceptP("(")) {
            name += "(";
            if (Accept("max")) {
                name += "max";
            } else {
                if (Peek().kind != Token::Number) Fail();
                name += t_[i_++].text;
                if (AcceptP(",")) {
                    if (Peek().kind != Token::Number) Fail();
                    name += "," + t_[i_++].text;
                }
            }
            ExpectP(")");
            name += ")";
        }
        return name;
    }

    // An OPTION (...) of query hints: MAXRECURSION n is kept in `q`, the others passed over.
    void SkipQueryOptions(Select* q = nullptr) {
        if (!(Kw("option") && P("(", 1))) return;
        i_ += 2;
        int depth = 1;
        while (depth > 0) {
            if (AtEnd()) Fail();
            if (depth == 1 && Kw("maxrecursion") && Peek(1).kind == Token::Number) {
                ++i_;
                const Token& n = t_[i_++];
                errno = 0;
                long long v = std::strtoll(n.text.c_str(), nullptr, 10);
                if (errno == ERANGE || v < 0 || v > 32767 ||
                    n.text.find_first_not_of("0123456789") != std::string::npos)
                    throw Error(
                        310, "42000",
                        "The value " + n.text +
                            " specified for the MAXRECURSION option exceeds the allowed maximum of 32767.");
                if (q) q->maxRecursion = static_cast<int>(v);
                continue;
            }
            if (P("(")) ++depth;
            if (P(")")) --depth;
            ++i_;
        }
    }

    // The WHERE condition and query hints that end an UPDATE or a DELETE.
    void WhereAndOptions(Select& q) {
        if (Accept("where")) {
            if (Kw("current") && Kw("of", 1)) Unsupported("WHERE CURRENT OF");
            q.where = Expression();
        }
        SkipQueryOptions(&q);
    }

    void SkipParens() {
        ExpectP("(");
        int depth = 1;
        while (depth > 0) {
            if (AtEnd()) Fail();
            if (P("(")) ++depth;
            if (P(")")) --depth;
            ++i_;
        }
    }

    // ---------------------------------------------------------------- expressions
    ExprP Make(Expr::Kind k, std::string text = {}) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->text = std::move(text);
        return e;
    }
    ExprP Binary(const std::string& op, ExprP a, ExprP b) {
        auto e = Make(Expr::Binary, op);
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return Finish(std::move(e));
    }
    // Records the height of a finished node (its children are finished already) and refuses
    // a tree too tall.
    ExprP Finish(ExprP e, int subDepth = 0) {
        int d = subDepth;
        for (const auto& a : e->args)
            if (a) d = std::max(d, a->depth);
        for (const auto& a : e->partition) d = std::max(d, a->depth);
        for (const auto& a : e->overOrder) d = std::max(d, a->depth);
        e->depth = d + 1;
        if (e->depth + nest_ > kMaxExprDepth) TooDeep(Peek().line);
        maxDepth_ = std::max(maxDepth_, e->depth);
        return e;
    }
    // A subquery, with the height of its tallest expression.
    std::unique_ptr<Select> SubQuery(int& depth) {
        int outer = maxDepth_;
        maxDepth_ = 0;
        auto q = SelectQuery();
        depth = maxDepth_;
        maxDepth_ = std::max(outer, depth);
        return q;
    }

public:
    ExprP Expression() {
        Nest nest(*this);
        return Or();
    }

private:
    ExprP Or() {
        ExprP e = And();
        while (Accept("or")) e = Binary("OR", std::move(e), And());
        return e;
    }
    ExprP And() {
        ExprP e = Not();
        while (Accept("and")) e = Binary("AND", std::move(e), Not());
        return e;
    }
    ExprP Not() {
        if (Accept("not")) {
            Nest nest(*this);
            auto e = Make(Expr::Unary, "NOT");
            e->args.push_back(Not());
            return Finish(std::move(e));
        }
        return Predicate();
    }
    ExprP Predicate() {
        ExprP lhs = Additive();
        static const char* const kCmp[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
        for (const char* op : kCmp) {
            if (P(op)) {
                ++i_;
                std::string o = op;
                if (o == "!=") o = "<>";
                if (o == "!<") o = ">=";
                if (o == "!>") o = "<=";
                return Binary(o, std::move(lhs), Additive());
            }
        }
        bool neg = false;
        if (Kw("not") && (Kw("in", 1) || Kw("like", 1) || Kw("between", 1))) {
            ++i_;
            neg = true;
        }
        if (Accept("in")) {
            auto e = Make(Expr::In);
            e->negated = neg;
            e->args.push_back(std::move(lhs));
            ExpectP("(");
            int sub = 0;
            if (Kw("select")) {
                e->sub = SubQuery(sub);
            } else {
                do {
                    e->args.push_back(Expression());
                } while (AcceptP(","));
            }
            ExpectP(")");
            return Finish(std::move(e), sub);
        }
        if (Accept("like")) {
            auto e = Make(Expr::Like);
            e->negated = neg;
            e->args.push_back(std::move(lhs));
            e->args.push_back(Additive());
            if (Accept("escape")) e->args.push_back(Additive());
            return Finish(std::move(e));
        }
        if (Accept("between")) {
            auto e = Make(Expr::Between);
            e->negated = neg;
            e->args.push_back(std::move(lhs));
            e->args.push_back(Additive());
            Expect("and");
            e->args.push_back(Additive());
            return Finish(std::move(e));
        }
        if (neg) Fail();
        if (Accept("is")) {
            auto e = Make(Expr::IsNull);
            e->negated = Accept("not");
            Expect("null");
            e->args.push_back(std::move(lhs));
            return Finish(std::move(e));
        }
        return lhs;
    }
    ExprP Additive() {
        ExprP e = Multiplicative();
        for (;;) {
            if (P("+") || P("-") || P("&") || P("|") || P("^")) {
                std::string op = t_[i_++].text;
                e = Binary(op, std::move(e), Multiplicative());
            } else {
                return e;
            }
        }
    }
    ExprP Multiplicative() {
        ExprP e = Unary();
        while (P("*") || P("/") || P("%")) {
            std::string op = t_[i_++].text;
            e = Binary(op, std::move(e), Unary());
        }
        return e;
    }
    ExprP Unary() {
        if (P("-") || P("+") || P("~")) {
            Nest nest(*this);
            std::string op = t_[i_++].text;
            ExprP inner = Unary();
            if (op == "+") return inner;
            if (op == "-" && (inner->kind == Expr::Integer || inner->kind == Expr::Number) &&
                inner->text[0] != '-') {
                inner->text = "-" + inner->text;
                return inner;
            }
            auto e = Make(Expr::Unary, op);
            e->args.push_back(std::move(inner));
            return Finish(std::move(e));
        }
        ExprP e = Primary();
        if (Accept("collate")) Ident();  // the layer's text comparisons ignore case already
        return e;
    }
    ExprP Primary() {
        const Token& t = Peek();
        switch (t.kind) {
            case Token::Number: {
                ++i_;
                return NumberLiteral(t);
            }
            case Token::String: {
                ++i_;
                auto e = Make(Expr::String, t.text);
                e->litPos = t.pos;
                return e;
            }
            case Token::Variable:
                ++i_;
                return Make(Expr::Var, Lower(t.text));
            case Token::Param: {
                ++i_;
                auto e = Make(Expr::Param);
                e->param = std::stoi(t.text);
                return e;
            }
            case Token::Punct:
                if (t.text == "(") {
                    ++i_;
                    if (Kw("select")) {
                        auto e = Make(Expr::Subquery);
                        int sub = 0;
                        e->sub = SubQuery(sub);
                        ExpectP(")");
                        return Finish(std::move(e), sub);
                    }
                    ExprP e = Expression();
                    ExpectP(")");
                    return e;
                }
                if (t.text == "*") {
                    ++i_;
                    return Make(Expr::Star);
                }
                Fail();
            case Token::Name:
            case Token::QuotedName:
                break;
            default:
                Fail();
        }
        if (t.kind == Token::Name) {
            if (Accept("null")) return Make(Expr::Null);
            if (Kw("case")) return CaseExpr();
            if (Kw("exists")) {
                ++i_;
                auto e = Make(Expr::Exists);
                ExpectP("(");
                int sub = 0;
                e->sub = SubQuery(sub);
                ExpectP(")");
                return Finish(std::move(e), sub);
            }
            if (Kw("cast") && P("(", 1)) {
                i_ += 2;
                auto e = Make(Expr::Cast, "cast");
                e->args.push_back(Expression());
                Expect("as");
                e->type = TypeName();
                ExpectP(")");
                return Finish(std::move(e));
            }
            if (Kw("convert") && P("(", 1)) {
                i_ += 2;
                auto e = Make(Expr::Cast, "convert");
                e->type = TypeName();
                ExpectP(",");
                e->args.push_back(Expression());
                if (AcceptP(",")) e->args.push_back(Expression());
                ExpectP(")");
                return Finish(std::move(e));
            }
            if ((Kw("current_timestamp")) && !P("(", 1)) {
                ++i_;
                return Make(Expr::Func, "getdate");
            }
            if (IsReserved(t.text) && !(Kw("left") || Kw("right"))) Fail();
        }
        // a name chain: column, qualified column, function call or t.*
        std::vector<std::string> parts;
        parts.push_back(Ident());
        while (P(".")) {
            ++i_;
            if (P("*")) {
                ++i_;
                auto e = Make(Expr::Star);
                e->parts = parts;
                return e;
            }
            if (P(".")) continue;
            parts.push_back(Ident());
        }
        if (P("(")) {
            ++i_;
            auto e = Make(Expr::Func, Lower(parts.back()));
            parts.pop_back();
            e->parts = parts;
            const std::string& fn = e->text;
            bool datePartFirst = fn == "dateadd" || fn == "datediff" || fn == "datepart" || fn == "datename";
            if (!P(")")) {
                if (Accept("distinct"))
                    e->distinct = true;
                else
                    Accept("all");
                bool first = true;
                do {
                    if (first && datePartFirst &&
                        (Peek().kind == Token::Name || Peek().kind == Token::String)) {
                        e->args.push_back(Make(Expr::String, Lower(t_[i_++].text)));
                    } else if (P("*")) {
                        ++i_;
                        e->args.push_back(Make(Expr::Star));
                    } else {
                        e->args.push_back(Expression());
                    }
                    first = false;
                } while (AcceptP(","));
            }
            ExpectP(")");
            if (Accept("over")) {
                e->over = true;
                ExpectP("(");
                if (Accept("partition")) {
                    Expect("by");
                    do {
                        e->partition.push_back(Expression());
                    } while (AcceptP(","));
                }
                if (Accept("order")) {
                    Expect("by");
                    do {
                        e->overOrder.push_back(Expression());
                        bool desc = Accept("desc");
                        if (!desc) Accept("asc");
                        e->overDesc.push_back(desc);
                    } while (AcceptP(","));
                }
                if (Kw("rows") || Kw("range")) Unsupported("window frames (ROWS/RANGE)");
                ExpectP(")");
            }
            return Finish(std::move(e));
        }
        auto e = Make(Expr::Column, parts.back());
        e->parts = std::move(parts);
        return e;
    }
    ExprP CaseExpr() {
        Nest nest(*this);
        Expect("case");
        auto e = Make(Expr::Case);
        if (!Kw("when")) {
            e->hasOperand = true;
            e->args.push_back(Expression());
        }
        while (Accept("when")) {
            e->args.push_back(Expression());
            Expect("then");
            e->args.push_back(Expression());
        }
        if (Accept("else")) {
            e->hasElse = true;
            e->args.push_back(Expression());
        }
        Expect("end");
        return Finish(std::move(e));
    }

    // A number as written: an integer that fits 64 bits, else a decimal; 0x… up to 16 digits.
    ExprP NumberLiteral(const Token& t) {
        const std::string& text = t.text;
        if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X')) {
            std::string digits = text.substr(2);
            if (digits.size() > 16)
                throw Error(40000, "42000",
                            "The statement uses a hexadecimal literal of more than 16 digits (line " +
                                std::to_string(t.line) + "), which this database does not support.");
            std::uint64_t v = digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, 16);
            return Make(Expr::Integer, std::to_string(static_cast<std::int64_t>(v)));
        }
        errno = 0;
        if (text.find_first_of(".eE") == std::string::npos) {
            std::strtoll(text.c_str(), nullptr, 10);
            if (errno != ERANGE) {
                auto e = Make(Expr::Integer, text);
                e->litPos = t.pos;
                return e;
            }
            errno = 0;
        }
        double d = std::strtod(text.c_str(), nullptr);
        if (errno == ERANGE && std::isinf(d))
            throw Error(8115, "22003",
                        "Arithmetic overflow error converting expression to data type float (line " +
                            std::to_string(t.line) + ").");
        auto e = Make(Expr::Number, text);
        e->litPos = t.pos;
        return e;
    }

    // ---------------------------------------------------------------- queries
public:
    std::unique_ptr<Select> SelectQuery() {
        Nest nest(*this);
        auto s = SelectCore();
        while (Kw("union") || Kw("except") || Kw("intersect")) {
            std::string op = Lower(t_[i_++].text);
            if (op == "union" && Accept("all")) op = "union all";
            bool paren = AcceptP("(");
            auto part = SelectCore();
            if (paren) ExpectP(")");
            s->compounds.emplace_back(op, std::move(part));
        }
        if (Accept("order")) {
            Expect("by");
            do {
                OrderItem o;
                o.expr = Expression();
                if (Accept("desc"))
                    o.desc = true;
                else
                    Accept("asc");
                s->orderBy.push_back(std::move(o));
            } while (AcceptP(","));
        }
        SkipQueryOptions(s.get());
        return s;
    }

private:
    std::unique_ptr<Select> SelectCore() {
        Expect("select");
        auto s = std::make_unique<Select>();
        if (Accept("distinct"))
            s->distinct = true;
        else
            Accept("all");
        if (Accept("top")) {
            if (AcceptP("(")) {
                s->top = Expression();
                ExpectP(")");
            } else {
                s->top = Primary();
            }
            if (Kw("percent")) Unsupported("TOP … PERCENT");
            if (Kw("with") && Kw("ties", 1)) Unsupported("TOP … WITH TIES");
        }
        do {
            SelectItem item;
            if (P("*")) {
                ++i_;
                item.star = true;
            } else if (Peek().kind == Token::Variable && P("=", 1)) {
                item.assignVar = Lower(t_[i_].text);
                i_ += 2;
                item.expr = Expression();
            } else if ((Peek().kind == Token::Name || Peek().kind == Token::QuotedName) && P("=", 1) &&
                       !IsReserved(Peek().text)) {
                item.alias = t_[i_].text;
                i_ += 2;
                item.expr = Expression();
            } else if (Peek().kind == Token::String && P("=", 1)) {
                item.alias = t_[i_].text;
                i_ += 2;
                item.expr = Expression();
            } else {
                item.expr = Expression();
                if (item.expr->kind == Expr::Star) {
                    item.star = true;
                    item.starQualifier = item.expr->parts.empty() ? "" : item.expr->parts.back();
                    item.expr.reset();
                } else {
                    item.alias = Alias();
                }
            }
            s->items.push_back(std::move(item));
        } while (AcceptP(","));
        if (Accept("into")) {
            if (Peek().kind == Token::Variable) Unsupported("SELECT … INTO @variable");
            s->intoTable = ObjectName();
        }
        if (Accept("from")) FromList(s->from);
        if (Accept("where")) s->where = Expression();
        if (Accept("group")) {
            Expect("by");
            do {
                s->groupBy.push_back(Expression());
            } while (AcceptP(","));
        }
        if (Accept("having")) s->having = Expression();
        return s;
    }
    std::string Alias() {
        if (Accept("as")) {
            if (Peek().kind == Token::String) return t_[i_++].text;
            return Ident();
        }
        if (IsNameToken()) return t_[i_++].text;
        if (Peek().kind == Token::String) return t_[i_++].text;
        return "";
    }
    bool HintList(std::string* index = nullptr) {
        // (NOLOCK) or WITH (NOLOCK, INDEX(x)) after a table; an INDEX(x) or INDEX = x names the
        // index the table is read by
        size_t save = i_;
        bool with = Accept("with");
        if (!P("(")) {
            i_ = save;
            return false;
        }
        if (!(Peek(1).kind == Token::Name && IsHint(Peek(1).text))) {
            i_ = save;
            return false;
        }
        const size_t open = i_;
        SkipParens();
        if (index) {
            for (size_t k = open + 1; k + 1 < i_; ++k) {
                if (t_[k].kind != Token::Name || Lower(t_[k].text) != "index") continue;
                size_t n = k + 1;
                if (n < i_ && (t_[n].text == "(" || t_[n].text == "=")) ++n;
                if (n < i_ && (t_[n].kind == Token::Name || t_[n].kind == Token::QuotedName))
                    *index = t_[n].text;
            }
        }
        return true;
        (void)with;
    }
    void FromList(std::vector<TableRef>& refs) {
        refs.push_back(TableReference(""));
        for (;;) {
            if (AcceptP(",")) {
                refs.push_back(TableReference(""));
                continue;
            }
            std::string join;
            if (Accept("join"))
                join = "INNER";
            else if (Kw("inner") && Kw("join", 1)) {
                i_ += 2;
                join = "INNER";
            } else if ((Kw("left") || Kw("right") || Kw("full")) &&
                       (Kw("join", 1) || (Kw("outer", 1) && Kw("join", 2)))) {
                join = Peek().text;
                for (char& c : join) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                ++i_;
                Accept("outer");
                Expect("join");
            } else if (Kw("cross") && Kw("join", 1)) {
                i_ += 2;
                join = "CROSS";
            } else if ((Kw("cross") || Kw("outer")) && Kw("apply", 1)) {
                Unsupported("APPLY");
            } else {
                break;
            }
            TableRef r = TableReference(join);
            if (join != "CROSS") {
                Expect("on");
                r.on = Expression();
            }
            refs.push_back(std::move(r));
        }
    }
    TableRef TableReference(const std::string& join) {
        TableRef r;
        r.join = join;
        if (AcceptP("(")) {
            Nest nest(*this);
            if (Kw("values")) {
                // (VALUES (…), (…)) AS v (x, y): a table value constructor
                ++i_;
                r.kind = TableRef::Values;
                do {
                    ExpectP("(");
                    std::vector<ExprP> row;
                    do {
                        row.push_back(Expression());
                    } while (AcceptP(","));
                    ExpectP(")");
                    r.values.push_back(std::move(row));
                } while (AcceptP(","));
                ExpectP(")");
                r.alias = Alias();
                if (r.alias.empty()) Fail();
                if (P("(")) r.columnAliases = NameList();
                return r;
            }
            if (Kw("select")) {
                r.kind = TableRef::Subquery;
                r.sub = SelectQuery();
                ExpectP(")");
                r.alias = Alias();
                if (!r.alias.empty() && P("(") && !(Peek(1).kind == Token::Name && IsHint(Peek(1).text)))
                    r.columnAliases = NameList();
                return r;
            }
            // (a JOIN b ON …): a bracketed join
            r.kind = TableRef::Join;
            FromList(r.nested);
            ExpectP(")");
            return r;
        }
        if (Peek().kind == Token::Variable) {
            r.name = Lower(t_[i_++].text);
        } else {
            r.name = ObjectName();
        }
        if (P("(") && !(Peek(1).kind == Token::Name && IsHint(Peek(1).text))) {
            ++i_;
            r.kind = TableRef::Function;
            if (!P(")")) {
                do {
                    r.args.push_back(Expression());
                } while (AcceptP(","));
            }
            ExpectP(")");
        }
        HintList(&r.index);
        r.alias = Alias();
        HintList(&r.index);
        return r;
    }

    // ---------------------------------------------------------------- statements
    StmtP NewStmt(Stmt::Kind k, size_t startTok) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->line = t_[startTok].line;
        return s;
    }
    void SetSource(Stmt& s, size_t startTok) {
        size_t from = t_[startTok].pos;
        size_t to = Peek().kind == Token::End ? src_.size() : Peek().pos;
        s.source = src_.substr(from, to - from);
    }

public:
    StmtP Statement() {
        Nest nest(*this);
        size_t start = i_;
        StmtP s = StatementInner();
        SetSource(*s, start);
        return s;
    }

private:
    StmtP StatementInner() {
        size_t start = i_;
        const Token& t = Peek();
        if (P("{")) return CallEscape();
        if (t.kind != Token::Name && t.kind != Token::QuotedName) Fail();
        std::string w = Lower(t.text);
        if (t.kind == Token::QuotedName) w = "";
        if (w == "select") {
            auto s = NewStmt(Stmt::Select, start);
            s->query = SelectQuery();
            return s;
        }
        if (w == "insert") return Insert();
        if (w == "update") return Update();
        if (w == "delete") return Delete();
        if (w == "declare") return Declare();
        if (w == "set") return SetStmt();
        if (w == "if") {
            ++i_;
            auto s = NewStmt(Stmt::If, start);
            s->expr = Expression();
            s->thenStmt = Statement();
            while (AcceptP(";")) {
            }
            if (Accept("else")) s->elseStmt = Statement();
            return s;
        }
        if (w == "while") {
            ++i_;
            auto s = NewStmt(Stmt::While, start);
            s->expr = Expression();
            s->thenStmt = Statement();
            return s;
        }
        if (w == "begin") {
            ++i_;
            if (Accept("tran") || Accept("transaction")) {
                auto s = NewStmt(Stmt::BeginTran, start);
                if (IsNameToken()) s->name = t_[i_++].text;
                return s;
            }
            if (Kw("try")) {
                // BEGIN TRY … END TRY BEGIN CATCH … END CATCH: body in thenStmt, handler in elseStmt
                ++i_;
                auto s = NewStmt(Stmt::TryCatch, start);
                s->thenStmt = NewStmt(Stmt::Block, start);
                while (!(Kw("end") && Kw("try", 1))) {
                    if (AtEnd()) Fail();
                    if (AcceptP(";")) continue;
                    s->thenStmt->body.push_back(Statement());
                }
                i_ += 2;
                while (AcceptP(";")) {
                }
                Expect("begin");
                Expect("catch");
                s->elseStmt = NewStmt(Stmt::Block, start);
                while (!(Kw("end") && Kw("catch", 1))) {
                    if (AtEnd()) Fail();
                    if (AcceptP(";")) continue;
                    s->elseStmt->body.push_back(Statement());
                }
                i_ += 2;
                return s;
            }
            if (Kw("catch")) Fail();
            if (Kw("distributed")) Unsupported("BEGIN DISTRIBUTED TRANSACTION");
            auto s = NewStmt(Stmt::Block, start);
            while (!Accept("end")) {
                if (AtEnd()) Fail();
                if (AcceptP(";")) continue;
                s->body.push_back(Statement());
            }
            return s;
        }
        if (w == "commit" || w == "rollback") {
            ++i_;
            if (!Accept("tran") && !Accept("transaction")) Accept("work");
            auto s = NewStmt(w == "commit" ? Stmt::CommitTran : Stmt::RollbackTran, start);
            if (IsNameToken() && !Kw("go")) s->name = t_[i_++].text;  // names keep their case
            return s;
        }
        if (w == "save") {
            // SAVE TRAN name: a savepoint that ROLLBACK TRAN name returns to
            ++i_;
            if (!Accept("tran") && !Accept("transaction")) Fail();
            auto s = NewStmt(Stmt::SaveTran, start);
            if (!IsNameToken()) Fail();
            s->name = t_[i_++].text;
            return s;
        }
        if (w == "open" || w == "close" || w == "deallocate") {
            ++i_;
            auto s = NewStmt(w == "open" ? Stmt::Open : w == "close" ? Stmt::Close : Stmt::Deallocate, start);
            Accept("global");
            s->name = Lower(Ident());
            return s;
        }
        if (w == "fetch") {
            ++i_;
            auto s = NewStmt(Stmt::Fetch, start);
            s->fetchDirection = "next";
            if (Kw("next") || Kw("prior") || Kw("first") || Kw("last"))
                s->fetchDirection = Lower(t_[i_++].text);
            else if (Kw("absolute") || Kw("relative"))
                Unsupported("FETCH ABSOLUTE/RELATIVE");
            Accept("from");
            Accept("global");
            s->name = Lower(Ident());
            if (Accept("into")) {
                do {
                    if (Peek().kind != Token::Variable) Fail();
                    s->intoVars.push_back(Lower(t_[i_++].text));
                } while (AcceptP(","));
            }
            return s;
        }
        if (w == "exec" || w == "execute") {
            ++i_;
            return ExecCall(start);
        }
        if (w == "return") {
            ++i_;
            auto s = NewStmt(Stmt::Return, start);
            if (!AtEnd() && !P(";") &&
                !(Peek().kind == Token::Name && IsReserved(Peek().text) && !Kw("null") && !Kw("case") &&
                  !Kw("select") && !Kw("exists")))
                s->expr = Expression();
            else if (Kw("select") || Kw("null") || Kw("case"))
                s->expr = Expression();
            return s;
        }
        if (w == "print") {
            ++i_;
            auto s = NewStmt(Stmt::Print, start);
            s->expr = Expression();
            return s;
        }
        if (w == "raiserror") {
            ++i_;
            auto s = NewStmt(Stmt::Raiserror, start);
            ExpectP("(");
            do {
                s->args.push_back(Expression());
            } while (AcceptP(","));
            ExpectP(")");
            if (Accept("with")) {
                do {
                    Ident();
                } while (AcceptP(","));
            }
            return s;
        }
        if (w == "break") {
            ++i_;
            return NewStmt(Stmt::Break, start);
        }
        if (w == "continue") {
            ++i_;
            return NewStmt(Stmt::Continue, start);
        }
        if (w == "create") return Create();
        if (w == "drop") return Drop();
        if (w == "alter") return Alter();
        if (w == "truncate") {
            ++i_;
            Expect("table");
            auto s = NewStmt(Stmt::Truncate, start);
            s->table = ObjectName();
            return s;
        }
        if (w == "throw") {
            // THROW number, message, state — or a bare THROW inside CATCH, which raises again
            ++i_;
            auto s = NewStmt(Stmt::Throw, start);
            if (!AtEnd() && !P(";") && !(Peek().kind == Token::Name && IsReserved(Peek().text))) {
                do {
                    s->args.push_back(Expression());
                } while (AcceptP(","));
                if (s->args.size() != 3) Fail();
            }
            return s;
        }
        if (w == "with") {
            ++i_;
            std::vector<Cte> ctes;
            Accept("recursive");
            do {
                Cte c;
                c.name = Ident();
                if (P("(")) c.columns = NameList();
                Expect("as");
                ExpectP("(");
                c.query = SelectQuery();
                ExpectP(")");
                ctes.push_back(std::move(c));
            } while (AcceptP(","));
            StmtP s = StatementInner();
            if (s->kind != Stmt::Select && s->kind != Stmt::Insert && s->kind != Stmt::Update &&
                s->kind != Stmt::Delete)
                Fail();
            s->ctes = std::move(ctes);
            return s;
        }
        if (w == "goto" || w == "waitfor" || w == "use" || w == "merge") Unsupported(Lower(t.text));
        if (w == "go") Fail();
        // A bare procedure call: "KVT_X 'a', 'b'".
        if (t.kind == Token::QuotedName || !IsReserved(w)) return ExecCall(start);
        Fail();
    }

    StmtP ExecCall(size_t start) {
        auto s = NewStmt(Stmt::Exec, start);
        if (Peek().kind == Token::Variable && P("=", 1)) {
            s->intoVars.push_back(Lower(t_[i_].text));
            i_ += 2;
        }
        if (AcceptP("(")) {
            // EXEC ('dynamic text')
            s->expr = Expression();
            ExpectP(")");
            return s;
        }
        s->name = ObjectName();
        bool paren = false;
        if (!AtEnd() && !P(";") &&
            !(Peek().kind == Token::Name && IsReserved(Peek().text) && !Kw("null") && !Kw("default"))) {
            paren = false;
            do {
                std::string argName;
                if (Peek().kind == Token::Variable && P("=", 1)) {
                    argName = Lower(t_[i_].text).substr(1);
                    i_ += 2;
                }
                if (Accept("default")) {
                    s->args.push_back(nullptr);
                } else {
                    s->args.push_back(Expression());
                }
                s->argNames.push_back(argName);
                s->argOutput.push_back(Accept("output") || Accept("out"));
            } while (AcceptP(","));
        }
        (void)paren;
        return s;
    }

    StmtP CallEscape() {
        size_t start = i_;
        ExpectP("{");
        auto s = NewStmt(Stmt::Exec, start);
        if (Peek().kind == Token::Param) {
            ++i_;
            ExpectP("=");
            s->returnsValue = true;
        }
        Expect("call");
        s->name = ObjectName();
        if (AcceptP("(")) {
            if (!P(")")) {
                do {
                    s->args.push_back(Expression());
                    s->argNames.push_back("");
                    s->argOutput.push_back(false);
                } while (AcceptP(","));
            }
            ExpectP(")");
        }
        ExpectP("}");
        return s;
    }

    StmtP Insert() {
        size_t start = i_;
        Expect("insert");
        auto s = NewStmt(Stmt::Insert, start);
        Accept("into");
        if (Peek().kind == Token::Variable)
            s->table = Lower(t_[i_++].text);
        else
            s->table = ObjectName();
        HintList();
        if (P("(") && !Kw("select", 1)) {
            ++i_;
            do {
                s->columns.push_back(Ident());
            } while (AcceptP(","));
            ExpectP(")");
        }
        if (Accept("values")) {
            do {
                ExpectP("(");
                std::vector<ExprP> row;
                do {
                    if (Accept("default"))
                        row.push_back(nullptr);
                    else
                        row.push_back(Expression());
                } while (AcceptP(","));
                ExpectP(")");
                s->values.push_back(std::move(row));
            } while (AcceptP(","));
        } else if (Accept("default")) {
            Expect("values");
            s->defaultValues = true;
        } else if (Kw("select") || (P("(") && Kw("select", 1))) {
            bool paren = AcceptP("(");
            s->query = SelectQuery();
            if (paren) ExpectP(")");
        } else if (Kw("exec") || Kw("execute")) {
            size_t st = i_;
            ++i_;
            s->execSource = ExecCall(st);
        } else {
            Fail();
        }
        return s;
    }

    StmtP Update() {
        size_t start = i_;
        Expect("update");
        auto s = NewStmt(Stmt::Update, start);
        if (Kw("top")) Unsupported("UPDATE TOP");
        if (Peek().kind == Token::Variable)
            s->table = Lower(t_[i_++].text);
        else
            s->table = ObjectName();
        HintList();
        Expect("set");
        do {
            if (Peek().kind == Token::Variable) Unsupported("SET @variable in UPDATE");
            std::string col = Ident();
            while (AcceptP(".")) col = Ident();
            s->columns.push_back(col);
            if (P("+=") || P("-=") || P("*=") || P("/=")) {
                std::string op(1, t_[i_++].text[0]);
                auto c = Make(Expr::Column, col);
                c->parts = {col};
                s->setValues.push_back(Binary(op, std::move(c), Expression()));
            } else {
                ExpectP("=");
                s->setValues.push_back(Expression());
            }
        } while (AcceptP(","));
        auto q = std::make_unique<Select>();
        if (Accept("from")) FromList(q->from);
        WhereAndOptions(*q);
        s->query = std::move(q);
        return s;
    }

    StmtP Delete() {
        size_t start = i_;
        Expect("delete");
        auto s = NewStmt(Stmt::Delete, start);
        if (Kw("top")) Unsupported("DELETE TOP");
        Accept("from");
        if (Peek().kind == Token::Variable)
            s->table = Lower(t_[i_++].text);
        else
            s->table = ObjectName();
        HintList();
        auto q = std::make_unique<Select>();
        if (Accept("from")) {
            FromList(q->from);
        } else if (IsNameToken() && !Kw("where")) {
            // DELETE FROM t alias WHERE …
            s->targetAlias = t_[i_++].text;
        }
        WhereAndOptions(*q);
        s->query = std::move(q);
        return s;
    }

    StmtP Declare() {
        size_t start = i_;
        Expect("declare");
        if (Peek().kind != Token::Variable) {
            // DECLARE name [INSENSITIVE] [SCROLL] CURSOR [options] FOR select [FOR READ ONLY|UPDATE]
            auto s = NewStmt(Stmt::DeclareCursor, start);
            s->name = Lower(Ident());
            while (!Accept("cursor")) {
                if (AtEnd()) Fail();
                Ident();
            }
            while (!Accept("for")) {
                if (AtEnd()) Fail();
                Ident();
            }
            s->query = SelectQuery();
            if (Kw("for") && (Kw("read", 1) || Kw("update", 1))) {
                i_ += 2;
                Accept("only");
                if (Accept("of")) {
                    do {
                        Ident();
                    } while (AcceptP(","));
                }
            }
            return s;
        }
        if (Peek(1).kind == Token::Name &&
            (Is(Peek(1), "table") || (Is(Peek(1), "as") && Is(Peek(2), "table")))) {
            auto s = NewStmt(Stmt::DeclareTable, start);
            s->table = Lower(t_[i_++].text);
            Accept("as");
            Expect("table");
            ColumnList(*s);
            return s;
        }
        auto s = NewStmt(Stmt::Declare, start);
        do {
            Stmt::VarDecl v;
            if (Peek().kind != Token::Variable) Fail();
            v.name = Lower(t_[i_++].text);
            Accept("as");
            if (Kw("cursor")) Unsupported("cursor variables");
            v.type = TypeName();
            if (AcceptP("=")) v.init = Expression();
            s->vars.push_back(std::move(v));
        } while (AcceptP(","));
        return s;
    }

    StmtP SetStmt() {
        size_t start = i_;
        Expect("set");
        if (Peek().kind == Token::Variable) {
            auto s = NewStmt(Stmt::Set, start);
            s->name = Lower(t_[i_++].text);
            if (P("+=") || P("-=") || P("*=") || P("/=")) {
                std::string op(1, t_[i_++].text[0]);
                s->expr = Binary(op, Make(Expr::Var, s->name), Expression());
            } else {
                ExpectP("=");
                if (Kw("cursor")) Unsupported("cursor variables");
                s->expr = Expression();
            }
            return s;
        }
        auto s = NewStmt(Stmt::SetOption, start);
        s->name = Lower(Ident());
        if (s->name == "identity_insert") {
            // SET IDENTITY_INSERT table ON|OFF: identity columns take given values anyway
            ObjectName();
            if (!Accept("on") && !Accept("off")) Fail();
            return s;
        }
        if (s->name == "transaction") {
            Expect("isolation");
            Expect("level");
            while (Peek().kind == Token::Name && (Kw("read") || Kw("uncommitted") || Kw("committed") ||
                                                  Kw("repeatable") || Kw("serializable") || Kw("snapshot")))
                ++i_;
            return s;
        }
        while (AcceptP(",")) Ident();
        if (s->name == "rowcount" || s->name == "datefirst" || s->name == "dateformat" ||
            s->name == "lock_timeout" || s->name == "language") {
            s->expr = Primary();
            return s;
        }
        if (!Accept("on") && !Accept("off")) Fail();
        return s;
    }

    void ColumnList(Stmt& s) {
        ExpectP("(");
        do {
            if (P(")")) break;
            if (Accept("constraint")) Ident();
            if (Accept("primary")) {
                Expect("key");
                Accept("clustered") || Accept("nonclustered");
                s.primaryKey = NameList();
                WithOptions();
                continue;
            }
            if (Accept("unique")) {
                Accept("clustered") || Accept("nonclustered");
                s.uniqueKeys.push_back(NameList());
                WithOptions();
                continue;
            }
            if (Accept("foreign")) {
                Expect("key");
                NameList();
                References();
                continue;
            }
            if (Accept("check")) {
                SkipParens();
                continue;
            }
            s.columnDefs.push_back(ColumnDefinition());
        } while (AcceptP(","));
        ExpectP(")");
    }
    void WithOptions() {
        if (Kw("with") && P("(", 1)) {
            ++i_;
            SkipParens();
        }
        if (Accept("on")) Ident();
    }
    std::vector<std::string> NameList() {
        std::vector<std::string> names;
        ExpectP("(");
        do {
            names.push_back(Ident());
            Accept("asc") || Accept("desc");
        } while (AcceptP(","));
        ExpectP(")");
        return names;
    }
    void References() {
        Expect("references");
        ObjectName();
        if (P("(")) NameList();
        while (Kw("on") && (Kw("delete", 1) || Kw("update", 1))) {
            i_ += 2;
            if (Accept("no"))
                Expect("action");
            else if (Accept("set")) {
                if (!Accept("null")) Expect("default");
            } else
                Expect("cascade");
        }
        Accept("not") && Accept("for") && Accept("replication");
    }
    ColumnDef ColumnDefinition() {
        ColumnDef c;
        c.name = Ident();
        c.type = TypeName();
        for (;;) {
            if (Accept("not")) {
                Expect("null");
                c.notNull = true;
            } else if (Accept("null")) {
            } else if (Accept("constraint")) {
                Ident();
            } else if (Accept("primary")) {
                Expect("key");
                Accept("clustered") || Accept("nonclustered");
                c.primaryKey = true;
            } else if (Accept("unique")) {
                Accept("clustered") || Accept("nonclustered");
                c.unique = true;
            } else if (Accept("identity")) {
                c.identity = true;
                if (P("(")) SkipParens();
            } else if (Accept("default")) {
                c.defaultValue = Unary();
            } else if (Accept("collate")) {
                Ident();
            } else if (Accept("rowguidcol")) {
            } else if (Kw("references")) {
                References();
            } else if (Accept("foreign")) {
                Expect("key");
                References();
            } else if (Accept("check")) {
                SkipParens();
            } else {
                break;
            }
        }
        return c;
    }

    std::string RestOfBatchFrom(size_t tok) { return src_.substr(t_[tok].pos); }

    StmtP Create() {
        size_t start = i_;
        Expect("create");
        if (Accept("table")) {
            auto s = NewStmt(Stmt::CreateTable, start);
            s->table = ObjectName();
            s->temp = !s->table.empty() && s->table[0] == '#';
            ColumnList(*s);
            if (Accept("on")) Ident();
            if (Accept("textimage_on")) Ident();
            return s;
        }
        bool unique = Accept("unique");
        Accept("clustered") || Accept("nonclustered");
        if (Accept("index")) {
            auto s = NewStmt(Stmt::CreateIndex, start);
            s->unique = unique;
            s->name = Ident();
            Expect("on");
            s->table = ObjectName();
            s->columns = NameList();
            if (Accept("include")) NameList();
            // a filtered index holds only the rows its condition takes
            if (Accept("where")) s->expr = Expression();
            WithOptions();
            return s;
        }
        if (unique) Fail();
        if (Accept("view")) {
            auto s = NewStmt(Stmt::CreateView, start);
            s->table = ObjectName();
            if (P("(")) s->columns = NameList();
            if (Accept("with")) Ident();
            Expect("as");
            s->query = SelectQuery();
            return s;
        }
        if (Accept("procedure") || Accept("proc")) {
            auto s = NewStmt(Stmt::CreateProc, start);
            s->name = ObjectName();
            bool paren = AcceptP("(");
            if (Peek().kind == Token::Variable) {
                do {
                    s->params.push_back(Param());
                } while (AcceptP(","));
            }
            if (paren) ExpectP(")");
            if (Accept("with")) {
                do {
                    Ident();
                } while (AcceptP(","));
            }
            Expect("as");
            while (!AtEnd()) {
                if (AcceptP(";")) continue;
                s->body.push_back(Statement());
            }
            return s;
        }
        if (Accept("function")) {
            auto s = NewStmt(Stmt::CreateFunction, start);
            s->name = ObjectName();
            ExpectP("(");
            if (Peek().kind == Token::Variable) {
                do {
                    s->params.push_back(Param());
                } while (AcceptP(","));
            }
            ExpectP(")");
            Expect("returns");
            if (Accept("table")) {
                s->tableFunction = true;
            } else {
                if (Peek().kind == Token::Variable) Unsupported("multi-statement table-valued functions");
                s->returnType = TypeName();
            }
            if (Accept("with")) {
                do {
                    Ident();
                } while (AcceptP(","));
            }
            Expect("as");
            if (s->tableFunction) {
                Expect("return");
                bool paren = AcceptP("(");
                s->query = SelectQuery();
                if (paren) ExpectP(")");
            } else {
                while (!AtEnd()) {
                    if (AcceptP(";")) continue;
                    s->body.push_back(Statement());
                }
            }
            return s;
        }
        if (Kw("trigger")) Unsupported("CREATE TRIGGER");
        Fail();
    }
    ProcParam Param() {
        ProcParam p;
        if (Peek().kind != Token::Variable) Fail();
        p.name = Lower(t_[i_++].text).substr(1);
        Accept("as");
        p.type = TypeName();
        if (AcceptP("=")) p.defaultValue = Unary();
        if (Accept("output") || Accept("out")) p.output = true;
        Accept("readonly");
        return p;
    }

    StmtP Drop() {
        size_t start = i_;
        Expect("drop");
        auto s = NewStmt(Stmt::Drop, start);
        if (Accept("table"))
            s->objectKind = "table";
        else if (Accept("view"))
            s->objectKind = "view";
        else if (Accept("procedure") || Accept("proc"))
            s->objectKind = "procedure";
        else if (Accept("function"))
            s->objectKind = "function";
        else if (Accept("index"))
            s->objectKind = "index";
        else
            Fail();
        if (Kw("if") && Kw("exists", 1)) {
            i_ += 2;
            s->ifExists = true;
        }
        if (s->objectKind != "index") {
            s->table = ObjectName();
            return s;
        }
        // DROP INDEX name ON table, or DROP INDEX [schema.]table.name
        std::vector<std::string> parts{Ident()};
        while (AcceptP(".")) parts.push_back(Ident());
        s->name = parts.back();
        if (Accept("on"))
            s->table = ObjectName();
        else if (parts.size() >= 2)
            s->table = parts[parts.size() - 2];
        else
            Fail();
        return s;
    }

    StmtP Alter() {
        size_t start = i_;
        Expect("alter");
        if (Kw("index") && Kw("all", 1)) {
            // ALTER INDEX ALL ON t REBUILD WITH (FILLFACTOR = n): how full the table's pages are
            // made, room kept on each for its rows' later versions; no other ALTER INDEX
            auto s = NewStmt(Stmt::AlterTable, start);
            i_ += 2;
            Expect("on");
            s->table = ObjectName();
            if (!(Accept("rebuild") && Accept("with") && AcceptP("(") && Accept("fillfactor"))) Unsupported("ALTER INDEX");
            ExpectP("=");
            if (Peek().kind != Token::Number) Fail();
            s->name = t_[i_++].text;
            const int fill = std::atoi(s->name.c_str());
            if (s->name.find_first_not_of("0123456789") != std::string::npos || fill < 1 || fill > 100) Fail();
            ExpectP(")");
            s->objectKind = "fillfactor";
            return s;
        }
        if (!Accept("table")) Unsupported("ALTER " + Peek().text);
        auto s = NewStmt(Stmt::AlterTable, start);
        s->table = ObjectName();
        if ((Kw("with") || Kw("nocheck") || Kw("check")) && !Kw("add")) {
            // WITH CHECK / WITH NOCHECK before ADD CONSTRAINT, CHECK/NOCHECK CONSTRAINT x
            Accept("with");
            if ((Accept("check") || Accept("nocheck")) && Accept("constraint")) {
                Ident();
                return NewStmt(Stmt::Nothing, start);
            }
        }
        if (Accept("add")) {
            s->objectKind = "add";
            if (Kw("constraint") || Kw("primary") || Kw("foreign") || Kw("unique") || Kw("check") ||
                Kw("default"))
                return AddConstraint(start, s->table);
            do {
                s->columnDefs.push_back(ColumnDefinition());
            } while (AcceptP(","));
            return s;
        }
        if (Accept("drop")) {
            s->objectKind = "drop";
            if (Accept("constraint")) {
                // a key constraint added through the layer is an index of the same name
                auto d = NewStmt(Stmt::Drop, start);
                d->objectKind = "index";
                d->ifExists = true;
                if (Kw("if") && Kw("exists", 1)) i_ += 2;
                d->name = Ident();
                d->table = s->table;
                return d;
            }
            if (!Accept("column")) Unsupported("ALTER TABLE DROP " + Peek().text);
            do {
                s->columns.push_back(Ident());
            } while (AcceptP(","));
            return s;
        }
        Unsupported("ALTER TABLE " + Peek().text);
    }

    // ALTER TABLE t ADD [CONSTRAINT name] PRIMARY KEY|UNIQUE (cols): a unique index.
    // FOREIGN KEY and CHECK constraints are accepted and not enforced, as in CREATE TABLE.
    StmtP AddConstraint(size_t start, const std::string& table) {
        std::string name;
        if (Accept("constraint")) name = Ident();
        if (Accept("primary") || Kw("unique")) {
            if (!Accept("unique")) Expect("key");
            Accept("clustered") || Accept("nonclustered");
            auto s = NewStmt(Stmt::CreateIndex, start);
            s->unique = true;
            s->table = table;
            s->columns = NameList();
            s->name = name.empty() ? "key_" + std::to_string(start) : name;
            WithOptions();
            return s;
        }
        if (Accept("foreign")) {
            Expect("key");
            NameList();
            References();
            return NewStmt(Stmt::Nothing, start);
        }
        if (Accept("check")) {
            SkipParens();
            return NewStmt(Stmt::Nothing, start);
        }
        if (Kw("default")) Unsupported("ALTER TABLE ADD DEFAULT … FOR");
        Fail();
    }
};

}  // namespace

std::vector<StmtP> ParseBatch(const std::string& text) {
    Parser p(text);
    return p.Batch();
}

std::vector<StmtP> ParseBatch(const std::string& text, const std::vector<Token>& tokens) {
    Parser p(text, tokens);
    return p.Batch();
}

void ParseBatchEach(const std::string& text, const std::vector<Token>& tokens,
                    const std::function<void(StmtP)>& take) {
    Parser p(text, tokens);
    p.Each(take);
}

ExprP ParseExpression(const std::string& text) {
    Parser p(text);
    return p.SingleExpression();
}

}  // namespace vosk::sql::detail

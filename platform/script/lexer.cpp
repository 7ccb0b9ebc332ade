// The lexer.
#include "platform/script/lexer.h"

#include <cstdlib>

namespace vosk::script {

void CompileError(int number, int line, int col, std::u16string_view detail) {
    ScriptError e;
    e.number = number;
    e.description = ErrorText(number);
    if (!detail.empty()) e.description += u": " + std::u16string(detail);
    e.line = line;
    e.column = col;
    e.compile = true;
    throw e;
}

namespace {

bool IsIdentStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x250);
}
bool IsIdentChar(char16_t c) {
    return IsIdentStart(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

class Lexer {
public:
    Lexer(std::u16string_view src, int lineBase) : s_(src), line_(lineBase) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            bool space = skipSpace();
            Token t;
            t.line = line_;
            t.col = static_cast<int>(p_ - lineStart_);
            t.spaceBefore = space;
            if (p_ >= s_.size()) {
                t.type = Tok::End;
                out.push_back(std::move(t));
                return out;
            }
            char16_t c = s_[p_];
            if (c == u'\n' || c == u'\r') {
                if (c == u'\r' && p_ + 1 < s_.size() && s_[p_ + 1] == u'\n') ++p_;
                ++p_;
                t.type = Tok::NewLine;
                out.push_back(std::move(t));
                ++line_;
                lineStart_ = p_;
                continue;
            }
            if (c == u'\'') {
                while (p_ < s_.size() && s_[p_] != u'\n' && s_[p_] != u'\r') ++p_;
                continue;
            }
            if (IsIdentStart(c)) {
                std::size_t b = p_;
                while (p_ < s_.size() && IsIdentChar(s_[p_])) ++p_;
                t.type = Tok::Ident;
                t.text = std::u16string(s_.substr(b, p_ - b));
                t.lower = Lower(t.text);
                // "Rem" starts a comment, but after a dot it is a member's name: "o.Rem".
                if (t.lower == u"rem" && (out.empty() || out.back().type != Tok::Dot)) {
                    while (p_ < s_.size() && s_[p_] != u'\n' && s_[p_] != u'\r') ++p_;
                    continue;
                }
                out.push_back(std::move(t));
                continue;
            }
            if (c == u'[') {
                std::size_t b = ++p_;
                while (p_ < s_.size() && s_[p_] != u']' && s_[p_] != u'\n') ++p_;
                if (p_ >= s_.size() || s_[p_] != u']') CompileError(1032, t.line, t.col);
                t.type = Tok::Ident;
                t.text = std::u16string(s_.substr(b, p_ - b));
                // "[dim]" is a name even where "dim" is a keyword: its lower-case form, which the
                // parser matches keywords against, keeps the brackets.
                t.lower = u"[" + Lower(t.text) + u"]";
                ++p_;
                out.push_back(std::move(t));
                continue;
            }
            bool afterOperand =
                !out.empty() && (out.back().type == Tok::Ident || out.back().type == Tok::RParen ||
                                 out.back().type == Tok::Number || out.back().type == Tok::String);
            if ((c >= u'0' && c <= u'9') || (c == u'.' && p_ + 1 < s_.size() && s_[p_ + 1] >= u'0' &&
                                             s_[p_ + 1] <= u'9' && !(afterOperand && !space))) {
                number(t);
                out.push_back(std::move(t));
                continue;
            }
            // "&H1F" and "&O17" are numbers; "&hi" is "&" before the name "hi".
            if (c == u'&' && p_ + 2 < s_.size() && radixDigit(s_[p_ + 1], s_[p_ + 2])) {
                radix(t);
                out.push_back(std::move(t));
                continue;
            }
            if (c == u'"') {
                std::u16string v;
                ++p_;
                for (;;) {
                    if (p_ >= s_.size() || s_[p_] == u'\n' || s_[p_] == u'\r')
                        CompileError(1033, t.line, t.col);
                    if (s_[p_] == u'"') {
                        if (p_ + 1 < s_.size() && s_[p_ + 1] == u'"') {
                            v.push_back(u'"');
                            p_ += 2;
                            continue;
                        }
                        ++p_;
                        break;
                    }
                    v.push_back(s_[p_++]);
                }
                t.type = Tok::String;
                t.value = Value::String(std::move(v));
                out.push_back(std::move(t));
                continue;
            }
            if (c == u'#') {
                std::size_t b = ++p_;
                while (p_ < s_.size() && s_[p_] != u'#' && s_[p_] != u'\n') ++p_;
                if (p_ >= s_.size() || s_[p_] != u'#') CompileError(1032, t.line, t.col);
                double d;
                if (!ParseDate(s_.substr(b, p_ - b), d)) CompileError(1032, t.line, t.col);
                ++p_;
                t.type = Tok::Date;
                t.value = Value::Date(d);
                out.push_back(std::move(t));
                continue;
            }
            ++p_;
            switch (c) {
                case u'(':
                    t.type = Tok::LParen;
                    break;
                case u')':
                    t.type = Tok::RParen;
                    break;
                case u',':
                    t.type = Tok::Comma;
                    break;
                case u'.':
                    t.type = Tok::Dot;
                    break;
                case u':':
                    t.type = Tok::Colon;
                    break;
                case u'+':
                    t.type = Tok::Plus;
                    break;
                case u'-':
                    t.type = Tok::Minus;
                    break;
                case u'*':
                    t.type = Tok::Star;
                    break;
                case u'/':
                    t.type = Tok::Slash;
                    break;
                case u'\\':
                    t.type = Tok::Backslash;
                    break;
                case u'^':
                    t.type = Tok::Caret;
                    break;
                case u'&':
                    t.type = Tok::Amp;
                    break;
                case u'=':
                    t.type = Tok::Eq;
                    break;
                case u'<':
                    if (p_ < s_.size() && s_[p_] == u'>')
                        ++p_, t.type = Tok::Ne;
                    else if (p_ < s_.size() && s_[p_] == u'=')
                        ++p_, t.type = Tok::Le;
                    else
                        t.type = Tok::Lt;
                    break;
                case u'>':
                    if (p_ < s_.size() && s_[p_] == u'=')
                        ++p_, t.type = Tok::Ge;
                    else if (p_ < s_.size() && s_[p_] == u'<')
                        ++p_, t.type = Tok::Ne;  // "><" is "<>"
                    else
                        t.type = Tok::Gt;
                    break;
                default:
                    CompileError(1032, t.line, t.col);
            }
            out.push_back(std::move(t));
        }
    }

private:
    // Skips blanks and line continuations; true when something was skipped.
    bool skipSpace() {
        bool any = false;
        while (p_ < s_.size()) {
            char16_t c = s_[p_];
            if (c == u' ' || c == u'\t' || c == 0xA0) {
                ++p_;
                any = true;
                continue;
            }
            if (c == u'_') {
                std::size_t q = p_ + 1;
                while (q < s_.size() && (s_[q] == u' ' || s_[q] == u'\t')) ++q;
                if (q < s_.size() && (s_[q] == u'\r' || s_[q] == u'\n')) {
                    if (s_[q] == u'\r' && q + 1 < s_.size() && s_[q + 1] == u'\n') ++q;
                    p_ = q + 1;
                    ++line_;
                    lineStart_ = p_;
                    any = true;
                    continue;
                }
            }
            break;
        }
        return any;
    }

    void number(Token& t) {
        std::size_t b = p_;
        bool isFloat = false;
        while (p_ < s_.size() && s_[p_] >= u'0' && s_[p_] <= u'9') ++p_;
        if (p_ < s_.size() && s_[p_] == u'.') {
            isFloat = true;
            ++p_;
            while (p_ < s_.size() && s_[p_] >= u'0' && s_[p_] <= u'9') ++p_;
        }
        if (p_ < s_.size() && (s_[p_] == u'e' || s_[p_] == u'E')) {
            std::size_t q = p_ + 1;
            if (q < s_.size() && (s_[q] == u'+' || s_[q] == u'-')) ++q;
            if (q < s_.size() && s_[q] >= u'0' && s_[q] <= u'9') {
                isFloat = true;
                p_ = q;
                while (p_ < s_.size() && s_[p_] >= u'0' && s_[p_] <= u'9') ++p_;
            }
        }
        if (p_ < s_.size() && IsIdentStart(s_[p_])) CompileError(1025, t.line, t.col);
        std::string text = Utf8(s_.substr(b, p_ - b));
        double d = std::strtod(text.c_str(), nullptr);
        t.type = Tok::Number;
        if (!isFloat && d <= 32767)
            t.value = Value::Int(static_cast<int>(d));
        else if (!isFloat && d <= 2147483647.0)
            t.value = Value::Long(static_cast<std::int32_t>(d));
        else
            t.value = Value::Double(d);
    }

    static bool radixDigit(char16_t kind, char16_t c) {
        if (kind == u'h' || kind == u'H')
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (kind == u'o' || kind == u'O') return c >= u'0' && c <= u'7';
        return false;
    }

    void radix(Token& t) {
        ++p_;
        bool hex = s_[p_] == u'h' || s_[p_] == u'H';
        ++p_;
        std::uint64_t v = 0;
        std::size_t b = p_;
        while (p_ < s_.size()) {
            char16_t c = s_[p_];
            int dgt;
            if (c >= u'0' && c <= u'9')
                dgt = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                dgt = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                dgt = c - u'A' + 10;
            else
                break;
            if (!hex && dgt > 7) break;
            v = v * (hex ? 16 : 8) + static_cast<unsigned>(dgt);
            if (v > 0xFFFFFFFFull) CompileError(1031, t.line, t.col);
            ++p_;
        }
        if (p_ == b) CompileError(1031, t.line, t.col);
        // A trailing "&" reads the digits as 32 bits: &HFFFF& is 65535 (a Long), where &HFFFF is
        // -1; a value an Integer holds (&H10&, &HFFFFFFFF& which is -1) stays an Integer.
        bool isLong = p_ < s_.size() && s_[p_] == u'&';
        if (isLong) ++p_;
        t.type = Tok::Number;
        auto as32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        if (isLong && as32 >= -32768 && as32 <= 32767)
            t.value = Value::Int(static_cast<std::int16_t>(as32));
        else if (v <= 0xFFFF && !isLong)
            t.value = Value::Int(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
        else
            t.value = Value::Long(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    }

    std::u16string_view s_;
    std::size_t p_ = 0;
    std::size_t lineStart_ = 0;
    int line_;
};

}  // namespace

std::vector<Token> Tokenize(std::u16string_view text, int lineBase) {
    return Lexer(text, lineBase).run();
}

}  // namespace vosk::script

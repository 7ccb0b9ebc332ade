// The lexer: script text to tokens. Identifiers keep their spelling and a lower-case copy;
// number, text and date literals carry their values; a line continuation is a blank; comments
// (' and Rem) are skipped; line breaks and ':' separate statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/script/value.h"

namespace vosk::script {

enum class Tok {
    End,
    NewLine,
    Colon,
    Ident,
    Number,
    String,
    Date,
    LParen,
    RParen,
    Comma,
    Dot,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Amp,
};

struct Token {
    Tok type = Tok::End;
    std::u16string text;   // identifiers as written
    std::u16string lower;  // identifiers in lower case
    Value value;           // literals
    int line = 0, col = 0;
    bool spaceBefore = false;
};

// Throws a compile error with its number, line and column; `detail` follows the standard text.
[[noreturn]] void CompileError(int number, int line, int col, std::u16string_view detail = {});

// The tokens of a text, ending with Tok::End. Line numbers start at lineBase.
std::vector<Token> Tokenize(std::u16string_view text, int lineBase);

}  // namespace vosk::script

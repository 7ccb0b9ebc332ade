// The IDL parser: a hand-written recursive-descent reader of the MIDL syntax our .idl files use.
// Attribute arguments are kept as raw text and read by the code generators, which know what each
// attribute means; anything the generators do not need (dispinterfaces, structs, constants, pragma
// lines) is skipped whole.
#include "tools/midl/idl.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace midl {

namespace fs = std::filesystem;

// Text that is empty or all whitespace comes back empty, because both indexes stop where they
// meet. The casts to unsigned char matter: std::isspace is undefined for negative values, which a
// plain char may hold for bytes above 127.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool Attrs::has(const std::string& n) const {
    return find(n) != nullptr;
}

// A linear search, so when an attribute is repeated the first one wins. The result points into the
// list and stays valid only while the list is not changed.
const Attr* Attrs::find(const std::string& n) const {
    for (const auto& a : list)
        if (a.name == n) return &a;
    return nullptr;
}

// Returns null for an unknown name. A forward declaration alone adds no entry to the map, so an
// interface that was only announced is not found here either.
const Interface* Model::findInterface(const std::string& n) const {
    auto it = interfaces.find(n);
    return it == interfaces.end() ? nullptr : &it->second;
}
// The key is the name registerEnum stored: the typedef name where there is one, otherwise the tag.
// The tag of a typedef'd enumeration does not find it.
const EnumDef* Model::findEnum(const std::string& n) const {
    auto it = enums.find(n);
    return it == enums.end() ? nullptr : &it->second;
}
const AliasDef* Model::findAlias(const std::string& n) const {
    auto it = aliases.find(n);
    return it == aliases.end() ? nullptr : &it->second;
}

namespace {

// Files of the platform's own IDL set: their content (IUnknown, IDispatch, the automation types)
// is built into platform/com, so importing them brings nothing.
const std::set<std::string> kStandardImports = {
    "oaidl.idl",    "ocidl.idl",  "objidl.idl", "unknwn.idl", "wtypes.idl",     "oleidl.idl",
    "servprov.idl", "urlmon.idl", "docobj.idl", "msxml.idl",  "wtypesbase.idl", "propidl.idl",
};

// One Parser reads one file with a single cursor, pos_, and writes into the shared model and its
// own File. An import creates another Parser for the imported file, so the cursor and the library
// state of the importing file are untouched by it. The peek functions and accept move the cursor
// over blanks and comments even when they match nothing, but never over a token they did not
// match.
class Parser {
public:
    Parser(Model& model, File& file, std::string src) : model_(model), file_(file), src_(std::move(src)) {}

    void parseFile() {
        for (;;) {
            skipWs();
            if (eof()) break;
            parseItem(false);
        }
    }

private:
    Model& model_;
    File& file_;
    std::string src_;
    size_t pos_ = 0;
    // True only between the braces of a library block; addToLibrary reads it to decide whether a
    // declaration belongs to the library.
    bool inLibrary_ = false;

    [[noreturn]] void fail(const std::string& what) const {
        int line = 1;
        for (size_t i = 0; i < pos_ && i < src_.size(); ++i)
            if (src_[i] == '\n') ++line;
        throw Error(file_.path + ":" + std::to_string(line) + ": " + what);
    }

    bool eof() const { return pos_ >= src_.size(); }

    // Leaves the cursor on the first character of the next token or at the end of the text. It
    // loops because blanks, comments and preprocessor lines may follow each other in any order.
    void skipWs() {
        for (;;) {
            while (!eof() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
            if (eof()) return;
            if (src_.compare(pos_, 2, "//") == 0) {
                while (!eof() && src_[pos_] != '\n') ++pos_;
            } else if (src_.compare(pos_, 2, "/*") == 0) {
                size_t e = src_.find("*/", pos_ + 2);
                if (e == std::string::npos) fail("unterminated comment");
                pos_ = e + 2;
            } else if (src_[pos_] == '#' && atLineStart()) {
                // Preprocessor lines (#include, #define, #pragma) carry nothing we use.
                while (!eof() && src_[pos_] != '\n') {
                    // A backslash right before the newline continues the directive, so both
                    // characters are passed and the skipping goes on through the next line.
                    if (src_[pos_] == '\\' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '\n') ++pos_;
                    ++pos_;
                }
            } else {
                return;
            }
        }
    }

    // Only spaces and tabs may stand between the line start and the cursor; the start of the file
    // counts as a line start. A '#' elsewhere is not taken for a directive and stays in the token
    // stream.
    bool atLineStart() const {
        for (size_t i = pos_; i > 0; --i) {
            char c = src_[i - 1];
            if (c == '\n') return true;
            if (c != ' ' && c != '\t') return false;
        }
        return true;
    }

    static bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Gives '\0' at the end of the text, so accept fails there for any real character. A loop of
    // the form "while (!accept('}'))" therefore needs its own end check or a call in its body that
    // fails at the end.
    char peekChar() {
        skipWs();
        return eof() ? '\0' : src_[pos_];
    }

    bool accept(char c) {
        if (peekChar() == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!accept(c)) fail(std::string("expected '") + c + "'");
    }

    // Returns an empty string when the next token does not start with an identifier character.
    // Digits are allowed in first place too. The cursor is left exactly on the word, which is why
    // callers can consume it by adding its length to pos_.
    std::string peekIdent() {
        skipWs();
        size_t p = pos_;
        while (p < src_.size() && isIdentChar(src_[p])) ++p;
        return src_.substr(pos_, p - pos_);
    }

    std::string ident() {
        std::string s = peekIdent();
        if (s.empty()) fail("expected a name");
        pos_ += s.size();
        return s;
    }

    // Compares the whole word, so "const" does not match the start of "constant".
    bool acceptIdent(const std::string& word) {
        if (peekIdent() == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    std::string stringLit() {
        skipWs();
        if (eof() || src_[pos_] != '"') fail("expected a string");
        ++pos_;
        std::string out;
        while (!eof() && src_[pos_] != '"') {
            if (src_[pos_] == '\\' && pos_ + 1 < src_.size()) {
                char n = src_[pos_ + 1];
                out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
                pos_ += 2;
            } else {
                out += src_[pos_++];
            }
        }
        if (eof()) fail("unterminated string");
        ++pos_;
        return out;
    }

    // Raw text up to the ')' that closes an already consumed '(' (strings and nesting respected).
    std::string rawParens() {
        size_t start = pos_;
        int depth = 1;
        while (!eof()) {
            char c = src_[pos_];
            if (c == '"') {
                // Parentheses inside a string must not change the depth. An escape is stepped over
                // as a pair so that \" does not end the string; the closing quote itself is passed
                // by the increment at the bottom of the loop.
                ++pos_;
                while (!eof() && src_[pos_] != '"') pos_ += src_[pos_] == '\\' ? 2 : 1;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) {
                    // Quotes and escapes inside the text are kept as written; only the outer
                    // parentheses and surrounding blanks go. For helpstring("a (b)") the result is
                    // "a (b)" with its quotes.
                    std::string s = src_.substr(start, pos_ - start);
                    ++pos_;
                    return Trim(s);
                }
            }
            ++pos_;
        }
        fail("unbalanced parentheses");
    }

    // Skips a balanced block starting at the current '{' (or up to ';' if there is none).
    void skipBlockOrStatement() {
        int depth = 0;
        while (!eof()) {
            // Going through skipWs and stringLit keeps braces and semicolons in comments or
            // strings from being counted.
            skipWs();
            if (eof()) break;
            char c = src_[pos_];
            if (c == '"') {
                stringLit();
                continue;
            }
            ++pos_;
            if (c == '{') ++depth;
            if (c == '}' && --depth == 0) {
                accept(';');
                return;
            }
            // A semicolon ends the statement only outside braces; those between members of a block
            // are passed over.
            if (c == ';' && depth == 0) return;
        }
    }

    // Reads at most one bracketed group and returns an empty list if there is none, so callers can
    // call it wherever attributes are optional. For [in, id(5)] it stores "in" without an argument
    // and "id" with the argument "5".
    Attrs attrs() {
        Attrs a;
        if (!accept('[')) return a;
        if (accept(']')) return a;
        for (;;) {
            Attr at;
            at.name = ident();
            if (accept('(')) {
                // Tells name() from a bare name, since arg is empty in both cases.
                at.hasArg = true;
                at.arg = rawParens();
            }
            a.list.push_back(at);
            if (accept(']')) break;
            expect(',');
        }
        return a;
    }

    // Reduces the spellings of a type to a base name and a pointer count: "const unsigned long int
    // *" becomes base "unsigned long" with one star. Qualifiers const are consumed and not
    // recorded.
    TypeRef type() {
        TypeRef t;
        acceptIdent("const");
        std::string w = ident();
        if (w == "unsigned" || w == "signed") {
            std::string n = peekIdent();
            if (n == "long" || n == "int" || n == "short" || n == "char" || n == "__int64" || n == "hyper") {
                pos_ += n.size();
                // peekIdent has already moved the cursor onto "int", so adding its three letters
                // consumes it.
                if (n == "long" && peekIdent() == "int") pos_ += 3;
                w += " " + n;
            } else {
                // Without a following integer keyword, "unsigned" or "signed" alone means int. The
                // word just peeked is left in place, as it may be the parameter's name.
                w += " int";
            }
        } else if (w == "long" && peekIdent() == "long") {
            pos_ += 4;
            w = "__int64";
        } else if (w == "struct" || w == "enum") {
            w = ident();
        }
        t.base = w;
        // The base stays "SAFEARRAY" and the element type goes to elem. SAFEARRAY(IFoo*) gives
        // elem "IFoo*"; the element's pointer depth is reduced to a single star.
        if (w == "SAFEARRAY") {
            expect('(');
            TypeRef e = type();
            t.elem = e.base;
            if (e.stars) t.elem += "*";
            expect(')');
        }
        for (;;) {
            if (accept('*')) {
                ++t.stars;
            } else if (acceptIdent("const")) {
            } else {
                break;
            }
        }
        return t;
    }

    // Attributes come before the keyword, so they are read first and handed to the branches that
    // keep them. A new top-level construct needs a branch here, because an unknown keyword is an
    // error rather than being skipped.
    void parseItem(bool inLibrary) {
        Attrs a = attrs();
        std::string kw = peekIdent();
        // Stray semicolons between items are tolerated; any other character that cannot start a
        // word stops the parse.
        if (kw.empty()) {
            if (accept(';')) return;
            fail("unexpected character '" + std::string(1, src_[pos_]) + "'");
        }
        pos_ += kw.size();
        if (kw == "import") {
            do {
                parseImport(stringLit());
            } while (accept(','));
            expect(';');
        } else if (kw == "importlib") {
            expect('(');
            stringLit();
            expect(')');
            expect(';');
        } else if (kw == "cpp_quote") {
            expect('(');
            std::string text = stringLit();
            expect(')');
            accept(';');
            file_.items.push_back({HeaderItem::CppQuote, text});
        } else if (kw == "midl_pragma") {
            acceptIdent("warning");
            expect('(');
            rawParens();
            accept(';');
        } else if (kw == "interface") {
            parseInterface(a);
        } else if (kw == "dispinterface") {
            std::string name = ident();
            if (!accept(';')) {
                // Only a dispinterface with a body is recorded by name; a forward declaration
                // leaves no trace.
                file_.dispinterfaces.push_back(name);
                skipBlockOrStatement();
            }
        } else if (kw == "typedef") {
            parseTypedef();
        } else if (kw == "enum") {
            parseEnum(a, "");
            accept(';');
        } else if (kw == "library") {
            parseLibrary(a);
        } else if (kw == "coclass") {
            parseCoclass(a);
        } else if (kw == "module" || kw == "struct" || kw == "union" || kw == "const") {
            skipBlockOrStatement();
        } else {
            fail("unexpected '" + kw + "'");
        }
        (void)inLibrary;
    }

    // Looks in the importing file's own directory first, then in the import directories in their
    // order; the first hit wins. importNames keeps the name as written, while imports holds the
    // resolved path.
    void parseImport(const std::string& name) {
        file_.importNames.push_back(name);
        fs::path found;
        fs::path here = fs::path(file_.path).parent_path();
        std::vector<fs::path> dirs{here};
        for (const auto& d : model_.importDirs) dirs.emplace_back(d);
        for (const auto& d : dirs) {
            fs::path p = d / name;
            if (fs::exists(p)) {
                found = fs::weakly_canonical(p);
                break;
            }
        }
        if (found.empty()) {
            // The built-in names are tried only after the search fails, so a file of the same name
            // on disk takes precedence. Only the file name is compared, not its directory.
            if (kStandardImports.count(fs::path(name).filename().string())) return;
            fail("cannot find imported file \"" + name + "\"");
        }
        file_.imports.push_back(found.string());
        // Recorded before the check for an already loaded file, so each importing file keeps its
        // own import item at the right position even if the content was read earlier.
        file_.items.push_back({HeaderItem::Import, found.string()});
        // The comparison is textual and works on canonical paths. ParseFile enters a file in the
        // model before parsing it, so two files that import each other end here instead of
        // recursing without end.
        for (const auto& f : model_.files)
            if (f->path == found.string()) return;
        ParseFile(model_, found.string());
    }

    // Keeps the order of first mention and drops repeats. The prefixes I:, E:, A: and C: keep an
    // interface, enumeration, alias and coclass of the same name apart.
    void addToLibrary(const std::string& key) {
        if (!inLibrary_) return;
        for (const auto& k : file_.lib.order)
            if (k == key) return;
        file_.lib.order.push_back(key);
    }

    void parseInterface(const Attrs& a) {
        std::string name = ident();
        if (accept(';')) {
            auto it = model_.interfaces.find(name);
            // A forward item is emitted only while the interface is still undefined; after the
            // definition it would be redundant.
            if (it == model_.interfaces.end() || !it->second.defined) {
                file_.items.push_back({HeaderItem::Forward, name});
            }
            // A forward declaration inside the library block is enough to make an interface part
            // of the library, even if its body stands outside.
            addToLibrary("I:" + name);
            return;
        }
        Interface& itf = model_.interfaces[name];
        if (itf.defined) fail("interface " + name + " is defined twice");
        itf.name = name;
        itf.attrs = a;
        itf.file = file_.path;
        itf.defined = true;
        if (accept(':')) itf.base = ident();
        expect('{');
        while (!accept('}')) {
            if (eof()) fail("unterminated interface " + name);
            if (accept(';')) continue;
            Method m;
            m.attrs = attrs();
            m.ret = type();
            m.name = ident();
            expect('(');
            if (!accept(')')) {
                // "void" may be the whole parameter list or the start of a type such as void*. If
                // no ')' follows it, the cursor returns here and the text is read again as
                // parameters.
                size_t save = pos_;
                if (acceptIdent("void") && accept(')')) {
                } else {
                    pos_ = save;
                    for (;;) {
                        Param p;
                        p.attrs = attrs();
                        p.type = type();
                        std::string n = peekIdent();
                        if (!n.empty()) {
                            p.name = n;
                            pos_ += n.size();
                        } else {
                            // An unnamed parameter is named after its zero-based position, so the
                            // second one becomes p1.
                            p.name = "p" + std::to_string(m.params.size());
                        }
                        // Each array dimension counts as one more pointer level and its bounds are
                        // dropped: "long a[4]" is stored as long with one star.
                        while (accept('[')) {
                            rawBracket();
                            ++p.type.stars;
                        }
                        m.params.push_back(p);
                        if (accept(')')) break;
                        expect(',');
                    }
                }
            }
            expect(';');
            itf.methods.push_back(std::move(m));
        }
        accept(';');
        file_.items.push_back({HeaderItem::Interface, name});
        addToLibrary("I:" + name);
    }

    void rawBracket() {
        while (!eof() && src_[pos_] != ']') ++pos_;
        expect(']');
    }

    // Evaluates an enumerator's value: integers (decimal, hex), earlier enumerators, and the operators
    // + - | << between them, left to right; a leading - or ~ on a term.
    long long enumValue(const std::string& text, const std::vector<std::pair<std::string, long long>>& prev) {
        size_t i = 0;
        // Reads one operand and the blanks after it, so the loop below finds the cursor on an
        // operator or at the end. Parentheses are skipped and do not group.
        auto term = [&]() -> long long {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            bool neg = false, inv = false;
            if (i < text.size() && text[i] == '-') neg = true, ++i;
            if (i < text.size() && text[i] == '~') inv = true, ++i;
            while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '('))
                ++i;
            size_t s = i;
            while (i < text.size() && isIdentChar(text[i])) ++i;
            std::string w = text.substr(s, i - s);
            while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ')'))
                ++i;
            long long v = 0;
            if (w.empty()) fail("bad enumerator value '" + text + "'");
            if (std::isdigit(static_cast<unsigned char>(w[0]))) {
                // Base 0 lets the prefix choose the radix: 0x10 is 16 and a leading 0 means octal.
                // Conversion stops at the first character that is not a digit, so a suffix such as
                // L is ignored.
                v = std::stoll(w, nullptr, 0);
            } else {
                bool found = false;
                // The enumeration being read is not in the model yet, so its own earlier values
                // come in through prev and are searched first. Only then are the enumerations
                // already registered from any file searched.
                for (const auto& [n, val] : prev)
                    if (n == w) v = val, found = true;
                if (!found) {
                    for (const auto& [en, e] : model_.enums)
                        for (const auto& [n, val] : e.values)
                            if (n == w) v = val, found = true;
                }
                if (!found) fail("unknown name '" + w + "' in enumerator value");
            }
            // The complement is applied before the sign, matching the order in which the two are
            // read.
            if (inv) v = ~v;
            return neg ? -v : v;
        };
        // Operators have no precedence; each acts on the running result. "1 << 4 | 1" goes 1, 16,
        // 17.
        long long v = term();
        while (i < text.size()) {
            if (text.compare(i, 2, "<<") == 0) {
                i += 2;
                v <<= term();
            } else if (text[i] == '|') {
                ++i;
                v |= term();
            } else if (text[i] == '+') {
                ++i;
                v += term();
            } else if (text[i] == '-') {
                ++i;
                v -= term();
            } else {
                fail("bad enumerator value '" + text + "'");
            }
        }
        return v;
    }

    // With an empty typedefName the enumeration is registered here under its tag. With any other
    // value the caller must set the final name and register it.
    EnumDef parseEnum(const Attrs& a, const std::string& typedefName) {
        EnumDef e;
        e.attrs = a;
        e.file = file_.path;
        if (peekChar() != '{') e.tag = ident();
        expect('{');
        long long next = 0;
        while (!accept('}')) {
            std::string n = ident();
            long long v = next;
            if (accept('=')) {
                size_t start = pos_;
                while (!eof() && src_[pos_] != ',' && src_[pos_] != '}') ++pos_;
                v = enumValue(Trim(src_.substr(start, pos_ - start)), e.values);
            }
            e.values.emplace_back(n, v);
            // An enumerator without a value continues from the one before: A, B = 5, C gives 0, 5,
            // 6.
            next = v + 1;
            // After a comma the loop condition looks for '}' again, which allows a trailing comma.
            if (!accept(',')) {
                expect('}');
                break;
            }
        }
        e.name = typedefName.empty() ? e.tag : typedefName;
        if (typedefName.empty()) registerEnum(e);
        return e;
    }

    void registerEnum(const EnumDef& e) {
        if (e.name.empty()) fail("an enumeration needs a name");
        // A later enumeration of the same name replaces the earlier one in the model, while the
        // header item is added each time.
        model_.enums[e.name] = e;
        file_.items.push_back({HeaderItem::Enum, e.name});
        addToLibrary("E:" + e.name);
    }

    void parseTypedef() {
        Attrs a = attrs();
        if (acceptIdent("enum")) {
            // The typedef name stands after the closing brace, so it is not known yet. Any
            // non-empty text here keeps parseEnum from registering the enumeration under its tag;
            // the name is replaced below, before registerEnum runs.
            EnumDef e = parseEnum(a, "x");
            std::string name = ident();
            // Further declarators, such as the pointer name in "} Kind, *PKind;", are consumed and
            // not stored.
            while (accept(',')) {
                while (accept('*')) {
                }
                ident();
            }
            expect(';');
            e.name = name;
            registerEnum(e);
            return;
        }
        std::string w = peekIdent();
        if (w == "struct" || w == "union") {
            skipBlockOrStatement();
            return;
        }
        AliasDef al;
        al.attrs = a;
        al.type = type();
        al.name = ident();
        al.file = file_.path;
        expect(';');
        model_.aliases[al.name] = al;
        file_.items.push_back({HeaderItem::Alias, al.name});
        addToLibrary("A:" + al.name);
    }

    void parseLibrary(const Attrs& a) {
        if (file_.lib.present) fail("only one library per file");
        file_.lib.present = true;
        file_.lib.name = ident();
        file_.lib.attrs = a;
        expect('{');
        // Must be set before the items are read and cleared after the closing brace, so that later
        // declarations in the file stay out of the library.
        inLibrary_ = true;
        while (!accept('}')) {
            if (eof()) fail("unterminated library");
            parseItem(true);
        }
        inLibrary_ = false;
        accept(';');
    }

    void parseCoclass(const Attrs& a) {
        Coclass c;
        c.name = ident();
        c.attrs = a;
        expect('{');
        while (!accept('}')) {
            CoclassItf ci;
            ci.attrs = attrs();
            std::string kw = ident();
            if (kw == "dispinterface") {
                ci.dispinterface = true;
            } else if (kw != "interface") {
                fail("expected interface in coclass " + c.name);
            }
            ci.name = ident();
            expect(';');
            // Interfaces named by a coclass enter the library order before the coclass itself,
            // even if they were declared outside the block. Dispinterfaces are left out.
            if (!ci.dispinterface) addToLibrary("I:" + ci.name);
            c.interfaces.push_back(ci);
        }
        accept(';');
        file_.coclasses.push_back(c);
        addToLibrary("C:" + c.name);
    }
};

}  // namespace

// Meant to run once parsing is complete, since a base may be defined after the interface that
// names it. Checking the direct base is enough: a base that is defined is itself an entry of the
// map and gets its own check.
void Validate(const Model& model) {
    for (const auto& [name, itf] : model.interfaces) {
        if (!itf.defined || itf.base.empty() || itf.base == "IUnknown" || itf.base == "IDispatch") continue;
        const Interface* b = model.findInterface(itf.base);
        if (!b || !b->defined)
            throw Error(itf.file + ": base interface " + itf.base + " of " + name + " is not defined");
    }
}

// Loads the text, enters the file in the model and then parses it, together with its imports. The
// model owns the File; the returned pointer is not to be deleted. Throws Error if the file cannot
// be opened or parsed, and in the second case the partly read file remains in the model.
File* ParseFile(Model& model, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto file = std::make_unique<File>();
    file->path = path;
    file->stem = fs::path(path).stem().string();
    // Taken before ownership moves to the model. The File itself stays where it is on the heap
    // while nested imports add more entries, so the pointer remains usable.
    File* f = file.get();
    // Must come before the parse: parseImport finds files in progress through this list, and
    // without the entry a circular import would never end.
    model.files.push_back(std::move(file));
    Parser(model, *f, ss.str()).parseFile();
    return f;
}

}  // namespace midl

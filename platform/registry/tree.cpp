/*
 * Keeps the registry's keys and values in memory and converts the whole tree to and from a
 * line-based text. Serialize walks the roots recursively and gives each value the most readable
 * form that still preserves its bytes, falling back to hexadecimal. Parse reads line by line,
 * remembers the key named last and stores the following values in it. The writing and reading
 * helpers are counterparts, so a change to one form needs the matching change on the other side.
 * Names are compared through FoldCase, while the spelling given is what is stored and written.
 */
#include "platform/registry/tree.h"

#include <cstdio>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/text.h"

namespace vosk::registry {

namespace {

// Parse compares the entire first line with this text, so changing it makes existing files
// unreadable.
constexpr std::string_view kSignature = "VOSK REGISTRY 1";
// Written last, so that a file cut off exactly between two lines can still be recognised as
// incomplete.
constexpr std::string_view kEnd = "END";
// The position of a name is its index in Tree::roots. Files hold the name, not the index, so
// reordering the list would load saved keys into other roots.
constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// ------------------------------------------------------------------------------------------
// Writing
// ------------------------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // The unsigned copy matters where char is signed: UTF-8 bytes from 0x80 up would be
        // negative there and be escaped as control characters.
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            // Escaping control characters keeps a value on one line: a line feed is written as
            // \x0a and cannot end the line early for Parse.
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble. An
// odd last byte would be dropped, so both callers refuse odd sizes first.
std::u16string Units(const std::vector<BYTE>& data) {
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    return units;
}

// The text of a REG_SZ or REG_EXPAND_SZ value when it is exactly one terminated text without an
// embedded zero; false when only the hexadecimal form keeps its bytes.
bool CanonicalString(const std::vector<BYTE>& data, std::string* text) {
    // The bytes 41 00 00 00 are the units 0041 0000 and give the text "A". Empty data has no
    // terminator and is refused, since reading a quoted text back would add one.
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string units = Units(data);
    if (units.back() != 0) return false;
    units.pop_back();
    // The terminator is already removed, so a zero found here is an embedded one. Unpaired
    // surrogates are refused because UTF-8 would turn them into U+FFFD and the original bytes
    // would be lost.
    if (units.find(u'\0') != std::u16string::npos || !IsValidUtf16(units)) return false;
    *text = Utf16ToUtf8(units);
    return true;
}

// The texts of a REG_MULTI_SZ value laid out as usual: each text terminated, then one more zero
// (a single zero when there are none).
bool CanonicalMulti(const std::vector<BYTE>& data, std::vector<std::string>* texts) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string units = Units(data);
    // A lone zero is the empty list: it is written as "multi:" with nothing after it, which
    // ReadData turns back into a single zero.
    if (units.size() == 1) return units[0] == 0;
    if (units.back() != 0 || units[units.size() - 2] != 0) return false;
    // Drops only the closing zero. The last remaining unit is the terminator of the last text, so
    // the search below always finds an end.
    units.pop_back();
    std::size_t start = 0;
    while (start < units.size()) {
        std::size_t end = units.find(u'\0', start);
        // An empty text is refused because ReadData does not accept one. Two zeros alone also end
        // here and are written in hexadecimal, as "multi:" would bring back only one. The list may
        // be partly filled on failure.
        if (end == start || !IsValidUtf16(units.substr(start, end - start))) return false;
        texts->push_back(Utf16ToUtf8(units.substr(start, end - start)));
        start = end + 1;
    }
    return true;
}

void AppendHexBytes(std::string& out, const std::vector<BYTE>& data) {
    char buf[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The comma goes before every byte but the first, since ReadHexBytes refuses one at the
        // end. Empty data appends nothing, which reads back as empty.
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
        out += buf;
    }
}

void AppendValue(std::string& out, const Value& v) {
    // An empty name denotes the default value of the key.
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    std::string text;
    std::vector<std::string> texts;
    char buf[40];
    // The type alone does not decide the form; the data must fit it as well. A REG_DWORD holding
    // the three bytes 01 02 03 misses its branch and ends as hex(4):01,02,03, so neither type nor
    // length is lost.
    if (v.type == REG_SZ && CanonicalString(v.data, &text)) {
        AppendQuoted(out, text);
    } else if (v.type == REG_EXPAND_SZ && CanonicalString(v.data, &text)) {
        out += "expand:";
        AppendQuoted(out, text);
    } else if (v.type == REG_MULTI_SZ && CanonicalMulti(v.data, &texts)) {
        out += "multi:";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i) out += ',';
            AppendQuoted(out, texts[i]);
        }
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        // Takes the number in the byte order of the machine, as ReadData does in the other
        // direction: on a little-endian one, 2a 00 00 00 becomes dword:0000002a.
        std::memcpy(&d, v.data.data(), 4);
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out += buf;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        std::uint64_t q;
        std::memcpy(&q, v.data.data(), 8);
        std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(q));
        out += buf;
    } else if (v.type == REG_BINARY) {
        out += "hex:";
        AppendHexBytes(out, v.data);
    } else {
        // The type is written in hexadecimal because ReadData parses it that way.
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        out += buf;
        AppendHexBytes(out, v.data);
    }
    out += '\n';
}

void AppendKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
    // Roots exist in any tree, so one without values needs no line. Any other key gets its line
    // even when empty, or it would vanish on the next load unless a subkey's path named it.
    if (!isRoot || !key.values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const Value& v : key.values) AppendValue(out, v);
        out += '\n';
    }
    // The path is built from child->name to keep the spelling; the folded map key is not written.
    for (const auto& [folded, child] : key.subkeys) AppendKey(out, *child, path + '\\' + child->name, false);
}

// ------------------------------------------------------------------------------------------
// Reading
// ------------------------------------------------------------------------------------------

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at s[i] (the opening quote), leaving i past the closing quote.
bool ReadQuoted(std::string_view s, std::size_t& i, std::string* out, std::string* error) {
    // The output is cleared before reading, so callers can reuse one string. After a failure it
    // may hold the part read so far.
    if (i >= s.size() || s[i] != '"') {
        *error = "a quoted text was expected";
        return false;
    }
    ++i;
    out->clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c != '\\') {
            *out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and is reported as an unclosed text.
        if (i >= s.size()) break;
        char e = s[i++];
        switch (e) {
            case '\\':
            case '"':
                *out += e;
                break;
            // AppendQuoted writes these three controls as \x escapes; the short forms are accepted
            // on reading only.
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'x': {
                // Running out of characters counts as a bad digit, so both cases share one error.
                // \x2a gives 2 * 16 + 10 = 42.
                int hi = i < s.size() ? HexDigit(s[i]) : -1;
                int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    *error = "\\x must be followed by two hexadecimal digits";
                    return false;
                }
                *out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                *error = std::string("unknown escape \\") + e;
                return false;
        }
    }
    *error = "a quoted text is not closed";
    return false;
}

// Adds no terminator; callers append the zeros their type needs beforehand.
std::vector<BYTE> StringBytes(std::u16string units) {
    std::vector<BYTE> data(units.size() * 2);
    if (!data.empty()) std::memcpy(data.data(), units.data(), data.size());
    return data;
}

bool ReadHexNumber(std::string_view s, std::size_t maxDigits, std::uint64_t* out) {
    // Fewer digits are fine, so "2a" gives 42. The callers' limits of 8 and 16 digits keep the
    // result within 32 and 64 bits.
    if (s.empty() || s.size() > maxDigits) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    *out = v;
    return true;
}

bool ReadHexBytes(std::string_view s, std::vector<BYTE>* out) {
    out->clear();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        // Each byte needs both digits. Spaces may surround a byte, so "01, 02" is accepted; input
        // of spaces alone fails here, while empty input never enters the loop.
        if (i + 2 > s.size()) return false;
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 2;
        while (i < s.size() && s[i] == ' ') ++i;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
            // A comma must be followed by another byte.
            if (i == s.size()) return false;
        }
    }
    return true;
}

bool ReadData(std::string_view s, Value* v, std::string* error) {
    std::size_t i = 0;
    std::string text;
    // Captures i by reference, so it tests the position where ReadQuoted stopped: "a"x is refused.
    // The list form needs no such test, as its loop runs to the end of the line.
    auto restMustBeEmpty = [&]() {
        if (i != s.size()) {
            *error = "unexpected text after the value";
            return false;
        }
        return true;
    };
    if (!s.empty() && s[0] == '"') {
        if (!ReadQuoted(s, i, &text, error)) return false;
        v->type = REG_SZ;
        // Puts back the terminator that CanonicalString removed: "A" becomes 41 00 00 00.
        v->data = StringBytes(Utf8ToUtf16(text) + u'\0');
        return restMustBeEmpty();
    }
    if (s.starts_with("expand:")) {
        i = 7;
        if (!ReadQuoted(s, i, &text, error)) return false;
        v->type = REG_EXPAND_SZ;
        v->data = StringBytes(Utf8ToUtf16(text) + u'\0');
        return restMustBeEmpty();
    }
    if (s.starts_with("multi:")) {
        i = 6;
        std::u16string units;
        while (i < s.size()) {
            if (!ReadQuoted(s, i, &text, error)) return false;
            // An empty text would put two zeros in a row, which marks the end of the list.
            if (text.empty()) {
                *error = "a multi-string cannot hold an empty text";
                return false;
            }
            units += Utf8ToUtf16(text) + u'\0';
            if (i < s.size()) {
                if (s[i] != ',') {
                    *error = "texts of a multi-string are separated by commas";
                    return false;
                }
                ++i;
            }
        }
        // Closes the list: "a","b" becomes the units a 0 b 0 0, ten bytes.
        units += u'\0';
        v->type = REG_MULTI_SZ;
        v->data = StringBytes(units);
        return true;
    }
    std::uint64_t number = 0;
    if (s.starts_with("dword:")) {
        if (!ReadHexNumber(s.substr(6), 8, &number)) {
            *error = "dword: needs up to 8 hexadecimal digits";
            return false;
        }
        DWORD d = static_cast<DWORD>(number);
        v->type = REG_DWORD;
        v->data.assign(reinterpret_cast<BYTE*>(&d), reinterpret_cast<BYTE*>(&d) + 4);
        return true;
    }
    if (s.starts_with("qword:")) {
        if (!ReadHexNumber(s.substr(6), 16, &number)) {
            *error = "qword: needs up to 16 hexadecimal digits";
            return false;
        }
        v->type = REG_QWORD;
        v->data.assign(reinterpret_cast<BYTE*>(&number), reinterpret_cast<BYTE*>(&number) + 8);
        return true;
    }
    std::string_view bytes;
    if (s.starts_with("hex:")) {
        v->type = REG_BINARY;
        bytes = s.substr(4);
    } else if (s.starts_with("hex(")) {
        // For hex(7):, the closing mark is found at 5 and the type is the one character from 4.
        // With hex(): the type is empty and ReadHexNumber refuses it.
        std::size_t close = s.find("):");
        if (close == std::string_view::npos || !ReadHexNumber(s.substr(4, close - 4), 8, &number)) {
            *error = "hex(N): needs the type N in hexadecimal";
            return false;
        }
        // Any type number is taken, including those that have a readable form, and the bytes are
        // stored without checking that they fit it.
        v->type = static_cast<DWORD>(number);
        bytes = s.substr(close + 2);
    } else {
        *error = "unknown kind of value data";
        return false;
    }
    if (!ReadHexBytes(bytes, &v->data)) {
        *error = "hexadecimal bytes must be two digits each, separated by commas";
        return false;
    }
    return true;
}

bool ReadKeyPath(std::string_view path, Tree* tree, Key** key, std::string* error) {
    std::size_t slash = path.find('\\');
    // Without a backslash this is the whole path, which then names the root itself. Root names
    // must match exactly, including case, unlike the names below them.
    std::string_view rootName = path.substr(0, slash);
    int root = -1;
    for (int r = 0; r < kRootCount; ++r)
        if (rootName == kRootNames[r]) root = r;
    if (root < 0) {
        *error =
            "a key must begin with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS";
        return false;
    }
    Key* k = &tree->roots[root];
    // For HKEY_USERS\A\B, slash is 10 and next is 12, giving "A"; then next is npos and the rest,
    // "B", is the last name.
    while (slash != std::string_view::npos) {
        std::size_t next = path.find('\\', slash + 1);
        std::string_view name =
            path.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1);
        if (name.empty()) {
            *error = "a key path has an empty name";
            return false;
        }
        // Creates missing keys on the way, so a parent need not have a line of its own. Keys added
        // before a later failure stay in the tree.
        k = k->AddSubkey(name);
        slash = next;
    }
    *key = k;
    return true;
}

}  // namespace

const char* RootName(int root) {
    return root >= 0 && root < kRootCount ? kRootNames[root] : "";
}

// Folds each stored name during a linear search. The result points at the stored element, which
// lets Parse replace it in place.
Value* Key::FindValue(std::string_view name) {
    std::string folded = FoldCase(name);
    for (Value& v : values)
        if (FoldCase(v.name) == folded) return &v;
    return nullptr;
}

// Looks among the direct children only; a backslash in the name is not treated as a separator.
Key* Key::FindSubkey(std::string_view name) {
    auto it = subkeys.find(FoldCase(name));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::AddSubkey(std::string_view name, bool* created) {
    std::string folded = FoldCase(name);
    auto it = subkeys.find(folded);
    if (created) *created = it == subkeys.end();
    // An existing key keeps its first spelling: adding "SOFTWARE" after "Software" returns the key
    // still named "Software".
    if (it != subkeys.end()) return it->second.get();
    auto key = std::make_unique<Key>();
    key->name = std::string(name);
    // Taken before the move, which leaves the unique_ptr empty. The map owns the key from then on.
    Key* raw = key.get();
    subkeys.emplace(std::move(folded), std::move(key));
    return raw;
}

// Empties the roots in place, so pointers to them stay usable, while pointers to any subkey dangle
// afterwards.
void Tree::Clear() {
    for (Key& root : roots) {
        root.values.clear();
        root.subkeys.clear();
    }
}

std::string Serialize(const Tree& tree) {
    std::string out;
    out += kSignature;
    // These lines start with a semicolon, so Parse skips them.
    out +=
        "\n; The registry of this installation. Keys are [ROOT\\name\\name]; values follow as "
        "\"name\"=data, @ is\n; the default value. Data: \"text\", expand:\"text\", multi:\"a\",\"b\", "
        "dword:0000002a, qword:..., hex:01,02\n; (binary) or hex(N):01,02 (type N). The END line "
        "closes the file.\n\n";
    for (int r = 0; r < kRootCount; ++r) AppendKey(out, tree.roots[r], kRootNames[r], true);
    out += kEnd;
    out += '\n';
    return out;
}

bool Parse(std::string_view text, Tree* tree, int* errorLine, std::string* error) {
    // The tree is filled directly, so a failed parse leaves it with whatever was read before the
    // error, not with its earlier content. The line number and error text are set only on failure.
    tree->Clear();
    int lineNo = 0;
    bool sawEnd = false;
    Key* current = nullptr;
    std::size_t pos = 0;
    auto fail = [&](std::string what) {
        *errorLine = lineNo;
        *error = std::move(what);
        return false;
    };
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) {
            // Only a cut-short file lacks the final line feed.
            ++lineNo;
            return fail("the last line is incomplete: the file was cut short");
        }
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        // Accepts files whose lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNo == 1) {
            if (line != kSignature)
                return fail("this is not a registry file (its first line must be \"VOSK REGISTRY 1\")");
            continue;
        }
        // Comes before the END tests, so blank lines and comments may still follow the END line.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (sawEnd) return fail("text after the END line");
        if (line == kEnd) {
            sawEnd = true;
            continue;
        }
        if (line[0] == '[') {
            // The minimum of three characters rules out "[]". Only the last bracket closes the
            // line, so a name may itself contain ']'.
            if (line.size() < 3 || line.back() != ']') return fail("a key line must be [ROOT\\path]");
            std::string why;
            if (!ReadKeyPath(line.substr(1, line.size() - 2), tree, &current, &why)) return fail(why);
            continue;
        }
        if (!current) return fail("a value before the first key");
        std::string name, why;
        std::size_t i = 0;
        if (line[0] == '@') {
            i = 1;
        } else if (!ReadQuoted(line, i, &name, &why)) {
            return fail("a line must be a key [..], a value \"name\"=data or @=data: " + why);
        }
        if (i >= line.size() || line[i] != '=') return fail("'=' expected after the value's name");
        Value v;
        v.name = name;
        if (!ReadData(line.substr(i + 1), &v, &why)) return fail(why);
        // A name that occurs twice in a key, even in different case, is not an error: the later
        // line replaces the earlier value and its spelling.
        if (Value* old = current->FindValue(name))
            *old = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    if (lineNo == 0) return fail("the file is empty");
    if (!sawEnd) {
        // Points to the line after the last one read, where END would have stood.
        ++lineNo;
        return fail("the END line is missing: the file was cut short");
    }
    return true;
}

}  // namespace vosk::registry

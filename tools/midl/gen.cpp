// Code generators of the IDL compiler. See main.cpp for the shape of what they write.
#include "tools/midl/gen.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace midl {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw Error(what);
}

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------
enum class Kind { Plain, Interface, Enum, Alias };

// A type resolved against the model: its VARTYPE, pointer levels over it and C++ spelling.
struct Resolved {
    std::string vt = "VT_EMPTY";
    int ptr = 0;
    std::string elem = "VT_EMPTY";
    std::string ref;      // user-defined type name
    std::string cpp;      // C++ type, stars included
    std::string cppBase;  // C++ type without the IDL's stars
    Kind kind = Kind::Plain;
    int idlStars = 0;  // stars as written (SAFEARRAY counts one more)
};

struct BaseType {
    const char* vt;
    const char* cpp;
};

const std::map<std::string, BaseType>& BaseTypes() {
    static const std::map<std::string, BaseType> m = {
        {"long", {"VT_I4", "LONG"}},
        {"LONG", {"VT_I4", "LONG"}},
        {"int", {"VT_INT", "INT"}},
        {"INT", {"VT_INT", "INT"}},
        {"signed int", {"VT_INT", "INT"}},
        {"signed long", {"VT_I4", "LONG"}},
        {"BOOL", {"VT_I4", "BOOL"}},
        {"short", {"VT_I2", "SHORT"}},
        {"SHORT", {"VT_I2", "SHORT"}},
        {"signed short", {"VT_I2", "SHORT"}},
        {"unsigned long", {"VT_UI4", "ULONG"}},
        {"ULONG", {"VT_UI4", "ULONG"}},
        {"DWORD", {"VT_UI4", "ULONG"}},
        {"unsigned int", {"VT_UINT", "UINT"}},
        {"UINT", {"VT_UINT", "UINT"}},
        {"unsigned short", {"VT_UI2", "USHORT"}},
        {"USHORT", {"VT_UI2", "USHORT"}},
        {"WORD", {"VT_UI2", "USHORT"}},
        {"char", {"VT_I1", "CHAR"}},
        {"CHAR", {"VT_I1", "CHAR"}},
        {"signed char", {"VT_I1", "CHAR"}},
        {"unsigned char", {"VT_UI1", "BYTE"}},
        {"byte", {"VT_UI1", "BYTE"}},
        {"BYTE", {"VT_UI1", "BYTE"}},
        {"float", {"VT_R4", "FLOAT"}},
        {"FLOAT", {"VT_R4", "FLOAT"}},
        {"double", {"VT_R8", "double"}},
        {"DOUBLE", {"VT_R8", "double"}},
        {"BSTR", {"VT_BSTR", "BSTR"}},
        {"VARIANT", {"VT_VARIANT", "VARIANT"}},
        {"VARIANTARG", {"VT_VARIANT", "VARIANT"}},
        {"VARIANT_BOOL", {"VT_BOOL", "VARIANT_BOOL"}},
        {"DATE", {"VT_DATE", "DATE"}},
        {"CURRENCY", {"VT_CY", "CY"}},
        {"CY", {"VT_CY", "CY"}},
        {"DECIMAL", {"VT_DECIMAL", "DECIMAL"}},
        {"HRESULT", {"VT_HRESULT", "HRESULT"}},
        {"SCODE", {"VT_ERROR", "SCODE"}},
        {"__int64", {"VT_I8", "LONGLONG"}},
        {"hyper", {"VT_I8", "LONGLONG"}},
        {"LONGLONG", {"VT_I8", "LONGLONG"}},
        {"signed __int64", {"VT_I8", "LONGLONG"}},
        {"unsigned __int64", {"VT_UI8", "ULONGLONG"}},
        {"unsigned hyper", {"VT_UI8", "ULONGLONG"}},
        {"ULONGLONG", {"VT_UI8", "ULONGLONG"}},
        {"void", {"VT_VOID", "void"}},
        {"LPSTR", {"VT_LPSTR", "char*"}},
        {"LPWSTR", {"VT_LPWSTR", "LPOLESTR"}},
        {"LPOLESTR", {"VT_LPWSTR", "LPOLESTR"}},
        {"OLE_COLOR", {"VT_UI4", "ULONG"}},
    };
    return m;
}

std::string Stars(int n) {
    return std::string(static_cast<size_t>(n), '*');
}

Resolved ResolveName(const Model& m, const std::string& base, int stars) {
    Resolved r;
    r.idlStars = stars;
    if (base == "IDispatch" || base == "IUnknown") {
        if (stars < 1) fail("interface " + base + " must be used through a pointer");
        r.vt = base == "IDispatch" ? "VT_DISPATCH" : "VT_UNKNOWN";
        r.ptr = stars - 1;
        r.cppBase = base;
        r.cpp = base + Stars(stars);
        return r;
    }
    auto bt = BaseTypes().find(base);
    if (bt != BaseTypes().end()) {
        r.vt = bt->second.vt;
        r.ptr = stars;
        r.cppBase = bt->second.cpp;
        r.cpp = r.cppBase + Stars(stars);
        return r;
    }
    r.vt = "VT_USERDEFINED";
    r.ref = base;
    r.ptr = stars;
    r.cppBase = base;
    r.cpp = base + Stars(stars);
    if (m.findInterface(base)) {
        r.kind = Kind::Interface;
        if (stars < 1) fail("interface " + base + " must be used through a pointer");
    } else if (m.findEnum(base)) {
        r.kind = Kind::Enum;
    } else if (m.findAlias(base)) {
        r.kind = Kind::Alias;
    } else {
        fail("unknown type '" + base + "'");
    }
    return r;
}

Resolved Resolve(const Model& m, const TypeRef& t) {
    if (t.base == "SAFEARRAY") {
        std::string e = t.elem;
        int estars = 0;
        while (!e.empty() && e.back() == '*') e.pop_back(), ++estars;
        Resolved er = ResolveName(m, e, estars);
        Resolved r;
        r.vt = "VT_SAFEARRAY";
        r.elem = er.vt;
        r.ptr = t.stars;
        r.cppBase = "SAFEARRAY*";
        r.cpp = "SAFEARRAY*" + Stars(t.stars);
        r.idlStars = t.stars + 1;
        return r;
    }
    return ResolveName(m, t.base, t.stars);
}

// The resolved type with aliases followed to the end.
Resolved Underlying(const Model& m, Resolved r) {
    for (int guard = 0; r.kind == Kind::Alias && guard < 16; ++guard) {
        const AliasDef* a = m.findAlias(r.ref);
        Resolved inner = Resolve(m, a->type);
        inner.ptr += r.ptr;
        inner.idlStars += r.idlStars;
        inner.cpp = r.cpp;
        r = inner;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------
std::string Unquote(const std::string& s) {
    std::string t = Trim(s);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
    std::string out;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] == '\\' && i + 2 < t.size()) {
            char n = t[++i];
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            out += t[i];
        }
    }
    return out;
}

// A UTF-16 C++ literal of an 8-bit IDL text (Windows-1252 above 0x7F as the .idl files are).
std::string U16Lit(const std::string& s) {
    static const char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out = "u\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char16_t u = c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : static_cast<char16_t>(c);
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string GuidText(const Attrs& a, const std::string& what) {
    const Attr* u = a.find("uuid");
    if (!u) fail(what + " has no uuid");
    std::string g = Unquote(u->arg);
    if (g.size() == 38 && g.front() == '{') g = g.substr(1, 36);
    if (g.size() != 36) fail(what + ": bad uuid '" + g + "'");
    std::transform(g.begin(), g.end(), g.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return g;
}

std::string GuidExpr(const Attrs& a, const std::string& what) {
    if (!a.has("uuid")) return "GUID{}";
    return "::MakeGuid(\"" + GuidText(a, what) + "\")";
}

std::string HelpString(const Attrs& a) {
    const Attr* h = a.find("helpstring");
    return h ? U16Lit(Unquote(h->arg)) : "nullptr";
}

long long DispidValue(const std::string& text) {
    static const std::map<std::string, long long> names = {
        {"DISPID_VALUE", 0},       {"DISPID_UNKNOWN", -1},  {"DISPID_PROPERTYPUT", -3},
        {"DISPID_NEWENUM", -4},    {"DISPID_EVALUATE", -5}, {"DISPID_CONSTRUCTOR", -6},
        {"DISPID_DESTRUCTOR", -7}, {"DISPID_COLLECT", -8},
    };
    std::string t = Trim(text);
    auto it = names.find(t);
    if (it != names.end()) return it->second;
    try {
        size_t used = 0;
        long long v = std::stoll(t, &used, 0);
        if (used != t.size()) fail("bad id(" + t + ")");
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    } catch (const std::logic_error&) {
        fail("bad id(" + t + ")");
    }
}

// Interfaces of the model in an order where each base comes before what derives from it.
int SlotsBefore(const Model& m, const Interface& itf) {
    if (itf.base.empty() || itf.base == "IUnknown") return itf.base.empty() ? 0 : 3;
    if (itf.base == "IDispatch") return 7;
    const Interface* b = m.findInterface(itf.base);
    if (!b || !b->defined) fail("base interface " + itf.base + " of " + itf.name + " is not defined");
    return SlotsBefore(m, *b) + static_cast<int>(b->methods.size());
}

int Depth(const Model& m, const Interface& itf) {
    if (itf.base.empty()) return 0;
    if (itf.base == "IUnknown") return 1;
    if (itf.base == "IDispatch") return 2;
    const Interface* b = m.findInterface(itf.base);
    return b ? Depth(m, *b) + 1 : 1;
}

// A parameter name usable in C++: IDL names that are C++ keywords get a trailing underscore.
std::string CppParam(const std::string& n) {
    static const std::set<std::string> kw = {
        "alignas",  "alignof",  "and",       "asm",      "auto",      "bool",     "break",    "case",
        "catch",    "char",     "class",     "const",    "constexpr", "continue", "decltype", "default",
        "delete",   "do",       "double",    "else",     "enum",      "explicit", "export",   "extern",
        "false",    "float",    "for",       "friend",   "goto",      "if",       "inline",   "int",
        "long",     "mutable",  "namespace", "new",      "noexcept",  "not",      "nullptr",  "operator",
        "or",       "private",  "protected", "public",   "register",  "return",   "short",    "signed",
        "sizeof",   "static",   "struct",    "switch",   "template",  "this",     "throw",    "true",
        "try",      "typedef",  "typeid",    "typename", "union",     "unsigned", "using",    "virtual",
        "void",     "volatile", "while",     "xor",      "concept",   "requires", "co_await", "co_yield",
        "co_return"};
    return kw.count(n) ? n + "_" : n;
}

std::string MethodCppName(const Method& mt) {
    if (mt.attrs.has("propget")) return "get_" + mt.name;
    if (mt.attrs.has("propput")) return "put_" + mt.name;
    if (mt.attrs.has("propputref")) return "putref_" + mt.name;
    return mt.name;
}

bool IsDispatchBased(const Model& m, const Interface& itf) {
    if (itf.base == "IDispatch") return true;
    if (itf.base.empty() || itf.base == "IUnknown") return false;
    const Interface* b = m.findInterface(itf.base);
    return b && IsDispatchBased(m, *b);
}

// The interfaces, enumerations, aliases and coclasses a library's tables carry, in library order.
struct Entries {
    std::vector<std::string> keys;  // "I:", "C:", "E:", "A:"
};

Entries LibraryEntries(const Model& m, const File& f) {
    Entries e;
    std::set<std::string> seen;
    std::function<void(const std::string&)> add = [&](const std::string& key) {
        if (seen.count(key)) return;
        if (key[0] == 'I') {
            const Interface* itf = m.findInterface(key.substr(2));
            if (!itf || !itf->defined) return;
            if (!itf->base.empty() && itf->base != "IUnknown" && itf->base != "IDispatch")
                add("I:" + itf->base);
        }
        seen.insert(key);
        e.keys.push_back(key);
    };
    for (const auto& k : f.lib.order) add(k);
    // Whatever else the file itself declares belongs to its library too.
    for (const auto& it : f.items) {
        if (it.kind == HeaderItem::Interface) add("I:" + it.text);
        if (it.kind == HeaderItem::Enum) add("E:" + it.text);
        if (it.kind == HeaderItem::Alias) add("A:" + it.text);
    }
    for (const auto& c : f.coclasses) add("C:" + c.name);
    return e;
}

std::string Ident(const std::string& s) {
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string LibNamespace(const File& f) {
    return "vosk_midl_" + Ident(f.lib.present ? f.lib.name : f.stem);
}

std::string ThunkName(const Interface& itf, size_t i) {
    return "t_" + itf.name + "_" + std::to_string(i);
}

bool HasThunk(const Model& m, const Method& mt) {
    Resolved r = Underlying(m, Resolve(m, mt.ret));
    return r.vt == "VT_HRESULT" && r.ptr == 0;
}

// The thunks of the library in order, as (interface, member index); file k of n takes the k-th of n
// equal runs, so even one huge interface spreads over every file.
std::vector<std::pair<const Interface*, size_t>> AllThunks(const Model& m, const Entries& e) {
    std::vector<std::pair<const Interface*, size_t>> out;
    for (const auto& k : e.keys) {
        if (k[0] != 'I') continue;
        const Interface* itf = m.findInterface(k.substr(2));
        for (size_t i = 0; i < itf->methods.size(); ++i)
            if (HasThunk(m, itf->methods[i])) out.emplace_back(itf, i);
    }
    return out;
}

std::string Banner(const File& f) {
    return "// Generated by vosk-midl from " + fs::path(f.path).filename().string() + ". Do not edit.\n";
}

}  // namespace

std::string HeaderInclude(const Options& opt, const std::string& idlPath, const std::string& suffix) {
    fs::path p = fs::weakly_canonical(idlPath);
    fs::path stem = p.stem();
    fs::path dir = p.parent_path();
    std::string rel;
    if (!opt.root.empty()) {
        fs::path r = fs::weakly_canonical(opt.root);
        fs::path relp = dir.lexically_relative(r);
        if (!relp.empty() && relp.native().rfind("..", 0) != 0) rel = relp.generic_string();
        if (rel == ".") rel.clear();
    }
    std::string name = stem.string() + suffix + ".h";
    return rel.empty() ? name : rel + "/" + name;
}

// ---------------------------------------------------------------------------------------------
// The interface header
// ---------------------------------------------------------------------------------------------
std::string GenHeader(const Model& m, const File& f, const Options& opt) {
    std::ostringstream o;
    o << Banner(f) << "#pragma once\n\n#include \"platform/com/types.h\"\n";
    for (const auto& imp : f.imports) o << "#include \"" << HeaderInclude(opt, imp) << "\"\n";
    o << "\n";
    std::set<std::string> declared;
    for (const auto& it : f.items)
        if ((it.kind == HeaderItem::Interface || it.kind == HeaderItem::Forward) &&
            declared.insert(it.text).second)
            o << "struct " << it.text << ";\n";
    o << "\n";
    for (const auto& it : f.items) {
        switch (it.kind) {
            case HeaderItem::CppQuote:
                o << it.text << "\n";
                break;
            case HeaderItem::Import:
            case HeaderItem::Forward:
                break;
            case HeaderItem::Enum: {
                const EnumDef& e = *m.findEnum(it.text);
                std::string cname = e.tag.empty() || e.tag == e.name ? e.name : e.tag;
                o << "enum " << cname << " : INT {\n";
                for (const auto& [n, v] : e.values) o << "    " << n << " = " << v << ",\n";
                o << "};\n";
                if (cname != e.name) o << "using " << e.name << " = " << cname << ";\n";
                o << "\n";
                break;
            }
            case HeaderItem::Alias: {
                const AliasDef& a = *m.findAlias(it.text);
                o << "using " << a.name << " = " << Resolve(m, a.type).cpp << ";\n\n";
                break;
            }
            case HeaderItem::Interface: {
                const Interface& itf = *m.findInterface(it.text);
                std::string base = itf.base.empty() ? "" : " : " + itf.base;
                o << "struct " << itf.name << base << " {\n";
                for (const auto& mt : itf.methods) {
                    o << "    virtual " << Resolve(m, mt.ret).cpp << " " << MethodCppName(mt) << "(";
                    for (size_t i = 0; i < mt.params.size(); ++i) {
                        if (i) o << ", ";
                        o << Resolve(m, mt.params[i].type).cpp << " " << CppParam(mt.params[i].name);
                    }
                    o << ") = 0;\n";
                }
                o << "\nprotected:\n    ~" << itf.name << "() = default;\n};\n";
                if (itf.attrs.has("uuid")) {
                    o << "VOSK_DECLARE_INTERFACE_IID(" << itf.name << ", \"" << GuidText(itf.attrs, itf.name)
                      << "\");\n";
                    o << "inline constexpr GUID IID_" << itf.name << " = ::MakeGuid(\""
                      << GuidText(itf.attrs, itf.name) << "\");\n";
                }
                o << "\n";
                break;
            }
        }
    }
    for (const auto& d : f.dispinterfaces)
        o << "// dispinterface " << d << ": late-bound only, not declared here.\n";
    if (f.lib.present && f.lib.attrs.has("uuid"))
        o << "inline constexpr GUID LIBID_" << f.lib.name << " = ::MakeGuid(\""
          << GuidText(f.lib.attrs, f.lib.name) << "\");\n";
    for (const auto& c : f.coclasses)
        if (c.attrs.has("uuid"))
            o << "inline constexpr GUID CLSID_" << c.name << " = ::MakeGuid(\"" << GuidText(c.attrs, c.name)
              << "\");\n";
    for (const auto& it : f.items) {
        const Attrs* attrs = it.kind == HeaderItem::Alias  ? &m.findAlias(it.text)->attrs
                             : it.kind == HeaderItem::Enum ? &m.findEnum(it.text)->attrs
                                                           : nullptr;
        if (attrs && attrs->has("uuid"))
            o << "inline constexpr GUID GUID_" << it.text << " = ::MakeGuid(\"" << GuidText(*attrs, it.text)
              << "\");\n";
    }
    return o.str();
}

// ---------------------------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------------------------
namespace {

std::string TypeInit(const Resolved& r) {
    return "{" + r.vt + ", " + std::to_string(r.ptr) + ", " + r.elem + ", " +
           (r.ref.empty() ? "nullptr" : U16Lit(r.ref)) + "}";
}

std::string ParamFlags(const Param& p) {
    std::vector<std::string> f;
    if (p.attrs.has("in")) f.push_back("PARAMFLAG_FIN");
    if (p.attrs.has("out")) f.push_back("PARAMFLAG_FOUT");
    if (p.attrs.has("lcid")) f.push_back("PARAMFLAG_FLCID");
    if (p.attrs.has("retval")) f.push_back("PARAMFLAG_FRETVAL");
    if (p.attrs.has("optional") || p.attrs.has("defaultvalue")) f.push_back("PARAMFLAG_FOPT");
    if (p.attrs.has("defaultvalue")) f.push_back("PARAMFLAG_FHASDEFAULT");
    if (f.empty()) return "PARAMFLAG_NONE";
    std::string s;
    for (size_t i = 0; i < f.size(); ++i) s += (i ? " | " : "") + f[i];
    return "static_cast<USHORT>(" + s + ")";
}

std::vector<std::string> Flags(const Attrs& a, const std::vector<std::pair<const char*, const char*>>& map) {
    std::vector<std::string> out;
    for (const auto& [attr, flag] : map)
        if (a.has(attr)) out.emplace_back(flag);
    return out;
}

std::string JoinFlags(const std::vector<std::string>& flags, const char* type = "WORD") {
    if (flags.empty()) return "0";
    if (flags.size() == 1) return flags[0];
    std::string s;
    for (const auto& f : flags) s += (s.empty() ? "" : " | ") + f;
    return std::string("static_cast<") + type + ">(" + s + ")";
}

std::string FlagList(const Attrs& a, const std::vector<std::pair<const char*, const char*>>& map) {
    return JoinFlags(Flags(a, map));
}

std::string FuncFlags(const Attrs& a) {
    return FlagList(a, {{"restricted", "FUNCFLAG_FRESTRICTED"},
                        {"source", "FUNCFLAG_FSOURCE"},
                        {"bindable", "FUNCFLAG_FBINDABLE"},
                        {"requestedit", "FUNCFLAG_FREQUESTEDIT"},
                        {"displaybind", "FUNCFLAG_FDISPLAYBIND"},
                        {"defaultbind", "FUNCFLAG_FDEFAULTBIND"},
                        {"hidden", "FUNCFLAG_FHIDDEN"},
                        {"defaultcollelem", "FUNCFLAG_FDEFAULTCOLLELEM"},
                        {"uidefault", "FUNCFLAG_FUIDEFAULT"},
                        {"nonbrowsable", "FUNCFLAG_FNONBROWSABLE"},
                        {"immediatebind", "FUNCFLAG_FIMMEDIATEBIND"}});
}

// The default of a [defaultvalue(...)] parameter: {VARTYPE, text}.
std::pair<std::string, std::string> DefaultOf(const Model& m, const Param& p, const std::string& where) {
    const Attr* d = p.attrs.find("defaultvalue");
    if (!d) return {"VT_EMPTY", "nullptr"};
    std::string raw = Trim(d->arg);
    if (raw.empty()) fail(where + ": empty default value");
    Resolved r = Underlying(m, Resolve(m, p.type));
    if (!raw.empty() && raw.front() == '"') return {"VT_BSTR", U16Lit(Unquote(raw))};
    if (r.kind == Kind::Interface || r.vt == "VT_DISPATCH" || r.vt == "VT_UNKNOWN") {
        if (raw != "0" && raw != "NULL" && raw != "nullptr") fail(where + ": an interface default must be 0");
        bool disp = r.vt == "VT_DISPATCH" ||
                    (r.kind == Kind::Interface && IsDispatchBased(m, *m.findInterface(r.ref)));
        return {disp ? "VT_DISPATCH" : "VT_UNKNOWN", "nullptr"};
    }
    if (raw == "TRUE" || raw == "VARIANT_TRUE") raw = "-1";
    if (raw == "FALSE" || raw == "VARIANT_FALSE") raw = "0";
    bool numeric = std::isdigit(static_cast<unsigned char>(raw[0])) || raw[0] == '-' || raw[0] == '.';
    if (numeric && raw.find_first_of(".eE") != std::string::npos && raw.rfind("0x", 0) != 0)
        return {"VT_R8", U16Lit(raw)};
    long long v = 0;
    if (numeric) {
        try {
            v = std::stoll(raw, nullptr, 0);
        } catch (const std::logic_error&) {
            fail(where + ": bad default value " + raw);
        }
    } else {
        bool found = false;
        for (const auto& [en, e] : m.enums)
            for (const auto& [n, val] : e.values)
                if (n == raw) v = val, found = true;
        if (!found) fail(where + ": unknown default value " + raw);
    }
    return {r.vt == "VT_BOOL" ? "VT_BOOL" : "VT_I4", U16Lit(std::to_string(v))};
}

// The expression that passes thunk argument i as parameter p (see the Thunk contract in typelib.h).
std::string ThunkArg(const Model& m, const Param& p, size_t i) {
    Resolved r = Resolve(m, p.type);
    Resolved u = Underlying(m, r);
    std::string a = "a[" + std::to_string(i) + "]";
    if (r.idlStars > 0 || u.idlStars > 0) return "static_cast<" + r.cpp + ">(" + a + ")";
    if (u.kind == Kind::Enum) return "static_cast<" + r.cpp + ">(*static_cast<const LONG*>(" + a + "))";
    return "*static_cast<" + r.cpp + "*>(" + a + ")";
}

}  // namespace

std::string GenTables(const Model& m, const File& f, const Options& opt) {
    Entries e = LibraryEntries(m, f);
    std::ostringstream o;
    o << Banner(f) << "#include \"" << HeaderInclude(opt, f.path)
      << "\"\n#include \"platform/com/typelib.h\"\n\n";
    std::string ns = LibNamespace(f);
    o << "namespace " << ns << " {\n\n";
    for (const auto& k : e.keys) {
        if (k[0] != 'I') continue;
        const Interface& itf = *m.findInterface(k.substr(2));
        for (size_t i = 0; i < itf.methods.size(); ++i)
            if (HasThunk(m, itf.methods[i]))
                o << "HRESULT " << ThunkName(itf, i) << "(void*, void* const*);\n";
    }
    o << "\nnamespace {\n\nusing namespace vosk::tlb;\n\n";
    for (const auto& k : e.keys) {
        std::string name = k.substr(2);
        if (k[0] == 'I') {
            const Interface& itf = *m.findInterface(name);
            int slot = SlotsBefore(m, itf);
            int depth = Depth(m, itf);
            for (size_t i = 0; i < itf.methods.size(); ++i) {
                const Method& mt = itf.methods[i];
                if (mt.params.empty()) continue;
                o << "const Param p_" << itf.name << "_" << i << "[] = {\n";
                bool isPut = mt.attrs.has("propput") || mt.attrs.has("propputref");
                for (size_t j = 0; j < mt.params.size(); ++j) {
                    const Param& p = mt.params[j];
                    std::string where = itf.name + "::" + mt.name + " parameter " + p.name;
                    auto [dvt, dtext] = DefaultOf(m, p, where);
                    bool unnamed = isPut && j + 1 == mt.params.size();
                    o << "    {" << (unnamed ? "nullptr" : U16Lit(p.name)) << ", "
                      << TypeInit(Resolve(m, p.type)) << ", " << ParamFlags(p) << ", " << dvt << ", " << dtext
                      << "},\n";
                }
                o << "};\n";
            }
            if (!itf.methods.empty()) {
                o << "const Func f_" << itf.name << "[] = {\n";
                // Members without an id get one from their position, as the IDL compiler's convention.
                for (size_t i = 0; i < itf.methods.size(); ++i) {
                    const Method& mt = itf.methods[i];
                    long long id;
                    if (const Attr* a = mt.attrs.find("id")) {
                        id = DispidValue(a->arg);
                    } else {
                        size_t first = i;
                        for (size_t j = 0; j < i; ++j)
                            if (itf.methods[j].name == mt.name && !itf.methods[j].attrs.has("id")) first = j;
                        id = 0x60000000LL + (static_cast<long long>(depth) << 16) +
                             static_cast<long long>(first);
                    }
                    std::string kind = mt.attrs.has("propget")      ? "INVOKE_PROPERTYGET"
                                       : mt.attrs.has("propput")    ? "INVOKE_PROPERTYPUT"
                                       : mt.attrs.has("propputref") ? "INVOKE_PROPERTYPUTREF"
                                                                    : "INVOKE_FUNC";
                    o << "    {" << U16Lit(mt.name) << ", " << id << ", " << kind << ", "
                      << FuncFlags(mt.attrs) << ", " << slot + static_cast<int>(i) << ", "
                      << (mt.params.empty() ? "nullptr" : "p_" + itf.name + "_" + std::to_string(i)) << ", "
                      << mt.params.size() << ", " << HelpString(mt.attrs) << ", "
                      << (HasThunk(m, mt) ? "&" + ThunkName(itf, i) : "nullptr") << "},\n";
                }
                o << "};\n";
            }
            o << "const Interface i_" << itf.name << " = {" << U16Lit(itf.base.empty() ? "" : itf.base)
              << ", " << (itf.methods.empty() ? "nullptr" : "f_" + itf.name) << ", " << itf.methods.size()
              << "};\n\n";
        } else if (k[0] == 'C') {
            const Coclass* c = nullptr;
            for (const auto& cc : f.coclasses)
                if (cc.name == name) c = &cc;
            std::vector<const CoclassItf*> itfs;
            for (const auto& ci : c->interfaces)
                if (!ci.dispinterface) itfs.push_back(&ci);
            if (!itfs.empty()) {
                o << "const char16_t* const ci_" << c->name << "[] = {";
                for (const auto* ci : itfs) o << U16Lit(ci->name) << ", ";
                o << "};\nconst int cf_" << c->name << "[] = {";
                for (const auto* ci : itfs)
                    o << FlagList(ci->attrs, {{"default", "IMPLTYPEFLAG_FDEFAULT"},
                                              {"source", "IMPLTYPEFLAG_FSOURCE"},
                                              {"restricted", "IMPLTYPEFLAG_FRESTRICTED"}})
                      << ", ";
                o << "};\n";
            }
            o << "const Coclass c_" << c->name << " = {"
              << (itfs.empty() ? "nullptr, nullptr" : "ci_" + c->name + ", cf_" + c->name) << ", "
              << itfs.size() << "};\n\n";
        } else if (k[0] == 'E') {
            const EnumDef& en = *m.findEnum(name);
            if (!en.values.empty()) {
                o << "const EnumValue ev_" << en.name << "[] = {";
                for (const auto& [n, v] : en.values) o << "{" << U16Lit(n) << ", " << v << "}, ";
                o << "};\n";
            }
            o << "const Enum e_" << en.name << " = {" << (en.values.empty() ? "nullptr" : "ev_" + en.name)
              << ", " << en.values.size() << "};\n\n";
        }
    }
    o << "const Entry entries[] = {\n";
    size_t count = 0;
    int anon = 0;
    for (const auto& k : e.keys) {
        std::string name = k.substr(2);
        if (k[0] == 'I') {
            const Interface& itf = *m.findInterface(name);
            bool dual = itf.attrs.has("dual");
            auto fl = Flags(itf.attrs, {{"hidden", "TYPEFLAG_FHIDDEN"},
                                        {"restricted", "TYPEFLAG_FRESTRICTED"},
                                        {"dual", "TYPEFLAG_FDUAL"},
                                        {"nonextensible", "TYPEFLAG_FNONEXTENSIBLE"}});
            if (dual || itf.attrs.has("oleautomation")) fl.emplace_back("TYPEFLAG_FOLEAUTOMATION");
            if (IsDispatchBased(m, itf)) fl.emplace_back("TYPEFLAG_FDISPATCHABLE");
            std::string flags = JoinFlags(fl);
            o << "    {" << (dual ? "TKIND_DISPATCH" : "TKIND_INTERFACE") << ", " << U16Lit(name) << ", "
              << GuidExpr(itf.attrs, name) << ", " << flags << ", " << HelpString(itf.attrs) << ", &i_"
              << name << ", nullptr, nullptr, {}},\n";
        } else if (k[0] == 'C') {
            const Coclass* c = nullptr;
            for (const auto& cc : f.coclasses)
                if (cc.name == name) c = &cc;
            auto fl = Flags(c->attrs, {{"hidden", "TYPEFLAG_FHIDDEN"},
                                       {"restricted", "TYPEFLAG_FRESTRICTED"},
                                       {"appobject", "TYPEFLAG_FAPPOBJECT"},
                                       {"licensed", "TYPEFLAG_FLICENSED"},
                                       {"control", "TYPEFLAG_FCONTROL"},
                                       {"aggregatable", "TYPEFLAG_FAGGREGATABLE"}});
            if (!c->attrs.has("noncreatable")) fl.insert(fl.begin(), "TYPEFLAG_FCANCREATE");
            o << "    {TKIND_COCLASS, " << U16Lit(name) << ", " << GuidExpr(c->attrs, name) << ", "
              << JoinFlags(fl) << ", " << HelpString(c->attrs) << ", nullptr, &c_" << name
              << ", nullptr, {}},\n";
        } else if (k[0] == 'E') {
            // A typedef'd enumeration is an untagged enumeration plus an alias that names it.
            const EnumDef& en = *m.findEnum(name);
            bool typedefd = en.tag != en.name;
            std::string ename =
                typedefd
                    ? (en.tag.empty() ? "__MIDL_" + Ident(f.stem) + "_" + std::to_string(anon++) : en.tag)
                    : en.name;
            o << "    {TKIND_ENUM, " << U16Lit(ename) << ", "
              << (typedefd ? "GUID{}" : GuidExpr(en.attrs, name)) << ", 0, "
              << (typedefd ? "nullptr" : HelpString(en.attrs)) << ", nullptr, nullptr, &e_" << name
              << ", {}},\n";
            if (typedefd) {
                ++count;
                o << "    {TKIND_ALIAS, " << U16Lit(name) << ", " << GuidExpr(en.attrs, name) << ", 0, "
                  << HelpString(en.attrs) << ", nullptr, nullptr, nullptr, {VT_USERDEFINED, 0, VT_EMPTY, "
                  << U16Lit(ename) << "}},\n";
            }
        } else if (k[0] == 'A') {
            const AliasDef& a = *m.findAlias(name);
            o << "    {TKIND_ALIAS, " << U16Lit(name) << ", " << GuidExpr(a.attrs, name) << ", 0, "
              << HelpString(a.attrs) << ", nullptr, nullptr, nullptr, " << TypeInit(Resolve(m, a.type))
              << "},\n";
        }
        ++count;
    }
    if (count == 0) o << "    {TKIND_ENUM, nullptr, GUID{}, 0, nullptr, nullptr, nullptr, nullptr, {}},\n";
    o << "};\n\n";
    const Attrs& la = f.lib.attrs;
    std::string major = "1", minor = "0";
    if (const Attr* v = la.find("version")) {
        std::string t = Trim(v->arg);
        size_t dot = t.find('.');
        major = std::to_string(std::stoul(t.substr(0, dot)));
        minor = dot == std::string::npos ? "0" : std::to_string(std::stoul(t.substr(dot + 1)));
    }
    std::string lcid = la.find("lcid") ? Trim(la.find("lcid")->arg) : "0";
    o << "const Library library = {" << U16Lit(f.lib.present ? f.lib.name : f.stem) << ", "
      << GuidExpr(la, "library " + f.lib.name) << ", " << major << ", " << minor << ", " << lcid << ", "
      << FlagList(la, {{"restricted", "LIBFLAG_FRESTRICTED"},
                       {"control", "LIBFLAG_FCONTROL"},
                       {"hidden", "LIBFLAG_FHIDDEN"}})
      << ", " << HelpString(la) << ", entries, " << count << "};\n\n";
    o << "struct Registration {\n    Registration() { RegisterLibraryTables(&library); }\n} "
         "registration;\n\n";
    o << "}  // namespace\n\n";
    o << "const vosk::tlb::Library* Tables() { return &library; }\n\n";
    o << "}  // namespace " << ns << "\n";
    if (opt.entry) {
        o << "\n// The library LoadTypeLib finds in this module.\n"
          << "extern \"C\" __attribute__((visibility(\"default\"))) const vosk::tlb::Library* "
             "vosk_typelib_entry() {\n"
          << "    return " << ns << "::Tables();\n}\n";
    }
    return o.str();
}

std::string GenThunks(const Model& m, const File& f, const Options& opt, int chunk) {
    Entries e = LibraryEntries(m, f);
    std::ostringstream o;
    o << Banner(f) << "#include \"" << HeaderInclude(opt, f.path) << "\"\n";
    std::set<std::string> includes;
    for (const auto& k : e.keys) {
        if (k[0] != 'I') continue;
        const Interface& itf = *m.findInterface(k.substr(2));
        if (itf.file != f.path) includes.insert(HeaderInclude(opt, itf.file));
    }
    for (const auto& inc : includes) o << "#include \"" << inc << "\"\n";
    o << "\n// Late-bound calls: each function calls one member with its arguments, already converted.\n";
    o << "namespace " << LibNamespace(f) << " {\n\n";
    auto thunks = AllThunks(m, e);
    size_t n = thunks.size(), chunks = static_cast<size_t>(std::max(1, opt.chunks));
    size_t begin = n * static_cast<size_t>(chunk) / chunks, end = n * static_cast<size_t>(chunk + 1) / chunks;
    for (size_t t = begin; t < end; ++t) {
        const Interface& itf = *thunks[t].first;
        size_t i = thunks[t].second;
        const Method& mt = itf.methods[i];
        o << "HRESULT " << ThunkName(itf, i) << "(void* p, void* const*" << (mt.params.empty() ? "" : " a")
          << ") {\n    return static_cast<" << itf.name << "*>(p)->" << MethodCppName(mt) << "(";
        for (size_t j = 0; j < mt.params.size(); ++j) {
            if (j) o << ", ";
            o << ThunkArg(m, mt.params[j], j);
        }
        o << ");\n}\n";
    }
    o << "\n}  // namespace " << LibNamespace(f) << "\n";
    return o.str();
}

namespace {

std::string ClientNamespace(const Model& m, const std::string& file) {
    for (const auto& f : m.files)
        if (f->path == file) return Ident(f->lib.present ? f->lib.name : f->stem);
    return "vosk_midl";
}

// A type as the client view spells it: interfaces are the client view's own structs.
std::string ClientType(const Model& m, const Resolved& r) {
    if (r.kind == Kind::Interface) {
        const Interface* itf = m.findInterface(r.ref);
        return "::" + ClientNamespace(m, itf->file) + "::" + r.ref + Stars(r.ptr);
    }
    return r.cpp;
}

struct Wrapper {
    std::string name;                 // GetX, PutX, PutRefX or the method's name
    std::string raw;                  // the vtable method
    std::string ret;                  // the wrapper's result type
    std::string retInit;              // the local that receives the [retval]
    std::string retExpr;              // the expression that returns it
    std::vector<std::string> params;  // declarations, with defaults
    std::vector<std::string> defaults;
    std::vector<std::string> callArgs;
};

Wrapper MakeWrapper(const Model& m, const Method& mt) {
    Wrapper w;
    bool get = mt.attrs.has("propget"), put = mt.attrs.has("propput"), putref = mt.attrs.has("propputref");
    w.name = get ? "Get" + mt.name : put ? "Put" + mt.name : putref ? "PutRef" + mt.name : mt.name;
    w.raw = get || put || putref ? MethodCppName(mt) : "raw_" + mt.name;
    w.ret = put || putref ? "void" : "HRESULT";
    for (const auto& p : mt.params) {
        Resolved r = Resolve(m, p.type);
        Resolved u = Underlying(m, r);
        if (p.attrs.has("retval")) {
            Resolved target = u;
            --target.ptr;
            if (u.vt == "VT_BSTR" && u.ptr == 1) {
                w.ret = "_bstr_t";
                w.retInit = "BSTR midl_result = nullptr;";
                w.retExpr = "_bstr_t(midl_result, false)";
            } else if (u.vt == "VT_VARIANT" && u.ptr == 1) {
                w.ret = "_variant_t";
                w.retInit = "VARIANT midl_result;\n    VariantInit(&midl_result);";
                w.retExpr = "_variant_t(midl_result, false)";
            } else if ((u.vt == "VT_DISPATCH" || u.vt == "VT_UNKNOWN") && u.ptr == 1) {
                std::string itf = u.vt == "VT_DISPATCH" ? "IDispatch" : "IUnknown";
                w.ret = "::" + itf + "Ptr";
                w.retInit = "::" + itf + "* midl_result = nullptr;";
                w.retExpr = w.ret + "(midl_result, false)";
            } else if (u.kind == Kind::Interface && u.ptr == 2) {
                std::string itf = ClientType(m, u);
                itf.resize(itf.size() - 2);
                w.ret = itf + "Ptr";
                w.retInit = itf + "* midl_result = nullptr;";
                w.retExpr = w.ret + "(midl_result, false)";
            } else {
                std::string t = r.cpp.substr(0, r.cpp.size() - 1);
                w.ret = t;
                w.retInit = t + " midl_result{};";
                w.retExpr = "midl_result";
            }
            w.callArgs.push_back("&midl_result");
            continue;
        }
        bool in = !p.attrs.has("out");
        std::string pn = CppParam(p.name);
        std::string decl, arg = pn, def;
        if (in && u.vt == "VT_BSTR" && u.ptr == 0) {
            decl = "_bstr_t " + pn;
            arg = "static_cast<BSTR>(" + pn + ")";
        } else if (in && u.vt == "VT_VARIANT" && u.ptr == 0) {
            decl = "const _variant_t& " + pn;
        } else {
            decl = ClientType(m, r) + " " + pn;
        }
        if (const Attr* d = p.attrs.find("defaultvalue")) {
            std::string raw = Trim(d->arg);
            if (!raw.empty() && raw.front() == '"') {
                std::string lit = U16Lit(Unquote(raw));
                def = u.vt == "VT_VARIANT" ? "_variant_t(" + lit + ")" : lit;
            } else if (u.kind == Kind::Interface || u.vt == "VT_DISPATCH" || u.vt == "VT_UNKNOWN") {
                def = "nullptr";
            } else if (u.kind == Kind::Enum) {
                def = "static_cast<" + r.cpp + ">(" + raw + ")";
            } else if (u.vt == "VT_VARIANT") {
                def = "_variant_t(static_cast<LONG>(" + raw + "))";
            } else {
                def = raw == "TRUE" ? "VARIANT_TRUE" : raw == "FALSE" ? "VARIANT_FALSE" : raw;
            }
        } else if (p.attrs.has("optional") && u.vt == "VT_VARIANT" && u.ptr == 0) {
            def = "::vosk::midl_client::Missing()";
        }
        w.params.push_back(decl);
        w.defaults.push_back(def);
        w.callArgs.push_back(arg);
    }
    // C++ allows defaults only on a trailing run of parameters.
    bool trailing = true;
    for (size_t i = w.defaults.size(); i > 0; --i) {
        if (w.defaults[i - 1].empty()) trailing = false;
        if (!trailing) w.defaults[i - 1].clear();
    }
    if (w.ret == "void" && w.retInit.empty()) w.ret = "void";
    return w;
}

}  // namespace

std::string GenClient(const Model& m, const File& f, const Options& opt) {
    std::ostringstream o;
    std::string ns = Ident(f.lib.present ? f.lib.name : f.stem);
    o << Banner(f) << "// The client view: see the description at the top of tools/midl/main.cpp.\n";
    o << "#pragma once\n\n#include \"" << HeaderInclude(opt, f.path) << "\"\n";
    for (const auto& imp : f.imports) o << "#include \"" << HeaderInclude(opt, imp, "_client") << "\"\n";
    o << "#include \"platform/com/comdef.h\"\n\n";
    o << "#ifndef VOSK_MIDL_CLIENT_SUPPORT\n#define VOSK_MIDL_CLIENT_SUPPORT\nnamespace vosk::midl_client {\n"
      << "// The value of an omitted optional VARIANT.\n"
      << "inline const _variant_t& Missing() {\n"
      << "    static const _variant_t missing(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR);\n"
      << "    return missing;\n}\n}  // namespace vosk::midl_client\n#endif\n\n";
    std::vector<const Interface*> itfs;
    for (const auto& it : f.items)
        if (it.kind == HeaderItem::Interface) itfs.push_back(m.findInterface(it.text));
    o << "namespace " << ns << " {\n\n";
    for (const auto* itf : itfs) o << "struct " << itf->name << ";\n";
    o << "\n";
    for (const auto* itf : itfs)
        if (itf->attrs.has("uuid")) o << "VOSK_COM_SMARTPTR_TYPEDEF(" << itf->name << ");\n";
    o << "\n";
    for (const auto* itf : itfs) {
        bool root = itf->base.empty() || itf->base == "IUnknown" || itf->base == "IDispatch";
        std::string base =
            root ? "" : " : ::" + ClientNamespace(m, m.findInterface(itf->base)->file) + "::" + itf->base;
        o << "// " << itf->name
          << " as callers see it: a view of the interface with no virtual functions of\n"
          << "// its own; every call goes to the object through ::" << itf->name << ".\n";
        o << "struct " << itf->name << base << " {\n";
        o << "    ::" << itf->name << "* Raw() { return reinterpret_cast<::" << itf->name << "*>(this); }\n";
        if (root) {
            o << "    HRESULT QueryInterface(REFIID riid, void** ppv) { return Raw()->QueryInterface(riid, "
                 "ppv); }\n"
              << "    ULONG AddRef() { return Raw()->AddRef(); }\n"
              << "    ULONG Release() { return Raw()->Release(); }\n";
            if (itf->base == "IDispatch") {
                o << "    HRESULT GetTypeInfoCount(UINT* pctinfo) { return Raw()->GetTypeInfoCount(pctinfo); "
                     "}\n"
                  << "    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** pp) { return "
                     "Raw()->GetTypeInfo(i, lcid, pp); }\n"
                  << "    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* "
                     "ids) {\n"
                  << "        return Raw()->GetIDsOfNames(riid, names, n, lcid, ids);\n    }\n"
                  << "    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, "
                     "VARIANT* result,\n"
                  << "                   EXCEPINFO* excep, UINT* argErr) {\n"
                  << "        return Raw()->Invoke(id, riid, lcid, flags, params, result, excep, argErr);\n  "
                     "  }\n";
            }
        }
        o << "\n";
        for (const auto& mt : itf->methods) {
            if (!HasThunk(m, mt)) continue;
            Wrapper w = MakeWrapper(m, mt);
            o << "    " << w.ret << " " << w.name << "(";
            for (size_t i = 0; i < w.params.size(); ++i) {
                if (i) o << ", ";
                o << w.params[i];
                if (!w.defaults[i].empty()) o << " = " << w.defaults[i];
            }
            o << ");\n";
        }
        o << "\n";
        for (const auto& mt : itf->methods) {
            bool prop = mt.attrs.has("propget") || mt.attrs.has("propput") || mt.attrs.has("propputref");
            o << "    " << ClientType(m, Resolve(m, mt.ret)) << " "
              << (prop ? MethodCppName(mt) : "raw_" + mt.name) << "(";
            for (size_t i = 0; i < mt.params.size(); ++i) {
                if (i) o << ", ";
                o << ClientType(m, Resolve(m, mt.params[i].type)) << " " << CppParam(mt.params[i].name);
            }
            o << ") {\n        return Raw()->" << MethodCppName(mt) << "(";
            for (size_t i = 0; i < mt.params.size(); ++i) {
                if (i) o << ", ";
                Resolved r = Resolve(m, mt.params[i].type);
                if (r.kind == Kind::Interface)
                    o << "reinterpret_cast<::" << r.cpp << ">(" << CppParam(mt.params[i].name) << ")";
                else
                    o << CppParam(mt.params[i].name);
            }
            o << ");\n    }\n";
        }
        o << "};\n\n";
        o << "// The view of a pointer to the interface.\n"
          << "inline " << itf->name << "* View(::" << itf->name << "* p) { return reinterpret_cast<"
          << itf->name << "*>(p); }\n\n";
    }
    o << "}  // namespace " << ns << "\n\n";
    for (const auto* itf : itfs)
        if (itf->attrs.has("uuid"))
            o << "VOSK_DECLARE_INTERFACE_IID(" << ns << "::" << itf->name << ", \""
              << GuidText(itf->attrs, itf->name) << "\");\n";
    o << "\nnamespace " << ns << " {\n\n";
    for (const auto* itf : itfs) {
        if (!itf->attrs.has("uuid")) continue;
        for (const auto& mt : itf->methods) {
            if (!HasThunk(m, mt)) continue;
            Wrapper w = MakeWrapper(m, mt);
            o << "inline " << w.ret << " " << itf->name << "::" << w.name << "(";
            for (size_t i = 0; i < w.params.size(); ++i) o << (i ? ", " : "") << w.params[i];
            o << ") {\n";
            if (!w.retInit.empty()) o << "    " << w.retInit << "\n";
            o << "    HRESULT midl_hr = " << w.raw << "(";
            for (size_t i = 0; i < w.callArgs.size(); ++i) o << (i ? ", " : "") << w.callArgs[i];
            o << ");\n    if (FAILED(midl_hr)) _com_issue_errorex(midl_hr, Raw(), uuidof<" << itf->name
              << ">());\n";
            if (!w.retInit.empty())
                o << "    return " << w.retExpr << ";\n";
            else if (w.ret == "HRESULT")
                o << "    return midl_hr;\n";
            o << "}\n";
        }
    }
    o << "\n}  // namespace " << ns << "\n";
    return o.str();
}

}  // namespace midl

// Column properties: the forwarders of an entity interface's typed column properties, written from
// the IDL so that no class writes them by hand.
//
// With `--columns Base[,Base...]`, vosk-midl also writes <stem>_columns.h. For every interface of the
// file that derives, directly or through other interfaces, from one of the named bases (IKVTEntity,
// IKVTLink ...) and has column properties, it declares
//
//     template <> struct VoskColumnProperties<IKVTEEdu> {
//         static inline constinit VoskColumnName columns[] = {{"co"}, {"ID"}, ...};
//         template <class Base> class Impl : public Base { ...one forwarder per accessor... };
//     };
//
// and for every other interface VoskColumnProperties<Itf>::Impl<Base> is Base itself, so an adaptor
// can always put `typename VoskColumnProperties<Itf>::template Impl<...>` above its entity template.
// Each accessor is one line: it hands its column (its row of the interface's table) and the
// caller's value or out pointer, unchanged, to the entity template's forwarder of its type. Base is
// the entity template: it derives from the interface and has those forwarders, written once for
// all interfaces (employee/runtime/EntityImpl.h), so the header holds no code of its own beyond
// the calls: each forwarder takes the framework's lasting copy of the column's name on the
// column's first use (the copy the framework finds a field by most cheaply, kept in the table's
// row), hands it to the framework operation of its type, called virtually so that a class's
// override of that operation comes first, and answers an escaping exception as an HRESULT:
//
//     type     forwarders                    framework operations
//     BSTR     GetColumn/PutColumn           ImplGetField(name, BSTR*)        ImplPutField(name, BSTR)
//     DATE     GetColumnDate/PutColumnDate   ImplGetFieldDate(name, double*)  ImplPutFieldDate(name, date, 0)
//     double   GetColumnDouble/...           ImplGetFieldDouble(name, double*) ImplPutFieldDouble(name, double)
//     long     GetColumnFlag/...             ImplGetFieldBool(name, int*)     ImplPutFieldBool(name, int)  (a flag)
//     VARIANT  GetColumnV/PutColumnV         ImplGetFieldV(name, VARIANT*)    ImplPutFieldV(name, VARIANT)
//
// The rule. A property of the interface (or of an interface between it and the named base) is a
// column property when its get takes one [out, retval] T* and its put one [in] T of the same column
// type T, and nothing marks it otherwise.
//
// The column name is the property's name. A property says otherwise with MIDL's custom attribute
// under the column GUID below, on its get or its put (both, if given, must agree). Its text is
// "<column>[:<access>]" or "-":
//     custom(79d9059d-0013-4f94-9bd2-546871637399, "notes")    the column "notes"
//     custom(79d9059d-0013-4f94-9bd2-546871637399, ":long")    a long holding a number: the
//                                                              GetColumnLong/PutColumnLong pair
//                                                              (ImplGetFieldLong/ImplPutFieldLong)
//     custom(79d9059d-0013-4f94-9bd2-546871637399, "-")        not a column: the class writes it
// (access is one of text, date, double, flag, long, variant and must suit the type). A marked
// property is a column even when it has only a get or only a put.
//
// Overriding one column's forwarder by hand: declare the same accessor in the entity class, e.g.
// `HRESULT get_supervisorName(BSTR* pVal) override;`. The class derives from the generated Impl, so
// its own accessor is the one the vtable (and so every client and IDispatch) calls; the generated
// one stays reachable as Base::get_supervisorName for a class that wants to end with it. A
// property that is no column at all (computed, or an object member) is marked "-" in the IDL, and
// the class must then implement it (a missing accessor leaves the class abstract, which the
// compiler reports). Interface-typed properties, methods and properties with further parameters
// are never columns.
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "tools/midl/gen.h"

namespace midl {

namespace {

namespace fs = std::filesystem;

constexpr const char* kColumnGuid = "79d9059d-0013-4f94-9bd2-546871637399";

enum class Access { None, Text, Date, Double, Flag, Long, Variant };

struct Column {
    std::string property;
    std::string column;
    Access access = Access::None;
    std::string cppType;  // the value's C++ type: BSTR, DATE, double, LONG, VARIANT
    bool get = false;
    bool put = false;
    bool marked = false;
    std::string mark;  // the column attribute's text, when marked
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The column type of an IDL type name, as the header spells it; empty for any other type.
std::string ColumnCppType(const Model& m, std::string base) {
    for (int guard = 0; guard < 16; ++guard) {
        if (base == "BSTR") return "BSTR";
        if (base == "DATE") return "DATE";
        if (base == "double" || base == "DOUBLE") return "double";
        if (base == "long" || base == "LONG" || base == "signed long") return "LONG";
        if (base == "VARIANT") return "VARIANT";
        const AliasDef* a = m.findAlias(base);
        if (!a || a->type.stars != 0) return "";
        base = a->type.base;
    }
    return "";
}

Access DefaultAccess(const std::string& cpp) {
    if (cpp == "BSTR") return Access::Text;
    if (cpp == "DATE") return Access::Date;
    if (cpp == "double") return Access::Double;
    if (cpp == "LONG") return Access::Flag;
    if (cpp == "VARIANT") return Access::Variant;
    return Access::None;
}

bool Suits(Access a, const std::string& cpp) {
    switch (a) {
        case Access::Text:
            return cpp == "BSTR";
        case Access::Date:
            return cpp == "DATE";
        case Access::Double:
            return cpp == "double";
        case Access::Flag:
        case Access::Long:
            return cpp == "LONG";
        case Access::Variant:
            return cpp == "VARIANT";
        case Access::None:
            return false;
    }
    return false;
}

Access ParseAccess(const std::string& s, const std::string& where) {
    if (s == "text") return Access::Text;
    if (s == "date") return Access::Date;
    if (s == "double") return Access::Double;
    if (s == "flag") return Access::Flag;
    if (s == "long") return Access::Long;
    if (s == "variant") return Access::Variant;
    throw Error(where + ": unknown column access '" + s + "'");
}

// The text of the member's column attribute; false when it has none.
bool ColumnAttr(const Method& mt, std::string* text, const std::string& where) {
    bool found = false;
    for (const Attr& a : mt.attrs.list) {
        if (a.name != "custom") continue;
        size_t comma = a.arg.find(',');
        if (comma == std::string::npos) continue;
        std::string guid = Lower(Trim(a.arg.substr(0, comma)));
        if (!guid.empty() && guid.front() == '"') guid = guid.substr(1, guid.size() - 2);
        if (guid != kColumnGuid) continue;
        std::string v = Trim(a.arg.substr(comma + 1));
        if (v.size() < 2 || v.front() != '"' || v.back() != '"')
            throw Error(where + ": the column attribute takes a quoted text");
        v = v.substr(1, v.size() - 2);
        if (found && v != *text) throw Error(where + ": two different column attributes");
        *text = v;
        found = true;
    }
    return found;
}

// The column type of a get (one [out, retval] T*) or put (one [in] T); empty when it has another shape.
std::string AccessorType(const Model& m, const Method& mt, bool get) {
    if (mt.params.size() != 1) return "";
    const Param& p = mt.params[0];
    if (get) {
        if (!p.attrs.has("out") || !p.attrs.has("retval") || p.type.stars != 1) return "";
    } else {
        if (p.attrs.has("out") || p.type.stars != 0) return "";
    }
    return ColumnCppType(m, p.type.base);
}

bool Derives(const Model& m, const Interface& itf, const std::set<std::string>& bases) {
    const Interface* cur = &itf;
    for (int guard = 0; cur && guard < 64; ++guard) {
        if (bases.count(cur->base)) return true;
        cur = m.findInterface(cur->base);
    }
    return false;
}

// The column properties of an interface, in vtable order: its bases' below the named base first.
std::vector<Column> Columns(const Model& m, const Interface& itf, const std::set<std::string>& bases) {
    std::vector<const Interface*> chain;
    for (const Interface* cur = &itf; cur && !bases.count(cur->name); cur = m.findInterface(cur->base))
        chain.insert(chain.begin(), cur);
    std::vector<Column> out;
    for (const Interface* i : chain) {
        std::vector<Column> mine;
        std::set<std::string> excluded, marked;
        auto find = [&](const std::string& name) -> Column* {
            for (auto& c : mine)
                if (c.property == name) return &c;
            return nullptr;
        };
        for (const Method& mt : i->methods) {
            bool get = mt.attrs.has("propget"), put = mt.attrs.has("propput");
            if (!get && !put) continue;
            std::string where = i->name + "::" + mt.name;
            std::string attr;
            bool isMarked = ColumnAttr(mt, &attr, where);
            if (isMarked && attr == "-") {
                excluded.insert(mt.name);
                continue;
            }
            std::string cpp = AccessorType(m, mt, get);
            if (cpp.empty()) {
                if (isMarked) throw Error(where + ": a column property takes one value of a column type");
                continue;
            }
            Column* c = find(mt.name);
            if (!c) {
                Column fresh;
                fresh.property = fresh.column = mt.name;
                fresh.access = DefaultAccess(cpp);
                fresh.cppType = cpp;
                mine.push_back(fresh);
                c = &mine.back();
            } else if (c->cppType != cpp) {
                throw Error(where + ": get and put differ in type");
            }
            (get ? c->get : c->put) = true;
            if (!isMarked) continue;
            if (c->marked && c->mark != attr)
                throw Error(where + ": get and put carry different column attributes");
            c->marked = true;
            c->mark = attr;
            marked.insert(mt.name);
            std::string name = attr, access;
            size_t colon = attr.find(':');
            if (colon != std::string::npos) {
                name = attr.substr(0, colon);
                access = attr.substr(colon + 1);
            }
            if (!name.empty()) c->column = name;
            if (!access.empty()) {
                Access a = ParseAccess(access, where);
                if (!Suits(a, cpp)) throw Error(where + ": access '" + access + "' does not suit " + cpp);
                c->access = a;
            }
        }
        for (auto& c : mine) {
            if (excluded.count(c.property)) continue;
            if (!marked.count(c.property) && !(c.get && c.put)) continue;
            out.push_back(c);
        }
    }
    return out;
}

// A C++ string literal of an 8-bit text.
std::string Literal(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

// The entity template's forwarder of an access, "Get" or "Put" before it: GetColumn,
// PutColumnDate ...
const char* Helper(Access a) {
    switch (a) {
        case Access::Text:
            return "Column";
        case Access::Date:
            return "ColumnDate";
        case Access::Double:
            return "ColumnDouble";
        case Access::Flag:
            return "ColumnFlag";
        case Access::Long:
            return "ColumnLong";
        case Access::Variant:
            return "ColumnV";
        case Access::None:
            break;
    }
    return "";
}

}  // namespace

std::string GenColumns(const Model& m, const File& f, const Options& opt) {
    std::set<std::string> bases(opt.columnBases.begin(), opt.columnBases.end());
    std::ostringstream o;
    o << "// Generated by vosk-midl from " << fs::path(f.path).filename().string() << ". Do not edit.\n"
      << "// The column properties of its entity interfaces (tools/midl/columns.cpp states the rule).\n"
      << "#pragma once\n\n#include <atomic>\n\n#include \"" << HeaderInclude(opt, f.path) << "\"\n\n"
      << "#ifndef VOSK_COLUMN_PROPERTIES_DECLARED\n#define VOSK_COLUMN_PROPERTIES_DECLARED\n"
      << "// The column of a column property: its name as the type library gives it, and the framework's\n"
      << "// lasting copy of that name, which the entity template asks for on the column's first use.\n"
      << "struct VoskColumnName {\n    const char* text;\n"
      << "    mutable std::atomic<const char*> kept{nullptr};\n};\n\n"
      << "// VoskColumnProperties<Itf>::Impl<Base>: Base with the column properties of Itf; Base itself\n"
      << "// for an interface without any.\n"
      << "template <class Itf>\nstruct VoskColumnProperties {\n    template <class Base>\n"
      << "    using Impl = Base;\n};\n#endif\n";
    for (const HeaderItem& item : f.items) {
        if (item.kind != HeaderItem::Interface) continue;
        const Interface* itf = m.findInterface(item.text);
        if (!itf || bases.count(itf->name) || !Derives(m, *itf, bases)) continue;
        std::vector<Column> cols = Columns(m, *itf, bases);
        if (cols.empty()) continue;
        o << "\ntemplate <>\nstruct VoskColumnProperties<" << itf->name << "> {\n"
          << "    // The columns of the properties below, in their order.\n"
          << "    static inline constinit VoskColumnName columns[] = {";
        size_t width = 100;  // the line's length so far: a new line first
        for (const Column& c : cols) {
            const std::string entry = "{" + Literal(c.column) + "},";
            if (width + 1 + entry.size() > 100) {
                o << "\n       ";
                width = 7;
            }
            o << " " << entry;
            width += 1 + entry.size();
        }
        o << "\n    };\n\n"
          << "    template <class Base>\n    class Impl : public Base {\n    public:\n";
        for (size_t i = 0; i < cols.size(); ++i) {
            const Column& c = cols[i];
            const std::string at = "(columns[" + std::to_string(i) + "], ";
            if (c.get)
                o << "        HRESULT get_" << c.property << "(" << c.cppType
                  << "* pVal) override { return this->Get" << Helper(c.access) << at << "pVal); }\n";
            if (c.put)
                o << "        HRESULT put_" << c.property << "(" << c.cppType
                  << " newVal) override { return this->Put" << Helper(c.access) << at << "newVal); }\n";
        }
        o << "    };\n};\n";
    }
    return o.str();
}

}  // namespace midl

// The IDL compiler's model of one .idl file and the parser that fills it.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace midl {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A type as written: a base name, the SAFEARRAY element for SAFEARRAY(x), and the stars after it.
struct TypeRef {
    std::string base;  // "long", "BSTR", "IDispatch", "IKVTEntity", "SAFEARRAY", "unsigned long"...
    std::string elem;  // SAFEARRAY's element type name
    int stars = 0;
};

struct Attr {
    std::string name;
    std::string arg;  // raw text between the parentheses, trimmed; empty when none
    bool hasArg = false;
};

struct Attrs {
    std::vector<Attr> list;
    bool has(const std::string& n) const;
    const Attr* find(const std::string& n) const;
};

struct Param {
    Attrs attrs;
    TypeRef type;
    std::string name;
};

struct Method {
    Attrs attrs;
    TypeRef ret;
    std::string name;
    std::vector<Param> params;
};

struct Interface {
    std::string name;
    std::string base;
    Attrs attrs;
    std::vector<Method> methods;
    std::string file;  // the .idl that declares it
    bool defined = false;
};

struct EnumDef {
    std::string name;  // the typedef name (or tag when there is no typedef)
    std::string tag;
    Attrs attrs;
    std::vector<std::pair<std::string, long long>> values;
    std::string file;
};

struct AliasDef {
    std::string name;
    Attrs attrs;
    TypeRef type;
    std::string file;
};

struct CoclassItf {
    Attrs attrs;
    std::string name;
    bool dispinterface = false;
};

struct Coclass {
    std::string name;
    Attrs attrs;
    std::vector<CoclassItf> interfaces;
};

struct Library {
    std::string name;
    Attrs attrs;
    std::vector<std::string> order;  // "I:name", "C:name", "E:name", "A:name" in declaration order
    bool present = false;
};

// One item of the header, in source order.
struct HeaderItem {
    enum Kind { CppQuote, Forward, Interface, Enum, Alias, Import } kind;
    std::string text;  // cpp_quote text, or the name
};

struct File {
    std::string path;
    std::string stem;
    std::vector<HeaderItem> items;
    std::vector<std::string> imports;      // resolved paths
    std::vector<std::string> importNames;  // as written
    Library lib;
    std::vector<Coclass> coclasses;
    std::vector<std::string> dispinterfaces;  // skipped, names only
};

// Everything known while compiling: the main file and everything it imports.
struct Model {
    std::map<std::string, Interface> interfaces;
    std::map<std::string, EnumDef> enums;
    std::map<std::string, AliasDef> aliases;
    std::vector<std::unique_ptr<File>> files;  // files[0] is the main file
    std::vector<std::string> importDirs;

    const Interface* findInterface(const std::string& n) const;
    const EnumDef* findEnum(const std::string& n) const;
    const AliasDef* findAlias(const std::string& n) const;
};

// Parses path (and, recursively, what it imports) into model; returns the file.
File* ParseFile(Model& model, const std::string& path);
// Checks what only the whole model can tell (every base interface is defined); throws Error.
void Validate(const Model& model);

std::string Trim(const std::string& s);

}  // namespace midl

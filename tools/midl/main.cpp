// vosk-midl: our IDL compiler. It reads one .idl file (MIDL syntax) and writes, into an output
// folder, for foo.idl:
//
//   foo.h             The interfaces as C++ abstract structs, for implementers and in-project
//                     callers. Each `interface IFoo : IBase` becomes `struct IFoo : IBase` with one
//                     pure virtual method per member in declared order (so vtable order is the IDL's),
//                     property accessors named get_X / put_X / putref_X, then
//                     `VOSK_DECLARE_INTERFACE_IID(IFoo, "...")` and `inline constexpr GUID IID_IFoo`.
//                     Coclasses give `CLSID_Name`, the library `LIBID_Name`, aliases with a uuid
//                     `GUID_Name`. Enumerations are `enum Name : INT {...}`; other typedefs are
//                     `using` aliases. cpp_quote texts appear where they stand; each imported .idl
//                     becomes an #include of its own generated header (its sources are built by its
//                     own target). The IDL's `long` is LONG (32-bit), BSTR/DATE/VARIANT/VARIANT_BOOL/
//                     SAFEARRAY(...) are the types of platform/com/types.h. dispinterfaces are skipped.
//
//   foo_client.h      The client view, as a type-library import gives callers: in namespace <Library>
//                     (the file's name when it has no library), for each interface IFoo a view struct
//                     IFoo with no virtual functions of its own. A pointer to the view is the interface
//                     pointer itself; every call goes to the object through ::IFoo, so the object is
//                     only ever called as what it is. Each view has
//                       - Raw(), the ::IFoo* it views, and View(::IFoo*) the other way round;
//                       - QueryInterface/AddRef/Release (and IDispatch's four) passed on;
//                       - the raw methods: raw_X for a method, get_X/put_X/putref_X for a property,
//                         returning the member's HRESULT;
//                       - wrappers: X(args) for a method, GetX(args)/PutX(args, v)/PutRefX(args, v) for a
//                         property. A wrapper returns the [retval] (BSTR as _bstr_t, VARIANT as
//                         _variant_t, interfaces as smart pointers) or, without one, the HRESULT (void for
//                         a put); a failure raises _com_error with the object's error info. Optional
//                         parameters take their defaults; an optional VARIANT without one is the
//                         missing-argument VARIANT (vosk::midl_client::Missing()).
//                     IFooPtr (a _com_ptr_t of the view) is declared for each interface; it
//                     QueryInterfaces from any interface pointer. Derived views derive from their base's.
//
//   foo_tables.cpp    The type library's tables (platform/com/typelib.h), registered at static
//                     initialisation so LoadTypeLib on the module that links them finds them.
//   foo_thunks<N>.cpp The late-bound call thunks (one small function per member calling it with typed
//                     arguments), split over --chunks files so huge interfaces compile in parallel.
//
// With --columns Base[,Base...], it also writes foo_columns.h: the forwarders of the column properties
// of every interface derived from one of those bases (the rule is stated in columns.cpp).
//
// With --entry, foo_tables.cpp also exports `vosk_typelib_entry` (typelib.h), naming the library as
// the one its module carries: LoadTypeLib on a module with several libraries picks that one.
//
// Usage: vosk-midl <file.idl> --out <dir> [--root <source root>] [-I <import dir>]... [--chunks N]
//        [--entry] [--columns Base[,Base...]]
// Generated #include paths are relative to the source root (the folder of the .idl below it), the
// same paths under which the build's generated folder holds the outputs.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/midl/gen.h"
#include "tools/midl/idl.h"

namespace fs = std::filesystem;

namespace {

// Writes only when the content changed, so that dependents are not rebuilt for nothing.
void WriteIfChanged(const fs::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str() == text) return;
    }
    in.close();
    fs::create_directories(path.parent_path());
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw midl::Error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

int Usage(std::ostream& to = std::cerr) {
    to << "usage: vosk-midl <file.idl> --out <dir> [--root <dir>] [-I <dir>]... [--chunks N] [--entry]\n"
           "                 [--columns Base[,Base...]]\n";
    return &to == &std::cout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, out;
    midl::Options opt;
    midl::Model model;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw midl::Error("missing value after " + a);
            return argv[++i];
        };
        try {
            if (a == "--help" || a == "-h") {
                return Usage(std::cout);
            } else if (a == "--out") {
                out = next();
            } else if (a == "--root") {
                opt.root = next();
            } else if (a == "-I") {
                model.importDirs.push_back(next());
            } else if (a.rfind("-I", 0) == 0) {
                model.importDirs.push_back(a.substr(2));
            } else if (a == "--entry") {
                opt.entry = true;
            } else if (a == "--columns") {
                std::stringstream list(next());
                for (std::string b; std::getline(list, b, ',');)
                    if (!b.empty()) opt.columnBases.push_back(b);
            } else if (a == "--chunks") {
                opt.chunks = std::stoi(next());
            } else if (!a.empty() && a[0] == '-') {
                return Usage();
            } else {
                input = a;
            }
        } catch (const std::exception& e) {
            std::cerr << "vosk-midl: " << e.what() << "\n";
            return 2;
        }
    }
    if (input.empty() || out.empty() || opt.chunks < 1) return Usage();
    try {
        std::string path = fs::weakly_canonical(input).string();
        midl::File* f = midl::ParseFile(model, path);
        midl::Validate(model);
        fs::path dir(out);
        WriteIfChanged(dir / (f->stem + ".h"), midl::GenHeader(model, *f, opt));
        WriteIfChanged(dir / (f->stem + "_client.h"), midl::GenClient(model, *f, opt));
        WriteIfChanged(dir / (f->stem + "_tables.cpp"), midl::GenTables(model, *f, opt));
        for (int c = 0; c < opt.chunks; ++c)
            WriteIfChanged(dir / (f->stem + "_thunks" + std::to_string(c) + ".cpp"),
                           midl::GenThunks(model, *f, opt, c));
        if (!opt.columnBases.empty())
            WriteIfChanged(dir / (f->stem + "_columns.h"), midl::GenColumns(model, *f, opt));
    } catch (const std::exception& e) {
        std::cerr << "vosk-midl: error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

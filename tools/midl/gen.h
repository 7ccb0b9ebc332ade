// The IDL compiler's code generators: interface header, client view, type-library tables and the
// call thunks behind late binding.
#pragma once

#include <string>
#include <vector>

#include "tools/midl/idl.h"

namespace midl {

struct Options {
    std::string root;                      // the source root; generated includes are relative to it
    int chunks = 4;                        // number of thunk files
    bool entry = false;                    // export the module's library under the fixed entry name
    std::vector<std::string> columnBases;  // --columns: the bases of the entity interfaces
};

// The #include path of the header generated for an .idl file.
std::string HeaderInclude(const Options& opt, const std::string& idlPath, const std::string& suffix = "");

std::string GenHeader(const Model& m, const File& f, const Options& opt);
std::string GenClient(const Model& m, const File& f, const Options& opt);
std::string GenTables(const Model& m, const File& f, const Options& opt);
std::string GenThunks(const Model& m, const File& f, const Options& opt, int chunk);
// The forwarders of the entity interfaces' column properties (columns.cpp); with --columns only.
std::string GenColumns(const Model& m, const File& f, const Options& opt);

}  // namespace midl

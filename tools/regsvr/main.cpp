// vosk-regsvr [-u] [-s] LIBRARY...
//
// Loads each in-process server library and calls its DllRegisterServer (DllUnregisterServer with
// -u), reporting each result. The exit status is 0 when every library succeeded, 1 when one failed
// (it could not be loaded, lacks the export, or the call failed), 2 for a usage error. With -s
// only failures are reported.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/types.h"

namespace {

using RegisterFunction = HRESULT (*)();

// The usage goes to stdout when asked for (--help, -h) and to stderr with a usage error.
void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vosk-regsvr [-u] [-s] LIBRARY...\n"
                 "Registers each in-process server LIBRARY (its DllRegisterServer) in the runtime home.\n"
                 "  -u         unregister instead (DllUnregisterServer)\n"
                 "  -s         report failures only\n"
                 "  -h, --help show this text\n"
                 "Exit status: 0 all succeeded, 1 a library failed, 2 usage error.\n");
}

// The description of the thread's error info, when the failing call left one.
std::string ErrorDescription() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    BSTR desc = nullptr;
    std::string text;
    if (SUCCEEDED(info->GetDescription(&desc))) text = vosk::BstrToUtf8(desc);
    SysFreeString(desc);
    info->Release();
    return text;
}

bool Process(const std::string& library, bool unregister, bool silent) {
    const char* exportName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // A name without a slash would be searched on the library path; a file name is meant here.
    std::string path = library.find('/') == std::string::npos ? "./" + library : library;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        std::fprintf(stderr, "vosk-regsvr: cannot load %s: %s\n", library.c_str(),
                     err ? err : "unknown error");
        return false;
    }
    auto fn = reinterpret_cast<RegisterFunction>(dlsym(handle, exportName));
    if (!fn) {
        std::fprintf(
            stderr,
            "vosk-regsvr: %s was loaded, but it has no %s export; it is not a server that can %s itself\n",
            library.c_str(), exportName, unregister ? "unregister" : "register");
        return false;
    }
    SetErrorInfo(0, nullptr);
    HRESULT hr = fn();
    bool ok = SUCCEEDED(hr);
    if (!ok) {
        std::string desc = ErrorDescription();
        std::fprintf(stderr, "vosk-regsvr: %s in %s failed with 0x%08X%s%s\n", exportName, library.c_str(),
                     static_cast<unsigned>(hr), desc.empty() ? "" : ": ", desc.c_str());
    } else if (!silent) {
        std::printf("vosk-regsvr: %s in %s succeeded.\n", exportName, library.c_str());
    }
    // The library stays loaded until the program ends: a server's type library tables, registered
    // when it was loaded, must outlive every use the COM runtime makes of them.
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    std::vector<std::string> libraries;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "-u") {
            unregister = true;
        } else if (options && arg == "-s") {
            silent = true;
        } else if (options && (arg == "-h" || arg == "--help")) {
            Usage(stdout);
            return 0;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vosk-regsvr: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        } else {
            libraries.push_back(arg);
        }
    }
    if (libraries.empty()) {
        Usage(stderr);
        return 2;
    }
    bool allOk = true;
    for (const std::string& library : libraries) allOk = Process(library, unregister, silent) && allOk;
    return allOk ? 0 : 1;
}

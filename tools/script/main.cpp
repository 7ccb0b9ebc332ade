// vosk-script [--] FILE [ARG...]: runs a script with a WScript object (Echo, Arguments, Quit,
// ScriptName, ScriptFullName, StdOut, StdErr, CreateObject, Sleep). MsgBox prints its prompt;
// InputBox prints its prompt and reads a line from standard input. A script error prints
// "FILE(line, col) runtime error: text" (or "compilation error") on stderr and exits with 1.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/enumvariant.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/script/activscp.h"
#include "platform/script/hostobject.h"
#include "platform/script/objects.h"
#include "platform/script/value.h"
#include "platform/script/vbscript.h"

namespace {

using vosk::script::FromVariant;
using vosk::script::ToVariant;
using vosk::script::Value;

// The late-bound objects the host hands its scripts.
using Object = vosk::script::HostObject;

std::string Text(VARIANT* v) {
    try {
        Value val = FromVariant(v);
        // An object prints as its default value, where it has one.
        if (val.isObject() && val.obj) val = vosk::script::Deref(val);
        if (val.isNull()) return "Null";
        if (val.isObject() || val.isArray()) return "";
        return vosk::Utf16ToUtf8(vosk::script::ToString(val));
    } catch (const vosk::script::ScriptError&) {
        return "";
    }
}

std::string Joined(std::vector<VARIANT*>& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + Text(args[i]);
    return line;
}

HRESULT Return(VARIANT* r, const Value& v) {
    ToVariant(v, r);
    return S_OK;
}

class Site final : public IActiveScriptSite {
public:
    IDispatch* wscript = nullptr;
    std::string file;
    bool failed = false;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
            *ppv = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
        if (ti) *ti = nullptr;
        if (!unk || !(mask & SCRIPTINFO_IUNKNOWN)) return E_INVALIDARG;
        *unk = nullptr;
        if (!vosk::script::EqualNoCase(std::u16string_view(name, vosk::OleStrLen(name)), u"WScript"))
            return E_INVALIDARG;
        wscript->AddRef();
        *unk = wscript;
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError* e) override {
        failed = true;
        EXCEPINFO ei{};
        e->GetExceptionInfo(&ei);
        DWORD ctx = 0;
        ULONG line = 0;
        LONG col = 0;
        e->GetSourcePosition(&ctx, &line, &col);
        std::u16string source(vosk::BstrView(ei.bstrSource));
        bool compile = source.find(u"compilation") != std::u16string::npos;
        std::fflush(stdout);
        std::fprintf(stderr, "%s(%u, %d) %s: %s\n", file.c_str(), line + 1, col + 1,
                     compile ? "compilation error" : "runtime error",
                     vosk::BstrToUtf8(ei.bstrDescription).c_str());
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }
};

// Script files are UTF-8 (with or without a byte-order mark) or, failing that, Windows-1252.
std::u16string Decode(const std::string& bytes) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return vosk::Utf8ToUtf16(bytes.substr(3));
    bool utf8 = true;
    for (std::size_t i = 0; i < bytes.size() && utf8;) {
        auto c = static_cast<unsigned char>(bytes[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + static_cast<std::size_t>(n) > bytes.size()) utf8 = false;
        for (int k = 1; utf8 && k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) >> 6) != 2) utf8 = false;
        i += static_cast<std::size_t>(n ? n : 1);
    }
    return utf8 ? vosk::Utf8ToUtf16(bytes) : vosk::AnsiToUtf16(bytes);
}

}  // namespace

const char kUsage[] =
    "usage: vosk-script [--] FILE [ARG...]\n"
    "Runs the VBScript file FILE with a WScript object; ARGs are WScript.Arguments.\n"
    "  -h, --help  show this help and exit\n"
    "Exit status: WScript.Quit's code, else 1 after a script error, else 0; 2 for a usage error.\n";

int main(int argc, char** argv) {
    // Each line goes out as it is written, so that what a script echoed before a crash is kept.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int first = 1;
    if (first < argc) {
        std::string a = argv[first];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--") {
            ++first;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "vosk-script: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string path = argv[first];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vosk-script: cannot open %s\n", path.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::u16string> args;
    for (int i = first + 1; i < argc; ++i) args.push_back(vosk::Utf8ToUtf16(argv[i]));

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // CreateObject reaches registered classes
    bool quit = false;  // WScript.Quit was called: its code, whatever it is, is the exit status
    int quitCode = 0;
    auto* arguments = new Object();
    auto item = [args](std::vector<VARIANT*>& a, VARIANT* r, WORD) {
        if (a.empty()) return DISP_E_BADPARAMCOUNT;
        std::int32_t i = vosk::script::ToLong(FromVariant(a[0]));
        if (i < 0 || static_cast<std::size_t>(i) >= args.size()) return DISP_E_BADINDEX;
        return Return(r, Value::String(args[static_cast<std::size_t>(i)]));
    };
    arguments->add(u"", item);
    arguments->add(u"Item", item);
    auto count = [args](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        return Return(r, Value::Long(static_cast<std::int32_t>(args.size())));
    };
    arguments->add(u"Count", count);
    arguments->add(u"Length", count);
    arguments->add(
        u"_NewEnum",
        [args](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_UNKNOWN;
            std::vector<Value> items;
            for (const std::u16string& a : args) items.push_back(Value::String(a));
            r->punkVal = new vosk::script::ValueEnum(std::move(items));
            return S_OK;
        },
        DISPID_NEWENUM);

    // What a script writes to standard error follows what it echoed before, also when both go to
    // one file or pipe (where standard output is buffered).
    auto stream = [](std::FILE* f) {
        auto* s = new Object();
        s->add(u"Write", [f](std::vector<VARIANT*>& a, VARIANT*, WORD) {
            if (f == stderr) std::fflush(stdout);
            std::fputs(Joined(a).c_str(), f);
            return S_OK;
        });
        s->add(u"WriteLine", [f](std::vector<VARIANT*>& a, VARIANT*, WORD) {
            if (f == stderr) std::fflush(stdout);
            std::fputs((Joined(a) + "\n").c_str(), f);
            return S_OK;
        });
        return s;
    };
    Object* stdOut = stream(stdout);
    Object* stdErr = stream(stderr);

    std::filesystem::path fp(path);
    std::u16string scriptName = vosk::Utf8ToUtf16(fp.filename().string());
    std::u16string fullName = vosk::Utf8ToUtf16(std::filesystem::absolute(fp).string());

    auto* wscript = new Object();
    wscript->add(u"Echo", [](std::vector<VARIANT*>& a, VARIANT*, WORD) {
        std::fputs((Joined(a) + "\n").c_str(), stdout);
        return S_OK;
    });
    wscript->add(u"Quit", [&quit, &quitCode](std::vector<VARIANT*>& a, VARIANT*, WORD) {
        quit = true;
        quitCode = a.empty() ? 0 : vosk::script::ToLong(FromVariant(a[0]));
        return E_ABORT;  // ends the script; On Error Resume Next does not catch it
    });
    wscript->add(u"Arguments", [arguments](std::vector<VARIANT*>& a, VARIANT* r, WORD) {
        if (!a.empty()) return DISP_E_BADPARAMCOUNT;
        return Return(r, Value::Object(arguments));
    });
    wscript->add(u"ScriptName", [scriptName](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        return Return(r, Value::String(scriptName));
    });
    wscript->add(u"ScriptFullName", [fullName](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        return Return(r, Value::String(fullName));
    });
    wscript->add(u"Name", [](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        return Return(r, Value::String(u"vosk-script"));
    });
    wscript->add(u"Version",
                 [](std::vector<VARIANT*>&, VARIANT* r, WORD) { return Return(r, Value::String(u"5.8")); });
    wscript->add(u"StdOut", [stdOut](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        return Return(r, Value::Object(stdOut));
    });
    wscript->add(u"StdErr", [stdErr](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        return Return(r, Value::Object(stdErr));
    });
    wscript->add(u"Sleep", [](std::vector<VARIANT*>& a, VARIANT*, WORD) {
        if (a.empty()) return DISP_E_BADPARAMCOUNT;
        std::this_thread::sleep_for(std::chrono::milliseconds(vosk::script::ToLong(FromVariant(a[0]))));
        return S_OK;
    });

    wscript->add(u"CreateObject", [](std::vector<VARIANT*>& a, VARIANT* r, WORD) {
        if (a.empty()) return DISP_E_BADPARAMCOUNT;
        std::u16string progid = vosk::script::ToString(FromVariant(a[0]));
        if (IDispatch* own = vosk::script::NewBuiltinObject(progid)) {
            r->vt = VT_DISPATCH;
            r->pdispVal = own;
            return S_OK;
        }
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
        if (FAILED(hr)) return hr;
        IDispatch* d = nullptr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&d));
        if (FAILED(hr)) return hr;
        r->vt = VT_DISPATCH;
        r->pdispVal = d;
        return S_OK;
    });
    // No screen: MsgBox prints its prompt, InputBox prints its prompt and reads a line.
    vosk::script::SetInputBoxHandler(
        [](const std::u16string& prompt, const std::u16string&, const std::u16string& def) {
            std::fputs((vosk::Utf16ToUtf8(prompt) + "\n").c_str(), stdout);
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line)) return def;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return vosk::Utf8ToUtf16(line);
        });
    vosk::script::SetMessageBoxHandler([](const std::u16string& prompt, LONG, const std::u16string&) {
        std::fputs((vosk::Utf16ToUtf8(prompt) + "\n").c_str(), stdout);
        return 1;
    });

    Site site;
    site.wscript = wscript;
    site.file = path;
    IActiveScript* engine = nullptr;
    if (FAILED(vosk::script::CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine)))) {
        std::fprintf(stderr, "vosk-script: cannot create the script engine\n");
        return 2;
    }
    IActiveScriptParse* parse = nullptr;
    engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    engine->SetScriptSite(&site);
    parse->InitNew();
    engine->AddNamedItem(u"WScript", SCRIPTITEM_ISVISIBLE);
    std::u16string code = Decode(bytes);
    HRESULT hr = parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    if (SUCCEEDED(hr)) engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
    parse->Release();
    engine->Release();
    wscript->Release();
    arguments->Release();
    stdOut->Release();
    stdErr->Release();
    std::fflush(stdout);
    CoUninitialize();
    if (quit) return quitCode;  // the system keeps its low 8 bits: -1 is 255
    return site.failed ? 1 : 0;
}

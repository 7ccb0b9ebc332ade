// Runs a script through the engine with an "Out" object whose Echo member is global; collects
// the printed lines and the errors the site received.
#pragma once

#include <string>

#include "tests/platform/script/test_host.h"

namespace vosk::script::test {

struct RunResult {
    std::string output;  // Echo lines joined with "\n"
    std::vector<ReportedError> errors;
    HRESULT hr = S_OK;
    int lines = 0;
};

inline std::string VariantText(VARIANT* v) {
    Value val = FromVariant(v);
    if (val.isNull()) return "Null";
    if (val.isObject()) return val.obj ? "[object]" : "Nothing";
    if (val.isArray()) return "[array]";
    return A(ToString(val));
}

// Extra named items may be given (visible, not global).
inline RunResult RunScript(const std::string& code, std::map<std::u16string, IDispatch*> extra = {}) {
    RunResult r;
    auto* out = new FakeObject();
    out->add(u"Echo", [&r](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        std::string line;
        for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + VariantText(args[i]);
        if (r.lines++) r.output += "\n";
        r.output += line;
        return S_OK;
    });
    FakeSite site;
    site.items[u"out"] = out;
    for (auto& [n, obj] : extra) site.items[Lower(n)] = obj;
    IActiveScript* engine = nullptr;
    CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine));
    IActiveScriptParse* parse = nullptr;
    engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    engine->SetScriptSite(&site);
    parse->InitNew();
    engine->AddNamedItem(u"Out", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    for (auto& [n, obj] : extra) engine->AddNamedItem(n.c_str(), SCRIPTITEM_ISVISIBLE);
    std::u16string text = U(code);
    r.hr = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    if (SUCCEEDED(r.hr)) r.hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
    parse->Release();
    engine->Release();
    out->Release();
    r.errors = site.errors;
    return r;
}

}  // namespace vosk::script::test

// The interpreter's speed: a loop of additions, calls into a host object's method, late-bound
// property reads, and calls of a script procedure from the host. Rates are reported as items per
// second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/oaidl.h"
#include "platform/com/variant.h"
#include "platform/script/activscp.h"
#include "platform/script/value.h"
#include "platform/script/vbscript.h"
#include "tests/platform/com/named_type.h"

namespace {

using namespace vosk::script;

// A host object with one method, Add(x), answering x + 1.
class Adder final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT* p) override {
        *p = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (EqualNoCase(std::u16string_view(names[0]), u"Record")) {
            ids[0] = 2;
            return S_OK;
        }
        if (!EqualNoCase(std::u16string_view(names[0]), u"Add")) return DISP_E_UNKNOWNNAME;
        ids[0] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* r, EXCEPINFO*, UINT*) override {
        if (id == 2 && record && r) {  // Record: the object the property-read benchmark reads
            record->AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = record;
            return S_OK;
        }
        if (id != 1 || dp->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
        VARIANT* a = &dp->rgvarg[0];
        if (a->vt == (VT_BYREF | VT_VARIANT)) a = a->pvarVal;
        VARIANT d;
        VariantInit(&d);
        if (FAILED(VariantChangeType(&d, a, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        if (r) {
            r->vt = VT_I4;
            r->lVal = d.lVal + 1;
        }
        return S_OK;
    }

    IDispatch* record = nullptr;

private:
    std::atomic<ULONG> refs_{1};
};

// A type description that only names a type: the script engine keys its call-site cache on it.
vosk::test::NamedType g_recordType;

// A record with 40 named fields, read by name as scripts read an employee's fields; with type
// information (as every object of a type library has) or without.
class Record final : public IDispatch {
public:
    explicit Record(bool typed) : typed_(typed) {
        for (int i = 0; i < 40; ++i) names_.push_back(u"field" + Utf16(std::to_string(i)));
        names_.push_back(u"amount");
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT* p) override {
        *p = typed_ ? 1 : 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        *pp = typed_ ? &g_recordType : nullptr;
        return typed_ ? S_OK : E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        std::u16string l = Lower(std::u16string_view(names[0]));
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == l) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
        if (r) {
            r->vt = VT_I4;
            r->lVal = id;
        }
        return S_OK;
    }

private:
    bool typed_;
    std::vector<std::u16string> names_;
    std::atomic<ULONG> refs_{1};
};

class Site final : public IActiveScriptSite {
public:
    IDispatch* host = nullptr;
    int errors = 0;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** unk, ITypeInfo** ti) override {
        if (ti) *ti = nullptr;
        host->AddRef();
        *unk = host;
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError*) override {
        ++errors;
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }
};

struct Engine {
    Adder adder;
    Site site;
    IActiveScript* engine = nullptr;
    IActiveScriptParse* parse = nullptr;
    Engine() {
        site.host = &adder;
        CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine));
        engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
        engine->SetScriptSite(&site);
        parse->InitNew();
        engine->AddNamedItem(u"Host", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
        engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    }
    ~Engine() {
        engine->Close();
        parse->Release();
        engine->Release();
    }
    void run(const std::u16string& code) {
        parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    }
};

void BM_AdditionLoop(benchmark::State& state) {
    Engine e;
    const auto n = state.range(0);
    std::u16string code = u"Dim i, s: s = 0: For i = 1 To " + Utf16(std::to_string(n)) + u": s = s + i: Next";
    for (auto _ : state) e.run(code);
    if (e.site.errors) state.SkipWithError("script failed");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AdditionLoop)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_HostMethodCalls(benchmark::State& state) {
    Engine e;
    const auto n = state.range(0);
    std::u16string code =
        u"Dim i, s: s = 0: For i = 1 To " + Utf16(std::to_string(n)) + u": s = Add(s): Next";
    for (auto _ : state) e.run(code);
    if (e.site.errors) state.SkipWithError("script failed");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HostMethodCalls)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// "x = rec.Amount" in a loop: each read is one late-bound property get.
void LateBoundReads(benchmark::State& state, bool typed) {
    Engine e;
    Record rec(typed);
    e.adder.record = &rec;
    const auto n = state.range(0);
    std::u16string code = u"Dim i, x, rec: Set rec = Record: For i = 1 To " + Utf16(std::to_string(n)) +
                          u": x = rec.Amount: Next";
    for (auto _ : state) e.run(code);
    if (e.site.errors) state.SkipWithError("script failed");
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_LateBoundPropertyRead(benchmark::State& state) {
    LateBoundReads(state, true);
}
BENCHMARK(BM_LateBoundPropertyRead)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
// Without type information the engine cannot know two objects share a type: each read asks the
// object for the member's number.
void BM_LateBoundPropertyReadUntyped(benchmark::State& state) {
    LateBoundReads(state, false);
}
BENCHMARK(BM_LateBoundPropertyReadUntyped)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The host calls a script Sub through the script's dispatch object, as the paycheck host fires
// its stage events: the text was compiled once, when it was parsed.
void BM_FireScriptSub(benchmark::State& state) {
    Engine e;
    e.run(u"Dim count\nSub PaycheckCalculator_PreCalculatePay\n count = count + 1\nEnd Sub");
    IDispatch* d = nullptr;
    e.engine->GetScriptDispatch(nullptr, &d);
    std::u16string name = u"PaycheckCalculator_PreCalculatePay";
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    d->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FireScriptSub);

}  // namespace

BENCHMARK_MAIN();

// Events fired per second through the paycheck script host: a paycheck of three details held, and
// a script whose event Subs read and change the details through the host's global members. The
// program registers itself as the employee server (for the host's type library) in a home of its
// own. Events per second appear as items_per_second.
#include <benchmark/benchmark.h>

#include "employee/payscript/CPayScript.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"

#include <vector>
#include "tests/fixtures/fixtures.h"

namespace {

BSTR Text(const char16_t* s) { return vosk::AllocBstr(s); }

void BM_FireEvents(benchmark::State& state) {
    vosk::fixtures::TestHome home;
    if (DllRegisterServer() != S_OK) {
        state.SkipWithError("the employee server could not be registered");
        return;
    }
    // The program's own classes answer creation by class or ProgID (the paycheck makes its lines so).
    std::vector<DWORD> cookies;
    for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row) {
        IUnknown* cf = nullptr;
        if (DllGetClassObject(*row->pclsid, IID_IUnknown, reinterpret_cast<void**>(&cf)) != S_OK) continue;
        DWORD cookie = 0;
        if (CoRegisterClassObject(*row->pclsid, cf, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK)
            cookies.push_back(cookie);
        cf->Release();
    }
    CComObject<CEPaycheck>* paycheck = nullptr;
    CComObject<CEPaycheck>::CreateInstance(&paycheck);
    paycheck->AddRef();
    BSTR co = Text(u"TST"), id = Text(u"100");
    paycheck->put_co(co);
    paycheck->put_ID(id);
    IKVTCollection* details = nullptr;
    if (FAILED(paycheck->get_Details(&details)) || !details) {
        state.SkipWithError("the paycheck has no details");
        paycheck->Release();
        for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
        return;
    }
    for (double amount : {100.0, 30.0, 10.0}) {
        IKVTEntity* item = nullptr;
        details->NewItem(&item);
        IKVTEPaycheckDetail* line = nullptr;
        item->QueryInterface(IID_IKVTEPaycheckDetail, reinterpret_cast<void**>(&line));
        line->put_amount(amount);
        line->Release();
        item->Release();
    }
    details->Release();

    CComObject<CCPayScript>* host = nullptr;
    CComObject<CCPayScript>::CreateInstance(&host);
    host->AddRef();
    BSTR script = Text(
        u"Dim total\n"
        u"Sub PaycheckCalculator_PreCalculatePay\n"
        u"  total = 0\n"
        u"  For i = 0 To GetTransactionCount() - 1\n"
        u"    total = total + GetAmount(i)\n"
        u"  Next\n"
        u"End Sub\n"
        u"Sub PaycheckCalculator_PostCalculatePay\n"
        u"  SetComment 0, \"total \" & total\n"
        u"End Sub\n"
        u"Sub PaycheckCalculator_PostCheckCalculation\n"
        u"  If GetAmount(2) > 5 Then SetAmount 2, GetAmount(2)\n"
        u"End Sub\n");
    host->Start(script);
    host->LockPaycheck(paycheck);
    BSTR events[] = {Text(u"PaycheckCalculator_PreCalculatePay"), Text(u"PaycheckCalculator_PostCalculatePay"),
                     Text(u"PaycheckCalculator_PostCheckCalculation"), Text(u"PaycheckCalculator_Undefined")};
    int64_t fired = 0;
    for (auto _ : state) {
        for (BSTR e : events) {
            HRESULT hr = host->Fire(e);
            if (FAILED(hr)) state.SkipWithError("an event failed");
            benchmark::DoNotOptimize(hr);
            ++fired;
        }
    }
    state.SetItemsProcessed(fired);
    host->ReleasePaycheck();
    host->Stop();
    host->Release();
    paycheck->Release();
    for (BSTR e : events) SysFreeString(e);
    SysFreeString(script);
    SysFreeString(co);
    SysFreeString(id);
    for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
}
BENCHMARK(BM_FireEvents);

}  // namespace

BENCHMARK_MAIN();

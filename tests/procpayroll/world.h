// The processors server in a private runtime home: the server registered with vosk-regsvr, a
// fresh database, and a way to run one step with stand-in system, job and progress objects.
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/objbase.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"
#include "tests/procpayroll/fakes.h"

namespace vosk::test {

// Registers (or with `unregister` removes) the server in the current runtime home, as its users
// do. Answers vosk-regsvr's exit status and output.
inline RunResult RegisterProcessors(const std::string& home, bool unregister = false) {
    std::vector<std::string> args;
    if (unregister) args.push_back("-u");
    args.push_back(VOSK_PROCPAYROLL_PATH);
    return RunProgram(VOSK_REGSVR_PATH, args, home + "/regsvr.out");
}

// Registers a server library of the build (the employee server, say) in the current runtime home
// by its own DllRegisterServer, as its installer does. Fails the test (as ASSERT does) when it
// cannot: call it under ASSERT_NO_FATAL_FAILURE.
inline void RegisterServerLibrary(const char* library) {
    void* server = dlopen(library, RTLD_NOW);
    ASSERT_TRUE(server) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
    ASSERT_TRUE(reg) << library;
    ASSERT_EQ(reg(), S_OK) << library;
}

// The system object ("VoskSystem.System") of the registered components, counted for the caller.
// Fails the test (as ASSERT does) when it cannot be made: call it under ASSERT_NO_FATAL_FAILURE.
inline void CreateSystem(IDispatch** system) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.System", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(system)), S_OK);
}

// A packed property block from key/value pairs.
inline std::string Block(std::initializer_list<std::pair<const char*, const char*>> values) {
    CPropertiesBlock block;
    for (const auto& [k, v] : values) block.SetAt(k, v);
    return static_cast<const char*>(block.Pack());
}

// What one Process call did.
struct StepRun {
    HRESULT hr = E_UNEXPECTED;
    std::vector<vosk::jobs::ProgressEvent> events;
    bool goodbye = false;
    LONG code = 0;
    LONG max = 0;
    std::vector<std::string> Texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e.text);
        return out;
    }
};

inline IKVTProcessor* CreateProcessor(const char* progId) {
    CLSID clsid{};
    std::u16string name = vosk::AnsiToUtf16(progId);
    if (FAILED(CLSIDFromProgID(name.c_str(), &clsid))) return nullptr;
    IKVTProcessor* p = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTProcessor, reinterpret_cast<void**>(&p))))
        return nullptr;
    return p;
}

// Runs `processor` once with `job` (released after) and a progress object of its own.
inline StepRun RunWithJob(IKVTProcessor* processor, IDispatch* system, IKVTSJob* job) {
    StepRun run;
    vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
    run.hr = processor->Process(system, job, static_cast<IKVTProgress*>(progress));
    run.events = progress->Events();
    run.goodbye = progress->HasGoodbye();
    run.code = progress->GoodbyeCode();
    run.max = progress->MaxValue();
    progress->Release();
    job->Release();
    return run;
}

// Runs the step with a job of company `co` and properties `block`.
inline StepRun RunStep(const char* progId, IDispatch* system, const std::string& co, const std::string& block) {
    IKVTProcessor* processor = CreateProcessor(progId);
    if (!processor) return StepRun{};
    StepRun run = RunWithJob(processor, system, vosk::jobs::NewJob(co, block));
    processor->Release();
    return run;
}

// The system object of a step: the home's database as "Vosk" for the administrator, and
// GetEntity answering the company `co` with `company`.
class FakeSystem {
public:
    FakeSystem(const std::string& co, IDispatch* company) {
        user_.Field("Text", _variant_t("Root"));
        system_.Field("DSN", _variant_t("Vosk")).Child("User", user_.get());
        system_.Method("GetEntity", [co, company](Args& a, VARIANT* r) {
            if (AsText(a[0]) != "VoskCompany.Company" || AsText(a[1]) != co || !company) return E_INVALIDARG;
            SetObject(r, company);
            return S_OK;
        });
    }
    IDispatch* get() const { return system_.get(); }
    Fake& object() { return system_; }

private:
    Fake user_;
    Fake system_;
};

}  // namespace vosk::test

// What the year-end benchmarks share: the generated company (the small company with N employees of
// one 2024 paycheck each), running one processors-server step over it once an iteration through
// the system object, reporting employees a second and the process's peak memory, and the main
// that reads the company's size.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "platform/com/objbase.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::bench {

// Registers the processors and employee servers in the runtime home, as the year-end steps load them.
inline bool RegisterServers(const std::string& home) {
    std::string command = std::string(VOSK_REGSVR_PATH) + " " + VOSK_PROCPAYROLL_PATH + " > " + home + "/regsvr.out 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    void* server = dlopen(VOSK_EMPLOYEE_SERVER, RTLD_NOW);
    if (!server) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
    return reg && reg() == S_OK;
}

// The fourteen to-date lines the generated paychecks are made of: "det, code, amount, taxable".
inline const char* const kYearLines[] = {
    "'T', 'FIT', 5000, 50000",   "'T', 'SS', 3100, 50000",     "'T', 'SSER', 3100, 50000",
    "'T', 'MED', 725, 50000",    "'T', 'MEDER', 725, 50000",   "'T', 'CASIT', 2000, 50000",
    "'T', 'CASUI', 434, 7000",   "'T', 'CASDI', 450, 50000",   "'T', 'FUTA', 42, 7000",
    "'E', 'REG', 40000, 0",      "'E', 'OT', 5000, 0",         "'E', 'BONUS', 5000, 0",
    "'D', 'UW', 120, 0",         "'D', '401K', 2000, 0"};

// N employees of company "TST" (B00000, B00001, ...), each with one paycheck of 2024 holding 30
// lines: `ssn(i)` is employee i's number, `line(k)` the k-th line's "det, code, amount, taxable".
// Written 200 employees a batch.
inline void AddYearEndEmployees(int n, const std::function<std::string(int)>& ssn,
                                const std::function<std::string(int)>& line) {
    std::string batch;
    for (int i = 0; i < n; ++i) {
        char id[16], trans[40];
        snprintf(id, sizeof id, "B%05d", i);
        snprintf(trans, sizeof trans, "D0000000-0000-0000-0000-%012d", i);
        batch += std::string("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, "
                             "empType, address1, city, state, zip) VALUES ('TST', '") +
                 id + "', 'Pat', 'Worker" + id + "', '" + ssn(i) + "', '2020-01-01', 'A', 'M', 'FT', '1 Elm', 'Davis', "
                 "'CA', '95616')\n" + "INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('TST', '" + id +
                 "', '2024-06-14', 0, '" + trans + "')\n";
        for (int k = 0; k < 30; ++k)
            batch += std::string("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('") +
                     trans + "', 'TST', " + line(k) + ")\n";
        if (i % 200 == 199 || i == n - 1) {
            vosk::fixtures::RunSql(batch);
            batch.clear();
        }
    }
}

// Registers the servers and the components and makes the small company; false, the benchmark
// skipped with an error, when the servers cannot be registered.
inline bool SetUpSmallCompany(benchmark::State& state, const std::string& home) {
    if (!RegisterServers(home)) {
        state.SkipWithError("the servers could not be registered");
        return false;
    }
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::AddSmallCompany();
    return true;
}

// The year-end codes of the small company's taxes: federal and state withholding, and the employer
// shares of social security and Medicare.
inline void SetYearEndTaxCodes() {
    vosk::fixtures::RunSql(
        "UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'\n"
        "UPDATE STaxCode SET yearEndCode = 'CA' WHERE tcode = 'CASIT'\n"
        "UPDATE STaxCode SET ficaFamilyCode = 'SS-R' WHERE tcode = 'SSER'\n"
        "UPDATE STaxCode SET ficaFamilyCode = 'MED-R' WHERE tcode = 'MEDER'");
}

// Runs the step `progId` with the property block `block` for company "TST" once an iteration and
// sets the benchmark's items (employees) and its counters; a step that cannot be made or does not
// finish cleanly skips the benchmark with an error.
inline void RunYearEndStep(benchmark::State& state, const char16_t* progId, const std::string& block, int employees) {
    CLSID clsid{};
    IDispatch* system = nullptr;
    if (FAILED(CLSIDFromProgID(u"VoskSystem.System", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&system)))) {
        state.SkipWithError("no system object");
        return;
    }
    LONG code = 0;
    for (auto _ : state) {
        IKVTProcessor* processor = nullptr;
        if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTProcessor,
                                    reinterpret_cast<void**>(&processor)))) {
            state.SkipWithError("the step could not be made");
            break;
        }
        IKVTSJob* job = vosk::jobs::NewJob("TST", block);
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        processor->Process(system, job, static_cast<IKVTProgress*>(progress));
        code = progress->GoodbyeCode();
        progress->Release();
        job->Release();
        processor->Release();
    }
    system->Release();
    if (code != 0) state.SkipWithError("the run did not finish cleanly");
    state.SetItemsProcessed(state.iterations() * employees);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_mb"] = usage.ru_maxrss / 1024.0;
    state.counters["employees"] = employees;
}

// The benchmarks' main: `--employees=N` sets `employees` (the company's size), the rest goes to
// the benchmark library.
inline int YearEndBenchMain(int argc, char** argv, int& employees) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--employees=", 12) == 0) employees = std::atoi(argv[i] + 12);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vosk::bench

#include "outside/jobs/runner.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

#include "outside/jobs/FileHandler.h"
#include "outside/jobs/ReportPrint.h"
#include "outside/jobs/specrunner.h"
#include "outside/jobs/pdfjobs.h"
#include "outside/jobs/storeroom.h"
#include "outside/jobs/job.h"
#include "outside/jobs/mail.h"
#include "outside/jobs/program.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/mfc/exceptions.h"
#include "platform/registry/datasource.h"
#include "platform/sql/connections.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "outside/voskole/threadconnections.h"

namespace vosk::jobs {

namespace {

template <class I>
struct Ref {
    I* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
};

// Process(pSystem, pJob, pProgress) by name; a failure's description lands in *description.
HRESULT CallProcess(IUnknown* processor, IUnknown* system, IUnknown* job, IUnknown* progress,
                    std::string* description) {
    Ref<IDispatch> disp;
    HRESULT hr = processor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp.p));
    if (FAILED(hr)) return hr;
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Process")};
    DISPID id = DISPID_UNKNOWN;
    hr = disp.p->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // Arguments go last first.
    VARIANTARG args[3];
    IUnknown* order[3] = {progress, job, system};
    for (int i = 0; i < 3; ++i) {
        VariantInit(&args[i]);
        args[i].vt = VT_UNKNOWN;
        args[i].punkVal = order[i];
    }
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO info{};
    UINT argErr = 0;
    hr = disp.p->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        if (info.bstrDescription) *description = vosk::BstrToAnsi(info.bstrDescription);
        HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
        hr = FAILED(inner) ? inner : E_FAIL;
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

// What a step left open on its thread's connections (any of them may serve the next step run on
// the thread: a worker keeps them from job to job), as the outcome's failure; nothing when none.
void FailForLeftOpen(RunOutcome& outcome) {
    const std::vector<std::string> sources = SettleKeptConnections();
    if (sources.empty()) return;
    std::string names;
    for (const std::string& s : sources) names += (names.empty() ? "" : ", ") + s;
    const std::string why = "The step left a transaction open on the data source " + names +
                            "; it was rolled back and nothing of it was committed";
    outcome.message = outcome.ok || outcome.message.empty() ? why : outcome.message + "; " + why;
    outcome.ok = false;
}

}  // namespace

std::vector<std::string> SettleKeptConnections() {
    std::vector<std::string> sources = vosk::voskole::SettleThreadConnections();
    for (std::string& target : vosk::sql::TakeAbandonedTransactions()) {
        // (a connection handed back under the text of a source without its notices)
        const std::string quiet = ";Notices=No";
        if (target.size() > quiet.size() && target.compare(target.size() - quiet.size(), quiet.size(), quiet) == 0)
            target.resize(target.size() - quiet.size());
        if (target.rfind("DSN=", 0) == 0) target = target.substr(4);
        if (std::find(sources.begin(), sources.end(), target) == sources.end()) sources.push_back(target);
    }
    return sources;
}

HRESULT CreateByProgId(const std::string& progId, IUnknown** out) {
    CLSID clsid{};
    std::u16string name = vosk::AnsiToUtf16(progId);
    HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(out));
}

std::string TextProperty(IUnknown* object, const char16_t* name) {
    Ref<IDispatch> disp;
    if (!object || FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp.p)))) return "";
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(disp.p->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return "";
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    std::string text;
    if (SUCCEEDED(disp.p->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)))
        text = vosk::BstrToAnsi(v.bstrVal);
    VariantClear(&v);
    return text;
}

std::string DescribeFailure(HRESULT hr, const std::string& description) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = description;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) text = _com_error(hr).ErrorMessage();
    return text + " (" + code + ")";
}

RunOutcome RunStep(IUnknown* system, JobStore* store, const std::string& dsn, const std::string& jobId,
                   const std::string& progId, const std::string& co, const std::string& properties,
                   Progress* progress) {
    RunOutcome outcome;
    outcome.job = jobId;
    try {
        const bool program = strcasecmp(progId.c_str(), kRunProgramProgId) == 0;
        const bool file = strcasecmp(progId.c_str(), kFileHandlerProgId) == 0;
        const bool storeroom = strcasecmp(progId.c_str(), kStoreroomProgId) == 0;
        const bool report = strcasecmp(progId.c_str(), kReportPrintProgId) == 0;
        const bool spec = strcasecmp(progId.c_str(), kSpecRunnerProgId) == 0;
        const bool combine = strcasecmp(progId.c_str(), kCombinePdfProgId) == 0;
        const bool documents = strcasecmp(progId.c_str(), kPrintDocumentsProgId) == 0;
        if (program || file || storeroom || report || spec || combine || documents ||
            strcasecmp(progId.c_str(), kMailClientProgId) == 0) {
            // A program of a payroll hook, a file to print, copy, move or convert, PDFs to join, files for a
            // storeroom, a report to draw, a specification's file or a mail
            // message: the job system runs these itself.
            if (store) progress->AttachLog(store, jobId);
            if (program)
                RunProgramJob(jobId, properties, static_cast<IKVTProgress*>(progress));
            else if (file)
                RunFileHandlerJob(jobId, dsn, properties, static_cast<IKVTProgress*>(progress));
            else if (storeroom)
                RunStoreroomJob(jobId, dsn, properties, static_cast<IKVTProgress*>(progress));
            else if (report)
                RunReportPrintJob(jobId, dsn, properties, static_cast<IKVTProgress*>(progress));
            else if (spec)
                RunSpecRunnerJob(jobId, system, dsn, properties, static_cast<IKVTProgress*>(progress));
            else if (combine)
                RunCombinePdfJob(jobId, properties, static_cast<IKVTProgress*>(progress));
            else if (documents)
                RunPrintDocumentsJob(jobId, dsn, properties, static_cast<IKVTProgress*>(progress));
            else
                RunMailJob(jobId, properties, static_cast<IKVTProgress*>(progress));
            // (rolled back before the log is written: on a database file an open write would hold it)
            RunOutcome left;
            left.ok = true;
            FailForLeftOpen(left);
            progress->AttachLog(nullptr, "");
            outcome.hr = S_OK;
            outcome.goodbye = progress->HasGoodbye();
            outcome.goodbyeCode = progress->GoodbyeCode();
            outcome.ok = outcome.goodbye && outcome.goodbyeCode == 0;
            if (!outcome.ok)
                outcome.message = program     ? "The program failed"
                                  : file || documents ? "The file was not handled"
                                  : combine   ? "The PDFs were not combined"
                                  : storeroom ? "The files were not filed"
                                  : report    ? "The report was not made"
                                  : spec      ? "The specification's file was not written"
                                              : "The message was not written";
            if (!left.ok) {
                outcome.message = outcome.ok ? left.message : outcome.message + "; " + left.message;
                outcome.ok = false;
            }
            return outcome;
        }
        Ref<IUnknown> processor;
        HRESULT hr = CreateByProgId(progId, &processor.p);
        if (FAILED(hr)) {
            outcome.hr = hr;
            outcome.message = "The step " + progId + " cannot be created: " + DescribeFailure(hr, "");
            return outcome;
        }
        if (store) progress->AttachLog(store, jobId);
        Ref<IKVTSJob> job;
        job.p = NewJob(co, properties, jobId, progId, dsn);

        std::string description;
        hr = CallProcess(processor.p, system, job.p, static_cast<IKVTProgress*>(progress), &description);
        // (rolled back before the log is written: on a database file an open write would hold it)
        RunOutcome left;
        left.ok = true;
        FailForLeftOpen(left);
        progress->AttachLog(nullptr, "");
        outcome.hr = hr;
        outcome.goodbye = progress->HasGoodbye();
        outcome.goodbyeCode = progress->GoodbyeCode();
        if (FAILED(hr))
            outcome.message = "The step failed: " + DescribeFailure(hr, description);
        else if (!outcome.goodbye)
            outcome.message = "The step ended without a result";
        else if (outcome.goodbyeCode != 0)
            outcome.message = "The step failed with result " + std::to_string(outcome.goodbyeCode);
        outcome.ok = SUCCEEDED(hr) && outcome.goodbye && outcome.goodbyeCode == 0;
        if (!left.ok) {
            outcome.message = outcome.ok ? left.message : outcome.message + "; " + left.message;
            outcome.ok = false;
        }
    } catch (CException* e) {
        char text[512] = "";
        e->GetErrorMessage(text, sizeof text);
        e->Delete();
        progress->AttachLog(nullptr, "");
        outcome.ok = false;
        outcome.hr = E_FAIL;
        outcome.message = std::string("The job's records could not be written: ") + text;
    } catch (const std::exception& e) {
        progress->AttachLog(nullptr, "");
        outcome.ok = false;
        outcome.hr = E_FAIL;
        outcome.message = e.what();
    }
    return outcome;
}

RunOutcome RunJob(const RunRequest& request, Progress* progress) {
    RunOutcome outcome;
    std::string progId = request.progId, co = request.co, properties = request.properties;
    try {
        Ref<IUnknown> system;
        HRESULT hr = CreateByProgId("VoskSystem.System", &system.p);
        if (FAILED(hr)) {
            outcome.hr = hr;
            outcome.message = "The system object VoskSystem.System cannot be created: " + DescribeFailure(hr, "");
            return outcome;
        }
        const std::string dsn = TextProperty(system.p, u"DSN");
        if (!request.record && request.job.empty())
            return RunStep(system.p, nullptr, dsn, "", progId, co, properties, progress);

        JobStore store(dsn);
        JobQueue queue(dsn);
        const WorkerId self = WorkerId::Self();
        queue.Reap();  // jobs whose process is gone are not left running
        if (!request.job.empty()) {
            JobRow row;
            if (!store.Load(request.job, &row)) {
                outcome.hr = E_INVALIDARG;
                outcome.message = "There is no job " + request.job;
                return outcome;
            }
            if (row.state == "running") {
                outcome.hr = E_FAIL;
                outcome.message = "The job " + row.job + " is running; it is not run twice at once";
                return outcome;
            }
            progId = queue.ProgIdOf(row.jobClass);
            co = row.co;
            properties = row.properties;
            outcome.job = row.job;
        } else {
            outcome.job = store.Submit(progId, co, properties);
        }
        if (!request.record) {
            outcome = RunStep(system.p, nullptr, dsn, outcome.job, progId, co, properties, progress);
            return outcome;
        }
        std::string job = outcome.job;
        if (!queue.StartForeground(job, self, request.leaseSeconds)) {
            outcome.hr = E_FAIL;
            outcome.message = "The job " + job + " is running; it is not run twice at once";
            return outcome;
        }
        {
            std::function<void(const std::string&)> expired;
            if (OnServer(dsn))
                expired = [](const std::string& lost) { EndProcessNow(LeaseEndedText(lost)); };
            LeaseKeeper lease(dsn, self, request.leaseSeconds, expired);
            lease.Hold(job);
            outcome = RunStep(system.p, &store, dsn, job, progId, co, properties, progress);
        }
        queue.Finish(job, self, outcome.ok, outcome.goodbye ? outcome.goodbyeCode : -1,
                     outcome.ok ? "finished" : outcome.message);
    } catch (CException* e) {
        char text[512] = "";
        e->GetErrorMessage(text, sizeof text);
        e->Delete();
        outcome.ok = false;
        outcome.hr = E_FAIL;
        outcome.message = std::string("The job's records could not be written: ") + text;
    } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.hr = E_FAIL;
        outcome.message = e.what();
    }
    return outcome;
}

struct LeaseKeeper::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::string job;  // the job renewed; "" for none
    std::atomic<bool> lost{false};
    std::atomic<int> percent{-1};  // the running step's position in percent; -1: none reported
    // When the held job's lease must have been renewed by (a quarter of the lease before the end
    // of the last renewal that went through, counted from the moment it was sent).
    std::chrono::steady_clock::time_point renewBy;
    std::chrono::steady_clock::duration leeway;
    std::function<void(const std::string&)> onExpired;
    std::thread thread;
    std::thread watch;  // with onExpired: ends the step whose lease was not renewed in time
};

LeaseKeeper::LeaseKeeper(std::string dsn, WorkerId worker, int leaseSeconds,
                         std::function<void(const std::string& job)> onExpired)
    : state_(std::make_unique<State>()) {
    State* st = state_.get();
    const auto lease = std::chrono::seconds(std::max(1, leaseSeconds));
    st->leeway = lease - lease / 4;
    st->onExpired = std::move(onExpired);
    st->thread = std::thread([st, dsn = std::move(dsn), worker = std::move(worker), leaseSeconds] {
        JobQueue queue(dsn);  // its connection opens at the first renewal
        const auto every = std::chrono::milliseconds(std::max(1, leaseSeconds) * 1000 / 3);
        // The step's position is written at most this often, and only when it moved.
        const auto look = std::min(every, std::chrono::milliseconds(500));
        auto renewAt = std::chrono::steady_clock::now() + every;
        std::string shownJob;
        int shown = -1;
        std::unique_lock<std::mutex> lock(st->mutex);
        while (!st->wake.wait_for(lock, look, [st] { return st->stop; })) {
            if (st->job.empty()) continue;
            std::string job = st->job;
            lock.unlock();
            bool ours = true, renewed = false;
            const auto sent = std::chrono::steady_clock::now();
            try {
                int percent = st->percent.load();
                if (percent >= 0 && (percent != shown || job != shownJob)) {
                    queue.ShowProgress(job, worker, percent);
                    shown = percent;
                    shownJob = job;
                }
                if (std::chrono::steady_clock::now() >= renewAt) {
                    ours = queue.Renew(job, worker, leaseSeconds);
                    renewed = ours;
                    renewAt = std::chrono::steady_clock::now() + every;
                }
            } catch (const QueueError&) {
                // A database busy past its time-out: the next renewal tries again.
            }
            lock.lock();
            if (st->job == job) {
                if (!ours) st->lost = true;
                if (renewed) st->renewBy = sent + st->leeway;
            }
        }
    });
    if (st->onExpired)
        st->watch = std::thread([st] {
            std::unique_lock<std::mutex> lock(st->mutex);
            while (!st->stop) {
                if (st->job.empty()) {
                    st->wake.wait(lock);
                    continue;
                }
                const auto by = st->renewBy;
                if (std::chrono::steady_clock::now() < by) {
                    st->wake.wait_until(lock, by);
                    continue;
                }
                const std::string job = st->job;
                st->job.clear();
                lock.unlock();
                st->onExpired(job);
                lock.lock();
                st->lost = true;
            }
        });
}

LeaseKeeper::~LeaseKeeper() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_all();
    state_->thread.join();
    if (state_->watch.joinable()) state_->watch.join();
}

void LeaseKeeper::Hold(const std::string& job, std::chrono::steady_clock::time_point since) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->job = job;
        state_->lost = false;
        state_->percent = -1;
        state_->renewBy = since + state_->leeway;
    }
    state_->wake.notify_all();
}

std::atomic<int>* LeaseKeeper::Percent() { return &state_->percent; }

void LeaseKeeper::Drop() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->job.clear();
}

bool LeaseKeeper::Lost() const { return state_->lost; }

std::string LeaseEndedText(const std::string& job) {
    return "the lease on the job " + job +
           " ran out unrenewed (the database could not be reached); the step was stopped, so that it "
           "does not write on beside the try that takes the job again";
}

bool OnServer(const std::string& dsn) {
    std::string text = dsn.empty() ? std::string(vosk::sql::kDefaultDsn) : dsn;
    if (text.find('=') == std::string::npos || text.rfind("DSN=", 0) == 0) {
        std::string name = text.rfind("DSN=", 0) == 0 ? text.substr(4) : text;
        if (auto semicolon = name.find(';'); semicolon != std::string::npos) name.resize(semicolon);
        text = vosk::DataSourceDatabase(name).value_or("");
    }
    return vosk::sql::detail::IsPgConnectionText(text);
}

void KillPoint(const char* point) {
    const char* at = std::getenv("VOSK_KILL_POINT");
    if (at && std::strcmp(at, point) == 0) ::_exit(137);
}

void EndProcessNow(const std::string& why) {
    const std::string line = "vosk-job: " + why + "\n";
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    ::_exit(1);
}

}  // namespace vosk::jobs

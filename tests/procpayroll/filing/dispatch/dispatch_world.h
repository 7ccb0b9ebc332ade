// The filing dispatcher's world: the registered processors server and components in a home of
// its own (the system object, its tax tasks, folders and report library are the real ones), tax
// tasks a test adds, and a dispatcher job with a row in the queue whose submissions are recorded
// in their order as they reach the real queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/kvtmisc/database.h"
#include "outside/jobs/progress.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"

namespace vosk::test::dispatch {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A value of a packed block.
inline std::string Value(const std::string& packed, const char* key) {
    return static_cast<const char*>(CPropertiesBlock(packed.c_str(), 10, 0, 1).GetValue(key));
}
inline bool HasKey(const std::string& packed, const char* key) {
    return CPropertiesBlock(packed.c_str(), 10, 0, 1).HasKey(key) != 0;
}

// One job the dispatcher queued, as it asked for it.
struct Child {
    std::string jobClass, co, text, waitList, id;
    // The whole block, as the child reads it: the text, or the file its only key names.
    std::string Block() const {
        CPropertiesBlock b(text.c_str(), 10, 0, 1);
        if (b.GetCount() == 1 && b.HasKey("PropertiesFile")) return ReadFile(Value(text, "PropertiesFile"));
        return text;
    }
    std::string Get(const char* key) const { return Value(Block(), key); }
};

// The dispatcher's job: the real job object of a queued row, with every submission noted before
// it goes on to the queue.
class RecordingJob final : public IKVTSJob {
public:
    RecordingJob(IKVTSJob* inner, std::vector<Child>* children) : inner_(inner), children_(children) {}
    ~RecordingJob() { inner_->Release(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTSJob) {
            *ppv = static_cast<IKVTSJob*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() { return ++refs_; }
    ULONG Release() {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* p) { return inner_->GetTypeInfoCount(p); }
    HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** pp) { return inner_->GetTypeInfo(i, l, pp); }
    HRESULT GetIDsOfNames(REFIID r, LPOLESTR* names, UINT n, LCID l, DISPID* ids) {
        return inner_->GetIDsOfNames(r, names, n, l, ids);
    }
    // Calls by name reach the job itself, except a submission, which is noted as well.
    HRESULT Invoke(DISPID id, REFIID r, LCID l, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT* argErr) {
        return inner_->Invoke(id, r, l, flags, params, result, info, argErr);
    }
    HRESULT get_Co(BSTR* p) { return inner_->get_Co(p); }
    HRESULT put_Co(BSTR v) { return inner_->put_Co(v); }
    HRESULT get_Properties(BSTR* p) { return inner_->get_Properties(p); }
    HRESULT put_Properties(BSTR v) { return inner_->put_Properties(v); }
    HRESULT get_StepProperties(BSTR* p) { return inner_->get_Properties(p); }
    HRESULT get_job(BSTR* p) { return inner_->get_job(p); }
    HRESULT get_jobClass(BSTR* p) { return inner_->get_jobClass(p); }
    HRESULT get_topCreator(BSTR* p) { return inner_->get_topCreator(p); }
    HRESULT SubmitJob(BSTR jobClass, BSTR co, BSTR properties, LONG number, BSTR dependencies, BSTR state,
                      BSTR* pJob) {
        HRESULT hr = inner_->SubmitJob(jobClass, co, properties, number, dependencies, state, pJob);
        Child c{vosk::BstrToAnsi(jobClass), vosk::BstrToAnsi(co), vosk::BstrToAnsi(properties),
                vosk::BstrToAnsi(dependencies), SUCCEEDED(hr) && *pJob ? vosk::BstrToAnsi(*pJob) : ""};
        EXPECT_EQ(number, 0);
        EXPECT_EQ(vosk::BstrToAnsi(state), "active");
        children_->push_back(std::move(c));
        return hr;
    }

private:
    IKVTSJob* inner_;
    std::vector<Child>* children_;
    ULONG refs_ = 1;
};

// What one dispatcher run did.
struct DispatchRun {
    vosk::test::StepRun step;
    std::vector<Child> children;
    std::string job;  // the dispatcher's own job
    Texts Infos() const { return step.Texts("info"); }
    std::vector<Child> Of(const std::string& jobClass) const {
        std::vector<Child> out;
        for (const Child& c : children)
            if (c.jobClass == jobClass) out.push_back(c);
        return out;
    }
    Texts Classes() const {
        Texts out;
        for (const Child& c : children) out.push_back(c.jobClass);
        return out;
    }
    bool Logged(const std::string& kind, const std::string& text) const {
        const Texts all = step.Texts(kind);
        return std::find(all.begin(), all.end(), text) != all.end();
    }
};

class DispatchWorld : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        ASSERT_EQ(vosk::test::RegisterProcessors(home.path()).status, 0);
        ASSERT_NO_FATAL_FAILURE(vosk::test::CreateSystem(&system));
        // Today, as the day's sequence files and the file names have it.
        vosk::SetClockForTesting([] { return static_cast<DATE>(COleDateTime(2024, 4, 10, 9, 30, 0)); });
        efile = home.path() + "/output/efile/";
        temp = home.path() + "/tmp/";
        portal = home.path() + "/output/portal/";
    }
    void TearDown() override {
        vosk::SetClockForTesting({});
        if (system) system->Release();
    }

    // Tasks of the first quarter of 2024, added in one batch: "key:co:code:copyType:jobClass[:status]".
    void AddTasks(const Texts& tasks) {
        std::string sql;
        for (const std::string& t : tasks) {
            Texts f;
            std::stringstream in(t);
            for (std::string part; std::getline(in, part, ':');) f.push_back(part);
            sql += "INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ('" + f[0] +
                   "', '" + f[1] + "', '" + f[2] + "', '2024-03-31', '" + f[4] + "', '" + f[3] + "', '" +
                   (f.size() > 5 ? f[5] : "Ready") + "')\n";
        }
        vosk::fixtures::RunSql(sql);
    }
    // `n` tasks of one company, task code and job class, keyed <prefix>00001 on.
    void AddManyTasks(int n, const std::string& prefix, const std::string& co, const std::string& code,
                      const std::string& copyType, const std::string& jobClass) {
        for (int from = 0; from < n; from += 500) {
            std::string sql = "INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, jobClass, copyType, status) VALUES ";
            for (int i = from; i < std::min(n, from + 500); ++i) {
                char key[32];
                std::snprintf(key, sizeof key, "%s%05d", prefix.c_str(), i + 1);
                sql += std::string(i == from ? "" : ", ") + "('" + key + "', '" + co + "', '" + code +
                       "', '2024-03-31', '" + jobClass + "', '" + copyType + "', 'Ready')";
            }
            vosk::fixtures::RunSql(sql);
        }
    }

    // The dispatcher's block: the quarter's period end, the preparer and the values given.
    static CPropertiesBlock Job(std::initializer_list<std::pair<const char*, const char*>> values) {
        CPropertiesBlock b;
        b.SetAt("periodEnd", "03/31/2024");
        b.SetAt("preparer", "BUREAU");
        for (const auto& [k, v] : values) b.SetAt(k, v);
        return b;
    }

    // Runs the dispatcher on a job of company `co` with a row in the queue.
    DispatchRun Run(const CPropertiesBlock& block, const std::string& co = "") {
        DispatchRun run;
        const std::string text = static_cast<const char*>(block.Pack());
        vosk::jobs::JobStore store("");
        run.job = store.Submit("FilingDispatch", co, text);
        auto* job = new RecordingJob(vosk::jobs::NewJob(co, text, run.job, "FilingDispatch", ""), &run.children);
        IKVTProcessor* processor = vosk::test::CreateProcessor("VoskProcPayroll.FilingDispatch");
        EXPECT_TRUE(processor);
        if (!processor) return run;
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        run.step.hr = processor->Process(system, static_cast<IKVTSJob*>(job), static_cast<IKVTProgress*>(progress));
        run.step.events = progress->Events();
        run.step.goodbye = progress->HasGoodbye();
        run.step.code = progress->GoodbyeCode();
        run.step.max = progress->MaxValue();
        progress->Release();
        processor->Release();
        job->Release();
        return run;
    }

    // The jobs a queued job waits for, as the queue keeps them, in id order.
    static Texts WaitsFor(const std::string& job) {
        CKVTDatabase db("Vosk");
        vosk::sql::BatchResult r = db.Run(
            "SELECT CONVERT(varchar(40), dependent) FROM SJobDependent WHERE job = ? ORDER BY dependent", {job});
        Texts out;
        for (const auto& row : r.resultSets.at(0).rows) out.push_back(row[0].AsText());
        std::sort(out.begin(), out.end());
        return out;
    }
    static Texts Sorted(Texts ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The lines of a text file (CR LF ends).
    static Texts Lines(const std::string& file) {
        Texts out;
        std::stringstream in(ReadFile(file));
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << file << ": " << line;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }

    static Texts FilesIn(const std::string& dir) {
        Texts out;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
    std::string efile, temp, portal;
};

}  // namespace vosk::test::dispatch

#include "outside/jobs/progress.h"

#include <ctime>

#include "outside/jobs/dispatch.h"
#include "outside/jobs/job.h"
#include "platform/com/bstr.h"
#include "platform/com/processclock.h"
#include "platform/mfc/exceptions.h"

namespace vosk::jobs {

namespace {

TableTypeInfo g_progressInfo(&IID_IKVTProgress);

constexpr int kBarWidth = 30;

// A message's text on one screen line: line breaks become " / ".
std::string OneLine(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n') {
            out += " / ";
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string Timestamp() {
    std::time_t now = vosk::ProcessClockTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

Progress* Progress::Create(ProgressOutput output, std::FILE* out, std::FILE* err) {
    return new Progress(output, out, err);
}

void Progress::AttachLog(JobStore* store, const std::string& job) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    FlushLog();
    store_ = store;
    job_ = job;
}

// The log lines are written when the step lets go of the log, not while it runs: a step's own
// write transaction (a paycheck's commit) holds the database, and a log line written from the
// log's connection in the middle of it would wait for it and fail.
void Progress::FlushLog() {
    if (!store_) {
        pending_.clear();
        return;
    }
    try {
        std::vector<JobStore::LogLine> lines;
        lines.reserve(pending_.size());
        for (PendingLine& line : pending_) lines.push_back({line.seq, std::move(line.kind), std::move(line.text)});
        store_->Log(job_, lines);
    } catch (CException* e) {
        e->Delete();
        Print("warning", "The job's log could not be written to the database");
    }
    pending_.clear();
}

std::vector<ProgressEvent> Progress::Events() const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return events_;
}

std::vector<std::string> Progress::Texts(const std::string& kind) const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::vector<std::string> texts;
    for (const auto& e : events_)
        if (e.kind == kind) texts.push_back(e.text);
    return texts;
}

void Progress::Close() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (barShown_) {
        std::fputs("\n", out_);
        std::fflush(out_);
        barShown_ = false;
    }
}

HRESULT Progress::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTProgress) {
        *ppv = static_cast<IKVTProgress*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG Progress::Release() {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
}

HRESULT Progress::GetTypeInfoCount(UINT* p) {
    if (!p) return E_POINTER;
    *p = 1;
    return S_OK;
}

HRESULT Progress::GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
    return g_progressInfo.GetTypeInfo(pp);
}

HRESULT Progress::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return g_progressInfo.GetIDsOfNames(names, count, ids);
}

HRESULT Progress::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                         UINT* argErr) {
    return g_progressInfo.Invoke(static_cast<IKVTProgress*>(this), id, flags, params, result, info, argErr);
}

HRESULT Progress::put_Min(LONG newVal) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    min_ = newVal;
    if (output_ == ProgressOutput::Bar && barShown_) DrawBar();
    return S_OK;
}

HRESULT Progress::put_Max(LONG newVal) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    max_ = newVal;
    if (output_ == ProgressOutput::Bar && barShown_) DrawBar();
    return S_OK;
}

HRESULT Progress::put_Pos(LONG newVal) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    LONG old = pos_;
    pos_ = newVal;
    PositionChanged(old);
    return S_OK;
}

HRESULT Progress::Step() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    LONG old = pos_;
    ++pos_;
    PositionChanged(old);
    return S_OK;
}

HRESULT Progress::Goodbye(LONG nResultCode) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (goodbye_) {
        Record("warning", "A second result (" + std::to_string(nResultCode) + ") was ignored");
        return S_OK;
    }
    goodbye_ = true;
    goodbyeCode_ = nResultCode;
    Record("result", nResultCode == 0 ? "finished" : "failed (" + std::to_string(nResultCode) + ")");
    return S_OK;
}

HRESULT Progress::get_ProgressLevel(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return S_OK;
}

HRESULT Progress::Add(const std::string& kind, BSTR text) {
    try {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        Record(kind, vosk::BstrToAnsi(text));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void Progress::Record(const std::string& kind, const std::string& text) {
    events_.push_back({kind, text});
    if (kind == "title") title_ = text;
    if (kind == "action") action_ = text;
    if (kind == "item") item_ = text;
    Print(kind, text);
    if (store_) pending_.push_back({++logSeq_, kind, text});
}

void Progress::Print(const std::string& kind, const std::string& text) {
    if (output_ == ProgressOutput::Silent) return;
    const bool toErr = kind == "warning" || kind == "error";
    std::FILE* stream = toErr ? err_ : out_;
    if (output_ == ProgressOutput::Lines) {
        std::fprintf(stream, "%s %-7s %s\n", Timestamp().c_str(), kind.c_str(), OneLine(text).c_str());
        std::fflush(stream);
        return;
    }
    // The bar: a line that belongs above it is printed over it, then the bar is drawn again.
    if (barShown_) std::fputs("\r\033[K", out_);
    std::fflush(out_);
    if (kind == "warning" || kind == "error") {
        std::fprintf(err_, "%s: %s\n", kind.c_str(), OneLine(text).c_str());
        std::fflush(err_);
    } else if (kind == "title" || kind == "info") {
        std::fprintf(out_, "%s\n", OneLine(text).c_str());
    } else if (kind == "popup" || kind == "result") {
        std::fprintf(out_, "%s: %s\n", kind.c_str(), OneLine(text).c_str());
    }
    DrawBar();
}

int Progress::Percent() const {
    if (goodbye_ && goodbyeCode_ == 0) return 100;  // a finished step is complete, wherever it left the bar
    if (max_ <= min_) return 0;
    long long p = (static_cast<long long>(pos_) - min_) * 100 / (static_cast<long long>(max_) - min_);
    return static_cast<int>(p < 0 ? 0 : p > 100 ? 100 : p);
}

void Progress::DrawBar() {
    int pct = Percent();
    int filled = pct * kBarWidth / 100;
    std::string bar(filled, '#');
    bar += std::string(kBarWidth - filled, '-');
    std::string label = OneLine(action_.empty() ? title_ : action_);
    if (!item_.empty()) label += " | " + OneLine(item_);
    if (label.size() > 60) label = label.substr(0, 57) + "...";
    std::fprintf(out_, "\r\033[K[%s] %3d%% %s", bar.c_str(), pct, label.c_str());
    std::fflush(out_);
    barShown_ = true;
}

void Progress::PositionChanged(LONG oldPos) {
    if (percentOut_ && max_ > min_) percentOut_->store(Percent());
    if (output_ == ProgressOutput::Bar) {
        DrawBar();
        return;
    }
    if (output_ != ProgressOutput::Lines || max_ <= min_) return;
    // A line each time the position crosses a tenth of the range.
    LONG span = max_ - min_;
    long long before = (static_cast<long long>(oldPos) - min_) * 10 / span;
    long long after = (static_cast<long long>(pos_) - min_) * 10 / span;
    if (after > before && after >= 0) {
        std::fprintf(out_, "%s %-7s %d%%\n", Timestamp().c_str(), "pos", Percent());
        std::fflush(out_);
    }
}

}  // namespace vosk::jobs

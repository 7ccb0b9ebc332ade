// The progress object of a job (IKVTProgress): the step's log and its result.
//
// Every message is kept in order (Events) and, when a job store is attached, written to the
// job's log. What reaches the screen depends on the output:
//   Bar    - a terminal: one progress bar line, redrawn in place, with the title, action and item;
//            information lines print above it; warnings and errors go to the error stream.
//   Lines  - anything else (a file, a pipe, a log collector): one timestamped line per message,
//            and a line at each tenth of the range the position crosses; warnings and errors go
//            to the error stream.
//   Silent - nothing is printed (tests, embedding).
// The first Goodbye is the job's result; later ones are recorded as warnings and change nothing.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/types.h"

namespace vosk::jobs {

// The local time as "yyyy-mm-dd hh:mm:ss", the stamp of plain progress lines.
std::string Timestamp();

class JobStore;

enum class ProgressOutput { Silent, Lines, Bar };

struct ProgressEvent {
    std::string kind;  // "title", "action", "item", "info", "warning", "error", "popup", "result"
    std::string text;
};

class Progress final : public IKVTProgress {
public:
    // Created with one reference for the creator. `out` and `err` are the streams of the Bar and
    // Lines outputs.
    static Progress* Create(ProgressOutput output = ProgressOutput::Silent, std::FILE* out = stdout,
                            std::FILE* err = stderr);

    // Writes every later message to the job's log as well, all at once when the log is let go (the
    // next AttachLog). The store must outlive the object's use.
    void AttachLog(JobStore* store, const std::string& job);

    // Keeps `percent` at the step's position in percent of its range from now on (a worker
    // publishes it for people watching the queue). The atomic must outlive the object's use.
    void PublishPercent(std::atomic<int>* percent) { percentOut_ = percent; }
    // What the step reported.
    std::vector<ProgressEvent> Events() const;
    std::vector<std::string> Texts(const std::string& kind) const;  // the texts of one kind, in order
    bool HasGoodbye() const { return goodbye_; }
    LONG GoodbyeCode() const { return goodbyeCode_; }
    LONG MinValue() const { return min_; }
    LONG MaxValue() const { return max_; }
    LONG Position() const { return pos_; }
    // Ends the bar line on a terminal (after the step, before the runner's own last words).
    void Close();

    // IUnknown / IDispatch
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* p) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT* argErr) override;

    // IKVTProgress
    HRESULT put_Min(LONG newVal) override;
    HRESULT put_Max(LONG newVal) override;
    HRESULT put_Pos(LONG newVal) override;
    HRESULT Step() override;
    HRESULT UpdateTitle(BSTR text) override { return Add("title", text); }
    HRESULT UpdateAction(BSTR text) override { return Add("action", text); }
    HRESULT UpdateItem(BSTR text) override { return Add("item", text); }
    HRESULT UpdateInfo(BSTR text) override { return Add("info", text); }
    HRESULT AddWarning(BSTR text) override { return Add("warning", text); }
    HRESULT AddError(BSTR text) override { return Add("error", text); }
    HRESULT AddPopup(BSTR text) override { return Add("popup", text); }
    HRESULT Goodbye(LONG nResultCode) override;
    HRESULT get_ProgressLevel(LONG* pVal) override;

private:
    Progress(ProgressOutput output, std::FILE* out, std::FILE* err) : output_(output), out_(out), err_(err) {}
    HRESULT Add(const std::string& kind, BSTR text);
    void Record(const std::string& kind, const std::string& text);  // under lock_
    void Print(const std::string& kind, const std::string& text);   // under lock_
    void DrawBar();                                                  // under lock_
    void PositionChanged(LONG oldPos);                               // under lock_
    int Percent() const;

    std::atomic<ULONG> refs_{1};
    const ProgressOutput output_;
    std::FILE* out_;
    std::FILE* err_;
    mutable std::recursive_mutex lock_;
    std::vector<ProgressEvent> events_;
    JobStore* store_ = nullptr;
    std::atomic<int>* percentOut_ = nullptr;
    std::string job_;
    int logSeq_ = 0;
    struct PendingLine {
        int seq;
        std::string kind, text;
    };
    std::vector<PendingLine> pending_;  // log lines not yet written (FlushLog)
    void FlushLog();
    LONG min_ = 0, max_ = 100, pos_ = 0;
    std::string title_, action_, item_;
    bool barShown_ = false;
    bool goodbye_ = false;
    LONG goodbyeCode_ = 0;
};

}  // namespace vosk::jobs

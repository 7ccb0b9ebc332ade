// The engine object: Active Scripting's face of the interpreter (IActiveScript and
// IActiveScriptParse), the script's globals seen as IDispatch, the error object handed to the
// site, the class factory and the library's registration.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/script/comobject.h"
#include "platform/script/objects.h"
#include "platform/script/runtime.h"
#include "platform/script/vbscript.h"

namespace vosk::script {

namespace {

// Raised by Engine's constructor and lowered by its destructor; g_locks follows LockServer in the
// same way. Both are atomic because hosts may create and release from several threads.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
std::mutex g_handlerMutex;
MessageBoxHandler g_msgBox;
InputBoxHandler g_inputBox;

// The error handed to the site's OnScriptError.
class ErrorReport final : public RefObject<ErrorReport, IActiveScriptError> {
public:
    ErrorReport(ScriptError e, DWORD cookie, std::u16string lineText)
        : e_(std::move(e)), cookie_(cookie), lineText_(std::move(lineText)) {}
    HRESULT GetExceptionInfo(EXCEPINFO* ei) override {
        if (!ei) return E_POINTER;
        FillExcepInfo(e_, ei);
        return S_OK;
    }
    HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* col) override {
        if (context) *context = cookie_;
        // Negative positions are clamped to 0 because the line goes out as an unsigned ULONG,
        // where -1 would become a huge number.
        if (line) *line = static_cast<ULONG>(e_.line < 0 ? 0 : e_.line);
        if (col) *col = e_.column < 0 ? 0 : e_.column;
        return S_OK;
    }
    HRESULT GetSourceLineText(BSTR* text) override {
        if (!text) return E_POINTER;
        *text = vosk::AllocBstr(lineText_);
        return S_OK;
    }

private:
    ScriptError e_;
    DWORD cookie_;
    // Copied when the error is made. The text of an expression leaves the engine's sources_ as
    // soon as its evaluation ends, while a site may keep this object longer.
    std::u16string lineText_;
};

// Declared ahead because ScriptDispatch holds a pointer to it. The bodies of ScriptDispatch follow
// the Engine class, as they reach into its private members.
class Engine;

// The script's global procedures and variables as one IDispatch.
class ScriptDispatch final : public DispatchObject<ScriptDispatch> {
public:
    explicit ScriptDispatch(Engine* e);
    ~ScriptDispatch();
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                   UINT*) override;

private:
    // Counted: taken in the constructor and released in the destructor, so a dispatch the host
    // still holds keeps the engine object alive even after Close. The runtime may be gone by then,
    // hence the rt_ checks in both methods.
    Engine* engine_;
};

// An object the host has announced with AddNamedItem. The object itself is asked of the site only
// when a script first needs it, in Engine::fetch.
struct NamedItem {
    std::u16string name;
    // The lower-case form, used for look-ups and for the duplicate check; the site is asked with
    // the name as it was given.
    std::u16string lname;
    DWORD flags = 0;
    // An owned reference, released in Close. It stays null when the site had no such item or the
    // item has no IDispatch.
    IDispatch* object = nullptr;
    bool fetched = false;
};

// Kept so that an error's line number can be turned back into the line's text and the host's
// cookie. lineBase is the number of the text's first line.
struct SourceText {
    std::u16string text;
    int lineBase = 0;
    DWORD_PTR cookie = 0;
};

class Engine : public IActiveScript, public IActiveScriptParse, public HostServices {
public:
    Engine() { ++g_objects; }
    ~Engine() override {
        // The last reference went without Close: let go of everything, but call no one back.
        if (site_) {
            site_->Release();
            site_ = nullptr;
        }
        Close();
        --g_objects;
    }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // IUnknown must give the same pointer each time, as COM compares objects by it. The class
        // inherits it twice, so the cast goes through IActiveScript by choice.
        if (riid == IID_IUnknown || riid == IID_IActiveScript) {
            *ppv = static_cast<IActiveScript*>(this);
        } else if (riid == IID_IActiveScriptParse) {
            *ppv = static_cast<IActiveScriptParse*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete.
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }

    // IActiveScript
    HRESULT SetScriptSite(IActiveScriptSite* site) override {
        if (!site) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // One site at a time: a second one is refused until Close has released the first.
        if (site_) return E_UNEXPECTED;
        site_ = site;
        site_->AddRef();
        // InitNew may have made the runtime already, and then it is kept. The store is atomic
        // because InterruptScriptThread reads rt_ without taking the lock.
        if (!rt_) std::atomic_store(&rt_, std::make_shared<Runtime>(this));
        if (state_ == SCRIPTSTATE_UNINITIALIZED) setState(SCRIPTSTATE_INITIALIZED);
        return S_OK;
    }
    HRESULT GetScriptSite(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!site_) return S_FALSE;
        return site_->QueryInterface(riid, ppv);
    }
    HRESULT SetScriptState(SCRIPTSTATE ss) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Closed is final for this method: not even a second request to close gets past here,
        // whereas Close itself answers S_OK when called again.
        if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        switch (ss) {
            case SCRIPTSTATE_STARTED:
            case SCRIPTSTATE_CONNECTED: {
                if (!rt_) return E_UNEXPECTED;
                setState(ss);
                HRESULT hr = S_OK;
                // Runs what ParseScriptText queued before the engine was started, in the order of
                // parsing. A failing program doesn't stop those after it; the answer is the last
                // failure, or S_OK when there was none.
                while (!pending_.empty()) {
                    Program* p = pending_.front();
                    // Taken off the queue before it runs: the script or the site may call back
                    // into the engine on this thread, and a nested SetScriptState must not run the
                    // same program again.
                    pending_.erase(pending_.begin());
                    HRESULT r = runProgram(*p);
                    if (FAILED(r)) hr = r;
                }
                return hr;
            }
            // Only the state changes and the site is told; loaded code and globals stay. Text
            // parsed in these states is queued until the engine is started or connected.
            case SCRIPTSTATE_INITIALIZED:
            case SCRIPTSTATE_DISCONNECTED:
                setState(ss);
                return S_OK;
            case SCRIPTSTATE_CLOSED:
                // Close takes the same lock again, which works because the mutex is recursive.
                return Close();
            default:
                return E_INVALIDARG;
        }
    }
    HRESULT GetScriptState(SCRIPTSTATE* ss) override {
        if (!ss) return E_POINTER;
        *ss = state_;
        return S_OK;
    }
    HRESULT Close() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == SCRIPTSTATE_CLOSED && !site_) return S_OK;
        // These are bare pointers to programs that the runtime owns, so they go before the runtime
        // is cleared.
        pending_.clear();
        if (rt_) {
            rt_->clear();
            // A concurrent InterruptScriptThread may hold its own shared reference to the runtime
            // for a moment longer. Cutting the link leaves that runtime no pointer to an engine
            // that may be gone.
            rt_->host = nullptr;
            std::atomic_store(&rt_, std::shared_ptr<Runtime>());
        }
        for (auto& item : items_)
            if (item.object) item.object->Release();
        items_.clear();
        if (site_) {
            // The site hears of the closing while it is still held; its reference is released only
            // afterwards.
            setState(SCRIPTSTATE_CLOSED);
            site_->Release();
            site_ = nullptr;
        }
        // Covers the case without a site, where setState above was not reached.
        state_ = SCRIPTSTATE_CLOSED;
        return S_OK;
    }
    HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override {
        if (!name) return E_POINTER;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        NamedItem item;
        item.name = std::u16string(name, vosk::OleStrLen(name));
        item.lname = Lower(item.name);
        item.flags = flags;
        // Names are compared in lower case, so "Host" and "HOST" count as the same item and the
        // second is refused.
        for (auto& old : items_)
            if (old.lname == item.lname) return E_INVALIDARG;
        items_.push_back(std::move(item));
        return S_OK;
    }
    HRESULT AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return S_OK; }
    HRESULT GetScriptDispatch(LPCOLESTR, IDispatch** ppdisp) override {
        if (!ppdisp) return E_POINTER;
        *ppdisp = nullptr;
        // The runtime exists from SetScriptSite or InitNew until Close; outside that span there
        // are no globals to show. The item name is not looked at: each dispatch shows the same
        // globals.
        if (!rt_) return E_UNEXPECTED;
        *ppdisp = new ScriptDispatch(this);
        return S_OK;
    }
    HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID*) override { return E_NOTIMPL; }
    HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID*) override { return E_NOTIMPL; }
    HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE* st) override {
        if (!st) return E_POINTER;
        *st = rt_ && rt_->depth ? SCRIPTTHREADSTATE_RUNNING : SCRIPTTHREADSTATE_NOTINSCRIPT;
        return S_OK;
    }
    // Stops the script that runs now, from any thread (a host's time limit, for instance). The
    // call in progress answers E_ABORT; later calls run normally.
    HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override {
        // Takes no lock on purpose. The thread running the script holds mutex_ for the whole call,
        // so waiting for it would mean waiting for the very script that is to be stopped. The
        // shared copy keeps the runtime alive even if Close drops it meanwhile.
        std::shared_ptr<Runtime> rt = std::atomic_load(&rt_);
        if (!rt) return E_UNEXPECTED;
        // Nothing is marked when no call is in progress. guarded also clears the flag as each
        // outermost call begins, so an old request can't stop new code.
        if (running_ > 0) rt->interrupted = true;
        return S_OK;
    }
    HRESULT Clone(IActiveScript** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }

    // IActiveScriptParse
    HRESULT InitNew() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Lets a host call InitNew and SetScriptSite in either order: whichever comes first makes
        // the runtime, and the other finds it there.
        if (!rt_) std::atomic_store(&rt_, std::make_shared<Runtime>(this));
        if (state_ == SCRIPTSTATE_UNINITIALIZED) setState(SCRIPTSTATE_INITIALIZED);
        return S_OK;
    }
    HRESULT AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD_PTR, ULONG,
                         DWORD, BSTR* name, EXCEPINFO*) override {
        if (name) *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown*, LPCOLESTR, DWORD_PTR cookie,
                            ULONG startLine, DWORD flags, VARIANT* result, EXCEPINFO* ei) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (result) VariantInit(result);
        if (ei) std::memset(ei, 0, sizeof *ei);
        if (!rt_ || state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        std::u16string text = code ? std::u16string(code, vosk::OleStrLen(code)) : std::u16string();
        ParseOptions o;
        o.expression = (flags & SCRIPTTEXT_ISEXPRESSION) != 0;
        o.lineBase = static_cast<int>(startLine);
        // An expression's text and compiled form live only while it is evaluated: hosts evaluate
        // expressions again and again, and nothing of them stays behind.
        sources_.push_back({text, static_cast<int>(startLine), cookie});
        // Works on each way out of the method, early returns included. Since it acts last, report
        // can still find the expression's text when compiling or evaluating fails.
        struct DropSource {
            std::vector<SourceText>& s;
            bool drop;
            ~DropSource() {
                if (drop) s.pop_back();
            }
        } dropSource{sources_, o.expression};
        std::unique_ptr<Program> prog;
        try {
            prog = Compile(text, o);
        } catch (const ScriptError& e) {
            return report(e, ei);
        }
        if (itemName) prog->itemName = std::u16string(itemName, vosk::OleStrLen(itemName));
        if (o.expression) {
            Value v;
            HRESULT hr = guarded([&] { v = rt_->evaluate(*prog); }, ei);
            if (FAILED(hr)) return hr;
            if (result) {
                // The conversion happens outside guarded, so a script error it throws has to be
                // caught here and reported in the same way.
                try {
                    ToVariant(v, result);
                } catch (const ScriptError& e) {
                    return report(e, ei);
                }
            }
            return S_OK;
        }
        // Taken before the move: the program stays at the same address when its ownership passes
        // to the runtime, so the reference and the pointer in pending_ remain good until the
        // runtime is cleared.
        Program& p = *prog;
        rt_->programs.push_back(std::move(prog));
        // Declared at once, even if the code is only queued, so the program's declarations don't
        // wait for the engine to be started.
        rt_->declare(p);
        if (state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED) return runProgram(p, ei);
        pending_.push_back(&p);
        return S_OK;
    }

    // HostServices
    IDispatch* namedItem(const std::u16string& lname) override {
        // Only items flagged visible can be reached by name. The pointer returned is borrowed: the
        // item keeps the reference.
        for (auto& item : items_)
            if ((item.flags & SCRIPTITEM_ISVISIBLE) && item.lname == lname) return fetch(item);
        return nullptr;
    }
    bool globalMember(const std::u16string& name, IDispatch** obj, DISPID* id) override {
        // Items are asked in the order they were added, and the first that knows the name wins. An
        // item whose object can't be had is passed over.
        for (auto& item : items_) {
            if (!(item.flags & SCRIPTITEM_GLOBALMEMBERS)) continue;
            IDispatch* d = fetch(item);
            if (!d) continue;
            // GetIDsOfNames takes pointers to writable text, so it gets a copy rather than the
            // caller's constant string.
            std::u16string n = name;
            LPOLESTR names[1] = {n.data()};
            DISPID found = 0;
            if (SUCCEEDED(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &found))) {
                *obj = d;
                *id = found;
                return true;
            }
        }
        return false;
    }
    Value msgBox(std::vector<Value>& args) override {
        MessageBoxHandler h;
        {
            std::lock_guard<std::mutex> lock(g_handlerMutex);
            // Copied under the lock and called after it is released. A handler may wait for a user
            // or set a new handler itself, and would otherwise block other threads or deadlock.
            h = g_msgBox;
        }
        std::u16string prompt = args.empty() || args[0].isNull() ? std::u16string() : ToString(args[0]);
        // VT_ERROR marks an argument the script left out, as in MsgBox "a", , "b", where the title
        // is given but the buttons are not. Arguments are converted before the handler is checked,
        // so a bad one raises its error with or without a handler.
        LONG buttons = args.size() > 1 && !(args[1].vt == VT_ERROR) ? ToLong(args[1]) : 0;
        std::u16string title =
            args.size() > 2 && !(args[2].vt == VT_ERROR) ? ToString(args[2]) : std::u16string();
        if (!h) return Value::Int(1);
        return Value::Int(static_cast<int>(h(prompt, buttons, title)));
    }
    Value inputBox(std::vector<Value>& args) override {
        InputBoxHandler h;
        {
            std::lock_guard<std::mutex> lock(g_handlerMutex);
            h = g_inputBox;
        }
        auto text = [&](std::size_t i) {
            return args.size() > i && args[i].vt != VT_ERROR && !args[i].isNull() ? ToString(args[i])
                                                                                  : std::u16string();
        };
        // With no handler the third argument comes back as the answer, or empty text if it was
        // left out.
        if (!h) return Value::String(text(2));
        return Value::String(h(text(0), text(1), text(2)));
    }

    // Runs code on behalf of a caller; a script error goes to the site and becomes the answer.
    template <class F>
    HRESULT guarded(F&& fn, EXCEPINFO* ei) {
        // Only the outermost call resets the interrupt flag, takes over the time limit and starts
        // the clock. When a script calls the host and the host calls back in, the inner call runs
        // on what is left of the outer one's time.
        if (running_++ == 0 && rt_) {
            rt_->interrupted = false;
            rt_->timeLimitMs = timeLimitMs_;
            rt_->startClock();
        }
        // Counts down on leaving, however that happens, so running_ can't stay above 0 and make
        // the next outermost call look nested.
        struct Leave {
            std::atomic<int>& n;
            ~Leave() { --n; }
        } leave{running_};
        if (site_) site_->OnEnterScript();
        HRESULT hr = S_OK;
        try {
            fn();
        } catch (const ScriptError& e) {
            if (rt_) rt_->interrupted = false;
            hr = report(e, ei);
        } catch (const std::exception&) {
            // Nothing but script errors should arrive here; whatever does must not cross COM.
            ScriptError e;
            e.number = 7;
            e.description = ErrorText(7);
            hr = report(e, ei);
        }
        // Reached after errors too, since the catches above end in a report instead of leaving the
        // method. Each OnEnterScript thus gets its OnLeaveScript.
        if (site_) site_->OnLeaveScript();
        return hr;
    }

    // Recursive because script code and site callbacks run with it held and may call the engine
    // again on the same thread. Other threads wait until the running call ends.
    std::recursive_mutex mutex_;
    // Replaced with atomic_store, under the lock, because InterruptScriptThread loads it without
    // the lock.
    std::shared_ptr<Runtime> rt_;

private:
    HRESULT runProgram(Program& p, EXCEPINFO* ei = nullptr) {
        return guarded([&] { rt_->run(p); }, ei);
    }

    HRESULT report(const ScriptError& e, EXCEPINFO* ei) {
        // A script stopped for its time limit has timedOut set and goes on to be reported to the
        // site like other errors.
        if (e.abort && !e.timedOut) return E_ABORT;  // the host stopped the script; nothing to report
        FillExcepInfo(e, ei);
        if (site_) {
            auto* err = new ErrorReport(e, static_cast<DWORD>(cookieFor(e.line)), lineText(e.line));
            site_->OnScriptError(err);
            // Gives up the creator's reference; a site that wants to keep the report must have
            // called AddRef on it.
            err->Release();
        }
        // Tells the caller that the error has been dealt with here, so it need not be shown a
        // second time.
        return SCRIPT_E_REPORTED;
    }

    // The text of a line, from the latest parsed text that covers it.
    const SourceText* sourceFor(int line) const {
        // Searched from the newest back, because several texts may be parsed with the same
        // starting line and then cover the same numbers.
        for (auto it = sources_.rbegin(); it != sources_.rend(); ++it) {
            if (line < it->lineBase) continue;
            int n = 0;
            for (char16_t c : it->text) n += c == u'\n';
            if (line <= it->lineBase + n) return &*it;
        }
        return nullptr;
    }
    DWORD_PTR cookieFor(int line) const {
        const SourceText* s = sourceFor(line);
        return s ? s->cookie : 0;
    }
    std::u16string lineText(int line) const {
        const SourceText* s = sourceFor(line);
        if (!s) return {};
        int cur = s->lineBase;
        std::size_t b = 0;
        for (std::size_t i = 0; i < s->text.size() && cur < line; ++i)
            if (s->text[i] == u'\n') ++cur, b = i + 1;
        // Stops at a carriage return as well, so text with \r\n endings gives the line without a
        // trailing \r.
        std::size_t e = s->text.find_first_of(u"\r\n", b);
        return s->text.substr(b, e == std::u16string::npos ? std::u16string::npos : e - b);
    }

    IDispatch* fetch(NamedItem& item) {
        if (item.fetched) return item.object;
        // Set before the site is asked, so an item is asked for once only: a failure is remembered
        // as a null object, and a look-up nested inside GetItemInfo doesn't ask again.
        item.fetched = true;
        if (!site_) return nullptr;
        IUnknown* unk = nullptr;
        if (FAILED(site_->GetItemInfo(item.name.c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr)) || !unk)
            return nullptr;
        IDispatch* d = nullptr;
        unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
        unk->Release();
        // Keeps the reference that QueryInterface gave; the one on unk has been released above.
        item.object = d;
        return d;
    }

    void setState(SCRIPTSTATE s) {
        // Stored before the site is told, so a site that asks GetScriptState from its callback
        // sees the new state.
        state_ = s;
        if (site_) site_->OnStateChange(s);
    }

    std::atomic<ULONG> refs_{1};
    std::atomic<int> running_{0};  // calls into script code in progress
    std::atomic<std::uint32_t> timeLimitMs_{0};  // of each call from the host; 0 for none
    IActiveScriptSite* site_ = nullptr;
    SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
    std::vector<NamedItem> items_;
    std::vector<Program*> pending_;
    std::vector<SourceText> sources_;
    // A name's position plus 1 is its DISPID. Names are only ever appended, so an identifier a
    // host has kept goes on meaning the same name, whichever ScriptDispatch gave it out.
    std::vector<std::u16string> dispNames_;
    std::u16string lookupName_;  // the folded name of the dispatch's look-up in progress
    friend class ScriptDispatch;
    // The parentheses are needed: without them the compiler would read the leading :: as a
    // continuation of HRESULT.
    friend HRESULT(::vosk::script::SetTimeLimit)(IActiveScript*, std::uint32_t);
};

ScriptDispatch::ScriptDispatch(Engine* e) : engine_(e) {
    engine_->AddRef();
}
ScriptDispatch::~ScriptDispatch() {
    engine_->Release();
}

HRESULT ScriptDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(engine_->mutex_);
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Folded into the engine's own text, whose room stays from call to call: a host asks for
        // its procedures' identifiers at every call, and a new text each time cost more than the
        // look-up. The engine's lock is held.
        const std::size_t n = vosk::OleStrLen(names[i]);
        std::u16string& l = engine_->lookupName_;
        l.resize(n);
        char16_t* out = l.data();
        for (std::size_t k = 0; k < n; ++k) out[k] = LowerUnit(names[i][k]);
        // Only the first name is a member; the rest would be names of its arguments, which are not
        // supported, so they get DISPID_UNKNOWN and the call as a whole answers
        // DISP_E_UNKNOWNNAME.
        GlobalEntry* g = engine_->rt_ && i == 0 ? engine_->rt_->findGlobal(l) : nullptr;
        // Classes and private globals are hidden from the host just as if they didn't exist.
        if (!g || g->kind == GlobalEntry::Class || !g->isPublic) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        auto& names_ = engine_->dispNames_;
        auto it = std::find(names_.begin(), names_.end(), l);
        if (it == names_.end()) it = names_.insert(names_.end(), l);
        // Starts from 1 because DISPID 0 means the default member in Automation. The first name
        // ever found gets 1, and asking for it again gives 1 again.
        ids[i] = static_cast<DISPID>(it - names_.begin()) + 1;
    }
    return hr;
}

HRESULT ScriptDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* ei, UINT*) {
    std::lock_guard<std::recursive_mutex> lock(engine_->mutex_);
    if (result) VariantInit(result);
    auto& names = engine_->dispNames_;
    if (id < 1 || static_cast<std::size_t>(id) > names.size() || !engine_->rt_) return DISP_E_MEMBERNOTFOUND;
    // The identifier leads to a name, and the name is looked up afresh at each call, so the host
    // reaches whatever the script has under that name now.
    GlobalEntry* g = engine_->rt_->findGlobal(names[static_cast<std::size_t>(id - 1)]);
    if (!g) return DISP_E_MEMBERNOTFOUND;
    if (g->kind == GlobalEntry::Proc) {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
        // Two results: call tells whether a script error escaped and was reported, hr is what
        // InvokeProc itself answered. A failed call wins, since hr was then never assigned.
        HRESULT hr = S_OK;
        HRESULT call = engine_->guarded(
            [&] { hr = InvokeProc(*engine_->rt_, g->proc, nullptr, params, result, ei); }, ei);
        return FAILED(call) ? call : hr;
    }
    if (g->kind != GlobalEntry::Var && g->kind != GlobalEntry::Const) return DISP_E_MEMBERNOTFOUND;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
        if (g->kind == GlobalEntry::Const) return DISP_E_MEMBERNOTFOUND;
        // DISPPARAMS holds its arguments last to first, so entry 0 is the last one, which for a
        // put is the new value. The conversion runs inside guarded so that its errors are reported
        // too.
        return engine_->guarded([&] { g->value = FromVariant(&params->rgvarg[0]); }, ei);
    }
    return engine_->guarded(
        [&] {
            // Arguments on a variable are array indexes. They are turned back into script order:
            // for a(2, 5) rgvarg holds 5, 2, and the loop reads entry 1 and then entry 0.
            if (params && params->cArgs > 0) {
                std::vector<Arg> args(params->cArgs);
                for (UINT i = 0; i < params->cArgs; ++i)
                    args[i].value = FromVariant(&params->rgvarg[params->cArgs - 1 - i]);
                // Throws out of the lambda into guarded, which reports it to the site and answers
                // the host.
                if (!g->value.isArray()) Throw(13);
                std::vector<Value> idx;
                for (auto& a : args) idx.push_back(a.value);
                const Array& arr = *g->value.a;
                if (result) ToVariant(arr.data[arr.offset(idx.data(), idx.size())], result);
                return;
            }
            if (result) ToVariant(g->value, result);
        },
        ei);
}

// One class factory per class the library serves: the engine, RegExp and Dictionary.
class Factory : public IClassFactory {
public:
    explicit Factory(HRESULT (*create)(REFIID, void**)) : create_(create) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factories are static objects that live as long as the library, so nothing is counted:
    // the fixed answers only tell callers that the object still exists.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Aggregation is refused, as the objects made here have no support for an outer IUnknown.
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++g_locks;
        else
            --g_locks;
        return S_OK;
    }

private:
    HRESULT (*create_)(REFIID, void**);
};

HRESULT Query(IDispatch* obj, REFIID riid, void** ppv) {
    // On success the object is left with the caller's reference alone; on failure the Release
    // below drops the creator's reference, so the object isn't leaked.
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
}
Factory g_factory(&CreateEngine);
Factory g_regExpFactory([](REFIID riid, void** ppv) { return Query(NewRegExp(), riid, ppv); });
Factory g_dictionaryFactory([](REFIID riid, void** ppv) { return Query(NewDictionary(), riid, ppv); });

// The absolute path of this library: the loader may know it by the relative path it was opened with.
std::string LibraryPath() {
    Dl_info info{};
    // dladdr finds the library that contains the given address, so a function defined in it serves
    // as the marker.
    if (!dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) || !info.dli_fname) return {};
    char* full = realpath(info.dli_fname, nullptr);
    // Falls back to the loader's own path when it can't be resolved. An empty answer means the
    // library wasn't found at all, and DllRegisterServer then fails.
    if (!full) return info.dli_fname;
    std::string path = full;
    std::free(full);
    return path;
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
    // The size of a REG_SZ value includes its terminating zero, hence the + 1.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

}  // namespace

HRESULT CreateEngine(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    auto* e = new Engine();
    HRESULT hr = e->QueryInterface(riid, ppv);
    // A new engine starts with one reference and QueryInterface adds the caller's, making two;
    // this drops the first. If the interface was refused, the count goes from 1 to 0 and the
    // engine is deleted.
    e->Release();
    return hr;
}

HRESULT SetTimeLimit(IActiveScript* engine, std::uint32_t milliseconds) {
    // The cast gives null for a null pointer and for an IActiveScript that isn't this Engine, so
    // both are answered with E_INVALIDARG.
    auto* e = dynamic_cast<Engine*>(engine);
    if (!e) return E_INVALIDARG;
    // Atomic, so no lock is needed and the call doesn't wait for a running script. guarded reads
    // it when an outermost call begins: a call in progress keeps its old limit.
    e->timeLimitMs_ = milliseconds;
    return S_OK;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_msgBox = std::move(handler);
}
void SetInputBoxHandler(InputBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_inputBox = std::move(handler);
}

}  // namespace vosk::script

using namespace vosk::script;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid == CLSID_VBScript) return g_factory.QueryInterface(riid, ppv);
    if (rclsid == CLSID_RegExp) return g_regExpFactory.QueryInterface(riid, ppv);
    if (rclsid == CLSID_Dictionary) return g_dictionaryFactory.QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

namespace {
struct ClassEntry {
    const char* clsid;
    const char* name;
    const char* progid;
    const char* versioned;  // or null
};
const ClassEntry kClasses[] = {
    {"{B54F3741-5B07-11CF-A4B0-00AA004A55E8}", "VB Script Language", "VBScript", nullptr},
    {"{3F4DACA4-160D-11D2-A8E9-00104B365C9F}", "VBScript Regular Expression", "VBScript.RegExp",
     "VBScript.RegExp.5.5"},
    {"{EE09B103-97E0-11CF-978F-00A02463E06F}", "Scripting.Dictionary", "Scripting.Dictionary",
     "Scripting.Dictionary.1"},
};

bool RegisterOne(const ClassEntry& c, const std::string& path) {
    std::string clsid = c.clsid;
    HKEY key = nullptr;
    // Creates the key or opens it if it is there, so two values can be set under one key by two
    // calls, as for InprocServer32. An empty name sets the key's default value.
    auto set = [&](const std::string& sub, const char* name, const std::string& value) {
        if (RegCreateKeyA(HKEY_CLASSES_ROOT, sub.c_str(), &key) != ERROR_SUCCESS) return false;
        SetString(key, name, value);
        RegCloseKey(key);
        return true;
    };
    // The && chain stops at the first key that can't be created; keys written before that stay.
    bool ok = set("CLSID\\" + clsid, "", c.name) &&
              set("CLSID\\" + clsid + "\\InprocServer32", "", path) &&
              set("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", "Both") &&
              set("CLSID\\" + clsid + "\\ProgID", "", c.versioned ? c.versioned : c.progid) &&
              set(c.progid, "", c.name) && set(std::string(c.progid) + "\\CLSID", "", clsid);
    // Links the two program names. For RegExp, ProgID above is VBScript.RegExp.5.5, CurVer under
    // VBScript.RegExp points to that, and VersionIndependentProgID points back to VBScript.RegExp.
    if (ok && c.versioned) {
        ok = set(c.versioned, "", c.name) && set(std::string(c.versioned) + "\\CLSID", "", clsid) &&
             set(std::string(c.progid) + "\\CurVer", "", c.versioned) &&
             set("CLSID\\" + clsid + "\\VersionIndependentProgID", "", c.progid);
    }
    return ok;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    std::string path = LibraryPath();
    if (path.empty()) return SELFREG_E_CLASS;
    for (const ClassEntry& c : kClasses)
        if (!RegisterOne(c, path)) return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    for (const ClassEntry& c : kClasses) {
        std::string key = std::string("CLSID\\") + c.clsid;
        // The results of the deletions are not looked at, so unregistering a library that was
        // never registered, or only in part, still answers S_OK.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
        for (const char* name : {c.progid, c.versioned}) {
            // The script language has no versioned name, so its second entry is null.
            if (!name) continue;
            RegDeleteTreeA(HKEY_CLASSES_ROOT, name);
            RegDeleteKeyA(HKEY_CLASSES_ROOT, name);
        }
    }
    return S_OK;
}

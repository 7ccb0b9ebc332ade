// The company's script runner on the VBScript engine.
#include "outside/components/company/scriptrunner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <mutex>
#include <vector>

#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/script/site.h"
#include "platform/script/vbscript.h"

namespace vosk::components {

// The engine with the compiled text and the site that collects its errors.
class ScriptHost final : public vosk::script::ErrorKeepingSite {
public:
    ~ScriptHost() override {
        if (dispatch) dispatch->Release();
        if (engine) {
            engine->Close();
            engine->Release();
        }
    }
    // Whether the last failure was the time limit's.
    bool TimedOut() const { return scode == vosk::script::kScriptTimedOut; }

    IActiveScript* engine = nullptr;
    IDispatch* dispatch = nullptr;
};

// The procedure names of one text, folded (procedure names compare without regard to letter
// case), with whether a compiled engine of the text found them. A name is folded and hashed in one
// pass over a buffer on the stack, and found by its hash: the events of a check ask for two dozen
// names at every check, and a look-up that made a text of its own and compared it with the names
// one by one cost more than the answer.
class ScriptOutline {
public:
    // True when a compiled engine of the text found no procedure of that name.
    bool KnownMissing(std::u16string_view name) {
        // A name asked again (every check asks for the same event names, each check in texts of its
        // own) is answered from the recent answers, found by a few of its letters and compared by
        // its whole text: the same text folds to the same name, so the answer is the name's until
        // the next Note, which forgets every recent answer.
        // A name may lie in any of kProbe places from its first, so that the two dozen names of a
        // check seldom take turns in one place.
        const std::size_t first = RecentSlot(name);
        std::lock_guard<std::mutex> guard(lock_);
        Recent* empty = nullptr;
        for (std::size_t k = 0; k < kProbe; ++k) {
            Recent& r = recent_[(first + k) & (kRecent - 1)];
            if (!r.valid) {
                if (!empty) empty = &r;
                continue;
            }
            if (r.name.size() == name.size() &&
                std::memcmp(r.name.data(), name.data(), name.size() * sizeof(char16_t)) == 0)
                return r.missing;
        }
        Folded key(name);
        const Entry* e = Find(key);
        if (!e) return false;
        Recent& r = empty ? *empty : recent_[first];
        r.valid = true;
        r.name.assign(name);
        r.missing = !e->defined;
        return r.missing;
    }
    void Note(std::u16string_view name, bool defined) {
        Folded key(name);
        std::lock_guard<std::mutex> guard(lock_);
        for (Recent& r : recent_) r.valid = false;
        if (count_ >= 4096) {
            defines_.clear();
            count_ = 0;
        }
        if (Entry* e = Find(key)) {
            e->defined = defined;
            return;
        }
        defines_[key.hash].push_back(Entry{std::u16string(key.View()), defined});
        ++count_;
    }

private:
    struct Entry {
        std::u16string name;  // folded
        bool defined;
    };
    // `name` with A-Z folded to a-z (on the stack for a name of up to kShort units, else in a text
    // of its own), and its hash.
    struct Folded {
        explicit Folded(std::u16string_view name) {
            char16_t* out = buffer;
            if (name.size() > kShort) {
                heap.resize(name.size());
                out = heap.data();
            }
            std::uint64_t h = 14695981039346656037ull;
            for (std::size_t i = 0; i < name.size(); ++i) {
                char16_t c = name[i];
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
                out[i] = c;
                h = (h ^ c) * 1099511628211ull;
            }
            view = std::u16string_view(out, name.size());
            hash = h;
        }
        Folded(const Folded&) = delete;
        Folded& operator=(const Folded&) = delete;
        std::u16string_view View() const { return view; }

        static constexpr std::size_t kShort = 96;
        char16_t buffer[kShort];
        std::u16string heap;
        std::u16string_view view;
        std::uint64_t hash = 0;
    };
    Entry* Find(const Folded& key) {
        auto it = defines_.find(key.hash);
        if (it == defines_.end()) return nullptr;
        for (Entry& e : it->second)
            if (e.name == key.View()) return &e;
        return nullptr;
    }
    // An answer given for a name, by the name's own text (as asked, not folded).
    struct Recent {
        bool valid = false;
        std::u16string name;
        bool missing = false;
    };
    static constexpr std::size_t kRecent = 128;  // a power of two
    static constexpr std::size_t kProbe = 4;
    // The recent answer's place for a name: from its length and a few of its letters, so that a
    // name is not read whole to find it (names of one kind share their start: "EPaycheck_...").
    static std::size_t RecentSlot(std::u16string_view name) {
        const std::size_t n = name.size();
        std::uint64_t h = n;
        if (n > 0) {
            h = h * 131 + name[n - 1];
            h = h * 131 + name[n / 2];
            h = h * 131 + name[n / 3];
            h = h * 131 + name[(2 * n) / 3];
        }
        return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 57) & (kRecent - 1);
    }
    std::mutex lock_;
    std::unordered_map<std::uint64_t, std::vector<Entry>> defines_;  // by the folded name's hash
    Recent recent_[kRecent];
    std::size_t count_ = 0;
};

namespace {

// Which procedures a script text defines, as its compiled engines answered, kept per process: a
// runner is made for every save of a record (its save hooks), and most hooks a script is asked
// for are ones it does not define; those calls are answered without compiling the text again.
// Only texts that compiled are noted; a name the script defines always runs on the runner's own
// engine. A runner takes its text's outline once (ScriptOutline) and asks it by name alone, so a
// call does not weigh the whole text.
class ScriptOutlines {
public:
    static ScriptOutlines& The() {
        static auto* outlines = new ScriptOutlines;  // never destroyed: runners may go at exit
        return *outlines;
    }
    // The outline of a text, shared by every runner of that text. A company hands out a runner
    // for every save of a record, all of one text: the text asked last is compared first, which
    // costs less than hashing it again.
    std::shared_ptr<ScriptOutline> For(const std::u16string& script) {
        std::lock_guard<std::mutex> guard(lock_);
        if (last_ && *lastText_ == script) return last_;
        auto it = outlines_.find(script);
        if (it == outlines_.end()) {
            // Texts are forgotten all at once beyond this many; runners keep the outline they hold.
            if (outlines_.size() >= 256) {
                outlines_.clear();
                last_.reset();
                lastText_ = nullptr;
            }
            it = outlines_.emplace(script, std::make_shared<ScriptOutline>()).first;
        }
        last_ = it->second;
        lastText_ = &it->first;  // a key's node stays where it is until it is erased
        return last_;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::u16string, std::shared_ptr<ScriptOutline>> outlines_;
    std::shared_ptr<ScriptOutline> last_;        // the outline asked for last, with its text
    const std::u16string* lastText_ = nullptr;  // a key of outlines_
};

}  // namespace

ScriptOutline& CVBScriptRunner::Outline() {
    if (!m_outline) m_outline = ScriptOutlines::The().For(m_script);
    return *m_outline;
}

CVBScriptRunner::CVBScriptRunner() = default;
CVBScriptRunner::~CVBScriptRunner() = default;

void CVBScriptRunner::FinalRelease() {
    m_host.reset();
    if (m_progress) m_progress->Release();
    m_progress = nullptr;
    if (m_company) m_company->Release();
    m_company = nullptr;
    if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
    m_pUnkMarshaler = nullptr;
}

void CVBScriptRunner::SetTimeLimit(LONG seconds) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_timeLimit = seconds > 0 ? seconds : kDefaultTimeLimit;
    if (m_host && m_host->engine)
        vosk::script::SetTimeLimit(m_host->engine, static_cast<std::uint32_t>(m_timeLimit) * 1000u);
}

void CVBScriptRunner::SetCompany(IKVTCompany* company) {
    if (company) company->AddRef();
    if (m_company) m_company->Release();
    m_company = company;
}

HRESULT CVBScriptRunner::get_Script(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *pVal = vosk::AllocBstr(m_script);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVBScriptRunner::put_Script(BSTR newVal) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_script = std::u16string(vosk::BstrView(newVal));
    m_host.reset();
    m_outline.reset();
    return S_OK;
}

bool CVBScriptRunner::Ready(std::string* error, std::string* detail) {
    if (m_host) {
        if (!m_host->failed) return true;
        *error = m_host->description;
        *detail = m_host->place;
        return false;
    }
    m_host = std::make_unique<ScriptHost>();
    ScriptHost& h = *m_host;
    IActiveScriptParse* parse = nullptr;
    HRESULT hr = vosk::script::CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&h.engine));
    if (SUCCEEDED(hr))
        hr = vosk::script::SetTimeLimit(h.engine, static_cast<std::uint32_t>(m_timeLimit) * 1000u);
    if (SUCCEEDED(hr)) hr = h.engine->SetScriptSite(&h);
    if (SUCCEEDED(hr))
        hr = h.engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    if (SUCCEEDED(hr)) hr = parse->InitNew();
    if (SUCCEEDED(hr)) {
        EXCEPINFO ei{};
        hr = parse->ParseScriptText(m_script.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &ei);
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
    }
    if (parse) parse->Release();
    if (SUCCEEDED(hr) && !h.failed) hr = h.engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    if (SUCCEEDED(hr) && !h.failed) hr = h.engine->GetScriptDispatch(nullptr, &h.dispatch);
    if (FAILED(hr) || h.failed) {
        if (!h.failed) {
            h.failed = true;
            h.description = "The script engine could not be started.";
            h.place.clear();
        }
        *error = h.description;
        *detail = h.place;
        return false;
    }
    return true;
}

HRESULT CVBScriptRunner::Report(IKVTCompany* company, HRESULT hr, const std::string& error,
                                const std::string& detail) {
    if (company) {
        BSTR text = AnsiBstr(error), ext = AnsiBstr(detail);
        company->put_LastError(text);
        company->put_LastErrorExtended(ext);
        SysFreeString(text);
        SysFreeString(ext);
    }
    BSTR desc = AnsiBstr(detail.empty() ? error : error + "\n" + detail);
    vosk::atl::ReportError(CLSID_VBScriptRunner, desc ? desc : u"", 0, nullptr, IID_IKVTSVBScript, hr);
    SysFreeString(desc);
    return hr;
}

HRESULT CVBScriptRunner::HasFunction(BSTR bstrFunction, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::string error, detail;
    if (m_script.empty()) return S_OK;
    const std::u16string_view wanted = vosk::BstrView(bstrFunction);
    if (Outline().KnownMissing(wanted)) return S_OK;
    if (!Ready(&error, &detail)) return S_OK;
    LPOLESTR name = bstrFunction;
    DISPID id = DISPID_UNKNOWN;
    *pVal = SUCCEEDED(m_host->dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) ? 1 : 0;
    Outline().Note(wanted, *pVal != 0);
    return S_OK;
}

HRESULT CVBScriptRunner::CallFunction(BSTR bstrFunction, IKVTSystem* pSystem, IKVTCompany* pCompany,
                                      IKVTEmployee* pEmployee, IKVTEntity* pEntity, VARIANT* pResult) {
    if (!pResult) return E_POINTER;
    return Run(bstrFunction, pCompany, {pSystem, pCompany, pEmployee, pEntity}, pResult);
}

HRESULT CVBScriptRunner::FireEvent(BSTR bstrEvent, IDispatch* pSystem, IDispatch* pCompany, IDispatch* pEmployee,
                                   IDispatch* pPaycheck) {
    if (Skips(bstrEvent)) return S_FALSE;  // most events have no handler
    IKVTCompany* company = nullptr;
    if (pCompany) pCompany->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&company));
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Run(bstrEvent, company, {pSystem, pCompany, pEmployee, pPaycheck}, &result);
    VariantClear(&result);
    if (company) company->Release();
    return hr;
}

HRESULT CVBScriptRunner::RunCalcCode(BSTR bstrCode, IDispatch* pSystem, IDispatch* pCompany, IDispatch* pEmployee,
                                     IDispatch* pPaycheck, IDispatch* pLine, IDispatch* pRecord) {
    if (Skips(bstrCode)) return S_FALSE;
    IKVTCompany* company = nullptr;
    if (pCompany) pCompany->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&company));
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Run(bstrCode, company, {pSystem, pCompany, pEmployee, pPaycheck, pLine, pRecord}, &result);
    VariantClear(&result);
    if (company) company->Release();
    return hr;
}

HRESULT CVBScriptRunner::SetProgress(IDispatch* pProgress, LONG) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (pProgress) pProgress->AddRef();
    if (m_progress) m_progress->Release();
    m_progress = pProgress;
    return S_OK;
}

bool CVBScriptRunner::Skips(BSTR bstrFunction) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_script.empty()) return true;
    const std::u16string_view wanted = vosk::BstrView(bstrFunction);
    return !wanted.empty() && Outline().KnownMissing(wanted);
}

HRESULT CVBScriptRunner::Run(BSTR bstrFunction, IKVTCompany* pCompany, std::initializer_list<IDispatch*> objects,
                             VARIANT* pResult) {
    VariantInit(pResult);
    IKVTCompany* company = pCompany ? pCompany : m_company;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_script.empty()) return S_FALSE;
    // What the script writes is its own, whoever's rows the caller was writing.
    vosk::voskole::WritesFor scripts("");
    const std::u16string_view wanted = vosk::BstrView(bstrFunction);
    if (!wanted.empty() && Outline().KnownMissing(wanted)) return S_FALSE;
    std::string name = BstrToAnsi(bstrFunction);
    std::string error, detail;
    if (!Ready(&error, &detail)) return Failed(company, E_FAIL, "Script error: " + error, detail);

    LPOLESTR member = bstrFunction;
    DISPID id = DISPID_UNKNOWN;
    if (name.empty()) return S_FALSE;
    if (FAILED(m_host->dispatch->GetIDsOfNames(IID_NULL, &member, 1, 0, &id))) {
        Outline().Note(wanted, false);
        return S_FALSE;
    }

    // Arguments go in reverse order.
    std::vector<VARIANT> args(objects.size());
    std::size_t n = objects.size();
    std::size_t k = 0;
    for (IDispatch* object : objects) {
        VARIANT& a = args[n - 1 - k++];
        VariantInit(&a);
        a.vt = VT_DISPATCH;
        a.pdispVal = nullptr;
        if (object) object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&a.pdispVal));
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(n), 0};
    EXCEPINFO ei{};
    UINT argErr = 0;
    m_host->failed = false;
    HRESULT hr = m_host->dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, pResult, &ei, &argErr);
    for (auto& a : args) VariantClear(&a);
    if (FAILED(hr) || m_host->failed) {
        std::string text = m_host->failed       ? m_host->description
                           : ei.bstrDescription ? vosk::BstrToAnsi(ei.bstrDescription)
                                                : "The procedure failed.";
        std::string ext = m_host->failed ? m_host->place : std::string();
        // A script stopped at its time limit fails with the limit's own code, so that the
        // caller can tell it from a script error it may pass over.
        if (m_host->failed && m_host->TimedOut()) hr = vosk::script::kScriptTimedOut;
        m_host->failed = false;
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
        VariantClear(pResult);
        return Failed(company, FAILED(hr) ? hr : E_FAIL, "Script error in " + name + ": " + text, ext);
    }
    return S_OK;
}

// A failure goes to the company's texts and the thread's error information, and to the progress
// object when the runner has one.
HRESULT CVBScriptRunner::Failed(IKVTCompany* company, HRESULT hr, const std::string& error,
                                const std::string& detail) {
    if (m_progress) {
        BSTR text = AnsiBstr(detail.empty() ? error : error + " " + detail);
        LPOLESTR member = const_cast<LPOLESTR>(u"AddError");
        DISPID id = DISPID_UNKNOWN;
        if (SUCCEEDED(m_progress->GetIDsOfNames(IID_NULL, &member, 1, 0, &id))) {
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_BSTR;
            arg.bstrVal = text;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            m_progress->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        }
        SysFreeString(text);
    }
    return Report(company, hr, error, detail);
}

}  // namespace vosk::components

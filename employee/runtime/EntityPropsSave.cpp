#include "employee/runtime/EntityPropsSave.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outside/components/company/VoskCompany.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"

namespace entityprops {

namespace {

// The outside components' interfaces the hooks meet, by the identifiers their type libraries give
// them. The system and company objects are reached only through IKVTEntity and IDispatch; the
// script runner's CallFunction, the first member of its dual interface, through its vtable.
constexpr IID kIID_IKVTSystem = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4a0a");
constexpr IID kIID_IKVTCompany = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0024");
constexpr IID kIID_IKVTSVBScript = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0025");

// A counted pointer to interface `I`, released on every way out. What QueryInterface gives for an
// interface is held as that interface's pointer, as the object handed it out: it is never cast to
// another interface's type (an outside object answers an interface with whatever object it likes,
// not necessarily one of the C++ class that declares the interface).
template <class I>
class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    I** Out() {
        Reset();
        return &p_;
    }
    I* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Holds `p` too (a reference of its own).
    void Share(I* p) {
        if (p) p->AddRef();
        Reset();
        p_ = p;
    }

private:
    I* p_ = nullptr;
};

// Queries `link` for `iid` (the identifier of `I`) into `out`: empty when the link does not offer
// it; any other failure is raised.
template <class I>
void QueryOrNone(IUnknown* link, REFIID iid, Ref<I>& out) {
    HRESULT hr = link->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
    if (hr == E_NOINTERFACE) {
        out.Reset();
        return;
    }
    if (FAILED(hr)) _com_issue_error(hr);
}

// The nearest system, company and employee of the entity's parent chain, the entity first. The
// walk goes to the top of the chain; a chain that comes back to one of its links ends there, so a
// parent cycle cannot hold the save forever.
struct Context {
    Ref<IKVTSystem> system;
    Ref<IKVTCompany> company;
    Ref<IKVTEmployee> employee;
};

void FindContext(IKVTEntity* entity, Context& ctx) {
    std::vector<IUnknown*> seen;  // identities of the links walked, each counted while walked
    seen.reserve(8);              // a record's chain is a few links: one allocation for the walk
    struct Release {
        std::vector<IUnknown*>& v;
        ~Release() {
            for (IUnknown* u : v) u->Release();
        }
    } releaseSeen{seen};
    entity->AddRef();
    Ref<IKVTEntity> cursor;
    *cursor.Out() = entity;
    while (cursor) {
        IUnknown* identity = nullptr;
        HRESULT hr = cursor.Get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        if (FAILED(hr)) _com_issue_error(hr);
        bool again = false;
        for (IUnknown* u : seen) again = again || u == identity;
        if (again) {
            identity->Release();
            break;
        }
        seen.push_back(identity);
        if (!ctx.system) QueryOrNone(cursor.Get(), kIID_IKVTSystem, ctx.system);
        if (!ctx.company) QueryOrNone(cursor.Get(), kIID_IKVTCompany, ctx.company);
        if (!ctx.employee) QueryOrNone(cursor.Get(), IID_IKVTEmployee, ctx.employee);
        IKVTEntity* parent = nullptr;
        hr = cursor.Get()->get_Parent(&parent);
        if (FAILED(hr)) _com_issue_error(hr);
        *cursor.Out() = parent;
    }
}

// The identity (IUnknown) of `link`; a failing query is raised.
void IdentityOf(IUnknown* link, Ref<IUnknown>& out) {
    HRESULT hr = link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out.Out()));
    if (FAILED(hr)) _com_issue_error(hr);
}

// The company's script runner: its VBScriptRunner property read late-bound, then queried for the
// runner's interface. Empty when the company gives no object or one without that interface; a
// failing read or query is raised.
void GetRunner(IKVTEntity* company, _variant_t& value, Ref<IKVTSVBScript>& runner) {
    OLECHAR name[] = u"VBScriptRunner";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = company->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) _com_issue_error(hr);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = company->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                         nullptr);
    if (FAILED(hr)) _com_issue_error(hr);
    IUnknown* object = nullptr;
    if (value.vt == VT_DISPATCH) object = value.pdispVal;
    if (value.vt == VT_UNKNOWN) object = value.punkVal;
    runner.Reset();
    if (object) QueryOrNone(object, kIID_IKVTSVBScript, runner);
}

// Whether two texts are the same, compared as bytes: a text's units compared one by one cost more
// than the rest of a save's look-up. An empty text may have no storage to compare.
bool SameText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// A Boolean false, by value or by reference, is the one answer that cancels.
bool Cancels(const VARIANT& v) {
    if (v.vt == VT_BOOL) return v.boolVal == VARIANT_FALSE;
    if (v.vt == (VT_BYREF | VT_BOOL)) return v.pboolVal && *v.pboolVal == VARIANT_FALSE;
    return false;
}

std::string Text(BSTR b) {
    std::string s = vosk::BstrToAnsi(b);
    SysFreeString(b);
    return s;
}

// The hooks a company's script text lacks, kept for the process: a payroll saves the same record
// classes for every employee, and each employee's batch would otherwise take a runner from the
// company and ask it again for every hook its script does not define. An answer is noted only when
// the runner that gave it (S_FALSE) holds the very text the company gave as its Script, and the
// company's runner answers by its text alone (an empty text, or one that defines no procedure of
// that name, has no code for the hook), so the answer holds wherever the company gives that text
// again. A save outside a batch reads the company's text at every hook; a batch reads it once, and
// again after any hook that ran code or failed. So a text changed through the framework (the
// company's Script, a load after a change through SQL, a script that sets it) is a new text with
// answers of its own.
struct TextAnswers {
    const std::u16string script;
    std::mutex lock;
    std::vector<std::string> missing;  // hook names

    explicit TextAnswers(std::u16string text) : script(std::move(text)) {}
    bool Lacks(const std::string& hook) {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : missing)
            if (m == hook) return true;
        return false;
    }
    void Note(const std::string& hook) {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : missing)
            if (m == hook) return;
        if (missing.size() >= 4096) missing.clear();  // hook names are class names: never this many
        missing.push_back(hook);
    }
};

class KeptAnswers {
public:
    static KeptAnswers& The() {
        static auto* kept = new KeptAnswers;  // never destroyed: batches may close at exit
        return *kept;
    }
    // The answers of `script`, the text noted last compared first.
    std::shared_ptr<TextAnswers> For(std::u16string_view script) {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = texts_.rbegin(); it != texts_.rend(); ++it)
            if (SameText((*it)->script, script)) return *it;
        // Texts are forgotten all at once beyond this many; open batches keep the ones they hold.
        if (texts_.size() >= 64) texts_.clear();
        texts_.push_back(std::make_shared<TextAnswers>(std::u16string(script)));
        return texts_.back();
    }

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<TextAnswers>> texts_;
};

// The process's answers for the company's script text as it stands now, its Script property read
// late-bound; null when the company has no readable Script (a stand-in), whose hooks are then
// always asked of its runner.
std::shared_ptr<TextAnswers> AnswersFor(IKVTEntity* company) {
    OLECHAR name[] = u"Script";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(company->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return nullptr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t value;
    if (FAILED(company->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                               nullptr, nullptr)))
        return nullptr;
    if (value.vt != VT_BSTR) return nullptr;
    return KeptAnswers::The().For(vosk::BstrView(value.bstrVal));
}

// Whether `runner` holds `script` as its text.
bool RunnerHolds(IKVTSVBScript* runner, const std::u16string& script) {
    BSTR text = nullptr;
    HRESULT hr = runner->get_Script(&text);
    const bool same = hr == S_OK && SameText(vosk::BstrView(text), script);
    SysFreeString(text);
    return same;
}

// What the open batch of this thread remembers: the (company identity, hook name) pairs the
// company's runner answered S_FALSE for, and the context found above each parent whose records
// were saved (the rows of one collection share their parent, whose chain is walked once). Each
// company and parent is held, so that its address names it only while remembered.
struct MissingHooks {
    struct Above {
        Ref<IUnknown> parent;  // the parent's identity
        Context ctx;           // the nearest system, company and employee from the parent up
        Ref<IUnknown> companyIdentity;
    };
    // The runner a company gave for a hook of the batch, with the object it came in: the next
    // hook of that company is asked through it. It is given up with the answers, when a hook runs
    // code or fails, as the code may change the company's script.
    struct Given {
        Ref<IUnknown> company;  // the company's identity
        _variant_t value;
        Ref<IKVTSVBScript> runner;
    };
    // The company's script text as read in this batch, with the process's answers for it (null
    // when the company has no readable Script). Read again after a hook ran code or failed.
    struct ScriptRead {
        Ref<IUnknown> company;  // the company's identity
        std::shared_ptr<TextAnswers> answers;
    };
    std::vector<std::pair<IUnknown*, std::string>> missing;
    std::vector<std::unique_ptr<Above>> above;
    std::vector<std::unique_ptr<Given>> runners;
    std::vector<std::unique_ptr<ScriptRead>> texts;

    bool Known(IUnknown* company, const std::string& hook) const {
        for (const auto& m : missing)
            if (m.first == company && m.second == hook) return true;
        return false;
    }
    void Note(IUnknown* company, const std::string& hook) {
        company->AddRef();
        missing.emplace_back(company, hook);
    }
    // The context above `parent` (an identity), walked at its first use in the batch.
    const Above& ContextAbove(IKVTEntity* parentEntity, IUnknown* parent) {
        for (const auto& a : above)
            if (a->parent.Get() == parent) return *a;
        auto entry = std::make_unique<Above>();
        entry->parent.Share(parent);
        FindContext(parentEntity, entry->ctx);
        if (entry->ctx.company) IdentityOf(entry->ctx.company.Get(), entry->companyIdentity);
        above.push_back(std::move(entry));
        return *above.back();
    }
    // The runner `company` (an identity) gave in this batch, or null.
    IKVTSVBScript* RunnerOf(IUnknown* company) const {
        for (const auto& g : runners)
            if (g->company.Get() == company) return g->runner.Get();
        return nullptr;
    }
    void KeepRunner(IUnknown* company, _variant_t& value, Ref<IKVTSVBScript>& runner) {
        auto entry = std::make_unique<Given>();
        entry->company.Share(company);
        entry->value = value;
        entry->runner.Share(runner.Get());
        runners.push_back(std::move(entry));
    }
    // The process's answers for the text `company` (an identity; `entity` the same company) gives
    // now, read at the first use in the batch; null when it gives none.
    std::shared_ptr<TextAnswers> AnswersOf(IUnknown* company, IKVTEntity* entity) {
        for (const auto& t : texts)
            if (t->company.Get() == company) return t->answers;
        auto entry = std::make_unique<ScriptRead>();
        entry->company.Share(company);
        entry->answers = AnswersFor(entity);
        texts.push_back(std::move(entry));
        return texts.back()->answers;
    }
    void Forget() {
        for (auto& m : missing) m.first->Release();
        missing.clear();
        above.clear();
        runners.clear();
        texts.clear();
    }
};

thread_local MissingHooks* t_batch = nullptr;

}  // namespace

HookBatch::HookBatch() : outer_(t_batch == nullptr) {
    if (outer_) t_batch = new MissingHooks;
}

HookBatch::~HookBatch() {
    if (!outer_) return;
    MissingHooks* batch = t_batch;
    t_batch = nullptr;
    batch->Forget();
    delete batch;
}

HRESULT RunSaveHook(IKVTEntity* entity, const char* entityName, const char* suffix) {
    // "<entity name>_<suffix>", made in one allocation.
    const std::size_t nameLength = std::strlen(entityName), suffixLength = std::strlen(suffix);
    std::string hook;
    hook.reserve(nameLength + 1 + suffixLength);
    hook.append(entityName, nameLength).append(1, '_').append(suffix, suffixLength);
    Context ctx;
    Ref<IUnknown> identity;  // the company's identity, while a batch is open
    // The hooks the company's text lacks (null for a company without a readable Script); held
    // here, as the call may end the batch's answers.
    std::shared_ptr<TextAnswers> answers;
    if (t_batch) {
        // The entity's own interfaces first, then what the batch knows of its parent's chain. A
        // chain that comes back to the entity ends there as the full walk does: the entity's
        // own links were taken first.
        QueryOrNone(entity, kIID_IKVTSystem, ctx.system);
        QueryOrNone(entity, kIID_IKVTCompany, ctx.company);
        QueryOrNone(entity, IID_IKVTEmployee, ctx.employee);
        IKVTEntity* rawParent = nullptr;
        HRESULT hr = entity->get_Parent(&rawParent);
        if (FAILED(hr)) _com_issue_error(hr);
        Ref<IKVTEntity> parent;
        *parent.Out() = rawParent;
        if (parent) {
            Ref<IUnknown> parentIdentity;
            IdentityOf(parent.Get(), parentIdentity);
            const MissingHooks::Above& above = t_batch->ContextAbove(parent.Get(), parentIdentity.Get());
            if (!ctx.system) ctx.system.Share(above.ctx.system.Get());
            if (!ctx.company) {
                ctx.company.Share(above.ctx.company.Get());
                identity.Share(above.companyIdentity.Get());
            }
            if (!ctx.employee) ctx.employee.Share(above.ctx.employee.Get());
        }
        if (!ctx.company) return S_OK;
        if (!identity) IdentityOf(ctx.company.Get(), identity);
        if (t_batch->Known(identity.Get(), hook)) return S_OK;
        answers = t_batch->AnswersOf(identity.Get(), ctx.company.Get());
        if (answers && answers->Lacks(hook)) {
            t_batch->Note(identity.Get(), hook);
            return S_OK;
        }
    } else {
        FindContext(entity, ctx);
        if (!ctx.company) return S_OK;
        // Outside a batch the company's text is read at every save.
        answers = AnswersFor(ctx.company.Get());
        if (answers && answers->Lacks(hook)) return S_OK;
    }
    IKVTEntity* company = ctx.company.Get();
    _bstr_t hookName(hook.c_str());
    try {
        _variant_t given;  // the object as the company gave it, held until the call has returned
        Ref<IKVTSVBScript> runner;
        IKVTSVBScript* kept = t_batch ? t_batch->RunnerOf(identity.Get()) : nullptr;
        if (kept) {
            runner.Share(kept);
        } else {
            GetRunner(company, given, runner);
            if (t_batch && runner) t_batch->KeepRunner(identity.Get(), given, runner);
        }
        VARIANT result;
        VariantInit(&result);
        if (!runner) _com_issue_error(E_POINTER);
        HRESULT hr = runner.Get()->CallFunction(hookName, ctx.system.Get(), ctx.company.Get(),
                                                ctx.employee.Get(), entity, &result);
        bool cancel = hr == S_OK && Cancels(result);
        VariantClear(&result);
        if (hr == S_FALSE && answers && RunnerHolds(runner.Get(), answers->script)) answers->Note(hook);
        if (t_batch) {
            if (hr == S_FALSE)
                t_batch->Note(identity.Get(), hook);
            else
                t_batch->Forget();
        }
        return cancel ? E_FAIL : S_OK;
    } catch (const _com_error&) {
    }
    // The hook could not be run: the entity takes the company's texts as they stand now.
    BSTR text = nullptr, extended = nullptr;
    HRESULT hr = company->get_LastError(&text);
    if (FAILED(hr)) _com_issue_error(hr);
    std::string message = "Unable to execute script: " + Text(text);
    hr = company->get_LastErrorExtended(&extended);
    if (FAILED(hr)) _com_issue_error(hr);
    _bstr_t detail(Text(extended).c_str());
    entity->put_LastError(_bstr_t(message.c_str()));
    entity->put_LastErrorExtended(detail);
    return E_FAIL;
}

HRESULT SaveWithHooks(IKVTEntity* entity, const char* entityName, SaveStep& save) {
    if (RunSaveHook(entity, entityName, "SaveChanges") != S_OK) return E_FAIL;
    HRESULT saved = save.Save();
    if (FAILED(saved)) return saved;
    if (RunSaveHook(entity, entityName, "PostSaveChanges") != S_OK) return E_FAIL;
    return saved;
}

}  // namespace entityprops

// The filing-specification engine on the VBScript engine (specengine.h).
#include "outside/components/system/specengine.h"

#include <atomic>
#include <cmath>

#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"
#include "platform/script/site.h"
#include "platform/script/vbscript.h"

namespace vosk::components {

namespace {

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

HRESULT OutU16(const std::u16string& text, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = vosk::AllocBstr(text);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// An object the program knows by a name: it answers for whatever object the name stands for now,
// so that a name handed again (the company of each group) reaches the new object in a program
// that already holds the name. Without an object it has no members.
class ItemProxy final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) {
            Set(nullptr);
            delete this;
        }
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (!n) return E_POINTER;
        *n = 0;
        return target_ ? target_->GetTypeInfoCount(n) : S_OK;
    }
    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return target_ ? target_->GetTypeInfo(i, lcid, info) : DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        if (!target_) {
            for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        return target_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (!target_) return DISP_E_MEMBERNOTFOUND;
        return target_->Invoke(id, riid, lcid, flags, params, result, excep, argErr);
    }
    void Set(IDispatch* target) {
        if (target) target->AddRef();
        if (target_) target_->Release();
        target_ = target;
    }

private:
    std::atomic<ULONG> refs_{1};
    IDispatch* target_ = nullptr;
};

// The text a failed call of the program leaves in the site, with its place.
std::string ScriptFailure(const vosk::script::ErrorKeepingSite& site, const EXCEPINFO& ei) {
    std::string text = site.failed ? site.description
                       : ei.bstrDescription ? vosk::BstrToAnsi(ei.bstrDescription)
                                            : std::string("The procedure failed.");
    if (site.failed && !site.place.empty()) text += " (" + site.place + ")";
    return text;
}

void FreeExcepInfo(EXCEPINFO& ei) {
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    ei = EXCEPINFO{};
}

}  // namespace

// The program's objects by name, and the engine running the program once it is loaded. Each name
// is two items of the engine: the name itself (flag 2: the object by its name) and a hidden name
// whose object's members the program sees as its own names (flag 8).
class SpecScript final : public vosk::script::ErrorKeepingSite {
public:
    ~SpecScript() override {
        Stop();
        for (auto& item : items_) {
            item.visible->Release();
            item.members->Release();
        }
    }

    HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** unk, ITypeInfo** ti) override {
        if (ti) *ti = nullptr;
        if (!unk) return E_POINTER;
        *unk = nullptr;
        const std::u16string wanted = Lower(std::u16string(name, vosk::OleStrLen(name)));
        for (auto& item : items_) {
            ItemProxy* proxy = wanted == item.key ? item.visible : wanted == item.key + kMembers ? item.members : nullptr;
            if (proxy) {
                proxy->AddRef();
                *unk = proxy;
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    // Gives `name` the object (null: none) with the flags; a running engine learns a new name.
    HRESULT Set(const std::u16string& name, IDispatch* object, LONG flags) {
        const std::u16string key = Lower(name);
        Item* item = nullptr;
        for (auto& i : items_)
            if (i.key == key) item = &i;
        if (!item) {
            items_.push_back(Item{name, key, new ItemProxy, new ItemProxy});
            item = &items_.back();
            if (engine) {
                HRESULT hr = Announce(*item);
                if (FAILED(hr)) return hr;
            }
        }
        item->visible->Set(flags & SCRIPTITEM_ISVISIBLE ? object : nullptr);
        item->members->Set(flags & SCRIPTITEM_GLOBALMEMBERS ? object : nullptr);
        return S_OK;
    }

    // Starts the program in a new engine that knows every name given so far; false with the
    // failure in the site's texts.
    bool Start(const std::u16string& program) {
        Stop();
        failed = false;
        IActiveScriptParse* parse = nullptr;
        HRESULT hr = vosk::script::CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine));
        if (SUCCEEDED(hr)) hr = engine->SetScriptSite(this);
        if (SUCCEEDED(hr)) hr = engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
        if (SUCCEEDED(hr)) hr = parse->InitNew();
        for (auto& item : items_)
            if (SUCCEEDED(hr)) hr = Announce(item);
        if (SUCCEEDED(hr)) {
            EXCEPINFO ei{};
            hr = parse->ParseScriptText(program.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &ei);
            FreeExcepInfo(ei);
        }
        if (parse) parse->Release();
        if (SUCCEEDED(hr) && !failed) hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
        if (SUCCEEDED(hr) && !failed) hr = engine->GetScriptDispatch(nullptr, &dispatch);
        if (SUCCEEDED(hr) && !failed) return true;
        if (!failed) {
            failed = true;
            description = "The script engine could not be started.";
            place.clear();
        }
        Stop();
        return false;
    }
    void Stop() {
        if (dispatch) dispatch->Release();
        dispatch = nullptr;
        if (engine) {
            engine->Close();
            engine->Release();
        }
        engine = nullptr;
    }

    IActiveScript* engine = nullptr;
    IDispatch* dispatch = nullptr;

private:
    static constexpr const char16_t* kMembers = u" members";
    struct Item {
        std::u16string name, key;
        ItemProxy* visible;
        ItemProxy* members;
    };
    HRESULT Announce(const Item& item) {
        HRESULT hr = engine->AddNamedItem(item.name.c_str(), SCRIPTITEM_ISVISIBLE);
        if (SUCCEEDED(hr)) hr = engine->AddNamedItem((item.name + kMembers).c_str(), SCRIPTITEM_GLOBALMEMBERS);
        return hr;
    }
    std::vector<Item> items_;
};

// ---------------------------------------------------------------------------- CSpecHelper

CSpecHelper::Report& CSpecHelper::Touch(BSTR key) {
    std::u16string k(vosk::BstrView(key));
    auto [it, added] = m_reports.try_emplace(k);
    if (added) m_order.push_back(k);
    return it->second;
}

const CSpecHelper::Report* CSpecHelper::Find(BSTR key) const {
    auto it = m_reports.find(std::u16string(vosk::BstrView(key)));
    return it == m_reports.end() ? nullptr : &it->second;
}

HRESULT CSpecHelper::SetReportData(BSTR key, BSTR text) {
    std::lock_guard<std::mutex> lock(m_lock);
    Touch(key).data = std::u16string(vosk::BstrView(text));
    return S_OK;
}

HRESULT CSpecHelper::AppendReportData(BSTR key, BSTR text) {
    std::lock_guard<std::mutex> lock(m_lock);
    Touch(key).data += vosk::BstrView(text);
    return S_OK;
}

HRESULT CSpecHelper::get_ReportData(BSTR key, BSTR* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Report* r = Find(key);
    return OutU16(r ? r->data : std::u16string(), pVal);
}

HRESULT CSpecHelper::SetReportFileName(BSTR key, BSTR fileName) {
    std::lock_guard<std::mutex> lock(m_lock);
    Touch(key).fileName = std::u16string(vosk::BstrView(fileName));
    return S_OK;
}

HRESULT CSpecHelper::get_ReportFileName(BSTR key, BSTR* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Report* r = Find(key);
    return OutU16(r ? r->fileName : std::u16string(), pVal);
}

HRESULT CSpecHelper::SetBatchKey(BSTR key, BSTR batchKey) {
    std::lock_guard<std::mutex> lock(m_lock);
    Touch(key).batchKey = std::u16string(vosk::BstrView(batchKey));
    return S_OK;
}

HRESULT CSpecHelper::get_BatchKey(BSTR key, BSTR* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Report* r = Find(key);
    return OutU16(r ? r->batchKey : std::u16string(), pVal);
}

HRESULT CSpecHelper::get_reportKeys(BSTR* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::u16string keys;
    for (const auto& k : m_order) keys += (keys.empty() ? u"" : u",") + k;
    return OutU16(keys, pVal);
}

HRESULT CSpecHelper::AddRelatedFile(BSTR report, BSTR directory, BSTR fileName, BSTR content) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_related.push_back({std::u16string(vosk::BstrView(report)), std::u16string(vosk::BstrView(directory)),
                         std::u16string(vosk::BstrView(fileName)), std::u16string(vosk::BstrView(content))});
    return S_OK;
}

HRESULT CSpecHelper::get_relatedFileCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *pVal = static_cast<LONG>(m_related.size());
    return S_OK;
}

HRESULT CSpecHelper::Related(LONG index, std::u16string RelatedFile::*part, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 1 || static_cast<size_t>(index) > m_related.size()) return DISP_E_BADINDEX;
    return OutU16(m_related[index - 1].*part, pVal);
}

HRESULT CSpecHelper::get_RelatedFileReport(LONG index, BSTR* pVal) { return Related(index, &RelatedFile::report, pVal); }
HRESULT CSpecHelper::get_RelatedFileDirectory(LONG index, BSTR* pVal) {
    return Related(index, &RelatedFile::directory, pVal);
}
HRESULT CSpecHelper::get_RelatedFileName(LONG index, BSTR* pVal) { return Related(index, &RelatedFile::name, pVal); }
HRESULT CSpecHelper::get_RelatedFileContent(LONG index, BSTR* pVal) {
    return Related(index, &RelatedFile::content, pVal);
}

HRESULT CSpecHelper::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports.clear();
    m_order.clear();
    m_related.clear();
    return S_OK;
}

// ---------------------------------------------------------------------------- CSpecEngine

CSpecEngine::CSpecEngine() = default;
CSpecEngine::~CSpecEngine() = default;

HRESULT CSpecEngine::FinalConstruct() {
    HRESULT hr = NewObject(&m_helper);
    if (FAILED(hr)) return hr;
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
}

void CSpecEngine::FinalRelease() {
    m_script.reset();
    for (IUnknown** p : {reinterpret_cast<IUnknown**>(&m_system), reinterpret_cast<IUnknown**>(&m_progress),
                         reinterpret_cast<IUnknown**>(&m_spec), &m_pUnkMarshaler}) {
        if (*p) (*p)->Release();
        *p = nullptr;
    }
    if (m_helper) m_helper->Release();
    m_helper = nullptr;
}

HRESULT CSpecEngine::Fail(HRESULT hr, const std::string& text) {
    m_lastError = text;
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_SpecEngine, d ? d : u"", 0, nullptr, IID_IKVTSpecEngine, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CSpecEngine::Reset() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_script.reset();
    if (m_spec) m_spec->Release();
    m_spec = nullptr;
    m_helper->Clear();
    m_lastError.clear();
    return S_OK;
}

HRESULT CSpecEngine::Init(IDispatch* system, IDispatch* progress, LONG) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (system) system->AddRef();
    if (m_system) m_system->Release();
    m_system = system;
    if (progress) progress->AddRef();
    if (m_progress) m_progress->Release();
    m_progress = progress;
    return S_OK;
}

std::string CSpecEngine::Dsn() {
    if (m_system) {
        LPOLESTR name = const_cast<LPOLESTR>(u"DSN");
        DISPID id = DISPID_UNKNOWN;
        if (SUCCEEDED(m_system->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) {
            VARIANT v;
            VariantInit(&v);
            DISPPARAMS none{};
            HRESULT hr = m_system->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
            std::string dsn = SUCCEEDED(hr) && v.vt == VT_BSTR ? BstrToAnsi(v.bstrVal) : std::string();
            VariantClear(&v);
            if (!dsn.empty()) return dsn;
        }
    }
    return SettingsDsn();
}

HRESULT CSpecEngine::LoadSpec(BSTR category, BSTR name, DATE date) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::string kind = BstrToAnsi(category), spec = BstrToAnsi(name);
    if (m_spec) m_spec->Release();
    m_spec = nullptr;
    if (m_script) m_script->Stop();
    const std::string missing = "There is no " + kind + " specification '" + spec + "' in force on " +
                                COleDateTime(date).Format("%m/%d/%Y").GetString() + ".";
    const std::string dsn = Dsn();
    std::string specId;
    try {
        const std::string day = SqlDate(std::floor(date));
        auto rows = SelectRows(dsn, "SELECT specId FROM SSpec WHERE category = " + SqlText(kind) + " AND name = " +
                                        SqlText(spec) + " AND startDate <= " + day + " AND " + day +
                                        " <= endDate ORDER BY startDate DESC");
        if (rows.empty() || date == 0) return Fail(E_INVALIDARG, missing);
        specId = rows[0][0];
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to read the " + kind + " specification '" + spec + "': " + TakeExceptionText(e));
    }
    CComObject<CSSpec>* record = nullptr;
    HRESULT hr = NewObject(&record);
    if (FAILED(hr)) return hr;
    _com_ptr_t<IKVTSSpec> held(record, false);
    record->SetDsn(dsn);
    BSTR key = AnsiBstr(specId);
    hr = record->Load(key, 0);
    SysFreeString(key);
    LONG isNew = 0;
    if (SUCCEEDED(hr)) record->get_IsNewObject(&isNew);
    if (FAILED(hr) || isNew) return Fail(FAILED(hr) ? hr : E_INVALIDARG, missing);
    BSTR program = nullptr;
    hr = record->get_script(&program);
    if (FAILED(hr)) return Fail(hr, "Unable to read the program of the " + kind + " specification '" + spec + "'.");
    const std::u16string text(vosk::BstrView(program));
    SysFreeString(program);

    if (!m_script) m_script = std::make_unique<SpecScript>();
    m_script->Set(u"specHelper", static_cast<IKVTSpecHelper*>(m_helper), SCRIPTITEM_ISVISIBLE);
    if (m_system) m_script->Set(u"System", m_system, SCRIPTITEM_ISVISIBLE);
    if (m_progress) m_script->Set(u"Progress", m_progress, SCRIPTITEM_ISVISIBLE);
    if (!m_script->Start(text)) {
        std::string failure = m_script->description;
        if (!m_script->place.empty()) failure += " (" + m_script->place + ")";
        return Fail(E_FAIL, "The program of the " + kind + " specification '" + spec + "' could not be started: " +
                                failure);
    }
    m_spec = held.Detach();
    m_lastError.clear();
    return S_OK;
}

HRESULT CSpecEngine::get_LastError(BSTR* pVal) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return OutText(m_lastError, pVal);
}

HRESULT CSpecEngine::get_specHelper(IKVTSpecHelper** pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *pVal = m_helper;
    m_helper->AddRef();
    return S_OK;
}

HRESULT CSpecEngine::get_spec(IKVTSSpec** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_spec) return Fail(E_UNEXPECTED, "No specification is loaded.");
    *pVal = m_spec;
    m_spec->AddRef();
    return S_OK;
}

HRESULT CSpecEngine::AddObject(BSTR name, IDispatch* object, LONG flags) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::u16string n(vosk::BstrView(name));
    if (n.empty()) return Fail(E_INVALIDARG, "An object is handed to the specification under a name.");
    if (!m_script) m_script = std::make_unique<SpecScript>();
    HRESULT hr = m_script->Set(n, object, flags);
    if (FAILED(hr)) return Fail(hr, "The object " + BstrToAnsi(name) + " could not be handed to the specification.");
    return S_OK;
}

HRESULT CSpecEngine::Invoke(BSTR name, std::vector<VARIANT>& args, VARIANT* pResult) {
    if (!m_script || !m_script->dispatch) return Fail(E_UNEXPECTED, "No specification is loaded.");
    LPOLESTR member = name;
    DISPID id = DISPID_UNKNOWN;
    if (!name || !*name || FAILED(m_script->dispatch->GetIDsOfNames(IID_NULL, &member, 1, 0, &id))) return S_FALSE;
    // The program gets copies of its own (a procedure may assign to its parameters), in reverse order.
    std::vector<VARIANT> reversed(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        VariantInit(&reversed[i]);
        VariantCopy(&reversed[i], &args[args.size() - 1 - i]);
    }
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO ei{};
    UINT argErr = 0;
    m_script->failed = false;
    HRESULT hr = m_script->dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, pResult, &ei, &argErr);
    for (auto& a : reversed) VariantClear(&a);
    if (FAILED(hr) || m_script->failed) {
        const std::string text = "Script error in " + BstrToAnsi(name) + ": " + ScriptFailure(*m_script, ei);
        m_script->failed = false;
        FreeExcepInfo(ei);
        if (pResult) VariantClear(pResult);
        return Fail(FAILED(hr) ? hr : E_FAIL, text);
    }
    return S_OK;
}

HRESULT CSpecEngine::RunStep(BSTR step, BSTR context, VARIANT* pResult) {
    if (!pResult) return E_POINTER;
    VariantInit(pResult);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<VARIANT> args(1);
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = context;  // copied for the call
    HRESULT hr = Invoke(step, args, pResult);
    return hr == S_FALSE ? S_OK : hr;
}

HRESULT CSpecEngine::RunFunction(BSTR name, VARIANT* pResult) {
    if (!pResult) return E_POINTER;
    VariantInit(pResult);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<VARIANT> none;
    HRESULT hr = Invoke(name, none, pResult);
    if (hr == S_FALSE)
        return Fail(DISP_E_UNKNOWNNAME, "The specification has no function " + BstrToAnsi(name) + ".");
    return hr;
}

HRESULT CSpecEngine::RunProcedure(BSTR name, VARIANT argument) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<VARIANT> args{argument};  // copied for the call
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Invoke(name, args, &result);
    VariantClear(&result);
    if (hr == S_FALSE)
        return Fail(DISP_E_UNKNOWNNAME, "The specification has no procedure " + BstrToAnsi(name) + ".");
    return hr;
}

}  // namespace vosk::components

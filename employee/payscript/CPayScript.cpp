// The paycheck script host: the engine, the paycheck holds, messages and the script site.
#include "employee/payscript/CPayScript.h"

#include <cstdio>

#include "outside/kvtmisc/basescript.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/script/vbscript.h"

namespace {

void FreeExcepInfo(EXCEPINFO& ei) {
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    ei = EXCEPINFO{};
}

}  // namespace

void CCPayScript::FinalRelease() {
    ReleaseEngine(false);
    if (m_progress) m_progress->Release();
    m_progress = nullptr;
    for (Hold& h : m_holds)
        if (h.paycheck) h.paycheck->Release();
    m_holds.clear();
    if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
    m_pUnkMarshaler = nullptr;
}

// ------------------------------------------------------------------------------ engine

void CCPayScript::ReleaseEngine(bool close) {
    if (m_parser) m_parser->Release();
    m_parser = nullptr;
    if (m_engine) {
        if (close) m_engine->Close();
        m_engine->Release();
    }
    m_engine = nullptr;
}

HRESULT CCPayScript::CreateScriptEngine() {
    IActiveScript* engine = nullptr;
    HRESULT hr = vosk::script::CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine));
    if (FAILED(hr) || !engine) return FAILED(hr) ? hr : E_FAIL;
    IActiveScriptParse* parser = nullptr;
    hr = engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser));
    if (SUCCEEDED(hr)) hr = engine->SetScriptSite(static_cast<IActiveScriptSite*>(this));
    if (SUCCEEDED(hr)) hr = parser->InitNew();
    if (FAILED(hr)) {
        if (parser) parser->Release();
        engine->Close();  // the engine holds the site: let it go
        engine->Release();
        return hr;
    }
    engine->AddNamedItem(u"Scripter", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS);
    // A script that never ends must not hold the payroll: each call from the host is stopped at the
    // company's limit, and its script error ("scriptError") tells the line.
    vosk::script::SetTimeLimit(engine, static_cast<std::uint32_t>(m_timeLimit) * 1000u);
    // An engine of an earlier Start that was never stopped is let go, not leaked.
    ReleaseEngine(true);
    m_engine = engine;
    m_parser = parser;
    return S_OK;
}

HRESULT CCPayScript::SetTimeLimit(LONG seconds) {
    m_timeLimit = seconds > 0 ? seconds : IPayScriptTimeLimit::kDefaultSeconds;
    if (m_engine) vosk::script::SetTimeLimit(m_engine, static_cast<std::uint32_t>(m_timeLimit) * 1000u);
    return S_OK;
}

HRESULT CCPayScript::Start(BSTR bstrScript) {
    if (FAILED(CreateScriptEngine())) {
        // There is no screen for a message box: the refusal goes to the error stream.
        std::fprintf(stderr, "Failed to create script engine. Cannot execute script.\n");
        return S_OK;
    }
    std::u16string text(vosk::BstrView(bstrScript));
    if (text.find(u"SecurityScriptAdded") == std::u16string::npos) {
        CString base = GetBaseVBScript();
        BSTR b = vosk::AllocBstrFromAnsi(static_cast<const char*>(base));
        text += u"\n";
        text += std::u16string(vosk::BstrView(b));
        SysFreeString(b);
    }
    EXCEPINFO ei{};
    HRESULT hr = m_parser->ParseScriptText(text.c_str(), u"Scripter", nullptr, nullptr, 0, 0, 0, nullptr, &ei);
    FreeExcepInfo(ei);
    if (FAILED(hr)) {
        // A script that does not compile leaves no engine: it would hold this host for ever.
        ReleaseEngine(true);
        return hr;
    }
    m_engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    return S_OK;
}

HRESULT CCPayScript::Stop() {
    ReleaseEngine(true);
    return S_OK;
}

HRESULT CCPayScript::ScriptDispatch(IDispatch** ppDisp) {
    *ppDisp = nullptr;
    if (!m_engine) return E_FAIL;
    HRESULT hr = m_engine->GetScriptDispatch(nullptr, ppDisp);
    if (FAILED(hr) || !*ppDisp) return E_FAIL;
    return S_OK;
}

HRESULT CCPayScript::Fire(BSTR bstrEvent) {
    vosk::voskole::WritesFor scripts("");  // what the script writes is its own
    IDispatch* disp = nullptr;
    if (FAILED(ScriptDispatch(&disp))) return E_FAIL;
    LPOLESTR name = bstrEvent;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr)) {
        disp->Release();
        return S_FALSE;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXCEPINFO ei{};
    UINT argErr = 0;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_timedOut = false;
    }
    hr = disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ei, &argErr);
    const bool limit = ei.scode == vosk::script::kScriptTimedOut || hr == vosk::script::kScriptTimedOut;
    FreeExcepInfo(ei);
    disp->Release();
    if (FAILED(hr)) {
        // An event stopped at the time limit fails with the limit's own code, so that the
        // paycheck fails rather than being paid without the event's work.
        std::lock_guard<std::mutex> lock(m_textLock);
        if (limit || m_timedOut) return vosk::script::kScriptTimedOut;
    }
    return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CCPayScript::CallCalc(BSTR bstrCalcCode, LONG nIndex, BSTR bstrDET, BSTR bstrDETCode, double dHours,
                              double dRate, double dAmount) {
    vosk::voskole::WritesFor scripts("");  // what the script writes is its own
    IDispatch* disp = nullptr;
    if (FAILED(ScriptDispatch(&disp))) return E_FAIL;
    OLECHAR procName[] = u"PaycheckCalculator_ExtendDetail";
    LPOLESTR name = procName;
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id))) {
        // Automation takes the arguments last first; the strings are passed as they are.
        VARIANT args[7];
        for (VARIANT& a : args) VariantInit(&a);
        args[6].vt = VT_BSTR, args[6].bstrVal = bstrCalcCode;
        args[5].vt = VT_I4, args[5].lVal = nIndex;
        args[4].vt = VT_BSTR, args[4].bstrVal = bstrDET;
        args[3].vt = VT_BSTR, args[3].bstrVal = bstrDETCode;
        args[2].vt = VT_R8, args[2].dblVal = dHours;
        args[1].vt = VT_R8, args[1].dblVal = dRate;
        args[0].vt = VT_R8, args[0].dblVal = dAmount;
        DISPPARAMS params{args, nullptr, 7, 0};
        EXCEPINFO ei{};
        UINT argErr = 0;
        disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &ei, &argErr);
        FreeExcepInfo(ei);
    }
    disp->Release();
    return S_OK;
}

HRESULT CCPayScript::EvalFn(BSTR bstrFn, VARIANT* pVal) {
    vosk::voskole::WritesFor scripts("");  // what the script writes is its own
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    if (!m_parser) return E_FAIL;
    EXCEPINFO ei{};
    HRESULT hr = m_parser->ParseScriptText(bstrFn ? bstrFn : u"", nullptr, nullptr, nullptr, 0, 0,
                                           SCRIPTTEXT_ISEXPRESSION, pVal, &ei);
    FreeExcepInfo(ei);
    return hr;
}

HRESULT CCPayScript::SetScriptData(BSTR bstrObj, VARIANT var) {
    vosk::voskole::WritesFor scripts("");  // what the script writes is its own
    IDispatch* disp = nullptr;
    if (FAILED(ScriptDispatch(&disp))) return E_FAIL;
    LPOLESTR name = bstrObj;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        VARIANT copy;
        VariantInit(&copy);
        hr = VariantCopy(&copy, &var);
        if (SUCCEEDED(hr)) {
            DISPPARAMS params{&copy, nullptr, 1, 0};
            EXCEPINFO ei{};
            UINT argErr = 0;
            hr = disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &ei, &argErr);
            FreeExcepInfo(ei);
            VariantClear(&copy);
        }
    }
    disp->Release();
    return hr;
}

HRESULT CCPayScript::SetScriptObj(BSTR bstrObj, IDispatch* pObj) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = pObj;  // borrowed: SetScriptData copies it
    return SetScriptData(bstrObj, v);
}

// ------------------------------------------------------------------------------ holds

HRESULT CCPayScript::LockPaycheck(IKVTEPaycheck* pPaycheck) {
    m_paycheckLock.lock();
    Hold hold;
    if (pPaycheck)
        pPaycheck->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&hold.paycheck));
    m_holds.push_back(hold);
    return S_OK;
}

HRESULT CCPayScript::ReleasePaycheck() {
    // Only the thread that holds the lock may end a hold; any other call is refused.
    if (!m_paycheckLock.try_lock()) return E_FAIL;
    if (m_holds.empty()) {
        m_paycheckLock.unlock();
        return E_FAIL;
    }
    if (m_holds.back().paycheck) m_holds.back().paycheck->Release();
    m_holds.pop_back();
    m_paycheckLock.unlock();  // the try_lock above
    m_paycheckLock.unlock();  // the matching LockPaycheck
    return S_OK;
}

// ------------------------------------------------------------------------------ messages

HRESULT CCPayScript::get_scriptError(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_textLock);
    *pVal = vosk::AllocBstrFromAnsi(m_scriptError);
    return S_OK;
}

HRESULT CCPayScript::put_scriptError(BSTR newVal) {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_scriptError = vosk::BstrToAnsi(newVal);
    return S_OK;
}

HRESULT CCPayScript::put_ProgressHolder(IDispatch* newVal) {
    IKVTProgress* progress = nullptr;
    if (newVal) newVal->QueryInterface(IID_IKVTProgress, reinterpret_cast<void**>(&progress));
    if (m_progress) m_progress->Release();
    m_progress = progress;
    return S_OK;
}

HRESULT CCPayScript::KVTMessageBox(VARIANT bstrPrompt, VARIANT, VARIANT, VARIANT, VARIANT, LONG* nRetVal) {
    if (nRetVal) *nRetVal = 1;  // the OK button
    if (bstrPrompt.vt != VT_BSTR || !m_progress) return S_OK;
    // The header names the held paycheck; without one the prompt goes alone.
    if (!m_holds.empty() && m_holds.back().paycheck && !m_holds.back().headerWritten) {
        IKVTEPaycheck* paycheck = m_holds.back().paycheck;
        BSTR batch = nullptr;
        LONG calcOrder = 0;
        if (SUCCEEDED(paycheck->get_batch(&batch)) && SUCCEEDED(paycheck->get_calcOrder(&calcOrder))) {
            std::string header =
                "** Batch: [" + vosk::BstrToAnsi(batch) + "]   Pay " + std::to_string(calcOrder);
            BSTR line = vosk::AllocBstrFromAnsi(header);
            m_progress->AddPopup(line);
            SysFreeString(line);
            m_holds.back().headerWritten = true;
        }
        SysFreeString(batch);
    }
    m_progress->AddPopup(bstrPrompt.bstrVal);
    return S_OK;
}

// Scripts may not run SQL of their own: a script's text would run with the rights of the company's
// connection, outside any check of the records it touches.
HRESULT CCPayScript::ExecSQL(BSTR, VARIANT* pVal) {
    if (!HeldPaycheck()) return E_FAIL;
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    return E_NOTIMPL;
}

// ------------------------------------------------------------------------------ site

HRESULT CCPayScript::GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) {
    if (dwReturnMask & SCRIPTINFO_ITYPEINFO) {
        if (!ppti) return E_INVALIDARG;
        *ppti = nullptr;
    }
    if (dwReturnMask & SCRIPTINFO_IUNKNOWN) {
        if (!ppiunkItem) return E_INVALIDARG;
        *ppiunkItem = nullptr;
    }
    std::u16string name = pstrName ? pstrName : u"";
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (name != u"SCRIPTER") return E_INVALIDARG;
    if (dwReturnMask & SCRIPTINFO_ITYPEINFO) {
        HRESULT hr = GetTypeInfo(0, 0, ppti);
        if (FAILED(hr)) return hr;
    }
    if (dwReturnMask & SCRIPTINFO_IUNKNOWN) {
        ICPayScript* self = this;
        self->AddRef();
        *ppiunkItem = self;
    }
    return S_OK;
}

HRESULT CCPayScript::OnScriptError(IActiveScriptError* pError) {
    if (!pError) return S_OK;
    EXCEPINFO ei{};
    pError->GetExceptionInfo(&ei);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    std::string text = ei.bstrDescription ? vosk::BstrToAnsi(ei.bstrDescription) : std::string();
    // The line, counted from 1, lets the company find the statement in its script.
    if (SUCCEEDED(pError->GetSourcePosition(&context, &line, &column)) && !text.empty())
        text += " (line " + std::to_string(line + 1) + ")";
    const bool limit = ei.scode == vosk::script::kScriptTimedOut;
    FreeExcepInfo(ei);
    std::lock_guard<std::mutex> lock(m_textLock);
    m_scriptError = text;
    m_timedOut = limit;
    return S_OK;
}

VOSK_OBJECT_ROW(CLSID_CPayScript, CCPayScript);

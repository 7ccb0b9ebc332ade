// The quarterly steps' script runner ("VoskSystem.SVBScript") on the project's VBScript engine:
// one script per Init, its code added piece by piece (each piece run as it comes, so its
// functions are defined for what follows), named objects, and expressions evaluated in it.
#include <cstring>
#include <string>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/script/site.h"
#include "platform/script/vbscript.h"

namespace vosk::components {
namespace {

inline constexpr UINT IDR_SVBSCRIPT = 196;

// The site: hands the engine the named objects and keeps the last script error.
class RunnerSite final : public vosk::script::ErrorKeepingSite {
public:
    ~RunnerSite() override { Clear(); }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
        if (ti) *ti = nullptr;
        if (!unk || !(mask & SCRIPTINFO_IUNKNOWN)) return TYPE_E_ELEMENTNOTFOUND;
        *unk = nullptr;
        std::u16string wanted(name, vosk::OleStrLen(name));
        for (auto& [itemName, object] : items)
            if (Fold(itemName) == Fold(wanted)) {
                object->AddRef();
                *unk = object;
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    void Clear() {
        for (auto& item : items) item.second->Release();
        items.clear();
    }
    static std::u16string Fold(std::u16string s) {
        for (char16_t& c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        return s;
    }
    std::vector<std::pair<std::u16string, IDispatch*>> items;  // counted
};

class CSVBScript : public CComObjectRootEx<CComMultiThreadModel>,
                   public IDispatchImpl<IKVTSScriptRunner, &IID_IKVTSScriptRunner, nullptr, 1, 0, CComponentTypeInfoHolder>,
                   public ISupportErrorInfo,
                   public CComCoClass<CSVBScript, &CLSID_SVBScript> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_SVBSCRIPT)
    BEGIN_COM_MAP(CSVBScript)
    COM_INTERFACE_ENTRY(IKVTSScriptRunner)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease() { Close(); }
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    HRESULT Init(IDispatch* pProgress, LONG nFlags) override {
        Close();
        HRESULT hr = vosk::script::CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&m_engine));
        if (FAILED(hr)) return Fail(hr, "The VBScript engine could not be started.");
        hr = m_engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_parse));
        if (SUCCEEDED(hr)) hr = m_engine->SetScriptSite(&m_site);
        if (SUCCEEDED(hr)) hr = m_parse->InitNew();
        if (SUCCEEDED(hr)) hr = m_engine->SetScriptState(SCRIPTSTATE_STARTED);
        if (FAILED(hr)) {
            Close();
            return Fail(hr, "The VBScript engine could not be started.");
        }
        if ((nFlags & 1) && pProgress) {
            pProgress->AddRef();
            m_progress = pProgress;
        }
        return S_OK;
    }
    HRESULT AddCode(BSTR bstrCode) override {
        if (!m_parse) return Fail(E_UNEXPECTED, "The script runner was not started (Init).");
        m_site.failed = false;
        EXCEPINFO ei{};
        HRESULT hr = m_parse->ParseScriptText(bstrCode ? bstrCode : u"", nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &ei);
        FreeExcepInfo(ei);
        return Checked(hr, "The script code could not be added");
    }
    HRESULT AddObject(BSTR bstrName, IDispatch* pObject, LONG nFlags) override {
        if (!m_engine) return Fail(E_UNEXPECTED, "The script runner was not started (Init).");
        if (!bstrName || !pObject) return Fail(E_POINTER, "A named object of a script needs a name and an object.");
        pObject->AddRef();
        m_site.items.emplace_back(std::u16string(bstrName, SysStringLen(bstrName)), pObject);
        HRESULT hr = m_engine->AddNamedItem(bstrName, static_cast<DWORD>(nFlags) | SCRIPTITEM_ISVISIBLE);
        if (FAILED(hr)) return Fail(hr, "The script already names an object " + BstrToAnsi(bstrName) + ".");
        return S_OK;
    }
    HRESULT Evaluate(BSTR bstrExpression, VARIANT* pResult) override {
        if (!pResult) return E_POINTER;
        VariantInit(pResult);
        if (!m_parse) return Fail(E_UNEXPECTED, "The script runner was not started (Init).");
        m_site.failed = false;
        EXCEPINFO ei{};
        HRESULT hr = m_parse->ParseScriptText(bstrExpression ? bstrExpression : u"", nullptr, nullptr, nullptr, 0, 0,
                                              SCRIPTTEXT_ISEXPRESSION, pResult, &ei);
        FreeExcepInfo(ei);
        return Checked(hr, "Script error in " + BstrToAnsi(bstrExpression));
    }
    HRESULT RunWithObject(BSTR bstrProcedure, IDispatch* pObject, VARIANT* pResult) override {
        if (!pResult) return E_POINTER;
        VariantInit(pResult);
        if (!m_engine) return Fail(E_UNEXPECTED, "The script runner was not started (Init).");
        IDispatch* script = nullptr;
        HRESULT hr = m_engine->GetScriptDispatch(nullptr, &script);
        if (FAILED(hr)) return Fail(hr, "The script runner has no script.");
        LPOLESTR name = bstrProcedure;
        DISPID id = DISPID_UNKNOWN;
        hr = script->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        if (FAILED(hr)) {
            script->Release();
            return Fail(hr, "The script has no procedure " + BstrToAnsi(bstrProcedure) + ".");
        }
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_DISPATCH;
        arg.pdispVal = pObject;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        m_site.failed = false;
        EXCEPINFO ei{};
        hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, pResult, &ei, nullptr);
        script->Release();
        std::string description = ei.bstrDescription ? BstrToAnsi(ei.bstrDescription) : std::string();
        FreeExcepInfo(ei);
        if (FAILED(hr) && !m_site.failed && !description.empty()) {
            m_site.failed = true;
            m_site.description = description;
        }
        return Checked(hr, "Script error in " + BstrToAnsi(bstrProcedure));
    }
    HRESULT Shutdown() override {
        Close();
        return S_OK;
    }

private:
    void Close() {
        if (m_parse) m_parse->Release();
        m_parse = nullptr;
        if (m_engine) {
            m_engine->Close();
            m_engine->Release();
        }
        m_engine = nullptr;
        m_site.Clear();
        if (m_progress) m_progress->Release();
        m_progress = nullptr;
    }
    static void FreeExcepInfo(EXCEPINFO& ei) {
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
    }
    // A failed call's error: "<what>: <description> (<line>)". The caller decides what to log.
    HRESULT Checked(HRESULT hr, const std::string& what) {
        if (SUCCEEDED(hr) && !m_site.failed) return S_OK;
        std::string text = what;
        if (m_site.failed) {
            text += ": " + m_site.description;
            if (!m_site.place.empty()) text += " (" + m_site.place + ")";
        }
        if (SUCCEEDED(hr)) hr = m_site.scode ? m_site.scode : E_FAIL;
        return Fail(hr, text);
    }
    HRESULT Fail(HRESULT hr, const std::string& text) {
        BSTR d = AnsiBstr(text);
        vosk::atl::ReportError(CLSID_SVBScript, d ? d : u"", 0, nullptr, IID_IKVTSScriptRunner, hr);
        SysFreeString(d);
        return hr;
    }

    IActiveScript* m_engine = nullptr;
    IActiveScriptParse* m_parse = nullptr;
    RunnerSite m_site;
    IDispatch* m_progress = nullptr;  // counted
};

}  // namespace
}  // namespace vosk::components

VOSK_OBJECT_ROW(CLSID_SVBScript, vosk::components::CSVBScript);

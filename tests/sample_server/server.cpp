// A small in-process server: two classes on dual interfaces, their registration scripts, the object
// map and the four library exports. The tests register it, create its objects by ProgID and call
// them through their vtables and by name.
#include <string>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/atl/servermodule.h"
#include "platform/com/bstr.h"
#include "tests/sample_server/SampleServer.h"

CComModule _Module;

namespace {

constexpr UINT IDR_CALCULATOR = 101;
constexpr UINT IDR_GREETER = 102;

class CCalculator : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CCalculator, &CLSID_Calculator>,
                    public IDispatchImpl<ICalculator, &IID_ICalculator, &LIBID_SAMPLESERVERLib>,
                    public ISupportErrorInfoImpl<&IID_ICalculator> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_CALCULATOR)

    BEGIN_COM_MAP(CCalculator)
    COM_INTERFACE_ENTRY(ICalculator)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    // The free-threaded marshaler lets callers in any apartment use the object directly.
    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
    }

    HRESULT Add(LONG a, LONG b, LONG* result) override {
        if (!result) return E_POINTER;
        *result = a + b;
        return S_OK;
    }
    // Fails with error info whose description is the text given.
    HRESULT Fail(BSTR why) override {
        std::u16string text(vosk::BstrView(why));
        return Error(text.c_str(), IID_ICalculator, E_INVALIDARG);
    }
    HRESULT get_Label(BSTR* pVal) override { return m_label.CopyTo(pVal); }
    HRESULT put_Label(BSTR newVal) override {
        m_label = CComBSTR(vosk::BstrView(newVal));
        return S_OK;
    }
    // The module's lock count, as seen from inside the server.
    HRESULT get_Locks(LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = _Module.GetLockCount();
        return S_OK;
    }

private:
    CComBSTR m_label;
    IUnknown* m_pUnkMarshaler = nullptr;
};

class CGreeter : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CGreeter, &CLSID_Greeter>,
                 public IDispatchImpl<IGreeter, &IID_IGreeter, &LIBID_SAMPLESERVERLib> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_GREETER)

    BEGIN_COM_MAP(CGreeter)
    COM_INTERFACE_ENTRY(IGreeter)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT Greet(BSTR name, BSTR* greeting) override {
        if (!greeting) return E_POINTER;
        std::u16string text = u"Hello, " + std::u16string(vosk::BstrView(name)) + u"!";
        *greeting = vosk::AllocBstr(text);
        return *greeting ? S_OK : E_OUTOFMEMORY;
    }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Calculator, CCalculator)
OBJECT_ENTRY(CLSID_Greeter, CGreeter)
END_OBJECT_MAP()

}  // namespace

VOSK_SERVER_MODULE(_Module, ObjectMap, &LIBID_SAMPLESERVERLib)

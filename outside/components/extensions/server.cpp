// The extension components: the e-mail address validator and the paycheck extension.
#include <cctype>
#include <string>

#include "outside/components/common/record.h"
#include "outside/components/extensions/VuvEvevaderiz.h"
#include "outside/components/extensions/paycheckextension.h"
#include "platform/atl/servermodule.h"

CComModule _Module;

namespace vosk_midl_VUVEVEVADERIZLib {
const vosk::tlb::Library* Tables();
}

namespace vosk::components {

const vosk::tlb::Library* const* ServerLibraries(int* count) {
    static const vosk::tlb::Library* const libs[] = {vosk_midl_VUVEVEVADERIZLib::Tables()};
    *count = 1;
    return libs;
}

namespace {

bool ValidLocal(const std::u16string& s) {
    static const std::u16string extra = u"!#$%&'*+-/=?^_`{|}~.";
    if (s.empty() || s.size() > 64 || s.front() == u'.' || s.back() == u'.') return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        bool ok = (c < 128 && std::isalnum(static_cast<int>(c))) || extra.find(c) != std::u16string::npos;
        if (!ok || (c == u'.' && i + 1 < s.size() && s[i + 1] == u'.')) return false;
    }
    return true;
}

bool ValidDomain(const std::u16string& s) {
    if (s.empty() || s.size() > 253) return false;
    size_t start = 0;
    int labels = 0;
    std::u16string last;
    while (true) {
        size_t dot = s.find(u'.', start);
        std::u16string label =
            s.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
        for (char16_t c : label)
            if (!(c < 128 && (std::isalnum(static_cast<int>(c)) || c == u'-'))) return false;
        ++labels;
        last = label;
        if (dot == std::u16string::npos) break;
        start = dot + 1;
    }
    if (labels < 2 || last.size() < 2) return false;
    for (char16_t c : last)
        if (!(c < 128 && std::isalpha(static_cast<int>(c)))) return false;
    return true;
}

class CEmailValidator
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CEmailValidator, &CLSID_EmailValidator>,
      public IDispatchImpl<IEmailValidator, &IID_IEmailValidator, nullptr, 1, 0, CComponentTypeInfoHolder> {
public:
    DECLARE_REGISTRY_RESOURCEID(101)
    BEGIN_COM_MAP(CEmailValidator)
    COM_INTERFACE_ENTRY(IEmailValidator)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
    }

    HRESULT IsValid(BSTR address, VARIANT_BOOL* pVal) override {
        if (!pVal) return E_POINTER;
        std::u16string text(vosk::BstrView(address));
        size_t at = text.find(u'@');
        bool ok = at != std::u16string::npos && text.find(u'@', at + 1) == std::u16string::npos &&
                  ValidLocal(text.substr(0, at)) && ValidDomain(text.substr(at + 1));
        *pVal = ok ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    IUnknown* m_pUnkMarshaler = nullptr;
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_EmailValidator, CEmailValidator)
OBJECT_ENTRY(CLSID_EPaycheckExtension, CEPaycheckExtension)
OBJECT_ENTRY(CLSID_EAccrExtension, CEAccrExtension)
END_OBJECT_MAP()

}  // namespace
}  // namespace vosk::components

VOSK_SERVER_MODULE(_Module, vosk::components::ObjectMap, &LIBID_VUVEVEVADERIZLib)

// The helper component: current totals of an employee within the company's report range.
#include "outside/components/common/record.h"
#include "outside/components/help/VoskHelp.h"
#include "platform/atl/servermodule.h"

CComModule _Module;

namespace vosk_midl_VOSKEMPLOYEELib {
const vosk::tlb::Library* Tables();
}
namespace vosk_midl_VOSKHELPLib {
const vosk::tlb::Library* Tables();
}

namespace vosk::components {

const vosk::tlb::Library* const* ServerLibraries(int* count) {
    static const vosk::tlb::Library* const libs[] = {vosk_midl_VOSKHELPLib::Tables(),
                                                     vosk_midl_VOSKEMPLOYEELib::Tables()};
    *count = 2;
    return libs;
}

namespace {

class CHECurrent : public CRecordEntity<CHECurrent, IKVTHECurrent>,
                   public CComCoClass<CHECurrent, &CLSID_HECurrent> {
public:
    DECLARE_REGISTRY_RESOURCEID(101)
    VOSK_RECORD_COM_MAP(CHECurrent, IKVTHECurrent)
    static const RecordDesc& Desc() { return DescOf("VoskHelp.HECurrent"); }

    VOSK_RECORD_TEXT(ID, "ID")
    VOSK_RECORD_TEXT(det, "det")
    VOSK_RECORD_TEXT(detCode, "detCode")
    VOSK_RECORD_LONG(process, "process")
    VOSK_RECORD_DOUBLE(hours, "hours")
    VOSK_RECORD_DOUBLE(amount, "amount")
    VOSK_RECORD_DOUBLE(taxableWages, "taxableWages")

    // Listings keep to the company's report range: the process numbers from its first to its
    // last. A caller that names the runs itself (the employee, with the range its company object
    // holds) gives them as its filter; without one, the company's stored range applies.
    CString BuildBulkLoadSQL(const char* filter, const char* order) override {
        std::string given = filter ? filter : "";
        if (!given.empty() && given != "0") return CKVTEntityBase::BuildBulkLoadSQL(given.c_str(), order);
        std::string range =
            "process BETWEEN (SELECT c.reptFromProcess FROM Company c WHERE c.co = HECurrent.co) AND "
            "(SELECT c.reptToProcess FROM Company c WHERE c.co = HECurrent.co)";
        return CKVTEntityBase::BuildBulkLoadSQL(range.c_str(), order);
    }
};

// An empty collection that an employee record fills with its current totals.
class CHECurrentCollection : public CRecordCollectionBase,
                             public CComCoClass<CHECurrentCollection, &CLSID_HECurrentCollection> {
public:
    DECLARE_REGISTRY_RESOURCEID(102)
    HRESULT FinalConstruct() {
        m_classId = u"VoskHelp.HECurrent";
        return CRecordCollectionBase::FinalConstruct();
    }
};

// The quarterly data of a company for a period. Its reporting name and address are the company's
// own; its tax record is the company's tax of the first code, in force on the period end.
class CHQtrData : public CComObjectRootEx<CComMultiThreadModel>,
                  public IDispatchImpl<IKVTHQtrData, &IID_IKVTHQtrData, nullptr, 1, 0, CComponentTypeInfoHolder>,
                  public CComCoClass<CHQtrData, &CLSID_HQtrData> {
public:
    DECLARE_REGISTRY_RESOURCEID(103)
    BEGIN_COM_MAP(CHQtrData)
    COM_INTERFACE_ENTRY(IKVTHQtrData)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void FinalRelease() { ReleaseAll(); }

    HRESULT Init(IDispatch*, IDispatch* pCompany, DATE periodEnd, BSTR tax1, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                 BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, IDispatch*) override {
        if (!pCompany) return E_POINTER;
        Reset();
        IKVTEntity* company = nullptr;
        HRESULT hr = pCompany->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&company));
        if (FAILED(hr)) return hr;
        m_company = company;
        Hold(m_companyObject, pCompany);
        m_periodEnd = periodEnd;
        m_tax = BstrToAnsi(tax1);
        return S_OK;
    }
    HRESULT get_TaxCode(IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        if (!m_company) return E_POINTER;
        VARIANT taxes;
        VariantInit(&taxes);
        HRESULT hr = Member(m_company, u"TaxCodes", DISPATCH_PROPERTYGET, nullptr, 0, &taxes);
        if (FAILED(hr)) return hr;
        if (taxes.vt != VT_DISPATCH || !taxes.pdispVal) {
            VariantClear(&taxes);
            return E_POINTER;
        }
        VARIANT args[2];  // in reverse order: the date, then the code
        VariantInit(&args[0]);
        args[0].vt = VT_DATE;
        args[0].date = m_periodEnd;
        VariantInit(&args[1]);
        args[1].vt = VT_BSTR;
        args[1].bstrVal = AnsiBstr(m_tax);
        VARIANT tax;
        VariantInit(&tax);
        hr = Member(taxes.pdispVal, u"ItemByKeyDate", DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, 2, &tax);
        VariantClear(&args[1]);
        VariantClear(&taxes);
        if (FAILED(hr)) return hr;
        if (tax.vt != VT_DISPATCH || !tax.pdispVal) {
            VariantClear(&tax);
            return E_POINTER;
        }
        *pVal = tax.pdispVal;  // the reference moves to the caller
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override { return CompanyField("name", pVal); }
    HRESULT get_Address1(BSTR* pVal) override { return CompanyField("address1", pVal); }
    HRESULT get_Address2(BSTR* pVal) override { return CompanyField("address2", pVal); }
    HRESULT get_City(BSTR* pVal) override { return CompanyField("city", pVal); }
    HRESULT get_State(BSTR* pVal) override { return CompanyField("state", pVal); }
    HRESULT get_Zip(BSTR* pVal) override { return CompanyField("zip", pVal); }
    HRESULT get_system(IDispatch** pVal) override { return Out(m_system, pVal); }
    HRESULT put_system(IDispatch* newVal) override { return Hold(m_system, newVal); }
    HRESULT get_periodEnd(DATE* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = m_periodEnd;
        return S_OK;
    }
    HRESULT put_periodEnd(DATE newVal) override {
        m_periodEnd = newVal;
        return S_OK;
    }
    HRESULT get_taxSched(IDispatch** pVal) override { return Out(m_taxSched, pVal); }
    // The schedule's tax codes (its TaxCodeSet's Codes, a comma list) give the tax TaxCode reads: the
    // first of them. A schedule without them leaves the tax as it was.
    HRESULT put_taxSched(IDispatch* newVal) override {
        HRESULT hr = Hold(m_taxSched, newVal);
        if (FAILED(hr) || !newVal) return hr;
        VARIANT set;
        VariantInit(&set);
        if (SUCCEEDED(Member(newVal, u"TaxCodeSet", DISPATCH_PROPERTYGET, nullptr, 0, &set)) && set.vt == VT_DISPATCH &&
            set.pdispVal) {
            VARIANT codes;
            VariantInit(&codes);
            if (SUCCEEDED(Member(set.pdispVal, u"Codes", DISPATCH_PROPERTYGET, nullptr, 0, &codes)) &&
                codes.vt == VT_BSTR) {
                std::string list = BstrToAnsi(codes.bstrVal);
                std::string first = list.substr(0, list.find(','));
                while (!first.empty() && first.back() == ' ') first.pop_back();
                while (!first.empty() && first.front() == ' ') first.erase(0, 1);
                if (!first.empty()) m_tax = first;
            }
            VariantClear(&codes);
        }
        VariantClear(&set);
        return S_OK;
    }
    HRESULT get_progress(IDispatch** pVal) override { return Out(m_progress, pVal); }
    HRESULT put_progress(IDispatch* newVal) override { return Hold(m_progress, newVal); }
    HRESULT get_company(IDispatch** pVal) override { return Out(m_companyObject, pVal); }
    // The company as given; its name, address and tax come from it when it is a record
    // (IKVTEntity). Null forgets the company.
    HRESULT put_company(IDispatch* newVal) override {
        IKVTEntity* company = nullptr;
        if (newVal && FAILED(newVal->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&company))))
            company = nullptr;
        Reset();
        m_company = company;
        return Hold(m_companyObject, newVal);
    }

private:
    void Reset() {
        if (m_company) m_company->Release();
        m_company = nullptr;
    }
    void ReleaseAll() {
        Reset();
        for (IDispatch** p : {&m_system, &m_taxSched, &m_progress, &m_companyObject}) {
            if (*p) (*p)->Release();
            *p = nullptr;
        }
    }
    static HRESULT Hold(IDispatch*& member, IDispatch* value) {
        if (value) value->AddRef();
        if (member) member->Release();
        member = value;
        return S_OK;
    }
    static HRESULT Out(IDispatch* member, IDispatch** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = member;
        if (member) member->AddRef();
        return S_OK;
    }
    HRESULT CompanyField(const char* name, BSTR* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        if (!m_company) return E_POINTER;
        BSTR field = AnsiBstr(name);
        HRESULT hr = m_company->get_Field(field, pVal);
        SysFreeString(field);
        return hr;
    }
    // A late-bound member call on `object`; `args` in reverse order as DISPPARAMS keeps them.
    static HRESULT Member(IDispatch* object, const char16_t* member, WORD flags, VARIANT* args, UINT count,
                          VARIANT* result) {
        LPOLESTR name = const_cast<LPOLESTR>(member);
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        if (FAILED(hr)) return hr;
        DISPPARAMS params{args, nullptr, count, 0};
        return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    }

    IKVTEntity* m_company = nullptr;
    IDispatch* m_system = nullptr;    // counted
    IDispatch* m_taxSched = nullptr;  // counted
    IDispatch* m_progress = nullptr;  // counted
    IDispatch* m_companyObject = nullptr;  // counted: the company as given to put_company
    DATE m_periodEnd = 0;
    std::string m_tax;
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_HECurrent, CHECurrent)
OBJECT_ENTRY(CLSID_HECurrentCollection, CHECurrentCollection)
OBJECT_ENTRY(CLSID_HQtrData, CHQtrData)
END_OBJECT_MAP()

}  // namespace
}  // namespace vosk::components

VOSK_SERVER_MODULE(_Module, vosk::components::ObjectMap, &LIBID_VOSKHELPLib)

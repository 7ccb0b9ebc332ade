// The quarterly data of a company for a period (qtrdata.h).
//
// The quarter runs from the first day of the period end's quarter to the period end; its checks
// are the company's history of checks dated within it. A tax line keeps its subject wages in its
// hours (else its taxable column, else its rate), its taxable wages (those within the tax's wage
// base) in its taxable column, else its rate, and the tax in its amount, as the quarterly wage
// file reads them. What the quarter still owes of a tax is the sum of its liabilities dated in
// the quarter that no deposit took (CTaxLiability.depositId empty).
#include "outside/components/help/qtrdata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "outside/kvtmisc/dates.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::components {

namespace {

constexpr LONG kTaxIndexes = 15;

// A late-bound member call on `object`; `args` in reverse order as DISPPARAMS keeps them.
HRESULT Member(IDispatch* object, const char16_t* member, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS params{args, nullptr, count, 0};
    return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

std::string TextMember(IDispatch* object, const char16_t* member) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(Member(object, member, DISPATCH_PROPERTYGET, nullptr, 0, &v))) return std::string();
    std::string text;
    if (v.vt == VT_BSTR) text = BstrToAnsi(v.bstrVal);
    VariantClear(&v);
    return text;
}

IDispatch* ObjectMember(IDispatch* object, const char16_t* member) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(Member(object, member, DISPATCH_PROPERTYGET, nullptr, 0, &v))) return nullptr;
    if (v.vt != VT_DISPATCH) {
        VariantClear(&v);
        return nullptr;
    }
    return v.pdispVal;  // the reference moves to the caller
}

std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One employee of a page: the identity and figures of one row.
class CHQtrEmployee : public CComObjectRootEx<CComMultiThreadModel>,
                      public IDispatchImpl<IKVTHQtrEmployee, &IID_IKVTHQtrEmployee, nullptr, 1, 0,
                                           CComponentTypeInfoHolder> {
public:
    BEGIN_COM_MAP(CHQtrEmployee)
    COM_INTERFACE_ENTRY(IKVTHQtrEmployee)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_ID(BSTR* pVal) override { return OutText(row.id, pVal); }
    HRESULT get_SSN(BSTR* pVal) override { return OutText(row.ssn, pVal); }
    HRESULT get_FirstName(BSTR* pVal) override { return OutText(row.first, pVal); }
    HRESULT get_LastName(BSTR* pVal) override { return OutText(row.last, pVal); }
    HRESULT get_MiddleInitial(BSTR* pVal) override { return OutText(row.middle.substr(0, 1), pVal); }
    HRESULT get_Wages(LONG i, double* pVal) override { return At(row.wages, i, pVal); }
    HRESULT get_Taxable(LONG i, double* pVal) override { return At(row.taxable, i, pVal); }
    HRESULT get_Withheld(LONG i, double* pVal) override { return At(row.withheld, i, pVal); }

    QtrEmployeeRow row;

private:
    static HRESULT At(const std::vector<double>& values, LONG i, double* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = i >= 1 && static_cast<std::size_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : 0;
        return S_OK;
    }
};

}  // namespace

void CHQtrData::FinalRelease() {
    Reset();
    for (IDispatch** p : {&m_system, &m_companyObject, &m_taxSched, &m_definition, &m_progress, &m_preparer})
        if (*p) {
            (*p)->Release();
            *p = nullptr;
        }
}

void CHQtrData::Reset() {
    if (m_company) m_company->Release();
    m_company = nullptr;
    m_read = false;
}

HRESULT CHQtrData::Keep(IDispatch** member, IDispatch* value) {
    if (value) value->AddRef();
    if (*member) (*member)->Release();
    *member = value;
    return S_OK;
}

HRESULT CHQtrData::Give(IDispatch* member, IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = member;
    if (member) member->AddRef();
    return S_OK;
}

HRESULT CHQtrData::Fail(HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_HQtrData, d ? d : u"", 0, nullptr, IID_IKVTHQtrData, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CHQtrData::Init(IDispatch*, IDispatch* pCompany, DATE periodEnd, BSTR tax1, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                        BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, IDispatch*) {
    if (!pCompany) return E_POINTER;
    IKVTEntity* record = nullptr;
    HRESULT hr = pCompany->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&record));
    if (FAILED(hr)) return Fail(hr, "The quarterly data's company is a company record.");
    record->Release();
    hr = put_company(pCompany);
    if (FAILED(hr)) return hr;
    m_periodEnd = periodEnd;
    m_tax = BstrToAnsi(tax1);
    return S_OK;
}

// The company as given; its name, address, taxes and quarter come from it when it is a record
// (IKVTEntity). Null forgets the company.
HRESULT CHQtrData::put_company(IDispatch* newVal) {
    IKVTEntity* company = nullptr;
    if (newVal && FAILED(newVal->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&company))))
        company = nullptr;
    Reset();
    m_company = company;
    return Keep(&m_companyObject, newVal);
}

HRESULT CHQtrData::put_periodEnd(DATE newVal) {
    m_periodEnd = std::floor(newVal);
    m_read = false;
    return S_OK;
}
HRESULT CHQtrData::get_periodEnd(DATE* pVal) { return OutDate(m_periodEnd, pVal); }

// The schedule's tax codes (its TaxCodeSet's Codes, a comma list) give the tax TaxCode reads, and
// tax 1 when no task definition names the taxes: the first of them. A schedule without them
// leaves the tax as it was.
HRESULT CHQtrData::put_taxSched(IDispatch* newVal) {
    Keep(&m_taxSched, newVal);
    if (!newVal) return S_OK;
    if (IDispatch* set = ObjectMember(newVal, u"TaxCodeSet")) {
        const std::string list = TextMember(set, u"Codes");
        set->Release();
        const std::string first = Trim(list.substr(0, list.find(',')));
        if (!first.empty()) m_tax = first;
    }
    m_read = false;
    return S_OK;
}

HRESULT CHQtrData::put_TaskDefinition(IDispatch* newVal) {
    Keep(&m_definition, newVal);
    m_codes.assign(1, std::string());
    if (newVal) {
        if (IDispatch* set = ObjectMember(newVal, u"TaxCodeSet")) {
            std::stringstream in(TextMember(set, u"Codes"));
            set->Release();
            std::string code;
            while (std::getline(in, code, ',') && m_codes.size() <= static_cast<std::size_t>(kTaxIndexes))
                m_codes.push_back(Trim(code));
        }
    }
    m_read = false;
    return S_OK;
}

std::string CHQtrData::CodeAt(LONG i) const {
    if (i >= 1 && static_cast<std::size_t>(i) < m_codes.size()) return m_codes[static_cast<std::size_t>(i)];
    if (i == 1 && m_codes.size() <= 1) return m_tax;
    return std::string();
}

HRESULT CHQtrData::put_FirstPageCapacity(LONG newVal) {
    m_firstCapacity = newVal < 0 ? 0 : newVal;
    return S_OK;
}
HRESULT CHQtrData::put_NextPageCapacity(LONG newVal) {
    m_nextCapacity = newVal < 0 ? 0 : newVal;
    return S_OK;
}
HRESULT CHQtrData::put_Position(LONG newVal) {
    m_position = newVal < 1 ? 1 : newVal;
    return S_OK;
}

HRESULT CHQtrData::Read() {
    if (m_read) return S_OK;
    if (!m_company) return Fail(E_POINTER, "The quarterly data has no company.");
    if (m_periodEnd == 0) return Fail(E_INVALIDARG, "The quarterly data has no period end.");
    BSTR dsnText = nullptr;
    HRESULT hr = m_company->get_DSN(&dsnText);
    if (FAILED(hr)) return hr;
    const std::string dsn = BstrToAnsi(dsnText);
    SysFreeString(dsnText);
    const std::string co = TextMember(m_company, u"co");
    const COleDateTime end(m_periodEnd);
    const DATE from = FirstDayInQuarter(end);
    const std::string range = " >= " + SqlDate(from) + " AND h.checkDate < " + SqlDate(m_periodEnd + 1);

    std::vector<TaxFigures> figures(static_cast<std::size_t>(kTaxIndexes) + 1);
    std::vector<QtrEmployeeRow> employees;
    try {
        std::string codeList;
        for (LONG i = 1; i <= kTaxIndexes; ++i) {
            const std::string code = CodeAt(i);
            if (code.empty()) continue;
            codeList += (codeList.empty() ? "" : ", ") + SqlText(code);
            auto owed = SelectRows(dsn, "SELECT SUM(amount) FROM CTaxLiability WHERE co = " + SqlText(co) +
                                            " AND tcode = " + SqlText(code) + " AND depositId IS NULL AND checkDate >= " +
                                            SqlDate(from) + " AND checkDate < " + SqlDate(m_periodEnd + 1));
            if (!owed.empty()) figures[static_cast<std::size_t>(i)].owed = std::atof(owed[0][0].c_str());
        }
        if (!codeList.empty()) {
            auto rows = SelectRows(
                dsn,
                "SELECT h.id, d.detCode, SUM(ISNULL(d.hours, ISNULL(d.taxable, ISNULL(d.rate, 0)))), "
                "SUM(ISNULL(d.taxable, ISNULL(d.rate, 0))), SUM(ISNULL(d.amount, 0)), MAX(e.ssn), MAX(e.firstname), "
                "MAX(e.lastname), MAX(e.middlename) "
                "FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) "
                "LEFT JOIN EInfo e ON e.co = h.co AND e.ID = h.id "
                "WHERE h.co = " + SqlText(co) + " AND h.checkDate" + range + " AND d.det = 'T' AND d.detCode IN (" +
                    codeList + ") GROUP BY h.id, d.detCode ORDER BY h.id, d.detCode");
            for (const auto& row : rows) {
                auto at = std::find_if(employees.begin(), employees.end(),
                                       [&](const QtrEmployeeRow& e) { return e.id == row[0]; });
                if (at == employees.end()) {
                    QtrEmployeeRow e;
                    e.id = row[0];
                    e.ssn = row[5];
                    e.first = row[6];
                    e.last = row[7];
                    e.middle = row[8];
                    e.wages.assign(static_cast<std::size_t>(kTaxIndexes) + 1, 0);
                    e.taxable = e.wages;
                    e.withheld = e.wages;
                    employees.push_back(std::move(e));
                    at = employees.end() - 1;
                }
                for (LONG i = 1; i <= kTaxIndexes; ++i) {
                    if (Upper(CodeAt(i)) != Upper(row[1])) continue;
                    const auto k = static_cast<std::size_t>(i);
                    at->wages[k] += std::atof(row[2].c_str());
                    at->taxable[k] += std::atof(row[3].c_str());
                    at->withheld[k] += std::atof(row[4].c_str());
                    figures[k].subject += std::atof(row[2].c_str());
                    figures[k].taxable += std::atof(row[3].c_str());
                    figures[k].withheld += std::atof(row[4].c_str());
                }
            }
        }
    } catch (CException* e) {
        return Fail(E_FAIL, "The quarter of company " + co + " could not be read: " + TakeExceptionText(e));
    }
    // The forms list the employees with wages of tax 1, by name and SSN.
    employees.erase(std::remove_if(employees.begin(), employees.end(),
                                   [](const QtrEmployeeRow& e) { return e.wages.size() < 2 || e.wages[1] == 0; }),
                    employees.end());
    std::stable_sort(employees.begin(), employees.end(), [](const QtrEmployeeRow& a, const QtrEmployeeRow& b) {
        const std::string ka = Upper(a.last) + '\x1f' + Upper(a.first) + '\x1f' + a.ssn;
        const std::string kb = Upper(b.last) + '\x1f' + Upper(b.first) + '\x1f' + b.ssn;
        return ka < kb;
    });
    m_figures = std::move(figures);
    m_employees = std::move(employees);
    m_read = true;
    return S_OK;
}

HRESULT CHQtrData::get_RecordCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    HRESULT hr = Read();
    if (FAILED(hr)) return hr;
    *pVal = static_cast<LONG>(m_employees.size());
    return S_OK;
}

// The pages the employees take: the first page holds FirstPageCapacity of them (none for a totals
// page), each further page NextPageCapacity; always at least one page.
HRESULT CHQtrData::get_PageCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    HRESULT hr = Read();
    if (FAILED(hr)) return hr;
    const LONG records = static_cast<LONG>(m_employees.size());
    LONG pages = 1;
    if (records > m_firstCapacity && m_nextCapacity > 0)
        pages += (records - m_firstCapacity + m_nextCapacity - 1) / m_nextCapacity;
    *pVal = pages;
    return S_OK;
}

HRESULT CHQtrData::get_Employee(LONG n, IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    HRESULT hr = Read();
    if (FAILED(hr)) return hr;
    if (n < 1) return S_OK;
    const LONG before = m_position <= 1 ? 0 : m_firstCapacity + (m_position - 2) * m_nextCapacity;
    const LONG capacity = m_position <= 1 ? m_firstCapacity : m_nextCapacity;
    const LONG index = before + n - 1;
    if (n > capacity || index >= static_cast<LONG>(m_employees.size())) return S_OK;
    CComObject<CHQtrEmployee>* made = nullptr;
    hr = NewObject(&made);
    if (FAILED(hr)) return hr;
    made->row = m_employees[static_cast<std::size_t>(index)];
    *pVal = made;
    return S_OK;
}

HRESULT CHQtrData::get_PeriodNumber(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_periodEnd == 0 ? 0 : Quarter(COleDateTime(m_periodEnd));
    return S_OK;
}

HRESULT CHQtrData::get_DueDate(DATE* pVal) {
    if (!pVal) return E_POINTER;
    const COleDateTime end(m_periodEnd);
    int year = end.GetYear(), month = end.GetMonth() + 2;
    if (month > 12) {
        month -= 12;
        ++year;
    }
    COleDateTime firstAfter;
    firstAfter.SetDate(year, month, 1);
    *pVal = static_cast<DATE>(firstAfter) - 1;
    return S_OK;
}

HRESULT CHQtrData::get_TaxRecord(LONG i, IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!m_company) return Fail(E_POINTER, "The quarterly data has no company.");
    const std::string code = CodeAt(i);
    if (code.empty()) return S_OK;
    HRESULT hr = TaxInForce(u"Taxes", code, pVal);
    if (hr == E_POINTER) return Fail(E_FAIL, "The company has no tax record " + code + ".");
    return hr;
}

// The company's record of a tax code in force on the period end, from its collection `list`;
// E_POINTER when the company answers none.
HRESULT CHQtrData::TaxInForce(const char16_t* list, const std::string& code, IDispatch** pVal) {
    IDispatch* taxes = ObjectMember(m_company, list);
    if (!taxes) return E_POINTER;
    VARIANT args[2];  // in reverse order: the date, then the code
    VariantInit(&args[0]);
    args[0].vt = VT_DATE;
    args[0].date = m_periodEnd;
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = AnsiBstr(code);
    VARIANT tax;
    VariantInit(&tax);
    HRESULT hr = Member(taxes, u"ItemByKeyDate", DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, 2, &tax);
    VariantClear(&args[1]);
    taxes->Release();
    if (FAILED(hr)) return hr;
    if (tax.vt != VT_DISPATCH || !tax.pdispVal) {
        VariantClear(&tax);
        return E_POINTER;
    }
    *pVal = tax.pdispVal;  // the reference moves to the caller
    return S_OK;
}

#define VOSK_QTR_FIGURE(Name, field)                                                   \
    HRESULT CHQtrData::get_##Name(LONG i, double* pVal) {                              \
        if (!pVal) return E_POINTER;                                                   \
        *pVal = 0;                                                                     \
        HRESULT hr = Read();                                                           \
        if (FAILED(hr)) return hr;                                                     \
        if (i >= 1 && i <= kTaxIndexes) *pVal = m_figures[static_cast<std::size_t>(i)].field; \
        return S_OK;                                                                   \
    }
VOSK_QTR_FIGURE(TaxAmount, owed)
VOSK_QTR_FIGURE(TaxFigure1, taxable)
VOSK_QTR_FIGURE(TaxFigure2, subject)
VOSK_QTR_FIGURE(TaxWithheld, withheld)
#undef VOSK_QTR_FIGURE

HRESULT CHQtrData::get_TaxCode(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!m_company) return E_POINTER;
    return TaxInForce(u"TaxCodes", m_tax, pVal);
}

HRESULT CHQtrData::CompanyField(const char* name, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!m_company) return E_POINTER;
    BSTR field = AnsiBstr(name);
    HRESULT hr = m_company->get_Field(field, pVal);
    SysFreeString(field);
    return hr;
}

}  // namespace vosk::components

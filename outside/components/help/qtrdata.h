// The quarterly data of a company for a period ("VoskHelp.HQtrData"): the reporting name and
// address, and for the quarterly filing steps the quarter's figures of the taxes of a task
// definition's tax code set, its employees page by page, and what the quarter still owes.
#pragma once

#include <string>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/help/VoskHelp.h"

namespace vosk::components {

// One employee's quarter as the forms list it.
struct QtrEmployeeRow {
    std::string id, ssn, first, last, middle;
    std::vector<double> wages, taxable, withheld;  // per tax index, from 1 (index 0 unused)
};

class CHQtrData : public CComObjectRootEx<CComMultiThreadModel>,
                  public IDispatchImpl<IKVTHQtrData, &IID_IKVTHQtrData, nullptr, 1, 0, CComponentTypeInfoHolder>,
                  public ISupportErrorInfo,
                  public CComCoClass<CHQtrData, &CLSID_HQtrData> {
public:
    DECLARE_REGISTRY_RESOURCEID(103)
    BEGIN_COM_MAP(CHQtrData)
    COM_INTERFACE_ENTRY(IKVTHQtrData)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease();
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    HRESULT Init(IDispatch*, IDispatch* pCompany, DATE periodEnd, BSTR tax1, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                 BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, IDispatch*) override;
    HRESULT get_TaxCode(IDispatch** pVal) override;
    HRESULT get_Name(BSTR* pVal) override { return CompanyField("name", pVal); }
    HRESULT get_Address1(BSTR* pVal) override { return CompanyField("address1", pVal); }
    HRESULT get_Address2(BSTR* pVal) override { return CompanyField("address2", pVal); }
    HRESULT get_City(BSTR* pVal) override { return CompanyField("city", pVal); }
    HRESULT get_State(BSTR* pVal) override { return CompanyField("state", pVal); }
    HRESULT get_Zip(BSTR* pVal) override { return CompanyField("zip", pVal); }

    HRESULT put_system(IDispatch* newVal) override { return Keep(&m_system, newVal); }
    HRESULT get_system(IDispatch** pVal) override { return Give(m_system, pVal); }
    HRESULT put_company(IDispatch* newVal) override;
    HRESULT get_company(IDispatch** pVal) override { return Give(m_companyObject, pVal); }
    HRESULT put_periodEnd(DATE newVal) override;
    HRESULT get_periodEnd(DATE* pVal) override;
    HRESULT put_taxSched(IDispatch* newVal) override;
    HRESULT get_taxSched(IDispatch** pVal) override { return Give(m_taxSched, pVal); }
    HRESULT put_TaskDefinition(IDispatch* newVal) override;
    HRESULT get_TaskDefinition(IDispatch** pVal) override { return Give(m_definition, pVal); }
    HRESULT put_progress(IDispatch* newVal) override { return Keep(&m_progress, newVal); }
    HRESULT get_progress(IDispatch** pVal) override { return Give(m_progress, pVal); }
    HRESULT put_Preparer(IDispatch* newVal) override { return Keep(&m_preparer, newVal); }
    HRESULT get_Preparer(IDispatch** pVal) override { return Give(m_preparer, pVal); }
    HRESULT put_FirstPageCapacity(LONG newVal) override;
    HRESULT get_FirstPageCapacity(LONG* pVal) override { return OutLong(m_firstCapacity, pVal); }
    HRESULT put_NextPageCapacity(LONG newVal) override;
    HRESULT get_NextPageCapacity(LONG* pVal) override { return OutLong(m_nextCapacity, pVal); }
    HRESULT put_Position(LONG newVal) override;
    HRESULT get_Position(LONG* pVal) override { return OutLong(m_position, pVal); }
    // The definition's tax code set numbers the taxes 1 to 15: TaxRecord(i) is the company's tax
    // record in force, TaxFigure1(i) and TaxFigure2(i) the quarter's taxable and subject wages,
    // TaxWithheld(i) its tax, TaxAmount(i) its liabilities of the quarter that no deposit took.
    // RecordCount counts the employees with wages of tax 1 (by name and SSN); Employee(n) is the
    // n-th of the page at Position; PeriodNumber is the quarter; DueDate the last day of the month
    // after the period end.
    HRESULT get_PageCount(LONG* pVal) override;
    HRESULT get_RecordCount(LONG* pVal) override;
    HRESULT get_Employee(LONG n, IDispatch** pVal) override;
    HRESULT get_PeriodNumber(LONG* pVal) override;
    HRESULT get_DueDate(DATE* pVal) override;
    HRESULT get_CurrentTax(IDispatch** pVal) override { return get_TaxRecord(1, pVal); }
    HRESULT get_TaxRecord(LONG i, IDispatch** pVal) override;
    HRESULT get_TaxAmount(LONG i, double* pVal) override;
    HRESULT get_TaxFigure1(LONG i, double* pVal) override;
    HRESULT get_TaxFigure2(LONG i, double* pVal) override;
    HRESULT get_TaxWithheld(LONG i, double* pVal) override;

private:
    struct TaxFigures {
        double owed = 0, taxable = 0, subject = 0, withheld = 0;
    };
    void Reset();
    HRESULT CompanyField(const char* name, BSTR* pVal);
    static HRESULT Keep(IDispatch** member, IDispatch* value);
    static HRESULT Give(IDispatch* member, IDispatch** pVal);
    HRESULT Fail(HRESULT hr, const std::string& text);
    // The quarter's figures and employees, read once after a change of company, period or
    // definition.
    HRESULT Read();
    std::string CodeAt(LONG i) const;
    HRESULT TaxInForce(const char16_t* list, const std::string& code, IDispatch** pVal);

    IDispatch* m_system = nullptr;      // counted, each of them
    IKVTEntity* m_company = nullptr;
    IDispatch* m_companyObject = nullptr;  // the company as given
    IDispatch* m_taxSched = nullptr;
    IDispatch* m_definition = nullptr;
    IDispatch* m_progress = nullptr;
    IDispatch* m_preparer = nullptr;
    DATE m_periodEnd = 0;
    std::string m_tax;  // the code Init was given, or the schedule's first
    std::vector<std::string> m_codes;  // the tax code set, from index 1 (index 0 unused)
    LONG m_firstCapacity = 0, m_nextCapacity = 0, m_position = 1;
    bool m_read = false;
    std::vector<TaxFigures> m_figures;  // per index
    std::vector<QtrEmployeeRow> m_employees;
};

}  // namespace vosk::components

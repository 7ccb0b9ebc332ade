// The company's quick-list helper as the employee's lists ask for it. Kept apart from the
// employee's own sources: the company's generated interfaces and the employee's runtime declare
// some of the same outside interfaces.
#include "employee/master/EmployeeCompanyHelper.h"

#include "outside/components/company/VoskCompany.h"

namespace vosk::employee {

HRESULT CompanyQuickListHelper(IKVTEntity* company, IDispatch** helper) {
    if (!company || !helper) return E_POINTER;
    *helper = nullptr;
    IKVTCompany* own = nullptr;
    if (FAILED(company->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&own))) || !own)
        return E_NOINTERFACE;
    const HRESULT hr = own->get_QLHelper(helper);
    own->Release();
    if (FAILED(hr) && *helper) {
        (*helper)->Release();
        *helper = nullptr;
    }
    return hr;
}

}  // namespace vosk::employee

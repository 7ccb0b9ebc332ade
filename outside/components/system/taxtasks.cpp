// The installation's tax tasks (taxtasks.h).
#include "outside/components/system/taxtasks.h"

namespace vosk::components {

HRESULT CSTaxTasks::Fail(HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_STaxTasks, d ? d : u"", 0, nullptr, IID_IKVTSTaxTasks, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CSTaxTasks::PayrollFinished(BSTR co, DATE checkDate, BSTR note) {
    std::string company = BstrToAnsi(co);
    while (!company.empty() && company.back() == ' ') company.pop_back();
    if (company.empty()) return Fail(E_INVALIDARG, "A finished payroll is recorded for a company.");
    if (checkDate == 0)
        return Fail(E_INVALIDARG, "The finished payroll of company " + company + " has no check date.");
    try {
        auto rows = SelectRows(Dsn(), "SELECT COUNT(*) FROM Company WHERE co = " + SqlText(company));
        if (rows.empty() || rows[0][0] == "0")
            return Fail(E_INVALIDARG, "Company " + company + " does not exist; its payroll was not recorded.");
        ExecuteStatement(Dsn(), "INSERT INTO STaxTaskPayroll (co, checkDate, note) VALUES (" + SqlText(company) + ", " +
                                    SqlDate(checkDate) + ", " + SqlText(BstrToAnsi(note)) + ")");
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to record the finished payroll of company " + company +
                                " for the tax tasks: " + TakeExceptionText(e));
    }
    return S_OK;
}

}  // namespace vosk::components

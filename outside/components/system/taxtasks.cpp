// The installation's tax tasks (taxtasks.h).
#include "outside/components/system/taxtasks.h"

#include <cmath>
#include <set>
#include <sstream>

namespace vosk::components {

namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

std::string LowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The entries of a comma list, trimmed, empty ones left out.
std::vector<std::string> CommaList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trimmed(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

std::string QuotedList(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + SqlText(item);
    return out;
}

}  // namespace

HRESULT CSTaxText::Make(const std::string& text, IKVTSTaxCodeSet** out) {
    *out = nullptr;
    CComObject<CSTaxText>* made = nullptr;
    HRESULT hr = NewObject(&made);
    if (FAILED(hr)) return hr;
    made->m_text = text;
    *out = made;
    return S_OK;
}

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

HRESULT CSTaxTasks::GetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) {
    if (!ppdisp) return E_POINTER;
    *ppdisp = nullptr;
    if (!m_system) return Fail(E_POINTER, "The tax tasks were not handed out by a system object.");
    const std::string type = LowerText(BstrToAnsi(bstrEntityType));
    const std::string key = BstrToAnsi(bstrEntityID);
    if (type == "vosksystem.staxtask") return LoadKept<CSTaxTask>(bstrEntityID, nMode, "There is no tax task " + key + ".", ppdisp);
    if (type == "vosksystem.staxformdef")
        return LoadKept<CSTaxFormDef>(bstrEntityID, nMode, "There is no tax form " + key + ".", ppdisp);
    return Fail(E_INVALIDARG, "The tax tasks hand out no record of the class " + BstrToAnsi(bstrEntityType) + ".");
}

std::string CSTaxTasks::TaskListCondition(const std::string& co, DATE periodEnd, LONG full, LONG mini, LONG non,
                                          LONG includeDone, LONG includeLocal, const std::string& coSet,
                                          const std::string& taskCode, const std::string& copyType,
                                          const std::string& taxCode) {
    const std::string end = SqlDate(std::floor(periodEnd));
    std::string where = "periodEnd = " + end;
    if (!co.empty()) {
        where += " AND co = " + SqlText(co);
    } else if (!coSet.empty()) {
        auto companies = CommaList(coSet);
        where += companies.empty() ? std::string(" AND 1 = 0") : " AND co IN (" + QuotedList(companies) + ")";
    }
    const std::string taxService = "SELECT co FROM CService WHERE serviceCode = 'Tax' AND startDate <= " + end +
                                   " AND (endDate IS NULL OR endDate >= " + end + ")";
    if (full) where += " AND co IN (" + taxService + " AND serviceLevel = 'Full')";
    if (mini) where += " AND co IN (" + taxService + " AND serviceLevel = 'Mini')";
    if (non) where += " AND co NOT IN (" + taxService + " AND serviceLevel IN ('Full', 'Mini'))";
    if (!includeDone) where += " AND status <> 'Done'";
    if (!taskCode.empty()) where += " AND taskCode = " + SqlText(taskCode);
    if (!copyType.empty()) where += " AND copyType = " + SqlText(copyType);
    if (!includeLocal || !taxCode.empty()) {
        // The task codes whose definition in force on the period end is local, and those whose tax
        // code set holds the tax code.
        std::set<std::string> local, ofTax;
        auto rows = SelectRows(Dsn(), "SELECT taskCode, isLocal, taxCodes FROM STaxTaskDef WHERE startDate <= " + end +
                                          " AND (endDate IS NULL OR endDate >= " + end + ")");
        const std::string wanted = LowerText(taxCode);
        for (const auto& row : rows) {
            if (row[1] != "0" && !row[1].empty()) local.insert(row[0]);
            for (const auto& code : CommaList(row[2]))
                if (LowerText(code) == wanted) ofTax.insert(row[0]);
        }
        if (!includeLocal && !local.empty())
            where += " AND taskCode NOT IN (" + QuotedList({local.begin(), local.end()}) + ")";
        if (!taxCode.empty())
            where += ofTax.empty() ? std::string(" AND 1 = 0")
                                   : " AND taskCode IN (" + QuotedList({ofTax.begin(), ofTax.end()}) + ")";
    }
    return where;
}

HRESULT CSTaxTasks::GetTaskList(BSTR, BSTR co, DATE periodEnd, LONG fullTaxOnly, LONG miniTaxOnly, LONG nonTaxOnly,
                                LONG includeDone, LONG includeLocal, BSTR coSet, BSTR taskCode, BSTR copyType,
                                BSTR taxCode, IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    if (!m_system) return Fail(E_POINTER, "The tax tasks were not handed out by a system object.");
    if (periodEnd == 0) return Fail(E_INVALIDARG, "A task list is read for a period end.");
    std::string where;
    try {
        where = TaskListCondition(Trimmed(BstrToAnsi(co)), periodEnd, fullTaxOnly, miniTaxOnly, nonTaxOnly, includeDone,
                                  includeLocal, BstrToAnsi(coSet), Trimmed(BstrToAnsi(taskCode)),
                                  Trimmed(BstrToAnsi(copyType)), Trimmed(BstrToAnsi(taxCode)));
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to read the task definitions: " + TakeExceptionText(e));
    }
    return LoadRecords<CSTaxTask>(m_system, where, ppVal, "ORDER BY co, taskCode, copyType, taskId");
}

HRESULT CSTaxTasks::packageTasks(BSTR co, DATE periodEnd, LONG fullTaxOnly, LONG miniTaxOnly, LONG nonTaxOnly,
                                 LONG includeDone, BSTR coSet, BSTR package, BSTR copyType, LONG includeLocal,
                                 IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    if (!m_system) return Fail(E_POINTER, "The tax tasks were not handed out by a system object.");
    if (periodEnd == 0) return Fail(E_INVALIDARG, "The tasks of a tax package are read for a period end.");
    std::string where;
    try {
        where = TaskListCondition(Trimmed(BstrToAnsi(co)), periodEnd, fullTaxOnly, miniTaxOnly, nonTaxOnly, includeDone,
                                  includeLocal, BstrToAnsi(coSet), "", Trimmed(BstrToAnsi(copyType)), "");
    } catch (CException* e) {
        return Fail(E_FAIL, "Unable to read the task definitions: " + TakeExceptionText(e));
    }
    // Task codes compare without regard to letter case in the database.
    const auto codes = CommaList(BstrToAnsi(package));
    if (!codes.empty()) where += " AND taskCode IN (" + QuotedList(codes) + ")";
    return LoadRecords<CSTaxTask>(m_system, where, ppVal, "ORDER BY co, taskCode, copyType, taskId");
}

HRESULT CSTaxTasks::GetTaskDefinitions(BSTR bstrCondition, IKVTCollection** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    if (!m_system) return Fail(E_POINTER, "The tax tasks were not handed out by a system object.");
    return LoadRecords<CSTaxTaskDef>(m_system, Trimmed(BstrToAnsi(bstrCondition)), ppVal,
                                     "ORDER BY taskCode, startDate");
}

}  // namespace vosk::components

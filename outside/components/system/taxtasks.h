// The installation's tax tasks: what they are told of the payrolls companies finish.
#pragma once

#include <string>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

// IKVTSTaxTasks on a data source. Each finished payroll is a row of STaxTaskPayroll (company,
// check date, when it was finished, the caller's note), written on the thread's framework
// connection so that a caller's transaction covers it.
class CSTaxTasks : public CComObjectRootEx<CComMultiThreadModel>,
                   public IDispatchImpl<IKVTSTaxTasks, &IID_IKVTSTaxTasks, nullptr, 1, 0, CComponentTypeInfoHolder>,
                   public ISupportErrorInfo,
                   public CComCoClass<CSTaxTasks, &CLSID_STaxTasks> {
public:
    DECLARE_REGISTRY_RESOURCEID(127)
    BEGIN_COM_MAP(CSTaxTasks)
    COM_INTERFACE_ENTRY(IKVTSTaxTasks)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    // The data source the rows go to (the settings' one when none is given).
    void SetDsn(const std::string& dsn) { m_dsn = dsn; }

    // Refuses an empty company, a company the installation does not have and a missing check date.
    HRESULT PayrollFinished(BSTR co, DATE checkDate, BSTR note) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    std::string Dsn() const { return m_dsn.empty() ? SettingsDsn() : m_dsn; }
    std::string m_dsn;
};

}  // namespace vosk::components

// The script runner of a company: runs the procedures of the company's VBScript text in our
// script engine. The text is compiled once per runner, on the first call; a procedure is called
// with the system, company, employee and entity objects as its four arguments.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "outside/components/common/record.h"
#include "employee/idl/timelimit.h"
#include "outside/components/company/VoskCompany.h"
#include "platform/script/activscp.h"

namespace vosk::components {

class ScriptHost;
class ScriptOutline;

class CVBScriptRunner
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<IKVTSVBScript, &IID_IKVTSVBScript, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo {
public:
    CVBScriptRunner();
    ~CVBScriptRunner();

    BEGIN_COM_MAP(CVBScriptRunner)
    COM_INTERFACE_ENTRY(IKVTSVBScript)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease();

    // The company whose texts receive script errors when a call names none.
    void SetCompany(IKVTCompany* company);
    // How long one call into the script (a procedure, an event, a calculation code) may run, in
    // seconds; 0 or less gives kDefaultTimeLimit. Past it the script stops, whatever its On
    // Error says, and the call fails with kScriptTimedOut: "Script error in <procedure>: The
    // script ran longer than its time limit of <n> seconds", the line where it stopped beside.
    void SetTimeLimit(LONG seconds);
    // The same default as the paycheck script host's: a payroll must not hang on a script.
    static constexpr LONG kDefaultTimeLimit = IPayScriptTimeLimit::kDefaultSeconds;

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // S_OK with the procedure's value; S_FALSE when the script has no such procedure (or no
    // text); a failure when the script cannot be compiled or fails while it runs, its texts then
    // set as the company's LastError ("Script error in <procedure>: <description>") and
    // LastErrorExtended (line and source text).
    HRESULT CallFunction(BSTR bstrFunction, IKVTSystem* pSystem, IKVTCompany* pCompany,
                         IKVTEmployee* pEmployee, IKVTEntity* pEntity, VARIANT* pResult) override;
    HRESULT get_Script(BSTR* pVal) override;
    HRESULT put_Script(BSTR newVal) override;
    HRESULT HasFunction(BSTR bstrFunction, LONG* pVal) override;
    // Runs the script's procedure named after the event with (system, company, employee,
    // paycheck): S_OK when it ran, S_FALSE when the script has none, a failure as CallFunction's.
    HRESULT FireEvent(BSTR bstrEvent, IDispatch* pSystem, IDispatch* pCompany, IDispatch* pEmployee,
                      IDispatch* pPaycheck) override;
    // Runs the calculation code (an "S_" procedure of the script) with (system, company,
    // employee, paycheck, line, record): S_OK when it ran, S_FALSE when the script has no such
    // procedure (the line stays as it is), a failure as CallFunction's.
    HRESULT RunCalcCode(BSTR bstrCode, IDispatch* pSystem, IDispatch* pCompany, IDispatch* pEmployee,
                        IDispatch* pPaycheck, IDispatch* pLine, IDispatch* pRecord) override;
    // The progress object that also receives the texts of script failures (AddError); null for
    // none.
    HRESULT SetProgress(IDispatch* pProgress, LONG nFlags) override;

private:
    // Calls the procedure `name` with the objects as its arguments, in order.
    // Whether a call of the procedure returns S_FALSE without running: no text, or a procedure
    // the text is known not to define.
    bool Skips(BSTR name);
    // The outline of the runner's text (what its engines found defined); m_lock held.
    ScriptOutline& Outline();
    HRESULT Run(BSTR name, IKVTCompany* company, std::initializer_list<IDispatch*> objects, VARIANT* pResult);
    // Compiles the text on first use; false (with texts in error/detail) when it cannot.
    bool Ready(std::string* error, std::string* detail);
    HRESULT Failed(IKVTCompany* company, HRESULT hr, const std::string& error, const std::string& detail);
    HRESULT Report(IKVTCompany* company, HRESULT hr, const std::string& error, const std::string& detail);

    std::recursive_mutex m_lock;
    std::u16string m_script;
    std::unique_ptr<ScriptHost> m_host;
    std::shared_ptr<ScriptOutline> m_outline;  // of m_script; taken on first use
    IKVTCompany* m_company = nullptr;
    IDispatch* m_progress = nullptr;
    LONG m_timeLimit = kDefaultTimeLimit;  // seconds
    IUnknown* m_pUnkMarshaler = nullptr;
};

}  // namespace vosk::components

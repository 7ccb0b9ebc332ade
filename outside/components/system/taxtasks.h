// The installation's tax tasks: what they are told of the payrolls companies finish, the task
// definitions with their forms, the tasks of each company and period, and their actions.
#pragma once

#include <string>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"
#include "outside/kvtmisc/classid.h"

namespace vosk::components {

inline constexpr UINT IDR_SSCHEDULEDFORM = 190;
inline constexpr UINT IDR_STAXTASKDEF = 191;
inline constexpr UINT IDR_STAXTASK = 192;
inline constexpr UINT IDR_STAXTASKACTION = 193;

// One text of a task definition (its tax code set or a script) as the steps read it: Codes.
class CSTaxText : public CComObjectRootEx<CComMultiThreadModel>,
                  public IDispatchImpl<IKVTSTaxCodeSet, &IID_IKVTSTaxCodeSet, nullptr, 1, 0, CComponentTypeInfoHolder>,
                  public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CSTaxText)
    COM_INTERFACE_ENTRY(IKVTSTaxCodeSet)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    HRESULT get_Codes(BSTR* pVal) override { return OutText(m_text, pVal); }

    // A new text object holding `text`.
    static HRESULT Make(const std::string& text, IKVTSTaxCodeSet** out);

private:
    std::string m_text;
};

// A form a definition may produce (STaxScheduledForm), below its definition.
class CSScheduledForm : public CRecordEntity<CSScheduledForm, IKVTSScheduledForm>,
                        public CComCoClass<CSScheduledForm, &CLSID_SScheduledForm> {
public:
    VOSK_RECORD_CLASS(CSScheduledForm, IKVTSScheduledForm, "VoskSystem.SScheduledForm", IDR_SSCHEDULEDFORM)
    VOSK_RECORD_TEXT(FormCode, "formCode")
    VOSK_RECORD_TEXT(Condition, "condition")
};

// A task definition (STaxTaskDef). Its texts are handed out as text objects; its scheduled forms
// in their position order.
class CSTaxTaskDef : public CRecordEntity<CSTaxTaskDef, IKVTSTaxTaskDef>,
                     public CComCoClass<CSTaxTaskDef, &CLSID_STaxTaskDef> {
public:
    VOSK_RECORD_CLASS(CSTaxTaskDef, IKVTSTaxTaskDef, "VoskSystem.STaxTaskDef", IDR_STAXTASKDEF)
    VOSK_RECORD_TEXT(TaskCode, "taskCode")
    VOSK_RECORD_TEXT(Description, "description")
    VOSK_RECORD_TEXT(Frequency, "frequency")
    VOSK_RECORD_TEXT(JobClass, "jobClass")
    VOSK_RECORD_TEXT(FilingMethod, "filingMethod")
    VOSK_RECORD_TEXT(DepositExpression, "depositExpression")
    VOSK_RECORD_LONG(IsLocal, "isLocal")
    HRESULT get_TaxCodeSet(IKVTSTaxCodeSet** pVal) override { return TextObject("taxCodes", pVal); }
    HRESULT get_NeedsScript(IKVTSTaxCodeSet** pVal) override { return TextObject("needsScript", pVal); }
    HRESULT get_Script(IKVTSTaxCodeSet** pVal) override { return TextObject("script", pVal); }
    HRESULT get_AuditScript(IKVTSTaxCodeSet** pVal) override { return TextObject("auditScript", pVal); }
    HRESULT get_ScheduledForms(IKVTCollection** pVal) override {
        return LoadRecords<CSScheduledForm>(this, "", pVal, "ORDER BY position");
    }

private:
    HRESULT TextObject(const char* column, IKVTSTaxCodeSet** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string text;
        HRESULT hr = Call([&] {
            text = Text(column);
            return S_OK;
        });
        return FAILED(hr) ? hr : CSTaxText::Make(text, pVal);
    }
};

// A company's task of one period (STaxTask).
class CSTaxTask : public CRecordEntity<CSTaxTask, IKVTSTaxTask>, public CComCoClass<CSTaxTask, &CLSID_STaxTask> {
public:
    VOSK_RECORD_CLASS(CSTaxTask, IKVTSTaxTask, "VoskSystem.STaxTask", IDR_STAXTASK)
    VOSK_RECORD_TEXT(TaskId, "taskId")
    VOSK_RECORD_TEXT(Co, "co")
    VOSK_RECORD_PUT_TEXT(Co, "co")
    VOSK_RECORD_TEXT(TaskCode, "taskCode")
    VOSK_RECORD_PUT_TEXT(TaskCode, "taskCode")
    VOSK_RECORD_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_PUT_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_TEXT(Frequency, "frequency")
    VOSK_RECORD_PUT_TEXT(Frequency, "frequency")
    VOSK_RECORD_TEXT(JobClass, "jobClass")
    VOSK_RECORD_PUT_TEXT(JobClass, "jobClass")
    VOSK_RECORD_TEXT(CopyType, "copyType")
    VOSK_RECORD_PUT_TEXT(CopyType, "copyType")
    VOSK_RECORD_TEXT(Status, "status")
    VOSK_RECORD_PUT_TEXT(Status, "status")
    VOSK_RECORD_TEXT(LastResult, "lastResult")
    VOSK_RECORD_PUT_TEXT(LastResult, "lastResult")
    VOSK_RECORD_TEXT(lastAction, "lastResult")
    VOSK_RECORD_PUT_TEXT(lastAction, "lastResult")
    HRESULT get_Caption(BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string caption;
        HRESULT hr = Call([&] {
            caption = Text("taskCode");
            const std::string copyType = Text("copyType");
            if (!copyType.empty()) caption += " (" + copyType + ")";
            return S_OK;
        });
        return FAILED(hr) ? hr : OutText(caption, pVal);
    }
    // A new task (made by ProgID, as the schedule's expansion makes them) is given a key of its
    // own when it has none.
    HRESULT ImplSaveChanges() override {
        int isNew = 0;
        ImplGetIsNewObject(&isNew);
        if (isNew && Text("taskId").empty()) {
            std::string key = CreateGuid().GetString();
            if (key.size() > 2 && key.front() == '{' && key.back() == '}') key = key.substr(1, key.size() - 2);
            HRESULT hr = PutFieldText("taskId", key);
            if (FAILED(hr)) return hr;
        }
        return CRecordEntity<CSTaxTask, IKVTSTaxTask>::ImplSaveChanges();
    }
};

// What a step did to a task (STaxTaskAction), below its task.
class CSTaxTaskAction : public CRecordEntity<CSTaxTaskAction, IKVTSTaxTaskAction>,
                        public CComCoClass<CSTaxTaskAction, &CLSID_STaxTaskAction> {
public:
    VOSK_RECORD_CLASS(CSTaxTaskAction, IKVTSTaxTaskAction, "VoskSystem.STaxTaskAction", IDR_STAXTASKACTION)
    VOSK_RECORD_TEXT(ActionId, "actionId")
    VOSK_RECORD_TEXT(Action, "action")
    VOSK_RECORD_PUT_TEXT(Action, "action")
    VOSK_RECORD_TEXT(Details, "details")
    VOSK_RECORD_PUT_TEXT(Details, "details")
    VOSK_RECORD_TEXT(jobProperties, "details")
    VOSK_RECORD_PUT_TEXT(jobProperties, "details")
    VOSK_RECORD_TEXT(Message, "message")
    VOSK_RECORD_PUT_TEXT(Message, "message")
    VOSK_RECORD_TEXT(note, "message")
    VOSK_RECORD_PUT_TEXT(note, "message")
    VOSK_RECORD_TEXT(FormData, "formData")
    VOSK_RECORD_PUT_TEXT(FormData, "formData")
};

inline constexpr UINT IDR_STAXFORMFIELD = 197;
inline constexpr UINT IDR_STAXFORMDEF = 198;

// A field of a quarterly form (STaxFormField), below its form.
class CSTaxFormField : public CRecordEntity<CSTaxFormField, IKVTSTaxFormField>,
                       public CComCoClass<CSTaxFormField, &CLSID_STaxFormField> {
public:
    VOSK_RECORD_CLASS(CSTaxFormField, IKVTSTaxFormField, "VoskSystem.STaxFormField", IDR_STAXFORMFIELD)
    VOSK_RECORD_LONG(Number, "number")
    VOSK_RECORD_TEXT(Expression, "expression")
    VOSK_RECORD_LONG(NotStored, "notStored")
    VOSK_RECORD_LONG(X, "x")
    VOSK_RECORD_LONG(Y, "y")
    VOSK_RECORD_TEXT(Format, "format")
    VOSK_RECORD_LONG(IsNumeric, "isNumeric")
    VOSK_RECORD_LONG(Decimals, "decimals")
    VOSK_RECORD_LONG(PrintZero, "printZero")
    VOSK_RECORD_LONG(IsDate, "isDate")
    VOSK_RECORD_DOUBLE(Multiplier, "multiplier")
    VOSK_RECORD_LONG(Rotation, "rotation")
};

// A quarterly form (STaxFormDef) with its fields in number order.
class CSTaxFormDef : public CRecordEntity<CSTaxFormDef, IKVTSTaxFormDef>,
                     public CComCoClass<CSTaxFormDef, &CLSID_STaxFormDef> {
public:
    VOSK_RECORD_CLASS(CSTaxFormDef, IKVTSTaxFormDef, "VoskSystem.STaxFormDef", IDR_STAXFORMDEF)
    VOSK_RECORD_TEXT(FormCode, "formCode")
    VOSK_RECORD_TEXT(Description, "description")
    VOSK_RECORD_LONG(PageMode, "pageMode")
    VOSK_RECORD_LONG(PageCapacity, "pageCapacity")
    VOSK_RECORD_TEXT(MacroFile, "macroFile")
    VOSK_RECORD_TEXT(AgencyMacroFile, "agencyMacroFile")
    VOSK_RECORD_LONG(Landscape, "landscape")
    HRESULT get_Fields(IKVTCollection** pVal) override {
        return LoadRecords<CSTaxFormField>(this, "", pVal, "ORDER BY number");
    }
};

// IKVTSTaxTasks on a data source. Each finished payroll is a row of STaxTaskPayroll (company,
// check date, when it was finished, the caller's note), written on the thread's framework
// connection so that a caller's transaction covers it. The tasks and definitions it hands out
// are records below the system object that made it.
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

    void FinalRelease() {
        if (m_system) m_system->Release();
        m_system = nullptr;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    // The data source the rows go to (the settings' one when none is given).
    void SetDsn(const std::string& dsn) { m_dsn = dsn; }
    // The system object the records handed out stand below (a reference is kept).
    void SetSystem(IKVTEntity* system) {
        if (system) system->AddRef();
        if (m_system) m_system->Release();
        m_system = system;
    }

    // Refuses an empty company, a company the installation does not have and a missing check date.
    HRESULT PayrollFinished(BSTR co, DATE checkDate, BSTR note) override;
    // "VoskSystem.STaxTask" by key loads a task (failing, naming the key, for a key of no task);
    // "VoskSystem.STaxFormDef" a form definition with its fields in number order. An action
    // ("VoskSystem.STaxTaskAction", Parent the task) saved below its task is found again by the
    // task's GetEntity with its ActionId.
    HRESULT GetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) override;
    // The tasks of the period end, in company, task code, copy type and key order. `reserved` is
    // not read. A non-empty `co` takes its company, else a non-empty `coSet` (a comma list) its
    // companies. The three flags take the companies whose "Tax" service (CService) on the period
    // end is at level "Full", "Mini", or neither. includeDone 0 leaves out the "Done" tasks,
    // includeLocal 0 the tasks whose definition in force is local (isLocal). taskCode, copyType
    // (letter case ignored) and taxCode (a code of the definition's TaxCodeSet) choose when not
    // empty.
    HRESULT GetTaskList(BSTR reserved, BSTR co, DATE periodEnd, LONG fullTaxOnly, LONG miniTaxOnly, LONG nonTaxOnly,
                        LONG includeDone, LONG includeLocal, BSTR coSet, BSTR taskCode, BSTR copyType, BSTR taxCode,
                        IKVTCollection** ppVal) override;
    // The definitions (STaxTaskDef) a SQL condition selects; an open end is 2100-12-31, so
    // "startDate <= d and d <= endDate" finds it. A definition's TaxCodeSet, Script, AuditScript
    // and NeedsScript are text objects (Codes), its ScheduledForms (FormCode, Condition) in
    // position order.
    HRESULT GetTaskDefinitions(BSTR bstrCondition, IKVTCollection** ppVal) override;
    // GetTaskList's selection without task code or tax code, and with `package` (a comma list of
    // task codes, letter case ignored; empty: every task code) choosing the tasks of a package.
    HRESULT packageTasks(BSTR co, DATE periodEnd, LONG fullTaxOnly, LONG miniTaxOnly, LONG nonTaxOnly,
                         LONG includeDone, BSTR coSet, BSTR package, BSTR copyType, LONG includeLocal,
                         IKVTCollection** ppVal) override;
    HRESULT GetTaskRows(BSTR bstrCondition, IKVTCollection** ppVal) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    // A record of class C by key, below the system; `missing` is the failure of a key of none.
    template <class C>
    HRESULT LoadKept(BSTR key, LONG mode, const std::string& missing, IDispatch** ppdisp) {
        CComObject<C>* record = nullptr;
        HRESULT hr = NewObject(&record);
        if (FAILED(hr)) return hr;
        _com_ptr_t<IKVTEntity> held(record->Self(), false);
        hr = record->put_Mode(mode);
        if (SUCCEEDED(hr)) hr = record->put_Parent(m_system);
        if (SUCCEEDED(hr)) hr = record->Load(key, 0);
        if (FAILED(hr)) return hr;
        LONG isNew = 0;
        record->get_IsNewObject(&isNew);
        if (isNew) return Fail(E_INVALIDARG, missing);
        *ppdisp = held.Detach();
        return S_OK;
    }
    std::string Dsn() const { return m_dsn.empty() ? SettingsDsn() : m_dsn; }
    // The condition of the task list over STaxTask (see GetTaskList).
    std::string TaskListCondition(const std::string& co, DATE periodEnd, LONG full, LONG mini, LONG non,
                                  LONG includeDone, LONG includeLocal, const std::string& coSet,
                                  const std::string& taskCode, const std::string& copyType,
                                  const std::string& taxCode);
    std::string m_dsn;
    IKVTEntity* m_system = nullptr;  // counted
};

}  // namespace vosk::components

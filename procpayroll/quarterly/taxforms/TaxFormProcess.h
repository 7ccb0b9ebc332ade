// CTaxFormProcess: the tax-form processing engine. One engine serves one job step (the quarterly
// task processor builds it on its stack with the system object) and works through the step's
// tasks one after the other: LoadTask brings the task, its definition, company, period, quarterly
// data object and script runner up to date (reloading only what changed since the task before),
// then Process evaluates the task's audit formula, fills the pages of the forms that apply or
// posts the task's tax payment, and records the outcome as an action on the task.
//
// Every outside object (the task service and its tasks, definitions and form definitions, the
// company and its records, the quarterly data object "VoskHelp.HQtrData", the script runner
// "VoskSystem.SVBScript") is reached by member name. A null member where one is needed raises
// _com_error(E_POINTER); an outside failure raises _com_error; only the guards the operations
// name catch them.
//
// The engine writes its own step lines with UpdateItem, detail lines with UpdateInfo, problems
// with AddWarning and AddError, each message as the system has always worded it.
//
// Page block: one entry per filled page, key the page number left-padded with "0" to four digits
// ("0001", across all forms of the task), value the packed page: "TaxFormCode" and one entry per
// field number.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"
#include "platform/print/Canvas.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "procpayroll/quarterly/taxforms/PclFile.h"
#include "procpayroll/run/Late.h"

namespace vosk::procpayroll::quarterly {

struct PrintFilledField;

class CTaxFormProcess {
public:
    explicit CTaxFormProcess(IDispatch* system);
    ~CTaxFormProcess();
    CTaxFormProcess(const CTaxFormProcess&) = delete;
    CTaxFormProcess& operator=(const CTaxFormProcess&) = delete;

    // ---- set-up and state
    void SetProgress(IKVTProgress* progress);
    // The preparer code; the preparer record is read again on its next use.
    void SetPreparer(const CString& code);
    // A code other than the stored one (case-sensitive) drops the company.
    void SetCompanyCode(const CString& code);
    void SetPeriodEnd(const COleDateTime& periodEnd) { m_periodEnd = periodEnd; }
    // Loads the task of the key unless it is the loaded one (then nothing changes). Raises
    // _com_error for a task, definition or script that cannot be had; the task key then keeps its
    // old value, so the same key runs the whole set-up again.
    void LoadTask(const CString& key);
    // (Re)opens the transaction file of the tax checks; false when it cannot be created.
    bool OpenTransactionFile(const CString& path);

    // ---- accessors
    IDispatchPtr GetSystem() const { return m_system; }
    IDispatchPtr GetTask() const { return m_task; }
    IDispatchPtr GetTaskDefinition() const { return m_taskDef; }
    IDispatchPtr GetQtrHelper() const { return m_qtrData; }
    IKVTProgress* GetProgress() const { return m_progress; }
    IDispatchPtr GetTaxTasks();
    IDispatchPtr GetCompany();
    // The form definition of a code; the last one loaded is kept. An empty code on a new engine
    // answers null without a lookup.
    IDispatchPtr GetFormDef(const CString& formCode);
    // The runner, made and started on first use.
    IDispatchPtr GetScriptRunner();
    // The preparer record of the preparer code (null when there is none), read once per code.
    IDispatchPtr GetPreparer();
    COleDateTime GetPeriodEnd() const { return m_periodEnd; }
    COleDateTime GetCreationTime() const { return m_creationTime; }
    int CopyCount() const { return m_copyCount; }
    int LiveCheckCount() const { return m_liveCheckCount; }
    int RecordCount() const { return m_recordCount; }
    const CString& ActionKind() const { return m_actionKind; }
    const CString& Message() const { return m_message; }
    const CString& AuditFormula() const { return m_auditFormula; }
    const CString& TaskType() const { return m_taskType; }
    bool IsAgencyTask() const { return m_taskType == "Agency"; }
    bool IsAuditTask() const { return m_taskType == "Audit"; }
    bool IsPaymentTask() const { return m_taskType == "Payment"; }

    // ---- the work of one task
    // The audit, then the forms or the payment, then the task's action. True when something was
    // filled or a live check made.
    bool Process(CPropertiesBlock& pages);
    bool EvaluateAudit();
    // 0 filled, 1 not needed, E_FAIL for a continuation form of capacity 0 with no main form
    // before it.
    int ProcessForm(IDispatch* form, IDispatch* next, CPropertiesBlock& pages, int& pageCounter);
    void AddTaskAction(bool success, CPropertiesBlock& pages, int recordCount);
    // Whether the scheduled form is needed for the company and period.
    bool FormApplies(IDispatch* form);
    // The payment of a payment task: the existing deposit, else the deposit expression's amount
    // split into liabilities and deposited; false when the amount or the deposit failed.
    bool ProcessPayment();

    // ---- lookups
    // The page block an earlier action stored; false (the block untouched) for a key of no action.
    bool LoadTaskActionProperties(const CString& actionKey, CPropertiesBlock& properties);
    // Wraps a condition that is not a whole SELECT and replaces the tokens (exact letter case) by
    // the company, period and tax code values. Always true.
    static bool BuildFormSql(const CString& co, const CString& coList, const CString& taxCode,
                             const COleDateTime& periodStart, const COleDateTime& periodEnd, CString& sql);
    // How many copies of the task's forms are printed; never raises a COM error.
    int GetCopiesCount(const CString& co, const CString& taskCode, const CString& copyType,
                       const COleDateTime& periodEnd, IDispatch* system);

    // ---- printing (PrintForm*.cpp): the pages rendered as PCL, drawn once as a page plan
    // Renders the task's pages (the page block) into the open print file `file` (its path
    // `filePath`, where the plan of what was written is saved beside it) as many times as the copy
    // count says, and hands one copy on to FinishFormOutput with `pdfName`; the output step's
    // answer, or empty. A page without its form definition is an error naming the form; any
    // failure leaves none of the working files behind.
    CString PrintForm(CPropertiesBlock& pages, std::ofstream& file, const CString& filePath, const CString& pdfName,
                      IDispatch* job);
    // The plan of the document the last PrintForm rendered (one copy), if it rendered one.
    const std::optional<vosk::forms::PagePlan>& LastPlan() const { return m_lastPlan; }

    // ---- PCL building blocks (PclOutput.cpp)
    // Appends the soft-font files of the "TaxForms" folder to `target`; answers `target`.
    CString AppendSoftFonts(const CString& target);
    // Sends a form's background as permanent macro 20; its identifier text ("20").
    CString SendFormMacro(const CString& macroPath, CPclFile& file);
    // The form macro record: its macro deleted, then defined from the file (or empty for a
    // placeholder path ending in "/" or "xxx.pcl"); false when a real file cannot be read.
    BOOL SendMacroFile(const CString& macroPath, CPclFile& file);
    void DeleteMacro(CPclFile& file);
    // A one-bit BMP as raster macro `macroId` (not permanent); false, nothing written, for a
    // file that is not one or whose rows do not fit it.
    BOOL BitmapToMacro(const CString& bitmapPath, int macroId, CPclFile& file);
    void PrintField(CPclFile& file, IDispatch* field, const CString& value);
    void PrintTextAt(CPclFile& file, long x, long y, long rotation, const char* text);
    void SetPrintDirection(CPclFile& file, long degrees);
    void PlaceMacro(int macroId, int horizontal, int vertical, int direction, CPclFile& file, int gridUnits);
    void WriteDefaultFonts(CPclFile* file);
    // A Code 39 bar code of `value` at (x, y) inches from the logical page: `narrow` dots a thin
    // element (3 when 0), wide ones 2.5 times that, `height` dots tall (75 when 0). A value with
    // a character Code 39 lacks prints nothing, with a warning.
    void PCL3of9(CPclFile& file, const CString& value, double xInches, double yInches, double narrow, double height);
    int MacroSent() const { return m_macroSent; }

    // ---- files (FileCopy.cpp)
    BOOL CopyFileWithRetry(const char* source, BOOL failIfMissing, const char* target, BOOL append);
    void CopyFileList(const std::vector<CString>& sources, BOOL failIfMissing, const std::vector<CString>& targets,
                      BOOL append, BOOL deleteSources, BOOL makeFolders);
    BOOL RemoveFile(const char* path, BOOL failOnError);
    // The path template with its tokens replaced; its folders are made.
    CString BuildOutputPath(IDispatch* company, const CString& formCode, const CString& copyType,
                            const COleDateTime& periodEnd, CString pathTemplate);
    // What waits between the tries of opening a file (milliseconds); a real sleep unless set.
    void SetSleeper(std::function<void(int)> sleeper) { m_sleep = std::move(sleeper); }

    // ---- output steps (QtrFormOutput.cpp)
    CString FinishFormOutput(const CString& formCode, const CString& contentFile, const CString& pdfPath,
                             const CString& softFontFile, IDispatch* job);
    CString PublishToReportsPortal(const CString& pclFile, int convert, const CString& predecessor, IDispatch* job);
    CString SubmitPrintJob(const CString& outputFile, const CString& printer, IDispatch* job, const CString& predecessor);
    // The PDF of a PCL file (named from it when `pdfPath` is empty); true only when the PDF is
    // there and not empty.
    BOOL ConvertPCLTempFileToPDF(CString pclPath, CString& pdfPath);

private:
    void Item(const CString& text);
    void Info(const CString& text);
    void Warning(const CString& text);
    void Error(const CString& text);
    // Evaluates an expression with the script runner.
    _variant_t Evaluate(const CString& expression);
    // Fills one field of a page (17.107's rules); stored values through `values`.
    void FillField(IDispatch* field, IDispatch* values, CPropertiesBlock& page);
    // What decides the signature fields of one PrintForm: whether the company's tax service is
    // full service, and its agent's record (null when it has none).
    struct SignatureContext {
        bool fullService = false;
        IDispatchPtr agent;
    };
    SignatureContext PrepareSignatures(IDispatch* serviceLevels);
    // A field the print step fills from the preparer, agent or signature, by the signing rules.
    void PrintFilledValue(CPclFile& file, IDispatch* field, const PrintFilledField& filled, const CString& formCode,
                          const SignatureContext& context);
    // PrintField with the field's place moved by (dx, dy) of its units.
    void PrintFieldAt(CPclFile& file, IDispatch* field, const CString& value, long dx, long dy);
    // Writes one line to the transaction file, when one is open.
    void WriteTransactionLine(const CString& checkId);
    void CloseTransactionFile();

    int m_copyCount = 0;
    int m_recordCount = 0;
    IDispatchPtr m_system;
    IKVTProgress* m_progress = nullptr;  // counted
    CString m_preparerCode;
    IDispatchPtr m_preparer;
    bool m_preparerRead = false;
    IDispatchPtr m_taxTasks;
    CString m_taskKey;
    IDispatchPtr m_task;
    CString m_companyCode;
    IDispatchPtr m_company;
    COleDateTime m_periodEnd{0.0};
    IDispatchPtr m_qtrData;
    IDispatchPtr m_scriptRunner;
    IDispatchPtr m_taskDef;
    IDispatchPtr m_scheduledForms;
    IDispatchPtr m_formDef;
    CString m_formCode;
    int m_macroSent = 0;
    CString m_taskType;
    CString m_auditFormula;
    CString m_actionKind;
    CString m_message;
    COleDateTime m_creationTime;
    std::unique_ptr<std::ofstream> m_transactionFile;
    int m_liveCheckCount = 0;
    int m_continuation = 0;
    // The form macro record: macro 20 and the file last sent.
    int m_macroId = 20;
    CString m_macroFile;
    std::optional<vosk::forms::PagePlan> m_lastPlan;
    // The form of the page being printed, and the fields of a print without a place on their
    // form, each said once.
    CString m_printingForm;
    std::set<std::string> m_unplacedFields;
    std::function<void(int)> m_sleep;
};

}  // namespace vosk::procpayroll::quarterly

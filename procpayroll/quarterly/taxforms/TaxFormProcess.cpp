// The tax-form engine: construction, task set-up, the audit, the filling of forms, task actions
// and the lookups (TaxFormProcess.h). The payment is in TaxFormPayment.cpp, form applicability in
// TaxFormApplies.cpp, printing in PrintForm.cpp and PclOutput.cpp, files in FileCopy.cpp and the output
// steps in QtrFormOutput.cpp.
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/objbase.h"
#include "platform/mfc/exceptions.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"
#include "procpayroll/quarterly/taxforms/TaxFormNames.h"

namespace vosk::procpayroll::quarterly {

CTaxFormProcess::CTaxFormProcess(IDispatch* system)
    : m_system(system), m_creationTime(COleDateTime::GetCurrentTime()) {}

CTaxFormProcess::~CTaxFormProcess() {
    if (m_scriptRunner) {
        try {
            Call(m_scriptRunner, "Shutdown");
        } catch (const _com_error&) {
        }
    }
    CloseTransactionFile();
    if (m_progress) m_progress->Release();
}

void CTaxFormProcess::SetProgress(IKVTProgress* progress) {
    if (progress) progress->AddRef();
    if (m_progress) m_progress->Release();
    m_progress = progress;
}

void CTaxFormProcess::SetPreparer(const CString& code) {
    m_preparerCode = code;
    m_preparer = nullptr;
    m_preparerRead = false;
}

void CTaxFormProcess::SetCompanyCode(const CString& code) {
    if (code != m_companyCode) m_company = nullptr;
    m_companyCode = code;
}

void CTaxFormProcess::Item(const CString& text) {
    if (m_progress) m_progress->UpdateItem(kvt_bstr_t(text).GetBSTR());
}
void CTaxFormProcess::Info(const CString& text) {
    if (m_progress) m_progress->UpdateInfo(kvt_bstr_t(text).GetBSTR());
}
void CTaxFormProcess::Warning(const CString& text) {
    if (m_progress) m_progress->AddWarning(kvt_bstr_t(text).GetBSTR());
}
void CTaxFormProcess::Error(const CString& text) {
    if (m_progress) m_progress->AddError(kvt_bstr_t(text).GetBSTR());
}

IDispatchPtr CTaxFormProcess::GetTaxTasks() {
    if (!m_taxTasks) m_taxTasks = Object(Use(m_system), "TaxTasks");
    if (!m_taxTasks) _com_issue_error(E_POINTER);
    return m_taxTasks;
}

IDispatchPtr CTaxFormProcess::GetCompany() {
    if (!m_company)
        m_company = Object(Use(m_system), "GetEntity", {Var("VoskCompany.Company"), Var(m_companyCode), LongVar(0)});
    return m_company;
}

IDispatchPtr CTaxFormProcess::GetFormDef(const CString& formCode) {
    if (formCode != m_formCode) {
        IDispatchPtr def = Object(Use(GetTaxTasks()), "GetEntity", {Var("VoskSystem.STaxFormDef"), Var(formCode), LongVar(0)});
        m_formDef = def;
        m_formCode = formCode;
    }
    return m_formDef;
}

IDispatchPtr CTaxFormProcess::GetScriptRunner() {
    if (!m_scriptRunner) {
        IDispatchPtr runner = CreateByProgId("VoskSystem.SVBScript");
        Call(runner, "Init", {_variant_t(static_cast<IDispatch*>(m_progress)), LongVar(1)});
        m_scriptRunner = runner;
    }
    return m_scriptRunner;
}

IDispatchPtr CTaxFormProcess::GetPreparer() {
    if (!m_preparerRead) {
        m_preparerRead = true;
        try {
            m_preparer = Object(Use(Object(Use(m_system), "TaxPreparers")), "ItemByKey", {Var(m_preparerCode)});
        } catch (const _com_error&) {
            m_preparer = nullptr;
        }
    }
    return m_preparer;
}

_variant_t CTaxFormProcess::Evaluate(const CString& expression) {
    return Call(Use(GetScriptRunner()), "Evaluate", {Var(expression)});
}

// ------------------------------------------------------------------------------ task set-up

void CTaxFormProcess::LoadTask(const CString& key) {
    if (key == m_taskKey && m_task) return;
    const CString previousCompany = m_task ? Text(m_task, "Co") : CString();
    IDispatchPtr task = Object(Use(GetTaxTasks()), "GetEntity", {Var("VoskSystem.STaxTask"), Var(key), LongVar(0)});
    m_task = task;
    Use(m_task);
    const CString co = Text(m_task, "Co");
    const CString taskCode = Text(m_task, "TaskCode");
    const COleDateTime periodEnd(Date(m_task, "PeriodEnd"));
    if (m_progress)
        m_progress->UpdateAction(
            kvt_bstr_t(periodEnd.Format("%m/%d/%Y") + " " + co + " " + taskCode).GetBSTR());

    m_taskType = Text(m_task, "CopyType");
    m_copyCount = GetCopiesCount(co, taskCode, m_taskType, periodEnd, m_system);

    const bool newCompany = co != m_companyCode || co != previousCompany;
    const bool newPeriod = static_cast<DATE>(periodEnd) != static_cast<DATE>(m_periodEnd);
    const bool newDefinition = newPeriod || !m_taskDef || taskCode != Text(m_taskDef, "TaskCode");
    if (newCompany) Item("Processing a new Company.");

    if (newDefinition) {
        Item("Getting form definition " + taskCode);
        CString filter;
        filter.Format("taskCode = %s and startDate <= '%s' and '%s' <= endDate",
                      AddQuotesAndCleanup(taskCode).GetString(), SQLDateFormat(periodEnd).GetString(),
                      SQLDateFormat(periodEnd).GetString());
        IDispatchPtr defs = Object(Use(GetTaxTasks()), "GetTaskDefinitions", {Var(filter)});
        m_taskDef = Object(Use(defs), "ItemByIx", {LongVar(0)});
        m_scheduledForms = Object(Use(m_taskDef), "ScheduledForms");
    }
    if (newCompany) {
        Item("Setting Company Information");
        m_qtrData = nullptr;
        SetCompanyCode(co);
    }
    if (newPeriod) SetPeriodEnd(periodEnd);

    if (!m_qtrData) {
        Item("Resetting HQtrData");
        IDispatchPtr data = CreateByProgId("VoskHelp.HQtrData");
        Put(data, "System", _variant_t(static_cast<IDispatch*>(Use(m_system))));
        Put(data, "Company", _variant_t(static_cast<IDispatch*>(Use(GetCompany()))));
        Put(data, "PeriodEnd", DateVar(m_periodEnd));
        Put(data, "TaskDefinition", _variant_t(static_cast<IDispatch*>(Use(m_taskDef))));
        Put(data, "Progress", _variant_t(static_cast<IDispatch*>(m_progress)));
        Put(data, "Preparer", _variant_t(static_cast<IDispatch*>(GetPreparer().GetInterfacePtr())));
        m_qtrData = data;
    } else {
        if (newPeriod) Put(m_qtrData, "PeriodEnd", DateVar(m_periodEnd));
        if (newDefinition) Put(m_qtrData, "TaskDefinition", _variant_t(static_cast<IDispatch*>(Use(m_taskDef))));
    }

    if (newDefinition || newCompany) {
        if (m_scriptRunner) {
            Call(m_scriptRunner, "Shutdown");
            m_scriptRunner = nullptr;
        }
        IDispatchPtr runner = CreateByProgId("VoskSystem.SVBScript");
        CString audit = Text(Use(Object(Use(m_taskDef), "AuditScript")), "Codes");
        audit.TrimLeft();
        CString script = "'SecurityScriptAdded\n" + audit + "\n" + Text(Use(Object(m_taskDef, "Script")), "Codes") + "\n";
        const LONG forms = Long(Use(m_scheduledForms), "Count");
        for (LONG i = 0; i < forms; ++i) {
            CString condition = Text(Use(Object(m_scheduledForms, "ItemByIx", {LongVar(i)})), "Condition");
            if (IsScriptCondition(condition)) script += condition + "\n";
        }
        Call(runner, "Init", {_variant_t(static_cast<IDispatch*>(m_progress)), LongVar(1)});
        m_scriptRunner = runner;
        Call(runner, "AddCode", {Var(script)});
        Call(runner, "AddObject", {Var("qtrHelper"), _variant_t(static_cast<IDispatch*>(Use(m_qtrData))), LongVar(14)});
        m_auditFormula.Empty();
        const int lineEnd = audit.Find('\n');
        if (IsScriptCondition(audit) && lineEnd >= 0) {
            m_auditFormula = audit.Mid(8, lineEnd - 8);
            m_auditFormula.Trim();
        }
    }
    m_actionKind.Empty();
    m_message.Empty();
    m_taskKey = key;
}

bool CTaxFormProcess::OpenTransactionFile(const CString& path) {
    m_liveCheckCount = 0;
    CloseTransactionFile();
    m_transactionFile = std::make_unique<std::ofstream>(path.GetString(), std::ios::binary | std::ios::trunc);
    return m_transactionFile->is_open();
}

void CTaxFormProcess::CloseTransactionFile() {
    if (m_transactionFile && m_transactionFile->is_open()) m_transactionFile->close();
    m_transactionFile.reset();
}

void CTaxFormProcess::WriteTransactionLine(const CString& checkId) {
    if (!m_transactionFile || !m_transactionFile->is_open()) return;
    *m_transactionFile << checkId.GetString() << "\n";
    m_transactionFile->flush();
}

// ------------------------------------------------------------------------------ one task

bool CTaxFormProcess::Process(CPropertiesBlock& pages) {
    if (!EvaluateAudit()) {
        Item("CTaxFormProcess::Process() --> EvaluateAudit returned false.");
        Item(m_message);
        AddTaskAction(false, pages, m_recordCount);
        return false;
    }
    bool success = false;
    LONG formCount = 0;
    if (!IsAuditTask() && !IsPaymentTask()) {
        Item("Processing Forms");
        m_continuation = 0;
        int counter = 1;
        formCount = Long(Use(m_scheduledForms), "Count");
        for (LONG i = 0; i < Long(Use(m_scheduledForms), "Count"); ++i) {
            IDispatchPtr form = Object(m_scheduledForms, "ItemByIx", {LongVar(i)});
            Item("Processing Form " + Text(Use(form), "FormCode"));
            IDispatchPtr next;
            if (i + 1 < Long(m_scheduledForms, "Count")) next = Object(m_scheduledForms, "ItemByIx", {LongVar(i + 1)});
            const int result = ProcessForm(form, next, pages, counter);
            if (result == 0)
                success = true;
            else if (result != 1)
                Item("CTaxFormProcess::Process() --> ProcessForm did not return OK.");
        }
    }
    if (IsPaymentTask()) {
        bool paid = false;
        try {
            paid = ProcessPayment();
        } catch (const _com_error& e) {
            Error("Error generating deposit.");
            Error(GetErrorStringFromException(e));
            m_message = "Error generating deposit";
            AddTaskAction(false, pages, m_recordCount);
            CloseTransactionFile();
            return false;
        }
        if (!paid) {
            Item("CTaxFormProcess::Process() --> ProcessPayment returned false.");
            AddTaskAction(false, pages, m_recordCount);
            CloseTransactionFile();
            return false;
        }
        if (m_liveCheckCount != 0)
            success = true;
        else
            Item("ProcessPayment() is successful but LiveCheckCount = 0");
    }
    CloseTransactionFile();
    if (!success) Item("CTaxFormProcess::Process() --> We did not process anything successfully.");
    if (!IsAuditTask() && !IsPaymentTask() && formCount == 0) {
        // A task without a form to print (an e-file task sent here) has filed nothing: it is not done.
        Error("The task " + Text(Use(m_task), "TaskCode") + " of company " + Text(m_task, "Co") +
              " has no form to print: nothing was filed.");
        m_message = "Nothing was filed: the task has no form to print";
        AddTaskAction(false, pages, m_recordCount);
        return false;
    }
    AddTaskAction(true, pages, m_recordCount);
    return success;
}

bool CTaxFormProcess::EvaluateAudit() {
    if (m_auditFormula.IsEmpty()) return true;
    try {
        Item("Evaluating Audit Formula...");
        CString text = VarText(Evaluate(m_auditFormula));
        m_message = text;
        const CString head = text.Left(2);
        CString rest = text.Mid(2);
        rest.TrimLeft();
        if (head == "W:") {
            m_actionKind = "Warning";
            m_message = rest;
            return true;
        }
        if (head == "A:") {
            m_actionKind = "Error";
            m_message = rest;
            return true;
        }
        if (head == "E:") {
            m_message = rest;
            return false;
        }
        return true;
    } catch (const _com_error& e) {
        if (IsAuditTask()) {
            Info("Error Evaluating Audit Formula");
            m_message = "Error Evaluating Audit Formula";
            return false;
        }
        // A script that fails is no reason to hold the task's forms or payment back, but it is
        // never passed over unseen.
        Warning("The audit formula " + m_auditFormula + " of task " + TextOr(m_task, "TaskCode") + " failed: " +
                GetErrorStringFromException(e) + " The task goes on.");
        return true;
    }
}

int CTaxFormProcess::ProcessForm(IDispatch* form, IDispatch* next, CPropertiesBlock& pages, int& pageCounter) {
    if (!FormApplies(form)) {
        Item("CTaxFormProcess::ProcessForm --> Form Not Needed.");
        return 1;
    }
    const CString formCode = Text(form, "FormCode");
    IDispatchPtr def = GetFormDef(formCode);
    Use(def);
    IDispatchPtr nextDef;
    if (next) nextDef = GetFormDef(Text(next, "FormCode"));
    IDispatchPtr data = m_qtrData;
    Use(data);
    const LONG mode = Long(def, "PageMode");
    const LONG capacity = Long(def, "PageCapacity");
    LONG pagesToFill = 1;
    LONG start = 0;
    bool perPage = false;
    if (mode == 0) {
        if (nextDef && Long(nextDef, "PageCapacity") > 0 && Long(nextDef, "PageMode") == 1)
            Put(data, "NextPageCapacity", LongVar(Long(nextDef, "PageCapacity")));
        Put(data, "FirstPageCapacity", LongVar(capacity));
        Put(data, "Position", LongVar(1));
        m_continuation = 1;
    } else if (mode == 1 && m_continuation) {
        start = 2;
        pagesToFill = Long(data, "PageCount") - 1;
        perPage = true;
    } else if (mode == 1) {
        if (capacity == 0) return E_FAIL;
        Put(data, "FirstPageCapacity", LongVar(capacity));
        Put(data, "NextPageCapacity", LongVar(capacity));
        pagesToFill = Long(data, "PageCount");
        start = 1;
        perPage = true;
    }

    IDispatchPtr fields = Object(def, "Fields");
    IDispatchPtr values =
        Object(Use(GetCompany()), "TaxFormValues", {Var(Text(Use(m_task), "TaskCode")), DateVar(m_periodEnd)});
    for (LONG c = 0; c < pagesToFill; ++c) {
        if (perPage) Put(data, "Position", LongVar(start + c));
        CPropertiesBlock page(nullptr, 10, 0, 1);
        const LONG count = Long(Use(fields), "Count");
        for (LONG f = 0; f < count; ++f) FillField(Use(Object(fields, "ItemByIx", {LongVar(f)})), values, page);
        page.SetAt("TaxFormCode", formCode);
        CString key;
        key.Format("%04d", pageCounter);
        pages.SetAt(key, page.Pack());
        ++pageCounter;
    }
    m_recordCount = Long(data, "RecordCount");
    return 0;
}

void CTaxFormProcess::FillField(IDispatch* field, IDispatch* values, CPropertiesBlock& page) {
    CString key;
    key.Format("%i", static_cast<int>(Long(field, "Number")));
    CString expression = Text(field, "Expression");
    expression.Trim();

    bool stored = true;
    for (std::size_t i = 0; i < kPrintFilledFieldCount && stored; ++i)
        if (expression.CompareNoCase(kPrintFilledFields[i].name) == 0) stored = false;
    if (expression.Left(3) == kUnstoredPrefix) stored = false;
    if (stored && Long(field, "NotStored") != 0) stored = false;

    if (expression.Left(1) == "*") return;
    if (expression.Left(1) == "\"") {
        page.SetAt(key, expression.Mid(1, expression.GetLength() - 2));
        return;
    }
    try {
        IDispatchPtr record;
        const CString taskCode = Text(Use(m_task), "TaskCode");
        if (stored) {
            try {
                record = Object(Use(values), "ItemByKey2", {Var(taskCode), Var(expression)});
            } catch (const _com_error&) {
                record = Object(values, "NewItem");
                Put(Use(record), "Co", Var(Text(Use(GetCompany()), "Co")));
                Put(record, "TaskCode", Var(taskCode));
                Put(record, "Expression", Var(expression));
                Put(record, "PeriodNumber", LongVar(Long(Use(m_qtrData), "PeriodNumber")));
                Put(record, "PeriodEnd", DateVar(m_periodEnd));
                Put(record, "Year", LongVar(m_periodEnd.GetYear()));
                Put(record, "TaxCode", Var(Text(Use(Object(m_qtrData, "CurrentTax")), "TaxCode")));
                Put(record, "Created", DateVar(m_creationTime));
            }
        }
        CString value;
        if (!record || Long(record, "IsNewObject") != 0) {
            _variant_t result = Evaluate(expression);
            if (result.vt == VT_R8) result = _variant_t(round(result.dblVal, 9));
            value = VarText(result);
            if (stored && record) {
                Put(record, "Value", Var(value));
                if (!Text(record, "Expression").IsEmpty()) Call(record, "SaveChanges");
            }
        } else {
            value = Text(record, "Value");
        }
        Info(expression + " = " + value);
        page.SetAt(key, value);
    } catch (const _com_error&) {
        Info(expression + " = NULL");
    }
}

void CTaxFormProcess::AddTaskAction(bool success, CPropertiesBlock& pages, int recordCount) {
    if (!success) m_actionKind = "Error";
    if (m_actionKind.IsEmpty()) m_actionKind = "Done";
    try {
        IDispatchPtr action = CreateByProgId("VoskSystem.STaxTaskAction");
        Put(action, "Parent", _variant_t(static_cast<IDispatch*>(Use(m_task))));
        Put(action, "Action", Var(m_actionKind));
        Put(action, "Message", Var(m_message));
        if (recordCount < 3100) Put(action, "FormData", Var(pages.Pack()));
        Call(action, "SaveChanges");
    } catch (const _com_error&) {
        Error("Failed to add action");
        return;
    }
    try {
        Put(Use(m_task), "Status", Var(m_actionKind));
        Put(m_task, "LastResult", Var(m_message));
        Call(m_task, "SaveChanges");
    } catch (const _com_error&) {
        Error("Failed to update task");
    }
}

// ------------------------------------------------------------------------------ lookups

bool CTaxFormProcess::LoadTaskActionProperties(const CString& actionKey, CPropertiesBlock& properties) {
    IDispatchPtr action = Object(Use(m_task), "GetEntity", {Var("VoskSystem.STaxTaskAction"), Var(actionKey), LongVar(0)});
    if (!action || Long(action, "IsNewObject") == 1) return false;
    properties.Unpack(Text(action, "FormData"));
    return true;
}

bool CTaxFormProcess::BuildFormSql(const CString& co, const CString& coList, const CString& taxCode,
                                   const COleDateTime& periodStart, const COleDateTime& periodEnd, CString& sql) {
    if (sql.GetLength() < 6 || sql.Left(6).CompareNoCase("SELECT") != 0) sql = CString(kFormSqlHead) + sql + ")";
    auto value = [&](TokenValue v) -> CString {
        CString out;
        switch (v) {
            case TokenValue::PeriodEndText: return periodEnd.Format("%m/%d/%Y");
            case TokenValue::CompanyCode: return co;
            case TokenValue::Month: out.Format("%d", periodEnd.GetMonth()); return out;
            case TokenValue::Year: return periodEnd.Format("%Y");
            case TokenValue::QuotedStart: return QuotedSQLDateFormat(periodStart);
            case TokenValue::QuotedEnd: return QuotedSQLDateFormat(periodEnd);
            case TokenValue::Quarter: out.Format("%d", Quarter(periodEnd)); return out;
            case TokenValue::MonthMinus2: out.Format("%d", periodEnd.GetMonth() - 2); return out;
            case TokenValue::MonthMinus1: out.Format("%d", periodEnd.GetMonth() - 1); return out;
            case TokenValue::QuotedTaxCode: return AddQuotesAndCleanup(taxCode);
            case TokenValue::QuotedCompany: return AddQuotesAndCleanup(co);
            case TokenValue::CompanyList: return coList;
        }
        return out;
    };
    // Each position takes the longest token that begins there, with its exact letter case; what
    // replaces a token is not searched again.
    const std::string text = sql.GetString();
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const FormSqlToken* best = nullptr;
        if (text[at] == '[') {
            for (std::size_t t = 0; t < kFormSqlTokenCount; ++t) {
                const std::size_t n = std::strlen(kFormSqlTokens[t].token);
                if (text.compare(at, n, kFormSqlTokens[t].token) == 0 && (!best || n > std::strlen(best->token)))
                    best = &kFormSqlTokens[t];
            }
        }
        if (!best) {
            out += text[at++];
            continue;
        }
        out += value(best->value).GetString();
        at += std::strlen(best->token);
    }
    sql = out.c_str();
    return true;
}

int CTaxFormProcess::GetCopiesCount(const CString& co, const CString& taskCode, const CString& copyType,
                                    const COleDateTime& periodEnd, IDispatch* system) {
    int count = 1;
    try {
        IDispatchPtr company =
            Object(Use(IDispatchPtr(system)), "GetEntity", {Var("VoskCompany.Company"), Var(co), LongVar(0)});
        if (!company) return 1;
        if (copyType == "Client" || copyType == "SB") {
            int client = 1, sb = 1;
            IDispatchPtr user = Object(system, "User");
            CKVTDatabaseConnectionManager connection(Text(system, "DSN"), Text(Use(user), "UserId"));
            try {
                CKVTDatabase* db = connection.GetDatabase();
                db->SetQueryTimeout(0);
                CKVTRecordset rs(db);
                CString sql;
                sql.Format("{call KVT_FilingDispatch_CopiesCount(%s, %s, %s)}", AddQuotesAndCleanup(co).GetString(),
                           AddQuotesAndCleanup(taskCode).GetString(), QuotedSQLDateFormat(periodEnd).GetString());
                rs.Open(sql);
                if (!rs.IsEOF()) {
                    CString text;
                    rs.GetFieldValue(short(0), text);
                    client = std::atoi(text);
                    rs.GetFieldValue(short(1), text);
                    sb = std::atoi(text);
                }
                rs.Close();
            } catch (CDBException* e) {
                e->Delete();
            }
            count = copyType == "Client" ? client : sb;
        }
        IDispatchPtr settings = Object(company, "CopySettings");
        if (settings) {
            const char* member = copyType == "Audit"    ? "AuditCopies"
                                 : copyType == "Test"   ? "TestCopies"
                                 : copyType == "Client" ? "ClientCopies"
                                 : copyType == "SB"     ? "SBCopies"
                                 : copyType == "CPA"    ? "CPACopies"
                                                        : nullptr;
            if (member) count *= Long(settings, member);
        }
    } catch (const _com_error&) {
    }
    return count;
}

}  // namespace vosk::procpayroll::quarterly

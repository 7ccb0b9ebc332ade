#include "procpayroll/yearend/YearEndRun.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/sql/condition.h"
#include "platform/sql/sql.h"
#include "procpayroll/run/Processor.h"

using namespace vosk::procpayroll;

namespace vosk::yearend {

bool YearEndFilterRefused(ProcessorFrame& frame, const CString& filter) {
    if (filter.IsEmpty()) return false;
    const std::string why = vosk::sql::CheckCondition(static_cast<const char*>(filter));
    if (why.empty()) return false;
    CString text;
    text.Format("The employee filter \"%s\" was refused: %s. Nothing was calculated.",
                static_cast<const char*>(filter), why.c_str());
    frame.Error(text);
    frame.Fail();
    return true;
}

IDispatchPtr YearEndLoadCompany(ProcessorFrame& frame) {
    IDispatchPtr company;
    try {
        company = frame.LoadCompany();
        if (company && Long(company, "IsNewObject") == 0) return company;
    } catch (const _com_error& e) {
        // The company may well exist: what failed is the reading of it (a lost connection, a
        // database that cannot answer), and that is what the run says.
        frame.Error("The company " + frame.JobCo() + " could not be read: " + Why(e));
        frame.Fail();
        return nullptr;
    }
    frame.Error("Company not specified or not found");
    frame.Fail();
    return nullptr;
}

void YearEndFinishRun(ProcessorFrame& frame, IDispatch* process, int failedEmployees, bool wholeCompany) {
    if (failedEmployees > 0) {
        CString text;
        text.Format("%d employee(s) could not be calculated.", failedEmployees);
        frame.Error(text);
    }
    if (wholeCompany && !frame.ErrorsLogged()) {
        try {
            const DATE now = COleDateTime::GetCurrentTime();
            SetField(process, "LastCalculated", _variant_t(now, VT_DATE));
            Call(process, "SaveChanges");
        } catch (const _com_error&) {
        }
    }
    frame.End();
}

void YearEndRunFailed(ProcessorFrame& frame, const char* what, const _com_error& e) {
    CString text = e.Description().length() ? CString(static_cast<const char*>(e.Description()))
                                            : CString(e.ErrorMessage());
    frame.Error(CString("Error calculating ") + what + " data: " + text);
    frame.Fail();
}

IDispatchPtr YearEndLoadProcess(IDispatch* system, const CString& processId) {
    IDispatchPtr process =
        Object(system, "GetEntity", {Var("VoskSystem.STaxFormProcess"), Var(processId), _variant_t(LONG(0))});
    if (!process || Long(process, "IsNewObject") != 0) {
        // Named, so that the run's error says which process it looked for.
        ProcessorError(E_INVALIDARG, "VoskProcPayroll",
                       "the tax-form process \"" + processId + "\" does not exist, so there is no period to calculate");
        IErrorInfo* info = nullptr;
        GetErrorInfo(0, &info);
        throw _com_error(E_INVALIDARG, info);
    }
    return process;
}

std::optional<double> YearEndSystemTaxRate(IDispatch* system, const char* code, DATE date) {
    try {
        IDispatchPtr taxCode =
            Object(Use(system), "GetEntity", {Var("VoskSystem.STaxCode"), Var(code), _variant_t(LONG(0))});
        IDispatchPtr tables = Object(Use(taxCode), "TaxTables");
        IDispatchPtr table = Object(Use(tables), "ItemByKeyDate", {Var("N/A"), When(date)});
        if (table && FieldText(table, "filingStatus") == "N/A") return FieldDouble(table, "rate");
    } catch (const _com_error&) {
        // no table in force on the date
    }
    return std::nullopt;
}

std::string YearEndRateMissingText(const char* code, DATE date) {
    return std::string("the system tax code ") + code + " has no \"N/A\" tax table in force on " +
           static_cast<const char*>(COleDateTime(date).Format("%m/%d/%Y")) + ".";
}

IDispatchPtr YearEndNewRecord(IDispatch* company, IDispatch* employee, const char* form, const char* formMode,
                              DATE calculated, DATE periodEnd, const CString& processId) {
    // A collection that holds none of the company's records, so that the new one stands apart
    // from the records it may replace.
    IDispatchPtr none = Object(company, "TaxForms", {Var("1 = 0")});
    IDispatchPtr record = Object(Use(none), "NewItem");
    Use(record);
    Store(record, "co", Var(FieldText(employee, "co")));
    Store(record, "id", Var(FieldText(employee, "ID")));
    Store(record, "calculationDate", When(calculated));
    Store(record, "periodEnd", When(periodEnd));
    Store(record, "taxForm", Var(form));
    Store(record, "formMode", Var(formMode));
    Store(record, "taxFormProcessId", Var(processId));
    return record;
}

bool YearEndSaveRecord(ProcessorFrame& frame, IDispatch* record, IDispatch* replaced, const char* unit) {
    try {
        // The old records go and the new one comes in one transaction on the records' connection.
        vosk::employee::UnitOfWork transaction(frame.Dsn(), unit);
        if (replaced) {
            for (LONG i = Count(replaced) - 1; i >= 0; --i) Call(At(replaced, i), "Delete");
        }
        if (record) Call(record, "SaveChanges");
        transaction.Commit();
        return true;
    } catch (const _com_error&) {
        CString last;
        try {
            if (record) last = Text(record, "LastError");
        } catch (const _com_error&) {
        }
        frame.Error(Fmt("Error saving tax form data.\n\t%s", last));
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(Fmt("Error saving tax form data.\n\t%s", text));
    }
    return false;
}

void YearEndAddEmployeeDates(CPropertiesBlock& block, IDispatch* employee) {
    const std::pair<const char*, const char*> dates[] = {
        {"hiredate", "hireDate"}, {"rehiredate", "rehireDate"}, {"termdate", "termDate"}, {"birthdate", "birthDate"}};
    for (const auto& [key, member] : dates) {
        DATE d = Date(employee, member);
        if (IsGood(COleDateTime(d))) block.SetAtDate(key, d);
    }
}

void YearEndAddEmployeeRates(CPropertiesBlock& block, IDispatch* employee, DATE date) {
    const std::pair<const char*, const char*> rates[] = {
        {"baserate", "BaseRate"}, {"salary", "Salary"}, {"annualsalary", "AnnualSalary"}};
    for (const auto& [key, member] : rates) {
        double value = 0;
        try {
            value = Double(employee, member, {When(date)});
        } catch (const _com_error&) {
            value = 0;  // an employee without that rate
        }
        block.SetAtDouble(key, value);
    }
}

bool YearEndEmployeeIsOwner(IDispatch* employee) {
    _variant_t owner = Call(employee, "FieldV", {Var("owner")});
    return owner.vt != VT_EMPTY && owner.vt != VT_NULL && static_cast<long>(owner) != 0;
}

_variant_t When(DATE d) {
    return _variant_t(d, VT_DATE);
}

CString Fmt(const char* format, const CString& a) {
    CString text;
    text.Format(format, static_cast<const char*>(a));
    return text;
}

CString Fmt(const char* format, const CString& a, const CString& b) {
    CString text;
    text.Format(format, static_cast<const char*>(a), static_cast<const char*>(b));
    return text;
}

bool EndsWith3P(const CString& code) {
    return code.GetLength() >= 2 && code.Right(2) == "3P";
}

void Store(IDispatch* record, const char* name, const _variant_t& value) {
    IKVTEntity* entity = nullptr;
    HRESULT hr = Use(record)->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity));
    if (FAILED(hr) || !entity) _com_issue_error(FAILED(hr) ? hr : E_NOINTERFACE);
    BSTR field = SysAllocString(vosk::AnsiToUtf16(name).c_str());
    hr = entity->put_FieldV(field, value);
    SysFreeString(field);
    entity->Release();
    if (FAILED(hr)) _com_issue_error(hr);
}

LONG Count(IDispatch* collection) {
    return Long(Use(collection), "Count");
}

IDispatchPtr At(IDispatch* collection, LONG i) {
    return Object(Use(collection), "ItemByIx", {_variant_t(i)});
}

CString Why(const _com_error& e) {
    CString text = e.Description().length() ? static_cast<const char*>(e.Description()) : "";
    text.TrimRight("\r\n");
    return text.IsEmpty() ? CString(e.ErrorMessage()) : text;
}

CString ColumnText(const vosk::sql::Value& v) {
    return v.IsNull() ? CString() : CString(v.AsText());
}

int FaultPointPage(const char* prefix) {
    const char* at = std::getenv("VOSK_FAULT_POINT");
    if (!at || std::strncmp(at, prefix, std::strlen(prefix)) != 0) return 0;
    return std::atoi(at + std::strlen(prefix));
}

bool MakeFolderOf(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::filesystem::create_directories(parent, ec);
    return std::filesystem::is_directory(parent, ec);
}

CString SystemPrinterCode(IDispatch* system, const CString& name) {
    try {
        IDispatchPtr printers = Object(system, "Printers");
        IDispatchPtr printer = Object(Use(printers), "ItemByKey", {Var(name)});
        if (!printer) return CString();
        const CString code = FieldText(printer, "printerCode");
        return code.CompareNoCase(name) == 0 ? code.Left(255) : CString();
    } catch (const _com_error&) {
        return CString();
    }
}

void SubmitPrintJob(IDispatch* system, const char* file, const CString& printer) {
    CPropertiesBlock props;
    props.SetAt("Command", "Print");
    props.SetAt("Input", file);
    props.SetAt("Output", printer);
    props.SetAt("Delete", "1");
    props.SetAt("SourceRequired", "");
    IDispatchPtr submitter = Object(system, "JobSubmitter");
    Call(Use(submitter), "SubmitJob",
         {Var("FileHandler"), Var(""), Var(props.Pack()), _variant_t(LONG(0)), Var(""), Var("active")});
}

CString JobIdOf(ProcessorFrame& frame) {
    BSTR text = nullptr;
    HRESULT hr = frame.Job()->get_job(&text);
    if (FAILED(hr)) _com_issue_error(hr);
    CString id = text ? CString(vosk::BstrToAnsi(text).c_str()) : CString();
    SysFreeString(text);
    return id;
}

void StoreJobProperties(ProcessorFrame& frame, const CString& packed, const CString& jobId) {
    BSTR text = vosk::AllocBstrFromAnsi(static_cast<const char*>(packed));
    HRESULT hr = frame.Job()->put_Properties(text);
    SysFreeString(text);
    if (FAILED(hr)) _com_issue_error(hr);
    if (jobId.IsEmpty()) return;
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame.OpenDatabase();
    manager->GetDatabase()->Run("UPDATE SJob SET properties = ? WHERE job = ?",
                                {std::string(static_cast<const char*>(packed)), std::string(static_cast<const char*>(jobId))});
}

void YearEndRunFailed(ProcessorFrame& frame, const char* what, CException* e) {
    CString text = GetErrorStringFromException(e);
    e->Delete();
    frame.Error(CString("Error calculating ") + what + " data: " + text);
    frame.Fail();
}

}  // namespace vosk::yearend

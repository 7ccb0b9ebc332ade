#include "procpayroll/run/RecalcTaxables.h"

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/ProgressHolder.h"
#include "procpayroll/run/QueryTimeout.h"

using namespace vosk::procpayroll;

namespace {

constexpr const char* kYtdProgId = "VoskProcPayroll.UpdateYTD";

_variant_t AsArg(IDispatch* object) {
    return _variant_t(object, true);
}

// The paycheck's two error texts, as warnings.
void LastErrors(ProcessorFrame& frame, IDispatch* check) {
    for (const char* member : {"LastError", "LastErrorExtended"}) {
        try {
            frame.Warning(Text(check, member));
        } catch (const _com_error&) {
            frame.Warning("");
        }
    }
}

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

int CheckYear(DATE date) {
    return COleDateTime(date).GetYear();
}

}  // namespace

CString CRecalcTaxables::NormalisedId(const CString& id) {
    if (id.IsEmpty()) return id;
    CString padded = "      " + id;
    return padded.Right(6);
}

CString CRecalcTaxables::DeleteText(const CString& quotedCo, long year, const CString& id) {
    CString sql;
    if (!id.IsEmpty()) {
        sql.Format("DELETE FROM EYTD WHERE co = %s AND year >= %d AND id = '%s'", static_cast<const char*>(quotedCo),
                   static_cast<int>(year), static_cast<const char*>(SqlEscape(NormalisedId(id))));
    } else if (year > 0) {
        sql.Format("DELETE FROM EYTD WHERE co = %s AND year >= %d", static_cast<const char*>(quotedCo),
                   static_cast<int>(year));
    } else {
        sql.Format("DELETE FROM EYTD WHERE co = %s ", static_cast<const char*>(quotedCo));
    }
    return sql;
}

CString CRecalcTaxables::FixupText(const CString& quotedCo, long year) {
    CString sql;
    if (year > 0)
        sql.Format("KVT_RecalcTaxables_FixupCTaxLiab_Mode2 %s, %d, %s", static_cast<const char*>(quotedCo),
                   static_cast<int>(year), static_cast<const char*>(AddQuotesAndCleanup("")));
    else
        sql = "KVT_RecalcTaxables_FixupCTaxLiab " + quotedCo;
    return sql;
}

void CRecalcTaxables::Run(ProcessorFrame& frame) {
    frame.SetMax(100);
    const CPropertiesBlock& props = frame.Properties();
    m_year = props.GetValueLong("year");
    m_empid = NormalisedId(props.GetValue("empid"));
    bool includeRelated = props.GetValueBool("IncludeRelated") != 0;
    m_excludeNocalcs = props.GetValueBool("ExcludeNocalcs") != 0;
    frame.Info(m_excludeNocalcs ? "Ignore Nocalcs = TRUE" : "Ignore Nocalcs = FALSE");

    CString quotedCo = AddQuotesAndCleanup(frame.JobCo());
    CString companyFilter = "co = " + quotedCo;
    if (includeRelated) {
        frame.Info("Checking for Related Companies based on Parent Company");
        companyFilter = "parentCo = " + quotedCo;
    }
    IDispatchPtr companies =
        Object(frame.System(), "FillFilteredCollection", {Var("VoskCompany.Company"), Var(companyFilter)});
    LONG companyCount = Long(Use(companies), "Count");
    m_employeeFilter.Empty();
    if (!m_empid.IsEmpty()) m_employeeFilter.Format("id = '%s'", static_cast<const char*>(SqlEscape(m_empid)));

    LONG total = 3;
    for (LONG i = 0; i < companyCount; ++i) {
        IDispatchPtr company = Object(companies, "ItemByIx", {_variant_t(i)});
        IDispatchPtr employees = Object(Use(company), "FillFilteredCollection",
                                        {Var("VoskEmployee.Employee"), Var(m_employeeFilter)});
        total += 2 * Long(Use(employees), "Count") + 20;
        frame.SetMax(total);
    }

    for (LONG i = 0; i < companyCount; ++i) {
        IDispatchPtr company = Object(companies, "ItemByIx", {_variant_t(i)});
        if (!RecalcCompany(frame, Use(company), total)) return;
    }
    frame.End();
}

bool CRecalcTaxables::RecalcCompany(ProcessorFrame& frame, IDispatch* company, LONG& total) {
    CString co = FieldText(company, "co");
    CString quotedCo = AddQuotesAndCleanup(co);
    frame.Info(Text(company, "DescFieldValue"));

    // Everything written for the company from here on is one unit: its history's tax lines, its
    // year-to-date rows and its liabilities change together or not at all.
    vosk::employee::UnitOfWork unit(frame.Dsn(), "RecalcTaxables");
    CKVTDatabase& db = unit.Database();
    QueryTimeoutLifted noTimeout(&db, 0);

    frame.Info("Clearing YTDs");
    try {
        db.ExecuteSQLBatches(DeleteText(quotedCo, m_year, m_empid));
    } catch (CDBException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }

    for (int pass = 0; pass < 2; ++pass) {
        if (!Pass(frame, company, pass)) {
            unit.Rollback();
            frame.Error("Recalc Taxables stopped: the history and year to dates of company " + co +
                        " are left as they were");
            frame.Fail();
            return false;
        }
    }

    frame.Info("Fixing up CTaxLiability");
    try {
        db.ExecuteSQLBatches(FixupText(quotedCo, m_year));
    } catch (CDBException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }

    if (!RebuildYtd(frame, co)) {
        unit.Rollback();
        frame.Error("Recalc Taxables stopped: the history and year to dates of company " + co +
                    " are left as they were");
        frame.Fail();
        return false;
    }
    frame.SetMax(total);
    try {
        unit.Commit();
    } catch (CDBException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
        frame.Fail();
        return false;
    }
    return true;
}

bool CRecalcTaxables::Pass(ProcessorFrame& frame, IDispatch* company, int pass) {
    IDispatchPtr employees =
        Object(company, "FillFilteredCollection", {Var("VoskEmployee.Employee"), Var(m_employeeFilter)});
    frame.Action(pass == 0 ? "Recalc Taxables... Clearing Wages" : "Recalc Taxables... Performing Recalc");
    LONG count = Long(Use(employees), "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr employee = Object(employees, "ItemByIx", {_variant_t(i)});
        Check(frame.Progress()->Step());
        frame.Item("Employee " + Text(Use(employee), "ID"));
        IDispatchPtr checks = Object(employee, "HistoryPaychecks");
        LONG checkCount = Long(Use(checks), "Count");
        for (LONG j = 0; j < checkCount; ++j) {
            IDispatchPtr check = Object(checks, "ItemByIx", {_variant_t(j)});
            if (m_year != 0 && CheckYear(Date(Use(check), "checkDate")) != m_year) continue;
            if (m_excludeNocalcs && Long(check, "IsNocalc") != 0) continue;
            try {
                IDispatchPtr details = Object(check, "Details");
                if (pass == 0) {
                    LONG lines = Long(Use(details), "Count");
                    for (LONG k = 0; k < lines; ++k) {
                        IDispatchPtr line = Object(details, "ItemByIx", {_variant_t(k)});
                        if (Text(Use(line), "det") != "T") continue;
                        Put(line, "hours", _variant_t(0.0));
                        Put(line, "rate", _variant_t(0.0));
                    }
                } else {
                    Call(check, "RecalcTaxables", {_variant_t(LONG(0)), Var(""), AsArg(frame.Progress())});
                }
                try {
                    Call(check, "SaveChanges");
                    try {
                        Call(Use(details), "Save");
                    } catch (const _com_error&) {
                        frame.Warning("Cannot Resave History Detail");
                    }
                } catch (const _com_error&) {
                    frame.Warning("Cannot Resave History");
                    LastErrors(frame, check);
                }
                if (pass == 1) Call(check, "UpdateYearToDates", {_variant_t(LONG(1))});
            } catch (const _com_error&) {
                frame.Warning("Cannot Recalc Taxables");
                LastErrors(frame, check);
                return false;
            }
        }
        Call(employee, "Refresh");
    }
    return true;
}

bool CRecalcTaxables::RebuildYtd(ProcessorFrame& frame, const CString& co) {
    IKVTProcessor* processor = nullptr;
    {
        CLSID clsid{};
        std::u16string progId = vosk::AnsiToUtf16(kYtdProgId);
        HRESULT hr = progId[0] == u'{' ? CLSIDFromString(progId.c_str(), &clsid) : CLSIDFromProgID(progId.c_str(), &clsid);
        IUnknown* unknown = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(hr)) {
            hr = OleRun(unknown);
            if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IKVTProcessor, reinterpret_cast<void**>(&processor));
            unknown->Release();
        }
        if (FAILED(hr) || !processor) {
            CString line;
            line.Format("Unable to load processor %s", kYtdProgId);
            frame.Error(line);
            _com_issue_error(E_FAIL);
        }
    }
    _com_ptr_t<IKVTProcessor> nested(processor, false);

    // The nested step reads its company and its keys from the job: the job is changed in memory
    // only, never saved.
    CPropertiesBlock block(frame.Properties().Pack(), 10, 0, 1);
    block.SetAtBool("Recalc", TRUE);
    block.SetAt("empid", m_empid);
    block.SetAtLong("year", m_year);
    IKVTSJob* job = frame.Job();
    CString packed = block.Pack();
    Check(job->put_Properties(_bstr_t(static_cast<const char*>(packed))));
    Check(job->put_Co(_bstr_t(static_cast<const char*>(co))));

    // Every line of the nested step goes on to this step's progress; its Goodbye is kept, so that
    // the job has one result, this step's.
    CProgressHolder* progress = CProgressHolder::Create(frame.Progress());
    _com_ptr_t<IKVTProgress> hold(progress, false);
    progress->KeepGoodbye();
    HRESULT hr = nested->Process(frame.System(), job, progress);
    if (FAILED(hr)) _com_issue_error(hr);
    return !progress->SaidGoodbye() || progress->GoodbyeCode() == 0;
}

VOSK_OBJECT_ROW(CLSID_RecalcTaxables, CRecalcTaxables);

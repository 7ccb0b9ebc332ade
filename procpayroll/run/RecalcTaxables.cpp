#include "procpayroll/run/RecalcTaxables.h"

#include <atomic>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::procpayroll;

namespace {

constexpr const char* kYtdProgId = "VoskProcPayroll.UpdateYTD";

_variant_t AsArg(IDispatch* object) {
    return _variant_t(object, true);
}

// The progress object handed to the nested year-to-date step: every line goes on to this step's
// own progress object, while the nested step's Goodbye is kept here, so that the job has one
// result, this step's.
class NestedProgress final : public IKVTProgress {
public:
    explicit NestedProgress(IKVTProgress* outer) : outer_(outer) { outer_->AddRef(); }
    ~NestedProgress() { outer_->Release(); }

    bool saidGoodbye = false;
    LONG code = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTProgress) {
            *ppv = static_cast<IKVTProgress*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* p) override { return outer_->GetTypeInfoCount(p); }
    HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** pp) override { return outer_->GetTypeInfo(i, l, pp); }
    HRESULT GetIDsOfNames(REFIID r, LPOLESTR* names, UINT count, LCID l, DISPID* ids) override {
        return outer_->GetIDsOfNames(r, names, count, l, ids);
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;  // the steps call their progress object through its interface
    }
    HRESULT put_Min(LONG v) override { return outer_->put_Min(v); }
    HRESULT put_Max(LONG v) override { return outer_->put_Max(v); }
    HRESULT put_Pos(LONG v) override { return outer_->put_Pos(v); }
    HRESULT Step() override { return outer_->Step(); }
    HRESULT UpdateTitle(BSTR t) override { return outer_->UpdateTitle(t); }
    HRESULT UpdateAction(BSTR t) override { return outer_->UpdateAction(t); }
    HRESULT UpdateItem(BSTR t) override { return outer_->UpdateItem(t); }
    HRESULT UpdateInfo(BSTR t) override { return outer_->UpdateInfo(t); }
    HRESULT AddWarning(BSTR t) override { return outer_->AddWarning(t); }
    HRESULT AddError(BSTR t) override { return outer_->AddError(t); }
    HRESULT AddPopup(BSTR t) override { return outer_->AddPopup(t); }
    HRESULT Goodbye(LONG c) override {
        if (!saidGoodbye) {
            saidGoodbye = true;
            code = c;
        }
        return S_OK;
    }
    HRESULT get_ProgressLevel(LONG* p) override { return outer_->get_ProgressLevel(p); }

private:
    IKVTProgress* outer_;
    std::atomic<ULONG> refs_{1};
};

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
    DWORD timeout = db.GetQueryTimeout();
    db.SetQueryTimeout(0);
    struct RestoreTimeout {
        CKVTDatabase& db;
        DWORD timeout;
        ~RestoreTimeout() { db.SetQueryTimeout(timeout); }
    } restore{db, timeout};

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

    NestedProgress* progress = new NestedProgress(frame.Progress());
    _com_ptr_t<IKVTProgress> hold(progress, false);
    HRESULT hr = nested->Process(frame.System(), job, progress);
    if (FAILED(hr)) _com_issue_error(hr);
    return !progress->saidGoodbye || progress->code == 0;
}

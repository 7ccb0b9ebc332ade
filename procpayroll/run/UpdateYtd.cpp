#include "procpayroll/run/UpdateYtd.h"

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/database.h"

using namespace vosk::procpayroll;

namespace {

// The system's answer whether the installation uses the newer procedure set: its numeric setting
// "NewStoredProcedures", 1 meaning yes. A system without numeric settings uses the older set.
bool UsesNewProcedures(IDispatch* system) {
    if (!Has(system, "NumericSetting")) return false;
    return Long(system, "NumericSetting", {Var("NewStoredProcedures")}) == 1;
}

}  // namespace

CString CUpdateYtd::ProcedureText(bool allCos, bool recalc, bool newProcs, const CString& co,
                                  const CString& companySet, long year) {
    if (allCos) {
        if (recalc) return newProcs ? "DunMarsh_Rebuild_All_Ytd" : "KVT_Rebuild_All_Ytd";
        return newProcs ? "DunMarsh_Update_All_Ytd" : "KVT_Update_All_Ytd";
    }
    // A company set wins over the company; the set's procedures have one form only.
    const char* format;
    const CString* code = &co;
    if (!companySet.IsEmpty()) {
        format = recalc ? "Dunmarsh_Rebuild_CompanySet_Ytd '%s', %d" : "Dunmarsh_Update_CompanySet_Ytd '%s', %d";
        code = &companySet;
    } else if (recalc) {
        format = newProcs ? "Dunmarsh_Rebuild_YtdV2 '%s', %d" : "Dunmarsh_Rebuild_Ytd '%s', %d";
    } else {
        format = newProcs ? "DunMarsh_Update_InYtd_CoWithOptionsV2 '%s', %d"
                          : "DunMarsh_Update_InYtd_CoWithOptions '%s', %d";
    }
    CString sql;
    sql.Format(format, static_cast<const char*>(SqlEscape(*code)), static_cast<int>(year));
    return sql;
}

void CUpdateYtd::Run(ProcessorFrame& frame) {
    frame.Start("Update YTD");
    const CPropertiesBlock& props = frame.Properties();
    bool allCos = props.GetValueBool("AllCos") != 0;
    bool recalc = props.GetValueBool("Recalc") != 0;
    long year = props.GetValueLong("year");
    if (year <= 0) year = props.GetValueLong("Year");
    CString companySet = props.GetValue("companyset");

    CString line;
    line.Format("Starting with Year : %d", static_cast<int>(year));
    if (year > 0) frame.Info(line);

    CString co;
    if (!allCos) {
        co = frame.JobCo();
        if (co.IsEmpty() && companySet.IsEmpty()) {
            frame.Error("No company specified");
            frame.End();
            return;
        }
    }

    bool newProcs = UsesNewProcedures(frame.System());
    if (newProcs) frame.Info("Using New Stored Procs");

    if (allCos) {
        frame.Action(recalc ? "Rebuild all year to dates" : "Update all year to dates");
    } else if (!companySet.IsEmpty()) {
        frame.Action((recalc ? "Rebuild year to dates for company set " : "Update year to dates for company set ") +
                     companySet);
    } else {
        frame.Action((recalc ? "Rebuild all year to dates for company " : "Update year to dates for company ") + co);
    }
    CString sql = ProcedureText(allCos, recalc, newProcs, co, companySet, year);

    CString dsn = frame.Dsn();
    try {
        vosk::employee::UnitOfWork unit(dsn, "UpdateYtd");
        CKVTDatabase& db = unit.Database();
        DWORD timeout = db.GetQueryTimeout();
        db.SetQueryTimeout(0);  // a rebuild of every company runs long
        try {
            db.ExecuteSQLBatches(sql);
            unit.Commit();
        } catch (CException*) {
            db.SetQueryTimeout(timeout);
            throw;
        }
        db.SetQueryTimeout(timeout);
    } catch (CDBException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }

    // The flag says every company's records were rebuilt once; it is set whatever the rebuild
    // answered, and a failure to set it is no failure of the step.
    if (allCos && recalc) {
        try {
            vosk::employee::UnitOfWork unit(dsn, "UpdateYtdFlag");
            unit.Database().ExecuteSQL(kFlagSql);
            unit.Commit();
        } catch (CException* e) {
            e->Delete();
        }
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_UpdateYtd, CUpdateYtd);

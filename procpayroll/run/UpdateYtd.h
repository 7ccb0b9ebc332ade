// CUpdateYtd ("VoskProcPayroll.UpdateYtd"): brings the employees' year-to-date records (EYtd) up to
// date from payroll history, or writes them again from it, for every company, one company or a
// company set, from a first year on. The database's procedures do the work; the step chooses one
// and its arguments. After a rebuild of every company it marks the database with the flag 'YTD'.
//
// The procedure runs in a unit of work on the thread's connection, so that a caller that runs this
// step inside its own transaction (the recalculation of taxable wages) keeps it inside.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CUpdateYtd : public CProcessor<CUpdateYtd, &CLSID_UpdateYtd, IDR_UpdateYtd, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.UpdateYtd";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The procedure call of a run: every company (allCos) or the company set (when not empty) or
    // the company `co`; rebuild (recalc) or update; the newer procedure set or the older one.
    static CString ProcedureText(bool allCos, bool recalc, bool newProcs, const CString& co,
                                 const CString& companySet, long year);
    // Run after every rebuild of all companies: the database's 'YTD' flag, set once.
    static constexpr const char* kFlagSql =
        "IF NOT EXISTS ( SELECT * FROM dbflags WHERE flagName='YTD') INSERT INTO dbflags ( flagName, flagValue) "
        "VALUES ( 'YTD', 1)";
};

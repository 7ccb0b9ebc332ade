// The frame every job step's Process follows: the three arguments, the progress range and title,
// the job's property block, the company, the database connection, the log and the one Goodbye.
//
// The system object and the company are reached by name (Late.h); the job through IKVTSJob; the
// progress object through IKVTProgress. Every call raises _com_error when it fails, as the
// interface wrappers do; a step guards the blocks its own rules guard and lets everything else
// leave Process.
//
// The result: End() sends Goodbye(0) when the step logged no error and Goodbye(-1) when it did,
// so that a step whose work failed in part (a failed procedure, an employee that was not
// calculated) never reports success. A step ends with Fail() (Goodbye(-1)) where it stops early.
// At most one Goodbye is sent.
#pragma once

#include <memory>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/jobs/VoskJobs.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/voskole/changelog.h"
#include "procpayroll/run/Late.h"

VOSK_COM_SMARTPTR_TYPEDEF(IKVTProgress);
VOSK_COM_SMARTPTR_TYPEDEF(IKVTSJob);

namespace vosk::procpayroll {

// The text with each single quote doubled, to stand between the single quotes of a SQL text: a
// value from a job or a record never ends the literal it is put in.
CString SqlEscape(const CString& text);

// The first column of every row `sql` answers, as texts (NULL as an empty text). Raises
// CDBException* as the recordset does.
std::vector<CString> FirstColumn(CKVTDatabase* db, const CString& sql);

// A point of a step where a test stands in for the process being killed: when the environment's
// VOSK_FAULT_POINT names it, the step ends there (E_ABORT raised), leaving the database and the
// objects as a kill at that point would. Unset, as in production, the points do nothing.
void StepFault(const char* point);

class ProcessorFrame {
public:
    // Wraps the arguments (an argument that lacks its interface stays empty). E_POINTER when the
    // progress object is missing: nothing has been sent anywhere then.
    HRESULT Begin(IUnknown* pSystem, IUnknown* pJob, IUnknown* pProgress);

    // Range 0..100, then the title.
    void Start(const char* title);

    void Title(const char* text);
    void Action(const char* text);
    void Item(const char* text);
    void Info(const char* text);
    void Warning(const char* text);
    void Error(const char* text);
    void SetMax(LONG max);
    void SetPos(LONG pos);
    bool ErrorsLogged() const { return errors_ > 0; }

    // The normal end: Goodbye(0), or Goodbye(-1) after a logged error.
    void End();
    // The early end of a failed step: Goodbye(-1).
    void Fail();
    // The end of a step whose result is a code of its own (a procedure's answer): Goodbye(code).
    void EndWith(LONG code) { Goodbye(code); }
    bool SaidGoodbye() const { return goodbye_; }

    // The references; E_POINTER (raised) when empty.
    IDispatch* System() const;
    IKVTSJob* Job() const;
    IKVTProgress* Progress() const { return progress_.GetInterfacePtr(); }

    // The job's property block, read from the job on first use.
    const CPropertiesBlock& Properties();
    // The job's company code.
    CString JobCo() const;
    // GetEntity("VoskCompany.Company", co, 0) on the system object; null when it answers none.
    IDispatchPtr LoadCompany();
    // The job's company for a step that cannot go on without it: when the lookup fails or finds
    // none (or answers a new record: no company has the code), reports `text` (by default
    // "Company number not specified or not found"), fails the step and answers null.
    IDispatchPtr CompanyOrFail(const char* text = nullptr);

    // The system's data source name, and the connection for its current user.
    CString Dsn() const;
    std::unique_ptr<CKVTDatabaseConnectionManager> OpenDatabase() const;

private:
    void Send(HRESULT (IKVTProgress::*member)(BSTR), const char* text);
    void Goodbye(LONG code);

    // A step's writes are the run's own, not a user's changes to the set-up: they stay out of the
    // change log, so a deletion of the payroll does not take them back.
    vosk::voskole::ChangeLogPause ownWrites_;
    IDispatchPtr system_;
    IKVTSJobPtr job_;
    IKVTProgressPtr progress_;
    std::unique_ptr<CPropertiesBlock> properties_;
    int errors_ = 0;
    bool goodbye_ = false;
};

}  // namespace vosk::procpayroll

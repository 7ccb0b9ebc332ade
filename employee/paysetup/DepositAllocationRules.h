// The rules of an employee's direct-deposit accounts, automatic pays and labor allocations, and of
// a paycheck's labor distribution rows, written over the entity framework so that each class's
// overrides hand their work to one function here.
//
// A record reads and writes its own fields through the framework's virtual field operations, so
// its class's overrides (a virtual field, a text held in another form) see those accesses as they
// see its clients'. The company, employee and system objects around a record are found once,
// among its parents or made by the record itself; the outside components' members are called by
// name through IDispatch, so this server builds without their headers. Both are the pay setup
// records' own (PaySetupLinks.h).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "employee/idl/VoskEmployee.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/entitybase.h"
#include "platform/com/comdef.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

namespace payrules {

// ------------------------------------------------------------------------------ links
// A link to one object around a record: a counted reference when the record made the object, a
// plain pointer when the object is one of the record's parents (which outlive it). Once set, a
// link is kept for the record's life.
using Link = vosk::paysetup::RecordLink;

struct RecordLinks {
    Link system, company, employee;
};

// The record's system object (found among its parents, else made and not loaded), company (else
// made and loaded with the record's co) and employee (else made, given co and loaded with the
// record's ID). Raise _com_error.
IKVTEntity* GetSystem(CKVTEntityBase& record, RecordLinks& links);
IKVTEntity* GetCompany(CKVTEntityBase& record, RecordLinks& links);
IKVTEntity* GetEmployee(CKVTEntityBase& record, RecordLinks& links);

// The first ancestor of `from` (not `from` itself) that answers `iid`; null when none does. No
// reference is held on the answer.
using vosk::paysetup::FindAncestor;

// A property read or method call of `object` by name, arguments in their written order. Raises
// _com_error with the member's own failure code.
_variant_t Invoke(IUnknown* object, const char16_t* name, std::initializer_list<_variant_t> args = {});

// ------------------------------------------------------------------------------ field access
// The record's fields through its virtual operations; _com_error on failure.
CString Text(CKVTEntityBase& record, const char* name);
double Number(CKVTEntityBase& record, const char* name);
DATE Date(CKVTEntityBase& record, const char* name);
LONG Flag(CKVTEntityBase& record, const char* name);
void PutText(CKVTEntityBase& record, const char* name, const char* value);
void PutNumber(CKVTEntityBase& record, const char* name, double value);
void PutDate(CKVTEntityBase& record, const char* name, DATE value);
void PutFlag(CKVTEntityBase& record, const char* name, LONG value);

// 2100-12-31, the end date of a record in force until further notice.
using vosk::paysetup::kOpenEndDate;

// Runs f, answering a _com_error by its code, memory running out by E_OUTOFMEMORY and an MFC
// exception by E_FAIL, so no exception leaves a rule.
using vosk::paysetup::Guard;

// ------------------------------------------------------------------------------ direct deposit
// 1 when amountCode is "Flat" or empty / "%" / "Flat-"; 0 stored first.
HRESULT DirDepIsFlat(CKVTEntityBase& record, LONG* pVal);
HRESULT DirDepIsPercentage(CKVTEntityBase& record, LONG* pVal);
HRESULT DirDepIsLeaveFlat(CKVTEntityBase& record, LONG* pVal);
// 1 when the account is in force at checkDate and its prenote waiting period (the company's
// prenote period in days from the prenote date; from the check date itself without a prenote
// date on or after 1950-01-01) is over.
HRESULT DirDepIsTimeForEvent(CKVTEntityBase& record, RecordLinks& links, DATE checkDate, LONG* pVal);
// The system's bank record of the account's transit number; E_POINTER when there is none.
HRESULT DirDepSBank(CKVTEntityBase& record, RecordLinks& links, IKVTEntity** pVal);
HRESULT DirDepApplyDefaults(CKVTEntityBase& record, RecordLinks& links);
HRESULT DirDepCanSaveChanges(CKVTEntityBase& record, int* pVal);

// ------------------------------------------------------------------------------ automatic pay
// The virtual field "detAndCode": det followed by detCode. IsVirtual tells whether `name` is it.
bool AutoPayIsDetAndCode(const char* name);
HRESULT AutoPayGetDetAndCode(CKVTEntityBase& record, VARIANT* pvar);
HRESULT AutoPayPutDetAndCode(CKVTEntityBase& record, const VARIANT& value);
HRESULT AutoPayDetAndCodeType(CKVTEntityBase& record, LONG* pType);
HRESULT AutoPayDetAndCodePrecision(CKVTEntityBase& record, double* pPrecision);
HRESULT AutoPayDetAndCodeDirty(CKVTEntityBase& record, int* pVal);
HRESULT AutoPayCanSaveChanges(CKVTEntityBase& record, RecordLinks& links, int* pVal);
HRESULT AutoPayApplyDefaults(CKVTEntityBase& record, RecordLinks& links);
HRESULT AutoPayIsTimeForEvent(CKVTEntityBase& record, RecordLinks& links, DATE checkDate, DATE beginDate,
                              DATE endDate, LONG* pVal);
HRESULT AutoPayUpdateBalances(CKVTEntityBase& record, DATE checkDate, double amount);
HRESULT AutoPayGetGoalBalance(CKVTEntityBase& record, double* pVal);
HRESULT AutoPayPutGoalBalance(CKVTEntityBase& record, double balance);
HRESULT AutoPayCEarn(CKVTEntityBase& record, RecordLinks& links, IKVTEntity** pVal);

// ------------------------------------------------------------------------------ labor allocation
HRESULT DeptAllocatedTo(CKVTEntityBase& record, RecordLinks& links, BSTR* pVal);
HRESULT DeptDescFieldValue(CKVTEntityBase& record, BSTR* pVal);
HRESULT DeptCanSaveChanges(CKVTEntityBase& record, int* pVal);
HRESULT DeptApplyDefaults(CKVTEntityBase& record, RecordLinks& links);

// ------------------------------------------------------------------------------ labor distribution
// The table of a mode: the pre-calculation twin for mode 2, else "ELaborDist".
const char* LaborDistTable(LONG mode);
// The write count of a mode's labor table, through handles found once (each table's counts live
// as long as the process, so a handle reads the count of the moment).
std::uint64_t LaborDistWrites(LONG mode);
HRESULT LaborDistCanSaveChanges(CKVTEntityBase& record, int* pVal);

// Saves a collection of new labor rows with one batch of their insert statements in one
// transaction, on the connection of the system object found above the collection's owner. The
// batch is all or nothing: when it fails, no row is written, the rows stay new, the database's
// message is the thread's error information and its failure is answered. After it succeeds
// every row counts as stored. S_FALSE when a batch does not apply (no owner or system object
// above it, the pre-calculation mode, a row that is not new or that the collection's check
// refuses): the caller saves the rows one by one.
HRESULT SaveNewLaborRowsInOneBatch(CKVTCollectionBase& collection);

}  // namespace payrules

// What the employee creator's hiring steps use besides the creator itself: the two spellings of
// an SSN and the duplicate query built from them, the new-hire reporting test of a non-W-2
// employee, the transaction that makes one hire all or nothing, and a failure point that tests
// set to stop a hire at a chosen step.
#pragma once

#include "employee/runtime/UnitOfWork.h"
#include <functional>
#include <string>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

namespace vosk::employee::creation {

// The marker stored as a non-W-2 employee's newHireCalendarId when its hire is not reported.
inline constexpr const char* kNotReportedMarker = "10991099-1099-1099-1099-109910991099";

// An SSN in its two stored spellings: without dashes, and as three characters, a dash, two
// characters, a dash and the rest (cut where the text runs out).
struct SsnSpellings {
    CString plain;
    CString hyphenated;
};
SsnSpellings SpellSsn(const char* ssn);

// The query of the employees that use an SSN: in the company with the same tax form, or, for the
// family search, in any company whose parent company is `parentCo`. Every value is a quoted SQL
// literal with its quotes doubled.
CString DuplicateSsnQuery(const SsnSpellings& ssn, const char* co, const char* taxForm, bool family,
                          const char* parentCo);

// The employee's marital status from the first character of the federal filing status: "M" or
// "S" (exactly those capitals), otherwise empty.
CString MaritalStatusFromFilingStatus(const char* fitwStatus);

// Whether the hire of a non-W-2 employee is reported: false when the company's "NewHire" service
// in force at the company's current date is of type "full" and names a new-hire set-up that the
// system does not have, or whose state's rule in force says not reportable; true otherwise. Any
// failure while looking these up leaves the answer as far as it got (reportable at first).
bool NewHireReportable(IKVTEntity* company, IKVTEntity* system);

// One hire as one unit of work: a failure undoes the hire's own writes and nothing of a caller's
// transaction it joined.
class HireTransaction : public vosk::employee::UnitOfWork {
public:
    explicit HireTransaction(const CString& dsn) : UnitOfWork(dsn, "hire") {}
};

// The hire's steps, in order, as the failure point names them.
enum class HireStep { EmployeeSaved, TaxesAdded, NewHireMarked, RateAdded, GroupsApplied, CompanySaved };

// Tests set a function that answers a failing HRESULT for the step where a hire is to fail (the
// hire then fails as if that step's last call had failed); S_OK lets the step pass. Empty (the
// default) never fails. Returns the previous function.
using HireFailurePoint = std::function<HRESULT(HireStep)>;
HireFailurePoint SetHireFailurePointForTesting(HireFailurePoint point);
// S_OK, or the failure the tests asked for at this step.
HRESULT HireFailureAt(HireStep step);

}  // namespace vosk::employee::creation

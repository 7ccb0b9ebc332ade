// What the employee hands out of its self-service records: the election settings record, the
// messages queued for it, and a new pay stub message for one of its paychecks. CEmployee's
// IKVTEmployee members of the same names answer these.
#pragma once

#include "outside/voskole/entitybase.h"

namespace vosk::employee {

// The employee's election settings: the record of "VoskEmployee.EmployeeKioskElectionSettings"
// whose key is the employee's identifier, with the employee as parent. An employee without one
// gets a new record carrying its identifier, which it may fill and save.
HRESULT GetKioskElectionSettings(CKVTEntityBase& employee, IKVTEntity** ppSettings);

// The employee's messages, those of type `type` when it is not empty, in send-date order. The
// type is a value of the filter, never part of its syntax: quotes in it are doubled.
HRESULT GetKioskMessages(CKVTEntityBase& employee, BSTR type, IKVTCollection** ppMessages);

// Queues a "Pay Stub Notification" for the paycheck `check`: a new message of the employee with
// the paycheck's calendar entry, its Trans, its check date as the send date and the time it was
// made. Anything that is not a paycheck (null included) adds nothing and succeeds. E_FAIL when
// the message cannot be made or saved, with the failure's texts on the employee.
HRESULT AddKioskPayStubMessage(CKVTEntityBase& employee, IDispatch* check);

// The message type of pay stub notifications.
inline constexpr const char* kPayStubNotification = "Pay Stub Notification";

}  // namespace vosk::employee

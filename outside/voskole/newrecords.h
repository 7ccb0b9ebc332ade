// New records of a class made by the dozen after one made in full: for a maker of records that
// differ from one another in a few fields (an employee's zero to-date totals), each later record
// made at the cost of its object and its own few values, without a clone's second set-up of the
// object, its reference traffic and a copy of every value.
#pragma once

#include "platform/com/types.h"

class CKVTEntityBase;

namespace vosk::voskole {

// Holds a new record's values as one row of values to write, as a record made new again holds
// them (ImplForceNewObject): reads, changed marks and the save answer as before wherever the
// record's changed fields are its fields holding a value (as after puts on a record started
// empty), and a copy of it (CopyValues) shares the row rather than copying each value. E_FAIL for a
// record that is not new.
HRESULT HoldAsRow(CKVTEntityBase& record);

// Gives `copy`, a new object of `like`'s class set up for its fields (CheckInitialized) and holding
// no values of its own yet, what ImplClone gives its copy of `like`: the values (a row shared
// until one of the two changes it), the changed marks and the new-record state. The mode, parent
// and descriptor are left to the caller, who sets them as ImplClone would. E_INVALIDARG when the
// two are not set up for the same class's fields.
HRESULT CopyValues(CKVTEntityBase& copy, CKVTEntityBase& like);

}  // namespace vosk::voskole

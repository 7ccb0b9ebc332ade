// Removing a record's dependent records before the record itself goes.
#pragma once

#include "outside/voskole/entitybase.h"

namespace vosk::employee {

enum class ChildDeleteOrder { FirstToLast, LastToFirst };
enum class ChildDeleteFailure { Stop, Skip };

// Loads the records of class progId under `owner` that match `filter` (null for all) and deletes
// each through its own Delete. With Stop the first failure ends the walk and is answered; with
// Skip a record that cannot be deleted is left and the walk goes on.
HRESULT DeleteChildRecords(CKVTEntityBase& owner, const char* progId, const char* filter,
                           ChildDeleteOrder order, ChildDeleteFailure onFailure);

// owner's identity (its GUID column's value) as a quoted SQL text, for filters on columns that
// refer to it.
CString IdentityLiteral(CKVTEntityBase& owner);

}  // namespace vosk::employee

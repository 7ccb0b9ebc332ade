// Whether a record object has been set up for its class's fields yet.
#pragma once

class CKVTEntityBase;

namespace vosk::voskole {

// True once the record holds its class's fields (its first set-up, a load, an empty start or any
// access to a field sets it up); false for an object just made, which holds nothing yet and is a
// new record: its first set-up starts it afresh.
bool IsSetUp(const CKVTEntityBase& record);

}  // namespace vosk::voskole

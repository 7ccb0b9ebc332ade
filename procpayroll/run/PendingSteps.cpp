// The object-map rows of the classes whose steps are not built yet. A step that gets built moves
// out of PendingSteps.inc, and its own source file defines its row.
#include "procpayroll/run/PendingSteps.h"

#define VOSK_PENDING_STEP(Name, Holder) VOSK_OBJECT_ROW(CLSID_##Name, C##Name);
#include "procpayroll/run/PendingSteps.inc"
#undef VOSK_PENDING_STEP

// The object-map rows of the first third of the pay set-up records (paysetup_records.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CCodeGroup, vosk::components::CCCodeGroup);
VOSK_OBJECT_ROW(CLSID_CJob, vosk::components::CCJob);
VOSK_OBJECT_ROW(CLSID_CPWJob, vosk::components::CCPWJob);
VOSK_OBJECT_ROW(CLSID_CDept, vosk::components::CCDept);
VOSK_OBJECT_ROW(CLSID_CShift, vosk::components::CCShift);
VOSK_OBJECT_ROW(CLSID_CInsPlanRate, vosk::components::CCInsPlanRate);
VOSK_OBJECT_ROW(CLSID_C401kPlan, vosk::components::CC401kPlan);

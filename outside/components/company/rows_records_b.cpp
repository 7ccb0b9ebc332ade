// The object-map rows of the second third of the records of records.h.
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CPayrollGroup, vosk::components::CCPayrollGroup);
VOSK_OBJECT_ROW(CLSID_CService, vosk::components::CCService);
VOSK_OBJECT_ROW(CLSID_CCustomTab, vosk::components::CCCustomTab);
VOSK_OBJECT_ROW(CLSID_CCustomTabField, vosk::components::CCCustomTabField);
VOSK_OBJECT_ROW(CLSID_CApplicant, vosk::components::CCApplicant);
VOSK_OBJECT_ROW(CLSID_CCheckAttributeDetail, vosk::components::CCCheckAttributeDetail);
VOSK_OBJECT_ROW(CLSID_CInsPlan, vosk::components::CCInsPlan);
VOSK_OBJECT_ROW(CLSID_CFrequencyCode, vosk::components::CCFrequencyCode);
VOSK_OBJECT_ROW(CLSID_CWCSettings, vosk::components::CCWCSettings);

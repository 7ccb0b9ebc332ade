// The object-map rows of the second third of the pay set-up records (paysetup_records.h, paysetup.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CAccr, vosk::components::CCAccr);
VOSK_OBJECT_ROW(CLSID_CAccrChart, vosk::components::CCAccrChart);
VOSK_OBJECT_ROW(CLSID_CPWSetup, vosk::components::CCPWSetup);
VOSK_OBJECT_ROW(CLSID_CPWRateGroup, vosk::components::CCPWRateGroup);
VOSK_OBJECT_ROW(CLSID_CPWRate, vosk::components::CCPWRate);
VOSK_OBJECT_ROW(CLSID_CPWFringe, vosk::components::CCPWFringe);
VOSK_OBJECT_ROW(CLSID_CWorkComp, vosk::components::CCWorkComp);

// The object-map rows of the first third of the records of records.h.
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CPayFrequency, vosk::components::CCPayFrequency);
VOSK_OBJECT_ROW(CLSID_CCalendar, vosk::components::CCCalendar);
VOSK_OBJECT_ROW(CLSID_CCalendarDetail, vosk::components::CCCalendarDetail);
VOSK_OBJECT_ROW(CLSID_CEarn, vosk::components::CCEarn);
VOSK_OBJECT_ROW(CLSID_CDed, vosk::components::CCDed);
VOSK_OBJECT_ROW(CLSID_CTaxCode, vosk::components::CCTaxCode);
VOSK_OBJECT_ROW(CLSID_CEmployeeStatus, vosk::components::CCEmployeeStatus);
VOSK_OBJECT_ROW(CLSID_CEmployeeType, vosk::components::CCEmployeeType);
VOSK_OBJECT_ROW(CLSID_CTrainingCode, vosk::components::CCTrainingCode);

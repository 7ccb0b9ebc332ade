// The object-map rows of the last third of the records of records.h.
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CEmployeeLookup, vosk::components::CCEmployeeLookup);
VOSK_OBJECT_ROW(CLSID_CProcessingObject, vosk::components::CCProcessingObject);
VOSK_OBJECT_ROW(CLSID_CNotification, vosk::components::CCNotification);
VOSK_OBJECT_ROW(CLSID_CVerificationTest, vosk::components::CCVerificationTest);
VOSK_OBJECT_ROW(CLSID_CCalendarVerify, vosk::components::CCCalendarVerify);
VOSK_OBJECT_ROW(CLSID_CPayrollDetail, vosk::components::CCPayrollDetail);
VOSK_OBJECT_ROW(CLSID_CEmployeeField, vosk::components::CCEmployeeField);

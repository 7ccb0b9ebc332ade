// The object-map rows of the quarterly filing records (quarterly.h).
#include "outside/components/company/quarterly.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CTaxFormValue, vosk::components::CCTaxFormValue);
VOSK_OBJECT_ROW(CLSID_CCopySettings, vosk::components::CCCopySettings);
VOSK_OBJECT_ROW(CLSID_CServiceLevel, vosk::components::CCServiceLevel);
VOSK_OBJECT_ROW(CLSID_CTaxLiability, vosk::components::CCTaxLiability);
VOSK_OBJECT_ROW(CLSID_CTaxCheck, vosk::components::CCTaxCheck);

// The object-map rows of the second half of the records of records.h.
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/system/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_SJob, vosk::components::CSJob);
VOSK_OBJECT_ROW(CLSID_SJobClass, vosk::components::CSJobClass);
VOSK_OBJECT_ROW(CLSID_STaxFormProcess, vosk::components::CSTaxFormProcess);
VOSK_OBJECT_ROW(CLSID_S1099Field, vosk::components::CS1099Field);
VOSK_OBJECT_ROW(CLSID_SW2Box, vosk::components::CSW2Box);
VOSK_OBJECT_ROW(CLSID_SCountry, vosk::components::CSCountry);
VOSK_OBJECT_ROW(CLSID_SW2CodeType, vosk::components::CSW2CodeType);
VOSK_OBJECT_ROW(CLSID_SRelationship, vosk::components::CSRelationship);
VOSK_OBJECT_ROW(CLSID_SSiteSettings, vosk::components::CSSiteSettings);
VOSK_OBJECT_ROW(CLSID_SSyncServer, vosk::components::CSSyncServer);
VOSK_OBJECT_ROW(CLSID_SPreparer, vosk::components::CSPreparer);
VOSK_OBJECT_ROW(CLSID_SPreparerTax, vosk::components::CSPreparerTax);
VOSK_OBJECT_ROW(CLSID_STaxLiability, vosk::components::CSTaxLiability);
VOSK_OBJECT_ROW(CLSID_SVerificationTest, vosk::components::CSVerificationTest);

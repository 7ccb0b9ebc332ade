// The object-map rows of the rest of the billing records (billing.h) and the code limits
// (codelimit.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/system/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_SBillingTableDetail, vosk::components::CSBillingTableDetail);
VOSK_OBJECT_ROW(CLSID_SBillingCode, vosk::components::CSBillingCode);
VOSK_OBJECT_ROW(CLSID_SGeneralLedger, vosk::components::CSGeneralLedger);
VOSK_OBJECT_ROW(CLSID_SBankRec, vosk::components::CSBankRec);
VOSK_OBJECT_ROW(CLSID_SService, vosk::components::CSService);
VOSK_OBJECT_ROW(CLSID_SVariable, vosk::components::CSVariable);
VOSK_OBJECT_ROW(CLSID_STaxableBenefit, vosk::components::CSTaxableBenefit);
VOSK_OBJECT_ROW(CLSID_SCodeLimit, vosk::components::CSCodeLimit);

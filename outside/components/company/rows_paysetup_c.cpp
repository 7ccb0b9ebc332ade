// The object-map rows of the last third of the pay set-up records (paysetup_records.h, paysetup.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CWorkCompRate, vosk::components::CCWorkCompRate);
VOSK_OBJECT_ROW(CLSID_CAutoPost, vosk::components::CCAutoPost);
VOSK_OBJECT_ROW(CLSID_CBankAccount, vosk::components::CCBankAccount);
VOSK_OBJECT_ROW(CLSID_CTransfer, vosk::components::CCTransfer);
VOSK_OBJECT_ROW(CLSID_CAgency, vosk::components::CCAgency);
VOSK_OBJECT_ROW(CLSID_CCheckAttribute, vosk::components::CCCheckAttribute);
VOSK_OBJECT_ROW(CLSID_SBGL, vosk::components::CSBGL);

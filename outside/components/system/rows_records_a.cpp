// The object-map rows of the first half of the records of records.h.
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/system/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_User, vosk::components::CUser);
VOSK_OBJECT_ROW(CLSID_SFolder, vosk::components::CSFolder);
VOSK_OBJECT_ROW(CLSID_STaxCode, vosk::components::CSTaxCode);
VOSK_OBJECT_ROW(CLSID_STaxCodeDetail, vosk::components::CSTaxCodeDetail);
VOSK_OBJECT_ROW(CLSID_SNewHireSetup, vosk::components::CSNewHireSetup);
VOSK_OBJECT_ROW(CLSID_SNewHireStateRule, vosk::components::CSNewHireStateRule);
VOSK_OBJECT_ROW(CLSID_SNewHireInfo, vosk::components::CSNewHireInfo);
VOSK_OBJECT_ROW(CLSID_SSubscription, vosk::components::CSSubscription);
VOSK_OBJECT_ROW(CLSID_SBank, vosk::components::CSBank);
VOSK_OBJECT_ROW(CLSID_SPrinter, vosk::components::CSPrinter);
VOSK_OBJECT_ROW(CLSID_SBankAccount, vosk::components::CSBankAccount);

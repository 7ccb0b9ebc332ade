// The object-map rows of the year-end records (yearend_records.h) and billing records (billing.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/company/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_CTaxForm, vosk::components::CCTaxForm);
VOSK_OBJECT_ROW(CLSID_CFormSetup, vosk::components::CCFormSetup);
VOSK_OBJECT_ROW(CLSID_CFormSetupField, vosk::components::CCFormSetupField);
VOSK_OBJECT_ROW(CLSID_CAddress, vosk::components::CCAddress);
VOSK_OBJECT_ROW(CLSID_CBillingInfo, vosk::components::CCBillingInfo);
VOSK_OBJECT_ROW(CLSID_CBillingDetail, vosk::components::CCBillingDetail);
VOSK_OBJECT_ROW(CLSID_CMiscCheckHist, vosk::components::CCMiscCheckHist);
VOSK_OBJECT_ROW(CLSID_CEmployeeFilter, vosk::components::CCEmployeeFilter);

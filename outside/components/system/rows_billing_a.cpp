// The object-map rows of the first half of the billing and ledger records (billing.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/system/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_SPayrollRunTypes, vosk::components::CSPayrollRunType);
VOSK_OBJECT_ROW(CLSID_SPayrollRunTypeBillingOption, vosk::components::CSPayrollRunTypeBillingOption);
VOSK_OBJECT_ROW(CLSID_SInvoice, vosk::components::CSInvoice);
VOSK_OBJECT_ROW(CLSID_SInvoiceDetail, vosk::components::CSInvoiceDetail);
VOSK_OBJECT_ROW(CLSID_SBillingProduct, vosk::components::CSBillingProduct);
VOSK_OBJECT_ROW(CLSID_SBillingTable, vosk::components::CSBillingTable);

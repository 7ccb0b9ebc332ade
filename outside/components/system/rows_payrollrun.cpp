// The object-map rows of the payroll run's records (payrollrun.h), the tax tables
// (taxtable.h) and the tax tasks (taxtasks.h).
// Each row instantiates its class's COM objects here: a few classes a file keeps every compile
// of the server short.
#include "outside/components/system/records.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_SServiceCatalog, vosk::components::CSServiceCatalog);
VOSK_OBJECT_ROW(CLSID_SServiceLevel, vosk::components::CSServiceLevel);
VOSK_OBJECT_ROW(CLSID_SServiceJob, vosk::components::CSServiceJob);
VOSK_OBJECT_ROW(CLSID_SPayrollHook, vosk::components::CSPayrollHook);
VOSK_OBJECT_ROW(CLSID_SProcessingObject, vosk::components::CSProcessingObject);
VOSK_OBJECT_ROW(CLSID_STaxTable, vosk::components::CSTaxTable);
VOSK_OBJECT_ROW(CLSID_STaxTasks, vosk::components::CSTaxTasks);

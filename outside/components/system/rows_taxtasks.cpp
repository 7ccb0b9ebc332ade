// The object-map rows of the tax tasks' records (taxtasks.h).
#include "outside/components/system/taxtasks.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_SScheduledForm, vosk::components::CSScheduledForm);
VOSK_OBJECT_ROW(CLSID_STaxTaskDef, vosk::components::CSTaxTaskDef);
VOSK_OBJECT_ROW(CLSID_STaxTask, vosk::components::CSTaxTask);
VOSK_OBJECT_ROW(CLSID_STaxTaskAction, vosk::components::CSTaxTaskAction);
VOSK_OBJECT_ROW(CLSID_STaxFormField, vosk::components::CSTaxFormField);
VOSK_OBJECT_ROW(CLSID_STaxFormDef, vosk::components::CSTaxFormDef);

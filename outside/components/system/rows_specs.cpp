// The object-map rows of the filing specifications and their engine (specengine.h).
#include "outside/components/system/specengine.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_SSpec, vosk::components::CSSpec);
VOSK_OBJECT_ROW(CLSID_SSpecByName, vosk::components::CSSpecByName);
VOSK_OBJECT_ROW(CLSID_SpecEngine, vosk::components::CSpecEngine);

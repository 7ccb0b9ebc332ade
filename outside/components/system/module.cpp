// The system component's module: the ATL module, its object map and the four library exports.
// Each class defines its map row beside it (server.cpp, rows_*.cpp); this file only lists the
// rows, in the map's order (ObjectMap.inc).
#include "outside/components/system/VoskSystem.h"
#include "platform/atl/objectrow.h"
#include "platform/atl/servermodule.h"
#include "platform/com/typelib.h"

#define VOSK_MAPPED_ROW(clsid) VOSK_DECLARE_OBJECT_ROW(clsid);
#include "outside/components/system/ObjectMap.inc"
#undef VOSK_MAPPED_ROW

CComModule _Module;

namespace vosk_midl_VOSKEMPLOYEELib {
const vosk::tlb::Library* Tables();
}
namespace vosk_midl_VOSKSYSTEMLib {
const vosk::tlb::Library* Tables();
}

namespace vosk::components {

const vosk::tlb::Library* const* ServerLibraries(int* count) {
    static const vosk::tlb::Library* const libs[] = {vosk_midl_VOSKSYSTEMLib::Tables(),
                                                     vosk_midl_VOSKEMPLOYEELib::Tables()};
    *count = 2;
    return libs;
}

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#define VOSK_MAPPED_ROW(clsid) VOSK_OBJECT_ROW_OF(clsid),
#include "outside/components/system/ObjectMap.inc"
#undef VOSK_MAPPED_ROW
END_OBJECT_MAP()

}  // namespace
}  // namespace vosk::components

VOSK_SERVER_MODULE(_Module, vosk::components::ObjectMap, &LIBID_VOSKSYSTEMLib)

// The server module: the application object, the ATL module with its object map, and the four
// library exports through which every outside call enters. Each class defines its map row in its
// own source file; this file only lists the rows, in the map's order (ObjectMap.inc).
#include "employee/runtime/VoskEmployee.h"

#include "employee/idl/VoskEmployee.h"
#include "platform/atl/objectrow.h"
#include "platform/atl/serverapp.h"

#define VOSK_MAPPED_ROW(clsid) VOSK_DECLARE_OBJECT_ROW(clsid);
#include "employee/runtime/ObjectMap.inc"
#undef VOSK_MAPPED_ROW

CComModule _Module;

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#define VOSK_MAPPED_ROW(clsid) VOSK_OBJECT_ROW_OF(clsid),
#include "employee/runtime/ObjectMap.inc"
#undef VOSK_MAPPED_ROW
END_OBJECT_MAP()

}  // namespace

VOSK_MFC_SERVER_MODULE(CVoskEmployeeApp, _Module, ObjectMap, &LIBID_VOSKEMPLOYEELib);

namespace vosk::employee {
_ATL_OBJMAP_ENTRY* ObjectMapRows() {
    return ObjectMap;
}
}  // namespace vosk::employee

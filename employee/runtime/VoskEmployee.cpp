// The server module: the application object, the ATL module with its object map, and the four
// library exports through which every outside call enters.
#include "employee/runtime/VoskEmployee.h"

#include "employee/runtime/Classes.h"
#include "platform/mfc/serverapp.h"

CComModule _Module;

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#include "employee/runtime/ObjectMap.inc"
END_OBJECT_MAP()

}  // namespace

VOSK_MFC_SERVER_MODULE(CVoskEmployeeApp, _Module, ObjectMap, &LIBID_VOSKEMPLOYEELib);

namespace vosk::employee {
_ATL_OBJMAP_ENTRY* ObjectMapRows() {
    return ObjectMap;
}
}  // namespace vosk::employee

// The processors server module: the application object, the ATL module with its object map of
// 100 classes, and the four library exports through which every outside call enters. Each class
// defines its map row in its own source file; this file only lists the rows, in the map's order
// (ObjectMap.inc).
#include "procpayroll/run/VoskProcPayroll.h"

#include "platform/atl/objectrow.h"
#include "platform/atl/serverapp.h"
#include "procpayroll/idl/VoskProcPayroll.h"

#define VOSK_MAPPED_ROW(clsid) VOSK_DECLARE_OBJECT_ROW(clsid);
#include "procpayroll/run/ObjectMap.inc"
#undef VOSK_MAPPED_ROW

CComModule _Module;

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#define VOSK_MAPPED_ROW(clsid) VOSK_OBJECT_ROW_OF(clsid),
#include "procpayroll/run/ObjectMap.inc"
#undef VOSK_MAPPED_ROW
END_OBJECT_MAP()

}  // namespace

VOSK_MFC_SERVER_MODULE(CVoskProcPayrollApp, _Module, ObjectMap, &LIBID_VOSKPROCPAYROLLLib);

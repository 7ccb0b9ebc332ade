// The collection's object-map row: the collection's code is all in its header, so the row has a
// source file of its own.
#include "employee/paysetup/ELaborDistCollection.h"

#include "platform/atl/objectrow.h"

VOSK_OBJECT_ROW(CLSID_ELaborDistCollection, CELaborDistCollection);

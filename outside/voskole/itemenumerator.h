// For Each over a snapshot of entities: the enumerator the framework's generic collection and the
// components' collections hand out through _NewEnum.
#pragma once

#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/types.h"

namespace vosk::voskole {

// A new IEnumVARIANT over `items`, holding one reference of its own on each, so later changes to
// the collection they came from do not reach it and an item removed from it lives on. Next hands
// each item out as VT_DISPATCH with one reference for the caller; Skip answers S_FALSE when fewer
// items were left; Clone copies the snapshot and the position. *ppunk receives the enumerator's
// IUnknown with one reference.
HRESULT NewItemEnumerator(std::vector<IKVTEntity*> items, IUnknown** ppunk);

}  // namespace vosk::voskole

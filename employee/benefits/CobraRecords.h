// What the COBRA records share: a child list kept by its owner and selected by the owner's
// identity, and the save check of a record that has no rules of its own.
#pragma once

#include "outside/voskole/entitybase.h"
#include "platform/mfc/sync.h"

namespace vosk::employee::cobra {

// The owner's child list of class `progId` whose `ownerColumn` holds the owner's identity, loaded
// into `cache` on first use (under `lock`) and handed out as a new reference; the failing load's
// HRESULT, or E_FAIL when nothing was loaded. The identity is quoted as an SQL text.
HRESULT OwnedChildren(CKVTEntityBase& owner, CCriticalSection& lock, IKVTCollection*& cache, const char* progId,
                      const char* ownerColumn, IKVTCollection** pVal);
// Releases a kept child list (under `lock`), so that the next use loads it anew.
void DropChildren(CCriticalSection& lock, IKVTCollection*& cache);
// The save check of a record without rules: the answer 1 and both error texts empty.
HRESULT AlwaysSaves(CKVTEntityBase& record, int* pVal);

}  // namespace vosk::employee::cobra

// The tables an entity class works on by its mode, for the classes whose records live in one
// table per kind of run (history, entry, pre-calculation, manual ...).
#pragma once

#include <cstddef>

#include "outside/voskole/entitybase.h"

struct KVTModeTable {
    LONG mode;
    const char* table;
};

// The work of such a class's ImplPutMode: a mode of the list selects its table and goes on to the
// framework, which keeps it; a mode the list lacks answers E_INVALIDARG and changes nothing. With
// onlyWhenChanged, the mode the entity already has goes on to the framework unchecked.
template <std::size_t N>
HRESULT KVTPutModeSelectingTable(CKVTEntityBase& entity, LONG mode, const KVTModeTable (&tables)[N],
                                 bool onlyWhenChanged) {
    if (!onlyWhenChanged || mode != entity.m_nMode) {
        const KVTModeTable* found = nullptr;
        for (const KVTModeTable& t : tables)
            if (t.mode == mode) found = &t;
        if (!found) return E_INVALIDARG;
        entity.TableName = found->table;
    }
    return entity.CKVTEntityBase::ImplPutMode(mode);
}

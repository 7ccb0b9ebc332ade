// The framework's own reach into a record (entitybase.h names CKVTEntityBaseAccess a friend), for
// the framework's files outside entitybase.cpp. Not for use outside the framework.
#pragma once

#include <cstddef>
#include <memory>

#include "outside/voskole/entitybase.h"
#include "outside/voskole/internal.h"

class CKVTEntityBaseAccess {
public:
    static bool Ready(const CKVTEntityBase& r) {
        return r.ready_ && static_cast<INT_PTR>(r.values_->size()) == r.classDefs_->GetSize();
    }
    static const void* Names(const CKVTEntityBase& r) { return r.classNames_; }
    static const vosk::sql::Value& Value(const CKVTEntityBase& r, int i) {
        return r.values_->Get(static_cast<std::size_t>(i));
    }
    static vosk::voskole::Kind KindAt(const CKVTEntityBase& r, int i) {
        return vosk::voskole::KindOf((*r.classDefs_)[i].m_nSQLType);
    }
    static HRESULT FieldError(CKVTEntityBase& r, const char* name) { return r.FieldError(name); }

    // A put of a value already of the field's kind (CKVTEntityBase::StoreCoerced), taking what it
    // stores out of `v` rather than a copy of it: a put is among the framework's busiest steps.
    static HRESULT StoreCoerced(CKVTEntityBase& r, int index, vosk::sql::Value& v);

    // What the new records' helpers (newrecords.h) do inside a record.
    static HRESULT HoldAsRow(CKVTEntityBase& r);
    static HRESULT CopyValues(CKVTEntityBase& copy, CKVTEntityBase& like);

    // What the rows read ahead of their lists (rowsahead.h) need of a record.
    static HRESULT CreateEntity(CKVTEntityBase& r, BSTR progId, LONG mode, IKVTEntity** pp) {
        return r.CreateEntity(progId, mode, pp);
    }
    static std::shared_ptr<const vosk::voskole::ColumnMap> ColumnFields(CKVTEntityBase& r,
                                                                        const vosk::sql::RowStream& rows) {
        return r.ColumnFields(rows);
    }
};

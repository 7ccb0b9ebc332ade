// A record class that counts the changes of its values: every way a record can come to hold
// other values without a field write (a load, a refresh, abandoned edits, an empty start, a new
// parent) tells the class first through ValuesChanging(). Field writes and mode changes are told
// by the class's own overrides of those members.
#pragma once

#include "employee/runtime/EntityImpl.h"

template <class Base>
class CChangeCounted : public Base {
public:
    HRESULT ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) override {
        ValuesChanging();
        return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
    }
    HRESULT ImplLoadByDate(BSTR bstrEntityID, LONG nLoadFlag, double dtEffectiveDate) override {
        ValuesChanging();
        return CKVTEntityBase::ImplLoadByDate(bstrEntityID, nLoadFlag, dtEffectiveDate);
    }
    HRESULT ImplInitEmpty() override {
        ValuesChanging();
        return CKVTEntityBase::ImplInitEmpty();
    }
    HRESULT ImplRefresh() override {
        ValuesChanging();
        return CKVTEntityBase::ImplRefresh();
    }
    HRESULT ImplAbandonEdits() override {
        ValuesChanging();
        return CKVTEntityBase::ImplAbandonEdits();
    }
    HRESULT ImplPutParent(IKVTEntity* pParent) override {
        ValuesChanging();
        return CKVTEntityBase::ImplPutParent(pParent);
    }
    HRESULT ImplPutParentNoAddRef(IKVTEntity* pParent) override {
        ValuesChanging();
        return CKVTEntityBase::ImplPutParentNoAddRef(pParent);
    }

protected:
    // Moves the class's change count on; called before the values change.
    virtual void ValuesChanging() = 0;
};

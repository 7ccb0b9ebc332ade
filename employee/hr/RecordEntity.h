// The shape of an employee's HR, ACA and benefit records: what every one of them has beyond its
// table's column properties.
//
// A record class is declared once: its interface in employee/idl/VoskEmployee.idl (one property per
// column, the column named apart where it differs, `:long` for whole numbers; vosk-midl writes the
// forwarders) and its descriptor in its constructor. It derives from
//
//     class CEEvent : public KVT_RECORD_BASE(CEEvent, EEvent) { ... };
//
// and so has, without a line of its own:
//
// - GetSystem, GetCompany, GetEmployee: the objects the record belongs to. Each answers, in this
//   order, the object the record made itself; the owner found on an earlier call, while the
//   record still hangs under the same parent; the first owner up the parent chain (from the
//   record's parent, not the record) that answers the interface, remembered without a reference
//   (the owners outlive what they hold); else a new object of the outside class, kept with a
//   reference for the record's life: the company loaded with the record's `co`, the employee given
//   `co` and loaded with the record's `ID`, the system object not loaded. A made object stays even
//   when its load failed. Failures raise _com_error; no lock is taken.
// - ImplApplyDefaults: nothing to set. A class with defaults overrides it; ZeroFlags writes the
//   usual "off" flags.
// - ImplCanSaveChanges: every row may be saved (answer 1, both error texts emptied). A class with
//   rules overrides it.
// - LoadDocuments: the documents attached to the record (VoskEmployee.EPicture rows whose
//   relatedEntity is the record's GUID value), a new collection on every call, for the classes
//   whose interface has a Documents property.
#pragma once

#include <initializer_list>

#include "employee/idl/VoskEmployee.h"
#include "employee/master/StoredOnlyRecord.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

namespace vosk::hr {

using EntityPtr = _com_ptr_t<IKVTEntity>;

// A new object of an outside class as IKVTEntity; empty when it does not answer that interface,
// _com_error for any other failure.
inline EntityPtr CreateOwner(REFCLSID clsid) {
    IKVTEntity* p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p));
    if (hr == E_NOINTERFACE) return EntityPtr();
    vosk::paysetup::Check(hr);
    return EntityPtr(p, false);
}

// One object a record belongs to: the one it made (counted), or the owner it found (not counted)
// with the parent it was found through.
struct RecordOwner {
    EntityPtr made;
    IKVTEntity* found = nullptr;
    IKVTEntity* foundUnder = nullptr;
};

enum class OwnerKind { System, Company, Employee };

}  // namespace vosk::hr

template <class Base>
class CKVTRecordEntity : public Base {
public:
    using EntityPtr = vosk::hr::EntityPtr;

    EntityPtr GetSystem() { return Owner(system_, vosk::hr::OwnerKind::System); }
    EntityPtr GetCompany() { return Owner(company_, vosk::hr::OwnerKind::Company); }
    _com_ptr_t<IKVTEmployee> GetEmployee() {
        EntityPtr e = Owner(employee_, vosk::hr::OwnerKind::Employee);
        _com_ptr_t<IKVTEmployee> person;
        if (e) vosk::paysetup::Check(e->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&person)));
        return person;
    }

    HRESULT ImplApplyDefaults() override { return S_OK; }
    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }

protected:
    // The documents of one type attached to this record: `filter` is the class's filter text with
    // one %s for the record's GUID value (quotes in the value are doubled).
    HRESULT LoadDocuments(const char* filter, IKVTCollection** ppCollection) {
        if (!ppCollection) return E_POINTER;
        *ppCollection = nullptr;
        BSTR raw = nullptr;
        HRESULT hr = this->ImplGetGuidColumn(&raw);
        _bstr_t guid(raw, false);
        if (FAILED(hr)) return hr;
        CString value(static_cast<const char*>(guid) ? static_cast<const char*>(guid) : "");
        value.Replace("'", "''");
        CString text;
        text.Format(filter, value.GetString());
        return this->ImplLoadCollection("VoskEmployee.EPicture", ppCollection, 0, text.GetString());
    }

    // Writes 0 to each flag column, in the order given; stops at the first failure.
    HRESULT ZeroFlags(std::initializer_list<const char*> columns) {
        for (const char* column : columns) {
            HRESULT hr = this->ImplPutFieldBool(column, 0);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    CString OwnText(const char* column) {
        BSTR raw = nullptr;
        vosk::paysetup::Check(this->ImplGetField(column, &raw));
        _bstr_t held(raw, false);
        return CString(static_cast<const char*>(held) ? static_cast<const char*>(held) : "");
    }

    EntityPtr Owner(vosk::hr::RecordOwner& owner, vosk::hr::OwnerKind kind) {
        using vosk::hr::OwnerKind;
        namespace ps = vosk::paysetup;
        if (owner.made) return owner.made;
        const IID& iid = kind == OwnerKind::System    ? ps::kIID_IKVTSystem
                         : kind == OwnerKind::Company ? ps::kIID_IKVTCompany
                                                      : IID_IKVTEmployee;
        IKVTEntity* parent = nullptr;
        ps::Check(this->ImplGetParent(&parent));
        EntityPtr held(parent, false);
        // An owner found before stands while the record hangs under the same parent; a record
        // moved under another parent (or left without one) looks again. The remembered owner
        // rests on what the record's own parent pointer rests on: owners outlive what they hold.
        if (owner.found && owner.foundUnder == parent && parent) return EntityPtr(owner.found);
        owner.found = nullptr;
        owner.foundUnder = nullptr;
        if (IKVTEntity* found = ps::FindOnChain(parent, iid)) {
            owner.found = found;
            owner.foundUnder = parent;
            return EntityPtr(found);
        }
        const CLSID& clsid = kind == OwnerKind::System    ? ps::kCLSID_System
                             : kind == OwnerKind::Company ? ps::kCLSID_Company
                                                          : CLSID_Employee;
        owner.made = vosk::hr::CreateOwner(clsid);
        if (!owner.made) return owner.made;
        if (kind == OwnerKind::Company) {
            ps::Check(owner.made->Load(_bstr_t(OwnText("co").GetString()), 0));
        } else if (kind == OwnerKind::Employee) {
            _com_ptr_t<IKVTEmployee> person;
            ps::Check(owner.made->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&person)));
            ps::Check(person->put_co(_bstr_t(OwnText("co").GetString())));
            ps::Check(owner.made->Load(_bstr_t(OwnText("ID").GetString()), 0));
        }
        return owner.made;
    }

    vosk::hr::RecordOwner system_;
    vosk::hr::RecordOwner company_;
    vosk::hr::RecordOwner employee_;
};

// The base of a record class C<Name> with coclass <Name>: the entity template with the generated
// column properties, and the record shape above.
#define KVT_RECORD_BASE(Class, Name) CKVTRecordEntity<KVT_ENTITY_BASE(Class, Name)>

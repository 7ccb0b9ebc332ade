// CEQLHelper: serves many owners' child collections from one load.
//
// Asked for the records of a class that belong to one owner, the helper loads, the first time a
// class is asked for with a given filter, every record of that class the filter selects (in the
// context of the helper's parent), groups them in memory by their field "id", and answers this
// and every later request for the same class and filter from that cache: each request gets a new
// generic collection (VoskSystem.GenericCollection) holding the owner's records, in the order in
// which the load listed them. Collections handed out for the same owner share the same entity
// objects.
//
// The cache lives, with a reference on each record, as long as the helper. It is loaded again
// when this process's framework has written to the class's table since (a save or delete of a
// record of it), or when the database was changed outside the framework (another process, a
// statement of its own) since: outside/voskole/tablewrites.h. So a record added or removed through
// one employee, or by anyone else, is seen by the next list that asks, while the framework's own
// writes to other tables (paychecks during a payroll) leave the cache in place. A later Parent does not reload what is cached. The parent is held
// without a reference (it owns the helper).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "outside/voskole/collectionbase.h"

class CEQLHelper : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<CEQLHelper, &CLSID_EQLHelper>,
                   public IDispatchImpl<IKVTQLHelper, &IID_IKVTQLHelper, &LIBID_VOSKEMPLOYEELib, 1, 0,
                                        CKVTEntityTypeInfoHolder> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_EQLHelper)

    BEGIN_COM_MAP(CEQLHelper)
    COM_INTERFACE_ENTRY(IKVTQLHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }
    ~CEQLHelper() override;

    // The entity in whose context records are loaded; no reference is taken.
    HRESULT put_Parent(IKVTEntity* newVal) override {
        m_pParent = newVal;
        return S_OK;
    }
    // A new generic collection of the records of class bstrDataType (a ProgID or class id) whose
    // field "id" is exactly bstrID, among those bstrFilter selects. Empty when there are none.
    HRESULT get_QLColl(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IDispatch** pVal) override;
    // The same records added to a collection of the caller's, for a caller in this library that
    // keeps them in a collection of its own kind: no collection is made only to be copied.
    HRESULT AddOwnerRecords(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IKVTCollection* into);

private:
    // Owner id -> that owner's records, in load order, with the table they were read from and
    // the table's write count before the read.
    struct OwnerMap {
        std::map<std::u16string, std::unique_ptr<CEntityArray>> owners;
        CString table;
        std::uint64_t writes = 0;
        CString dsn;              // the data source they were read from
        std::uint64_t outside = 0;  // its changes made outside the framework before the read
    };

    // Loads every record of the class that the filter selects and groups it by owner id. Nothing
    // is kept when any step fails.
    HRESULT Load(BSTR bstrDataType, BSTR bstrFilter, std::unique_ptr<OwnerMap>* owners);

    IUnknown* m_pUnkMarshaler = nullptr;
    IKVTEntity* m_pParent = nullptr;
    // Load key (data type text, a line feed, filter text) -> owner map.
    std::map<std::u16string, std::unique_ptr<OwnerMap>> QLCache;
    // One caller at a time fills or reads the cache.
    std::mutex m_lock;
};

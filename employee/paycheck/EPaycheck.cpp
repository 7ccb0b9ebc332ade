#include "employee/paycheck/EPaycheck.h"

#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "platform/mfc/sync.h"

CEPaycheck::CEPaycheck() {
    TableName = "EPayHist";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "TRANS";
    GuidFieldNames = "VOIDEDTRANS,CALENDARID,CHECKATTRIBUTEID";
    DefaultOrderBy = "order by checkDate, calcOrder";
}

CEPaycheck::~CEPaycheck() {
    if (m_pDetails) m_pDetails->Release();
}

HRESULT CEPaycheck::LoadDetails() {
    CComObject<CEPaycheckDetailsCollection>* details = nullptr;
    HRESULT hr = CComObject<CEPaycheckDetailsCollection>::CreateInstance(&details);
    if (FAILED(hr)) return hr;
    IKVTCollection* collection = nullptr;
    hr = details->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&collection));
    if (FAILED(hr)) {
        delete details;
        return hr;
    }
    // The lines of this paycheck, in this paycheck's mode.
    hr = ImplLoadCollection("VoskEmployee.EPaycheckDetail", &collection, -1, nullptr);
    if (FAILED(hr)) {
        if (collection) collection->Release();
        return hr;
    }
    m_pDetails = collection;
    return S_OK;
}

HRESULT CEPaycheck::get_Details(IKVTCollection** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        if (!m_pDetails) {
            HRESULT hr = LoadDetails();
            if (FAILED(hr)) return hr;
        }
        if (!m_pDetails) return E_FAIL;
        m_pDetails->AddRef();
        *pVal = m_pDetails;
        return S_OK;
    });
}

HRESULT CEPaycheck::KillChildCollections() {
    {
        CSingleLock lock(&EntitySync, TRUE);
        if (m_pDetails) {
            m_pDetails->Release();
            m_pDetails = nullptr;
        }
    }
    return CKVTEntityBase::KillChildCollections();
}

HRESULT CEPaycheck::ImplClone(int bNewId, IKVTEntity** ppClone) {
    HRESULT hr = CKVTEntityBase::ImplClone(bNewId, ppClone);
    if (FAILED(hr)) return hr;
    hr = CloneDetailsInto(*ppClone, bNewId);
    if (FAILED(hr)) {
        // The copy without its lines is no copy: the caller gets the failure and no object.
        (*ppClone)->Release();
        *ppClone = nullptr;
    }
    return hr;
}

HRESULT CEPaycheck::CloneDetailsInto(IKVTEntity* copy, int bNewId) {
    IKVTEPaycheck* paycheck = nullptr;
    HRESULT hr = copy->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&paycheck));
    if (FAILED(hr)) return hr;
    IKVTCollection* mine = nullptr;
    IKVTCollection* theirs = nullptr;
    hr = get_Details(&mine);
    if (SUCCEEDED(hr)) hr = paycheck->get_Details(&theirs);
    // The copy's collection starts with whatever lines its load found (the source's, under the
    // same identity): they leave the collection, their rows stay. Removing them one by one with
    // DeleteOnRemove off never deletes a row, whatever DeleteAll would do.
    if (SUCCEEDED(hr)) hr = theirs->put_DeleteOnRemove(0);
    LONG existing = 0;
    if (SUCCEEDED(hr)) hr = theirs->get_Count(&existing);
    for (LONG i = existing - 1; SUCCEEDED(hr) && i >= 0; --i) hr = theirs->RemoveIx(i);
    if (SUCCEEDED(hr)) hr = theirs->put_DeleteOnRemove(1);
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = mine->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        IKVTEntity* line = nullptr;
        IKVTEntity* lineCopy = nullptr;
        hr = mine->get_ItemByIx(i, &line);
        if (SUCCEEDED(hr)) hr = line->Clone(bNewId, &lineCopy);
        if (SUCCEEDED(hr)) hr = theirs->Add(lineCopy);
        if (lineCopy) lineCopy->Release();
        if (line) line->Release();
    }
    if (theirs) theirs->Release();
    if (mine) mine->Release();
    paycheck->Release();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEPaycheck::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EPayHist"},
        {1, "EPayEntry"},
        {2, "EPayPrecalc"},
        {3, "EPayManual"},
    };
    // A mode the record already has goes on unchecked.
    return KVTPutModeSelectingTable(*this, mode, kTables, true);
}

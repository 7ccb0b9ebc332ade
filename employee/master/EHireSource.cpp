#include "employee/master/EHireSource.h"

CEHireSource::CEHireSource() {
    TableName = "EHireSource";
    KeyFieldName = "hireSource";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "hireSource";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by hireSource";
}

namespace vosk::employee {

HRESULT LoadHireSources(CKVTEntityBase& employee, IKVTCollection** ppSources) {
    if (!ppSources) return E_POINTER;
    *ppSources = nullptr;
    // A record of the class under the employee lists its siblings: the employee's hire sources.
    CComObject<CEHireSource>* proto = nullptr;
    HRESULT hr = CComObject<CEHireSource>::CreateInstance(&proto);
    if (FAILED(hr)) return hr;
    proto->AddRef();
    _com_ptr_t<IKVTEntity> parent = employee.GetOuterEntity();
    hr = proto->put_Mode(0);
    if (SUCCEEDED(hr)) hr = proto->put_ParentNoAddRef(parent.GetInterfacePtr());
    BSTR progId = vosk::AllocBstrFromAnsi("VoskEmployee.EHireSource");
    BSTR none = vosk::AllocBstrFromAnsi("0");
    if (SUCCEEDED(hr)) hr = proto->FillFilteredCollectionWithSort(progId, none, none, nullptr, ppSources);
    SysFreeString(progId);
    SysFreeString(none);
    if (FAILED(hr)) {
        employee.LastError = proto->LastError;
        employee.LastErrorExtended = proto->LastErrorExtended;
    }
    proto->Release();
    return hr;
}

}  // namespace vosk::employee

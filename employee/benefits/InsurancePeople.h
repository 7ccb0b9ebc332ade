// What the rows naming one of the employee's people under an insurance enrolment (covered
// dependents, beneficiaries) share: finding that person and taking the enrolment's dates.
#pragma once

#include <functional>

#include "employee/idl/VoskEmployee.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/bstr.h"

namespace vosk::employee::insurance {

// The person of the employee's list `list` whose key is the row's dependentID; E_FAIL for every
// failure (no employee, no such person, a person without IKVTEDep).
inline HRESULT PersonOf(CKVTEntityBase& row, HRESULT (IKVTEmployee::*list)(IKVTCollection**), IKVTEDep** out,
                        const std::function<_com_ptr_t<IKVTEmployee>()>& employeeOf) {
    using namespace vosk::paysetup;
    HRESULT hr = Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTEmployee> employee = employeeOf();
        if (!employee) return E_FAIL;
        IKVTCollection* raw = nullptr;
        Check((employee.GetInterfacePtr()->*list)(&raw));
        CollectionPtr people(raw, false);
        if (!people) return E_FAIL;
        IKVTEntity* item = nullptr;
        Check(people->get_ItemByKey(_bstr_t(ReadText(row, "dependentID").GetString()), &item));
        EntityPtr person(item, false);
        if (!person) return E_FAIL;
        IKVTEDep* dep = nullptr;
        if (FAILED(person->QueryInterface(IID_IKVTEDep, reinterpret_cast<void**>(&dep))) || !dep) return E_FAIL;
        *out = dep;
        return S_OK;
    });
    return FAILED(hr) ? E_FAIL : hr;
}

// Copies the owning enrolment's startDate, then its endDate, into the row; E_POINTER when the
// row's owner is no enrolment, a failing read or write its HRESULT.
inline HRESULT DatesOfEnrolment(CKVTEntityBase& row) {
    using namespace vosk::paysetup;
    return Guard([&]() -> HRESULT {
        IKVTEntity* parent = nullptr;
        Check(row.ImplGetParent(&parent));
        EntityPtr owner(parent, false);
        if (!owner) return E_POINTER;
        _com_ptr_t<IKVTEIns> enrolment;
        if (FAILED(owner->QueryInterface(IID_IKVTEIns, reinterpret_cast<void**>(&enrolment))) || !enrolment)
            return E_POINTER;
        DATE start = 0, end = 0;
        Check(enrolment->get_startDate(&start));
        WriteDate(row, "startDate", start);
        Check(enrolment->get_endDate(&end));
        WriteDate(row, "endDate", end);
        return S_OK;
    });
}

}  // namespace vosk::employee::insurance

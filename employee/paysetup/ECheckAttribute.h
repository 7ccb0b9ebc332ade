// CECheckAttribute: one of the company's check attribute definitions assigned
// to an employee for a pay type (table "ECheckAttribute"). checkAttributeID
// names the company's check attribute detail, which many employees share; the
// row is identified by its own identity column (guidfield), else by its full
// key (pay type, company, employee), so a change touches one employee's row.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECheckAttribute : public KVT_ENTITY_BASE(CECheckAttribute, ECheckAttribute) {
public:
    KVT_ENTITY_CLASS(CECheckAttribute, IKVTECheckAttribute, IDR_ECheckAttribute)

    CECheckAttribute();

    // The company's check attribute detail named by checkAttributeID, loaded once
    // per identifier: a changed identifier is looked up again. An identifier the
    // company does not have is an error, not an empty detail.
    HRESULT get_Detail(IKVTEntity** ppVal) override;

    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }

private:
    _com_ptr_t<IKVTEntity> detail_;  // answers the detail's own interface
    _bstr_t detailId_;               // the identifier detail_ was loaded by
};

// CEPicture: a picture or attached document of an employee (table "EPicture").
//
// A picture is kept in the row; a document is a file of the installation's document tree, whose
// full path the row keeps. StoreDocument files a copy there under a new name:
//
//     <Documents root><co>/<employee ID>/<document type>/<new identifier>.<extension>
//
// and points the record at it, without saving the record. The company code, the employee
// identifier and the document type each name one folder: a part with a separator or ".." is
// refused, so nothing is written outside the root. A folder that cannot be made or a file that
// cannot be copied fails the call and leaves the record as it was.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEPicture : public KVT_RECORD_BASE(CEPicture, EPicture) {
public:
    KVT_ENTITY_CLASS(CEPicture, IKVTEPicture, IDR_EPicture)

    CEPicture();

    HRESULT StoreDocument(BSTR bstrDocumentPath, BSTR bstrDocumentType) override;

    // Every row this class starts is of version 2.
    HRESULT ImplApplyDefaults() override;
};

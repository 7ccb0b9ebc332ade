// The definition of NewRecord, for the files that instantiate it for their classes.
#pragma once

#include <gtest/gtest.h>

#include "platform/atl/atlcom.h"
#include "tests/employee/master5/pending_records.h"

namespace master5_test {

template <class T>
IKVTEntity* NewRecord(const std::string& dsn) {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    if (!p) return nullptr;
    p->AddRef();
    p->m_strDSN = dsn.c_str();
    IKVTEntity* e = nullptr;
    p->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&e));
    p->Release();
    return e;
}

}  // namespace master5_test

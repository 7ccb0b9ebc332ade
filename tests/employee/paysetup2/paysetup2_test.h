// A world for the employee's taxes, deductions and earnings: a runtime home with the small
// company, the outside components registered, and this program registered as the employee
// server with its class objects, so records find their company and employee as they do in use.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "employee/paysetup/EDed.h"
#include "employee/paysetup/EFringe.h"
#include "employee/paysetup/ETax.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/ref.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace paysetup2_test {

using vosk::test::B;
using vosk::test::Ref;
using vosk::test::Take;

using vosk::test::Day;

class PaySetupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The employee of the small company, loaded.
    Ref<IKVTEntity> Employee(const char* id = vosk::fixtures::kSmallEmployee1);
    // A new record of class T under the employee, started as a client's new item is.
    template <class T>
    Ref<T> NewUnder(IKVTEntity* employee) {
        CComObject<T>* p = nullptr;
        EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
        p->AddRef();
        EXPECT_EQ(p->put_Parent(employee), S_OK);
        p->InitEmpty();
        return Ref<T>(p);
    }
    // A new record of class T with no parent: it finds its company and employee by its co and ID.
    template <class T>
    Ref<T> NewAlone() {
        CComObject<T>* p = nullptr;
        EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
        p->AddRef();
        p->InitEmpty();
        return Ref<T>(p);
    }

    // A stored field as a number; 0 when it does not convert.
    static double Stored(IKVTEntity* e, const char* column) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(e->get_FieldV(B(column), &v), S_OK);
        VARIANT d;
        VariantInit(&d);
        VariantChangeType(&d, &v, 0, VT_R8);
        VariantClear(&v);
        return d.dblVal;
    }
    // The text one of a record's getters answers.
    // (The getter may be declared by one of the record's bases.)
    template <class T, class Getter>
    static std::string Text(T* record, Getter get) {
        BSTR b = nullptr;
        EXPECT_EQ((record->*get)(&b), S_OK);
        return Take(b);
    }

    vosk::test::EmployeeServerWorld world_;
};

}  // namespace paysetup2_test

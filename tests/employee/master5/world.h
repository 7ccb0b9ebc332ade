// A world for the tests of the employee's self-service, pending and hire-source records: the
// program registered as the employee server, its class objects serving creation by ProgID, and a
// fresh database of the employee tables for each test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "employee/hr/EEdu.h"
#include "employee/master/Employee.h"
#include "employee/master/EmployeeKioskElectionSettings.h"
#include "employee/master/EmployeeKioskMessages.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/oaidl.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/sql.h"
#include "tests/employee/common/by_row.h"
#include "tests/employee/common/class_objects.h"
#include "tests/employee/common/entities.h"
#include "tests/fixtures/bstr.h"

VOSK_TEST_OBJECT_ROW(CLSID_Employee, CEmployee);
VOSK_TEST_OBJECT_ROW(CLSID_EmployeeKioskElectionSettings, CEmployeeKioskElectionSettings);
VOSK_TEST_OBJECT_ROW(CLSID_EmployeeKioskMessages, CEmployeeKioskMessages);
VOSK_TEST_OBJECT_ROW(CLSID_EPaycheck, CEPaycheck);
VOSK_TEST_OBJECT_ROW(CLSID_EEdu, CEEdu);

namespace master5_test {

namespace fs = std::filesystem;

using vosk::test::B;
using vosk::test::FieldText;
using vosk::test::ForEachItem;
using vosk::test::Take;

inline std::string LastError(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastError(&b);
    return Take(b);
}
inline std::string LastErrorExtended(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastErrorExtended(&b);
    return Take(b);
}

// The descriptions of a collection's items, in its order.
inline std::vector<std::string> Descriptions(IKVTCollection* c) {
    std::vector<std::string> out;
    ForEachItem(c, [&](IKVTEntity* e) {
        BSTR b = nullptr;
        e->get_DescFieldValue(&b);
        out.push_back(Take(b));
    });
    return out;
}

// A property of an entity interface's own (DISPIDs below IKVTEntity's), as its type library has it.
struct Property {
    std::string name;
    DISPID id;
    VARTYPE type;
};
inline std::vector<Property> OwnProperties(IDispatch* d) {
    std::vector<Property> out;
    ITypeInfo* info = nullptr;
    EXPECT_EQ(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    if (!info) return out;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        info->GetFuncDesc(i, &f);
        if (f->memid < 1000 && f->invkind == INVOKE_PROPERTYPUT && f->cParams == 1) {
            BSTR name = nullptr;
            info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
            out.push_back({Take(name), f->memid, f->lprgelemdescParam[0].tdesc.vt});
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return out;
}

inline HRESULT PutProperty(IDispatch* d, DISPID id, VARIANT value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                     nullptr);
}
inline HRESULT GetProperty(IDispatch* d, DISPID id, VARIANT* result) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result, nullptr,
                     nullptr);
}
inline bool IsName(const std::string& a, const char* b) {
    return a.size() == std::string(b).size() && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

class World : public testing::Test {
protected:
    void SetUp() override {
        static HRESULT registered = DllRegisterServer();
        ASSERT_EQ(registered, S_OK);
        classes_.Register();
        if (HasFatalFailure()) return;
        dir_ = fs::temp_directory_path() / ("vosk-master5-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vosk::sql::CreateDatabase((dir_ / "e.db").string());
        dsn_ = "Driver=SQLite;Database=" + (dir_ / "e.db").string();
        locksBefore_ = _Module.GetLockCount();
    }
    void TearDown() override {
        EXPECT_EQ(_Module.GetLockCount(), locksBefore_) << "an object outlived its test";
        vosk::SetClockForTesting(nullptr);
        classes_.Revoke();
        vosk::voskole::CloseThreadConnections();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A new object of T on the test's database, with one reference for the test.
    // The class's row is named at the top of this file (VOSK_TEST_OBJECT_ROW).
    template <class T>
    T* New() {
        T* p = vosk::test::MadeByRow<T>();
        if (p) p->m_strDSN = dsn_.c_str();
        return p;
    }
    // The employee `id` of company `co`, loaded (its row is made first when `store` is set).
    CEmployee* Employee(const char* co, const char* id, bool store = true) {
        if (store)
            Exec(std::string("INSERT INTO EInfo (co, id, lastname) VALUES ('") + co + "', '" + id +
                 "', 'Doe')");
        CEmployee* e = New<CEmployee>();
        IKVTEntity* entity = static_cast<IKVTEmployee*>(e);
        EXPECT_EQ(entity->put_Field(B("co"), B(co)), S_OK);
        EXPECT_EQ(entity->Load(B(id), 0), S_OK);
        return e;
    }

    // Puts a distinct value into every property of a new record of the class by name, as a script
    // would, saves it, and reads every property back from the stored row. The record belongs to
    // employee (or pending employee) P1 of company C1. `numbers` names the longs that hold numbers;
    // every other long is a flag, which reads back exactly 1 when set. The type library must list
    // `count` properties, with DISPIDs from 1 in their order.
    void RoundTripEveryProperty(const std::function<IKVTEntity*()>& make, std::size_t count,
                                const std::set<std::string>& numbers = {}) {
        IKVTEntity* record = make();
        ASSERT_EQ(record->InitEmpty(), S_OK);
        std::vector<Property> props = OwnProperties(record);
        ASSERT_EQ(props.size(), count);
        for (std::size_t i = 0; i < props.size(); ++i) EXPECT_EQ(props[i].id, static_cast<DISPID>(i + 1));
        auto value = [&](const Property& p, bool stored) {
            VARIANT v;
            VariantInit(&v);
            v.vt = p.type;
            if (p.type == VT_BSTR) {
                std::string text = IsName(p.name, "co")   ? "C1"
                                   : IsName(p.name, "ID") ? "P1"
                                                          : "v" + std::to_string(p.id);
                v.bstrVal = vosk::AllocBstrFromAnsi(text.c_str());
            } else if (p.type == VT_I4) {
                bool number = numbers.count(p.name) > 0;
                v.lVal = number ? 100 + p.id : (stored ? 1 : 2);
            } else if (p.type == VT_R8) {
                v.dblVal = p.id + 0.25;
            } else if (p.type == VT_DATE) {
                v.date = 45000 + p.id + 0.5;
            } else {
                ADD_FAILURE() << p.name << " has an unexpected type " << p.type;
            }
            return v;
        };
        for (const Property& p : props) {
            VARIANT v = value(p, false);
            EXPECT_EQ(PutProperty(record, p.id, v), S_OK) << p.name << ": " << LastError(record);
            VariantClear(&v);
        }
        ASSERT_EQ(record->SaveChanges(), S_OK) << LastError(record);
        record->Release();

        IKVTEntity* proto = make();
        proto->put_Field(B("co"), B("C1"));
        proto->put_Field(B("ID"), B("P1"));
        IKVTCollection* rows = nullptr;
        ASSERT_EQ(proto->FillFilteredCollectionWithSort(B(""), B("0"), B("0"), nullptr, &rows), S_OK)
            << LastError(proto);
        LONG n = 0;
        rows->get_Count(&n);
        ASSERT_EQ(n, 1);
        IKVTEntity* stored = nullptr;
        ASSERT_EQ(rows->get_ItemByIx(0, &stored), S_OK);
        for (const Property& p : props) {
            VARIANT want = value(p, true), got;
            VariantInit(&got);
            EXPECT_EQ(GetProperty(stored, p.id, &got), S_OK) << p.name;
            EXPECT_EQ(got.vt, want.vt) << p.name;
            if (got.vt == want.vt && want.vt == VT_BSTR) {
                EXPECT_EQ(vosk::BstrToAnsi(got.bstrVal), vosk::BstrToAnsi(want.bstrVal)) << p.name;
            } else if (got.vt == want.vt && want.vt == VT_I4) {
                EXPECT_EQ(got.lVal, want.lVal) << p.name;
            } else if (got.vt == want.vt && want.vt == VT_R8) {
                EXPECT_EQ(got.dblVal, want.dblVal) << p.name;
            } else if (got.vt == want.vt && want.vt == VT_DATE) {
                EXPECT_EQ(got.date, want.date) << p.name;
            }
            VariantClear(&got);
            VariantClear(&want);
        }
        stored->Release();
        rows->Release();
        proto->Release();
    }

    void Exec(const std::string& sql) { vosk::voskole::Database(dsn_.c_str()).ExecuteSQL(sql.c_str()); }
    // The first column of each row, as text.
    std::vector<std::string> Column(const std::string& sql) {
        auto r = vosk::voskole::Database(dsn_.c_str()).GetConnection()->Execute(sql);
        std::vector<std::string> out;
        if (r.resultSets.empty()) return out;
        for (auto& row : r.resultSets[0].rows) out.push_back(row[0].IsNull() ? "<null>" : row[0].AsText());
        return out;
    }
    std::string Query(const std::string& sql) {
        auto rows = Column(sql);
        return rows.empty() ? "" : rows[0];
    }

    std::string dsn_;
    fs::path dir_;
    vosk::test::ServerClassObjects classes_;
    LONG locksBefore_ = 0;
};

}  // namespace master5_test

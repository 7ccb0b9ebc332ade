// The world the component tests share: a fresh runtime home with the components registered and
// the small company loaded, and small helpers for owned texts and interfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "outside/components/company/VoskCompany.h"
#include "outside/components/system/VoskSystem.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"

namespace {

// Class creation from the registry works on any thread that joined the multithreaded apartment.
struct ComInit {
    ComInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
} g_comInit;

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

// ---------------------------------------------------------------------------------------------
// Small helpers: owned texts and interfaces, creation by ProgID, dates.
// ---------------------------------------------------------------------------------------------

struct Bstr {
    explicit Bstr(const char* text) : b(vosk::AllocBstrFromAnsi(text)) {}
    explicit Bstr(const std::string& text) : b(vosk::AllocBstrFromAnsi(text)) {}
    ~Bstr() { SysFreeString(b); }
    operator BSTR() const { return b; }
    BSTR b;
};

inline std::string Take(BSTR b) {
    std::string s = b ? vosk::BstrToAnsi(b) : std::string();
    SysFreeString(b);
    return s;
}

template <class T>
struct Ptr {
    Ptr() = default;
    explicit Ptr(T* raw) : p(raw) {}
    Ptr(const Ptr&) = delete;
    Ptr(Ptr&& other) noexcept : p(other.p) { other.p = nullptr; }
    Ptr& operator=(const Ptr&) = delete;
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            reset();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }
    ~Ptr() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T** out() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    template <class Q>
    Ptr<Q> As() const {
        Ptr<Q> q;
        if (p) p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(q.out()));
        return q;
    }
    T* p = nullptr;
};

template <class T>
Ptr<T> Create(const char* progId) {
    Ptr<T> obj;
    CLSID clsid;
    Bstr name(progId);
    EXPECT_EQ(CLSIDFromProgID(name, &clsid), S_OK) << progId;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(obj.out())),
              S_OK)
        << progId;
    return obj;
}

inline DATE Day(int y, int m, int d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return vosk::sql::CanonicalDateToOle(*vosk::sql::ParseDateText(text));
}

template <class Q>
Ptr<Q> ItemByKey(IKVTCollection* coll, const char* key) {
    Ptr<IKVTEntity> item;
    HRESULT hr = coll->get_ItemByKey(Bstr(key), item.out());
    EXPECT_EQ(hr, S_OK) << key;
    return item.template As<Q>();
}

inline std::string FieldText(IKVTEntity* e, const char* name) {
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(Bstr(name), &b), S_OK) << name;
    return Take(b);
}

inline void SetSetting(const char* name, const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vosk\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(std::strlen(value) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A fresh home with the components registered and the small company loaded.
class World : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        system_ = Create<IKVTSystem>("VoskSystem.System");
        ASSERT_TRUE(system_);
        Ptr<IDispatch> disp;
        ASSERT_EQ(
            system_->GetEntity(Bstr("VoskCompany.Company"), Bstr(vosk::fixtures::kSmallCo), 0, disp.out()),
            S_OK);
        company_ = disp.As<IKVTCompany>();
        ASSERT_TRUE(company_);
    }

    vosk::fixtures::TestHome home_;
    Ptr<IKVTSystem> system_;
    Ptr<IKVTCompany> company_;
};

}  // namespace

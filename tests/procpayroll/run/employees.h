// Stand-ins the batch steps reach: the employee class the selection creates by ProgID (its
// sibling list answers the identifiers a test gives), and employees with one collection of pay
// entries each, whose calculation and save a test can count or make fail.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/registry/registry.h"
#include "procpayroll/run/Late.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {

// The class "VoskEmployee.Employee" registered in this process: each object made lists `ids` as
// its siblings (identifier in column 1, "Name <id>" in column 3) and records the filter and order
// it was asked for. No identifiers: one row of empty cells, as the entity base answers.
class SiblingFactory final : public TestClassObject {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* employee = new Fake();
        employee->Field("Parent", _variant_t());
        employee->Method("EnumerateSiblings", [this](Args& a, VARIANT* r) {
            filters.push_back(AsText(a[0]));
            orders.push_back(AsText(a[1]));
            if (fail) return E_FAIL;
            ULONG rows = ids.empty() ? 1 : static_cast<ULONG>(ids.size());
            SAFEARRAYBOUND bounds[2] = {{rows, 0}, {4, 0}};
            SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                for (LONG c : {1, 3}) {
                    _variant_t cell(c == 1 ? ids[i].c_str() : ("Name " + ids[i]).c_str());
                    LONG index[2] = {static_cast<LONG>(i), c};
                    SafeArrayPutElement(psa, index, &cell);
                }
            }
            r->vt = VT_ARRAY | VT_VARIANT;
            r->parray = psa;
            return S_OK;
        });
        made.emplace_back(employee);
        return employee->get()->QueryInterface(riid, ppv);
    }
    std::vector<std::string> ids, filters, orders;
    bool fail = false;
    std::vector<std::unique_ptr<Fake>> made;
};

// Registers `factory` as "VoskEmployee.Employee" for the life of the object.
class SiblingClass {
public:
    explicit SiblingClass(SiblingFactory& factory) {
        static constexpr CLSID kFakeEmployee = MakeGuid("7e3a1c55-0d2b-4e61-9f70-3b5c2a1d9e72");
        HKEY key = nullptr;
        RegCreateKeyA(HKEY_CLASSES_ROOT, "VoskEmployee.Employee\\CLSID", &key);
        const char* text = "{7E3A1C55-0D2B-4E61-9F70-3B5C2A1D9E72}";
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
        RegCloseKey(key);
        CoRegisterClassObject(kFakeEmployee, &factory, CLSCTX_INPROC_SERVER, 1, &cookie_);
    }
    ~SiblingClass() { CoRevokeClassObject(cookie_); }

private:
    DWORD cookie_ = 0;
};

// An employee whose ready (or unprocessed) pay entries are one collection. `onCalculate` runs in
// Calculate with the progress object it was given and answers its result; `onSave` likewise in
// SaveWithProgress.
struct PayingEmployee {
    PayingEmployee() {
        entries.Object().Method("Calculate", [this](Args& a, VARIANT*) {
            ++calculated;
            mode = AsText(a[0]);
            IDispatch* progress = a.size() > 1 && a[1]->vt == VT_DISPATCH ? a[1]->pdispVal : nullptr;
            return onCalculate ? onCalculate(progress) : S_OK;
        });
        entries.Object().Method("SaveWithProgress", [this](Args&, VARIANT*) {
            ++saved;
            return onSave ? onSave() : S_OK;
        });
        employee.Field("IsNewObject", _variant_t(LONG(0)));
        employee.Child("ReadyForProcessPayEntry", entries.get());
        employee.Child("UnprocessedPayEntry", entries.get());
    }
    Fake employee;
    FakeCollection entries;
    std::atomic<int> calculated{0}, saved{0};
    std::string mode;
    std::function<HRESULT(IDispatch* progress)> onCalculate;
    std::function<HRESULT()> onSave;  // runs in SaveWithProgress and answers its result
};

// A company whose GetEntity answers the employees of `employees` by identifier.
inline void AnswerEmployees(Fake& company, std::map<std::string, std::unique_ptr<PayingEmployee>>* employees) {
    company.Method("GetEntity", [employees](Args& a, VARIANT* r) {
        auto it = employees->find(AsText(a[1]));
        if (AsText(a[0]) != "VoskEmployee.Employee" || it == employees->end()) return E_INVALIDARG;
        SetObject(r, it->second->employee.get());
        return S_OK;
    });
}

}  // namespace vosk::test

// Stand-ins for the outside objects a job step reaches by name: records with fields and methods,
// and collections of them. Each is a late-bound object (platform/script's HostObject) whose
// members are lambdas over a shared state, so a test can read back what the step wrote and which
// members it called.
#pragma once

#include <strings.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/script/hostobject.h"

namespace vosk::test {

using Args = std::vector<VARIANT*>;
using Body = std::function<HRESULT(Args& args, VARIANT* result)>;

inline std::string AsText(const VARIANT* v) {
    _variant_t copy(*v);
    if (copy.vt == VT_EMPTY || copy.vt == VT_NULL) return "";
    if (copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) return "(object)";
    copy.ChangeType(VT_BSTR);
    return vosk::BstrToAnsi(copy.bstrVal);
}

inline void SetObject(VARIANT* result, IDispatch* object) {
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
    if (object) object->AddRef();
}

class Fake {
public:
    Fake() : state_(std::make_shared<State>()) { state_->object = new vosk::script::HostObject(); }
    ~Fake() { state_->object->Release(); }
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

    IDispatch* get() const { return state_->object; }

    // A property that reads and writes a stored value; each write is also logged as "name=value".
    Fake& Field(const std::string& name, const _variant_t& value) {
        state_->fields[name] = value;
        std::weak_ptr<State> weak = state_;
        state_->object->add(vosk::AnsiToUtf16(name), [weak, name](Args& args, VARIANT* result, WORD flags) {
            auto s = weak.lock();
            if (!s) return E_UNEXPECTED;
            std::lock_guard<std::mutex> hold(s->lock);
            if (flags & DISPATCH_PROPERTYPUT) {
                s->fields[name] = _variant_t(*args.back());
                s->calls.push_back(name + "=" + AsText(args.back()));
                return S_OK;
            }
            return VariantCopy(result, &s->fields[name]);
        });
        return *this;
    }
    // A member with a body of its own; every call is logged by name.
    Fake& Method(const std::string& name, Body body) {
        std::weak_ptr<State> weak = state_;
        state_->object->add(vosk::AnsiToUtf16(name), [weak, name, body](Args& args, VARIANT* result, WORD) {
            if (auto s = weak.lock()) {
                std::lock_guard<std::mutex> hold(s->lock);
                s->calls.push_back(name);
            }
            return body(args, result);
        });
        return *this;
    }
    // A member that answers an object.
    Fake& Child(const std::string& name, IDispatch* child) {
        child->AddRef();
        state_->held.push_back(child);
        return Method(name, [child](Args&, VARIANT* r) {
            SetObject(r, child);
            return S_OK;
        });
    }

    _variant_t Value(const std::string& name) const { return state_->fields.at(name); }
    std::string Text(const std::string& name) const {
        _variant_t v = Value(name);
        return AsText(&v);
    }
    const std::vector<std::string>& Calls() const { return state_->calls; }
    int CallCount(const std::string& name) const {
        int n = 0;
        for (const auto& c : state_->calls) n += c == name;
        return n;
    }

private:
    struct State {
        vosk::script::HostObject* object = nullptr;
        std::map<std::string, _variant_t> fields;
        std::vector<std::string> calls;
        std::vector<IDispatch*> held;
        // Steps run on several threads at once (two numbering steps) share one fake.
        std::mutex lock;
        ~State() {
            for (IDispatch* d : held) d->Release();
        }
    };
    std::shared_ptr<State> state_;
};

// A collection of records: Count, ItemByIx, and lookups by a key field (ItemByIdentity,
// ItemByKey, ItemByKeyDate ignore the date), ignoring letter case as the components do, that fail
// with E_INVALIDARG when nothing matches.
class FakeCollection {
public:
    explicit FakeCollection(std::string keyField = "") : keyField_(std::move(keyField)) {
        auto items = items_;
        coll_.Method("Count", [items](Args&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = static_cast<LONG>(items->size());
            return S_OK;
        });
        coll_.Method("ItemByIx", [items](Args& a, VARIANT* r) {
            _variant_t i(*a[0]);
            i.ChangeType(VT_I4);
            if (i.lVal < 0 || i.lVal >= static_cast<LONG>(items->size())) return E_INVALIDARG;
            SetObject(r, (*items)[i.lVal]->get());
            return S_OK;
        });
        for (const char* lookup : {"ItemByIdentity", "ItemByKey", "ItemByKeyDate"}) {
            std::string field = keyField_;
            coll_.Method(lookup, [items, field](Args& a, VARIANT* r) {
                std::string key = AsText(a[0]);
                for (Fake* f : *items)
                    if (strcasecmp(f->Text(field).c_str(), key.c_str()) == 0) {
                        SetObject(r, f->get());
                        return S_OK;
                    }
                return E_INVALIDARG;
            });
        }
    }
    FakeCollection& Add(Fake& item) {
        items_->push_back(&item);
        return *this;
    }
    void Clear() { items_->clear(); }
    IDispatch* get() const { return coll_.get(); }
    Fake& Object() { return coll_; }

private:
    std::string keyField_;
    std::shared_ptr<std::vector<Fake*>> items_ = std::make_shared<std::vector<Fake*>>();
    Fake coll_;
};

// A class object the test owns for the whole of a test (its counts are fixed, it keeps no lock),
// for a stand-in class registered in this process; a test's class object says only what it makes.
class TestClassObject : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A class object whose instances `make` builds, counted (it deletes itself at its last Release):
// registered in this process, it stands in for a class of another server (a state writer, a task
// action) that a step creates by ProgID.
class Factory final : public IClassFactory {
public:
    explicit Factory(std::function<IUnknown*()> make) : make_(std::move(make)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = make_();
        made->AddRef();
        HRESULT hr = made->QueryInterface(riid, ppv);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::function<IUnknown*()> make_;
    ULONG refs_ = 0;
};

}  // namespace vosk::test

// One reference to a COM object held for the length of a scope, for the employee tests.
#pragma once

namespace vosk::test {

// Holds one reference, released at the end; moves, never copies.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // Where a call hands out the object; the held one must be null.
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

}  // namespace vosk::test

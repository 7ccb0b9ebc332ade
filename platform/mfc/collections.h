// The collection templates: CArray (a growable array), CList (a doubly linked list walked with
// POSITION values), CMap (a hash map walked with POSITION values) and the named instances the code
// uses (CStringArray, CMapStringToPtr, ...).
//
// TYPE is the stored type and ARG_TYPE the type in which it is passed (usually `const TYPE&`). An
// index or a POSITION that does not name an element raises CInvalidArgException (thrown as a
// pointer) instead of touching memory outside the collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// An opaque place in a CList or CMap; null means "none" / "end".
struct __POSITION {};
using POSITION = __POSITION*;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    CArray() = default;
    CArray(const CArray&) = default;
    CArray(CArray&&) noexcept = default;
    CArray& operator=(const CArray&) = default;
    CArray& operator=(CArray&&) noexcept = default;
    virtual ~CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(data_.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return data_.empty(); }
    // Grows or shrinks to newSize elements; new elements are value-initialised. growBy is a hint
    // about allocation and changes nothing else.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        if (newSize < 0) AfxThrowInvalidArgException();
        data_.resize(static_cast<std::size_t>(newSize));
    }
    void FreeExtra() { data_.shrink_to_fit(); }
    void RemoveAll() { data_.clear(); }

    const TYPE& GetAt(INT_PTR i) const { return data_[Check(i)]; }
    TYPE& GetAt(INT_PTR i) { return data_[Check(i)]; }
    TYPE& ElementAt(INT_PTR i) { return data_[Check(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE v) { data_[Check(i)] = v; }
    const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
    TYPE& operator[](INT_PTR i) { return GetAt(i); }
    const TYPE* GetData() const { return data_.data(); }
    TYPE* GetData() { return data_.data(); }

    // Sets the element at i, growing the array first when i is past its end.
    void SetAtGrow(INT_PTR i, ARG_TYPE v) {
        if (i < 0) AfxThrowInvalidArgException();
        if (static_cast<std::size_t>(i) >= data_.size()) data_.resize(static_cast<std::size_t>(i) + 1);
        data_[static_cast<std::size_t>(i)] = v;
    }
    // Appends and returns the new element's index.
    INT_PTR Add(ARG_TYPE v) {
        data_.push_back(v);
        return GetSize() - 1;
    }
    // Appends the other array; returns the index of its first element here.
    INT_PTR Append(const CArray& src) {
        INT_PTR first = GetSize();
        std::vector<TYPE> copy(src.data_);  // src may be this array
        data_.insert(data_.end(), copy.begin(), copy.end());
        return first;
    }
    void Copy(const CArray& src) {
        if (&src != this) data_ = src.data_;
    }
    // Inserts count copies at i (i may be the size, or past it: the gap is value-initialised).
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1) {
        if (i < 0 || count < 0) AfxThrowInvalidArgException();
        TYPE copy(v);  // v may refer to an element of this array
        if (static_cast<std::size_t>(i) > data_.size()) data_.resize(static_cast<std::size_t>(i));
        data_.insert(data_.begin() + i, static_cast<std::size_t>(count), copy);
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        if (i < 0 || count < 0 || i + count > GetSize()) AfxThrowInvalidArgException();
        data_.erase(data_.begin() + i, data_.begin() + i + count);
    }

    auto begin() { return data_.begin(); }
    auto end() { return data_.end(); }
    auto begin() const { return data_.begin(); }
    auto end() const { return data_.end(); }

private:
    std::size_t Check(INT_PTR i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= data_.size()) AfxThrowInvalidArgException();
        return static_cast<std::size_t>(i);
    }

    std::vector<TYPE> data_;
};

class CStringArray : public CArray<CString, const CString&> {};
class CPtrArray : public CArray<void*, void*> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CWordArray : public CArray<WORD, WORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
    struct Node {
        TYPE data;
        Node* prev;
        Node* next;
        const CList* owner;
    };

public:
    explicit CList(INT_PTR blockSize = 10) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    virtual ~CList() { RemoveAll(); }

    INT_PTR GetCount() const { return count_; }
    INT_PTR GetSize() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    TYPE& GetHead() { return NonEmpty(head_)->data; }
    const TYPE& GetHead() const { return NonEmpty(head_)->data; }
    TYPE& GetTail() { return NonEmpty(tail_)->data; }
    const TYPE& GetTail() const { return NonEmpty(tail_)->data; }

    POSITION AddHead(ARG_TYPE v) { return InsertBefore(ToPos(head_), v); }
    POSITION AddTail(ARG_TYPE v) { return InsertAfter(ToPos(tail_), v); }
    void AddTail(const CList& other) {
        for (Node* n = other.head_; n; n = n->next) AddTail(n->data);
    }
    TYPE RemoveHead() {
        Node* n = NonEmpty(head_);
        TYPE v = std::move(n->data);
        Unlink(n);
        return v;
    }
    TYPE RemoveTail() {
        Node* n = NonEmpty(tail_);
        TYPE v = std::move(n->data);
        Unlink(n);
        return v;
    }
    // Inserts before / after the element at pos; a null pos means the head / the tail.
    POSITION InsertBefore(POSITION pos, ARG_TYPE v) {
        Node* at = FromPos(pos);
        Node* n = new Node{TYPE(v), nullptr, nullptr, this};
        if (!at) at = head_;
        if (!at) {
            head_ = tail_ = n;
        } else {
            n->next = at;
            n->prev = at->prev;
            if (at->prev)
                at->prev->next = n;
            else
                head_ = n;
            at->prev = n;
        }
        ++count_;
        return ToPos(n);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE v) {
        Node* at = FromPos(pos);
        Node* n = new Node{TYPE(v), nullptr, nullptr, this};
        if (!at) at = tail_;
        if (!at) {
            head_ = tail_ = n;
        } else {
            n->prev = at;
            n->next = at->next;
            if (at->next)
                at->next->prev = n;
            else
                tail_ = n;
            at->next = n;
        }
        ++count_;
        return ToPos(n);
    }
    void RemoveAt(POSITION pos) { Unlink(Valid(pos)); }
    void RemoveAll() {
        while (head_) {
            Node* n = head_;
            head_ = n->next;
            delete n;
        }
        tail_ = nullptr;
        count_ = 0;
    }

    POSITION GetHeadPosition() const { return ToPos(head_); }
    POSITION GetTailPosition() const { return ToPos(tail_); }
    // The element at pos; pos moves to the next (previous) element, or null after the last.
    TYPE& GetNext(POSITION& pos) {
        Node* n = Valid(pos);
        pos = ToPos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        Node* n = Valid(pos);
        pos = ToPos(n->next);
        return n->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        Node* n = Valid(pos);
        pos = ToPos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        Node* n = Valid(pos);
        pos = ToPos(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION pos) { return Valid(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return Valid(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE v) { Valid(pos)->data = v; }

    // The first element equal to v after startAfter (from the head when null), or null.
    POSITION Find(ARG_TYPE v, POSITION startAfter = nullptr) const {
        Node* n = startAfter ? Valid(startAfter)->next : head_;
        for (; n; n = n->next)
            if (n->data == v) return ToPos(n);
        return nullptr;
    }
    // The element at a 0-based index, or null when there is none.
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= count_) return nullptr;
        Node* n = head_;
        while (index-- > 0) n = n->next;
        return ToPos(n);
    }

private:
    static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* FromPos(POSITION p) { return reinterpret_cast<Node*>(p); }
    static Node* NonEmpty(Node* n) {
        if (!n) AfxThrowInvalidArgException();
        return n;
    }
    // A POSITION must name a node of this list: a null one or one of another list is refused
    // rather than followed.
    Node* Valid(POSITION pos) const {
        Node* n = FromPos(pos);
        if (!n || n->owner != this) AfxThrowInvalidArgException();
        return n;
    }
    void Unlink(Node* n) {
        if (n->prev)
            n->prev->next = n->next;
        else
            head_ = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            tail_ = n->prev;
        delete n;
        --count_;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    INT_PTR count_ = 0;
};

class CStringList : public CList<CString, const CString&> {};
class CPtrList : public CList<void*, void*> {};

// Hash of a map key; CString keys hash their bytes, so lookups are case-sensitive.
template <class KEY>
struct CMapKeyHash {
    std::size_t operator()(const KEY& k) const { return std::hash<KEY>()(k); }
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap {
public:
    struct CPair {
        const KEY key;
        VALUE value;
    };

    explicit CMap(INT_PTR blockSize = 10) {}
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    virtual ~CMap() { RemoveAll(); }

    INT_PTR GetCount() const { return static_cast<INT_PTR>(index_.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    bool IsEmpty() const { return index_.empty(); }
    void InitHashTable(UINT hashSize, BOOL allocNow = TRUE) { index_.reserve(hashSize); }
    UINT GetHashTableSize() const { return static_cast<UINT>(index_.bucket_count()); }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        auto it = index_.find(KEY(key));
        if (it == index_.end()) return FALSE;
        value = it->second->pair.value;
        return TRUE;
    }
    CPair* PLookup(ARG_KEY key) {
        auto it = index_.find(KEY(key));
        return it == index_.end() ? nullptr : &it->second->pair;
    }
    // The value of key, inserted value-initialised when the key is new.
    VALUE& operator[](ARG_KEY key) {
        KEY k(key);
        auto it = index_.find(k);
        if (it != index_.end()) return it->second->pair.value;
        Node* n = new Node{{k, VALUE()}, tail_, nullptr, this};
        if (tail_)
            tail_->next = n;
        else
            head_ = n;
        tail_ = n;
        index_.emplace(std::move(k), n);
        return n->pair.value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key) {
        auto it = index_.find(KEY(key));
        if (it == index_.end()) return FALSE;
        Node* n = it->second;
        index_.erase(it);
        if (n->prev)
            n->prev->next = n->next;
        else
            head_ = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            tail_ = n->prev;
        delete n;
        return TRUE;
    }
    void RemoveAll() {
        index_.clear();
        while (head_) {
            Node* n = head_;
            head_ = n->next;
            delete n;
        }
        tail_ = nullptr;
    }

    // Walks the entries (in the order they were added): null once all have been seen.
    POSITION GetStartPosition() const { return reinterpret_cast<POSITION>(head_); }
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        Node* n = reinterpret_cast<Node*>(pos);
        if (!n || n->owner != this) AfxThrowInvalidArgException();
        key = n->pair.key;
        value = n->pair.value;
        pos = reinterpret_cast<POSITION>(n->next);
    }

private:
    struct Node {
        CPair pair;
        Node* prev;
        Node* next;
        const CMap* owner;
    };
    std::unordered_map<KEY, Node*, CMapKeyHash<KEY>> index_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

class CMapStringToPtr : public CMap<CString, const char*, void*, void*> {
public:
    using CMap::CMap;
};
class CMapStringToString : public CMap<CString, const char*, CString, const char*> {
public:
    using CMap::CMap;
};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
public:
    using CMap::CMap;
};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
public:
    using CMap::CMap;
};

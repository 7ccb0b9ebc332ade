// ITypeLib and ITypeInfo over the tables the IDL compiler writes (typelib.h), and LoadTypeLib.
//
// Libraries and their type infos live as long as the process: the tables are static data of modules
// that are never unloaded, so the objects over them are created once, kept in a process-wide list
// and never destroyed (their reference counts are kept but reaching 0 frees nothing).
//
// A dual interface is described as TKIND_DISPATCH: its members are the inherited ones (bases
// other than IUnknown and IDispatch, outermost first) followed by its own, and cFuncs counts them
// all. A vtable-only interface is TKIND_INTERFACE with its own members only; its base is its
// implemented type 0. IUnknown and IDispatch have built-in type infos of their own.
#include "platform/com/typelib.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace vosk::tlb {
namespace {

namespace fs = std::filesystem;

class TypeLibObj;
class TypeInfoObj;

// The registry lives as long as the process and is never destroyed: modules may still reach it
// while the process exits.
std::mutex& RegistryMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Every type info of every library; an HREFTYPE is an index into this list.
std::deque<TypeInfoObj*>& AllTypeInfos() {
    static auto* v = new std::deque<TypeInfoObj*>;
    return *v;
}
std::deque<TypeLibObj*>& AllLibraries() {
    static auto* v = new std::deque<TypeLibObj*>;
    return *v;
}

char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

bool SameName(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (FoldCase(*a) != FoldCase(*b)) return false;
    return *a == *b;
}

std::u16string Folded(const char16_t* s) {
    std::size_t n = 0;
    while (s && s[n]) ++n;
    std::u16string out(n, u'\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = FoldCase(s[i]);
    return out;
}

BSTR Alloc(const char16_t* s) {
    return s ? SysAllocString(s) : nullptr;
}

// One member as a type info hands it out: the table entry, the interface that declares it and the
// descriptions built from it.
struct Member {
    const Func* func;
    TypeInfoObj* owner;
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    std::deque<TYPEDESC> nested;  // VT_PTR / VT_SAFEARRAY targets
    std::vector<std::unique_ptr<PARAMDESCEX>> defaults;
    std::vector<detail::ArgType> argTypes;
    // What a late-bound call of the member needs, worked out once: its parameters' types, the
    // parameters a caller supplies and the [retval] (inputs holds the indices site points at).
    std::vector<USHORT> inputs;
    detail::CallSite site{nullptr, nullptr, nullptr};
};

class TypeInfoObj final : public ITypeInfo {
public:
    TypeInfoObj(TypeLibObj* lib, const Library* tables, UINT index, HREFTYPE href)
        : lib_(lib), tables_(tables), entry_(&tables->entries[index]), href_(href) {}

    const Entry& entry() const { return *entry_; }
    HREFTYPE href() const { return href_; }
    TypeLibObj* lib() const { return lib_; }

    // ---- IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
            *ppv = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return refs_ > 1 ? --refs_ : 1; }

    // ---- ITypeInfo
    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    HRESULT GetTypeComp(ITypeComp** ppTComp) override {
        if (ppTComp) *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override {
        if (!ppFuncDesc) return E_INVALIDARG;
        auto& ms = members();
        if (index >= ms.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ppFuncDesc = &ms[index]->desc;
        return S_OK;
    }
    HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
    HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
    HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override;
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppvObj) override {
        if (ppvObj) *ppvObj = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override {
        if (pBstrMops) *pBstrMops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }
    void ReleaseFuncDesc(FUNCDESC*) override {}
    void ReleaseVarDesc(VARDESC*) override {}

    // The interface a base or implemented-interface name stands for, as seen from this library.
    TypeInfoObj* resolve(const char16_t* name) const;
    // This interface's base, or null for IUnknown/IDispatch and the roots.
    TypeInfoObj* base() const;

private:
    TypeLibObj* lib_;
    const Library* tables_;
    const Entry* entry_;
    HREFTYPE href_;
    std::atomic<ULONG> refs_{1};
    std::once_flag built_;
    // Set once the members are built, so that each call after the first checks one flag instead
    // of going through call_once.
    std::atomic<bool> membersReady_{false};
    std::vector<std::unique_ptr<Member>> members_;
    std::once_flag varsBuilt_;
    std::vector<VARDESC> vars_;
    std::vector<VARIANT> varValues_;
    std::once_flag aliasBuilt_;
    Member aliasKeep_{};
    TYPEDESC aliasDesc_{};

    std::vector<std::unique_ptr<Member>>& members() {
        if (!membersReady_.load(std::memory_order_acquire)) buildMembersOnce();
        return members_;
    }
    // The first call's part of members(), kept out of line so that every later call stays short.
    [[gnu::noinline]] void buildMembersOnce() {
        std::call_once(built_, [this] { buildMembers(); });
        membersReady_.store(true, std::memory_order_release);
    }
    void buildMembers();
    void describe(Member& m);
    void toTypeDesc(const Type& t, TYPEDESC& out, Member& m);
    detail::ArgType argType(const Type& t) const;
    const Member* findMember(MEMBERID memid) const;
    // The members by DISPID (in declaration order) and by case-folded name (the first one).
    std::unordered_map<MEMBERID, std::vector<const Member*>> byId_;
    std::unordered_map<std::u16string, const Member*> byName_;
    // byId_'s lists of the member numbers below kDenseIds, indexed by number (null for none).
    static constexpr MEMBERID kDenseIds = 4096;
    std::vector<const std::vector<const Member*>*> byIdDense_;
    // What Invoke needs of the members of one number below kDenseIds, in one place: each member's
    // invoke kind and a copy of its call site, in declaration order, so that a call finds its
    // member and starts it from the slot's cache lines instead of going through the list, the
    // member and its table entry.
    struct InvokeSlot {
        static constexpr int kWays = 3;  // a property's get, put and putref
        unsigned char kinds[kWays];      // INVOKEKIND; 0 for an unused place
        bool spills;                     // more members than places: Invoke reads byId_
        bool callable[kWays];            // the member has a thunk
        detail::CallSite sites[kWays];
    };
    std::vector<InvokeSlot> invokeDense_;
    // The members of a number, or null; the members must be built.
    const std::vector<const Member*>* membersOfId(MEMBERID memid) const;
};

class TypeLibObj final : public ITypeLib {
public:
    explicit TypeLibObj(const Library* tables) : tables_(tables) {}

    const Library* tables() const { return tables_; }
    std::vector<TypeInfoObj*>& infos() { return infos_; }
    // The library's types by exact name, the first of a name winning; filled with `infos` when
    // the library is added, read without a lock afterwards.
    std::unordered_map<std::u16string_view, TypeInfoObj*>& byName() { return byName_; }
    std::string module;  // the file of the module that carries the tables

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeLib) {
            *ppv = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return refs_ > 1 ? --refs_ : 1; }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        infos_[index]->AddRef();
        *ppTInfo = infos_[index];
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
        if (!pTKind) return E_INVALIDARG;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pTKind = infos_[index]->entry().kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
        if (!ppTinfo) return E_INVALIDARG;
        *ppTinfo = nullptr;
        if (guid == GUID_NULL) return TYPE_E_ELEMENTNOTFOUND;
        for (auto* ti : infos_) {
            if (ti->entry().guid == guid) {
                ti->AddRef();
                *ppTinfo = ti;
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override {
        if (!ppTLibAttr) return E_INVALIDARG;
        auto* a = new TLIBATTR{};
        a->guid = tables_->libid;
        a->lcid = tables_->lcid;
        a->syskind = SYS_WIN32;
        a->wMajorVerNum = tables_->major;
        a->wMinorVerNum = tables_->minor;
        a->wLibFlags = tables_->flags;
        *ppTLibAttr = a;
        return S_OK;
    }
    HRESULT GetTypeComp(ITypeComp** ppTComp) override {
        if (ppTComp) *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override {
        const char16_t* name;
        const char16_t* doc;
        if (index == -1) {
            name = tables_->name;
            doc = tables_->helpstring;
        } else if (index >= 0 && static_cast<size_t>(index) < infos_.size()) {
            name = infos_[static_cast<size_t>(index)]->entry().name;
            doc = infos_[static_cast<size_t>(index)]->entry().helpstring;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        if (pBstrName) *pBstrName = Alloc(name);
        if (pBstrDocString) *pBstrDocString = Alloc(doc);
        if (pdwHelpContext) *pdwHelpContext = 0;
        if (pBstrHelpFile) *pBstrHelpFile = nullptr;
        return S_OK;
    }
    HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override {
        if (!szNameBuf || !pfName) return E_INVALIDARG;
        *pfName = FALSE;
        for (auto* ti : infos_) {
            if (SameName(ti->entry().name, szNameBuf)) {
                *pfName = TRUE;
                return S_OK;
            }
            MEMBERID id;
            LPOLESTR names[1] = {szNameBuf};
            if (ti->GetIDsOfNames(names, 1, &id) == S_OK) {
                *pfName = TRUE;
                return S_OK;
            }
        }
        return S_OK;
    }
    HRESULT FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                     USHORT* pcFound) override {
        if (!szNameBuf || !pcFound || (*pcFound && (!ppTInfo || !rgMemId))) return E_INVALIDARG;
        USHORT found = 0;
        for (auto* ti : infos_) {
            if (found >= *pcFound) break;
            MEMBERID id = MEMBERID_NIL;
            bool hit = SameName(ti->entry().name, szNameBuf);
            if (!hit) {
                LPOLESTR names[1] = {szNameBuf};
                hit = ti->GetIDsOfNames(names, 1, &id) == S_OK;
            }
            if (hit) {
                ti->AddRef();
                ppTInfo[found] = ti;
                rgMemId[found] = id;
                ++found;
            }
        }
        *pcFound = found;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

private:
    const Library* tables_;
    std::vector<TypeInfoObj*> infos_;
    std::unordered_map<std::u16string_view, TypeInfoObj*> byName_;
    std::atomic<ULONG> refs_{1};
};

// ---- IUnknown and IDispatch, the roots every interface derives from.
const Param kQIParams[] = {
    {u"riid", {VT_PTR, 0, VT_EMPTY, nullptr}, PARAMFLAG_FIN, VT_EMPTY, nullptr},
    {u"ppvObj", {VT_VOID, 2, VT_EMPTY, nullptr}, PARAMFLAG_FOUT, VT_EMPTY, nullptr},
};
const Func kIUnknownFuncs[] = {
    {u"QueryInterface", 0x60000000, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 0, kQIParams, 2, nullptr, nullptr},
    {u"AddRef", 0x60000001, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 1, nullptr, 0, nullptr, nullptr},
    {u"Release", 0x60000002, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 2, nullptr, 0, nullptr, nullptr},
};
const Interface kIUnknown = {u"", kIUnknownFuncs, 3};
const Func kIDispatchFuncs[] = {
    {u"GetTypeInfoCount", 0x60010000, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 3, nullptr, 0, nullptr, nullptr},
    {u"GetTypeInfo", 0x60010001, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 4, nullptr, 0, nullptr, nullptr},
    {u"GetIDsOfNames", 0x60010002, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 5, nullptr, 0, nullptr, nullptr},
    {u"Invoke", 0x60010003, INVOKE_FUNC, FUNCFLAG_FRESTRICTED, 6, nullptr, 0, nullptr, nullptr},
};
const Interface kIDispatch = {u"IUnknown", kIDispatchFuncs, 4};
const Entry kStdEntries[] = {
    {TKIND_INTERFACE,
     u"IUnknown",
     ::MakeGuid("00000000-0000-0000-c000-000000000046"),
     TYPEFLAG_FHIDDEN,
     nullptr,
     &kIUnknown,
     nullptr,
     nullptr,
     {}},
    {TKIND_INTERFACE,
     u"IDispatch",
     ::MakeGuid("00020400-0000-0000-c000-000000000046"),
     static_cast<WORD>(TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE),
     nullptr,
     &kIDispatch,
     nullptr,
     nullptr,
     {}},
};
const Library kStdOle = {
    u"stdole", ::MakeGuid("00020430-0000-0000-c000-000000000046"), 2, 0, 0, 0, u"OLE Automation", kStdEntries,
    2};

TypeLibObj* AddLibraryLocked(const Library* lib) {
    for (auto* l : AllLibraries())
        if (l->tables() == lib) return l;
    auto* obj = new TypeLibObj(lib);
    Dl_info info{};
    if (dladdr(static_cast<const void*>(lib), &info) && info.dli_fname) {
        std::error_code ec;
        auto p = fs::weakly_canonical(info.dli_fname, ec);
        obj->module = ec ? std::string(info.dli_fname) : p.string();
    }
    for (UINT i = 0; i < lib->cEntries; ++i) {
        if (!lib->entries[i].name) continue;  // an empty library's placeholder
        auto* ti = new TypeInfoObj(obj, lib, i, static_cast<HREFTYPE>(AllTypeInfos().size() + 1));
        AllTypeInfos().push_back(ti);
        obj->infos().push_back(ti);
        obj->byName().emplace(std::u16string_view(lib->entries[i].name), ti);
    }
    AllLibraries().push_back(obj);
    return obj;
}

TypeLibObj* StdOle() {
    static TypeLibObj* lib = [] {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        return AddLibraryLocked(&kStdOle);
    }();
    return lib;
}

TypeInfoObj* TypeInfoByHref(HREFTYPE h) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (h == 0 || h > AllTypeInfos().size()) return nullptr;
    return AllTypeInfos()[h - 1];
}

TypeInfoObj* FindInLibrary(TypeLibObj* lib, const char16_t* name) {
    auto it = lib->byName().find(std::u16string_view(name));
    return it == lib->byName().end() ? nullptr : it->second;
}

TypeInfoObj* TypeInfoObj::resolve(const char16_t* name) const {
    if (!name || !*name) return nullptr;
    if (auto* ti = FindInLibrary(lib_, name)) return ti;
    if (auto* ti = FindInLibrary(StdOle(), name)) return ti;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto* l : AllLibraries())
        if (l != lib_)
            if (auto* ti = FindInLibrary(l, name)) return ti;
    return nullptr;
}

TypeInfoObj* TypeInfoObj::base() const {
    if (!entry_->itf) return nullptr;
    return resolve(entry_->itf->base);
}

bool IsRoot(const TypeInfoObj* ti) {
    return ti->lib() == StdOle();
}

bool DispatchBased(const TypeInfoObj* ti) {
    for (int guard = 0; ti && guard < 64; ++guard, ti = ti->base()) {
        if (ti->entry().guid == IID_IDispatch) return true;
        if (ti->entry().typeFlags & TYPEFLAG_FDUAL) return true;
    }
    return false;
}

void TypeInfoObj::buildMembers() {
    if (!entry_->itf) return;
    std::vector<const TypeInfoObj*> chain;
    if (entry_->kind == TKIND_DISPATCH) {
        for (const TypeInfoObj* ti = this; ti && !IsRoot(ti) && chain.size() < 64; ti = ti->base())
            chain.insert(chain.begin(), ti);
    } else {
        chain.push_back(this);
    }
    for (const TypeInfoObj* ti : chain) {
        const Interface* itf = ti->entry_->itf;
        for (USHORT i = 0; i < itf->cFuncs; ++i) {
            auto m = std::make_unique<Member>();
            m->func = &itf->funcs[i];
            m->owner = const_cast<TypeInfoObj*>(ti);
            describe(*m);
            members_.push_back(std::move(m));
        }
    }
    for (const auto& m : members_) {
        byId_[m->func->memid].push_back(m.get());
        byName_.emplace(Folded(m->func->name), m.get());
    }
    // Small member numbers (most interfaces number their members from 0 or 1 up) are found by
    // index; the others through byId_.
    for (const auto& [memid, list] : byId_) {
        if (memid < 0 || memid >= kDenseIds) continue;
        if (byIdDense_.size() <= static_cast<size_t>(memid)) byIdDense_.resize(static_cast<size_t>(memid) + 1);
        byIdDense_[static_cast<size_t>(memid)] = &list;
    }
    invokeDense_.assign(byIdDense_.size(), InvokeSlot{});
    for (size_t id = 0; id < byIdDense_.size(); ++id) {
        const auto* list = byIdDense_[id];
        if (!list) continue;
        InvokeSlot& slot = invokeDense_[id];
        if (list->size() > InvokeSlot::kWays) {
            slot.spills = true;
            continue;
        }
        for (size_t i = 0; i < list->size(); ++i) {
            const Member* m = (*list)[i];
            slot.kinds[i] = static_cast<unsigned char>(m->func->invkind);
            slot.callable[i] = m->func->thunk != nullptr;
            slot.sites[i] = m->site;
        }
    }
}

inline const std::vector<const Member*>* TypeInfoObj::membersOfId(MEMBERID memid) const {
    if (memid >= 0 && static_cast<size_t>(memid) < byIdDense_.size()) return byIdDense_[static_cast<size_t>(memid)];
    if (memid >= 0 && memid < kDenseIds) return nullptr;
    auto it = byId_.find(memid);
    return it == byId_.end() ? nullptr : &it->second;
}

void TypeInfoObj::toTypeDesc(const Type& t, TYPEDESC& out, Member& m) {
    // Pointer levels wrap the base: IFoo** is VT_PTR -> VT_PTR -> VT_USERDEFINED.
    TYPEDESC* cur = &out;
    for (int i = 0; i < t.ptr; ++i) {
        cur->vt = VT_PTR;
        m.nested.emplace_back();
        cur->lptdesc = &m.nested.back();
        cur = cur->lptdesc;
    }
    cur->vt = t.vt;
    cur->hreftype = 0;
    if (t.vt == VT_SAFEARRAY) {
        m.nested.emplace_back();
        m.nested.back().vt = t.elem;
        m.nested.back().hreftype = 0;
        cur->lptdesc = &m.nested.back();
    } else if (t.vt == VT_USERDEFINED) {
        TypeInfoObj* ref = resolve(t.ref);
        cur->hreftype = ref ? ref->href() : 0;
    }
}

detail::ArgType TypeInfoObj::argType(const Type& t) const {
    detail::ArgType a{t.vt, t.ptr, t.elem, nullptr};
    const TypeInfoObj* ti = this;
    Type cur = t;
    for (int guard = 0; cur.vt == VT_USERDEFINED && guard < 16; ++guard) {
        TypeInfoObj* ref = ti->resolve(cur.ref);
        if (!ref) {
            a.vt = VT_I4;  // an unknown user type: best read as a number
            return a;
        }
        const Entry& e = ref->entry();
        if (e.kind == TKIND_ALIAS) {
            int ptr = cur.ptr;
            cur = e.alias;
            cur.ptr = static_cast<unsigned char>(cur.ptr + ptr);
            a = {cur.vt, cur.ptr, cur.elem, nullptr};
            ti = ref;
            continue;
        }
        if (e.kind == TKIND_ENUM) {
            a.vt = VT_I4;
            a.ptr = cur.ptr;
            return a;
        }
        // An interface: the first pointer level is the interface pointer itself.
        a.vt = DispatchBased(ref) ? VT_DISPATCH : VT_UNKNOWN;
        a.ptr = cur.ptr > 0 ? cur.ptr - 1 : 0;
        a.iid = &e.guid;
        return a;
    }
    return a;
}

void TypeInfoObj::describe(Member& m) {
    const Func& f = *m.func;
    FUNCDESC& d = m.desc;
    d.memid = f.memid;
    d.funckind = entry_->kind == TKIND_DISPATCH ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    d.invkind = f.invkind;
    d.callconv = CC_STDCALL;
    d.cParams = f.cParams;
    d.oVft = static_cast<SHORT>(f.vtblIndex * static_cast<int>(sizeof(void*)));
    d.wFuncFlags = f.funcFlags;
    m.params.resize(static_cast<size_t>(f.cParams));
    m.argTypes.resize(static_cast<size_t>(f.cParams));
    SHORT opt = 0;
    for (SHORT i = 0; i < f.cParams; ++i) {
        const Param& p = f.params[i];
        ELEMDESC& e = m.params[static_cast<size_t>(i)];
        std::memset(&e, 0, sizeof e);
        m.owner->toTypeDesc(p.type, e.tdesc, m);
        e.paramdesc.wParamFlags = p.flags;
        if (p.flags & PARAMFLAG_FHASDEFAULT) {
            auto ex = std::make_unique<PARAMDESCEX>();
            ex->cBytes = sizeof(PARAMDESCEX);
            VARIANT& v = ex->varDefaultValue;
            VariantInit(&v);
            std::u16string_view text = p.defaultText ? p.defaultText : u"";
            std::string narrow(text.begin(), text.end());
            switch (p.defaultVt) {
                case VT_BSTR:
                    v.vt = VT_BSTR;
                    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                    break;
                case VT_R8:
                    v.vt = VT_R8;
                    v.dblVal = std::strtod(narrow.c_str(), nullptr);
                    break;
                case VT_BOOL:
                    v.vt = VT_BOOL;
                    v.boolVal = std::strtol(narrow.c_str(), nullptr, 10) ? VARIANT_TRUE : VARIANT_FALSE;
                    break;
                case VT_DISPATCH:
                case VT_UNKNOWN:
                    v.vt = p.defaultVt;
                    v.punkVal = nullptr;
                    break;
                default:
                    v.vt = VT_I4;
                    v.lVal = static_cast<LONG>(std::strtoll(narrow.c_str(), nullptr, 0));
                    break;
            }
            e.paramdesc.pparamdescex = ex.get();
            m.defaults.push_back(std::move(ex));
        }
        if ((p.flags & PARAMFLAG_FOPT) && !(p.flags & PARAMFLAG_FRETVAL)) ++opt;
        m.argTypes[static_cast<size_t>(i)] = m.owner->argType(p.type);
    }
    // cParamsOpt counts trailing optional VARIANTs without defaults only; the flags say the rest.
    SHORT trailing = 0;
    for (SHORT i = f.cParams; i > 0; --i) {
        const Param& p = f.params[i - 1];
        if (p.flags & PARAMFLAG_FRETVAL) continue;
        if ((p.flags & PARAMFLAG_FOPT) && !(p.flags & PARAMFLAG_FHASDEFAULT) && p.type.vt == VT_VARIANT &&
            p.type.ptr == 0)
            ++trailing;
        else
            break;
    }
    (void)opt;
    d.cParamsOpt = trailing;
    // The late-bound call's site; the error info it reports is asked for through the interface
    // this type describes (the one the caller holds), which owns the member list.
    m.inputs.resize(static_cast<size_t>(f.cParams));
    m.site = detail::CallSite{&f, m.argTypes.data(), &entry_->guid};
    detail::PrepareCallSite(m.site, m.inputs.data());
    d.lprgelemdescParam = m.params.empty() ? nullptr : m.params.data();
    d.elemdescFunc.tdesc.vt = VT_HRESULT;
    if (entry_->kind == TKIND_DISPATCH) {
        // The dispatch view shows the [retval] as the result, as automation callers see it.
        for (SHORT i = 0; i < f.cParams; ++i) {
            if (f.params[i].flags & PARAMFLAG_FRETVAL) {
                Type rt = f.params[i].type;
                if (rt.ptr > 0) --rt.ptr;
                TYPEDESC td{};
                m.owner->toTypeDesc(rt, td, m);
                d.elemdescFunc.tdesc = td;
                d.cParams = static_cast<SHORT>(d.cParams - 1);
                break;
            }
        }
    }
}

const Member* TypeInfoObj::findMember(MEMBERID memid) const {
    const_cast<TypeInfoObj*>(this)->members();
    const auto* list = membersOfId(memid);
    return list ? list->front() : nullptr;
}

HRESULT TypeInfoObj::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (!ppTypeAttr) return E_INVALIDARG;
    auto* a = new TYPEATTR{};
    a->guid = entry_->guid;
    a->lcid = tables_->lcid;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->typekind = entry_->kind;
    a->wTypeFlags = entry_->typeFlags;
    a->wMajorVerNum = tables_->major;
    a->wMinorVerNum = tables_->minor;
    a->cbAlignment = 8;
    switch (entry_->kind) {
        case TKIND_INTERFACE:
        case TKIND_DISPATCH: {
            a->cFuncs = static_cast<WORD>(members().size());
            TypeInfoObj* b = base();
            a->cImplTypes = b ? 1 : 0;
            int slots = 0;
            for (const auto& m : members()) slots = std::max(slots, m->func->vtblIndex + 1);
            if (entry_->itf->cFuncs == 0 && b) {
                TYPEATTR* ba = nullptr;
                if (b->GetTypeAttr(&ba) == S_OK) {
                    slots = ba->cbSizeVft / static_cast<int>(sizeof(void*));
                    b->ReleaseTypeAttr(ba);
                }
            }
            a->cbSizeVft = static_cast<WORD>(slots * static_cast<int>(sizeof(void*)));
            a->cbSizeInstance = sizeof(void*);
            break;
        }
        case TKIND_COCLASS:
            a->cImplTypes = entry_->coclass->cInterfaces;
            a->cbSizeInstance = sizeof(void*);
            break;
        case TKIND_ENUM:
            a->cVars = entry_->enm->cValues;
            a->cbSizeInstance = 4;
            a->cbAlignment = 4;
            break;
        case TKIND_ALIAS:
            // The nested descriptions the alias's TYPEDESC points at live with this type info.
            std::call_once(aliasBuilt_, [this] { toTypeDesc(entry_->alias, aliasDesc_, aliasKeep_); });
            a->tdescAlias = aliasDesc_;
            break;
        default:
            break;
    }
    *ppTypeAttr = a;
    return S_OK;
}

HRESULT TypeInfoObj::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
    if (!ppVarDesc) return E_INVALIDARG;
    if (!entry_->enm) return TYPE_E_ELEMENTNOTFOUND;
    std::call_once(varsBuilt_, [this] {
        const Enum& e = *entry_->enm;
        varValues_.resize(e.cValues);
        vars_.resize(e.cValues);
        for (USHORT i = 0; i < e.cValues; ++i) {
            VARIANT& v = varValues_[i];
            VariantInit(&v);
            v.vt = VT_I4;
            v.lVal = e.values[i].value;
            VARDESC& d = vars_[i];
            std::memset(&d, 0, sizeof d);
            d.memid = static_cast<MEMBERID>(0x40000000 + i);
            d.lpvarValue = &v;
            d.elemdescVar.tdesc.vt = VT_INT;
            d.varkind = VAR_CONST;
        }
    });
    if (index >= vars_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ppVarDesc = &vars_[index];
    return S_OK;
}

HRESULT TypeInfoObj::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
    if (!rgBstrNames || !pcNames) return E_INVALIDARG;
    *pcNames = 0;
    if (entry_->enm) {
        UINT i = static_cast<UINT>(memid - 0x40000000);
        if (memid < 0x40000000 || i >= entry_->enm->cValues) return TYPE_E_ELEMENTNOTFOUND;
        if (cMaxNames) rgBstrNames[0] = Alloc(entry_->enm->values[i].name), *pcNames = 1;
        return S_OK;
    }
    const Member* m = findMember(memid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    UINT n = 0;
    if (n < cMaxNames) rgBstrNames[n++] = Alloc(m->func->name);
    for (SHORT i = 0; i < m->func->cParams && n < cMaxNames; ++i) {
        const Param& p = m->func->params[i];
        if (!p.name) continue;
        if (entry_->kind == TKIND_DISPATCH && (p.flags & PARAMFLAG_FRETVAL)) continue;
        rgBstrNames[n++] = Alloc(p.name);
    }
    *pcNames = n;
    return S_OK;
}

HRESULT TypeInfoObj::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
    if (!pRefType) return E_INVALIDARG;
    if (entry_->coclass) {
        if (index >= entry_->coclass->cInterfaces) return TYPE_E_ELEMENTNOTFOUND;
        TypeInfoObj* ti = resolve(entry_->coclass->interfaces[index]);
        if (!ti) return TYPE_E_ELEMENTNOTFOUND;
        *pRefType = ti->href();
        return S_OK;
    }
    if (entry_->itf) {
        // -1 on a dual interface asks for its vtable half, which is this same description here.
        if (index == static_cast<UINT>(-1) && entry_->kind == TKIND_DISPATCH) {
            *pRefType = href_;
            return S_OK;
        }
        TypeInfoObj* b = base();
        if (index != 0 || !b) return TYPE_E_ELEMENTNOTFOUND;
        *pRefType = b->href();
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoObj::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
    if (!pImplTypeFlags) return E_INVALIDARG;
    if (entry_->coclass) {
        if (index >= entry_->coclass->cInterfaces) return TYPE_E_ELEMENTNOTFOUND;
        *pImplTypeFlags = entry_->coclass->implFlags[index];
        return S_OK;
    }
    if (entry_->itf && index == 0 && base()) {
        *pImplTypeFlags = 0;
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

// The first name is a member; the others are that member's parameters (their DISPIDs are their
// positions). Names are matched without regard to case. Every unknown name gets DISPID_UNKNOWN and
// the call answers DISP_E_UNKNOWNNAME.
HRESULT TypeInfoObj::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
    if (!rgszNames || !pMemId) return E_INVALIDARG;
    if (cNames == 0) return S_OK;
    for (UINT i = 0; i < cNames; ++i) pMemId[i] = DISPID_UNKNOWN;
    if (entry_->enm) {
        for (USHORT i = 0; i < entry_->enm->cValues; ++i)
            if (SameName(entry_->enm->values[i].name, rgszNames[0])) {
                pMemId[0] = static_cast<MEMBERID>(0x40000000 + i);
                return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        return DISP_E_UNKNOWNNAME;
    }
    members();
    auto named = rgszNames[0] ? byName_.find(Folded(rgszNames[0])) : byName_.end();
    if (named == byName_.end()) return DISP_E_UNKNOWNNAME;
    const Member* found = named->second;
    pMemId[0] = found->func->memid;
    HRESULT hr = S_OK;
    for (UINT n = 1; n < cNames; ++n) {
        // A property's get and put share the name; a parameter name may be in either.
        bool hit = false;
        for (const Member* m : byId_.at(found->func->memid)) {
            for (SHORT i = 0; i < m->func->cParams && !hit; ++i)
                if (SameName(m->func->params[i].name, rgszNames[n])) pMemId[n] = i, hit = true;
            if (hit) break;
        }
        if (!hit) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeInfoObj::Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                            VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (!pvInstance) return E_INVALIDARG;
    if (!entry_->itf) return TYPE_E_INVALIDSTATE;
    members();
    if (memid >= 0 && static_cast<size_t>(memid) < invokeDense_.size()) {
        const InvokeSlot& slot = invokeDense_[static_cast<size_t>(memid)];
        if (!slot.spills) {
            for (int i = 0; i < InvokeSlot::kWays; ++i) {
                if (!(slot.kinds[i] & wFlags)) continue;
                if (!slot.callable[i]) return DISP_E_MEMBERNOTFOUND;
                // Error info is asked for through the interface the caller holds, which this type describes.
                return detail::CallMember(slot.sites[i], pvInstance, wFlags, pDispParams, pVarResult, pExcepInfo,
                                          puArgErr);
            }
            return DISP_E_MEMBERNOTFOUND;
        }
    }
    const Member* match = nullptr;
    if (const auto* list = membersOfId(memid)) {
        for (const Member* m : *list) {
            if (m->func->invkind & wFlags) {
                match = m;
                break;
            }
        }
    }
    if (!match || !match->func->thunk) return DISP_E_MEMBERNOTFOUND;
    // Error info is asked for through the interface the caller holds, which this type describes.
    return detail::CallMember(match->site, pvInstance, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

HRESULT TypeInfoObj::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                      DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    const char16_t* name = nullptr;
    const char16_t* doc = nullptr;
    if (memid == MEMBERID_NIL) {
        name = entry_->name;
        doc = entry_->helpstring;
    } else if (entry_->enm) {
        UINT i = static_cast<UINT>(memid - 0x40000000);
        if (memid < 0x40000000 || i >= entry_->enm->cValues) return TYPE_E_ELEMENTNOTFOUND;
        name = entry_->enm->values[i].name;
    } else {
        const Member* m = findMember(memid);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        name = m->func->name;
        doc = m->func->helpstring;
    }
    if (pBstrName) *pBstrName = Alloc(name);
    if (pBstrDocString) *pBstrDocString = Alloc(doc);
    if (pdwHelpContext) *pdwHelpContext = 0;
    if (pBstrHelpFile) *pBstrHelpFile = nullptr;
    return S_OK;
}

HRESULT TypeInfoObj::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    TypeInfoObj* ti = TypeInfoByHref(hRefType);
    if (!ti) return TYPE_E_ELEMENTNOTFOUND;
    ti->AddRef();
    *ppTInfo = ti;
    return S_OK;
}

HRESULT TypeInfoObj::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    if (ppTLib) {
        lib_->AddRef();
        *ppTLib = lib_;
    }
    if (pIndex) {
        UINT i = 0;
        for (auto* ti : lib_->infos()) {
            if (ti == this) break;
            ++i;
        }
        *pIndex = i;
    }
    return S_OK;
}

}  // namespace

void RegisterLibraryTables(const Library* lib) {
    if (!lib) return;
    StdOle();
    std::lock_guard<std::mutex> lock(RegistryMutex());
    AddLibraryLocked(lib);
}

ITypeLib* TypeLibFromTables(const Library* lib) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto* l : AllLibraries()) {
        if (l->tables() == lib) {
            l->AddRef();
            return l;
        }
    }
    return nullptr;
}

}  // namespace vosk::tlb

namespace {

using vosk::tlb::AllLibraries;
using vosk::tlb::RegistryMutex;

// The first library whose tables live in the module file `path`; a library with a LIBID comes
// before the nameless tables of an .idl without a library block.
ITypeLib* LibraryOfModule(const std::string& path) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (bool named : {true, false}) {
        for (auto* l : AllLibraries()) {
            if (l->module.empty() || l->module != path) continue;
            if (named && l->tables()->libid == GUID_NULL) continue;
            l->AddRef();
            return l;
        }
    }
    return nullptr;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    if (!szFile || !*szFile) return E_INVALIDARG;
    std::string file;  // UTF-8 of the 0-terminated path
    for (const OLECHAR* p = szFile; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            file += static_cast<char>(c);
        } else if (c < 0x800) {
            file += static_cast<char>(0xC0 | (c >> 6));
            file += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            file += static_cast<char>(0xE0 | (c >> 12));
            file += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            file += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            file += static_cast<char>(0xF0 | (c >> 18));
            file += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            file += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            file += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return TYPE_E_CANTLOADLIBRARY;
    std::string canon = std::filesystem::weakly_canonical(file, ec).string();
    if (ec) canon = file;
    vosk::tlb::StdOle();
    // The running program cannot be loaded again; its tables are registered already.
    std::string self = std::filesystem::weakly_canonical("/proc/self/exe", ec).string();
    void* h = canon == self ? dlopen(nullptr, RTLD_NOW) : dlopen(canon.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h) return TYPE_E_CANTLOADLIBRARY;
    // The module stays loaded: its tables are referenced for the rest of the process. A module that
    // names its library through the entry function gets that one; otherwise the first it carries.
    if (void* sym = dlsym(h, vosk::tlb::kModuleEntrySymbol)) {
        Dl_info info{};
        if (dladdr(sym, &info) && info.dli_fname &&
            std::filesystem::weakly_canonical(info.dli_fname, ec).string() == canon) {
            const vosk::tlb::Library* lib = reinterpret_cast<vosk::tlb::ModuleEntry>(sym)();
            vosk::tlb::RegisterLibraryTables(lib);
            if ((*pptlib = vosk::tlb::TypeLibFromTables(lib))) return S_OK;
        }
    }
    if ((*pptlib = LibraryOfModule(canon))) return S_OK;
    return TYPE_E_CANTLOADLIBRARY;
}

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid) {
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

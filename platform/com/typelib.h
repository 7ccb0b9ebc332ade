// Type libraries: the tables our IDL compiler (tools/midl) writes for each library, the
// ITypeLib/ITypeInfo objects that read them, loading and registering libraries, and the generic
// late-bound call (DispInvoke) that IDispatch implementations delegate to.
//
// A library's tables are plain constant data compiled into the module that carries the library
// (the server's shared library, or a program that links the generated sources). The generated code
// hands them to RegisterLibraryTables at static-initialisation time; LoadTypeLib(path) loads the
// module at path and picks the library whose tables live in that module.
//
// Table format (kept stable: generated code and this library must agree).
//   Library  -> Entry[] in library order; each entry is an interface, coclass, enumeration or alias.
//   Interface -> Func[] (own members, vtable order) and the name of its base interface; the
//                base is looked up by name in the same library, then among every registered
//                library, IUnknown and IDispatch being built in.
//   Func     -> Param[] (declaration order, [retval] last) and a Thunk that calls the member.
//   Type     -> a VARTYPE plus the number of pointer levels, the element type of a SAFEARRAY and the
//               name of a user-defined type.
#pragma once

#include "platform/com/oaidl.h"
#include "platform/com/types.h"

namespace vosk::tlb {

// Calls one member on instance (an interface pointer of the member's interface). args[i] stands for
// parameter i: for a parameter of pointer type (IDL `X*`, including interface pointers), the
// pointer itself; for any other parameter, the address of the value (a BSTR's address for a BSTR, a
// VARIANT's address for a VARIANT, a LONG's address for a long or an enumeration).
using Thunk = HRESULT (*)(void* instance, void* const* args);

struct Type {
    VARTYPE vt;           // VT_I4, VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_SAFEARRAY, VT_USERDEFINED, ...
    unsigned char ptr;    // pointer levels over vt (`BSTR*` is 1; `IFoo*` is VT_USERDEFINED with 1)
    VARTYPE elem;         // element type of a VT_SAFEARRAY
    const char16_t* ref;  // name of the user-defined type, for VT_USERDEFINED
};

struct Param {
    const char16_t* name;  // null for the unnamed value of a property put
    Type type;
    USHORT flags;                 // PARAMFLAG_*
    VARTYPE defaultVt;            // with PARAMFLAG_FHASDEFAULT: VT_BSTR, VT_I4, VT_R8, VT_BOOL, VT_UNKNOWN...
    const char16_t* defaultText;  // the default as written (text, number); null pointers have none
};

struct Func {
    const char16_t* name;
    DISPID memid;
    INVOKEKIND invkind;
    WORD funcFlags;   // FUNCFLAG_*
    SHORT vtblIndex;  // slot in the vtable, counting IUnknown's and the bases' methods
    const Param* params;
    SHORT cParams;
    const char16_t* helpstring;
    Thunk thunk;  // null for vtable-only interfaces of no use to late binding
};

struct Interface {
    const char16_t* base;  // u"IDispatch", u"IUnknown", or another interface's name
    const Func* funcs;
    USHORT cFuncs;
};

struct Coclass {
    const char16_t* const* interfaces;  // implemented interfaces, the default one first
    const int* implFlags;               // IMPLTYPEFLAG_* per interface
    USHORT cInterfaces;
};

struct EnumValue {
    const char16_t* name;
    LONG value;
};

struct Enum {
    const EnumValue* values;
    USHORT cValues;
};

struct Entry {
    TYPEKIND kind;  // TKIND_INTERFACE, TKIND_DISPATCH (dual), TKIND_COCLASS, TKIND_ENUM, TKIND_ALIAS
    const char16_t* name;
    GUID guid;
    WORD typeFlags;  // TYPEFLAG_*
    const char16_t* helpstring;
    const Interface* itf;  // TKIND_INTERFACE, TKIND_DISPATCH
    const Coclass* coclass;
    const Enum* enm;
    Type alias;  // TKIND_ALIAS: the aliased type
};

struct Library {
    const char16_t* name;
    GUID libid;
    WORD major;
    WORD minor;
    LCID lcid;
    WORD flags;  // LIBFLAG_*
    const char16_t* helpstring;
    const Entry* entries;
    USHORT cEntries;
};

// The C function a module exports (vosk_midl's ENTRY) to name the library it carries, when it
// carries several: `extern "C" const vosk::tlb::Library* vosk_typelib_entry()`.
inline constexpr const char* kModuleEntrySymbol = "vosk_typelib_entry";
using ModuleEntry = const Library* (*)();

// Called by generated code at static initialisation. The tables must outlive the process (they
// are static data of a module that is never unloaded).
void RegisterLibraryTables(const Library* lib);

// The library object of registered tables (a new reference), or null if the tables are unknown.
ITypeLib* TypeLibFromTables(const Library* lib);

namespace detail {

// A parameter type as a call sees it: aliases followed, enumerations as VT_I4, interfaces as
// VT_DISPATCH/VT_UNKNOWN pointers with the IID to ask for (`IFoo*` has ptr 0 here, like IDispatch*).
struct ArgType {
    VARTYPE vt;
    int ptr;
    VARTYPE elem;
    const GUID* iid;  // the interface a pointer must answer, or null
};

// One member call: the member, its parameters' types and the interface that declares it.
struct CallSite {
    const Func* func;
    const ArgType* types;  // func->cParams entries
    const GUID* iid;
    // Worked out once per member by PrepareCallSite (CallMember works them out itself while
    // `prepared` is false): the parameters a caller supplies (all but the [retval] and the
    // locale) in declaration order, and the [retval]'s index, -1 for none.
    const USHORT* inputs = nullptr;
    USHORT inputCount = 0;
    SHORT retval = -1;
    bool prepared = false;
};

// Fills the site's inputs (into `storage`, func->cParams entries) and retval from its member.
void PrepareCallSite(CallSite& site, USHORT* storage);

// Matches the DISPPARAMS to the member's parameters, converts them, calls the member through its
// thunk on instance and hands back its result (dispinvoke.cpp).
HRESULT CallMember(const CallSite& site, void* instance, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);

}  // namespace detail

}  // namespace vosk::tlb

// Loads the library carried by the module (shared library or program) at szFile.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// Loads a registered library: HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor>\0\win32 names its
// file. Any registered minor version at or above wVerMinor serves. TYPE_E_LIBNOTREGISTERED when none.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// The file registered for a library, as LoadRegTypeLib finds it.
HRESULT QueryPathOfRegTypeLib(REFGUID guid, WORD wMaj, WORD wMin, LCID lcid, BSTR* lpbstrPathName);
// Writes the library's registration (TypeLib\{libid}, and Interface\{iid} for each dual or
// oleautomation interface). szFullPath is the file LoadRegTypeLib will load.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes what RegisterTypeLib wrote for that version.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// The standard late-bound call on _this, an interface pointer described by ptinfo: ptinfo->Invoke.
HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);
// Names to DISPIDs through ptinfo: ptinfo->GetIDsOfNames.
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);

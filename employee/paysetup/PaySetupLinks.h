// The one place where the employee's pay setup records reach the objects around them: their links
// to the company, the employee and the system object, calls of the outside components' members by
// name, the start date an option gives a new record, and typed access to a record's own fields.
// RecordLinks.h (payrecords::) and DepositAllocationRules.h (payrules::) offer the same pieces
// under the names their records use.
//
// A record finds each of those objects among its parents on every use (the parent chain keeps it
// alive; a parent that went away has detached the record, so nothing stale is reached), else by
// creating and loading one of its own once (held with a reference for the record's life).
//
// The company and system components are separate servers; their members are reached here through
// IDispatch by name, or through their generated interfaces when the object has them (OwnMembers:
// the interface asked once, by name for an object without it). The employee's own members are
// reached the same way, with the entity framework's generic access as the fallback for members
// the employee's interface does not name.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <new>

#include "employee/idl/VoskEmployee.h"
#include "outside/voskole/entitybase.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"

namespace vosk::paysetup {

// Interfaces and classes of the outside components, as their type libraries fix them.
inline constexpr IID kIID_IKVTCompany = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0024");
inline constexpr IID kIID_IKVTCEarn = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0014");
inline constexpr IID kIID_IKVTCDed = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0015");
inline constexpr IID kIID_IKVTCTax = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0023");
inline constexpr IID kIID_IKVTCFrequencyCode = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0020");
inline constexpr IID kIID_IKVTCCheckAttributeDetail = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f001e");
inline constexpr CLSID kCLSID_Company = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0100");
inline constexpr IID kIID_IKVTSystem = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4a0a");
inline constexpr IID kIID_IKVTSTaxCode = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4a05");
inline constexpr IID kIID_IKVTSTaxCodeDetail = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4a03");
inline constexpr IID kIID_IKVTTaxTable = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4a04");
inline constexpr CLSID kCLSID_System = MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4b01");

using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;

// 2100-12-31, the end date of a record in force until further notice: the one open end of every
// dated record of the system (pay set-up, taxes, deductions, earnings, histories).
inline constexpr DATE kOpenEndDate = 73415.0;

// ------------------------------------------------------------------------------ late binding
// Invokes member `id` of `object` with `flags`, the `count` arguments in their written order, into
// *result (null for a property write, which passes its one argument as the value put). Answers the
// failing HRESULT; a failure the member reported through exception information answers the
// member's own code (E_FAIL when that information carries none).
HRESULT LateInvoke(IDispatch* object, DISPID id, WORD flags, const VARIANT* args, size_t count,
                   VARIANT* result);
// A property read or method call of `object` by member name; raises _com_error with the member's
// own failure code.
_variant_t LateCall(IUnknown* object, const char* name, std::initializer_list<_variant_t> args = {});
// A property write by member name; raises _com_error.
void LatePut(IUnknown* object, const char* name, const _variant_t& value);
// Whether the object's type information names the member.
bool LateHas(IUnknown* object, const char* name);
// Calls a member by name into *result; false when the object does not offer the member, or
// offers it but does not implement it yet (E_NOTIMPL). Other failures throw as LateCall does.
bool LateTry(IUnknown* object, const char* name, std::initializer_list<_variant_t> args, _variant_t* result);

// The object's interface `iid` as IKVTEntity (the outside interfaces derive from it); null when
// the object lacks it, _com_error for any other failure.
EntityPtr Query(IUnknown* object, const IID& iid);
// Results of Call in the forms the records use; _com_error when the value does not convert.
LONG AsLong(const _variant_t& v);
double AsDouble(const _variant_t& v);
CString AsText(const _variant_t& v);
// A BSTR's text up to its first 0, as a C string gives it (empty for null); the BSTR stays the caller's.
CString TextOfBstr(BSTR text);
EntityPtr AsEntity(const _variant_t& v);          // null for an empty object
CollectionPtr AsCollection(const _variant_t& v);  // null for an empty object

// Raises _com_error(hr), carrying the error information the failing call left on the thread, so
// that the callee's description reaches whoever reports the failure. The information also stays
// on the thread, for a member that answers the failure as its HRESULT (Guard).
[[noreturn]] void RaiseFailure(HRESULT hr);
// Raises _com_error(hr) when hr fails, with the callee's error information (RaiseFailure).
inline void Check(HRESULT hr) {
    if (FAILED(hr)) RaiseFailure(hr);
}
// The same for a call on `callee` through interface `iid`: its error information is taken off the
// thread when the callee says it reports errors that way (ISupportErrorInfo).
inline void Check(HRESULT hr, IUnknown* callee, REFIID iid) {
    if (FAILED(hr)) _com_issue_errorex(hr, callee, iid);
}

// Members of an object through its own interface `Itf` when it has one (the object is one of this
// system's records, as a company code, a plan or a system table entry; the interface is asked for
// once), else by each member's name (an object of a script or of another component). Both give the
// same answer; a failure is raised with the member's own code. E_POINTER for a null object.
template <class Itf>
class OwnMembers {
public:
    OwnMembers(IUnknown* object, const IID& iid) : m_object(object) {
        if (!object) _com_issue_error(E_POINTER);
        Itf* raw = nullptr;
        if (SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&raw))) && raw)
            m_own = _com_ptr_t<Itf>(raw, false);
    }
    // The object's own interface; null when it answers by name only.
    Itf* Own() const { return m_own.GetInterfacePtr(); }
    LONG Long(HRESULT (Itf::*get)(LONG*), const char* name) const {
        if (!m_own) return AsLong(LateCall(m_object, name));
        LONG v = 0;
        Check((Own()->*get)(&v));
        return v;
    }
    // Numbers and dates.
    double Double(HRESULT (Itf::*get)(double*), const char* name) const {
        if (!m_own) return AsDouble(LateCall(m_object, name));
        double v = 0;
        Check((Own()->*get)(&v));
        return v;
    }
    CString Text(HRESULT (Itf::*get)(BSTR*), const char* name) const {
        if (!m_own) return AsText(LateCall(m_object, name));
        BSTR raw = nullptr;
        Check((Own()->*get)(&raw));
        const _bstr_t held(raw, false);
        return TextOfBstr(raw);
    }
    // A list the object hands out (null when it hands out none by name).
    CollectionPtr Collection(HRESULT (Itf::*get)(IKVTCollection**), const char* name) const {
        if (!m_own) return AsCollection(LateCall(m_object, name));
        IKVTCollection* raw = nullptr;
        Check((Own()->*get)(&raw));
        return CollectionPtr(raw, false);
    }

private:
    IUnknown* m_object;
    _com_ptr_t<Itf> m_own;
};

// Runs a member's body and answers what it raised as an HRESULT, leaving the error texts as they
// are: COM errors with their code, memory running out with E_OUTOFMEMORY.
template <class F>
HRESULT Guard(F&& f) noexcept {
    try {
        return f();
    } catch (const _com_error& e) {
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (CException* e) {
        e->Delete();
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// ------------------------------------------------------------------------------ links
// A record's link to one object around it: a counted reference once the record made the object
// itself. An object found among the parents is not kept: it is looked up again on each use.
class RecordLink {
public:
    // The object the record made, null while there is none.
    IKVTEntity* Get() const { return owned_.GetInterfacePtr(); }
    void SetOwned(EntityPtr p) { owned_ = std::move(p); }
    void Own(EntityPtr p) { owned_ = std::move(p); }

private:
    EntityPtr owned_;
};

// The first entity of the chain that starts at `at` and goes up through the parents, that answers
// `iid`; null when none does. No reference is held on the answer: the chain keeps it alive.
IKVTEntity* FindOnChain(IKVTEntity* at, REFIID iid);
// The same from the parent of `from` (not `from` itself).
IKVTEntity* FindAncestor(IKVTEntity* from, REFIID iid);

// A new object of class `clsid` (any server context), as its IKVTEntity. Raises _com_error.
EntityPtr CreateEntity(REFCLSID clsid);

// The objects a record links to.
enum class LinkTo { System, Company, Employee };
// The object `kind` of a record, as `link` holds it, else found on the chain from the record's
// first parent (`parent` answers it, null for none), else made: a company is loaded with the
// record's "co", an employee is given "co" and loaded with the record's "ID" (`field` reads them),
// the system object is not loaded. Raises _com_error.
IKVTEntity* Linked(RecordLink& link, LinkTo kind, const std::function<EntityPtr()>& parent,
                   const std::function<_bstr_t(const char*)>& field);

// The record's company: found among its parents, else created and loaded with Load(co, 0).
IKVTEntity* LinkedCompany(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co);
// The record's employee: found among its parents, else created, given `co` and loaded with
// Load(ID, 0).
IKVTEntity* LinkedEmployee(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co,
                           const std::function<CString()>& id);
// The system object: found among the record's parents, else created (nothing is loaded).
IKVTEntity* LinkedSystem(RecordLink& link, CKVTEntityBase& record);

// The item of `key` in the company's code collection named `collection` (a member of the company
// read by name); null when the company answers no collection; _com_error when the collection
// holds no such code or the lookup fails.
EntityPtr CompanyCodeItem(IKVTEntity* company, const char* collection, const CString& key);

// ------------------------------------------------------------------------------ the employee
// Today's date at midnight, on the process clock.
DATE MidnightToday();
// Whether a date can start a record: a valid date not before 1901.
bool IsUsableStartDate(DATE d);

CString EmployeeId(IKVTEntity* employee);
DATE EmployeeHireDate(IKVTEntity* employee);
// The employee's tax records (the employee's Taxes collection).
CollectionPtr EmployeeTaxes(IKVTEntity* employee);
// The start date a company option gives a new pay set-up record of the employee, with an empty
// batch. An employee object without the member (or not implementing it yet) gets the same answer
// from the dates this side can read: the hire date for "HIRE DATE" (in any letter case), else the
// company's default start date for new records, else today at midnight; a date counts when it is
// valid and not before 1901.
DATE EmployeeRateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const CString& option);
// The employee's year-to-date totals for the year of `date`: the second set when `second`.
CollectionPtr EmployeeYearToDate(IKVTEntity* employee, bool second, DATE date);

// ------------------------------------------------------------------------------ fields
// Typed access to a record's own fields through its virtual operations (so a class's overrides
// see them, as they see its clients' calls); _com_error on failure.
CString ReadText(CKVTEntityBase& record, const char* name);
double ReadDouble(CKVTEntityBase& record, const char* name);
LONG ReadLong(CKVTEntityBase& record, const char* name);
LONG ReadFlag(CKVTEntityBase& record, const char* name);
DATE ReadDate(CKVTEntityBase& record, const char* name);
void WriteText(CKVTEntityBase& record, const char* name, const char* value);
void WriteDouble(CKVTEntityBase& record, const char* name, double value);
void WriteLong(CKVTEntityBase& record, const char* name, LONG value);
void WriteFlag(CKVTEntityBase& record, const char* name, LONG value);
void WriteDate(CKVTEntityBase& record, const char* name, DATE value);

// A text out-argument from 8-bit text.
BSTR NewBstr(const char* text);
// The first n decimals of `value` as "%.nf" would write them.
CString Fixed(double value, int decimals);
// Money compared in whole cents, so sums of doubles that differ only by binary error agree.
bool SameCents(double a, double b);

}  // namespace vosk::paysetup

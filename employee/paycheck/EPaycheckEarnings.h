// What the earnings steps of the paycheck share: reading and writing a line's fields, reading the
// company's and the employee's records by member name, and writing to the calculation's sink.
//
// Company and employee records are read by member name (late binding), as the rest of the paycheck
// does: the company is an outside server whose headers this one does not build with.
#pragma once

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLinks.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::paycheck::earn {

using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

// ------------------------------------------------------------------------------ a line's fields
CString Get(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*));
void Put(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*put)(BSTR), const CString& value);
double GetNumber(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*));
DATE GetDate(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(DATE*));

inline CString Det(IKVTEPaycheckDetail* line) { return Get(line, &IKVTEPaycheckDetail::get_det); }
inline CString DetCode(IKVTEPaycheckDetail* line) { return Get(line, &IKVTEPaycheckDetail::get_detCode); }
inline double Hours(IKVTEPaycheckDetail* line) { return GetNumber(line, &IKVTEPaycheckDetail::get_hours); }
inline double Rate(IKVTEPaycheckDetail* line) { return GetNumber(line, &IKVTEPaycheckDetail::get_rate); }
inline double Amount(IKVTEPaycheckDetail* line) { return GetNumber(line, &IKVTEPaycheckDetail::get_amount); }
void SetHours(IKVTEPaycheckDetail* line, double value);
void SetRate(IKVTEPaycheckDetail* line, double value);
void SetAmount(IKVTEPaycheckDetail* line, double value);

// A cost-centre field of a line, level 1 to 5.
CString LineCostCentre(IKVTEPaycheckDetail* line, int level);

// The line at `index` of a detail collection.
DetailPtr LineAt(IKVTCollection* lines, LONG index);
LONG CountOf(IKVTCollection* items);
EntityPtr ItemAt(IKVTCollection* items, LONG index);

// ------------------------------------------------------------------------------ records by name
CString TextOf(IUnknown* record, const char* member);
double NumberOf(IUnknown* record, const char* member);
LONG LongOf(IUnknown* record, const char* member);
DATE DateOf(IUnknown* record, const char* member);
// A collection member of an object (company, employee, record); _com_error when it is none.
CollectionPtr CollectionOf(IUnknown* object, const char* member, std::initializer_list<_variant_t> args = {});

// The item of `key`, raising the collection's failure (a missing key fails).
EntityPtr ItemByKey(IKVTCollection* items, const CString& key);
// The item of `key` in force at `date`, raising the collection's failure.
EntityPtr ItemByKeyDate(IKVTCollection* items, const CString& key, DATE date);
// The item of `key`, or null when the collection holds none or the lookup fails.
EntityPtr FindByKey(IKVTCollection* items, const CString& key);
EntityPtr FindByKeyDate(IKVTCollection* items, const CString& key, DATE date);

// Whether a dated record is in force at `date`: start on or before it, end empty or on or after it.
bool InForce(IUnknown* record, DATE date);

// ------------------------------------------------------------------------------ the sink
// A line to the sink, when there is one; a failure of the sink itself is ignored.
void AddError(IKVTProgress* sink, const CString& text);
void AddWarning(IKVTProgress* sink, const CString& text);
// A COM failure as a stage reports it: its description when not empty, and the access-denied line
// for E_ACCESSDENIED.
void ReportError(IKVTProgress* sink, const _com_error& e);
// The error's description (from its error information), empty when it has none.
CString Description(const _com_error& e);

// Runs a stage body: COM failures are reported to the sink and answered with their code, memory
// running out answers E_OUTOFMEMORY without a message.
template <class F>
HRESULT StageGuard(IKVTProgress* sink, F&& body) noexcept {
    try {
        return body();
    } catch (const _com_error& e) {
        ReportError(sink, e);
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (CException* e) {
        e->Delete();
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace vosk::paycheck::earn

// Reads of the records the paycheck's tax side works with: the employee's tax records (through
// their own interface), the company's code records and the tax-table entries (outside servers,
// reached by member name), and the progress sink. Every failure is raised as _com_error.
#pragma once

#include "employee/paycheck/PaycheckLinks.h"
#include "outside/kvtmisc/kvtbstr.h"

namespace vosk::paycheck::taxreads {

using TaxPtr = _com_ptr_t<IKVTETax>;

inline constexpr const char* kRights = "Insufficent Rights?";

// The item at an index, and the items found by key or by key and date; a missing item makes the
// collection raise its failure. An empty answer is E_POINTER.
EntityPtr ItemAt(IKVTCollection* items, LONG index);
EntityPtr ItemByKey(IKVTCollection* items, const CString& key);
EntityPtr ItemByKeyDate(IKVTCollection* items, const CString& key, DATE date);
LONG CountOf(IKVTCollection* items);
// The employee tax at an index of the paycheck's copy of the employee's taxes.
TaxPtr TaxAt(IKVTCollection* taxes, LONG index);
TaxPtr AsTax(IKVTEntity* entity);

// Members of an employee tax.
CString TaxCode(IKVTETax* tax);
CString FilingStatus(IKVTETax* tax);
LONG TaxFlag(IKVTETax* tax, HRESULT (IKVTETax::*get)(LONG*));
double TaxDouble(IKVTETax* tax, HRESULT (IKVTETax::*get)(double*));
CString TaxText(IKVTETax* tax, HRESULT (IKVTETax::*get)(BSTR*));
bool IsActive(IKVTEntity* record, DATE date);
// The tax's table entry at the date, null when the entity it answers is no table entry.
EntityPtr TaxTableOf(IKVTETax* tax, DATE date);
// The code a tax stands for in the Social Security and Medicare families: the family code its
// system tax code names (`ficaFamilyCode`, for a share kept under a code of its own), else its own
// code.
CString FicaFamilyCode(IKVTETax* tax);
// A percent of gross outside 0.01 .. 99.99 counts as the whole (100): the tax's, or a stored
// percent already read.
double PercentOfGross(IKVTETax* tax);
double PercentOfGross(double stored);

// Members of an outside record by name; E_POINTER for a null record.
CString RecordText(IKVTEntity* record, const char* name);
double RecordDouble(IKVTEntity* record, const char* name);
LONG RecordLong(IKVTEntity* record, const char* name);
DATE RecordDate(IKVTEntity* record, const char* name);

// A line's text members.
CString LineText(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*));

// A message to the sink (nothing without one); the sink's own failure is raised.
void Send(IKVTProgress* sink, HRESULT (IKVTProgress::*member)(BSTR), const CString& text);

}  // namespace vosk::paycheck::taxreads

// The company's look-ups that a paycheck asks several times: through the company's own interface
// when the object has it (the company answers from its kept records, copying the one record
// asked for or reading a field of it), else by member name, from the company's whole list where
// the look-up is by key.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"

struct IKVTCDed;
struct IKVTCEarn;

namespace vosk::paysetup {

// The insurance plan of code `icode` on `date`, as InsurancePlans' ItemByKeyDate answers it: a
// failing HRESULT (with the company's error information) when there is none.
HRESULT CompanyInsurancePlan(IKVTEntity* company, BSTR icode, DATE date, IKVTEntity** plan);

// The company's check date (its own, else its current calendar entry's); raises _com_error when
// it cannot be read.
DATE CompanyCheckDate(IUnknown* company);

// The company's current calendar entry (its CurrentCalendar); null when it has none. Raises
// _com_error when it cannot be read.
EntityPtr CompanyCurrentCalendar(IUnknown* company);

// The account of the transfer set-up `setup` finds for a kind of money on the check date with the
// paycheck's six labor keys and qualifier (`asked`: the date, then the seven texts, as
// FindTransfer takes them) into *account (empty when it finds none); raises _com_error when the
// search fails. False, with nothing asked, when `setup` is not this system's company: the caller
// asks it FindTransfer by name.
bool CompanyTransferAccount(IKVTEntity* setup, const char* kind, const _variant_t* asked, CString* account);

// The company's code lists a paycheck looks up single codes of, by the member number of the
// list's property on the company.
enum class CompanyList : LONG {
    TaxCodes = 10,
    PayFrequencies = 11,
    Calendars = 13,
    DeductionCodes = 14,
    EarningCodes = 15,
    Services = 20,
    FrequencyCodes = 22,
    CodeGroups = 148,
    WorkersCompClasses = 152,
    CheckAttributes = 164,
};

// The list of that name (its property's name on the company), when it is one of those.
bool CompanyListNamed(const char* name, CompanyList* list);

// The item of key `key` (in effect on *date when `date` is given) of the company's list, as the
// list's ItemByKey (ItemByKeyDate) answers it, the same HRESULT and error included; through the
// company's interface when the object is this system's company, else from the list asked by
// name. S_FALSE with no item when the object hands out no list.
HRESULT CompanyListItem(IUnknown* company, CompanyList list, BSTR key, const DATE* date, IKVTEntity** item);

// The company's service `code` in effect on `date`; null when the company has none then (the
// list's failure to find it is no error here). Raises _com_error for other failures.
EntityPtr CompanyServiceOn(IUnknown* company, const char* code, DATE date);

// The company's calendar entry `calendarId`, as the Calendars list answers it by identity, else by
// key: this system's company answers from its kept entries by key (an entry's identity is its
// calendarId, which is also its key); another object through its list asked by name. The list's
// HRESULT and error for an entry it lacks; S_FALSE with no entry when the object hands out no list.
HRESULT CompanyCalendarEntry(IUnknown* company, BSTR calendarId, IKVTEntity** entry);

// A calendar entry's batches (its Details): through the entry's own interface when it has it,
// else by member name; null when it hands out none.
CollectionPtr CalendarBatches(IUnknown* calendar);

// The company's employee status code `code` (EmpStatusCodes' ItemByKey); null when it has none.
EntityPtr CompanyEmpStatusCode(IKVTEntity* company, const CString& code);

// A member of a company deduction code (`iid` kIID_IKVTCDed) or earning code (kIID_IKVTCEarn) that
// the employee's deductions and earnings follow (a controlled field's value or its lock flag), as
// the member answers when asked by name: through the code's own interface when the code is this
// system's, else by name (a script's object, another component's, a member not listed). Raises
// _com_error with the member's own failure.
CString CodeMemberText(IKVTEntity* code, const IID& iid, const char* member);
double CodeMemberDouble(IKVTEntity* code, const IID& iid, const char* member);
LONG CodeMemberLong(IKVTEntity* code, const IID& iid, const char* member);

// A member of a deduction code's (`Itf` IKVTCDed) or an earning code's (IKVTCEarn) own interface:
// its name and its getter, the one of its type (the other two null).
template <class Itf>
struct CodeGetter {
    const char* name;
    HRESULT (Itf::*text)(BSTR*);
    HRESULT (Itf::*number)(double*);
    HRESULT (Itf::*flag)(LONG*);
};
// The member `member` of the kind's interface, from the list of those that the employee's
// deductions and earnings follow and the paycheck's stages read; null when the kind lists no
// member of that name (the caller asks the code by name).
const CodeGetter<IKVTCDed>* DeductionCodeGetter(const char* member);
const CodeGetter<IKVTCEarn>* EarningCodeGetter(const char* member);

}  // namespace vosk::paysetup

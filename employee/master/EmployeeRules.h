// The employee record's own rules on plain values: the social security number check and its
// stored form, and the forms of an employee's name. CEmployee applies them to the values it reads
// through its own interface; they hold no state and touch no database.
#pragma once

#include "platform/mfc/cstring.h"

namespace vosk::employee {

// Checks a social security number for a tax form. Dashes are ignored and the form is compared
// without regard to case. Nine zeros always pass (a number not yet known). Otherwise the number
// must have nine characters; for a W-2 employee it must also not start with 000, 666 or 900,
// have 00 as its middle pair or 0000 as its last four. Other forms are checked for length only.
// On failure the message (ending with a line feed) is appended to lastError, lastErrorExtended
// becomes "ssn," and the answer is false.
bool CheckSsn(const CString& ssn, const CString& taxForm, CString& lastError, CString& lastErrorExtended);

// The stored form of a number: nine decimal digits get a dash after the third and the fifth;
// anything else (already dashed, eight digits, a letter among them) is kept as it is.
CString StoredSsnForm(const CString& ssn);

// The name columns of an employee. A business keeps its name in lastName.
struct NameParts {
    bool isBusiness = false;
    CString lastName;
    CString firstName;
    CString middleName;
    CString businessName;
};

// "Ann B Lee" (the middle name and its blank only when there is one); a business: its name.
CString FullName(const NameParts& n);
// "Lee, Ann B" (the blank and the middle name only when there is one); a business: its name.
CString FullNameLastFirst(const NameParts& n);
// The last name, which for a business is its name.
CString BusinessOrLastName(const NameParts& n);
// The record's description as lists show it: a business's name; else the business name when one
// is recorded; else "Lee, Ann B" with the blank before the middle name kept when it is empty.
CString Description(const NameParts& n);

}  // namespace vosk::employee

// The forms of an employee's name on plain values (see EmployeeRules.h). The record applies them to
// its columns (EmployeeNames.cpp); the payroll steps' server compiles this file too, so a step that
// reads the columns by a query names an employee as the record would.
#include "employee/master/EmployeeRules.h"

namespace vosk::employee {

CString FullName(const NameParts& n) {
    if (n.isBusiness) return n.lastName;
    CString s = n.firstName + " ";
    if (!n.middleName.IsEmpty()) s += n.middleName + " ";
    return s + n.lastName;
}

CString FullNameLastFirst(const NameParts& n) {
    if (n.isBusiness) return n.lastName;
    CString s = n.lastName + ", " + n.firstName;
    if (!n.middleName.IsEmpty()) s += " " + n.middleName;
    return s;
}

CString BusinessOrLastName(const NameParts& n) {
    return n.lastName;
}

// Matches the description the record's queries compute, so lists built in memory and by the
// database read the same.
CString Description(const NameParts& n) {
    if (n.isBusiness) return n.lastName;
    if (!n.businessName.IsEmpty()) return n.businessName;
    return n.lastName + ", " + n.firstName + " " + n.middleName;
}

}  // namespace vosk::employee

// The employee's checks before save: the social security number rules (see EmployeeRules.h).
#include "employee/master/EmployeeRules.h"

namespace vosk::employee {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool CheckSsn(const CString& ssn, const CString& taxForm, CString& lastError, CString& lastErrorExtended) {
    CString number = ssn;
    number.Remove('-');
    CString form = taxForm;
    form.MakeUpper();
    // Nine zeros stand for a number not known yet, whatever the form.
    if (number == "000000000") return true;
    if (number.GetLength() != 9) {
        lastError += "Employee SSN is not correct length!\n";
        lastErrorExtended = "ssn,";
        return false;
    }
    if (form != "W2") return true;
    CString area = number.Left(3);
    bool invalid = area == "000" || area == "666" || area == "900" || number.Mid(3, 2) == "00" ||
                   number.Right(4) == "0000";
    if (!invalid) return true;
    lastError += "Employee SSN is invalid!\n";
    lastErrorExtended = "ssn,";
    return false;
}

CString StoredSsnForm(const CString& ssn) {
    if (ssn.GetLength() != 9) return ssn;
    for (int i = 0; i < 9; ++i)
        if (!IsDigit(ssn[i])) return ssn;
    return ssn.Left(3) + "-" + ssn.Mid(3, 2) + "-" + ssn.Right(4);
}

}  // namespace vosk::employee

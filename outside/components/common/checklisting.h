// The listing printed on a miscellaneous check's stub: a header line, a blank line, then one line
// per payee, every line ending in "\r\n". Columns, separated by one blank: employee number (6,
// right-aligned), name (13), amount (10, right-aligned), account (50); with the social security
// number, an 11-wide column of it after the employee number. A longer text is cut to its column.
// Header only: the agency check of the company component and the payroll step that pays
// prenoting deductions write the same layout.
#pragma once

#include <cstdio>
#include <string>

namespace vosk::components {

struct CheckListingRow {
    std::string id, ssn, name, amount, account;
};

inline std::string CheckListingLine(const CheckListingRow& row, bool withSsn) {
    char line[256];
    if (withSsn)
        std::snprintf(line, sizeof line, "%6.6s %-11.11s %-13.13s %10.10s %-50.50s", row.id.c_str(), row.ssn.c_str(),
                      row.name.c_str(), row.amount.c_str(), row.account.c_str());
    else
        std::snprintf(line, sizeof line, "%6.6s %-13.13s %10.10s %-50.50s", row.id.c_str(), row.name.c_str(),
                      row.amount.c_str(), row.account.c_str());
    return line;
}

inline std::string CheckListingHeader(bool withSsn) {
    return CheckListingLine({"Empl #", "Soc Sec Nbr", "Emp Name", "Amount", "Acct"}, withSsn);
}

}  // namespace vosk::components

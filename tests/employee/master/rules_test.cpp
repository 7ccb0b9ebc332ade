// The employee's rules on plain values: the social security number check and stored form, and the
// name forms.
#include <gtest/gtest.h>

#include "employee/master/EmployeeRules.h"

namespace {

using vosk::employee::NameParts;

// One call of CheckSsn with its expected outcome. The ext output needs no column, since it follows
// from passes: empty on success and "ssn," on failure.
struct SsnCase {
    const char* ssn;
    const char* form;
    bool passes;
    const char* message;  // appended to LastError on failure
};

// The length is counted after the dashes are dropped, so "123-45-6789" counts nine, while "123 45
// 678" keeps its blanks and counts ten. The rules on single parts, such as 666 or 00, depend on
// the tax form: 666-12-3456 fails for W2 and passes for 1099.
TEST(CheckSsn, Cases) {
    const SsnCase cases[] = {
        {"123-45-6789", "w2", true, ""},  // dashes removed, the form upper-cased
        {"123456789", "W2", true, ""},
        {"12345678", "W2", false, "Employee SSN is not correct length!\n"},
        {"12345678", "1099", false, "Employee SSN is not correct length!\n"},
        {"", "1099", false, "Employee SSN is not correct length!\n"},
        {"000000000", "W2", true, ""},  // nine zeros, in any form, for any tax form
        {"000-00-0000", "W2", true, ""},
        {"000-00-0000", "", true, ""},
        {"666-12-3456", "W2", false, "Employee SSN is invalid!\n"},
        {"666-12-3456", "1099", true, ""},
        {"000-12-3456", "W2", false, "Employee SSN is invalid!\n"},
        {"900-12-3456", "W2", false, "Employee SSN is invalid!\n"},
        {"901-12-3456", "W2", true, ""},
        {"123-00-4567", "W2", false, "Employee SSN is invalid!\n"},
        {"123-45-0000", "W2", false, "Employee SSN is invalid!\n"},
        {"123-45-0000", "", true, ""},  // only the length counts for other forms
        {"12345678A", "W2", true, ""},  // characters need not be digits
        {"123 45 678", "W2", false, "Employee SSN is not correct length!\n"},  // blanks stay
    };
    for (const SsnCase& c : cases) {
        // text starts with an earlier message, so a check that overwrote the errors instead of
        // adding to them would fail the comparison below, on passing rows too.
        CString text = "earlier\n";
        CString ext;
        bool ok = vosk::employee::CheckSsn(c.ssn, c.form, text, ext);
        EXPECT_EQ(ok, c.passes) << c.ssn << " / " << c.form;
        EXPECT_EQ(std::string(text), std::string("earlier\n") + c.message) << c.ssn << " / " << c.form;
        EXPECT_EQ(std::string(ext), c.passes ? "" : "ssn,") << c.ssn << " / " << c.form;
    }
}

// Nine characters alone do not bring the dashes: "12345678A" has nine but stays as it is.
TEST(StoredSsnForm, NineDigitsGetDashesOthersStay) {
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "123-45-6789"}, {"12345678", "12345678"},     {"123-45-6789", "123-45-6789"},
        {"12345678A", "12345678A"},   {"1234567890", "1234567890"}, {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(std::string(vosk::employee::StoredSsnForm(in)), out) << in;
}

struct NameCase {
    NameParts parts;
    const char* full;
    const char* lastFirst;
    const char* description;
};

// Empty parts keep their separators: without a first name FullName gives " Lee" with a leading
// blank, and Description gives "Lee,  " with two trailing ones. The fifth part shows in
// Description alone, and not where the flag is true; there the last name serves in all four forms.
TEST(NameForms, PersonsAndBusinesses) {
    const NameCase cases[] = {
        {{false, "Lee", "Ann", "", ""}, "Ann Lee", "Lee, Ann", "Lee, Ann "},
        {{false, "Lee", "Ann", "B", ""}, "Ann B Lee", "Lee, Ann B", "Lee, Ann B"},
        {{false, "Lee", "", "", ""}, " Lee", "Lee, ", "Lee,  "},
        {{false, "Lee", "Ann", "", "Lee Catering"}, "Ann Lee", "Lee, Ann", "Lee Catering"},
        {{true, "Acme Supply", "", "", "Other name"}, "Acme Supply", "Acme Supply", "Acme Supply"},
    };
    for (const NameCase& c : cases) {
        const char* who = c.parts.lastName;
        EXPECT_EQ(std::string(vosk::employee::FullName(c.parts)), c.full) << who;
        EXPECT_EQ(std::string(vosk::employee::FullNameLastFirst(c.parts)), c.lastFirst) << who;
        EXPECT_EQ(std::string(vosk::employee::BusinessOrLastName(c.parts)), std::string(c.parts.lastName))
            << who;
        EXPECT_EQ(std::string(vosk::employee::Description(c.parts)), c.description) << who;
    }
}

}  // namespace

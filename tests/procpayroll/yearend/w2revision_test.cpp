// How a W-2 built again compares with the reported one, on the records' blocks alone: which
// differences call for a correction, which carry a reissued statement, the lines each writes, and
// the reported identity a correction keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "procpayroll/yearend/w2calc/W2Revision.h"

using namespace vosk::yearend;
using Lines = std::vector<std::string>;

namespace {

// The reported record of the cases.
W2RecordBlocks Reported() {
    W2RecordBlocks r;
    r.employee = CPropertiesBlock(
        "ssn=123-45-6789&firstname=Ann&middlename=Q&lastname=Baker&address1=4 Oak St&city=Davis&state=CA&"
        "zip=95616&mailing_city=Davis&hiredate=01/01/2020");
    r.federal = CPropertiesBlock("FedWages=50000.00&SSWages=50000.00&Statutory=0&PensionPlan=1&ThirdPartySickPay=0");
    r.state = CPropertiesBlock("State1=CA&CAWages=50000.00");
    r.local = CPropertiesBlock("");
    r.box14 = CPropertiesBlock("code1=CASDI&CASDI=550.00");
    r.company = CPropertiesBlock("co_ein=12-3456789&co_name=Bakery&co_employerKind=R");
    return r;
}

struct Compared {
    W2Variances found;
    Lines lines;
};
Compared Compare(const W2RecordBlocks& previous, const W2RecordBlocks& next) {
    Compared c;
    c.found = CalcW2CompareReported(previous, next, [&](const CString& l) { c.lines.emplace_back(l.GetString()); });
    return c;
}

TEST(W2Revision, TheCorrectionGroupsAndTheirLines) {
    const struct {
        const char* name;
        void (*change)(W2RecordBlocks&);
        bool ssn, names, federal, box13, employerKind;
        Lines lines;  // after "\tChecking Employee Information", in order
        const char* reportedLink = nullptr;  // the reported record corrects or reissues another
    } cases[] = {
        {"nothing", [](W2RecordBlocks&) {}, false, false, false, false, false, {}},
        {"the SSN without its dashes",
         [](W2RecordBlocks& b) { b.employee.SetAt("ssn", "123456789"); },
         false, false, false, false, false, {}},
        {"names in other letter case and an address",
         [](W2RecordBlocks& b) {
             b.employee.SetAt("lastname", "BAKER");
             b.employee.SetAt("city", "Fresno");
             b.employee.SetAt("mailing_city", "Fresno");
         },
         false, false, false, false, false, {}},
        {"another SSN", [](W2RecordBlocks& b) { b.employee.SetAt("ssn", "987-65-4321"); }, true, false, false, false,
         false, {"Variance in SSN"}},
        {"the middle name", [](W2RecordBlocks& b) { b.employee.SetAt("middlename", "R"); }, false, true, false, false,
         false, {"\tVariance in Middle Name"}},
        {"first and last name",
         [](W2RecordBlocks& b) {
             b.employee.SetAt("firstname", "Anne");
             b.employee.SetAt("lastname", "Cook");
         },
         false, true, false, false, false, {"\tVariance in First Name", "\tVariance in Last Name"}},
        {"the employer's kind in another letter case",
         [](W2RecordBlocks& b) { b.company.SetAt("co_employerKind", "r"); }, false, false, false, false, true, {}},
        {"the company's name alone", [](W2RecordBlocks& b) { b.company.SetAt("co_name", "Other"); }, false, false,
         false, false, false, {}},
        {"a box 13 check box",
         [](W2RecordBlocks& b) { b.federal.SetAtBool("Statutory", 1); },
         false, false, true, true, false, {}},
        {"the record reported was itself a correction",
         [](W2RecordBlocks&) {}, false, false, false, false, false, {}, "A1B2"},
    };
    for (const auto& c : cases) {
        W2RecordBlocks previous = Reported(), next = Reported();
        if (c.reportedLink) previous.federal.SetAt(kW2OriginalTaxFormKey, c.reportedLink);
        c.change(next);
        Compared got = Compare(previous, next);
        EXPECT_EQ(got.found.ssn, c.ssn) << c.name;
        EXPECT_EQ(got.found.name, c.names) << c.name;
        EXPECT_EQ(got.found.federal, c.federal) << c.name;
        EXPECT_EQ(got.found.box13, c.box13) << c.name;
        EXPECT_EQ(got.found.employerKind, c.employerKind) << c.name;
        EXPECT_FALSE(got.found.state || got.found.local || got.found.address || got.found.box14) << c.name;
        EXPECT_EQ(got.found.NeedCorrection(), c.ssn || c.names || c.federal || c.box13 || c.employerKind) << c.name;
        // The lines after "Checking Employee Information".
        auto employee = std::find(got.lines.begin(), got.lines.end(), "\tChecking Employee Information");
        ASSERT_NE(employee, got.lines.end()) << c.name;
        EXPECT_EQ(Lines(employee + 1, got.lines.end()), c.lines) << c.name;
    }
}

TEST(W2Revision, ABox13FlipIsAFederalKeyAndItsOwnGroup) {
    W2RecordBlocks previous = Reported(), next = Reported();
    next.federal.SetAtBool("Statutory", 1);
    Compared got = Compare(previous, next);
    CalcW2WriteCorrectionGroups(got.found, [&](const CString& l) { got.lines.emplace_back(l.GetString()); });
    EXPECT_EQ(got.lines, (Lines{"\tChecking Federal Information",
                                "\t\tStatutory previously reported: 0 - correct information: 1",
                                "\tChecking State Information", "\tChecking Local Information",
                                "\tChecking Employee Information", "\tVariance in federal wages, etc.",
                                "\tVariance in Box 13 Check Boxes."}));

    W2RecordBlocks kind = Reported();
    kind.company.SetAt("co_employerKind", "F");
    Lines groups;
    CalcW2WriteCorrectionGroups(Compare(previous, kind).found,
                                [&](const CString& l) { groups.emplace_back(l.GetString()); });
    EXPECT_EQ(groups, (Lines{"\tCompany Employer Kind Changed."}));
}

TEST(W2Revision, ACorrectionKeepsTheReportedIdentityThatChanged) {
    const struct {
        const char* name;
        const char* key;
        const char* value;
        Lines keys;  // the identity keys written, "key=value"
    } cases[] = {
        {"SSN only", "ssn", "987654321", {"IncorrectSSN=123456789"}},
        {"middle name only",
         "middlename",
         "R",
         {"incorrectfirstname=Ann", "incorrectmiddlename=Q", "incorrectlastname=Baker"}},
    };
    for (const auto& c : cases) {
        W2RecordBlocks previous = Reported(), next = Reported();
        next.employee.SetAt(c.key, c.value);
        W2Variances found = CalcW2CompareReported(previous, next, nullptr);
        CPropertiesBlock written;
        CalcW2KeepReportedIdentity(previous, found, written);
        Lines keys;
        for (int i = 0; i < written.GetCount(); ++i)
            keys.push_back(std::string(written.GetKeyAt(i)) + "=" + std::string(written.GetValueAt(i)));
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST(W2Revision, AReissueCarriesAddressAndBox14Differences) {
    const struct {
        const char* name;
        void (*change)(W2RecordBlocks&);
        bool address, box14;
        Lines lines;
    } cases[] = {
        {"nothing", [](W2RecordBlocks&) {}, false, false, {"\tChecking Box 14 Information"}},
        {"the city",
         [](W2RecordBlocks& b) { b.employee.SetAt("city", "Fresno"); },
         true, false, {"\tVariance in City", "\tChecking Box 14 Information"}},
        {"a city in other letter case and a key never compared",
         [](W2RecordBlocks& b) {
             b.employee.SetAt("city", "DAVIS");
             b.employee.SetAt("hiredate", "02/01/2020");
         },
         false, false, {"\tChecking Box 14 Information"}},
        {"every address part of a foreign mailing address",
         [](W2RecordBlocks& b) {
             b.employee.SetAt("mailing_foreign_city", "Toronto");
             b.employee.SetAt("mailing_foreign_countryCode", "CA");
             b.employee.SetAt("county", "Yolo");
         },
         true, false,
         {"\tVariance in County", "\tVariance in Mailing Foreign City", "\tVariance in Mailing Foreign Country Code",
          "\tChecking Box 14 Information"}},
        {"a box 14 amount",
         [](W2RecordBlocks& b) { b.box14.SetAt("CASDI", "560.00"); },
         false, true,
         {"\tChecking Box 14 Information", "\t\tCASDI previously reported: 550.00 - correct information: 560.00",
          "\tVariance in w2 box 14 wages, etc."}},
    };
    for (const auto& c : cases) {
        W2RecordBlocks previous = Reported(), next = Reported();
        c.change(next);
        W2Variances found = CalcW2CompareReported(previous, next, nullptr);
        ASSERT_FALSE(found.NeedCorrection()) << c.name;
        Lines lines;
        CalcW2CompareReissued(previous, next, found, [&](const CString& l) { lines.emplace_back(l.GetString()); });
        EXPECT_EQ(found.address, c.address) << c.name;
        EXPECT_EQ(found.box14, c.box14) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

}  // namespace

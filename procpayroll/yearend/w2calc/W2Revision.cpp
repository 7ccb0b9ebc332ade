#include "procpayroll/yearend/w2calc/W2Revision.h"

#include "procpayroll/yearend/YearEndBlocks.h"

namespace vosk::yearend {

namespace {

void Say(const W2InfoSink& info, const char* line) {
    if (info) info(line);
}

bool SameText(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

CString WithoutDashes(CString text) {
    text.Remove('-');
    return text;
}

// The federal block without the record's link to the one it replaces.
CPropertiesBlock Figures(const CPropertiesBlock& federal) {
    CPropertiesBlock figures = federal;
    figures.RemoveKey(kW2OriginalTaxFormKey);
    return figures;
}

struct KeyLine {
    const char* key;
    const char* line;
};

const KeyLine kNames[] = {{"firstname", "\tVariance in First Name"},
                          {"middlename", "\tVariance in Middle Name"},
                          {"lastname", "\tVariance in Last Name"}};

// The employee block's address keys in the order they are compared: residence, mailing, foreign
// and mailing foreign.
const KeyLine kAddresses[] = {
    {"address1", "\tVariance in Address 1"},
    {"address2", "\tVariance in Address 2"},
    {"city", "\tVariance in City"},
    {"state", "\tVariance in State"},
    {"zip", "\tVariance in Zip"},
    {"county", "\tVariance in County"},
    {"mailing_address1", "\tVariance in Mailing Address 1"},
    {"mailing_address2", "\tVariance in Mailing Address 2"},
    {"mailing_city", "\tVariance in Mailing City"},
    {"mailing_state", "\tVariance in Mailing State"},
    {"mailing_zip", "\tVariance in Mailing Zip"},
    {"mailing_county", "\tVariance in Mailing County"},
    {"foreign_address1", "\tVariance in Foreign Address 1"},
    {"foreign_address2", "\tVariance in Foreign Address 2"},
    {"foreign_city", "\tVariance in Foreign City"},
    {"foreign_province", "\tVariance in Foreign Province"},
    {"foreign_postalCode", "\tVariance in Foreign PostalCode"},
    {"foreign_country", "\tVariance in Foreign Country"},
    {"foreign_countryCode", "\tVariance in Foreign Country Code"},
    {"mailing_foreign_address1", "\tVariance in Mailing Foreign Address 1"},
    {"mailing_foreign_address2", "\tVariance in Mailing Foreign Address 2"},
    {"mailing_foreign_city", "\tVariance in Mailing Foreign City"},
    {"mailing_foreign_province", "\tVariance in Mailing Foreign Province"},
    {"mailing_foreign_postalCode", "\tVariance in Mailing Foreign PostalCode"},
    {"mailing_foreign_country", "\tVariance in Mailing Foreign Country"},
    {"mailing_foreign_countryCode", "\tVariance in Mailing Foreign Country Code"},
};

const char* const kBox13[] = {"PensionPlan", "Statutory", "ThirdPartySickPay"};

}  // namespace

W2Variances CalcW2CompareReported(const W2RecordBlocks& previous, const W2RecordBlocks& next,
                                  const W2InfoSink& info) {
    W2Variances found;
    found.employerKind =
        previous.company.GetValue("co_employerKind") != next.company.GetValue("co_employerKind");

    Say(info, "\tChecking Federal Information");
    found.federal = YearEndWriteCorrectionText(Figures(previous.federal), Figures(next.federal), info) != 0;
    Say(info, "\tChecking State Information");
    found.state = YearEndWriteCorrectionText(previous.state, next.state, info) != 0;
    Say(info, "\tChecking Local Information");
    found.local = YearEndWriteCorrectionText(previous.local, next.local, info) != 0;

    for (const char* flag : kBox13)
        if ((previous.federal.GetValueBool(flag) != 0) != (next.federal.GetValueBool(flag) != 0)) found.box13 = true;

    Say(info, "\tChecking Employee Information");
    if (!SameText(WithoutDashes(previous.employee.GetValue("ssn")), WithoutDashes(next.employee.GetValue("ssn")))) {
        found.ssn = true;
        Say(info, "Variance in SSN");
    }
    for (const KeyLine& name : kNames) {
        if (SameText(previous.employee.GetValue(name.key), next.employee.GetValue(name.key))) continue;
        found.name = true;
        Say(info, name.line);
    }
    return found;
}

void CalcW2CompareReissued(const W2RecordBlocks& previous, const W2RecordBlocks& next, W2Variances& found,
                           const W2InfoSink& info) {
    for (const KeyLine& address : kAddresses) {
        if (SameText(previous.employee.GetValue(address.key), next.employee.GetValue(address.key))) continue;
        found.address = true;
        Say(info, address.line);
    }
    Say(info, "\tChecking Box 14 Information");
    found.box14 = YearEndWriteCorrectionText(previous.box14, next.box14, info) != 0;
    if (found.box14) Say(info, "\tVariance in w2 box 14 wages, etc.");
}

void CalcW2WriteCorrectionGroups(const W2Variances& found, const W2InfoSink& info) {
    if (found.federal) Say(info, "\tVariance in federal wages, etc.");
    if (found.state) Say(info, "\tVariance in state wages, etc.");
    if (found.local) Say(info, "\tVariance in local wages, etc.");
    if (found.box13) Say(info, "\tVariance in Box 13 Check Boxes.");
    if (found.employerKind) Say(info, "\tCompany Employer Kind Changed.");
}

void CalcW2KeepReportedIdentity(const W2RecordBlocks& previous, const W2Variances& found,
                                CPropertiesBlock& employee) {
    if (found.ssn) employee.SetAt("IncorrectSSN", WithoutDashes(previous.employee.GetValue("ssn")));
    if (!found.name) return;
    employee.SetAt("incorrectfirstname", previous.employee.GetValue("firstname"));
    employee.SetAt("incorrectmiddlename", previous.employee.GetValue("middlename"));
    employee.SetAt("incorrectlastname", previous.employee.GetValue("lastname"));
}

}  // namespace vosk::yearend

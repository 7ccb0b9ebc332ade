#include "employee/paycheck/PaycheckTaxCodes.h"

namespace vosk::paycheck::taxcodes {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Family index of a credit code's prefix, in the order of the family tables: 3 for "43PR", 2 for
// "43", 1 for "PR", else 0.
int CreditFamilyIndex(std::string_view code) {
    if (StartsWith(code, "C43PR") || StartsWith(code, "CA43PR")) return 3;
    if (StartsWith(code, "C43") || StartsWith(code, "CA43")) return 2;
    if (StartsWith(code, "CPR") || StartsWith(code, "CAPR")) return 1;
    return 0;
}

}  // namespace

CovidCredit CovidCreditOf(std::string_view code) {
    // Every credit code is "C...-CR": any other code is answered without the table.
    if (code.size() < 5 || code.front() != 'C' || !EndsWith(code, "-CR")) return CovidCredit::None;
    for (const CovidCreditFamily& family : kCovidCredits)
        for (const char* c : family.codes)
            if (code == c) return family.credit;
    return CovidCredit::None;
}

const CovidCreditTypes& TypesOf(CovidCredit credit) {
    static const CovidCreditTypes kTypes[] = {
        {{"COVID Sick Self", "COVID Sick Other"}, "Memo COVID Sick Ins", false},
        {{"COVID Family", nullptr}, "Memo COVID Family Ins", false},
        {{"COVID ARPA Sick", "COVID ARPA Other"}, "Memo COVID ARPA Sick Ins", true},
        {{"COVID ARPA Fam", nullptr}, "Memo COVID ARPA Fam Ins", true},
    };
    int i = static_cast<int>(credit);
    return kTypes[i < 0 ? 0 : i];
}

bool IsCovidTaxCode(std::string_view code) {
    return CovidCreditOf(code) != CovidCredit::None || EndsWith(code, "COBRA-CR");
}

int SocialSecurityFamily(std::string_view code, bool* employer) {
    for (size_t i = 0; i < kSocialSecurity.size(); ++i) {
        if (code == kSocialSecurity[i].employee) {
            if (employer) *employer = false;
            return static_cast<int>(i);
        }
        if (code == kSocialSecurity[i].employer) {
            if (employer) *employer = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsEmployerSocialSecurity(std::string_view code) {
    bool employer = false;
    return SocialSecurityFamily(code, &employer) >= 0 && employer;
}

// The families are listed plain, PR, 43, 43PR; the credit prefixes map onto them.
const FicaFamily& EmployerMedicareFor(std::string_view creditCode) {
    return kMedicare[CreditFamilyIndex(creditCode)];
}

const FicaFamily& EmployerSocialSecurityFor(std::string_view creditCode) {
    return kSocialSecurity[CreditFamilyIndex(creditCode)];
}

}  // namespace vosk::paycheck::taxcodes

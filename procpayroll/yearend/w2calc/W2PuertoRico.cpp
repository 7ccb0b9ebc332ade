#include "procpayroll/yearend/w2calc/W2PuertoRico.h"

#include <cstring>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/yearend/YearEndBlocks.h"

namespace vosk::yearend {

const char* const kW2PRBoxKeys[kW2PRBoxCount] = {
    "W2PR_box6",  "W2PR_box6a", "W2PR_box6b", "W2PR_box7",   "W2PR_box8",  "W2PR_box9",  "W2PR_box10",
    "W2PR_box12", "W2PR_box13", "W2PR_box14", "W2PR_box15",  "W2PR_box16", "W2PR_box16a", "W2PR_box17",
    "W2PR_box18", "W2PR_box19", "W2PR_box20", "W2PR_box21",  "W2PR_box22", "W2PR_box23", "W2PR_box24"};

namespace {

int IndexOf(const char* key) {
    for (int i = 0; i < kW2PRBoxCount; ++i)
        if (strcmp(kW2PRBoxKeys[i], key) == 0) return i;
    return -1;
}

bool Begins(const CString& code, const char* text) {
    int n = static_cast<int>(strlen(text));
    return code.GetLength() >= n && code.Left(n) == text;
}
bool Ends(const CString& code, const char* text) {
    int n = static_cast<int>(strlen(text));
    return code.GetLength() >= n && code.Right(n) == text;
}

// A social security or Medicare tax of the employee: not an employer's share ("-R") nor a
// special payment ("…SP").
bool IsFicaTax(const CString& det, const CString& code, const char* family) {
    return det == "T" && Begins(code, family) && code.Find("-R") < 0 && !Ends(code, "SP");
}

}  // namespace

void W2PRBoxes::Add(const W2PRLine& line, int year, const W2PRGroupTest& inGroup) {
    auto group = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            if (inGroup(key, line.det, line.code)) sums_[IndexOf(key)] += line.amount;
    };
    const bool prTax = line.det == "T" && line.code == "PR";
    if (prTax) sums_[IndexOf("W2PR_box7")] += line.taxable;
    group({"W2PR_box6", "W2PR_box6a", "W2PR_box6b", "W2PR_box8", "W2PR_box9", "W2PR_box10", "W2PR_box12"});
    if (prTax) sums_[IndexOf("W2PR_box13")] += line.amount;
    group({"W2PR_box14", "W2PR_box15", "W2PR_box16", "W2PR_box16a"});
    if (IsFicaTax(line.det, line.code, "MED")) {
        sums_[IndexOf("W2PR_box20")] += line.amount;
        if (line.code.Find("-HI") < 0) sums_[IndexOf("W2PR_box19")] += line.taxable;
    }
    if (IsFicaTax(line.det, line.code, "SS")) {
        sums_[IndexOf("W2PR_box17")] += line.taxable;
        sums_[IndexOf("W2PR_box18")] += line.amount;
    }
    group({"W2PR_box21", "W2PR_box22", "W2PR_box23"});
    if (year == 2010 && line.det == "T" && Begins(line.code, "SS") && Ends(line.code, "CR")) credit_ = true;
}

void W2PRBoxes::AddExemptWages(double wages) {
    sums_[IndexOf("W2PR_box24")] += wages;
}

double W2PRBoxes::Box(const char* key) const {
    int i = IndexOf(key);
    return i < 0 ? 0 : sums_[i];
}

void W2PRBoxes::Write(CPropertiesBlock& federal) const {
    for (int i = 0; i < kW2PRBoxCount; ++i) YearEndAddAmount(federal, sums_[i], kW2PRBoxKeys[i]);
    federal.SetAtBool("HasPuertoRico", 1);
}

int CalcW2PRPensionSearchStart(const COleDateTime& hireDate) {
    const COleDateTime earliest(2006, 12, 31, 0, 0, 0);
    if (hireDate.GetStatus() != COleDateTime::valid || hireDate < earliest) return 2006;
    return hireDate.GetYear();
}

const char* CalcW2PRCivilStatus(const CString& filingStatus) {
    return filingStatus == "MJ" || filingStatus == "MS" || filingStatus == "H" ? "M" : "S";
}

bool CalcW2PRIsPuertoRicoTax(const CString& det, const CString& code) {
    return det == "T" && Ends(code, "PR");
}

}  // namespace vosk::yearend

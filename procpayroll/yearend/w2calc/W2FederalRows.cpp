#include "procpayroll/yearend/w2calc/W2FederalRows.h"

#include <cstring>

#include "procpayroll/yearend/YearEndBlocks.h"

namespace vosk::yearend {

namespace {

bool Begins(const CString& code, const char* text) {
    int n = static_cast<int>(strlen(text));
    return code.GetLength() >= n && code.Left(n) == text;
}
bool Ends(const CString& code, const char* text) {
    int n = static_cast<int>(strlen(text));
    return code.GetLength() >= n && code.Right(n) == text;
}
bool Contains(const CString& code, const char* text) {
    return code.Find(text) >= 0;
}

// Posts the line's amounts to one box at a time, warning for each box that has no definition.
class Poster {
public:
    Poster(CPropertiesBlock& federal, const W2TaxLine& line, const W2BoxKeyLookup& boxKey,
           const std::function<void(const CString&)>& warn)
        : federal_(federal), line_(line), boxKey_(boxKey), warn_(warn) {}

    // Adds `value` to the box's key.
    void Add(const char* box, double value) { YearEndAddAmount(federal_, value, Key(box, value)); }
    // Moves `value` from the box into its third party twin (`move`), or only adds it to the twin.
    void ThirdParty(const char* box, double value, bool move) {
        YearEndAddThirdPartySickPay(federal_, value, Key(box, value), move);
    }

private:
    // The key of the box; empty, with a warning, when no definition is in force.
    CString Key(const char* box, double value) {
        std::optional<CString> key = boxKey_(box);
        if (key) return *key;
        if (warn_) {
            CString text;
            text.Format(
                "W-2 box %s has no definition in force on the year end: %.2f of tax %s is not reported.", box,
                value, static_cast<const char*>(line_.code));
            warn_(text);
        }
        return CString();
    }

    CPropertiesBlock& federal_;
    const W2TaxLine& line_;
    const W2BoxKeyLookup& boxKey_;
    const std::function<void(const CString&)>& warn_;
};

}  // namespace

W2FederalOutcome CalcW2PostFederalTaxLine(CPropertiesBlock& federal, const W2TaxLine& line, int taxYear,
                                          const W2BoxKeyLookup& boxKey,
                                          const std::function<void(const CString&)>& warn) {
    const CString& code = line.code;
    Poster post(federal, line, boxKey, warn);
    W2FederalOutcome out;
    // A social security credit is marked whichever row takes it, so that its amount reaches the
    // credit's own box later on.
    out.socialSecurityCredit = Begins(code, "SS") && Ends(code, "CR");

    if (Ends(code, "3P") && (Begins(code, "MED") || Begins(code, "SS") || Begins(code, "FITW"))) {
        // Third party sick pay: the wages move from the box into its twin, the tax only grows the
        // tax box's twin. Hospital insurance ("-HI") has no wages in box 5.
        const char* wages = Begins(code, "MED") ? "5" : Begins(code, "SS") ? "3" : "1";
        const char* tax = Begins(code, "MED") ? "6" : Begins(code, "SS") ? "4" : "2";
        if (!(Begins(code, "MED") && Contains(code, "-HI"))) post.ThirdParty(wages, line.taxable, true);
        post.ThirdParty(tax, line.amount, false);
        out.placed = true;
        return out;
    }
    if (Begins(code, "FITW") && !Ends(code, "PE") && !Contains(code, "-R") && !Contains(code, "3P")) {
        post.Add("2", line.amount);
        post.Add("1", line.taxable);
        out.placed = true;
        return out;
    }
    if (Begins(code, "SS") && !Ends(code, "PE") && !Contains(code, "-R")) {
        post.Add("4", line.amount);
        post.Add("3", line.taxable);
        out.placed = true;
        return out;
    }
    if (out.socialSecurityCredit) return out;  // reported by the credit's own box, not here
    if (code == "SSPE") {
        post.Add("3", -line.taxable);
        out.placed = true;
        return out;
    }
    if (Begins(code, "MED") && !Ends(code, "PE") && !Contains(code, "-R")) {
        post.Add("6", line.amount);
        if (!Contains(code, "-HI")) post.Add("5", line.taxable);
        out.placed = true;
        return out;
    }
    if (code == "MEDPE") {
        post.Add("5", -line.taxable);
        out.placed = true;
        return out;
    }
    if (Begins(code, "EIC") && taxYear < 2011) {
        // Advance earned income credit is paid to the employee: the line holds it as a negative tax.
        post.Add("9", -line.amount);
        out.placed = true;
        return out;
    }
    if (Ends(code, "SUI")) {
        YearEndAddAmount(federal, line.taxable, code + "CappedWages");
        YearEndAddAmount(federal, line.hours, code + "TotalWages");
        out.placed = true;
        return out;
    }
    return out;
}

bool CalcW2IsThirdPartySickPayEarning(const CString& w2Code) {
    return Begins(w2Code, "3rd ") || Begins(w2Code, "3PSP") || Begins(w2Code, "Memo 3PSP");
}

}  // namespace vosk::yearend

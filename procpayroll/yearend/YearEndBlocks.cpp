#include "procpayroll/yearend/YearEndBlocks.h"

#include <cctype>

#include "outside/kvtmisc/numbers.h"

namespace vosk::yearend {

namespace {

CString Slot(const char* format, int n) {
    CString key;
    key.Format(format, n);
    return key;
}

bool IsThirdPartyCode(const CString& code) {
    return code.GetLength() >= 2 && code.Right(2) == "3P";
}

// The slot of `value` among the keys made with `format`: the first one that is empty (claimed for
// the value, with `claimed` run on its number) or already holds the value. Ends at the first empty
// slot, so it is bounded by the block's size.
int FindOrClaimSlot(CPropertiesBlock& block, const char* format, const CString& value,
                    const std::function<void(int)>& claimed) {
    for (int n = 1;; ++n) {
        CString key = Slot(format, n);
        CString held = block.GetValue(key);
        if (held.IsEmpty()) {
            block.SetAt(key, value);
            if (claimed) claimed(n);
            return n;
        }
        if (held == value) return n;
    }
}

// The slot of a code among "code<n>": the one that already lists it (looked for among as many
// slots as the block has entries), else the first empty one, claimed for it. A code whose value
// was written without a slot is listed in the first empty slot.
void CodeSlot(CPropertiesBlock& block, const CString& code) {
    int limit = block.GetCount() + 1;
    for (int n = 1; n <= limit; ++n)
        if (block.GetValue(Slot("code%d", n)) == code) return;
    for (int n = 1;; ++n) {
        CString key = Slot("code%d", n);
        if (block.GetValue(key).IsEmpty()) {
            block.SetAt(key, code);
            return;
        }
    }
}

}  // namespace

void YearEndAddAmount(CPropertiesBlock& block, double amount, const CString& key) {
    if (key.IsEmpty()) return;
    block.SetAt(key, fmt(block.GetValueDouble(key) + amount, 2));
}

void YearEndAddTaxAmounts(CPropertiesBlock& block, const ToDateLine& line, const CString& wagesKey,
                          const CString& withheldKey) {
    if (!wagesKey.IsEmpty()) YearEndAddAmount(block, line.taxable, wagesKey);
    if (!withheldKey.IsEmpty()) YearEndAddAmount(block, line.amount, withheldKey);
}

void YearEndAddStateTaxColumns(CPropertiesBlock& block, const TaxCodeFacts& tax, const ToDateLine& line) {
    if (tax.taxType == "FED") return;
    CString stateKey = tax.code;
    bool withoutWages = false;
    bool thirdParty = false;
    if (tax.LocalReporting()) {
        stateKey = tax.code.Left(2);
        withoutWages = true;
    }
    if (IsThirdPartyCode(tax.code)) {
        thirdParty = true;
        stateKey = tax.code.Left(2);
    }
    if (tax.code == "MAFLC-E" || tax.code == "MAMLC-E") {
        stateKey = "MAPFML";
        withoutWages = true;
    }
    CString wages = stateKey + "Wages", withheld = stateKey + "Withheld", ein = stateKey + "EIN";
    FindOrClaimSlot(block, "State%d", stateKey, [&](int) {
        if (!withoutWages) block.SetAt(ein, tax.ein);
    });
    if (thirdParty) {
        YearEndAddAmount(block, line.amount, withheld + "3PSP");
        if (!withoutWages) {
            YearEndAddAmount(block, line.taxable, wages + "3PSP");
            YearEndAddAmount(block, -line.taxable, wages);
        }
    } else {
        YearEndAddTaxAmounts(block, line, withoutWages ? CString() : wages, withheld);
    }
}

void YearEndAddLocalTaxColumns(CPropertiesBlock& block, const TaxCodeFacts& tax, const ToDateLine& line) {
    if (!tax.LocalReporting()) return;
    FindOrClaimSlot(block, "Local%d", tax.code,
                    [&](int n) { block.SetAt(Slot("Local%dDescription", n), tax.description); });
    YearEndAddTaxAmounts(block, line, tax.code + "Wages", tax.code + "Withheld");
}

void YearEndAddW2StateTaxColumns(CPropertiesBlock& block, const TaxCodeFacts& tax, const ToDateLine& line,
                                 bool thirdParty) {
    CString stateKey = tax.code;
    bool withoutWages = false;
    if (tax.LocalReporting()) {
        stateKey = tax.code.Left(2);
        withoutWages = true;
    }
    if (tax.code == "CA592") stateKey = "CA";
    CString wages = stateKey + "Wages", withheld = stateKey + "Withheld", ein = stateKey + "EIN";
    FindOrClaimSlot(block, "State%d", stateKey, [&](int) {
        if (!withoutWages) block.SetAt(ein, tax.ein);
    });
    if (thirdParty) {
        if (!withoutWages) {
            YearEndAddAmount(block, -line.taxable, wages);
            YearEndAddAmount(block, line.taxable, wages + "3PSP");
        }
        YearEndAddAmount(block, line.amount, withheld + "3PSP");
    } else {
        YearEndAddTaxAmounts(block, line, withoutWages ? CString() : wages, withheld);
    }
}

void YearEndSetCodedValue(CPropertiesBlock& block, const CString& code, const CString& value) {
    CodeSlot(block, code);
    block.SetAt(code, value);
}

void YearEndAddCodedAmount(CPropertiesBlock& block, const CString& code, double amount) {
    CodeSlot(block, code);
    YearEndAddAmount(block, amount, code);
}

void YearEndAddThirdPartySickPay(CPropertiesBlock& block, double amount, const CString& key, bool move) {
    if (key.IsEmpty()) return;
    if (move) YearEndAddAmount(block, -amount, key);
    YearEndAddAmount(block, amount, key + "3PSP");
}

int YearEndWriteCorrectionText(const CPropertiesBlock& previous, const CPropertiesBlock& next,
                               const std::function<void(const CString&)>& info) {
    int result = 0;
    auto report = [&](const CString& key, const CString& was, const CString& now) {
        CString line;
        line.Format("\t\t%s previously reported: %s - correct information: %s", static_cast<const char*>(key),
                    static_cast<const char*>(was), static_cast<const char*>(now));
        if (info) info(line);
        result = 1;
    };
    // Every key either block holds, the previous block's first: a key missing on one side reads
    // as empty there.
    for (int i = 0; i < previous.GetCount(); ++i) {
        CString key = previous.GetKeyAt(i);
        CString was = previous.GetValue(key), now = next.GetValue(key);
        if (was.CompareNoCase(now) != 0) report(key, was, now);
    }
    for (int i = 0; i < next.GetCount(); ++i) {
        CString key = next.GetKeyAt(i);
        if (previous.HasKey(key)) continue;
        CString now = next.GetValue(key);
        if (!now.IsEmpty()) report(key, CString(), now);
    }
    return result;
}

void YearEndWriteCompanyBlock(CPropertiesBlock& block, const CompanyFacts& facts,
                              const OverrideAddress* address) {
    block.SetAt("co_ein", facts.ein);
    block.SetAt("co_name", facts.name);
    block.SetAt("co_address1", facts.address1);
    block.SetAt("co_address2", facts.address2);
    block.SetAt("co_city", facts.city);
    block.SetAt("co_state", facts.state);
    block.SetAt("co_zip", facts.zip);
    block.SetAt("co_phone", facts.phone);
    block.SetAt("co_employerKind", facts.employerKind);
    block.SetAtBool("co_w2Include3PSP", facts.include3PSP ? 1 : 0);
    if (!address || address->enabled == 0) return;
    if (!address->name.IsEmpty()) block.SetAt("co_name", address->name);
    if (address->address1.IsEmpty()) return;
    block.SetAt("co_address1", address->address1);
    block.SetAt("co_address2", address->address2);
    block.SetAt("co_city", address->city);
    block.SetAt("co_state", address->state);
    block.SetAt("co_zip", address->zip);
    if (!address->phone.IsEmpty()) block.SetAt("co_phone", address->phone);
}

CString RemoveNamePunctuation(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 && std::ispunct(c) && c != '\'') continue;
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace vosk::yearend

#include "procpayroll/forms/w2/W2Lines.h"

namespace vosk::w2print {

namespace {

const char* const kWhite = " \t\n\r\v\f";

CString Key(const char* format, int n) {
    CString key;
    key.Format(format, n);
    return key;
}

CString Key(const char* format, const CString& text) {
    CString key;
    key.Format(format, static_cast<const char*>(text));
    return key;
}

CString CityLine(const CString& city, const CString& state, const CString& zip) {
    CString line;
    line.Format("%s, %s %s", static_cast<const char*>(city), static_cast<const char*>(state),
                static_cast<const char*>(zip));
    return line;
}

CString TrimmedRight(CString text) {
    text.TrimRight(kWhite);
    return text;
}

// A foreign address over a block: its two street lines, then city, province, postal code and
// country, each into the first of its two lines that is empty at that moment.
void PlaceForeign(std::array<CString, 6>& lines, const CString& address1, const CString& address2,
                  const CString& city, const CString& province, const CString& postalCode, const CString& country) {
    lines = {address1, address2, CString(), CString(), CString(), CString()};
    const CString* parts[] = {&city, &province, &postalCode, &country};
    for (int k = 0; k < 4; ++k) {
        CString& first = lines[static_cast<std::size_t>(1 + k)];
        (first.IsEmpty() ? first : lines[static_cast<std::size_t>(2 + k)]) = *parts[k];
    }
}

}  // namespace

void W2EmployerLines(const CPropertiesBlock& company, const W2AddressTexts* formAddress,
                     const W2AddressTexts* companyOwn, const W2AddressTexts* mailerAddress, W2FormValues& v) {
    v.employerEin = company.GetValue("co_ein");
    v.employerName = company.GetValue("co_name");
    v.employerAddress1 = company.GetValue("co_address1");
    v.employerAddress2 = company.GetValue("co_address2");
    v.employerCityStateZip = CityLine(company.GetValue("co_city"), company.GetValue("co_state"), company.GetValue("co_zip"));
    if (formAddress) {
        v.employerName = formAddress->name.IsEmpty() ? company.GetValue("co_name") : formAddress->name;
        v.employerAddress1 = formAddress->address1;
        v.employerAddress2 = formAddress->address2;
        v.employerCityStateZip = CityLine(formAddress->city, formAddress->state, formAddress->zip);
    }
    if (companyOwn) {
        v.employerName = companyOwn->name;
        v.employerAddress1 = companyOwn->address1;
        v.employerAddress2 = companyOwn->address2;
        v.employerCityStateZip = CityLine(companyOwn->city, companyOwn->state, companyOwn->zip);
    }
    v.mailerEmployerName = v.employerName;
    v.mailerEmployerAddress1 = v.employerAddress1;
    v.mailerEmployerAddress2 = v.employerAddress2;
    v.mailerEmployerCityStateZip = v.employerCityStateZip;
    if (mailerAddress) {
        if (!mailerAddress->name.IsEmpty()) v.mailerEmployerName = mailerAddress->name;
        v.mailerEmployerAddress1 = mailerAddress->address1;
        v.mailerEmployerAddress2 = mailerAddress->address2;
        v.mailerEmployerCityStateZip = CityLine(mailerAddress->city, mailerAddress->state, mailerAddress->zip);
    }
}

void W2Identity(const CPropertiesBlock& employee, const CString& companyCode, bool redCopy, W2FormValues& v) {
    v.employeeSsn = employee.GetValue("ssn");
    CString id = v.employeeId;
    id.TrimLeft(kWhite);
    v.controlNumber.Format("%s %s", static_cast<const char*>(companyCode), static_cast<const char*>(id));
    const CString first = employee.GetValue("firstname"), initial = employee.GetValue("middlename").Left(1);
    // The suffix (Jr., III) follows the last name, as box e's "Suff." column takes it.
    CString last = employee.GetValue("lastname");
    const CString suffix = TrimmedRight(employee.GetValue("suffix"));
    if (!suffix.IsEmpty()) last = TrimmedRight(last) + " " + suffix;
    if (redCopy) {
        CString name;
        name.Format("%s %s", static_cast<const char*>(first), static_cast<const char*>(initial));
        while (name.GetLength() < 25) name += ' ';
        v.employeeName = name + last;
    } else {
        v.employeeName = TrimmedRight(TrimmedRight(first) + " " + initial) + "   " + last;
    }
}

void W2AddressLines(const CPropertiesBlock& e, W2FormValues& v) {
    CString city = TrimmedRight(e.GetValue("city"));
    if (!city.IsEmpty()) city += ", ";
    v.employeeAddress = {e.GetValue("address1"), e.GetValue("address2"), city + e.GetValue("state") + " " + e.GetValue("zip"),
                         CString(), CString(), CString()};
    v.employeeAddressIsForeign = 0;
    v.mailingAddressIsForeign = 0;
    const CString country = e.GetValue("foreign_country");
    if (!country.IsEmpty()) {
        v.employeeAddressIsForeign = 1;
        if (!e.GetValue("foreign_address1").IsEmpty())
            PlaceForeign(v.employeeAddress, e.GetValue("foreign_address1"), e.GetValue("foreign_address2"),
                         e.GetValue("foreign_city"), e.GetValue("foreign_province"), e.GetValue("foreign_postalCode"),
                         country);
    }
    CString mailingCity = e.GetValue("mailing_city");
    if (!mailingCity.IsEmpty()) mailingCity += ", ";
    v.mailingAddress = {e.GetValue("mailing_address1"), e.GetValue("mailing_address2"),
                        mailingCity + e.GetValue("mailing_state") + " " + e.GetValue("mailing_zip"),
                        CString(), CString(), CString()};
    const CString mailingCountry = e.GetValue("mailing_foreign_country");
    if (!mailingCountry.IsEmpty() && !e.GetValue("mailing_foreign_address1").IsEmpty()) {
        v.mailingAddressIsForeign = 1;
        PlaceForeign(v.mailingAddress, e.GetValue("mailing_foreign_address1"), e.GetValue("mailing_foreign_address2"),
                     e.GetValue("mailing_foreign_city"), e.GetValue("mailing_foreign_province"),
                     e.GetValue("mailing_foreign_postalCode"), mailingCountry);
    }
}

CString W2SsnDigits(const CString& ssn) {
    CString digits;
    for (int i = 0; i < ssn.GetLength(); ++i)
        if (ssn[i] >= '0' && ssn[i] <= '9') digits += ssn[i];
    return digits;
}

CString W2MaskedSsn(const CString& ssn) {
    return "XXX-XX-" + W2SsnDigits(ssn).Right(4);
}

void W2ReadBoxes(const CPropertiesBlock& federal, const W2BoxKeyLookup& keys, bool include3PSP, W2FormValues& v,
                 std::vector<CString>& warnings) {
    v.boxes.fill(0);
    v.pensionPlanChecked = federal.GetValueBool("PensionPlan");
    v.statutoryChecked = federal.GetValueBool("Statutory");
    v.deceasedChecked = federal.GetValueBool("Deceased");
    v.householdEmpChecked = federal.GetValueBool("HouseholdEmp");
    v.deferredCompChecked = federal.GetValueBool("DeferredComp");
    v.thirdPartySickPayChecked = federal.GetValueBool("ThirdPartySickPay");
    // Box 9 is on the forms of some years only, and box 11's parts "11a" and "11b" are on those
    // whose definitions name them: where the year's definitions have no such box, the form has
    // none and nothing is missing. Every other box is on every form.
    struct Box {
        const char* code;
        int box;
        bool sickPay;
        bool everyForm;
    };
    static const Box kBoxes[] = {{"1", 0, true, true},    {"2", 1, true, true},     {"3", 2, true, true},
                                 {"4", 3, true, true},    {"5", 4, true, true},     {"6", 5, true, true},
                                 {"7", 6, false, true},   {"8", 7, false, true},    {"9", 8, false, false},
                                 {"10", 9, false, true},  {"11", 10, false, true},  {"11a", 10, false, false},
                                 {"11b", 10, false, false}};
    for (const Box& b : kBoxes) {
        const std::optional<CString> key = keys(b.code);
        if (!key) {
            if (b.everyForm) warnings.push_back(CString("Encountered an error getting box ") + b.code + " information.");
            continue;
        }
        if (key->IsEmpty()) continue;
        double amount = federal.GetValueDouble(*key);
        if (b.sickPay && include3PSP) amount += federal.GetValueDouble(*key + "3PSP");
        if (b.box == 10)
            v.boxes[10] += amount;
        else
            v.boxes[static_cast<std::size_t>(b.box)] = amount;
    }
}

bool W2ReadBox12(const CPropertiesBlock& federal, const std::vector<W2Box12Definition>& definitions, W2Adders& a) {
    bool j = false;
    for (const W2Box12Definition& d : definitions) {
        if (d.key.IsEmpty()) continue;
        CString code = d.boxCode.Mid(2);
        code.TrimLeft(kWhite);
        const double amount = federal.GetValueDouble(d.key);
        if (amount == 0) continue;
        if (code == "J" && amount > 0) j = true;
        a.AddBox12Amount(code, amount);
    }
    return j;
}

void W2ReadBox14(const CPropertiesBlock& box14, W2Adders& a) {
    const W2Adders::Filters& f = a.LineFilters;
    for (int n = 1;; ++n) {
        const CString label = box14.GetValue(Key("code%d", n));
        if (label.IsEmpty()) break;
        if (label == "DI P.P.#") {
            const CString text = box14.GetValue(label);
            if (!text.IsEmpty()) a.SetBox14Text(label, text);
            continue;
        }
        const double amount = box14.GetValueDouble(label);
        if (amount == 0) continue;
        a.AddBox14Amount(label, amount);
        const bool local = !f.State.IsEmpty() ? f.State == label.Left(2) : !f.Local.IsEmpty() && f.Local == label;
        if (local)
            a.AddLocalLine(label, label.Left(2), CString(), label.Left(2), label, CString(), 0, amount, 0, 1);
    }
}

void W2ReadStateAndLocalLines(const CPropertiesBlock& state, const CPropertiesBlock& local,
                              const CPropertiesBlock& federal, double box1, bool include3PSP, W2Adders& a,
                              std::vector<CString>& info) {
    auto amount = [&](const CPropertiesBlock& block, const CString& key) {
        double value = block.GetValueDouble(key);
        if (include3PSP) value += block.GetValueDouble(key + "3PSP");
        return value;
    };
    for (int n = 1;; ++n) {
        const CString s = state.GetValue(Key("State%d", n));
        if (s.IsEmpty()) break;
        double wages = amount(state, s + "Wages");
        const double withheld = amount(state, s + "Withheld");
        const CString id = state.GetValue(s + "EIN");
        if (s == "NY") wages = box1;
        if (s == "NJ") {
            const double plan = state.GetValueDouble("NJFLIEPWithheld");
            const CString number = state.GetValue("NJFLIEPPlanNumber");
            if (plan != 0 || !number.IsEmpty()) a.AddStateLine(CString(), plan, 0, number, "FLI P.P.#");
        }
        if (wages != 0 || withheld != 0) a.AddStateLine(s, withheld, wages, id, CString());
    }

    const double kredas = federal.GetValueDouble("KREDAS"), kredac = federal.GetValueDouble("KREDAC");
    const double kjdac = federal.GetValueDouble("KJDAC"), kjdas = federal.GetValueDouble("KJDAS");
    if (kredas > 0) a.AddStateLine("KY", kredas, 0, CString(), CString());
    double kreda = kredac > 0 ? kredac : 0, kjda = kjdac > 0 ? kjdac : 0;
    if (kjdas > 0) a.AddStateLine("KY", kjdas, 0, CString(), CString());

    for (int n = 1;; ++n) {
        const CString l = local.GetValue(Key("Local%d", n));
        if (l.IsEmpty()) break;
        double wages = amount(local, l + "Wages");
        double withheld = amount(local, l + "Withheld");
        const CString reportWith = local.GetValue(Key("Local%dReportWith", n));
        const CString depositWith = local.GetValue(Key("Local%dDepositWith", n));
        const CString description = local.GetValue(Key("Local%dDescription", n));
        const CString agency = local.GetValue(Key("Local%dAgency", n));
        // The calculation writes the flag as "Local<n>OVDepWith": keys ignore letter case.
        const int overridden = local.GetValueBool(Key("Local%dOvDepWith", n));
        const CString start = description.Left(20);
        if (start == "NY-Yonkers, NY (Res)" || start == "NY-Yonkers, NY (Non)") wages = box1;
        const CString st = l.Left(2);
        if (st == "KY" && kreda != 0 && (wages != 0 || withheld != 0)) {
            info.push_back(Key("Local %s will include the KREDA local tax credits", l));
            withheld += kreda;
            kreda = 0;
        }
        if (st == "KY" && kjda != 0 && (wages != 0 || withheld != 0)) {
            info.push_back(Key("Local %s will include the KJDA local tax credits", l));
            withheld += kjda;
            kjda = 0;
        }
        if (wages == 0 && withheld == 0) continue;
        const CString code = st == "PA" && depositWith.GetLength() == 10 && depositWith.Right(1) == "C" ? depositWith : l;
        a.AddLocalLine(code, st, reportWith, depositWith, description, agency, wages, withheld, overridden, 0);
    }

    if (a.LineFilters.State.IsEmpty() || a.LineFilters.State == "KY") {
        if (kreda != 0) a.AddLocalLine("KY-KREDAC", "KY", "KY-KREDAC", "KY-KREDAC", "KY-KREDAC", CString(), 0, kreda, 0, 0);
        if (kjda != 0) a.AddLocalLine("KY-KJDAC", "KY", "KY-KJDAC", "KY-KJDAC", "KY-KJDAC", CString(), 0, kjda, 0, 0);
    }
}

CString W2NegativeBoxes(const std::array<double, 11>& boxes) {
    CString list;
    for (int b = 0; b < 11; ++b)
        if (boxes[static_cast<std::size_t>(b)] < 0) list += Key("%d, ", b + 1);
    if (list.IsEmpty()) return list;
    list.Delete(list.GetLength() - 2, 2);
    return " " + list;
}

CString W2NegativeBoxWarning(const CString& companyName, const CString& employeeId, const CString& boxes) {
    return "Company: " + companyName + ", Employee ID: " + employeeId + " has a negative amount in box(es): " + boxes +
           " skipping employee!";
}

W2Acceptance W2CheckAmounts(const W2FormValues& v, bool jEntry, bool oneNamedForm, const CString& companyName,
                            const CString& employeeName, W2Adders& a, double companyBoxes[11], int& printedCount) {
    W2Acceptance out;
    const CString who = "Company: " + companyName + ", Employee ID: " + v.employeeId;
    auto error = [&](const CString& box, double amount) { a.AddTaxFormError(v.employeeId, employeeName, box, amount); };

    bool nothing = !oneNamedForm && !jEntry;
    bool negativeBox = false;
    for (double b : v.boxes) {
        if (b > 0) nothing = false;
        if (b < 0) negativeBox = true;
    }
    if (negativeBox) {
        for (int b = 0; b < 11; ++b)
            if (v.boxes[static_cast<std::size_t>(b)] < 0) error(Key("%d", b + 1), v.boxes[static_cast<std::size_t>(b)]);
        out.warnings.push_back(W2NegativeBoxWarning(companyName, v.employeeId, W2NegativeBoxes(v.boxes)));
        return out;
    }

    bool found = false;
    for (const auto& e : a.Box14Entries)
        if (e.Amount < 0) {
            error(Key("14-%s", e.Code), e.Amount);
            found = true;
        }
    if (found) out.warnings.push_back(who + " has a negative amount in box 14!");
    nothing = nothing && !found;
    found = false;
    for (const auto& e : a.Box12Entries)
        if (e.Amount < 0) {
            error(Key("12-%s", e.Code), e.Amount);
            found = true;
        }
    if (found) out.warnings.push_back(who + " has a negative amount in box 12!");
    nothing = nothing && !found;
    // A state's and a local's negative amounts are logged under their own kind and code.
    auto lines = [&](const auto& list, const char* kind, auto codeOf, const char* warning) {
        bool any = false;
        for (const auto& l : list) {
            if (l.Wages < 0) error(CString(kind) + " " + codeOf(l) + " Wages", l.Wages);
            if (l.Tax < 0) error(CString(kind) + " " + codeOf(l) + " Withheld", l.Tax);
            any = any || l.Wages < 0 || l.Tax < 0;
        }
        if (any) out.warnings.push_back(who + warning);
        nothing = nothing && !any;
    };
    lines(a.StateLines, "State Tax", [](const W2Adders::CStateTaxInfo& s) { return s.State; },
          " has a negative amount in one or more state taxes!");
    lines(a.LocalLines, "Local Tax", [](const W2Adders::LocalTaxInfo& l) { return l.Code; },
          " has a negative amount in one or more local taxes!");
    if (!a.LocalLines.empty() || !a.Box14LocalLines.empty()) nothing = false;

    out.accepted = !a.StateLines.empty() || !nothing;
    if ((!a.LineFilters.State.IsEmpty() || !a.LineFilters.Local.IsEmpty()) && a.StateLines.empty())
        out.accepted = false;
    if (!out.accepted) return out;

    for (int b = 0; b < 11; ++b) companyBoxes[b] += v.boxes[static_cast<std::size_t>(b)];
    a.AddCompanyBoxTotals();
    printedCount += 1;
    return out;
}

}  // namespace vosk::w2print

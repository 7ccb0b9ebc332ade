#include "procpayroll/forms/w2/W2PrintRun.h"

#include <cstdio>

#include "procpayroll/forms/w2/W2Output.h"

namespace vosk::w2print {

namespace {

CString Slot(const char* format, int n) {
    CString key;
    key.Format(format, n);
    return key;
}

double Amount(const CPropertiesBlock& block, const CString& key) {
    return block.GetValueDouble(key);
}

}  // namespace

bool W2RowQualifies(const W2TaxFormRow& row, const W2CopyFilter& c) {
    bool q = true;
    if (!c.state.IsEmpty()) {
        // Any value of the state, a zero amount too, keeps the employee.
        const CString key = c.state + (c.includeAllLocalsForStateCopy ? "Wages" : "Withheld");
        if (row.state.GetValue(key).IsEmpty()) q = false;
    }
    if (!c.local.IsEmpty() || (!c.state.IsEmpty() && c.includeRelated && !q)) {
        if (row.local.GetValue(c.local + "Wages").IsEmpty() && row.box14.GetValue(c.local).IsEmpty())
            q = false;
    }
    if (c.includeRelated && !q) {
        for (int n = 1;; ++n) {
            const CString code = row.local.GetValue(Slot("Local%d", n));
            if (code.IsEmpty()) break;
            double wages = Amount(row.local, code + "Wages"), withheld = Amount(row.local, code + "Withheld");
            if (c.thirdPartySickPay) {
                withheld += Amount(row.local, code + "Withheld3PSP");
                wages += Amount(row.local, code + "Wages3PSP");
            }
            if (withheld == 0 && wages == 0) continue;
            bool match = false;
            if (!c.local.IsEmpty()) {
                match = row.local.GetValue(Slot("Local%dReportWith", n)) == c.local ||
                        row.local.GetValue(Slot("Local%dDepositWith", n)) == c.local ||
                        row.local.GetValue(Slot("Local%dAgency", n)) == c.local;
            } else if (!c.state.IsEmpty()) {
                match = code.Left(2) == c.state;
            }
            if (match) {
                q = true;
                break;
            }
        }
    }
    if (c.includeRelated && !q) {
        for (int n = 1;; ++n) {
            const CString code = row.box14.GetValue(Slot("code%d", n));
            if (code.IsEmpty()) break;
            const bool match =
                (!c.state.IsEmpty() && code.Left(2) == c.state) || (!c.local.IsEmpty() && c.local == code);
            if (match && Amount(row.box14, code) != 0) {
                q = true;
                break;
            }
        }
    }
    return q;
}

W2PrintCase W2RowCase(const W2TaxFormRow& row, const W2CaseInputs& in) {
    const bool puertoRico = row.federal.GetValueBool("HasPuertoRico") != 0;
    if ((in.printCorrections || in.printLatestCopyOnly) && row.formMode == "Correction")
        return W2PrintCase::Corrected;
    if (!in.puertoRicoCopySet && !puertoRico && row.formMode == "Original") return W2PrintCase::W2;
    if (in.puertoRicoCopySet && puertoRico) return W2PrintCase::PuertoRico;
    if (in.printReissueUpdates && row.formMode == "Reissue") return W2PrintCase::Reissue;
    return W2PrintCase::None;
}

W2CompanyLines W2CompanyLinesOf(const W2TaxFormRow& row) {
    W2CompanyLines lines;
    lines.ein = row.company.GetValue("co_ein");
    lines.name = row.company.GetValue("co_name");
    lines.address1 = row.company.GetValue("co_address1");
    lines.address2 = row.company.GetValue("co_address2");
    lines.cityLine.Format("%s, %s %s", static_cast<const char*>(row.company.GetValue("co_city")),
                          static_cast<const char*>(row.company.GetValue("co_state")),
                          static_cast<const char*>(row.company.GetValue("co_zip")));
    return lines;
}

int W2TotalsFormCount(int box12Count, int box14Count, int stateCount, int localCount, bool showLocals) {
    int forms = box12Count + 2 < 6 ? 1 : (box12Count + 2) / 3;
    const int box14Forms = (box14Count + 5) / 6;
    if (box14Forms > forms) forms = box14Forms;
    if ((stateCount + 1) / 2 > forms) forms = (stateCount + 1) / 2;
    if (showLocals && (localCount + 1) / 2 > forms) forms = (localCount + 1) / 2;
    return forms;
}

bool W2TotalsEdgeMarksAfter(int printed, int count) {
    return count <= 4 || printed == count - 2;
}

std::string W2ErrorReportHtml(const CString& co, const CString& companyName, int year, const CString& created,
                              const std::vector<W2ErrorLine>& errors) {
    std::string html = "<html>\n<head>\n<style>\ntd { width: 150px;}\n</style>\n</head>\n<body>\n";
    CString line;
    line.Format("<h1>W2 Errors for Company: %s - %s [%d]</h1><p>",
                static_cast<const char*>(W2EscapeMarkup(co)),
                static_cast<const char*>(W2EscapeMarkup(companyName)), year);
    html += static_cast<const char*>(line);
    html += "\n";
    html += static_cast<const char*>(created);
    html += "\n";
    html +=
        "<table border=1><tr><td>Employee ID</td><td style=\"width: 250px;\">Employee Name</td><td "
        "style=\"width: 70px;\">Box</td><td>Amount</td></tr>\n";
    for (const W2ErrorLine& e : errors) {
        line.Format("<tr><td>%s</td><td>%s</td><td align=right>%s</td><td align=right>%f</td></tr>",
                    static_cast<const char*>(W2EscapeMarkup(e.employeeId)),
                    static_cast<const char*>(W2EscapeMarkup(e.employeeName)),
                    static_cast<const char*>(W2EscapeMarkup(e.box)), e.amount);
        html += static_cast<const char*>(line);
        html += "\n";
    }
    line.Format(
        "<tr><td>&nbsp;</td><td>%d Total "
        "Errors</td><td>&nbsp;</td><td>&nbsp;</td></tr></table></body></html>",
        static_cast<int>(errors.size()));
    html += static_cast<const char*>(line);
    // Stored as a text file: each line feed as carriage return and line feed.
    std::string out;
    for (char ch : html) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

}  // namespace vosk::w2print

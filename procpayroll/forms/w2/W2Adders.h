// The W-2 print run's line records and the adders that collect them: one employee's box 12 and
// box 14 entries, state lines and local lines, the W-2c's paired lines, and the copy set's totals
// of each state and local tax with the error log's lines. No COM: the print run derives from
// `W2Adders`, so its routines call the adders as its own members, and the tests use it alone.
//
// Entries are kept in the order they were first added; a key (a code, a state with its state
// ID, a local code) occurs at most once, so every addition to an existing key adds to that one
// entry. Codes and texts compare exactly, letter case included.
#pragma once

#include <array>
#include <vector>

#include "platform/mfc/cstring.h"

namespace vosk::w2print {

class W2Adders {
public:
    // One box 12 entry of the current employee's W-2.
    struct Box12 {
        CString Code;
        double Amount = 0;
    };
    // One box 14 entry: an amount, or the text of a code whose value is a text ("DI P.P.#", the
    // disability private-plan number).
    struct Box14 {
        CString Code;
        double Amount = 0;
        CString Text;
    };
    // One company-wide box 14 total, at the index of its code in `CompanyBox14Codes`.
    struct box14Data {
        double Amount = 0;
        CString Text;  // the last text given for a text code
    };
    // One box 12 entry of the current W-2c: the amount reported before and the correct one.
    struct W2CBox12 {
        CString Code;
        double PreviousAmount = 0, CorrectAmount = 0;
    };
    // One box 14 entry of the current W-2c.
    struct W2CBox14 {
        CString Code;
        double PreviousAmount = 0, CorrectAmount = 0;
        CString PreviousText, CorrectText;
    };
    // One state line (boxes 15 to 17). The New Jersey family leave insurance private-plan line
    // has an empty state, the plan number as its state ID and the label "FLI P.P.#".
    struct CStateTaxInfo {
        CString State;
        CString StateId;
        CString Label;
        double Wages = 0, Tax = 0;
        int HasLocal = 0;       // 1 once a local line of the state was added
        int HasBox14Local = 0;  // 1 once a local tax of the state was added to box 14
    };
    // One state line of the current W-2c ("NJFLI" the private-plan line).
    struct CStateTaxInfoC {
        CString State;
        CString PreviousStateId, CorrectStateId;
        CString Label;
        double PreviousWages = 0, CorrectWages = 0;
        double PreviousTax = 0, CorrectTax = 0;
        int HasLocal = 0;
    };
    // The copy set's total of one state; "    NJFLI-EP" totals the private-plan lines. A total
    // made by an addition starts at count 1; the seed totals of a copy set start at 0.
    struct CTotalStateTaxInfo {
        CString StateId;  // always empty
        CString State;
        int Count = 0;
        double Wages = 0, Tax = 0;
    };
    // One local line (boxes 18 to 20); `LocalTaxInfoBox14` is a local tax shown in box 14.
    struct LocalTaxInfo {
        CString State;  // the first two characters of the code
        CString Code;   // the key of the line
        CString Name;   // the printed locality: the description, or a Pennsylvania code's first nine
        CString ReportWith, DepositWith, Agency;
        double Wages = 0, Tax = 0;
        int OverrideDepositWith = 0;
    };
    using LocalTaxInfoBox14 = LocalTaxInfo;
    // One local line of the current W-2c.
    struct LocalTaxInfoW2C {
        CString State;
        CString Code;
        CString ReportWith;
        CString Description;
        double PreviousWages = 0, CorrectWages = 0;
        double PreviousTax = 0, CorrectTax = 0;
    };
    // The copy set's total of one local tax code.
    struct LocalTaxTotalInfo {
        CString State;
        CString Code;
        CString Name;
        int Count = 0;
        double Wages = 0, Tax = 0;
    };
    // One line of the copy set's error log.
    struct TaxFormError {
        CString EmployeeId;
        CString EmployeeName;  // the employee's description
        CString Box;           // "1" ... "11", "12-D", "14-" and the box 14 code, "State Tax NJ Wages" ...
        double Amount = 0;
    };
    // Boxes 15 to 20 of one printed form: two state slots and two local slots. On a W-2 a state
    // slot's `StateText` is the state code, two blanks and the state ID ("    FLI P.P.#" for the
    // private-plan line, whose plan number is the slot's `FliPlanNumber`); on a W-2c `StateText`
    // is the state code and `StateId` the state ID. A local slot whose name is "XX" holds no line.
    struct CW2QuadStateLocalData {
        int CopyCount = 0;
        std::array<CString, 2> StateText, StateId;
        std::array<double, 2> StateWages{}, StateTax{};
        std::array<CString, 2> LocalityName;
        std::array<double, 2> LocalWages{}, LocalTax{};
        std::array<CString, 2> FliPlanNumber;
    };

    // The run's filters: a state copy's state, a local copy's local tax code, "IncludeRelated".
    struct Filters {
        CString State;
        CString Local;
        bool IncludeRelated = false;
    };
    Filters LineFilters;

    // The current employee's W-2.
    std::vector<Box12> Box12Entries;
    std::vector<Box14> Box14Entries;
    std::vector<CStateTaxInfo> StateLines;
    std::vector<LocalTaxInfo> LocalLines;
    std::vector<LocalTaxInfoBox14> Box14LocalLines;
    // The current employee's W-2c.
    std::vector<W2CBox12> W2CBox12Entries;
    std::vector<W2CBox14> W2CBox14Entries;
    std::vector<CStateTaxInfoC> StateLinesC;
    std::vector<LocalTaxInfoW2C> LocalLinesC;
    // The copy set's totals and error log.
    std::vector<CTotalStateTaxInfo> StateTotals;
    std::vector<LocalTaxTotalInfo> LocalTotals;
    std::vector<TaxFormError> TaxFormErrors;
    std::vector<CString> CompanyBox12Codes;
    std::vector<double> CompanyBox12Amounts;
    std::vector<CString> CompanyBox14Codes;
    std::vector<box14Data> CompanyBox14Totals;

    // Empties the five lists of the current employee's W-2.
    void ClearEmployeeLines();
    // Empties the four lists of the current employee's W-2c.
    void ClearEmployeeLinesC();

    // Adds the amount to the entry of the code, or appends {code, amount}.
    void AddBox12Amount(const CString& code, double amount);
    // Adds the amount to the entry of the code, or appends {code, amount, no text}.
    void AddBox14Amount(const CString& code, double amount);
    // Sets the text of the code's entry (its amount stays), or appends {code, 0, text}.
    void SetBox14Text(const CString& code, const CString& text);
    // A state line. Dropped with no total when the state filter names another state and the
    // line has no label, or when the local filter's state is another. Otherwise the line of the
    // same state and state ID takes the amounts, or a new line is appended when the state is the
    // filter's, or the state is empty and the line has a label, or there is no state filter; in
    // every case the state's total takes them ("    NJFLI-EP" for the private-plan line).
    void AddStateLine(const CString& state, double tax, double wages, const CString& stateId, const CString& label);
    // Adds into the state's total, or appends it with count 1.
    void AddStateTotal(const CString& state, double wages, double tax);
    // A local line of boxes 18 to 20 (`inBox14` 0) or of box 14 (1), when the filters take it. A
    // new line marks its state's lines (a state without a line gets one with zero amounts, under
    // that line's own filter). Lines of boxes 18 to 20 are totalled under their code.
    void AddLocalLine(const CString& code, const CString& state, const CString& reportWith,
                      const CString& depositWith, const CString& name, const CString& agency, double wages,
                      double tax, int overrideDepositWith, int inBox14);
    // Adds into the code's total, or appends it with count 1 (a ten-character Pennsylvania code
    // ending in "N" named by its first nine characters).
    void AddLocalTotal(const CString& code, const CString& state, const CString& name, double wages, double tax);
    // Appends a line to the error log.
    void AddTaxFormError(const CString& employeeId, const CString& employeeName, const CString& box, double amount);
    // Adds an accepted W-2's box 12 and box 14 entries into the company's lists: an entry with a
    // code and an amount other than 0 adds at its code (appended when new); a "DI P.P.#" entry
    // sets its code's text whatever its amount.
    void AddCompanyBoxTotals();
};

// Whether a local code is a ten-character Pennsylvania code ending in one of `endings`.
bool W2PennsylvaniaCode(const CString& code, const char* endings);

}  // namespace vosk::w2print

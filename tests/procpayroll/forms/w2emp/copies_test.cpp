// The copies of one employee's W-2: form-copy rows from his state and local lines, their
// compaction and copy counts, the forms each copy set draws with their letters, the page records
// with box 12 and box 14 paged, and the sort key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "procpayroll/forms/w2/W2Copies.h"

using namespace vosk::w2print;

namespace {

using State = W2Adders::CStateTaxInfo;
using Local = W2Adders::LocalTaxInfo;

State S(const char* state, const char* id, double wages, double tax, int hasLocal = 0, const char* label = "") {
    return {state, id, label, wages, tax, hasLocal, 0};
}

Local L(const char* code, const char* name, double wages, double tax, const char* reportWith = "",
        const char* depositWith = "") {
    Local l;
    l.Code = code;
    l.State = CString(code).Left(2);
    l.Name = name;
    l.ReportWith = reportWith;
    l.DepositWith = depositWith;
    l.Wages = wages;
    l.Tax = tax;
    return l;
}

// A row as "count|state 1|state 2|local 1|local 2", each slot its text and amounts. The layout
// sets a row's count only where a group overflows or ends in "XX"; the counts of the copies come
// after the compaction.
std::string Row(const W2CopyRow& r) {
    auto amount = [](double d) { return std::to_string(static_cast<int>(d)); };
    std::string out = std::to_string(r.CopyCount);
    for (int i = 0; i < 2; ++i)
        out += "|" + std::string(r.StateText[i]) +
               (r.StateText[i].IsEmpty() ? "" : " " + amount(r.StateWages[i]) + "/" + amount(r.StateTax[i])) +
               (r.FliPlanNumber[i].IsEmpty() ? "" : " #" + std::string(r.FliPlanNumber[i]));
    for (int i = 0; i < 2; ++i)
        out += "|" + std::string(r.LocalityName[i]) +
               (r.LocalityName[i].IsEmpty() || r.LocalityName[i] == "XX"
                    ? ""
                    : " " + amount(r.LocalWages[i]) + "/" + amount(r.LocalTax[i]));
    return out;
}

std::vector<std::string> Rows(const std::vector<W2CopyRow>& rows) {
    std::vector<std::string> out;
    for (const W2CopyRow& r : rows) out.push_back(Row(r));
    return out;
}

W2CopyRow R(const char* s1, const char* s2, const char* l1, const char* l2) {
    W2CopyRow r;
    r.StateText = {s1, s2};
    r.LocalityName = {l1, l2};
    for (int i = 0; i < 2; ++i) {
        r.StateWages[i] = r.StateText[i].IsEmpty() ? 0 : 10;
        r.LocalWages[i] = r.LocalityName[i].IsEmpty() || r.LocalityName[i] == "XX" ? 0 : 1;
    }
    return r;
}

}  // namespace

TEST(W2FormCopyRows, StateAndLocalLinesLaidOutTwoAndTwo) {
    struct Case {
        const char* what;
        std::vector<State> states;
        std::vector<Local> locals;
        bool reuseMarker;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"one state, one locality reported with itself",
         {S("OH", "OH-1", 100, 5, 1)},
         {L("OHCOL", "Columbus", 100, 2, "OHCOL")},
         false,
         {"1|OH  OH-1 100/5||Columbus 100/2|XX"}},
        {"an Indiana county is not counted",
         {S("IN", "IN-1", 100, 5, 1)},
         {L("INMAR", "Marion, IN", 100, 2, "INMAR")},
         false,
         {"0|IN  IN-1 100/5||Marion, IN 100/2|XX"}},
        {"three localities of one group make two rows, XX in the second",
         {S("OH", "OH-1", 100, 5, 1)},
         {L("OHCOL", "Columbus", 10, 1, "OH"), L("OHDAY", "Dayton", 20, 2, "OH"), L("OHTOL", "Toledo", 30, 3, "OH")},
         false,
         {"2|OH  OH-1 100/5||Columbus 10/1|Dayton 20/2", "1|||Toledo 30/3|XX"}},
        {"a state without amounts shows only its localities",
         {S("OH", "", 0, 0, 1)},
         {L("OHCOL", "Columbus", 10, 1, "OHCOL")},
         false,
         {"1|||Columbus 10/1|XX"}},
        {"a state without amounts or localities has no row", {S("OH", "OH-1", 0, 0, 0)}, {}, false, {}},
        {"the private-plan line before New Jersey's is its second state row",
         {S("", "P-7", 0, 2, 0, "FLI P.P.#"), S("NJ", "NJ-1", 100, 4)},
         {},
         false,
         {"0|NJ  NJ-1 100/4|    FLI P.P.# 0/2 #P-7||"}},
        {"a private-plan line with a number only is not shown",
         {S("", "P-7", 0, 0, 0, "FLI P.P.#"), S("NJ", "NJ-1", 100, 4)},
         {},
         false,
         {"0|NJ  NJ-1 100/4|||"}},
        {"a private-plan line after New Jersey's is not shown",
         {S("NJ", "NJ-1", 100, 4), S("", "P-7", 0, 2, 0, "FLI P.P.#")},
         {},
         false,
         {"0|NJ  NJ-1 100/4|||"}},
        {"two localities that open their own groups are each placed once",
         {S("OH", "", 100, 5, 1)},
         {L("OHCOL", "Columbus", 10, 1, "OHCOL", "OHCOL"), L("OHDAY", "Dayton", 20, 2, "OHDAY", "OHDAY")},
         false,
         {"0|OH   100/5||Columbus 10/1|Dayton 20/2"}},
        {"a locality of another state reporting with the group's key is collected",
         {S("PA", "PA-1", 100, 5, 1)},
         {L("PAPHI", "Philadelphia", 10, 1, "PA"), L("NJCAM", "Camden", 20, 2, "PA")},
         false,
         {"0|PA  PA-1 100/5||Philadelphia 10/1|Camden 20/2"}},
    };
    for (const Case& c : cases) {
        W2Adders a;
        a.StateLines = c.states;
        a.LocalLines = c.locals;
        EXPECT_EQ(Rows(W2FormCopyRows(a, c.reuseMarker)), c.rows) << c.what;
    }

    // On red copies and the three-up stock a line after a group's "XX" takes its place.
    W2Adders a;
    a.LineFilters.Local = "OHCOL";
    a.StateLines = {S("OH", "OH-1", 100, 5, 1)};
    a.LocalLines = {L("OHCOL", "Columbus", 10, 1, "OHCOL", "OHCOL"), L("OHDAY", "Dayton", 20, 2, "OHDAY", "OHDAY")};
    EXPECT_EQ(Rows(W2FormCopyRows(a, false)), (std::vector<std::string>{"1|OH  OH-1 100/5||Columbus 10/1|XX",
                                                                         "1|||Dayton 20/2|XX"}));
    EXPECT_EQ(Rows(W2FormCopyRows(a, true)), (std::vector<std::string>{"1|OH  OH-1 100/5||Columbus 10/1|Dayton 20/2"}));
}

TEST(W2CompactAndCount, RowsMovedUpAndCopiesCounted) {
    struct Case {
        const char* what;
        std::vector<W2CopyRow> rows;
        bool compact, threeUp;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"no state, no local", {}, false, false, {"1||||"}},
        {"one state", {R("NJ  1", "", "", "")}, false, false, {"2|NJ  1 10/0|||"}},
        {"two states", {R("NJ  1", "NY  2", "", "")}, false, false, {"3|NJ  1 10/0|NY  2 10/0||"}},
        {"one state, one local", {R("OH  1", "", "Columbus", "XX")}, false, false, {"3|OH  1 10/0||Columbus 1/0|XX"}},
        {"one state, an Indiana county", {R("IN  1", "", "Marion, IN", "XX")}, false, false, {"2|IN  1 10/0||Marion, IN 1/0|XX"}},
        {"three-up: a city", {R("OH  1", "", "Columbus", "XX")}, false, true, {"3|OH  1 10/0||Columbus 1/0|XX"}},
        {"three-up: two cities", {R("OH  1", "", "Columbus", "Dayton")}, false, true, {"4|OH  1 10/0||Columbus 1/0|Dayton 1/0"}},
        {"a second row with one local", {R("OH  1", "", "Columbus", "Dayton"), R("", "", "Toledo", "XX")}, false, false,
         {"4|OH  1 10/0||Columbus 1/0|Dayton 1/0", "3|||Toledo 1/0|XX"}},
        {"employer copies: New York moves up beside New Jersey", {R("NJ  1", "", "", ""), R("NY  2", "", "", "")}, true,
         false, {"3|NJ  1 10/0|NY  2 10/0||"}},
        {"equal state texts do not move", {R("NJ  1", "", "", ""), R("NJ  1", "", "", "")}, true, false,
         {"3|NJ  1 10/0|||", "3|NJ  1 10/0|||"}},
        {"a local that finds no free slot stays", {R("OH  1", "", "Columbus", "Dayton"), R("", "", "Toledo", "XX")}, true,
         false, {"4|OH  1 10/0||Columbus 1/0|Dayton 1/0", "3|||Toledo 1/0|XX"}},
        {"an XX slot takes a line of the next row", {R("OH  1", "", "Columbus", "XX"), R("", "", "Toledo", "XX")}, true,
         false, {"3|OH  1 10/0||Columbus 1/0|Toledo 1/0"}},
    };
    for (const Case& c : cases) {
        std::vector<W2CopyRow> rows = c.rows;
        W2CompactAndCount(rows, c.compact, c.threeUp);
        EXPECT_EQ(Rows(rows), c.out) << c.what;
    }

    // A private-plan line that moves up keeps its plan number.
    W2CopyRow nj = R("NJ  1", "", "", "");
    W2CopyRow fli = R("    FLI P.P.#", "", "", "");
    fli.FliPlanNumber[0] = "P-7";
    std::vector<W2CopyRow> rows = {nj, fli};
    W2CompactAndCount(rows, true, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Row(rows[0]), "3|NJ  1 10/0|    FLI P.P.# 10/0 #P-7||");
}

TEST(W2PlanForms, CopiesOfEachSetAndStock) {
    struct Case {
        const char* what;
        W2CopyKind kind;
        std::vector<int> counts;  // the rows' copy counts
        std::size_t box12, box14;
        const char* state;
        const char* local;
        bool includeLocalCopies;
        const char* forms;  // row, copy letter and form index of each
    };
    const W2CopyKind employee{true, false, false, false, false}, employer{false, true, false, false, false},
        stateCopy{false, false, true, false, false}, red{false, false, false, false, true};
    const Case cases[] = {
        {"employee copies of a row of count 2", employee, {2}, 0, 0, "", "", false, "0B0 0C0 020"},
        {"employee copies of two rows", employee, {3, 2}, 0, 0, "", "", false, "0B0 0C0 020 020 1C0 120"},
        {"five box 12 and seven box 14 entries", employee, {1}, 5, 7, "", "", false, "0B0 0B1 0C0 0C1"},
        {"employer copies: one a row", employer, {3, 2}, 0, 0, "", "", false, "0D0 1D0"},
        {"red copies: the first row only", red, {3, 2}, 0, 0, "", "", false, "0C0"},
        {"a state copy: the first row only", stateCopy, {3, 2}, 0, 0, "OH", "", false, "010"},
        {"a state copy with a local filter: every row", stateCopy, {3, 2}, 0, 0, "OH", "OHCOL", false, "010 110"},
        {"Indiana with the option: every row", stateCopy, {3, 2}, 0, 0, "IN", "", true, "010 110"},
        {"another state with the option: the first row", stateCopy, {3, 2}, 0, 0, "OH", "OHCOL", true, "010"},
    };
    for (const Case& c : cases) {
        std::vector<W2CopyRow> rows;
        for (int n : c.counts) {
            W2CopyRow r;
            r.CopyCount = n;
            rows.push_back(r);
        }
        std::string forms;
        for (const W2PlannedForm& f : W2PlanForms(rows, c.kind, c.box12, c.box14, c.state, c.local, c.includeLocalCopies))
            forms += (forms.empty() ? "" : " ") + std::to_string(f.row) + f.letter + std::to_string(f.form);
        EXPECT_EQ(forms, c.forms) << c.what;
    }
}

TEST(W2FillPageRecord, BoxesPagedSsnMaskedAndSlotsFromTheRow) {
    W2Adders a;
    for (int k = 1; k <= 5; ++k) a.Box12Entries.push_back({CString(static_cast<char>('A' + k - 1)), k * 1.0});
    for (int k = 1; k <= 7; ++k) a.Box14Entries.push_back({"LABEL" + CString(static_cast<char>('0' + k)), k * 10.0, ""});
    a.Box14Entries[6].Code = CString('L', 60);
    W2FormValues v;
    v.employeeSsn = "123456789";
    v.truncateSsn = 1;
    v.employeeName = "Mary A   Smith";
    v.employeeAddress = {"1 Elm", "", "Fresno, CA 93701", "", "", ""};
    v.mailerEmployerName = "Mail Co";
    v.statutoryChecked = 1;
    v.thirdPartySickPayChecked = 1;
    W2CopyRow row;
    row.StateText = {"NJ  NJ-1", "    FLI P.P.#"};
    row.StateWages = {100, 0};
    row.StateTax = {4, 2};
    row.FliPlanNumber = {"", "P-7"};
    row.LocalityName = {"Newark", "XX"};
    row.LocalWages = {100, 0};
    row.LocalTax = {1, 0};

    vosk::w2forms::CW2FormData r;
    W2FillPageRecord(v, "DEMO", " 1042", a, row, {0, -1, 1, 'B'}, r);
    EXPECT_EQ(r.SequenceKey, 1);
    EXPECT_EQ(r.SsnText, "XXX-XX-6789");
    EXPECT_EQ(r.CompanyCode, "DEMO");
    EXPECT_EQ(r.EmployeeId, " 1042");
    EXPECT_EQ(r.ReturnAddressLines[0], "Mail Co");
    EXPECT_EQ(r.Box12Code, (std::array<CString, 4>{"E", "", "", ""}));
    EXPECT_EQ(r.Box12Amount, (std::array<double, 4>{5, 0, 0, 0}));
    EXPECT_EQ(r.Box14Label[0], CString('L', 50));
    EXPECT_EQ(r.Box14Amount[0], 70);
    EXPECT_EQ(r.Box14Label[1], "");
    EXPECT_EQ(r.Box13Marks, (std::array<CString, 6>{"X", "", "", "X", "", ""}));
    EXPECT_EQ(r.StateIdText[1], "    FLI P.P.#");
    EXPECT_EQ(r.FliPlanText, "P-7");
    EXPECT_EQ(r.StateTax[1], 2);
    EXPECT_EQ(r.LocalityName[1], "");
    // Without a mailing address the delivery lines are the home address.
    EXPECT_EQ(r.MailAddressLines, (std::array<CString, 6>{"1 Elm", "", "Fresno, CA 93701", "", "", ""}));

    W2FillPageRecord(v, "DEMO", " 1042", a, row, {2, 1, 0, '2'}, r);
    EXPECT_EQ(r.SequenceKey, 220);
    EXPECT_EQ(r.Box12Code, (std::array<CString, 4>{"A", "B", "C", "D"}));
    EXPECT_EQ(r.Box14Label[5], "LABEL6");

    // A foreign home address without a mailing address is mailed to whole.
    v.employeeAddress = {"9 Bay St", "Apt 4", "Toronto", "ON", "M5J 2N8", "Canada"};
    v.employeeAddressIsForeign = 1;
    W2FillPageRecord(v, "DEMO", " 1042", a, row, {0, -1, 0, 'B'}, r);
    EXPECT_EQ(r.MailAddressLines, v.employeeAddress);
    EXPECT_EQ(r.ForeignMailAddress, 1);
    v.mailingAddress = {"PO Box 7", "", "Fresno, CA 93702", "", "", ""};
    W2FillPageRecord(v, "DEMO", " 1042", a, row, {0, -1, 0, 'B'}, r);
    EXPECT_EQ(r.MailAddressLines, v.mailingAddress);
    EXPECT_EQ(r.ForeignMailAddress, 0);
    v.truncateSsn = 0;
    W2FillPageRecord(v, "DEMO", " 1042", a, row, {0, -1, 0, 'B'}, r);
    EXPECT_EQ(r.SsnText, "123456789");
}

TEST(W2SortKey, KeysFromTheSortFields) {
    const std::map<std::string, std::string> fields = {
        {"LASTNAME", " Smith "}, {"FIRSTNAME", "Mary"}, {"TAXFORM", "W2"}, {"ID", "1042"}};
    auto field = [&](const CString& name) -> std::optional<CString> {
        auto at = fields.find(std::string(name));
        if (at == fields.end()) return std::nullopt;
        return CString(at->second.c_str());
    };
    struct Case {
        const char* sort;
        bool read;
        const char* key;
    };
    const Case cases[] = {
        {"lastname desc, EINFO.FirstName", true, "W2 Smith Mary "},
        {"lastname desc, einfo.firstname ASC, id", true, "W2 Smith Mary 1042 "},
        {"taxform, lastname", true, "W2 Smith "},
        {"lastname, firstname, lastname, firstname", true, "W2 Smith Mary Smith "},
        {"nosuchfield", false, "before"},
    };
    for (const Case& c : cases) {
        CString key = "before";
        EXPECT_EQ(W2SortKey(c.sort, field, key), c.read) << c.sort;
        EXPECT_EQ(key, c.key) << c.sort;
    }
}

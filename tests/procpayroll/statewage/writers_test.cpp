// Every built state writer through the registered server, over the statewage fixture: its file
// byte for byte against golden/<ST>.txt (VOSK_UPDATE_GOLDEN=1 writes them again), the positions
// the states' rules fix, the file read back by the state's own table (every record its length,
// the trailers' counts and sums those of the employee records), and the frame's failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "outside/kvtmisc/kvtbstr.h"
#include "procpayroll/statewage/layout.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/statewage/world.h"
#include "tests/procpayroll/world.h"

namespace {

using namespace vosk::test;
using namespace vosk::test::statewage;
using vosk::statewage::FieldKind;
using vosk::statewage::Layout;
using vosk::statewage::LayoutOf;
using vosk::statewage::Node;
using vosk::statewage::Phase;
using vosk::statewage::Record;

const char* const kBuilt[] = {"AK", "AL", "AR", "AZ", "CA", "CO", "CT"};
const DATE kMarch31 = DateOf("2024-03-31");

class StateWriters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::RunSql(ReadFile(std::string(VOSK_STATEWAGE_FIXTURE) + "/statewage.sql"));
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        employees = LoadEmployees(std::string(VOSK_STATEWAGE_FIXTURE) + "/employees.tsv");
        ASSERT_EQ(employees.size(), 3u);
        preparer = Preparer("SWPREP");
        ASSERT_TRUE(preparer);
    }
    void TearDown() override {
        if (preparer) preparer->Release();
        if (system) system->Release();
    }

    IDispatch* Preparer(const char* code) {
        _variant_t list = Get(system, u"TaxPreparers");
        if (list.vt != VT_DISPATCH || !list.pdispVal) return nullptr;
        _variant_t item = Get(list.pdispVal, u"ItemByKey", {_variant_t(code)});
        if (item.vt != VT_DISPATCH || !item.pdispVal) return nullptr;
        item.pdispVal->AddRef();
        return item.pdispVal;
    }
    static _variant_t Get(IDispatch* o, const char16_t* name, std::vector<_variant_t> args = {}) {
        DISPID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        _variant_t result;
        if (FAILED(o->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return result;
        std::vector<_variant_t> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reinterpret_cast<VARIANTARG*>(reversed.data()), nullptr, static_cast<UINT>(reversed.size()), 0};
        o->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        return result;
    }

    // The fixture's file of a state: WAGE1's two employees, then WAGE2's one.
    std::vector<Company> Fixture() const { return {{"WAGE1", {employees[0], employees[1]}}, {"WAGE2", {employees[2]}}}; }
    std::vector<Employee> Generated(int n, const char* co = "WAGE83") const {
        std::vector<Employee> out;
        for (int i = 1; i <= n; ++i) {
            Employee e = employees[0];
            char ssn[16], id[16], wage[32];
            std::snprintf(ssn, sizeof ssn, "5%08d", i);
            std::snprintf(id, sizeof id, "G%03d", i);
            std::snprintf(wage, sizeof wage, "%d.%02d", 100 * i, i % 100);
            e.Set("co", co);
            e.Set("ssn", ssn);
            e.Set("ID", id);
            e.Set("QSUIWages", wage);
            out.push_back(e);
        }
        return out;
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
    IDispatch* preparer = nullptr;
    std::vector<Employee> employees;
};

// The record of the table a line is: the first whose leading literal the line starts with.
const Record* RecordOf(const Layout& layout, const std::string& line) {
    for (const Record& r : layout.records) {
        const auto& f = r.fields.front();
        if (f.kind == FieldKind::Lit && line.compare(0, f.literal.size(), f.literal) == 0) return &r;
    }
    return nullptr;
}

double FieldValue(const std::string& line, const vosk::statewage::Field& f) {
    return std::atof(line.substr(static_cast<size_t>(f.from - 1), static_cast<size_t>(f.Width())).c_str());
}

// Reads a file back by its state's table: every line is a record of the table at its length, and
// every count or sum a record prints is what the employee records printed since the sum began.
void ReadBack(const std::string& state, const std::vector<std::string>& lines) {
    const Layout& layout = LayoutOf(state);
    std::vector<double> sums(layout.sums.size(), 0.0);
    std::set<int> checkable;  // sums whose every add is a count or a printed amount
    std::set<int> unchecked;
    for (const Record& r : layout.records)
        for (const auto& add : r.adds) {
            bool printed = add.source.kind == Node::Kind::Literal;
            for (const auto& f : r.fields)
                printed = printed || (f.kind == FieldKind::Num && f.source.kind == Node::Kind::Member &&
                                      add.source.kind == Node::Kind::Member && f.source.index == add.source.index &&
                                      f.source.scope == add.source.scope);
            if (add.condition || !printed) unchecked.insert(add.slot);
            checkable.insert(add.slot);
        }
    for (int s : unchecked) checkable.erase(s);
    const Record* pendingLead = nullptr;
    std::string leadLine;
    size_t leadAt = 0;
    auto resetCompany = [&] {
        for (size_t i = 0; i < sums.size(); ++i)
            if (!layout.sums[i].file) sums[i] = 0;
    };
    auto check = [&](const Record& r, const std::string& line, size_t at) {
        for (const auto& f : r.fields) {
            if (f.kind != FieldKind::Num || f.source.kind != Node::Kind::Sum || !checkable.count(f.source.index)) continue;
            const double printed = FieldValue(line, f);
            const double kept = sums[static_cast<size_t>(f.source.index)];  // as the employee records printed it
            EXPECT_NEAR(printed, kept, 0.001)
                << state << " line " << at + 1 << " record " << r.id << " positions " << f.from << "-" << f.to;
        }
    };
    auto closeLead = [&] {
        if (!pendingLead) return;
        check(*pendingLead, leadLine, leadAt);
        pendingLead = nullptr;
        resetCompany();
    };
    for (size_t at = 0; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        const Record* r = RecordOf(layout, line);
        ASSERT_TRUE(r) << state << " line " << at + 1 << " is no record of the table: " << line;
        EXPECT_EQ(static_cast<int>(line.size()), r->length) << state << " line " << at + 1;
        if (r->phase != Phase::Detail) closeLead();
        if (r->phase == Phase::CompanyHeader && !r->buffer) resetCompany();
        if (r->lead) {
            pendingLead = r;
            leadLine = line;
            leadAt = at;
            continue;
        }
        for (const auto& add : r->adds) {
            if (!checkable.count(add.slot)) continue;
            double value = 1;
            if (add.source.kind == Node::Kind::Member)
                for (const auto& f : r->fields)
                    if (f.kind == FieldKind::Num && f.source.kind == Node::Kind::Member && f.source.index == add.source.index &&
                        f.source.scope == add.source.scope)
                        value = FieldValue(line, f);  // as printed: cents when the field is ×100
            sums[static_cast<size_t>(add.slot)] += value;
        }
        if (r->phase != Phase::Detail) check(*r, line, at);
        for (const std::string& scope : r->resets)
            for (size_t i = 0; i < sums.size(); ++i)
                if (layout.sums[i].scope == scope) sums[i] = 0;
    }
    closeLead();
}

std::string GoldenPath(const std::string& state) { return std::string(VOSK_STATEWAGE_GOLDEN) + "/" + state + ".txt"; }

TEST_F(StateWriters, EachStatesFileIsItsGoldenFileAndReadsBackByItsTable) {
    const bool update = std::getenv("VOSK_UPDATE_GOLDEN") != nullptr;
    for (const char* st : kBuilt) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.failedCall << ": " << run.error;
        if (update) std::ofstream(GoldenPath(st), std::ios::binary) << run.sink.bytes;
        EXPECT_EQ(run.sink.bytes, ReadFile(GoldenPath(st))) << st;
        EXPECT_TRUE(run.sink.warnings.empty()) << st << ": " << run.sink.warnings.front();
        ReadBack(st, run.sink.Lines());
    }
}

// A field of a line of a state's fixture file: line (1-based), positions and what they hold.
struct Position {
    const char* state;
    int line, from, to;
    const char* text;
    const char* why;
};

TEST_F(StateWriters, FieldsStandWhereTheStatesRulesPutThem) {
    const Position cases[] = {
        {"AK", 1, 1, 9, "H00012345", "a five-digit account is filled with zeros to eight"},
        {"AK", 1, 15, 31, "00000200002123456", "the H record counts and totals its company's D records"},
        {"AK", 3, 15, 23, "I        ", "an SSN of eight digits"},
        {"AK", 3, 64, 64, " ", "no middle name"},
        {"AK", 4, 2, 9, "00000000", "WAGE2 has no account number"},
        {"AK", 5, 65, 75, "00000000000", "zero UI wages"},
        {"AL", 3, 39, 48, "12345678  ", "the account's digits"},
        {"AL", 4, 11, 37, "O'Brien-Walsh Mary Ann Quin", "last, first and middle name, cut to 27"},
        {"AL", 5, 11, 37, "Lee Sam                    ", "no middle name leaves its blank"},
        {"AL", 8, 15, 38, "Wage Two Filing Name    ", "the tax's registered name"},
        {"AL", 8, 39, 48, "          ", "WAGE2 has no account number"},
        {"AL", 12, 1, 8, "F0000003", "every S record of the file"},
        {"AR", 8, 38, 47, "-234599501", "the ZIP+4's extension before its five digits"},
        {"AR", 2, 38, 47, "     94105", "a five-digit ZIP leaves the extension blank"},
        {"AR", 4, 3, 14, "123456789012", "an account of thirteen digits keeps twelve"},
        {"AR", 10, 3, 14, "            ", "WAGE2 has no account number"},
        {"AZ", 1, 248, 257, "9876543000", "the account's first seven digits and 000"},
        {"AZ", 2, 141, 149, "995011234", "the ZIP's five digits and its four"},
        {"AZ", 3, 146, 149, "1234", "nine bare digits are a ZIP+4"},
        {"AZ", 3, 248, 257, "       000", "WAGE2 has no account number"},
        {"AZ", 1, 197, 202, "032024", "month and four-digit year"},
        {"CA", 2, 147, 157, "12345678000", "the account's first eight digits and a zero of three"},
        {"CA", 6, 64, 77, "00000000000000", "zero UI wages, written for the withholding"},
        {"CA", 6, 191, 204, "00000000001250", "12.50 withheld"},
        {"CA", 6, 147, 154, "        ", "WAGE2 has no account number"},
        {"CA", 4, 227, 247, "000000200000010000002", "months 1 and 3 of both, month 2 of one"},
        {"CA", 5, 149, 158, "-234599501", "the company's ZIP+4"},
        {"CO", 1, 194, 207, "916555014277  ", "the contact's telephone digits and extension"},
        {"CO", 2, 147, 176, "123456789012345000            ", "an account of sixteen digits keeps fifteen"},
        {"CO", 3, 205, 206, "S ", "a seasonal employee"},
        {"CO", 2, 205, 206, "  ", "not seasonal"},
        {"CO", 5, 1, 11, "F0000000003", "every S record of the file"},
        {"CT", 2, 11, 37, "OBrien-Walsh MaryAnn       ", "letters and hyphens of the last name, letters of the first"},
        {"CT", 3, 113, 122, "-123499501", "the employee's ZIP+4"},
        {"CT", 4, 61, 71, "00000022233", "0.027 on 8,234.56 taxable is 222.33"},
        {"CT", 4, 27, 42, "0000000001300000", "excess wages"},
        {"CT", 5, 160, 160, "A", "the employment code"},
        {"CT", 5, 176, 182, "       ", "WAGE2 has no account number"},
        {"CT", 7, 85, 89, "00001", "a month flag of 2 is not counted"},
    };
    std::map<std::string, std::vector<std::string>> files;
    for (const char* st : kBuilt) {
        WriterRun run;
        RunWriter(system, preparer, st, Fixture(), kMarch31, &run);
        ASSERT_EQ(run.hr, S_OK) << st << " " << run.error;
        files[st] = run.sink.Lines();
    }
    for (const Position& c : cases) {
        const auto& lines = files[c.state];
        ASSERT_LE(c.line, static_cast<int>(lines.size())) << c.state << " " << c.why;
        EXPECT_EQ(lines[static_cast<size_t>(c.line - 1)].substr(static_cast<size_t>(c.from - 1), static_cast<size_t>(c.to - c.from + 1)),
                  c.text)
            << c.state << " line " << c.line << " " << c.from << "-" << c.to << ": " << c.why;
    }
}

TEST_F(StateWriters, AlaskaHandsEachCompanyOverInOneTextAndArkansasPairsItsRecords) {
    WriterRun ak;
    RunWriter(system, preparer, "AK", Fixture(), kMarch31, &ak);
    ASSERT_EQ(ak.hr, S_OK) << ak.error;
    EXPECT_EQ(ak.sink.writes, 2);  // one text a company: its H record and its D records
    EXPECT_EQ(ak.sink.Lines().size(), 5u);
    WriterRun ar;
    RunWriter(system, preparer, "AR", {{"WAGE1", {employees[0], employees[1], employees[0]}}}, kMarch31, &ar);
    ASSERT_EQ(ar.hr, S_OK) << ar.error;
    std::string kinds;
    for (const std::string& line : ar.sink.Lines()) kinds += line.substr(0, 2) + " ";
    EXPECT_EQ(kinds, "1E 2E 1S 2S 1S 2S 1S 2S ");
}

TEST_F(StateWriters, AlabamaTotalsEvery41EmployeesAndCountsTheFile) {
    // 83 employees: "I" after the 41st, the 82nd and the 83rd alone.
    WriterRun run;
    RunWriter(system, preparer, "AL", {{"WAGE83", Generated(83)}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    std::vector<std::string> lines = run.sink.Lines();
    std::vector<size_t> totals;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i][0] == 'I') totals.push_back(i);
    // A, B, E, then S records: the 41st S is line 44, the I after it line 45.
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0], 44u);
    EXPECT_EQ(totals[1], 86u);
    EXPECT_EQ(totals[2], 88u);
    // The 83rd employee's wages alone: 8,300.83.
    EXPECT_EQ(lines[88].substr(1, 10), "0000830083");
    ReadBack("AL", lines);

    // Three companies of 10, 41 and 5: an I each after 10, 41 and 5, and F of 56.
    WriterRun three;
    RunWriter(system, preparer, "AL", {{"WAGE83", Generated(10)}, {"WAGE83", Generated(41)}, {"WAGE83", Generated(5)}}, kMarch31,
              &three);
    ASSERT_EQ(three.hr, S_OK) << three.error;
    lines = three.sink.Lines();
    int groups = 0;
    for (const std::string& line : lines) groups += line[0] == 'I';
    EXPECT_EQ(groups, 3);
    EXPECT_EQ(lines.back().substr(0, 8), "F0000056");
    ReadBack("AL", lines);
}

TEST_F(StateWriters, TheQuarterAndYearComeFromThePeriodEnd) {
    WriterRun run;
    RunWriter(system, preparer, "AK", {{"WAGE1", {employees[0]}}}, DateOf("2024-12-31"), &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    for (const std::string& line : run.sink.Lines()) EXPECT_EQ(line.substr(9, 5), "20244") << line;
    WriterRun ct;
    RunWriter(system, preparer, "CT", {{"WAGE1", {employees[0]}}}, DateOf("2024-12-31"), &ct);
    ASSERT_EQ(ct.hr, S_OK) << ct.error;
    EXPECT_EQ(ct.sink.Lines()[0].substr(1, 4), "1224");
}

TEST_F(StateWriters, CaliforniaFallsBackToItsOwnKeyAndSkipsEmployeesWithNothing) {
    Employee nothing = employees[2];
    nothing.Set("QSITWAmount", "0");
    nothing.Set("ID", "2002");
    WriterRun run;
    RunWriter(system, preparer, "CA", {{"WAGECA", {employees[0], nothing}}}, kMarch31, &run);
    ASSERT_EQ(run.hr, S_OK) << run.error;
    std::vector<std::string> lines = run.sink.Lines();
    ASSERT_EQ(lines.size(), 3u);  // E, one S, T: the employee with three zeros has no record
    EXPECT_EQ(lines[1].substr(146, 8), "87654321");
    EXPECT_EQ(lines[2].substr(0, 8), "T0000001");
    EXPECT_EQ(lines[2].substr(226, 21), "000000100000010000001");
    // No record under the tax code nor under "CA": the named error, nothing written.
    WriterRun none;
    RunWriter(system, preparer, "CA", {{"WAGE83", {employees[0]}}}, kMarch31, &none);
    EXPECT_EQ(none.hr, E_FAIL);
    EXPECT_EQ(none.failedCall, "DoCompanyHeader");
    EXPECT_NE(none.error.find("Company WAGE83 has no tax record CASUI in force on 03/31/2024 (nor CA)"), std::string::npos)
        << none.error;
    EXPECT_EQ(none.sink.bytes, "");
}

TEST_F(StateWriters, ACompanyThatCannotBeFoundWritesNothingAndNamesWhy) {
    for (const char* st : kBuilt) {
        WriterRun null;
        RunWriter(system, preparer, st, {{"", {employees[0]}}}, kMarch31, &null);
        EXPECT_EQ(null.hr, E_FAIL) << st;
        EXPECT_EQ(null.failedCall, "DoCompanyHeader") << st;
        for (const std::string& line : null.sink.Lines()) {
            const Record* r = RecordOf(LayoutOf(st), line);
            ASSERT_TRUE(r) << st;
            EXPECT_EQ(r->phase, Phase::FileHeader) << st << ": a null company writes nothing";
        }
    }
    WriterRun missing;
    RunWriter(system, preparer, "AK", {{"WAGECA", {employees[0]}}}, kMarch31, &missing);
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_NE(missing.error.find("Company WAGECA has no tax record AKSUI in force on 03/31/2024: "), std::string::npos)
        << missing.error;
}

TEST_F(StateWriters, AmountsThatDoNotFitFailTheFileAndNegativeOnesAreZerosWithAWarning) {
    Employee huge = employees[0];
    huge.Set("QSUIWages", "1000000000000");  // fifteen digits of cents in fourteen
    WriterRun run;
    RunWriter(system, preparer, "CA", {{"WAGE1", {huge}}}, kMarch31, &run);
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_EQ(run.failedCall, "DoDetail");
    EXPECT_EQ(run.error, "Company WAGE1, employee 1001 (O'Brien-Walsh, Mary Ann): positions 64-77 of record S: the value "
                         "1000000000000.00 does not fit in 14 digits.");
    Employee negative = employees[0];
    negative.Set("QSUITaxableWages", "-25.5");
    WriterRun az;
    RunWriter(system, preparer, "AZ", {{"WAGE1", {negative}}}, kMarch31, &az);
    ASSERT_EQ(az.hr, S_OK) << az.error;
    EXPECT_EQ(az.sink.Lines()[0].substr(213, 11), "00000000000");
    ASSERT_EQ(az.sink.warnings.size(), 1u);
    EXPECT_EQ(az.sink.warnings[0], "Company WAGE1, employee 1001 (O'Brien-Walsh, Mary Ann): positions 214-224 of record RS holds "
                                   "the negative value -25.50, written as zeros.");
}

std::string TextOf(const _variant_t& v) { return v.vt == VT_BSTR ? vosk::BstrToAnsi(v.bstrVal) : std::string(); }

TEST_F(StateWriters, ThePreparerAnswersItsStateItemsUnderBothNames) {
    _variant_t items = Get(preparer, u"Taxes");
    ASSERT_EQ(items.vt, VT_DISPATCH);
    _variant_t il = Get(items.pdispVal, u"ItemByKey", {_variant_t("ILSUI")});
    ASSERT_EQ(il.vt, VT_DISPATCH);
    _variant_t v1 = Get(il.pdispVal, u"StateValue1");
    EXPECT_EQ(TextOf((v1)), "D3");
    _variant_t same = Get(il.pdispVal, u"agencyId");
    EXPECT_EQ(TextOf((same)), "D3");
    _variant_t pa = Get(Get(preparer, u"taxCodeInfo").pdispVal, u"ItemByKey", {_variant_t("PASUI")});
    ASSERT_EQ(pa.vt, VT_DISPATCH);
    EXPECT_EQ(TextOf((Get(pa.pdispVal, u"quarterWeeks"))), "13");
    EXPECT_EQ(TextOf((Get(preparer, u"transmitterId"))), "AGENT-0042");
    EXPECT_EQ(TextOf((Get(preparer, u"FederalId"))), "95-1112223");
}

TEST_F(StateWriters, EveryWriterAnswersItsInterfacesAndNeedsAPreparer) {
    for (const char* st : kBuilt) {
        HRESULT hr = S_OK;
        IQtrWage* writer = CreateWriter(st, &hr);
        ASSERT_TRUE(writer) << st << " " << std::hex << hr << " " << ErrorText();
        ISupportErrorInfo* info = nullptr;
        ASSERT_EQ(writer->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&info)), S_OK) << st;
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IQtrWage), S_OK) << st;
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IQWageDetail), S_OK) << st;
        info->Release();
        IUnknown* marshal = nullptr;
        EXPECT_EQ(writer->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK) << st;
        if (marshal) marshal->Release();
        ISetProgress* progress = nullptr;
        EXPECT_EQ(writer->QueryInterface(IID_ISetProgress, reinterpret_cast<void**>(&progress)), E_NOINTERFACE) << st;
        Sink sink;
        EXPECT_EQ(writer->put_QtrMagMediaProcessor(&sink), S_OK);
        EXPECT_EQ(writer->DoFileHeader(system), E_POINTER) << st << ": no preparer";
        EXPECT_EQ(sink.bytes, "") << st;
        writer->Release();
    }
    // A sink that is no IQtrMagMedia is taken, and the first record handed over fails.
    for (const char* st : {"AL", "CO"}) {
        IQtrWage* writer = CreateWriter(st);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->put_QtrMagMediaProcessor(preparer), S_OK);
        EXPECT_EQ(writer->put_STaxPrepInfo(preparer), S_OK);
        EXPECT_EQ(writer->DoFileHeader(system), E_POINTER) << st;
        writer->Release();
    }
}

}  // namespace

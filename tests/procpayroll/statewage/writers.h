// The state writers' tests' shared fixture: the registered servers over a home with the statewage
// fixture, its employees and its preparer, the testing clock, and the reading of a file back by
// its state's table (every line a record of the table at its length, every count or sum a record
// prints what the employee records printed since the sum began), and the golden files' place.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/statewage/layout.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/statewage/world.h"
#include "tests/procpayroll/world.h"

namespace vosk::test::statewage {

using vosk::statewage::FieldKind;
using vosk::statewage::Layout;
using vosk::statewage::LayoutOf;
using vosk::statewage::Node;
using vosk::statewage::Phase;
using vosk::statewage::Record;

const DATE kMarch31 = DateOf("2024-03-31");
// The warning every writer that applies the standard SSN rule gives for the fixture's employee
// 1002, whose SSN has eight digits.
inline const std::vector<std::string> kUnusableSsn = {
    "Company WAGE1, employee 1002 (Lee, Sam): the SSN \"12-345-678\" is not a usable number: it is written as \"I\" and "
    "blanks."};
// The testing clock: 15 April 2024 at 10:30:05, the day the files are made.
const DATE kClock = DateOf("2024-04-15") + (10 * 3600 + 30 * 60 + 5) / 86400.0;

class StateWriters : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::SetClockForTesting([] { return kClock; });
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        ASSERT_NO_FATAL_FAILURE(RegisterServerLibrary(VOSK_EMPLOYEE_SERVER));  // New Mexico reads employees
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
        vosk::SetClockForTesting(nullptr);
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

// The record of the table a line is: the first whose fixed texts all stand in the line, else
// the table's one record without any (New Hampshire's lines).
inline const Record* RecordOf(const Layout& layout, const std::string& line) {
    const Record* plain = nullptr;
    int plains = 0;
    for (const Record& r : layout.records) {
        if (r.text || r.master) continue;  // lines of no fixed length are read otherwise
        bool fixed = false, matches = true;
        for (const auto& f : r.fields) {
            if (f.kind != FieldKind::Lit) continue;
            fixed = true;
            matches = matches && line.compare(static_cast<size_t>(f.from - 1), f.literal.size(), f.literal) == 0;
        }
        if (fixed && matches) return &r;
        if (!fixed) plain = &r, ++plains;
    }
    return plains == 1 ? plain : nullptr;
}

inline double FieldValue(const std::string& line, const vosk::statewage::Field& f) {
    return std::atof(line.substr(static_cast<size_t>(f.from - 1), static_cast<size_t>(f.Width())).c_str());
}

// Reads a file back by its state's table: every line is a record of the table at its length, and
// every count or sum a record prints is what the employee records printed since the sum began.
inline void ReadBack(const std::string& state, const std::vector<std::string>& lines) {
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
    // A leading trailer opens its company and is checked when its held records have been read.
    auto closeLead = [&] {
        if (!pendingLead) return;
        check(*pendingLead, leadLine, leadAt);
        pendingLead = nullptr;
    };
    for (size_t at = 0; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        const Record* r = RecordOf(layout, line);
        ASSERT_TRUE(r) << state << " line " << at + 1 << " is no record of the table: " << line;
        EXPECT_EQ(static_cast<int>(line.size()), r->length) << state << " line " << at + 1;
        if (r->phase != Phase::Detail) closeLead();
        if ((r->phase == Phase::CompanyHeader && !r->buffer) || r->lead) resetCompany();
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

// A field of a line of a state's fixture file: line (1-based), positions and what they hold.
struct Position {
    const char* state;
    int line, from, to;
    const char* text;
    const char* why;
};

// Each position's text in its state's file (the file's records by state).
inline void ExpectPositions(const std::map<std::string, std::vector<std::string>>& files, const std::vector<Position>& cases) {
    for (const Position& c : cases) {
        auto file = files.find(c.state);
        ASSERT_NE(file, files.end()) << c.state;
        const std::vector<std::string>& lines = file->second;
        ASSERT_LE(c.line, static_cast<int>(lines.size())) << c.state << " " << c.why;
        const std::string& line = lines[static_cast<size_t>(c.line - 1)];
        ASSERT_LE(c.to, static_cast<int>(line.size())) << c.state << " " << c.why;
        EXPECT_EQ(line.substr(static_cast<size_t>(c.from - 1), static_cast<size_t>(c.to - c.from + 1)), c.text)
            << c.state << " line " << c.line << " " << c.from << "-" << c.to << ": " << c.why;
    }
}

inline std::string GoldenPath(const std::string& state) { return std::string(VOSK_STATEWAGE_GOLDEN) + "/" + state + ".txt"; }

}  // namespace vosk::test::statewage
